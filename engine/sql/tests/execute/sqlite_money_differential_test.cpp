// Money columns against SQLite: DECIMAL columns of none, two and four
// places (negative values, zeros, nulls and values near the ends of the
// currency range, with cents no double holds, among them) written as
// literals and compared with constants of their own places, of finer
// places, integers and floats, and with each other across places;
// their sums, averages and extremes, with and without a WHERE; each run
// with every path that takes a part of that work on and off, twice on a
// handle, and giving SQLite's rows. SQLite keeps each value as an integer
// count of ten-thousandths, exact as the engine's currency is, and prints
// it as the engine's results print a BCD; an average is this engine's:
// the sum over the count rounded half to even at the fourth place, then
// half away from zero at the column's places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace sqlite_money_differential_test {

using TRows = std::vector<std::vector<std::string>>;

// The ways each query runs: all paths on, then each of these off alone.
const char* const kWays[] = {
    "",
    "direct-aggregates",
    "direct-sums",
    "aggregates-by-record-scan",
    "filtered-aggregates-by-record-scan",
    "compiled-filter-conditions",
    "unindexed-where-filters",
};

// An integer count of ten-thousandths as this engine prints a BCD.
std::string Money(const std::string& X) {
  return "(CASE WHEN (" + X + ") < 0 THEN '-' ELSE '' END || (abs(" + X +
         ") / 10000) || rtrim(rtrim('.' || substr('0000' || (abs(" + X +
         ") % 10000), -4), '0'), '.'))";
}

// The average of a sum S and count N of ten-thousandths at Places.
std::string Average(const std::string& S, const std::string& N, int Places) {
  const std::string q = "(" + S + " / " + N + ")";
  const std::string twice = "(abs(" + S + " % " + N + ") * 2)";
  const std::string a4 = "(" + q + " + CASE WHEN " + twice + " > " + N + " OR (" + twice + " = " +
                         N + " AND " + q + " % 2 <> 0) THEN (CASE WHEN " + S +
                         " < 0 THEN -1 ELSE 1 END) ELSE 0 END)";
  int scale = 1;
  for (int k = Places; k < 4; ++k) scale *= 10;
  const std::string d = std::to_string(scale);
  const std::string m = "abs" + a4;
  const std::string rounded = "((" + m + " / " + d + " + CASE WHEN (" + m + " % " + d +
                              ") * 2 >= " + d + " THEN 1 ELSE 0 END) * " + d + ")";
  return Money("(CASE WHEN " + a4 + " < 0 THEN -" + rounded + " ELSE " + rounded + " END)");
}

// A condition in both dialects.
struct TCondition {
  const char* Engine;
  const char* Lite;
};

// A null column is unequal to every value here and equal to another null.
const TCondition kConditions[] = {
    {"", ""},
    {"c2 > 500", "c2 > 5000000"},
    {"c2 >= -12.5 AND c2 < 300.25", "c2 >= -125000 AND c2 < 3002500"},
    {"c2 = 0", "c2 = 0"},
    {"c2 <> 0", "(c2 <> 0 OR c2 IS NULL)"},
    {"c2 > 12.345", "c2 > 123450"},
    {"c2 <= -0.01", "c2 <= -100"},
    {"c2 < CAST(250.5 AS FLOAT)", "c2 < 2505000"},
    {"c4 BETWEEN -1.2345 AND 5000", "c4 BETWEEN -12345 AND 50000000"},
    {"c4 NOT BETWEEN -1.2345 AND 5000", "(c4 NOT BETWEEN -12345 AND 50000000 OR c4 IS NULL)"},
    {"c0 >= 12", "c0 >= 120000"},
    {"c0 < -99.5", "c0 < -995000"},
    {"c2 > c4", "c2 > c4"},
    {"c0 = c2", "(c0 = c2 OR (c0 IS NULL AND c2 IS NULL))"},
    {"c2 > 800000000000000", "c2 > 8000000000000000000"},
    {"c4 < -800000000000000.5", "c4 < -8000000000000005000"},
    {"c2 = 899999999999999.99", "c2 = 8999999999999999900"},
    {"c2 < 899999999999999.99", "c2 < 8999999999999999900"},
    {"c4 >= 899999999999999.9999", "c4 >= 8999999999999999999"},
    {"c2 <= -900000000000000.01", "c2 <= -9000000000000000100"},
    {"c4 > -900000000000000.0101", "c4 > -9000000000000000101"},
    {"c2 IN (899999999999999.99, -900000000000000.01)",
     "c2 IN (8999999999999999900, -9000000000000000100)"},
    {"g = 3", "g = 3"},
    {"g <> 1 AND c4 < 0", "(g <> 1 OR g IS NULL) AND c4 < 0"},
    {"c2 > c4 OR g = 2", "c2 > c4 OR g = 2"},
    {"k <= 12 AND c2 > 0", "k <= 12 AND c2 > 0"},
};

// An aggregate in both dialects: Function of Column at Places (SUM, MIN,
// MAX, AVG of a money column; COUNT; SUM of an integer).
struct TAggregate {
  const char* Function;
  const char* Column;
  int Places;  // -1: not money
};

const std::vector<std::vector<TAggregate>> kAggregateRows = {
    {{"SUM", "c2", 2}, {"AVG", "c2", 2}, {"MIN", "c2", 2}, {"MAX", "c2", 2}, {"COUNT", "c2", -1}},
    {{"SUM", "c4", 4}, {"AVG", "c4", 4}, {"MIN", "c4", 4}, {"MAX", "c4", 4}},
    {{"SUM", "c0", 0}, {"AVG", "c0", 0}, {"MIN", "c0", 0}, {"MAX", "c0", 0}, {"COUNT", "*", -1}},
    {{"AVG", "c2", 2}, {"SUM", "g", -1}, {"MAX", "c4", 4}},
};

class SqliteMoneyDifferential : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Run("CREATE TABLE t (k INTEGER, g INTEGER, c0 DECIMAL(18,0), c2 DECIMAL(18,2), "
        "c4 DECIMAL(20,4), PRIMARY KEY (k))");
    lite.Exec(
        "CREATE TABLE t (k INTEGER PRIMARY KEY, g INTEGER, c0 INTEGER, c2 INTEGER, "
        "c4 INTEGER)");
    std::mt19937 random(20261217);
    const auto number = [&](std::int64_t Low, std::int64_t High) {
      return std::uniform_int_distribution<std::int64_t>(Low, High)(random);
    };
    // Ten-thousandths at Places: nulls, zeros, one value near each end of
    // the range, the rest within a hundred thousand.
    const auto value = [&](int Row, int Places) -> std::string {
      std::int64_t scale = 1;
      for (int k = Places; k < 4; ++k) scale *= 10;
      std::int64_t v = 0;
      // Cents that no double near these holds.
      if (Row == 7) {
        v = (899999999999999 * std::int64_t{10000} + 9999) / scale * scale;
      } else if (Row == 19) {
        v = (-900000000000000 * std::int64_t{10000} - 100) / scale * scale;
      } else {
        const std::int64_t pick = number(0, 19);
        if (pick == 0) return "NULL";
        if (pick == 1) return "0";
        v = number(-100000 * std::int64_t{10000}, 100000 * std::int64_t{10000}) / scale * scale;
      }
      return std::to_string(v);
    };
    const auto decimal = [](const std::string& Units) {
      if (Units == "NULL" || Units == "0") return Units;
      const bool negative = Units[0] == '-';
      const std::string digits = std::string(4, '0') + (negative ? Units.substr(1) : Units);
      const std::string whole = digits.substr(0, digits.size() - 4);
      const std::size_t from = std::min(whole.find_first_not_of('0'), whole.size() - 1);
      return (negative ? "-" : "") + whole.substr(from) + "." + digits.substr(digits.size() - 4);
    };
    for (int k = 1; k <= kRows; ++k) {
      const std::string g = number(0, 9) == 0 ? "NULL" : std::to_string(number(0, 4));
      const std::string c0 = value(k, 0);
      const std::string c2 = value(k, 2);
      const std::string c4 = value(k, 4);
      Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + g + ", " + decimal(c0) + ", " +
          decimal(c2) + ", " + decimal(c4) + ")");
      lite.Exec("INSERT INTO t VALUES (" + std::to_string(k) + ", " + g + ", " + c0 + ", " + c2 +
                ", " + c4 + ")");
    }
  }

  // The rows of Sql run twice on one handle with the Off path off (or the
  // error), the same both times.
  TRows EngineRows(const std::string& Sql, const char* Off, bool& ScanFiltered) {
    const TFastPathsKept kept;
    if (*Off != '\0') SetFastPaths(Off, false);
    TRows first;
    try {
      auto statement = Prepare(Sql);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        if (result == nullptr) return {{"no result"}};
        TRows rows = Rows(*result);
        std::sort(rows.begin(), rows.end());
        if (run == 0) {
          first = rows;
          ScanFiltered = statement->DataQuery()->AggregatesScanFiltered();
        } else {
          EXPECT_EQ(rows, first) << Sql << " second run, " << Off;
        }
      }
    } catch (const EVORTAQEngineError& e) {
      return {{"error " + std::to_string(e.ErrorCode())}};
    } catch (const std::exception& e) {
      return {{std::string("error ") + e.what()}};
    }
    return first;
  }

  // Sql with each path off against SQLite's Lite; how many of the runs
  // folded through a filtered record scan.
  int Compare(const std::string& Sql, const std::string& Lite) {
    SCOPED_TRACE(Sql);
    TRows expected = lite.Query(Lite);
    std::sort(expected.begin(), expected.end());
    int scanned = 0;
    for (const char* off : kWays) {
      bool filtered = false;
      EXPECT_EQ(EngineRows(Sql, off, filtered), expected) << "with " << off << " off";
      if (filtered) ++scanned;
    }
    return scanned;
  }

  static constexpr int kRows = 240;
  TLiteDatabase lite;
};

TEST_F(SqliteMoneyDifferential, ComparisonsAndAggregatesGiveSqlitesRows) {
  int scanned = 0;
  for (const TCondition& condition : kConditions) {
    const std::string where =
        *condition.Engine != '\0' ? std::string(" WHERE ") + condition.Engine : "";
    const std::string liteWhere =
        *condition.Lite != '\0' ? std::string(" WHERE ") + condition.Lite : "";
    // The rows the condition selects.
    Compare("SELECT k, c0, c2, c4 FROM t" + where, "SELECT k, " + Money("c0") + ", " + Money("c2") +
                                                       ", " + Money("c4") + " FROM t" + liteWhere);
    for (const auto& row : kAggregateRows) {
      std::string ours = "SELECT ";
      std::string inner = "SELECT ";
      std::string outer = "SELECT ";
      for (std::size_t a = 0; a < row.size(); ++a) {
        const TAggregate& aggregate = row[a];
        const std::string name = "a" + std::to_string(a);
        const std::string call = std::string(aggregate.Function) + "(" + aggregate.Column + ")";
        ours += (a == 0 ? "" : ", ") + call;
        const std::string comma = a == 0 ? "" : ", ";
        if (std::string(aggregate.Function) == "AVG") {
          inner += comma + "SUM(" + aggregate.Column + ") AS s" + name + ", COUNT(" +
                   aggregate.Column + ") AS n" + name;
          outer +=
              comma + (aggregate.Places >= 0 ? Average("s" + name, "n" + name, aggregate.Places)
                                             : "s" + name + " / n" + name);
        } else {
          inner += comma + call + " AS " + name;
          outer += comma + (aggregate.Places >= 0 ? Money(name) : name);
        }
      }
      scanned += Compare(ours + " FROM t" + where,
                         outer + " FROM (" + inner + " FROM t" + liteWhere + ")");
    }
  }
  // The filtered scan was met (it is weighed against the rows shown).
  EXPECT_GT(scanned, 0);
}

// A sum that leaves the currency range is refused the same way whichever
// path folds it.
TEST_F(SqliteMoneyDifferential, SumsPastTheRangeFailAlike) {
  Run("UPDATE t SET c2 = 900000000000000 WHERE k <= 3");
  const char* const queries[] = {
      "SELECT SUM(c2) FROM t",
      "SELECT SUM(c2), COUNT(*) FROM t WHERE k <= 5",
      "SELECT AVG(c2) FROM t WHERE c2 > 1000",
  };
  for (const char* sql : queries) {
    SCOPED_TRACE(sql);
    for (const char* off : kWays) {
      bool filtered = false;
      const TRows rows = EngineRows(sql, off, filtered);
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].size(), 1u) << off;
      EXPECT_EQ(rows[0][0].rfind("error ", 0), 0u) << rows[0][0] << " with " << off << " off";
    }
  }
}

}  // namespace sqlite_money_differential_test
}  // namespace
}  // namespace vortaq::testing
