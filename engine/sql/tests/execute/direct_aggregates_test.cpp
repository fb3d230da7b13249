// COUNT, MIN and MAX of a single row folded straight from the source
// records: the same row as the fold through a result row per source row,
// over every numeric and date type with nulls, negative values, equal
// values of both zero signs and NaN-free doubles, over no rows, through a
// join and a per-row condition; and the columns it must leave to that
// fold. A whole table folds what its record scan reads, deleted slots
// left out, as the walk would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor/filters/compiled_condition.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace direct_aggregates_test {

using TRows = std::vector<std::vector<std::string>>;

// Puts the defaults back: aggregates folded directly, unindexed
// conditions as filters, cached records copied without look-ups.
struct TDirectAgain {
  TDirectAgain() = default;
  TDirectAgain(const TDirectAgain&) = delete;
  TDirectAgain& operator=(const TDirectAgain&) = delete;
  ~TDirectAgain() {
    TDataQuery::SetDirectAggregates(true);
    TDataQuery::SetAggregatesByRecordScan(true);
    TDataQuery::SetUnindexedWhereFilters(true);
    SetScansPeekCache(true);
    SetCompiledFilterConditions(true);
  }
};

class DirectAggregates : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t",
                {{"k", ftInteger},
                 {"a", ftInteger},
                 {"n", ftSmallInt},
                 {"w", ftWord},
                 {"f", ftFloat},
                 {"l", ftLargeInt},
                 {"d", ftDate},
                 {"tm", ftTime},
                 {"s", ftString, 10}},
                {{"", {1}, true}});
    Insert("t", {
                    {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                    {2, 7, -3, 9, 0.0, std::int64_t{-5000000000}, 738000, 5, "b"},
                    {3, -7, 4, 65535, -0.0, std::int64_t{6000000000}, 737000, 86399999, "a"},
                    {4, 7, -32768, 0, -2.5, std::int64_t{0}, 739000, 0, nullptr},
                    {5, nullptr, 32767, 1, 1e300, nullptr, nullptr, 1, "c"},
                    {6, 2147483647, nullptr, nullptr, -1e300, std::int64_t{1}, 738500, nullptr,
                     "a"},
                });
    CreateTable("u", {{"k", ftInteger}, {"v", ftInteger}}, {{"", {1}, true}});
    Insert("u", {{2, 10}, {3, nullptr}, {4, -10}, {9, 99}});
  }

  // The rows of Sql with the direct fold on and off, which must agree;
  // Direct says whether the fold on took the direct way.
  TRows Both(const std::string& Sql, bool Direct, bool Scanned = false) {
    const TDirectAgain again;
    TRows on;
    for (const bool direct : {true, false}) {
      // Off, the rows are also read through cache look-ups and tested
      // one by one.
      TDataQuery::SetDirectAggregates(direct);
      TDataQuery::SetAggregatesByRecordScan(direct);
      TDataQuery::SetUnindexedWhereFilters(direct);
      SetScansPeekCache(direct);
      SetCompiledFilterConditions(direct);
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) return {};
      EXPECT_EQ(statement->DataQuery()->AggregatesFoldedDirectly(), direct && Direct) << Sql;
      EXPECT_EQ(statement->DataQuery()->AggregatesScanned(), direct && Scanned) << Sql;
      const TRows rows = Rows(*result);
      // A second run gives the same row.
      statement->ExecuteStatement(result);
      EXPECT_EQ(Rows(*result), rows) << Sql << " second run";
      if (direct) {
        on = rows;
      } else {
        EXPECT_EQ(rows, on) << Sql;
      }
    }
    return on;
  }
};

TEST_F(DirectAggregates, FoldTheRowTheResultRowsFold) {
  struct TCase {
    const char* Sql;
    bool Direct;
  };
  const TCase cases[] = {
      {"SELECT COUNT(*), COUNT(a), MIN(a), MAX(a) FROM t WHERE k > 0", true},
      {"SELECT MIN(n), MAX(n), MIN(w), MAX(w), COUNT(w) FROM t WHERE k > 0", true},
      {"SELECT MIN(f), MAX(f), MIN(l), MAX(l), COUNT(l) FROM t WHERE k > 0", true},
      {"SELECT MIN(d), MAX(d), MIN(tm), MAX(tm) FROM t WHERE k > 0", true},
      // Equal values: the first met stays (0.0 before -0.0).
      {"SELECT MIN(f), MAX(f) FROM t WHERE k IN (2, 3)", true},
      {"SELECT MAX(f), MIN(f) FROM t WHERE k IN (3, 2)", true},
      // No rows: a count of 0 and null extremes.
      {"SELECT COUNT(*), COUNT(a), MIN(a), MAX(l) FROM t WHERE k > 100", true},
      // Only nulls.
      {"SELECT COUNT(a), MIN(a), MAX(f) FROM t WHERE k = 1", true},
      // A join: each column from its own table's record.
      {"SELECT COUNT(*), COUNT(u.v), MIN(u.v), MAX(t.a) FROM t INNER JOIN u ON t.k = u.k", true},
      {"SELECT COUNT(*), COUNT(u.v), MIN(u.v), MAX(t.d) FROM t LEFT OUTER JOIN u ON t.k = u.k",
       true},
      // Left to the ordinary fold: texts, sums, expressions.
      {"SELECT MIN(s), MAX(s), COUNT(s) FROM t WHERE k > 0", false},
      {"SELECT COUNT(*), SUM(a) FROM t WHERE k > 0", false},
      {"SELECT MIN(a + 1), COUNT(*) FROM t WHERE k > 0", false},
      {"SELECT MAX(a) * 2, COUNT(*) FROM t WHERE k > 0", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    Both(c.Sql, c.Direct);
  }
  // The values themselves, not only the agreement.
  EXPECT_EQ(Both("SELECT COUNT(*), COUNT(a), MIN(a), MAX(a) FROM t WHERE k > 0", true),
            (TRows{{"6", "4", "-7", "2147483647"}}));
  EXPECT_EQ(Both("SELECT MIN(n), MAX(n), MIN(w), MAX(w) FROM t WHERE k > 0", true),
            (TRows{{"-32768", "32767", "0", "65535"}}));
  EXPECT_EQ(Both("SELECT COUNT(*), COUNT(a), MIN(a) FROM t WHERE k > 100", true),
            (TRows{{"0", "0", "NULL"}}));
}

// Over a whole table the fold takes the records a scan reads; a WHERE, a
// join leaves it to the walk. Deleted records (the extremes among them)
// are not folded, and records in reused slots are met where the walk
// meets them.
TEST_F(DirectAggregates, WholeTablesFoldTheirRecordScan) {
  struct TCase {
    const char* Sql;
    bool Scanned;
  };
  const TCase cases[] = {
      {"SELECT COUNT(*), COUNT(a), MIN(a), MAX(a), MIN(f), MAX(f) FROM t", true},
      {"SELECT MIN(n), MAX(n), MIN(w), MAX(w), MIN(l), MAX(l), MIN(d), MAX(tm) FROM t", true},
      {"SELECT COUNT(v), MIN(v), MAX(v) FROM u", true},
      {"SELECT MIN(a), MAX(a) FROM t WHERE a > 0", false},
      {"SELECT MIN(u.v), MAX(t.a) FROM t INNER JOIN u ON t.k = u.k", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    Both(c.Sql, true, c.Scanned);
  }
  EXPECT_EQ(Both("SELECT COUNT(*), COUNT(a), MIN(a), MAX(a) FROM t", true, true),
            (TRows{{"6", "4", "-7", "2147483647"}}));
  TDataCursor* none = nullptr;
  Prepare("DELETE FROM t WHERE k IN (3, 6)")->ExecuteStatement(none);
  EXPECT_EQ(Both("SELECT COUNT(*), COUNT(a), MIN(a), MAX(a), MIN(n), MAX(w) FROM t", true, true),
            (TRows{{"4", "2", "7", "7", "-32768", "9"}}));
  // Rows put into the freed slots, ahead of older ones in record order:
  // of equal values (both zero signs) the scan keeps the one the walk
  // meets first.
  Insert("t", {{7, -1, nullptr, nullptr, -0.0, nullptr, nullptr, nullptr, nullptr},
               {8, 12, nullptr, nullptr, 0.0, nullptr, nullptr, nullptr, nullptr}});
  EXPECT_EQ(Both("SELECT COUNT(*), MIN(a), MAX(a), COUNT(f) FROM t", true, true),
            (TRows{{"6", "-1", "12", "5"}}));
  Both("SELECT MIN(f), MAX(f) FROM t", true, true);
  Prepare("DELETE FROM t WHERE k = 5")->ExecuteStatement(none);
  Both("SELECT MAX(f), MIN(f), COUNT(*) FROM t", true, true);
  Prepare("DELETE FROM t")->ExecuteStatement(none);
  EXPECT_EQ(Both("SELECT COUNT(*), COUNT(a), MIN(a), MAX(l) FROM t", true, true),
            (TRows{{"0", "0", "NULL", "NULL"}}));
}

}  // namespace direct_aggregates_test
}  // namespace
}  // namespace vortaq::testing
