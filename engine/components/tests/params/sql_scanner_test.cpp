// The statement and parameter scanner: the splits of an independent
// splitter (tests/data/gen_sql_splits.py), scripts built from pieces whose
// output is known, random bytes, and the cases the query relies on.
#include "components/params/sql_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/case_table.h"

namespace vortaq::components {
namespace {
namespace sql_scanner_test {

std::string Unescape(const std::string& Text) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\' || i + 1 == Text.size()) {
      out.push_back(Text[i]);
      continue;
    }
    const char c = Text[++i];
    if (c == 't') {
      out.push_back('\t');
    } else if (c == 'r') {
      out.push_back('\r');
    } else if (c == 'n') {
      out.push_back('\n');
    } else if (c == 'x') {
      out.push_back(static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<TScannedStatement> ScanAll(const std::string& Script) {
  std::vector<TScannedStatement> statements;
  TSQLScanPosition pos;
  while (static_cast<std::size_t>(pos.Position - 1) < Script.size()) {
    const std::int32_t before = pos.Position;
    statements.push_back(ScanStatement(Script, pos));
    if (pos.Position <= before) {
      ADD_FAILURE() << "the scan did not advance at " << before;
      break;
    }
  }
  return statements;
}

std::string Joined(const std::vector<std::string>& Names) {
  std::string out;
  for (const std::string& n : Names) out += (out.empty() ? "" : "|") + n;
  return out;
}

TEST(SqlScanner, SplitsAsTheIndependentSplitter) {
  const auto rows = ::vortaq::testing::ReadCaseTable("sql_splits.txt");
  ASSERT_GT(rows.size(), 400u);
  for (const auto& row : rows) {
    const std::string script = Unescape(row[0]);
    const auto statements = ScanAll(script);
    ASSERT_EQ(statements.size() * 4, row.size() - 1) << row[0];
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const auto& s = statements[i];
      EXPECT_EQ(s.Text, Unescape(row[1 + 4 * i])) << row[0] << " #" << i;
      EXPECT_EQ(s.StartLine, std::stoi(row[2 + 4 * i])) << row[0] << " #" << i;
      EXPECT_EQ(s.StartColumn, std::stoi(row[3 + 4 * i])) << row[0] << " #" << i;
      EXPECT_EQ(Joined(s.ParamNames), Unescape(row[4 + 4 * i])) << row[0] << " #" << i;
    }
  }
}

// Rounds of the random tests: Quick, or VORTAQ_SQL_SCAN_ROUNDS times as
// many.
int Iterations(int Quick) {
  const char* asked = std::getenv("VORTAQ_SQL_SCAN_ROUNDS");
  return asked != nullptr ? Quick * std::max(1, std::atoi(asked)) : Quick;
}

// Closed pieces (quotes, brackets and block comments end inside them), so
// that pieces joined by a line break keep their meaning: the scripts'
// output is the pieces' outputs put together.
struct TPiece {
  const char* Text;
  const char* Output;
  const char* Param;  // the name it adds, or nullptr
};

const TPiece kPieces[] = {
    {"SELECT a FROM t", "SELECT a FROM t", nullptr},
    {";", ";", nullptr},
    {"'a;b:c'", "'a;b:c'", nullptr},
    {"'it''s :x'", "'it''s :x'", nullptr},
    {"'one\r\ntwo\rthree\nfour'", "'one\r\ntwo\rthree\nfour'", nullptr},
    {"\"q;:u\"\"o\"", "\"q;:u\"\"o\"", nullptr},
    {"[na:me;\n]", "[na:me;\n]", nullptr},
    {"-- a ; :b 'c", "-- a ; :b 'c", nullptr},
    {"/* ; :x '\r\n */", "/* ; :x '\r\n */", nullptr},
    {":p", "?", "p"},
    {":Nome_2$", "?", "Nome_2$"},
    {":\"a b\"", "?", "a b"},
    {":\"x\"\"y\"", "?", "x\"y"},
    {":[c ; d]", "?", "c ; d"},
    {":\xe7\xe3o", "?", "\xe7\xe3o"},
    {":", "?", nullptr},
    {"?", "?", nullptr},
    {"= :v;", "= ?;", "v"},
};
const char* const kSeparators[] = {"\n", "\r\n", "\r", " \n", "\n\r"};

// Scanning into one statement again and again, as a script does, leaves
// nothing of the statement before.
TEST(SqlScanner, AStatementScannedIntoAgainIsAsFresh) {
  const auto rows = ::vortaq::testing::ReadCaseTable("sql_splits.txt");
  TScannedStatement reused;
  reused.Text = "left over from before, longer than any of them: " + std::string(300, 'x');
  reused.ParamNames = {"old", "names"};
  for (const auto& row : rows) {
    const std::string script = Unescape(row[0]);
    const auto fresh = ScanAll(script);
    TSQLScanPosition pos;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      ScanStatement(script, pos, reused);
      EXPECT_EQ(reused.Text, fresh[i].Text) << row[0] << " #" << i;
      EXPECT_EQ(reused.ParamNames, fresh[i].ParamNames) << row[0] << " #" << i;
      EXPECT_EQ(reused.StartLine, fresh[i].StartLine) << row[0] << " #" << i;
      EXPECT_EQ(reused.StartColumn, fresh[i].StartColumn) << row[0] << " #" << i;
    }
  }
}

TEST(SqlScanner, ScriptsPutBackTogetherAreTheInputWithParametersAsQuestionMarks) {
  std::mt19937 random(161);
  for (int n = 0; n < Iterations(300); ++n) {
    std::string script, expected;
    std::vector<std::string> names;
    const int count = static_cast<int>(random() % 30) + 1;
    for (int i = 0; i < count; ++i) {
      const TPiece& piece = kPieces[random() % std::size(kPieces)];
      const char* separator = kSeparators[random() % std::size(kSeparators)];
      script += piece.Text;
      script += separator;
      expected += piece.Output;
      expected += separator;
      if (piece.Param != nullptr) names.emplace_back(piece.Param);
    }
    std::string output;
    std::vector<std::string> found;
    for (const auto& s : ScanAll(script)) {
      output += s.Text;
      found.insert(found.end(), s.ParamNames.begin(), s.ParamNames.end());
    }
    ASSERT_EQ(output, expected) << script;
    ASSERT_EQ(found, names) << script;
  }
}

// Any bytes: the position advances with every statement, the scan ends at
// the end of the text, and the last line is the count of the line breaks.
TEST(SqlScanner, RandomBytesAlwaysAdvanceAndCountEveryLineBreak) {
  std::mt19937 random(55);
  const std::string alphabet = "ab :;'\"[]-/*\r\n\t?$\xe7";
  for (int n = 0; n < Iterations(2000); ++n) {
    std::string script;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i)
      script.push_back(random() % 8 == 0 ? static_cast<char>(random() % 256)
                                         : alphabet[random() % alphabet.size()]);
    TSQLScanPosition pos;
    std::size_t total = 0;
    while (static_cast<std::size_t>(pos.Position - 1) < script.size()) {
      const std::int32_t before = pos.Position;
      total += ScanStatement(script, pos).Text.size();
      ASSERT_GT(pos.Position, before) << script;
    }
    EXPECT_EQ(static_cast<std::size_t>(pos.Position - 1), script.size());
    EXPECT_LE(total, script.size());
    int breaks = 0;
    for (std::size_t i = 0; i < script.size(); ++i)
      if (script[i] == '\n' || (script[i] == '\r' && (i + 1 == script.size() || script[i + 1] != '\n')))
        ++breaks;
    EXPECT_EQ(pos.Line, breaks + 1) << script;
  }
}

TEST(SqlScanner, Cases) {
  struct Case {
    const char* script;
    std::vector<std::string> texts;
    std::vector<std::string> names;
  } cases[] = {
      // A parameter at the very end of the text.
      {"SELECT a FROM t WHERE a = :x", {"SELECT a FROM t WHERE a = ?"}, {"x"}},
      // Colons inside quotes and bracketed names are text.
      {"SELECT ':x', \":y\", [a:z] FROM t", {"SELECT ':x', \":y\", [a:z] FROM t"}, {}},
      // Two occurrences give two names.
      {"UPDATE t SET a = :x WHERE b = :x", {"UPDATE t SET a = ? WHERE b = ?"}, {"x", "x"}},
      // A lone colon is a placeholder without a parameter.
      {"SELECT : FROM t", {"SELECT ? FROM t"}, {}},
      // A ";" inside a comment does not end the statement.
      {"SELECT 1 /* ; */ -- ;\nFROM t; SELECT 2", {"SELECT 1 /* ; */ -- ;\nFROM t; ", "SELECT 2"}, {}},
      // Scripts ending without ";" and with blanks after it.
      {"DELETE FROM t;  \r\n", {"DELETE FROM t;  \r\n"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts, names;
    for (const auto& s : ScanAll(c.script)) {
      texts.push_back(s.Text);
      names.insert(names.end(), s.ParamNames.begin(), s.ParamNames.end());
    }
    EXPECT_EQ(texts, c.texts) << c.script;
    EXPECT_EQ(names, c.names) << c.script;
  }
}

// Line breaks inside quoted texts, names and comments count, so a later
// statement starts where it stands in the script.
TEST(SqlScanner, StatementsStartWhereTheyStandAfterQuotedLineBreaks) {
  const std::string script =
      "INSERT INTO t VALUES ('a\r\nb\rc\nd');\n"  // lines 1 to 4
      "SELECT [x\ny] FROM t; -- note\n"           // lines 5 and 6
      "  SELECT 3";                                // line 7
  TSQLScanPosition pos;
  const auto first = ScanStatement(script, pos);
  EXPECT_EQ(first.StartLine, 1);
  const auto second = ScanStatement(script, pos);
  EXPECT_EQ(second.StartLine, 5);
  EXPECT_EQ(second.StartColumn, 1);
  const auto third = ScanStatement(script, pos);
  EXPECT_EQ(third.StartLine, 7);
  EXPECT_EQ(third.StartColumn, 3);
  EXPECT_EQ(third.Text, "SELECT 3");
}

}  // namespace sql_scanner_test
}  // namespace
}  // namespace vortaq::components
