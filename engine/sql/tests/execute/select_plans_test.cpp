// The plans of single-table SELECTs over a fixed data set against their
// golden table (tests/data/select_plans_golden.txt), and the same plan and
// rows from a second run of every prepared statement.
//
// The table is a sequence of cases:
//   === <statement text>
//   <the plan, one line per line, the execution time written as T>
// With the environment variable VORTAQ_UPDATE_GOLDEN set, the test writes
// what it got instead of comparing (for review with git diff).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace select_plans_test {

const char* const kGoldenFile = TEST_DATA_DIR "/select_plans_golden.txt";

const char* const kStatements[] = {
    "SELECT * FROM orders",
    "SELECT num, total FROM orders WHERE customer = 3 ORDER BY num",
    "SELECT num, total FROM orders WHERE total > 50 ORDER BY total DESC, num TOP 3",
    "SELECT DISTINCT customer FROM orders ORDER BY customer",
    "SELECT num, note FROM orders WHERE note LIKE 'b%' AND NOT (customer = 2)",
    "SELECT num FROM orders WHERE 1 = 0",
    "SELECT num, note FROM orders ORDER BY note NOCASE TOP 2",
    "SELECT @@IDENTITY",
    "SELECT num AS Numero, total * 2 AS Dobro FROM orders WHERE total IS NULL OR total < 20",
};

// The plan with CR LF made LF and the execution time written as T.
std::string Normalized(const std::string& Plan) {
  std::string text;
  for (std::size_t i = 0; i < Plan.size(); ++i) {
    if (Plan[i] == '\r' && i + 1 < Plan.size() && Plan[i + 1] == '\n') continue;
    text += Plan[i];
  }
  const std::string marker = " rows affected in ";
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) {
    const std::size_t start = at + marker.size();
    const std::size_t end = text.find(" seconds", start);
    if (end != std::string::npos) text.replace(start, end - start, "T");
  }
  return text;
}

class SelectPlans : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable(
        "orders",
        {{"num", ftInteger}, {"customer", ftInteger}, {"total", ftFloat}, {"note", ftString, 20}},
        {{"", {1}, true}, {"ByCustomer", {2}}});
    Insert("orders", {{1, 1, 10.5, "abc"},
                      {2, 3, 99.0, "bcd"},
                      {3, 2, nullptr, "bb"},
                      {4, 3, 55.25, nullptr},
                      {5, 1, 70.0, "b"},
                      {6, 3, 12.0, "ca"}});
  }
};

TEST_F(SelectPlans, MatchTheGoldenTableAndRepeat) {
  std::string got;
  for (const char* sql : kStatements) {
    SCOPED_TRACE(sql);
    auto statement = Prepare(sql);
    TDataCursor* result = nullptr;
    std::string first;
    statement->ExecuteStatement(result, {}, true, &first);
    ASSERT_NE(result, nullptr);
    const auto rows = Rows(*result);
    std::string second;
    statement->ExecuteStatement(result, {}, true, &second);
    EXPECT_EQ(Normalized(second), Normalized(first));
    EXPECT_EQ(Rows(*result), rows);
    got += std::string("=== ") + sql + "\n" + Normalized(first);
  }
  if (std::getenv("VORTAQ_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGoldenFile) << got;
    return;
  }
  std::ifstream in(kGoldenFile);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(got, expected.str());
}

}  // namespace select_plans_test
}  // namespace
}  // namespace vortaq::testing
