// Columns read straight from the source records against columns read
// through the evaluate callback: every statement of the table runs both
// ways over a table with a column of each type (texts with accents, nulls
// in every column, memos and binary BLOBs) and must give the same rows, the
// same errors, and the same rows again on a second run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/expression/exp_evaluate.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace field_bindings_test {

using TRows = std::vector<std::vector<std::string>>;

// Puts the bindings back on whatever a test does.
struct TBindingsOff {
  TBindingsOff() { SetExpFieldBindingsUsed(false); }
  ~TBindingsOff() { SetExpFieldBindingsUsed(true); }
  TBindingsOff(const TBindingsOff&) = delete;
  TBindingsOff& operator=(const TBindingsOff&) = delete;
};

class FieldBindings : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t",
                {{"k", ftInteger},
                 {"s", ftString, 20},
                 {"fx", ftString, 6, fstFixedChar},
                 {"d", ftDate},
                 {"tm", ftTime},
                 {"ts", ftTimeStamp},
                 {"m", ftBCD, 0, 0, 2},
                 {"mo", ftFloat, 0, fstMoney},
                 {"f", ftFloat},
                 {"i", ftInteger},
                 {"n", ftSmallInt},
                 {"w", ftWord},
                 {"l", ftLargeInt},
                 {"b", ftBoolean},
                 {"memo", ftBlob, 0, fstMemo},
                 {"bin", ftBlob}},
                {{"", {1}, true}});
    // Day 738000 is 2021-07-28; 45000000 ms is 12:30.
    const double stamp = 738000.0 * 86400000.0 + 45000000.0;
    Insert("t", {
                    {1, "ação", "ab", 738000, 45000000, stamp, 12.34, 5.5, 1.25, 10, -3, 7,
                     std::int64_t{1} << 40, 1, "nota do pedido", "bytes"},
                    {2, "\xC1vila", "xy ", 738001, 0, stamp + 1.0, -0.5, 0.0, -2.5e10, -7, 30000,
                     65535, -(std::int64_t{1} << 50), 0, "coração", "z"},
                    {3, "caf\xE9", "  a", 1, 86399999, 86400000.0, 99999.99, -1.25, 0.0, 0, 0, 0, 0,
                     1, "", ""},
                    {4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                    {5, "CAFÉ", "ab", 738000, 45000000, stamp, 12.34, 5.5, 1.25, 10, -3, 7, 1, 0,
                     "nota do pedido", "bytes"},
                    {6, "", "", 738002, 1, stamp - 1.0, 0.01, 1e9, 3.0, 2147483647, -32768, 1, -1,
                     1, "x", nullptr},
                });
  }

  // The rows of Sql, or the error it raises as a row of its own; run
  // twice on one handle, both runs must agree.
  TRows Run(const std::string& Sql) {
    TRows rows;
    const EVORTAQEngineError error = ErrorOf([&] {
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      if (result == nullptr) return;
      rows = Rows(*result);
      statement->ExecuteStatement(result);
      EXPECT_EQ(Rows(*result), rows) << "second run of " << Sql;
    });
    if (error.ErrorCode() != 0)
      rows.push_back({"error", std::to_string(error.ErrorCode()), error.ErrorMessage()});
    return rows;
  }
};

TEST_F(FieldBindings, EveryTypeReadsAsThroughTheCallback) {
  const char* const statements[] = {
      // Each column through an expression, so that the value goes through
      // the evaluator and not the plain column copy.
      "SELECT k, s || '|', fx || '|', d + 1, tm, ts, m * 2, mo + 0, f / 4, i + 1, n - 1, "
      "w + 0, l + 1, NOT b FROM t ORDER BY k",
      "SELECT k, UPPER(s), LOWER(fx), LENGTH(s), SUBSTRING(s FROM 2 FOR 2), TRIM(BOTH ' ' FROM fx) "
      "FROM t "
      "ORDER BY k",
      "SELECT k, EXTRACT(YEAR FROM d), EXTRACT(DAYOFWEEK FROM d), EXTRACT(HOUR FROM tm), "
      "EXTRACT(MINUTE FROM ts), CAST(ts AS DATE), CAST(d AS TIMESTAMP) FROM t ORDER BY k",
      "SELECT k, CAST(m AS FLOAT), CAST(f AS MONEY), CAST(i AS CHAR(12)), CAST(s AS CHAR(3)), "
      "CAST(l AS FLOAT), ROUND(mo, 1), ABS(n) FROM t ORDER BY k",
      "SELECT k, COALESCE(s, 'nada'), NULLIF(n, -3), "
      "CASE WHEN m > 10 THEN 'alto' WHEN m IS NULL THEN 'nulo' ELSE 'baixo' END FROM t "
      "ORDER BY k",
      "SELECT k, memo || '.', LENGTH(memo), UPPER(memo), bin FROM t ORDER BY k",
      // Conditions.
      "SELECT k FROM t WHERE s LIKE '%a%' OR fx = 'ab' ORDER BY k",
      "SELECT k FROM t WHERE UPPER(s) = 'CAFÉ' OR s > 'b' ORDER BY k",
      "SELECT k FROM t WHERE d BETWEEN '2021-07-28' AND '2021-07-29' AND tm < '13:00:00' "
      "ORDER BY k",
      "SELECT k FROM t WHERE m * 3 > mo OR f + i < 0 OR n IN (-3, 0) OR w <> l ORDER BY k",
      "SELECT k FROM t WHERE b AND ts > CAST(d AS TIMESTAMP) ORDER BY k",
      "SELECT k FROM t WHERE s IS NULL OR m IS NULL OR memo IS NULL ORDER BY k",
      "SELECT k FROM t WHERE memo LIKE '%pedido%' ORDER BY k",
      // Grouping, distinct values, HAVING.
      "SELECT s || fx, SUM(m * 2), COUNT(*), MIN(f + 1), MAX(d + 0), AVG(i * 1) FROM t "
      "GROUP BY 1 ORDER BY 1",
      "SELECT DISTINCT UPPER(fx), m + 0 FROM t ORDER BY 1, 2",
      "SELECT b, SUM(l + 0), LIST(s + '') FROM t GROUP BY b HAVING SUM(l + 0) <> 0 ORDER BY b",
      "SELECT COUNT(d), SUM(mo * 1), MAX(ts) FROM t",
      // A join: both tables' columns in one tree.
      "SELECT a.k, b.k, a.s || b.fx FROM t a INNER JOIN t b ON a.m = b.m AND a.k < b.k "
      "ORDER BY a.k, b.k",
      "SELECT a.k, b.k FROM t a, t b WHERE a.i + b.n = 7 ORDER BY a.k, b.k",
      // Integer arithmetic past its range comes out the same.
      "SELECT k, i * 100000 * 100000 FROM t",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const TRows bound = Run(sql);
    TRows called;
    {
      TBindingsOff off;
      called = Run(sql);
    }
    ASSERT_FALSE(bound.empty());
    EXPECT_NE(bound.back()[0], "error") << bound.back().back();
    EXPECT_EQ(bound, called);
  }
}

// The same statement handle run before and after the table's record
// buffer is laid out again reads the new records, not the old buffer.
TEST_F(FieldBindings, RowsChangedBetweenRunsAreRead) {
  auto statement = Prepare("SELECT k, s || '!', m + 1 FROM t WHERE i + 0 > 5 ORDER BY k");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  const TRows before = Rows(*result);
  Insert("t", {{7, "novo", "n", 5, 5, 5.0, 1.5, 1.0, 1.0, 99, 1, 1, 1, 1, "m", "b"}});
  statement->ExecuteStatement(result);
  TRows after = Rows(*result);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back()[1], "novo!");
  EXPECT_EQ(after.back()[2], "2.5");
}

}  // namespace field_bindings_test
}  // namespace
}  // namespace vortaq::testing
