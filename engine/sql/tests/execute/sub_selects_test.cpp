// IN sub-selects: IN and NOT IN over live and canned sub-select results,
// with conditions inside and around them, one filter on the sub-select's
// result re-bound for every outer row, the "Sub-Query Execution" plan
// section written once per run, an outer column that leads an index
// looked up value by value in it (same rows, nulls and duplicates on both
// sides, parameters in the sub-select), and the statements refused: more
// than one column, and a reference to the outer statement's columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace sub_selects_test {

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

// A sub-select whose rows fill a result table (a join, an expression)
// keeps each integer value once: the same rows as with every row kept,
// nulls matching nulls, also when the IN is tested row by row and under
// a DELETE of a table the sub-select reads; texts keep every row.
TEST_F(SubSelects, FilledSubSelectsKeepEachValueOnce) {
  Insert("u", {{nullptr, "nada"}, {2, "dois"}, {2, nullptr}});
  Insert("t", {{7, nullptr}});
  struct TDistinctAgain {
    ~TDistinctAgain() { TDataQuery::SetSubSelectsDistinct(true); }
  } again;
  const struct {
    const char* Sql;
    bool Distinct;
  } cases[] = {
      {"SELECT a FROM t WHERE a IN (SELECT u.c FROM u INNER JOIN t ON t.a = u.c)", true},
      {"SELECT a FROM t WHERE a NOT IN (SELECT u.c FROM u INNER JOIN u v ON v.w = u.w)", true},
      {"SELECT a FROM t WHERE a + 0 IN (SELECT c * 1 FROM u)", true},
      {"SELECT a FROM t WHERE a + 0 NOT IN (SELECT u.c FROM u, u v WHERE v.c = u.c)", true},
      {"SELECT a FROM t WHERE a IN (SELECT c + 0 FROM u) AND a NOT IN (SELECT c FROM u WHERE c "
       "> 4)",
       true},
      {"SELECT a FROM t WHERE n IN (SELECT v.w FROM u INNER JOIN u v ON v.c = u.c)", false},
      {"SELECT a FROM t WHERE a IN (SELECT c FROM u ORDER BY c)", false},
      {"SELECT a FROM t WHERE a IN (SELECT c * 1 FROM u TOP 2)", false},
  };
  for (const auto& [sql, distinct] : cases) {
    SCOPED_TRACE(sql);
    TRows rows[2];
    std::int32_t counts[2] = {0, 0};
    for (const bool on : {true, false}) {
      TDataQuery::SetSubSelectsDistinct(on);
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        TRows got = Run(*statement);
        std::sort(got.begin(), got.end());
        if (run == 1) {
          EXPECT_EQ(got, rows[on ? 0 : 1]) << "second run";
        }
        rows[on ? 0 : 1] = std::move(got);
      }
      const TDataQuery& sub = *statement->DataQuery()->SubQueries().front();
      ASSERT_NE(sub.ResultCursor(), nullptr);
      counts[on ? 0 : 1] = sub.ResultCursor()->GetRecordCount();
    }
    EXPECT_EQ(rows[0], rows[1]);
    // A result filtered for a row-by-row test shows no count of its own.
    if (counts[1] > 0) {
      EXPECT_EQ(counts[0] < counts[1], distinct) << counts[0] << " " << counts[1];
    }
  }
  // A DELETE reading its own table in the sub-select: both ways delete the
  // same rows.
  TRows left[2];
  for (const bool on : {true, false}) {
    TDataQuery::SetSubSelectsDistinct(on);
    TDataCursor* ignored = nullptr;
    Prepare("DELETE FROM t WHERE a IN (SELECT u.c FROM u INNER JOIN t ON t.a = u.c)")
        ->ExecuteStatement(ignored);
    left[on ? 0 : 1] = SortedTable("t");
    Prepare("DELETE FROM t")->ExecuteStatement(ignored);
    Insert("t", {{1, "um"}, {2, "dois"}, {3, "tres"}, {4, "quatro"}, {5, "cinco"}, {6, "seis"},
                 {7, nullptr}});
  }
  EXPECT_EQ(left[0], left[1]);
  EXPECT_EQ(left[0].size(), 4u);
}

TEST_F(SubSelects, OneFilterIsReboundForEveryRow) {
  // An expression as the outer value: no index gives its rows.
  for (const char* sql : {"SELECT a FROM t WHERE a + 0 IN (SELECT c FROM u)",
                          "SELECT a FROM t WHERE a + 0 IN (SELECT c * 1 FROM u)"}) {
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

// Outer and inner tables with nulls and duplicates on both sides; the
// outer column leads an index of t2, so IN and NOT IN on it walk that
// index. The same test on "b + 0", which no index serves, is tested row
// by row: both must keep the same rows, nulls matching nulls.
class IndexedSubSelects : public SubSelects {
 protected:
  void SetUp() override {
    SubSelects::SetUp();
    CreateTable("t2", {{"b", ftInteger}, {"m", ftString, 8}}, {{"ByB", {1}}});
    Insert("t2", {{1, "um"}, {2, "dois"}, {nullptr, "nulo"}, {4, "quatro"}, {4, "quatro2"},
                  {6, nullptr}, {nullptr, "nulo2"}});
    CreateTable("n", {{"c", ftInteger}, {"k", ftInteger}}, {});
    Insert("n", {{2, 1}, {4, 1}, {4, 2}, {nullptr, 2}, {9, 3}});
  }
};

TEST_F(IndexedSubSelects, IndexWalkKeepsTheRowsOfTheRowTest) {
  struct Case {
    std::string Where;
    TRows Rows;
  };
  const Case cases[] = {
      {"b IN (SELECT c FROM n)", {{"2"}, {"4"}, {"4"}, {"NULL"}, {"NULL"}}},
      {"b NOT IN (SELECT c FROM n)", {{"1"}, {"6"}}},
      {"b IN (SELECT c FROM n WHERE k = 1)", {{"2"}, {"4"}, {"4"}}},
      {"b NOT IN (SELECT c FROM n WHERE k = 1)", {{"1"}, {"6"}, {"NULL"}, {"NULL"}}},
      {"b IN (SELECT c FROM n WHERE k > 5)", {}},
      {"b NOT IN (SELECT c FROM n WHERE k > 5)",
       {{"1"}, {"2"}, {"4"}, {"4"}, {"6"}, {"NULL"}, {"NULL"}}},
      {"NOT (b IN (SELECT c FROM n))", {{"1"}, {"6"}}},
      {"b > 1 AND b IN (SELECT c FROM n)", {{"2"}, {"4"}, {"4"}}},
      {"b = 1 OR b IN (SELECT c FROM n WHERE k = 1)", {{"1"}, {"2"}, {"4"}, {"4"}}},
      {"b IN (SELECT c FROM n) AND b NOT IN (SELECT a FROM t WHERE a > 3)", {{"2"}, {"NULL"},
                                                                            {"NULL"}}},
      // A canned sub-select: DISTINCT, and one over an indexed column.
      {"b IN (SELECT DISTINCT c FROM n)", {{"2"}, {"4"}, {"4"}, {"NULL"}, {"NULL"}}},
      {"b IN (SELECT c FROM u WHERE w >= 'x')", {{"4"}, {"4"}}},
      {"b NOT IN (SELECT a FROM t)", {{"NULL"}, {"NULL"}}},
  };
  for (const Case& c : cases) {
    for (const char* column : {"b", "b + 0"}) {
      std::string where = c.Where;
      for (std::size_t at = where.find("b "); at != std::string::npos;
           at = where.find("b ", at + std::string(column).size() + 1)) {
        if (at > 0 && where[at - 1] != ' ' && where[at - 1] != '(') continue;
        where.replace(at, 1, column);
      }
      const std::string sql = "SELECT b FROM t2 WHERE " + where;
      SCOPED_TRACE(sql);
      auto statement = Prepare(sql);
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        TRows rows = Run(*statement);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, c.Rows);
      }
    }
  }
}

TEST_F(IndexedSubSelects, PlanNamesTheIndexedCondition) {
  auto statement = Prepare("SELECT b FROM t2 WHERE b IN (SELECT c FROM n)");
  for (int run = 0; run < 2; ++run) {
    std::string plan;
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, true, &plan);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result).size(), 5u);
    const std::size_t where = plan.find("WHERE Clause Execution");
    const std::size_t condition = plan.find("b IN SELECT c FROM n", where);
    ASSERT_NE(where, std::string::npos) << plan;
    ASSERT_NE(condition, std::string::npos) << plan;
    EXPECT_EQ(plan.find("is OPTIMIZED, covers 5 rows or index keys", condition),
              plan.find("is OPTIMIZED", condition))
        << plan;
    EXPECT_NE(plan.find("t2 table (t2) before any joins", condition), std::string::npos) << plan;
    // No row is tested on its own: no filter on the sub-select's result.
    EXPECT_EQ(plan.find("Sub-Query Execution"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Scan Expression Execution"), std::string::npos) << plan;
    const TDataQuery& sub = *statement->DataQuery()->SubQueries().front();
    ASSERT_NE(sub.ResultCursor(), nullptr);
    EXPECT_EQ(sub.ResultCursor()->FilterCount(), 0u);
  }
}

TEST_F(IndexedSubSelects, ParameterInsideTheSubSelectTakesEachRunsValue) {
  auto statement = Prepare("SELECT b FROM t2 WHERE b IN (SELECT c FROM n WHERE k = ?)");
  const std::pair<int, TRows> runs[] = {{1, {{"2"}, {"4"}, {"4"}}},
                                        {2, {{"4"}, {"4"}, {"NULL"}, {"NULL"}}},
                                        {3, {}},
                                        {1, {{"2"}, {"4"}, {"4"}}}};
  for (const auto& [k, expected] : runs) {
    SCOPED_TRACE("k = " + std::to_string(k));
    TFieldDefinition definition{};
    definition.FieldNum = 1;
    definition.DataType = ftInteger;
    definition.DataSize = 4;
    definition.Offset = 0;
    std::vector<std::uint8_t> data(5, 1);
    const std::int32_t value = k;
    std::memcpy(&data[1], &value, 4);
    const TFieldDefinition* pointers[] = {&definition};
    TDataCursor* result = nullptr;
    ASSERT_TRUE(statement->ExecuteStatement(result, TStatementParams{pointers, data, {}}));
    ASSERT_NE(result, nullptr);
    TRows rows = Rows(*result);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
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

}  // namespace sub_selects_test
}  // namespace
}  // namespace vortaq::testing
