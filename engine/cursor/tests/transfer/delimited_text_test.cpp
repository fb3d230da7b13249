#include "cursor/transfer/delimited_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace delimited_text_test {

using testing::TempFolder;

// Lines as the sink saw them: each value as "column:text".
struct TSeen {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> current;
  std::vector<std::int64_t> progress;
  std::size_t emptyLines = 0;
};

class TRecordingSink : public TDelimitedImportSink {
 public:
  explicit TRecordingSink(TSeen& Seen) : FSeen(Seen) {}
  void ImportValue(TImportParser&, std::int32_t Column, std::string_view Text) override {
    FSeen.current.push_back(std::to_string(Column) + ":" + std::string(Text));
  }
  void ImportLine(TImportParser&, bool HeldValues) override {
    EXPECT_EQ(HeldValues, !FSeen.current.empty());
    if (!HeldValues) ++FSeen.emptyLines;
    if (HeldValues) FSeen.lines.push_back(FSeen.current);
    FSeen.current.clear();
  }
  void ImportProgress(std::int64_t BytesRead, std::int64_t) override {
    FSeen.progress.push_back(BytesRead);
  }

 private:
  TSeen& FSeen;
};

class DelimitedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    TDataEngine* engine = GetDataEngine();
    if (!engine->Initialized()) engine->Initialize("vortaq.lck");
    parser.SetFieldDelimiter(',');
    parser.SetErrorCode(VORTAQ_IMPORTERROR);
    parser.SetErrorTableName("clientes");
    parser.SetErrorContext("import data");
  }

  // Imports Text from a file; the sink's record in Seen.
  void Import(const std::string& Text, TSeen& Seen) {
    testing::WriteSystemFile(folder.System("in.txt"), Text);
    TEngineFile file;
    file.SetFileName(folder.Engine("in.txt"));
    file.SetReadOnly(true);
    file.SetExclusive(true);
    file.OpenFile();
    TRecordingSink sink(Seen);
    TDelimitedImport(parser, file).Run(sink);
  }

  EVORTAQEngineError ImportError(const std::string& Text) {
    TSeen seen;
    try {
      Import(Text, seen);
    } catch (const EVORTAQEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "no error";
    return EVORTAQEngineError(0, {}, 0, 0);
  }

  TempFolder folder;
  TImportParser parser;
};

TEST_F(DelimitedTextTest, LinesAndValues) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a,b\r\n", {{"0:a", "1:b"}}},
      {"a,b", {{"0:a", "1:b"}}},
      {"1,\"x, \"\"y\"\"\"\r\n\r\n,,\r\n,z", {{"0:1", "1:x, \"y\""}, {"1:z"}}},
      {"  a ,  'q'\r\n", {{"0:a ", "1:q"}}},
      {"\"\"\r\n", {{"0:"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TSeen seen;
    Import(c.text, seen);
    EXPECT_EQ(seen.lines, c.lines);
  }
}

TEST_F(DelimitedTextTest, Errors) {
  struct Case {
    std::string text;
    std::int32_t line, column;
  };
  const Case cases[] = {
      {"a\rb", 1, 3},                         // a carriage return without line feed
      {"a\r\nb\nc", 2, 2},                    // a line feed alone
      {std::string("a,b\r\nc\0d", 8), 2, 2},  // a zero byte inside the file
      {"\"ab\"c,d\r\n", 1, 5},                // two values in one column
      {"x,\"open\r\n", 1, 3},                 // an unterminated quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const EVORTAQEngineError e = ImportError(c.text);
    EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR) << e.what();
    EXPECT_EQ(e.Line(), c.line) << e.what();
    EXPECT_EQ(e.Column(), c.column) << e.what();
    EXPECT_EQ(e.TableName(), "clientes");
  }
}

// Files past one chunk, with the line end at every position around the
// boundary (its carriage return and line feed split by it too), read every
// line whole and in order.
TEST_F(DelimitedTextTest, LinesStraddlingChunkBoundaries) {
  for (int shift = -3; shift <= 3; ++shift) {
    SCOPED_TRACE(shift);
    std::string text;
    std::vector<std::vector<std::string>> expected;
    // Fill lines of 100 bytes, then one line that ends around 65536.
    int n = 0;
    while (text.size() + 100 < kImportChunkSize - 200) {
      const std::string number = std::to_string(n++);
      const std::string value = "v" + std::string(90 - number.size(), 'x');
      text += number + "," + value + "\r\n";
      expected.push_back({"0:" + number, "1:" + value});
    }
    // Its carriage return at 65535 + shift (0-based): shift 0 splits the
    // line end between the chunks.
    const std::size_t carriageReturn =
        kImportChunkSize - 1 + static_cast<std::size_t>(shift + 3) - 3;
    const std::string longValue(carriageReturn - text.size() - 4, 'L');
    text += "\"" + longValue + "\",9\r\n";
    ASSERT_EQ(text.size(), carriageReturn + 2);
    expected.push_back({"0:" + longValue, "1:9"});
    // A second chunk's worth, the last line without a line end.
    for (int k = 0; k < 900; ++k) {
      text += "k" + std::to_string(k) + "\r\n";
      expected.push_back({"0:k" + std::to_string(k)});
    }
    text += "end";
    expected.push_back({"0:end"});
    TSeen seen;
    Import(text, seen);
    EXPECT_EQ(seen.lines, expected);
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.back(), static_cast<std::int64_t>(text.size()));
    EXPECT_GE(seen.progress.size(), 2u);
  }
}

// Errors in later chunks name the line counted from the file's start.
TEST_F(DelimitedTextTest, LineNumbersGoOnAcrossChunks) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "row" + std::to_string(k) + "\r\n";
  text += "bad\rline\r\n";
  const EVORTAQEngineError e = ImportError(text);
  EXPECT_EQ(e.Line(), 20001);
  EXPECT_EQ(e.Column(), 5);
}

// A line longer than a chunk cannot be held and is refused.
TEST_F(DelimitedTextTest, LineLongerThanAChunk) {
  std::string text = "a\r\n" + std::string(kImportChunkSize + 5, 'z') + "\r\nb\r\n";
  const EVORTAQEngineError e = ImportError(text);
  EXPECT_EQ(e.ErrorCode(), VORTAQ_IMPORTERROR);
  EXPECT_EQ(e.Line(), 2);
}

TEST_F(DelimitedTextTest, Quoting) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", "\"\""},       {"abc", "\"abc\""},         {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""}, {"a,b;'c'", "\"a,b;'c'\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteDelimitedText(c.text), c.quoted) << c.text;
}

// Pieces of every size, across the 64 KB boundary and larger than it, land
// in the file in order.
TEST_F(DelimitedTextTest, ExportWritesEveryPiece) {
  std::string expected;
  {
    TEngineFile file;
    file.SetFileName(folder.Engine("out.txt"));
    file.SetExclusive(true);
    file.CreateFile();
    TDelimitedExport out(file);
    std::uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::string piece((seed >> 16) % 200, static_cast<char>('a' + i % 26));
      out.Put(piece);
      expected += piece;
    }
    const std::string big(kExportBufferSize + 3, 'B');
    out.Put(big);
    expected += big;
    out.Put("\r\n");
    expected += "\r\n";
    out.Finish();
    out.Finish();
    file.CloseFile();
  }
  EXPECT_EQ(testing::ReadSystemFile(folder.System("out.txt")), expected);
}

}  // namespace delimited_text_test
}  // namespace
}  // namespace vortaq
