// Numbers written in a statement where they meet a DECIMAL column: stored
// by INSERT and UPDATE, made by CAST, compared in WHERE (with and without
// an index), kept handles given other texts of one shape. Each reads from
// its figures, never through a float, so cents near the top of the
// currency range stay; what has more places is rounded as before, and
// what does not fit fails as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/statements/query_statement.h"
#include "sql/statements/statement_shape.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace decimal_literals_test {

using TRows = std::vector<std::vector<std::string>>;

class DecimalLiterals : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Run("CREATE TABLE m (k INTEGER, d0 DECIMAL(18,0), d2 DECIMAL(18,2), d4 DECIMAL(20,4), "
        "i2 DECIMAL(18,2), PRIMARY KEY (k))");
    Run("CREATE INDEX byi2 ON m (i2)");
  }

  TRows Query(const std::string& Text) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    if (result == nullptr) return {{"no result"}};
    return Rows(*result);
  }

  std::string One(const std::string& Text) {
    const TRows rows = Query(Text);
    if (rows.size() != 1 || rows[0].size() != 1) return "not one value";
    return rows[0][0];
  }

  // The keys of the rows Condition holds for, in key order.
  std::string KeysWhere(const std::string& Condition) {
    std::string keys;
    for (const auto& row : Query("SELECT k FROM m WHERE " + Condition + " ORDER BY k"))
      keys += (keys.empty() ? "" : " ") + row[0];
    return keys;
  }
};

struct TStoredCase {
  const char* Literal;
  const char* Column;
  const char* Stored;
};

// INSERT, UPDATE and CAST of one literal give the same value.
TEST_F(DecimalLiterals, ANumberGoesIntoADecimalFromItsFigures) {
  const TStoredCase cases[] = {
      {"900000000000000.01", "d2", "900000000000000.01"},
      {"-900000000000000.01", "d2", "-900000000000000.01"},
      {"899999999999999.99", "d2", "899999999999999.99"},
      {"+899999999999999.97", "d2", "899999999999999.97"},
      {"1234567890123.4567", "d4", "1234567890123.4567"},
      {"-922337203685470.0001", "d4", "-922337203685470.0001"},
      {"900000000000000.015", "d2", "900000000000000.02"},
      {"899999999999999.995", "d2", "900000000000000"},
      {"900000000000000.00015", "d4", "900000000000000.0002"},
      {"900000000000000.00025", "d4", "900000000000000.0002"},
      // Rounded as a float of the same value always was.
      {"1.005", "d2", "1.01"},
      {"0.125", "d2", "0.13"},
      {"-0.125", "d2", "-0.13"},
      {"2.5", "d0", "3"},
      {"-2.5", "d0", "-3"},
      {"1.23456", "d4", "1.2346"},
      {"1e3", "d2", "1000"},
      {"12.5e-1", "d2", "1.25"},
      {"0.0", "d2", "0"},
  };
  int k = 0;
  for (const TStoredCase& c : cases) {
    SCOPED_TRACE(std::string(c.Literal) + " into " + c.Column);
    const std::string inserted = std::to_string(++k);
    Run("INSERT INTO m (k, " + std::string(c.Column) + ") VALUES (" + inserted + ", " + c.Literal +
        ")");
    EXPECT_EQ(One("SELECT " + std::string(c.Column) + " FROM m WHERE k = " + inserted), c.Stored);
    const std::string updated = std::to_string(++k);
    Run("INSERT INTO m (k) VALUES (" + updated + ")");
    EXPECT_EQ(
        Run("UPDATE m SET " + std::string(c.Column) + " = " + c.Literal + " WHERE k = " + updated),
        1);
    EXPECT_EQ(One("SELECT " + std::string(c.Column) + " FROM m WHERE k = " + updated), c.Stored);
    const std::string places = c.Column[1] == '0' ? "0" : c.Column[1] == '2' ? "2" : "4";
    EXPECT_EQ(One("SELECT CAST(" + std::string(c.Literal) + " AS DECIMAL(20," + places +
                  ")) FROM m WHERE k = 1"),
              c.Stored);
  }
}

// What fits no currency fails with the error a float of it gives.
TEST_F(DecimalLiterals, ANumberBeyondTheRangeFailsAsAFloatOfItDoes) {
  const char* const literals[] = {"1000000000000000.01", "-922337203685477.59", "1e16"};
  int k = 0;
  for (const char* literal : literals) {
    SCOPED_TRACE(literal);
    ++k;
    const std::string into = "INSERT INTO m (k, d2) VALUES (" + std::to_string(k) + ", ";
    const EVORTAQEngineError direct = ErrorOf([&] { Run(into + literal + ")"); });
    const EVORTAQEngineError viaFloat =
        ErrorOf([&] { Run(into + "CAST(" + literal + " AS FLOAT))"); });
    EXPECT_NE(direct.ErrorCode(), 0);
    EXPECT_EQ(direct.ErrorCode(), viaFloat.ErrorCode());
  }
  EXPECT_EQ(KeysWhere("k > 0"), "");
}

struct TWhereCase {
  const char* Condition;
  const char* Keys;
};

// The same conditions on a column without an index and one with.
TEST_F(DecimalLiterals, AComparisonWithADecimalReadsTheNumberExactly) {
  const char* const values[] = {"900000000000000.01",
                                "900000000000000.02",
                                "900000000000000",
                                "-900000000000000.01",
                                "-900000000000000",
                                "0.01",
                                "0"};
  for (int k = 1; k <= 7; ++k) {
    const std::string v = values[k - 1];
    Run("INSERT INTO m (k, d2, i2) VALUES (" + std::to_string(k) + ", " + v + ", " + v + ")");
  }
  const TWhereCase cases[] = {
      {"# = 900000000000000.01", "1"},
      {"900000000000000.01 = #", "1"},
      {"# <> 900000000000000.01", "2 3 4 5 6 7"},
      {"# > 900000000000000.01", "2"},
      {"# >= 900000000000000.01", "1 2"},
      {"# < 900000000000000.01", "3 4 5 6 7"},
      {"# > 900000000000000.005", "1 2"},
      {"# = -900000000000000.01", "4"},
      {"# < -900000000000000", "4"},
      {"# <= -900000000000000.00", "4 5"},
      {"# IN (900000000000000.02, -900000000000000.01)", "2 4"},
      {"# NOT IN (900000000000000.02, -900000000000000.01, 0)", "1 3 5 6"},
      {"# BETWEEN 900000000000000.005 AND 900000000000000.015", "1"},
      {"# BETWEEN -900000000000000.01 AND -900000000000000.01", "4"},
      {"# NOT BETWEEN -900000000000000.001 AND 900000000000000.015", "2 4"},
      // Places beyond the fourth: a float, as before.
      {"# = 0.00001", ""},
      {"# > 0.00001", "1 2 3 6"},
      {"# = 0.0100", "6"},
      {"# = 1e-2", "6"},
  };
  for (const char* column : {"d2", "i2"}) {
    for (const TWhereCase& c : cases) {
      std::string condition = c.Condition;
      condition.replace(condition.find('#'), 1, column);
      SCOPED_TRACE(condition);
      EXPECT_EQ(KeysWhere(condition), c.Keys);
    }
  }
  EXPECT_EQ(Run("DELETE FROM m WHERE i2 = 900000000000000.02"), 1);
  EXPECT_EQ(Run("UPDATE m SET d2 = 1 WHERE d2 = -900000000000000.01"), 1);
  EXPECT_EQ(KeysWhere("d2 = 1"), "4");
}

// A kept handle given another text of its shape leaves what a handle
// prepared on that text leaves.
TEST_F(DecimalLiterals, AKeptHandleReadsEachTextsNumbersExactly) {
  const std::vector<std::vector<std::string>> scripts = {
      {"INSERT INTO m (k, d2, i2) VALUES (1, 900000000000000.01, -900000000000000.01)",
       "INSERT INTO m (k, d2, i2) VALUES (2, 899999999999999.99, -0.05)",
       "INSERT INTO m (k, d2, i2) VALUES (3, 900000000000000.03, -1.5)"},
      // Figures past the fourth place, rounded.
      {"INSERT INTO m (k, d2) VALUES (1, 900000000000000.00015)",
       "INSERT INTO m (k, d2) VALUES (2, 899999999999999.99995)"},
      {"UPDATE m SET d4 = 1.5 WHERE i2 = 900000000000000.01",
       "UPDATE m SET d4 = 2.25 WHERE i2 = 900000000000000.02",
       "UPDATE m SET d4 = 3.125 WHERE i2 = 900000000000000.03"},
      {"DELETE FROM m WHERE d2 = 900000000000000.02",
       "DELETE FROM m WHERE d2 = 900000000000000.01"},
  };
  const auto fill = [&] {
    Run("DELETE FROM m");
    if (Run("INSERT INTO m (k, d2, i2) VALUES (11, 900000000000000.01, 900000000000000.01)") != 1 ||
        Run("INSERT INTO m (k, d2, i2) VALUES (12, 900000000000000.02, 900000000000000.02)") != 1 ||
        Run("INSERT INTO m (k, d2, i2) VALUES (13, 900000000000000, 900000000000000.03)") != 1)
      ADD_FAILURE() << "the rows were not written";
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.front());
    fill();
    std::vector<std::int32_t> freshRows;
    for (const std::string& text : script) freshRows.push_back(Run(text));
    const TRows fresh = SortedTable("m");
    fill();
    TStatementShape shape;
    ASSERT_TRUE(ReadStatementShape(script.front(), 1, 1, shape));
    auto statement = Prepare(script.front());
    ASSERT_TRUE(statement->BindShape(shape));
    const std::string key = shape.Key;
    std::vector<std::int32_t> rows;
    for (const std::string& text : script) {
      ASSERT_TRUE(ReadStatementShape(text, 1, 1, shape));
      ASSERT_EQ(shape.Key, key);
      statement->SetShapeLiterals(shape);
      TDataCursor* none = nullptr;
      statement->ExecuteStatement(none);
      rows.push_back(statement->RowsAffected());
    }
    EXPECT_EQ(rows, freshRows);
    EXPECT_EQ(SortedTable("m"), fresh);
  }
}

}  // namespace decimal_literals_test
}  // namespace
}  // namespace vortaq::testing
