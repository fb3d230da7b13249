// Grid layout files: what is written reads back; a line that cannot be used
// is skipped alone, and a missing or unreadable file, or one with no usable
// line, reads as no layout.
#include "ui/layouts/grid_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vortaq::ui {
namespace {
namespace grid_layout_test {

namespace fs = std::filesystem;

// Every test runs against a real folder of its own, made empty before it and removed after it.
class GridLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("grid_layout_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reaches TearDown, so an earlier folder of the same name may
    // still hold files; removing a missing folder is no error.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    // Binary mode keeps line ends exactly as given, which the CRLF test needs. The unnamed stream
    // closes at the end of this statement, so the text is in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path dir;
};

TEST_F(GridLayoutTest, SavedLayoutsReadBackWhole) {
  // The third title holds a tab, a backslash and a line end, the characters that the format itself
  // uses; written bare, they would split the line or read as an escape.
  const TGridLayout layout = {
      {"numero", "Numero", 60},
      {"descid1cl", "* * *", 0},
      {"nome", "Nome\tcom tab\\barra\ne linha", 250},
      {"descsituacao", "Situação", 120},
  };
  const std::string path = (dir / "gridos.cnf").string();
  SaveGridLayout(path, layout);
  EXPECT_EQ(LoadGridLayout(path), layout);
  EXPECT_FALSE(fs::exists(path + ".new"));
  // One column replaces four, so anything left over from the longer file would show in the
  // comparison.
  SaveGridLayout(path, {layout[0]});  // overwrites
  EXPECT_EQ(LoadGridLayout(path), (TGridLayout{layout[0]}));
}

TEST_F(GridLayoutTest, WhateverIsSavedReadsBack) {
  // A grid may hold a column without a field and a width out of range.
  const TGridLayout saved = {
      {"", "Sem campo", 40}, {"numero", "Numero", -5}, {"nome", "Nome", 250000}};
  const std::string path = (dir / "gridos.cnf").string();
  SaveGridLayout(path, saved);
  // Widths come back held to 0..100000: 40 stays, -5 becomes 0 and 250000 becomes 100000.
  EXPECT_EQ(LoadGridLayout(path),
            (TGridLayout{{"", "Sem campo", 40}, {"numero", "Numero", 0}, {"nome", "Nome", 100000}}));
}

TEST_F(GridLayoutTest, ALineThatCannotBeUsedIsSkippedAlone) {
  const struct {
    const char* line;
    std::optional<TGridColumnLayout> read;
  } cases[] = {
      {"numero\t60\n", std::nullopt},  // no title
      {"numero\tsessenta\tNumero\n", std::nullopt},
      {"numero\t60x\tNumero\n", std::nullopt},
      {"numero\t\tNumero\n", std::nullopt},
      {"numero\t60\tNumero\\q\n", std::nullopt},  // unknown escape
      {"numero\t-1\tNumero\n", TGridColumnLayout{"numero", "Numero", 0}},
      {"numero\t100001\tNumero\n", TGridColumnLayout{"numero", "Numero", 100000}},
      {"numero\t99999999999999999999\tNumero\n", TGridColumnLayout{"numero", "Numero", 100000}},
      {"\t60\tSem campo\n", TGridColumnLayout{"", "Sem campo", 60}},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The line under test stands between two good ones, so a reader that stopped at it or
    // swallowed its neighbour would fail too. With "60x" only antes and depois remain; with "-1"
    // numero stands between them with width 0.
    const auto layout = LoadGridLayout(Write("linha" + std::to_string(i++) + ".cnf",
                                             std::string("vortaq grid layout 1\nantes\t10\tA\n") +
                                                 c.line + "depois\t20\tD\n"));
    TGridLayout expected = {{"antes", "A", 10}};
    if (c.read) expected.push_back(*c.read);
    expected.push_back({"depois", "D", 20});
    EXPECT_EQ(layout, expected);
  }
}

TEST_F(GridLayoutTest, FilesWithNoUsableColumnReadAsNoLayout) {
  const char* bad[] = {
      "",
      "vortaq grid layout 1\n",                      // no column
      "vortaq grid layout 2\nnumero\t60\tNumero\n",  // another form
      "numero\t60\tNumero\n",                        // no first line
      "vortaq grid layout 1\nnumero\t60\n",          // its only line unusable
      "\x00\x01\x02binary",
  };
  int i = 0;
  for (const char* text : bad) {
    EXPECT_EQ(LoadGridLayout(Write("bad" + std::to_string(i++) + ".cnf", text)), std::nullopt)
        << text;
  }
  EXPECT_EQ(LoadGridLayout((dir / "missing.cnf").string()), std::nullopt);
  EXPECT_EQ(LoadGridLayout(dir.string()), std::nullopt);  // a folder
}

TEST_F(GridLayoutTest, CrLfLinesAndBlankLinesAreRead) {
  // A carriage return left on the line would end up in the title, and the comparison below would
  // fail.
  const auto layout =
      LoadGridLayout(Write("crlf.cnf", "vortaq grid layout 1\r\nnumero\t60\tNumero\r\n\r\n"));
  // The check has to end the test here, as the next line reads through the optional.
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->at(0), (TGridColumnLayout{"numero", "Numero", 60}));
}

TEST_F(GridLayoutTest, AFileThatCannotBeWrittenRaisesAndLeavesNoTemporary) {
  EXPECT_THROW(SaveGridLayout((dir / "sem_pasta" / "gridos.cnf").string(), {{"n", "N", 1}}),
               std::runtime_error);
  // The folder is not empty, so no file can take its name; the save has to throw and still clear
  // away its ".new" file.
  fs::create_directories(dir / "gridos.cnf" / "ocupado");  // a folder where the file goes
  const std::string path = (dir / "gridos.cnf").string();
  EXPECT_THROW(SaveGridLayout(path, {{"numero", "Numero", 60}}), std::runtime_error);
  EXPECT_FALSE(fs::exists(path + ".new"));
}

}  // namespace grid_layout_test
}  // namespace
}  // namespace vortaq::ui
