// IN sub-selects: IN and NOT IN over live and canned sub-select results,
// with conditions inside and around them, one filter on the sub-select's
// result re-bound for every outer row, the "Sub-Query Execution" plan
// section written once per run, and the statements refused: more than one
// column, and a reference to the outer statement's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {

using TRows = std::vector<std::vector<std::string>>;

class SubSelects : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"a", ftInteger}, {"n", ftString, 8}}, {{"", {1}, true}});
    Insert("t", {{1, "um"}, {2, "dois"}, {3, "tres"}, {4, "quatro"}, {5, "cinco"}, {6, "seis"}});
    CreateTable("u", {{"c", ftInteger}, {"w", ftString, 8}}, {{"ByC", {1}}});
    Insert("u", {{2, "dois"}, {4, "x"}, {4, "y"}, {5, "cinco"}, {9, "nove"}});
  }

  TRows Run(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    return result != nullptr ? Rows(*result) : TRows{};
  }
};

TEST_F(SubSelects, InAndNotInKeepTheRightRows) {
  struct Case {
    std::string Sql;
    TRows Rows;
  };
  const Case cases[] = {
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u) ORDER BY a", {{"2"}, {"4"}, {"5"}}},
      {"SELECT a FROM t WHERE a NOT IN (SELECT c FROM u) ORDER BY a", {{"1"}, {"3"}, {"6"}}},
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u WHERE w >= 'x') ORDER BY a", {{"4"}}},
      {"SELECT a FROM t WHERE a + 1 IN (SELECT c FROM u) ORDER BY a", {{"1"}, {"3"}, {"4"}}},
      // A canned sub-select result: an expression, DISTINCT.
      {"SELECT a FROM t WHERE a IN (SELECT c * 2 FROM u) ORDER BY a", {{"4"}}},
      {"SELECT a FROM t WHERE a IN (SELECT DISTINCT c FROM u) ORDER BY a", {{"2"}, {"4"}, {"5"}}},
      {"SELECT a FROM t WHERE n IN (SELECT w FROM u) ORDER BY a", {{"2"}, {"5"}}},
      {"SELECT a FROM t WHERE a > 2 AND a NOT IN (SELECT c FROM u) ORDER BY a", {{"3"}, {"6"}}},
      {"SELECT a FROM t WHERE a = 1 OR a IN (SELECT c FROM u WHERE c > 4) ORDER BY a",
       {{"1"}, {"5"}}},
      {"SELECT a FROM t WHERE NOT (a IN (SELECT c FROM u)) ORDER BY a", {{"1"}, {"3"}, {"6"}}},
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u WHERE c > 100) ORDER BY a", {}},
      {"SELECT a FROM t WHERE a NOT IN (SELECT c FROM u WHERE c > 100) ORDER BY a",
       {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}}},
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u) AND n IN (SELECT w FROM u) ORDER BY a",
       {{"2"}, {"5"}}},
      // A set operation as the sub-select.
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u WHERE c < 3 UNION SELECT a FROM t WHERE a = 6) "
       "ORDER BY a",
       {{"2"}, {"6"}}},
      {"SELECT a FROM t WHERE a NOT IN (SELECT a FROM t EXCEPT SELECT c FROM u) ORDER BY a",
       {{"2"}, {"4"}, {"5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      EXPECT_EQ(Run(*statement), c.Rows);
    }
  }
}

TEST_F(SubSelects, OneFilterIsReboundForEveryRow) {
  for (const char* sql : {"SELECT a FROM t WHERE a IN (SELECT c FROM u)",
                          "SELECT a FROM t WHERE a IN (SELECT c * 1 FROM u)"}) {
    SCOPED_TRACE(sql);
    auto statement = Prepare(sql);
    for (int run = 0; run < 2; ++run) {
      std::string plan;
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result, {}, true, &plan);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(Rows(*result).size(), 3u);
      const TDataQuery& sub = *statement->DataQuery()->SubQueries().front();
      ASSERT_NE(sub.ResultCursor(), nullptr);
      EXPECT_EQ(sub.ResultCursor()->FilterCount(), 1u);
      std::size_t sections = 0;
      for (std::size_t at = plan.find("Sub-Query Execution"); at != std::string::npos;
           at = plan.find("Sub-Query Execution", at + 1))
        ++sections;
      EXPECT_EQ(sections, 1u) << plan;
      EXPECT_NE(plan.find("Sub-query"), std::string::npos);
      EXPECT_NE(plan.find("bytes per candidate row"), std::string::npos);
    }
  }
}

TEST_F(SubSelects, RefusedStatements) {
  const std::string cases[] = {
      "SELECT a FROM t WHERE a IN (SELECT c, w FROM u)",
      "SELECT a FROM t WHERE a IN (SELECT c FROM u WHERE c = t.a)",
      "SELECT a FROM t WHERE a IN (SELECT c FROM u WHERE c = a)",
  };
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(PrepareError(sql).ErrorCode(), 11949);
  }
}

}  // namespace
}  // namespace vortaq::testing
