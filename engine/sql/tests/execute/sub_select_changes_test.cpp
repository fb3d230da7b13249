// IN sub-selects in the WHERE clause of UPDATE and DELETE (and of the
// SELECT that feeds an INSERT): the rows left after each statement over a
// second table and over the changed table itself (read as it stood before
// the statement's first change), joined statements, the plan's sections,
// a prepared statement run again, and the refusals (more than one column,
// a reference to the outer statement, and the places the grammar allows
// no sub-select: INSERT values and UPDATE SET values). An outer value over
// several tables is tested per joined row, as in a SELECT.
//
// Null rule: the engine compares with two values. An outer null is IN a
// sub-select whose column holds a null, and NOT IN is always the exact
// opposite of IN (SQL's three-valued logic would leave both unknown).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cursor/filters/filter.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace sub_select_changes_test {

using TRows = std::vector<std::vector<std::string>>;

class SubSelectChanges : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"k", ftInteger}, {"a", ftInteger}, {"s", ftString, 8}},
                {{"", {1}, true}, {"ByA", {2}}});
    CreateTable("u", {{"c", ftInteger}, {"w", ftString, 8}}, {{"ByC", {1}}});
  }

  void Fill() {
    for (const char* name : {"t", "u"}) Run(std::string("DELETE FROM ") + name);
    Insert("t", {{1, 2, "x"}, {2, 1, "y"}, {3, 9, nullptr}, {4, nullptr, "z"}, {5, 7, "q"}});
    Insert("u", {{2, "x"}, {nullptr, nullptr}, {7, "q"}, {7, "r"}});
  }

  std::int32_t Run(const std::string& Text, std::string* Plan = nullptr) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, Plan != nullptr, Plan);
    return statement->RowsAffected();
  }

  EVORTAQEngineError RunError(const std::string& Text) {
    return ErrorOf([&] { Run(Text); });
  }

  TRows Table(const std::string& Name) { return SortedTable(Name); }
};

const TRows kT = {
    {"1", "2", "x"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}};
const TRows kU = {{"2", "x"}, {"7", "q"}, {"7", "r"}, {"NULL", "NULL"}};

struct TChangeCase {
  const char* Statement;
  std::int32_t Rows;
  TRows After;
};

TEST_F(SubSelectChanges, StatementsLeaveTheRightRows) {
  const std::vector<TChangeCase> cases = {
      // Over a second table; the outer null meets u's null.
      {"DELETE FROM t WHERE a IN (SELECT c FROM u)", 3, {{"2", "1", "y"}, {"3", "9", "NULL"}}},
      {"DELETE FROM t WHERE a NOT IN (SELECT c FROM u)",
       2,
       {{"1", "2", "x"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      {"DELETE FROM t WHERE a IN (SELECT c FROM u WHERE w = 'r') OR k = 1",
       2,
       {{"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}}},
      {"DELETE FROM t WHERE k > 1 AND s NOT IN (SELECT w FROM u WHERE c IS NOT NULL)",
       3,
       {{"1", "2", "x"}, {"5", "7", "q"}}},
      {"DELETE FROM t WHERE a IN (SELECT c FROM u WHERE c > 100)", 0, kT},
      {"UPDATE t SET s = 'w' WHERE a IN (SELECT c FROM u WHERE c > 1)",
       2,
       {{"1", "2", "w"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "w"}}},
      {"UPDATE t SET a = a + 10 WHERE a NOT IN (SELECT c FROM u)",
       2,
       {{"1", "2", "x"},
        {"2", "11", "y"},
        {"3", "19", "NULL"},
        {"4", "NULL", "z"},
        {"5", "7", "q"}}},
      // A canned sub-select result: an expression, DISTINCT, a set operation.
      {"DELETE FROM t WHERE a IN (SELECT c + 2 FROM u)",
       2,
       {{"1", "2", "x"}, {"2", "1", "y"}, {"5", "7", "q"}}},
      {"UPDATE t SET s = 'd' WHERE a IN (SELECT DISTINCT c FROM u WHERE c = 7)",
       1,
       {{"1", "2", "x"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "d"}}},
      {"DELETE FROM t WHERE k IN (SELECT c FROM u UNION SELECT a FROM t WHERE a = 1)",
       2,
       {{"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      // Over the changed table: the sub-select sees it as it was before
      // the first change, so a row deleted or changed early does not drop
      // out of the set a later row is tested against.
      {"DELETE FROM t WHERE a IN (SELECT k FROM t)",
       2,
       {{"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      {"DELETE FROM t WHERE k NOT IN (SELECT a FROM t WHERE a < 5)",
       3,
       {{"1", "2", "x"}, {"2", "1", "y"}}},
      {"UPDATE t SET k = k + 100 WHERE a IN (SELECT k FROM t)",
       2,
       {{"101", "2", "x"},
        {"102", "1", "y"},
        {"3", "9", "NULL"},
        {"4", "NULL", "z"},
        {"5", "7", "q"}}},
      {"UPDATE t SET a = 0 WHERE k IN (SELECT a FROM t)",
       2,
       {{"1", "0", "x"}, {"2", "0", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      {"UPDATE t SET a = a + 1 WHERE a IN (SELECT a FROM t WHERE a > 0 AND a < 3)",
       2,
       {{"1", "3", "x"}, {"2", "2", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      // A sub-select inside the sub-select.
      {"DELETE FROM t WHERE a IN (SELECT c FROM u WHERE c IN (SELECT k FROM t WHERE k < 3))",
       1,
       {{"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      // Joined statements.
      {"DELETE FROM t, u WHERE t.s = u.w AND t.a IN (SELECT c FROM u WHERE c = 7)",
       1,
       {{"1", "2", "x"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}}},
      {"UPDATE t SET a = u.c + 10 FROM t INNER JOIN u ON t.a = u.c WHERE t.k IN (SELECT a FROM t)",
       1,
       {{"1", "12", "x"},
        {"2", "1", "y"},
        {"3", "9", "NULL"},
        {"4", "NULL", "z"},
        {"5", "7", "q"}}},
      // The SELECT of an INSERT, over another table and over the target.
      {"INSERT INTO t (k, a, s) SELECT k + 10, a, s FROM t WHERE a IN (SELECT c FROM u WHERE c > "
       "0)",
       2,
       {{"1", "2", "x"},
        {"11", "2", "x"},
        {"15", "7", "q"},
        {"2", "1", "y"},
        {"3", "9", "NULL"},
        {"4", "NULL", "z"},
        {"5", "7", "q"}}},
      {"INSERT INTO t SELECT k + 20, a, s FROM t WHERE a IN (SELECT k FROM t)",
       2,
       {{"1", "2", "x"},
        {"2", "1", "y"},
        {"21", "2", "x"},
        {"22", "1", "y"},
        {"3", "9", "NULL"},
        {"4", "NULL", "z"},
        {"5", "7", "q"}}},
      // An outer value over both tables is tested on each joined row.
      {"DELETE FROM t, u WHERE t.s = u.w AND t.a + u.c IN (SELECT c + 2 FROM u WHERE c > 0)",
       1,
       {{"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      {"UPDATE t SET s = 'n' FROM t, u WHERE t.s = u.w AND t.a + u.c IN (SELECT k + 13 FROM t)",
       1,
       {{"1", "2", "x"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "n"}}},
  };
  // With the bitmap of an indexed IN deciding each record, and with each
  // record verified by the evaluator.
  struct TReset {
    ~TReset() { SetExactBitmapsDecide(true); }
  } reset;
  for (const bool decide : {true, false}) {
    SetExactBitmapsDecide(decide);
    for (const TChangeCase& c : cases) {
      SCOPED_TRACE(std::string(c.Statement) + (decide ? "" : " (verified)"));
      Fill();
      EXPECT_EQ(Run(c.Statement), c.Rows);
      EXPECT_EQ(Table("t"), c.After);
      EXPECT_EQ(Table("u"), kU);
      EXPECT_FALSE(directory->InTransaction());
    }
  }
}

// A prepared statement makes its sub-select's copy again on every run, so
// the second run sees what the first one changed.
TEST_F(SubSelectChanges, EveryRunReadsTheTableAnew) {
  Fill();
  auto statement = Prepare("UPDATE t SET k = k + 10 WHERE a IN (SELECT k FROM t)");
  const std::int32_t rows[] = {2, 0};
  const TRows after[] = {
      {{"11", "2", "x"}, {"12", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}},
      {{"11", "2", "x"}, {"12", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}},
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement->ExecuteStatement(result));
    EXPECT_EQ(statement->RowsAffected(), rows[run]);
    EXPECT_EQ(Table("t"), after[run]);
  }
}

// Parameters take their values in the order of the text, the sub-select's
// first; each run re-binds them.
TEST_F(SubSelectChanges, ParametersReachTheSubSelect) {
  Fill();
  auto statement = Prepare("DELETE FROM t WHERE a IN (SELECT c FROM u WHERE c > ?) AND k > ?");
  struct Run {
    std::int32_t Values[2];
    std::int32_t Rows;
    TRows After;
  };
  const Run runs[] = {
      {{2, 0}, 1, {{"1", "2", "x"}, {"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}}},
      {{1, 0}, 1, {{"2", "1", "y"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(std::to_string(run.Values[0]) + ", " + std::to_string(run.Values[1]));
    std::vector<TFieldDefinition> definitions(2);
    std::vector<const TFieldDefinition*> pointers;
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < 2; ++i) {
      definitions[i] = TFieldDefinition{};
      definitions[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      definitions[i].DataType = ftInteger;
      definitions[i].DataSize = 4;
      definitions[i].Offset = static_cast<std::uint16_t>(data.size());
      data.push_back(1);
      data.resize(data.size() + 4);
      std::memcpy(&data[definitions[i].Offset + 1], &run.Values[i], 4);
      pointers.push_back(&definitions[i]);
    }
    TDataCursor* result = nullptr;
    EXPECT_TRUE(statement->ExecuteStatement(result, TStatementParams{pointers, data, {}}));
    EXPECT_EQ(statement->RowsAffected(), run.Rows);
    EXPECT_EQ(Table("t"), run.After);
  }
}

TEST_F(SubSelectChanges, PlanShowsTheSubQueryAndHowItIsRead) {
  struct Case {
    const char* Statement;
    const char* Result;
  };
  // An expression as the outer value, which no index serves: the IN is
  // tested for every row.
  const Case cases[] = {
      {"DELETE FROM t WHERE a + 0 IN (SELECT c FROM u)", "Result set will be live"},
      {"UPDATE t SET s = 'p' WHERE a + 0 IN (SELECT c FROM u)", "Result set will be live"},
      {"DELETE FROM t WHERE a + 0 IN (SELECT k FROM t)", "Result set will be canned"},
      {"UPDATE t SET s = 'p' WHERE a + 0 IN (SELECT k FROM t)", "Result set will be canned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    Fill();
    std::string plan;
    Run(c.Statement, &plan);
    const std::size_t header = plan.find("Sub-query");
    const std::size_t result = plan.find(c.Result);
    const std::size_t tables = plan.rfind("t (t) table opened shared");
    const std::size_t execution = plan.find("Sub-Query Execution");
    ASSERT_NE(header, std::string::npos) << plan;
    ASSERT_NE(result, std::string::npos) << plan;
    ASSERT_NE(tables, std::string::npos) << plan;
    ASSERT_NE(execution, std::string::npos) << plan;
    // The sub-query's own plan comes first, then the statement's tables,
    // then the filter built at the first test.
    EXPECT_LT(header, result);
    EXPECT_LT(result, tables);
    EXPECT_LT(tables, execution);
    EXPECT_EQ(plan.find("Sub-Query Execution", execution + 1), std::string::npos) << plan;
    EXPECT_NE(plan.find("bytes per candidate row"), std::string::npos);
  }
}

// The column a leads the index ByA: the IN looks the sub-select's values up
// in it, as a WHERE condition on t, and tests no row on its own.
TEST_F(SubSelectChanges, PlanShowsTheIndexedInAsAWhereCondition) {
  struct Case {
    const char* Statement;
    const char* Condition;
    TRows After;
  };
  const Case cases[] = {
      {"DELETE FROM t WHERE a IN (SELECT c FROM u)", "a IN SELECT c FROM u",
       {{"2", "1", "y"}, {"3", "9", "NULL"}}},
      {"UPDATE t SET s = 'p' WHERE a IN (SELECT k FROM t)", "a IN SELECT k FROM t",
       {{"1", "2", "p"}, {"2", "1", "p"}, {"3", "9", "NULL"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
      {"DELETE FROM t WHERE a NOT IN (SELECT c FROM u)", "a NOT IN SELECT c FROM u",
       {{"1", "2", "x"}, {"4", "NULL", "z"}, {"5", "7", "q"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Statement);
    Fill();
    std::string plan;
    Run(c.Statement, &plan);
    const std::size_t where = plan.find("WHERE Clause Execution");
    ASSERT_NE(where, std::string::npos) << plan;
    const std::size_t condition = plan.find(c.Condition, where);
    ASSERT_NE(condition, std::string::npos) << plan;
    EXPECT_NE(plan.find("is OPTIMIZED", condition), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sub-Query Execution"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Scan Expression Execution"), std::string::npos) << plan;
    EXPECT_EQ(Table("t"), c.After);
  }
}

struct TRefusal {
  const char* Statement;
  std::int32_t Code;
  const char* Text;
};

TEST_F(SubSelectChanges, RefusalsChangeNothing) {
  Fill();
  const std::vector<TRefusal> cases = {
      {"DELETE FROM t WHERE a IN (SELECT c, w FROM u)", 11949,
       "The number of columns in an IN sub-query cannot be more than 1"},
      {"UPDATE t SET s = 'n' WHERE a IN (SELECT k, a FROM t)", 11949,
       "The number of columns in an IN sub-query cannot be more than 1"},
      // The sub-select does not see the outer statement's columns.
      {"DELETE FROM t WHERE a IN (SELECT c FROM u WHERE c = t.k)", 11949, "t.k"},
      {"UPDATE t SET s = 'n' WHERE a IN (SELECT c FROM u WHERE c = k)", 11949, "k"},
      // No sub-selects among values.
      {"INSERT INTO t (k, a, s) VALUES (8, 1 IN (SELECT c FROM u), 'n')", 11949, "SELECT"},
      {"UPDATE t SET a = (1 IN (SELECT c FROM u)) WHERE k = 1", 11949, "SELECT"},
  };
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.Statement);
    const EVORTAQEngineError error = RunError(c.Statement);
    EXPECT_EQ(error.ErrorCode(), c.Code) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.Text), std::string::npos) << error.what();
    EXPECT_EQ(Table("t"), kT);
    EXPECT_EQ(Table("u"), kU);
    EXPECT_FALSE(directory->InTransaction());
  }
}

}  // namespace sub_select_changes_test
}  // namespace
}  // namespace vortaq::testing
