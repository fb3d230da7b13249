// COUNT, MIN and MAX of a single row folded straight from the source
// records: the same row as the fold through a result row per source row,
// over every numeric and date type with nulls, negative values, equal
// values of both zero signs and NaN-free doubles, over no rows, through a
// join and a per-row condition; and the columns it must leave to that
// fold. A whole table folds what its record scan reads, deleted slots
// left out, as the walk would. SUM, AVG, MIN and MAX of BCD columns fold
// as currency to the same row and the same errors, at every number of
// places, with nulls first and between, negative values and totals that
// leave the range. Under a WHERE whose filters all compile, a record scan
// that tests them folds the same row, where they show enough of the table.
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
    TDataQuery::SetDirectSums(true);
    TDataQuery::SetAggregatesByRecordScan(true);
    TDataQuery::SetFilteredAggregatesByRecordScan(true);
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
    Insert("t",
           {
               {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
               {2, 7, -3, 9, 0.0, std::int64_t{-5000000000}, 738000, 5, "b"},
               {3, -7, 4, 65535, -0.0, std::int64_t{6000000000}, 737000, 86399999, "a"},
               {4, 7, -32768, 0, -2.5, std::int64_t{0}, 739000, 0, nullptr},
               {5, nullptr, 32767, 1, 1e300, nullptr, nullptr, 1, "c"},
               {6, 2147483647, nullptr, nullptr, -1e300, std::int64_t{1}, 738500, nullptr, "a"},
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
      // (A WHERE whose filters compile may be folded by a scan of its own,
      // tested below.)
      EXPECT_EQ(statement->DataQuery()->AggregatesScanned() &&
                    !statement->DataQuery()->AggregatesScanFiltered(),
                direct && Scanned)
          << Sql;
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
      // Integer sums at 64 bits (switched apart, DirectSums below).
      {"SELECT COUNT(*), SUM(a), AVG(l) FROM t WHERE k > 0", true},
      // Left to the ordinary fold: texts, sums of 16-bit integers,
      // expressions.
      {"SELECT MIN(s), MAX(s), COUNT(s) FROM t WHERE k > 0", false},
      {"SELECT COUNT(*), SUM(n) FROM t WHERE k > 0", false},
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

class DirectSums : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    // Places 2, 4, 0 and 6; the first record's values null.
    CreateTable("m",
                {{"k", ftInteger},
                 {"c2", ftBCD, 0, 0, 2},
                 {"c4", ftBCD, 0, 0, 4},
                 {"c0", ftBCD, 0, 0, 0},
                 {"c6", ftBCD, 0, 0, 6},
                 {"g", ftInteger}},
                {{"", {1}, true}});
    Insert("m", {
                    {1, nullptr, nullptr, nullptr, nullptr, 1},
                    {2, 1.25, 0.1234, 7, 0.5, 1},
                    {3, -3.5, -0.0051, -2, -1.2345, 2},
                    {4, nullptr, 2.5, nullptr, 3.0001, 1},
                    {5, 1000.99, -7.4999, 12, nullptr, 2},
                    {6, 0.01, 0.0001, 0, 0.0002, 1},
                    {7, 0.02, 0.0002, 1, 0.0001, 2},
                    {8, -1000.99, 99999.9999, -999999, -0.0001, 1},
                });
    CreateTable("u", {{"k", ftInteger}, {"v", ftInteger}}, {{"", {1}, true}});
    Insert("u", {{2, 10}, {3, nullptr}, {5, -10}, {8, 99}});
  }

  // The rows of Sql (or its error) with the money sums on, with the direct
  // aggregates but not the money sums, and with neither: all the same.
  // Direct says whether the first took the direct way.
  TRows Three(const std::string& Sql, bool Direct) {
    const TDirectAgain again;
    TRows first;
    for (int way = 0; way < 3; ++way) {
      TDataQuery::SetDirectAggregates(way < 2);
      TDataQuery::SetDirectSums(way == 0);
      TRows rows;
      auto statement = Prepare(Sql);
      for (int run = 0; run < 2; ++run) {
        TRows got;
        try {
          TDataCursor* result = nullptr;
          statement->ExecuteStatement(result);
          got = result != nullptr ? Rows(*result) : TRows{{"no result"}};
          if (way == 0 && run == 0) {
            EXPECT_EQ(statement->DataQuery()->AggregatesFoldedDirectly(), Direct) << Sql;
          }
        } catch (const std::exception& Error) {
          got = {{std::string("error: ") + Error.what()}};
        }
        if (run == 0) {
          rows = got;
        } else {
          EXPECT_EQ(got, rows) << Sql << " second run, way " << way;
        }
      }
      if (way == 0) {
        first = rows;
      } else {
        EXPECT_EQ(rows, first) << Sql << " way " << way;
      }
    }
    return first;
  }
};

TEST_F(DirectSums, FoldTheRowTheResultRowsFold) {
  struct TCase {
    const char* Sql;
    bool Direct;
  };
  const TCase cases[] = {
      {"SELECT SUM(c2), AVG(c2), MIN(c2), MAX(c2), COUNT(c2) FROM m", true},
      {"SELECT SUM(c4), AVG(c4), MIN(c4), MAX(c4) FROM m", true},
      {"SELECT SUM(c0), AVG(c0), MIN(c0), MAX(c0) FROM m", true},
      {"SELECT SUM(c6), AVG(c6), MIN(c6), MAX(c6), COUNT(*) FROM m", true},
      // A first row with values, one row, only nulls, no rows.
      {"SELECT SUM(c2), AVG(c4), MIN(c0), MAX(c6) FROM m WHERE k >= 2", true},
      {"SELECT SUM(c2), AVG(c4), MIN(c0), MAX(c6) FROM m WHERE k = 3", true},
      {"SELECT SUM(c2), AVG(c4), MIN(c0), MAX(c6) FROM m WHERE k = 1", true},
      {"SELECT SUM(c2), AVG(c4), COUNT(*) FROM m WHERE k > 100", true},
      // AVG's rounding: halves at the column's places.
      {"SELECT AVG(c2), AVG(c4), AVG(c0), AVG(c6) FROM m WHERE k IN (6, 7)", true},
      {"SELECT AVG(c2), AVG(c0) FROM m WHERE k IN (2, 7, 8)", true},
      // Through a join and a per-row condition.
      {"SELECT SUM(m.c2), MAX(m.c4), AVG(m.c6), COUNT(u.v) FROM m INNER JOIN u ON m.k = u.k", true},
      {"SELECT SUM(m.c4), MIN(m.c2) FROM m LEFT OUTER JOIN u ON m.k = u.k WHERE u.v IS NULL", true},
      {"SELECT SUM(c2), MAX(c4) FROM m WHERE g = 1", true},
      // Integer sums at 64 bits.
      {"SELECT SUM(k), AVG(k), COUNT(*) FROM m", true},
      {"SELECT SUM(g), AVG(g) FROM m WHERE k > 6", true},
      // Left to the ordinary fold: expressions of BCDs.
      {"SELECT SUM(c2 + 1), COUNT(*) FROM m", false},
      {"SELECT SUM(c2) * 2 FROM m", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    Three(c.Sql, c.Direct);
  }
  EXPECT_EQ(Three("SELECT SUM(c2), MIN(c2), MAX(c2), COUNT(c2) FROM m", true),
            (TRows{{"-2.22", "-1000.99", "1000.99", "6"}}));
  EXPECT_EQ(Three("SELECT SUM(c4), MIN(c4), MAX(c4) FROM m WHERE k >= 2", true),
            (TRows{{"99995.1186", "-7.4999", "99999.9999"}}));
  EXPECT_EQ(Three("SELECT SUM(c2), AVG(c4) FROM m WHERE k = 1", true), (TRows{{"NULL", "NULL"}}));
}

// Sums that leave the currency range raise the walk's error at the same
// rows whether they are folded as currency or through the stored total,
// negative or positive, from the first values on or after a null.
TEST_F(DirectSums, RaiseTheOverflowsOfTheStoredTotal) {
  CreateTable("big", {{"k", ftInteger}, {"v", ftBCD, 0, 0, 2}, {"w", ftBCD, 0, 0, 0}},
              {{"", {1}, true}});
  Insert("big", {{1, nullptr, 1.0},
                 {2, 500000000000000.0, 500000000000000.0},
                 {3, 400000000000000.0, -500000000000000.0},
                 {4, 100000000000000.0, -500000000000000.0},
                 {5, -500000000000000.0, 400000000000000.0}});
  const char* const queries[] = {
      "SELECT SUM(v) FROM big",
      "SELECT SUM(v) FROM big WHERE k <= 3",
      "SELECT SUM(v) FROM big WHERE k <= 4",
      "SELECT AVG(v) FROM big WHERE k <= 4",
      "SELECT SUM(v), AVG(v) FROM big WHERE k IN (3, 4, 5)",
      "SELECT SUM(w) FROM big WHERE k >= 3",
      "SELECT SUM(w), MIN(w), MAX(v) FROM big",
      "SELECT AVG(w) FROM big WHERE k IN (2, 3)",
  };
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    Three(sql, true);
  }
  CreateTable("wide", {{"k", ftInteger}, {"l", ftLargeInt}, {"i", ftInteger}},
              {{"", {1}, true}});
  const std::int64_t quarter = std::int64_t{1} << 61;
  Insert("wide", {{1, nullptr, 2147483647},
                  {2, 3 * quarter, 2147483647},
                  {3, quarter - 1, -2147483647},
                  {4, std::int64_t{1}, 2147483647},
                  {5, -4 * quarter, nullptr}});
  const char* const sums[] = {
      "SELECT SUM(l), SUM(i) FROM wide",
      "SELECT SUM(l) FROM wide WHERE k <= 3",
      "SELECT SUM(l) FROM wide WHERE k <= 4",
      "SELECT AVG(l), AVG(i) FROM wide WHERE k <= 3",
      "SELECT SUM(l), AVG(l) FROM wide WHERE k IN (2, 5)",
  };
  for (const char* sql : sums) {
    SCOPED_TRACE(sql);
    Three(sql, true);
  }
  EXPECT_EQ(Three("SELECT SUM(l) FROM wide WHERE k <= 4", true),
            (TRows{{"error: VORTAQ Engine Error # 11950 SQL execution error - Integer overflow"}}));
  const TRows over = Three("SELECT SUM(v) FROM big WHERE k <= 4", true);
  ASSERT_EQ(over.size(), 1u);
  ASSERT_EQ(over[0].size(), 1u);
  EXPECT_EQ(over[0][0].rfind("error: ", 0), 0u) << over[0][0];
  EXPECT_EQ(Three("SELECT SUM(v) FROM big WHERE k <= 3", true), (TRows{{"900000000000000"}}));
}

// A WHERE placed whole as filters that compile is tested on each record a
// scan reads, and the records passing fold to the row the walk over the
// filtered rows gives; a WHERE that does not compile, that shows few of
// the records, or that is tested per row, leaves the fold to that walk.
// Deleted records and records changed between runs fold as they are now.
TEST_F(DirectSums, CompiledWheresFoldTheirRecordScan) {
  CreateTable("w", {{"k", ftInteger}, {"g", ftInteger}, {"v", ftBCD, 0, 0, 2}, {"f", ftFloat}},
              {{"", {1}, true}});
  std::vector<std::vector<TCell>> records;
  for (int k = 1; k <= 48; ++k)
    records.push_back({k, k % 3 == 0 ? TCell() : TCell(k % 4),
                       k % 5 == 0 ? TCell() : TCell((k % 7 - 3) * 12.25),
                       k % 11 == 0 ? TCell(-0.0) : TCell((k % 6) * 0.5)});
  Insert("w", records);
  struct TCase {
    const char* Sql;
    bool Filtered;
  };
  const TCase cases[] = {
      {"SELECT SUM(v), AVG(v), MIN(v), MAX(v), COUNT(*) FROM w WHERE g = 1", true},
      {"SELECT COUNT(*), COUNT(v), MIN(f), MAX(f) FROM w WHERE v > 0 AND g <> 2", true},
      {"SELECT SUM(k), AVG(g), MIN(v) FROM w WHERE v BETWEEN -12.25 AND 24.5", true},
      {"SELECT MAX(f), MIN(f), SUM(v) FROM w WHERE f >= 0", true},
      {"SELECT SUM(v), COUNT(*) FROM w WHERE k > 30 AND v <> 0", true},
      {"SELECT SUM(v), COUNT(*) FROM w WHERE g = 7", false},
      // Few records shown: their rows are walked.
      {"SELECT SUM(v), COUNT(*) FROM w WHERE k = 3", false},
      {"SELECT SUM(v), MAX(g) FROM w WHERE k <= 2", false},
      // Not of the compiled form.
      {"SELECT SUM(v), COUNT(*) FROM w WHERE g = 1 OR k = 2", false},
      {"SELECT SUM(v), COUNT(*) FROM w WHERE v IS NULL", false},
      {"SELECT SUM(v) FROM w WHERE g + 1 = 2", false},
  };
  const TDirectAgain again;
  const auto both = [&](const TCase& Case) {
    SCOPED_TRACE(Case.Sql);
    TRows on;
    for (const bool scanned : {true, false}) {
      TDataQuery::SetFilteredAggregatesByRecordScan(scanned);
      auto statement = Prepare(Case.Sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(statement->DataQuery()->AggregatesFoldedDirectly());
        EXPECT_EQ(statement->DataQuery()->AggregatesScanFiltered(), scanned && Case.Filtered);
        const TRows rows = Rows(*result);
        if (scanned && run == 0) {
          on = rows;
        } else {
          EXPECT_EQ(rows, on) << (scanned ? "second run" : "walked");
        }
      }
    }
    TDataQuery::SetFilteredAggregatesByRecordScan(true);
  };
  for (const TCase& c : cases) both(c);
  EXPECT_EQ(Three("SELECT SUM(v), COUNT(*), MIN(v) FROM w WHERE g = 1", true),
            (TRows{{"12.25", "8", "-24.5"}}));
  TDataCursor* none = nullptr;
  Prepare("DELETE FROM w WHERE k IN (1, 5, 9, 13)")->ExecuteStatement(none);
  Prepare("UPDATE w SET v = -100.5 WHERE k = 17")->ExecuteStatement(none);
  for (const TCase& c : cases) both(c);
  EXPECT_EQ(Three("SELECT SUM(v), COUNT(*), MIN(v) FROM w WHERE g = 1", true),
            (TRows{{"-100.5", "5", "-100.5"}}));
}

}  // namespace direct_aggregates_test
}  // namespace
}  // namespace vortaq::testing
