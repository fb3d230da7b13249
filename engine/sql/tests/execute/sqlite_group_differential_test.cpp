// Grouped SELECTs over one table against SQLite: random tables with nulls
// and random queries (aggregate-only rows, GROUP BY over one or two
// columns, HAVING on a selected aggregate, WHERE, TOP as LIMIT, the handle's
// row limit, an ORDER BY of the grouping columns or none), each run twice,
// with the walk of a TOP of groups along the grouping's index on and off,
// must give the rows SQLite gives.
//
// AVG of integers truncates toward zero here, which SQLite's
// CAST(AVG(x) AS INTEGER) does too. Groups come in key order with the null
// key first, as SQLite's ORDER BY gives them. Texts are short lower-case
// words (their collation and the bytes agree); floats are quarters, exact
// in binary, so that sums and averages print alike.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace sqlite_group_differential_test {

using TRows = std::vector<std::vector<std::string>>;

using LiteDatabase = TLiteDatabase;

const char* const kWords[] = {"ab", "abc", "b", "ba", "bcd", "c"};

// One aggregate in both dialects.
struct TAggregate {
  std::string Engine;
  std::string Lite;
};

class SqliteGroupDifferential : public SqlDatabase {
 protected:
  // k unique (primary key), g and h small group keys, i integers, f
  // quarters, s words; every column but k may be null. i is indexed so
  // that MIN and MAX of it take the index path, g so that a TOP of groups
  // ordered by it may walk that index and stop early.
  void MakeData(std::mt19937& Random, int Count) {
    CreateTable("t",
                {{"k", ftInteger},
                 {"g", ftInteger},
                 {"h", ftString, 10},
                 {"i", ftInteger},
                 {"f", ftFloat},
                 {"s", ftString, 10}},
                {{"", {1}, true}, {"PorI", {4}}, {"ByG", {2}}});
    lite.Exec("CREATE TABLE t (k INTEGER, g INTEGER, h TEXT, i INTEGER, f REAL, s TEXT)");
    std::vector<std::vector<TCell>> rows;
    std::string inserts = "INSERT INTO t VALUES ";
    auto number = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    for (int n = 0; n < Count; ++n) {
      const int k = n * 7 % 1009;
      const bool gNull = number(0, 9) == 0;
      const int g = number(0, 5);
      const bool hNull = number(0, 9) == 0;
      const std::string h = kWords[number(0, 2)];
      const bool iNull = number(0, 9) < 2;
      const int i = number(-1000, 5000);
      const bool fNull = number(0, 9) < 2;
      const double f = number(-400, 400) / 4.0;
      const bool sNull = number(0, 9) < 2;
      const std::string s = kWords[number(0, 5)];
      rows.push_back({k, gNull ? TCell() : TCell(g), hNull ? TCell() : TCell(h),
                      iNull ? TCell() : TCell(i), fNull ? TCell() : TCell(f),
                      sNull ? TCell() : TCell(s)});
      char value[32];
      std::snprintf(value, sizeof value, "%.2f", f);
      inserts += std::string(n == 0 ? "" : ", ") + "(" + std::to_string(k) + ", " +
                 (gNull ? "NULL" : std::to_string(g)) + ", " + (hNull ? "NULL" : "'" + h + "'") +
                 ", " + (iNull ? "NULL" : std::to_string(i)) + ", " + (fNull ? "NULL" : value) +
                 ", " + (sNull ? "NULL" : "'" + s + "'") + ")";
    }
    Insert("t", rows);
    lite.Exec(inserts);
  }

  static TAggregate RandomAggregate(std::mt19937& Random) {
    const TAggregate aggregates[] = {
        {"COUNT(*)", "COUNT(*)"},
        {"COUNT(i)", "COUNT(i)"},
        {"COUNT(s)", "COUNT(s)"},
        {"SUM(i)", "SUM(i)"},
        {"SUM(f)", "SUM(f)"},
        {"MIN(i)", "MIN(i)"},
        {"MAX(i)", "MAX(i)"},
        {"MIN(f)", "MIN(f)"},
        {"MAX(f)", "MAX(f)"},
        {"MIN(s)", "MIN(s)"},
        {"MAX(s)", "MAX(s)"},
        {"AVG(i)", "CAST(AVG(i) AS INTEGER)"},
        {"AVG(f)", "AVG(f)"},
        {"SUM(i + k)", "SUM(i + k)"},
        {"MAX(i) - MIN(i)", "MAX(i) - MIN(i)"},
    };
    return aggregates[std::uniform_int_distribution<int>(0, 14)(Random)];
  }

  static std::pair<std::string, std::string> RandomWhere(std::mt19937& Random) {
    auto number = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    switch (number(0, 5)) {
      case 0:
        return {"", ""};
      case 1: {
        const std::string c = std::to_string(number(-500, 4000));
        return {" WHERE i > " + c, " WHERE IFNULL(i > " + c + ", 0)"};
      }
      case 2: {
        const std::string c = std::to_string(number(0, 1009));
        return {" WHERE k < " + c, " WHERE k < " + c};
      }
      case 3: {
        const std::string c = std::string("'") + kWords[number(0, 5)] + "'";
        return {" WHERE s = " + c, " WHERE IFNULL(s = " + c + ", 0)"};
      }
      case 4:
        return {" WHERE k > 5000", " WHERE k > 5000"};
      default:
        return {" WHERE f IS NOT NULL", " WHERE f IS NOT NULL"};
    }
  }

  void TearDown() override {
    TDataQuery::SetGroupTopWalk(true);
    SqlDatabase::TearDown();
  }

  LiteDatabase lite;
};

TEST_F(SqliteGroupDifferential, RandomGroupedQueriesGiveSqlitesRows) {
  std::mt19937 random(20261213);
  MakeData(random, 300);
  auto number = [&](int Low, int High) {
    return std::uniform_int_distribution<int>(Low, High)(random);
  };
  int grouped = 0;
  int withHaving = 0;
  int walked = 0;
  bool local = true;
  for (int n = 0; n < 160 && !HasFailure(); ++n) {
    std::vector<TAggregate> aggregates;
    const int count = number(1, 3);
    for (int a = 0; a < count; ++a) aggregates.push_back(RandomAggregate(random));
    const int shape = number(0, 2);  // 0 no GROUP BY, 1 by g, 2 by g and h
    const std::string keys = shape == 1 ? "g" : "g, h";
    std::string ours = "SELECT ";
    std::string theirs = "SELECT ";
    if (shape != 0) {
      ours += keys + ", ";
      theirs += keys + ", ";
    }
    for (int a = 0; a < count; ++a) {
      ours += (a == 0 ? "" : ", ") + aggregates[a].Engine;
      theirs += (a == 0 ? "" : ", ") + aggregates[a].Lite;
    }
    const auto [where, liteWhere] = RandomWhere(random);
    ours += " FROM t" + where;
    theirs += " FROM t" + liteWhere;
    std::int32_t maxRows = -1;
    if (shape != 0) {
      ++grouped;
      ours += " GROUP BY " + keys;
      theirs += " GROUP BY " + keys;
      if (number(0, 2) == 0) {
        // A condition on a selected aggregate; a null one holds nowhere.
        const TAggregate& on = aggregates[number(0, count - 1)];
        const char* const ops[] = {">", "<", ">=", "<="};
        const std::string op = ops[number(0, 3)];
        const bool text = on.Engine == "MIN(s)" || on.Engine == "MAX(s)";
        const std::string c = text ? std::string("'") + kWords[number(0, 5)] + "'"
                                   : std::to_string(number(-200, 3000));
        ours += " HAVING " + on.Engine + " " + op + " " + c;
        // A null text orders as the empty text here; a null number
        // compares false.
        theirs += text ? " HAVING IFNULL(" + on.Lite + ", '') " + op + " " + c
                       : " HAVING IFNULL(" + on.Lite + " " + op + " " + c + ", 0)";
        ++withHaving;
      }
      theirs += " ORDER BY " + keys;
      // Said or left to the grouping's order.
      if (number(0, 1) == 0) ours += " ORDER BY " + keys;
      if (number(0, 3) == 0) {
        const int top = number(0, 5);
        ours += " TOP " + std::to_string(top);
        theirs += " LIMIT " + std::to_string(top);
      } else if (number(0, 4) == 0) {
        maxRows = number(0, 4);
        theirs += " LIMIT " + std::to_string(maxRows);
      }
    } else if (number(0, 5) == 0) {
      maxRows = number(0, 1);
      theirs += " LIMIT " + std::to_string(maxRows);
    }
    SCOPED_TRACE(ours + " / max " + std::to_string(maxRows));
    const TRows expected = lite.Query(theirs);
    // Both ways of a TOP of groups in their grouping's order: along the
    // index, stopped early, and every row grouped.
    for (const bool walk : {true, false}) {
      TDataQuery::SetGroupTopWalk(walk);
      auto statement = Prepare(ours, false, maxRows);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        // A remote handle holds no parsed statement: the server's ran.
        const TDataQuery* query = statement->DataQuery();
        local = query != nullptr;
        if (local && query->GroupTopWalked()) ++walked;
        const TRows got = Rows(*result);
        EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()), got.size());
        ASSERT_EQ(got, expected) << "run " << run + 1 << (walk ? "" : ", walk off");
      }
    }
    TDataQuery::SetGroupTopWalk(true);
  }
  EXPECT_GT(grouped, 80);
  EXPECT_GT(withHaving, 20);
  if (local) {
    EXPECT_GT(walked, 0);
  }
}

}  // namespace sqlite_group_differential_test
}  // namespace
}  // namespace vortaq::testing
