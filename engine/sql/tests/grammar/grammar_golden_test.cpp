// The grammar against its table of statements: every statement form and
// edge case, each with the canonical dump of what it parses into or the
// exact error it raises (tests/data/grammar_golden.txt).
//
// The table is a sequence of cases:
//   === <name>
//   <statement text, one or more lines>
//   ---
//   <expected dump, or "error: " and the engine error's text>
// Lines starting with "#" before a case are comments. With the environment
// variable VORTAQ_UPDATE_GOLDEN set, the test writes what it got into the
// table instead of comparing (for review with git diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace grammar_golden_test {

struct TGoldenCase {
  std::vector<std::string> Comments;
  std::string Name;
  std::string Sql;
  std::string Expected;
};

const char* const kGoldenFile = TEST_DATA_DIR "/grammar_golden.txt";

std::vector<TGoldenCase> ReadCases() {
  std::ifstream in(kGoldenFile);
  std::vector<TGoldenCase> cases;
  std::vector<std::string> comments;
  std::string line;
  enum { kOutside, kSql, kExpected } state = kOutside;
  while (std::getline(in, line)) {
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back({std::move(comments), line.substr(4), {}, {}});
      comments.clear();
      state = kSql;
    } else if (state == kSql && line == "---") {
      state = kExpected;
    } else if (state == kSql) {
      TGoldenCase& c = cases.back();
      if (!c.Sql.empty()) c.Sql += '\n';
      c.Sql += line;
    } else if (state == kExpected && !line.empty() && line[0] == '#') {
      comments.push_back(line);
      state = kOutside;
    } else if (state == kExpected) {
      if (!line.empty()) cases.back().Expected += line + "\n";
    } else if (!line.empty()) {
      comments.push_back(line);
    }
  }
  return cases;
}

void WriteCases(const std::vector<TGoldenCase>& Cases) {
  std::ofstream out(kGoldenFile, std::ios::trunc);
  for (const TGoldenCase& c : Cases) {
    for (const std::string& comment : c.Comments) out << comment << "\n";
    out << "=== " << c.Name << "\n" << c.Sql << "\n---\n" << c.Expected << "\n";
  }
}

TEST(GrammarGolden, EveryCaseParsesAsRecorded) {
  std::vector<TGoldenCase> cases = ReadCases();
  ASSERT_GT(cases.size(), 100u) << "table not found or truncated: " << kGoldenFile;
  const bool update = std::getenv("VORTAQ_UPDATE_GOLDEN") != nullptr;
  for (TGoldenCase& c : cases) {
    const testing::TParseOutcome outcome = testing::ParseSql(c.Sql);
    const std::string got = testing::OutcomeText(outcome);
    if (!outcome.Parsed) {
      EXPECT_EQ(outcome.ErrorCode, VORTAQ_SQLPARSE) << c.Name;
      EXPECT_TRUE(testing::PositionInsideText(c.Sql, outcome.Line, outcome.Column))
          << c.Name << ": line " << outcome.Line << ", column " << outcome.Column;
    }
    if (update) {
      c.Expected = got;
    } else {
      EXPECT_EQ(got, c.Expected) << "case: " << c.Name << "\n" << c.Sql;
    }
  }
  if (update) WriteCases(cases);
}

}  // namespace grammar_golden_test
}  // namespace
}  // namespace vortaq
