// Joined SELECTs against SQLite: four random tables and random 2- to
// 4-table joins (inner joins from WHERE or from JOIN ... ON, LEFT and RIGHT
// OUTER joins, cartesian tables beside them, extra conditions on one table, in ON or in WHERE),
// each run with and without NOJOINOPTIMIZE, with and without JOINOPTIMIZECOSTS, live and canned and
// twice: the same multiset of rows as SQLite.
//
// Join columns are never null in the random joins: the engine's logic is
// two-valued and its NULL = NULL holds, SQLite's does not. The joins on the
// nullable columns compare with SQLite's IS, which is that rule. A join
// hangs on a table that is not the target of an outer join: the engine reads
// a join from an outer join's target nested under it, which SQL reads
// otherwise. A RIGHT OUTER join is only the first of the JOIN ... ON chain.
// Tables joined by a comma mix with the chain; a JOIN binds closer than a
// comma, which SQLite is shown with parentheses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/lite_database.h"
#include "support/sql_database.h"
#include "testing/long_tests.h"

namespace vortaq::testing {
namespace {
namespace sqlite_join_differential_test {

using TRows = std::vector<std::vector<std::string>>;

// Rows come back sorted: joins are compared as multisets.
class Lite : public TLiteDatabase {
 public:
  TRows Query(const std::string& Sql) {
    TRows rows = TLiteDatabase::Query(Sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

class SqliteJoinDifferential : public SqlDatabase {
 protected:
  static constexpr int kTables = 4;

  // t1..t4 with k unique, j the join column (never null) and v a nullable
  // value. Half of the tables index j, half index v. Cartesian products of
  // all four multiply their sizes: Small tables (but in the long form) keep
  // every join value and null there while the results stay thousands of
  // rows, not hundreds of thousands.
  void MakeData(std::mt19937& Random, bool Small = false) {
    const int full[kTables] = {40, 25, 30, 12};
    const int small[kTables] = {16, 12, 14, 6};
    const int* sizes = Small && !LongTests() ? small : full;
    for (int t = 0; t < kTables; ++t) {
      const std::string name = "t" + std::to_string(t + 1);
      std::vector<TIndex> indexes = {{"", {1}, true}};
      if (t % 2 == 0) indexes.push_back({"PorJ", {2}});
      if (t != 1) indexes.push_back({"PorV", {3}});
      CreateTable(name, {{"k", ftInteger}, {"j", ftInteger}, {"v", ftInteger}}, indexes);
      lite.Exec("CREATE TABLE " + name + " (k INTEGER, j INTEGER, v INTEGER)");
      std::vector<std::vector<TCell>> rows;
      std::string inserts = "INSERT INTO " + name + " VALUES ";
      for (int n = 0; n < sizes[t]; ++n) {
        const int k = n + 1;
        const int j = std::uniform_int_distribution<int>(0, 9)(Random);
        const bool vNull = std::uniform_int_distribution<int>(0, 4)(Random) == 0;
        const int v = std::uniform_int_distribution<int>(0, 9)(Random);
        rows.push_back({k, j, vNull ? TCell() : TCell(v)});
        inserts += std::string(n == 0 ? "" : ", ") + "(" + std::to_string(k) + ", " +
                   std::to_string(j) + ", " + (vNull ? "NULL" : std::to_string(v)) + ")";
      }
      Insert(name, rows);
      lite.Exec(inserts);
    }
  }

  // A condition on one table's value column: false on null in both.
  static std::string ValueCondition(std::mt19937& Random, const std::string& Table) {
    const char* const ops[] = {">", "<", ">=", "<="};
    return Table + ".v " + ops[std::uniform_int_distribution<int>(0, 3)(Random)] + " " +
           std::to_string(std::uniform_int_distribution<int>(0, 9)(Random));
  }

  // One random query, and in LiteSql its text for SQLite. With Cartesian,
  // tables joined by a comma mix with the JOIN ... ON chain: one may come
  // before the chain (its RIGHT OUTER join grouped in parentheses for
  // SQLite, which reads a comma before a JOIN first), others after any join.
  // Without it the draws are those of the plain generator.
  // With Siblings, an inner or LEFT OUTER join's condition may also compare
  // with a second earlier table beside the one it joins.
  std::string MakeQuery(std::mt19937& Random, std::string& LiteSql, bool Cartesian = false,
                        bool Siblings = false) {
    auto pick = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    const int count = pick(2, 4);
    std::vector<std::string> tables;
    std::vector<int> order = {1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), Random);
    for (int i = 0; i < count; ++i) tables.push_back("t" + std::to_string(order[i]));
    std::string select = "SELECT ";
    for (int i = 0; i < count; ++i)
      select += (i == 0 ? "" : ", ") + tables[i] + ".k, " + tables[i] + ".v";
    std::vector<std::string> where;
    auto joinColumns = [&](const std::string& A, const std::string& B) {
      const char* const columns[] = {"j", "j", "j", "k"};
      const std::string column = columns[pick(0, 3)];
      return A + "." + (column == "k" ? "j" : column) + " = " + B + "." + column;
    };
    std::string from;
    std::string liteFrom;
    if (pick(0, 2) == 0) {
      // Inner joins written in WHERE, each to an earlier table.
      from = " FROM " + tables[0];
      for (int i = 1; i < count; ++i) {
        from += ", " + tables[i];
        where.push_back(joinColumns(tables[pick(0, i - 1)], tables[i]));
      }
      if (pick(0, 3) == 0)
        where.push_back("(" + ValueCondition(Random, tables[0]) + " OR " +
                        ValueCondition(Random, tables[count - 1]) + ")");
      liteFrom = from;
    } else {
      from = " FROM " + tables[0];
      liteFrom = from;
      // The chain of JOIN ... ON starts at tables[first].
      int first = 0;
      if (Cartesian && count >= 3 && pick(0, 2) == 0) {
        first = 1;
        from += ", " + tables[1];
        liteFrom += ", (" + tables[1];
      }
      std::vector<bool> outerTarget(count, false);
      for (int i = first + 1; i < count; ++i) {
        int kind = pick(0, 2);  // inner, left, right; 3: cartesian
        if (Cartesian && i > first + 1 && pick(0, 3) == 0) kind = 3;
        if (kind == 2 && i != first + 1) kind = 1;
        std::vector<int> parents;
        for (int p = 0; p < i; ++p)
          if (!outerTarget[p]) parents.push_back(p);
        int parent = parents[pick(0, static_cast<int>(parents.size()) - 1)];
        // The first join of the chain (grouped for SQLite) joins the chain's head.
        if (kind == 2 || i == first + 1) parent = first;
        std::string on = joinColumns(tables[parent], tables[i]);
        if (Siblings && kind < 2 && parents.size() > 1 && pick(0, 1) == 0) {
          int other = parents[pick(0, static_cast<int>(parents.size()) - 1)];
          if (other == parent) other = parents[0] == parent ? parents[1] : parents[0];
          const char* const ops[] = {" = ", " >= ", " <= "};
          on += " AND " + tables[i] + ".k" + ops[pick(0, 2)] + tables[other] + ".k";
        }
        std::string clause;
        if (kind == 3) {
          clause = ", " + tables[i];
        } else if (kind == 2) {
          outerTarget[first] = true;
          if (pick(0, 2) == 0) on += " AND " + ValueCondition(Random, tables[first]);
          clause = " RIGHT OUTER JOIN " + tables[i] + " ON " + on;
        } else if (kind == 1) {
          outerTarget[i] = true;
          if (pick(0, 2) == 0) on += " AND " + ValueCondition(Random, tables[i]);
          clause = " LEFT OUTER JOIN " + tables[i] + " ON " + on;
        } else {
          if (pick(0, 2) == 0) on += " AND " + ValueCondition(Random, tables[i]);
          clause = " INNER JOIN " + tables[i] + " ON " + on;
        }
        from += clause;
        liteFrom += clause;
        if (first == 1 && i == first + 1) liteFrom += ")";
      }
    }
    const int extra = pick(0, 2);
    for (int e = 0; e < extra; ++e)
      where.push_back(ValueCondition(Random, tables[pick(0, count - 1)]));
    // A FROM ending in a bare table would take JOINOPTIMIZECOSTS for its
    // alias; a condition that always holds closes it.
    if (Cartesian && where.empty()) where.push_back(tables[0] + ".k > 0");
    std::string text = select + from;
    LiteSql = select + liteFrom;
    for (std::size_t w = 0; w < where.size(); ++w) {
      text += (w == 0 ? " WHERE " : " AND ") + where[w];
      LiteSql += (w == 0 ? " WHERE " : " AND ") + where[w];
    }
    return text;
  }

  TRows RunEngine(const std::string& Sql, bool Live) {
    auto statement = Prepare(Sql, Live);
    TRows first;
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      if (result == nullptr) return {};
      TRows rows = Rows(*result);
      std::sort(rows.begin(), rows.end());
      if (run == 0) {
        first = rows;
      } else {
        EXPECT_EQ(rows, first) << "second run of " << Sql;
      }
    }
    return first;
  }

  // Queries random joins, each run with and without the join ordering and
  // costs, live and canned, against SQLite's rows.
  void CheckRandomJoins(std::uint32_t Seed, int Queries, bool Cartesian, bool Siblings = false) {
    std::mt19937 random(Seed);
    MakeData(random, Cartesian);
    const char* const tails[] = {"", " NOJOINOPTIMIZE", " JOINOPTIMIZECOSTS",
                                 " NOJOINOPTIMIZE JOINOPTIMIZECOSTS"};
    for (int q = 0; q < Queries; ++q) {
      std::string liteSql;
      const std::string sql = MakeQuery(random, liteSql, Cartesian, Siblings);
      SCOPED_TRACE(sql);
      const TRows expected = lite.Query(liteSql);
      for (int t = 0; t < 4; ++t) {
        const std::string engineSql = sql + tails[t];
        ASSERT_EQ(RunEngine(engineSql, t % 2 == 0), expected) << engineSql;
      }
    }
  }

  Lite lite;
};

TEST_F(SqliteJoinDifferential, RandomJoinsGiveSQLitesRows) {
  CheckRandomJoins(20261212, 150, false);
}

// Cartesian tables before and after the JOIN ... ON chain and between its
// joins, beside its LEFT and RIGHT OUTER joins.
TEST_F(SqliteJoinDifferential, RandomJoinsWithCartesianTablesGiveSQLitesRows) {
  CheckRandomJoins(4164, CartesianJoinQueries(), true);
}

// Join conditions that also compare with an earlier sibling of their
// target, which join ordering hangs beside it.
TEST_F(SqliteJoinDifferential, RandomJoinsNamingEarlierSiblingsGiveSQLitesRows) {
  CheckRandomJoins(4161, 150, false, true);
}

// Cartesian tables beside RIGHT and LEFT OUTER joins, each query with the
// join ordering on and off, live and canned. A row that an outer join fills
// with nulls pairs with every record of a cartesian table, whichever side of
// the join that table is written on. A JOIN binds closer than a comma here,
// as in standard SQL; SQLite reads "t4, t2 RIGHT OUTER JOIN t3" as "(t4, t2)
// RIGHT OUTER JOIN t3", so it is given the join in parentheses.
TEST_F(SqliteJoinDifferential, CartesianTablesBesideOuterJoins) {
  std::mt19937 random(4128);
  MakeData(random, true);
  struct Case {
    const char* Select;
    const char* From;      // ours
    const char* LiteFrom;  // SQLite's, when it must be grouped
  };
  const Case cases[] = {
      // A cartesian table before a RIGHT OUTER join.
      {"t1.k, t2.k, t3.k", "t1, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       "t1, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k)"},
      {"t4.k, t2.k, t3.k", "t4, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.j",
       "t4, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.j)"},
      {"t4.k, t1.k, t2.k, t3.k", "t4, t1, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       "t4, t1, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k)"},
      {"t4.k, t2.k, t3.k", "t4, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k AND t2.v > 4",
       "t4, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k AND t2.v > 4)"},
      // After it, and on both sides.
      {"t2.k, t3.k, t4.k", "t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k, t4", nullptr},
      {"t2.k, t3.k, t4.k, t1.k", "t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k, t4, t1", nullptr},
      {"t4.k, t2.k, t3.k, t1.k", "t4, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k, t1",
       "t4, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k), t1"},
      // Two RIGHT OUTER joins.
      {"t2.k, t3.k, t1.k",
       "t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k RIGHT OUTER JOIN t1 ON t3.j = t1.k", nullptr},
      {"t4.k, t2.k, t3.k, t1.k",
       "t4, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k RIGHT OUTER JOIN t1 ON t3.j = t1.k",
       "t4, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k RIGHT OUTER JOIN t1 ON t3.j = t1.k)"},
      {"t2.k, t3.k, t1.k, t4.k",
       "t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k RIGHT OUTER JOIN t1 ON t3.j = t1.k, t4", nullptr},
      // A RIGHT OUTER join after a LEFT OUTER join, and an inner join after it.
      {"t4.k, t2.k, t3.k, t1.k",
       "t4 LEFT OUTER JOIN t2 ON t4.j = t2.k RIGHT OUTER JOIN t3 ON t4.j = t3.k, t1", nullptr},
      {"t4.k, t2.k, t3.k, t1.k",
       "t4, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k INNER JOIN t1 ON t3.j = t1.k",
       "t4, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k INNER JOIN t1 ON t3.j = t1.k)"},
      // A LEFT OUTER join, then a comma, then a RIGHT OUTER join.
      {"t4.k, t2.k, t1.k, t3.k",
       "t4 LEFT OUTER JOIN t2 ON t4.j = t2.k, t1 RIGHT OUTER JOIN t3 ON t1.j = t3.k",
       "t4 LEFT OUTER JOIN t2 ON t4.j = t2.k, (t1 RIGHT OUTER JOIN t3 ON t1.j = t3.k)"},
      // A cartesian table beside a LEFT OUTER join.
      {"t2.k, t3.k, t4.k", "t2 LEFT OUTER JOIN t3 ON t2.j = t3.k, t4", nullptr},
      {"t4.k, t2.k, t3.k", "t4, t2 LEFT OUTER JOIN t3 ON t2.j = t3.k", nullptr},
      {"t2.k, t3.k, t4.k, t1.k",
       "t2 LEFT OUTER JOIN t3 ON t2.j = t3.k, t4 INNER JOIN t1 ON t4.j = t1.k", nullptr},
      {"t2.k, t3.k, t4.k, t1.k", "t2 LEFT OUTER JOIN t3 ON t2.j = t3.k AND t3.v < 5, t4, t1",
       nullptr},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.Select + " FROM " + c.From;
    SCOPED_TRACE(sql);
    const TRows expected = lite.Query(std::string("SELECT ") + c.Select + " FROM " +
                                      (c.LiteFrom != nullptr ? c.LiteFrom : c.From));
    ASSERT_FALSE(expected.empty());
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      for (bool live : {false, true})
        ASSERT_EQ(RunEngine(sql + tail, live), expected) << sql + tail << (live ? " live" : "");
  }
}

// A cartesian table that is empty leaves no row, even beside an outer join
// whose target shows its null row: a cross join with an empty table is
// empty. The empty table t5 stands before and after the outer join, alone
// or with a filled cartesian table, with the join ordering on and off, live
// and canned.
TEST_F(SqliteJoinDifferential, AnEmptyCartesianTableLeavesNoRow) {
  std::mt19937 random(4163);
  MakeData(random);
  CreateTable("t5", {{"k", ftInteger}, {"j", ftInteger}, {"v", ftInteger}}, {{"", {1}, true}});
  lite.Exec("CREATE TABLE t5 (k INTEGER, j INTEGER, v INTEGER)");
  struct Case {
    const char* Select;
    const char* From;      // ours
    const char* LiteFrom;  // SQLite's, when it must be grouped
  };
  const Case cases[] = {
      {"t1.k, t2.k, t5.k", "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k, t5", nullptr},
      {"t2.k, t3.k, t5.k", "t2 LEFT OUTER JOIN t3 ON t2.j = t3.k AND t3.v < 0, t5", nullptr},
      {"t1.k, t2.k, t5.k, t4.k", "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k, t5, t4", nullptr},
      {"t1.k, t2.k, t4.k, t5.k", "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k, t4, t5", nullptr},
      {"t5.k, t2.k, t3.k", "t5, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       "t5, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k)"},
      {"t4.k, t5.k, t2.k, t3.k", "t4, t5, t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       "t4, t5, (t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k)"},
      {"t2.k, t3.k, t5.k", "t2 RIGHT OUTER JOIN t3 ON t2.j = t3.k, t5", nullptr},
      // The outer join's target is the empty table itself.
      {"t1.k, t5.k, t4.k", "t1 LEFT OUTER JOIN t5 ON t1.j = t5.k, t4", nullptr},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.Select + " FROM " + c.From;
    SCOPED_TRACE(sql);
    const TRows expected = lite.Query(std::string("SELECT ") + c.Select + " FROM " +
                                      (c.LiteFrom != nullptr ? c.LiteFrom : c.From));
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      for (bool live : {false, true})
        EXPECT_EQ(RunEngine(sql + tail, live), expected) << sql + tail << (live ? " live" : "");
  }
}

// A join condition that names, beside its parent, an earlier sibling of its
// target: when the odometer moves that sibling on and starts the target
// again, the condition takes the sibling's new values. Join ordering makes
// the smallest table (t4) the driver, so a table hung from t4 compares with
// t1 hung beside it; without it the same queries read in written order.
TEST_F(SqliteJoinDifferential, AJoinConditionFollowsAnEarlierSibling) {
  std::mt19937 random(4161);
  MakeData(random);
  const char* const queries[] = {
      "SELECT t1.k, t4.k, t3.k FROM t1, t4, t3 WHERE t4.j = t1.j AND t3.j = t1.j AND t3.k = t4.k",
      "SELECT t1.k, t4.k, t3.k FROM t1, t4, t3 WHERE t4.j = t1.j AND t3.k = t1.j AND t3.j = t4.j",
      "SELECT t1.k, t4.k, t3.k FROM t1, t4, t3 WHERE t4.j = t1.j AND t3.j = t1.j AND t3.k > t4.k",
      "SELECT t1.k, t4.k, t3.k FROM t1 INNER JOIN t4 ON t4.j = t1.j INNER JOIN t3 ON t3.j = t1.j "
      "AND t3.k = t4.k",
      "SELECT t2.k, t4.k, t1.k FROM t2, t4, t1 WHERE t4.j = t2.j AND t1.j = t2.j AND t1.k = t4.j",
      "SELECT t1.k, t4.k, t3.k, t2.k FROM t1, t4, t3, t2 WHERE t4.j = t1.j AND t3.j = t1.j AND "
      "t2.j = t3.j AND t2.k = t4.j",
      "SELECT t1.k, t4.k, t3.k FROM t1 INNER JOIN t4 ON t4.j = t1.j LEFT OUTER JOIN t3 ON t3.j = "
      "t1.j AND t3.k = t4.k",
      "SELECT t1.k, t4.k, t3.k FROM t1 INNER JOIN t4 ON t4.j = t1.j LEFT OUTER JOIN t3 ON t3.j = "
      "t4.j AND t3.k = t1.k",
      "SELECT t1.k, t4.k, t3.k FROM t1 INNER JOIN t4 ON t4.j = t1.j INNER JOIN t3 ON t3.j = t4.j "
      "AND t3.k = t1.k",
      "SELECT t1.k, t4.k, t3.k FROM t1 INNER JOIN t4 ON t4.j = t1.j INNER JOIN t3 ON t3.k >= t1.k "
      "AND t3.j = t4.j",
      "SELECT t1.k, t4.k, t2.k FROM t1 INNER JOIN t4 ON t4.j = t1.j LEFT OUTER JOIN t2 ON t2.k = "
      "t1.k AND t2.j = t4.j",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    const TRows expected = lite.Query(query);
    ASSERT_FALSE(expected.empty());
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      for (bool live : {false, true})
        EXPECT_EQ(RunEngine(query + std::string(tail), live), expected)
            << query << tail << (live ? " live" : "");
  }
}

// RIGHT OUTER joins after LEFT OUTER joins, beside inner joins and with
// conditions that name no table (an unqualified column is the first
// table's, which SQLite is told). A RIGHT OUTER join turns its left side
// round so that its own table drives; it may hang from the head of that
// side, and later joins from the new driver, never from a table the turned
// round join now reaches as an outer target: the engine nests such a join
// under that target where SQL joins it to the whole row, so those are left
// out here. Conditions are false on null in both (no "=" on columns a null
// row shows: the engine's NULL = NULL holds).
TEST_F(SqliteJoinDifferential, RightJoinsAfterLeftJoins) {
  std::mt19937 random(4128);
  MakeData(random, true);
  struct Case {
    const char* Select;
    const char* From;      // ours
    const char* LiteFrom;  // SQLite's, when the names must be qualified
  };
  const Case cases[] = {
      {"t1.k, t2.k, t3.k",
       "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k", nullptr},
      {"t1.k, t2.k, t3.k, t4.k",
       "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k LEFT OUTER JOIN t3 ON t1.j = t3.k RIGHT OUTER JOIN "
       "t4 ON t1.j = t4.k",
       nullptr},
      {"t1.k, t2.k, t3.k, t4.k",
       "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k RIGHT OUTER JOIN "
       "t4 ON t3.j = t4.k",
       nullptr},
      {"t1.k, t2.k, t3.k, t4.k",
       "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k INNER JOIN t4 ON "
       "t3.j = t4.k",
       nullptr},
      {"t1.k, t2.k, t3.k, t4.k",
       "t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k LEFT OUTER JOIN "
       "t4 ON t3.j = t4.k",
       nullptr},
      {"t1.k, t2.k, t3.k", "t1 INNER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       nullptr},
      {"t1.k, t2.k, t3.k", "t1 INNER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k",
       nullptr},
      {"t1.k, t2.k, t3.k, t4.k",
       "t1 INNER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t2.j = t3.k RIGHT OUTER JOIN t4 ON "
       "t3.j = t4.k",
       nullptr},
      // Conditions naming no table.
      {"t1.k, t2.k, t3.k", "t1 LEFT OUTER JOIN t2 ON k < k RIGHT OUTER JOIN t3 ON k < k",
       "t1 LEFT OUTER JOIN t2 ON t1.k < t1.k RIGHT OUTER JOIN t3 ON t1.k < t1.k"},
      {"t1.k, t2.k, t3.k", "t1 LEFT OUTER JOIN t2 ON k > j RIGHT OUTER JOIN t3 ON k > j",
       "t1 LEFT OUTER JOIN t2 ON t1.k > t1.j RIGHT OUTER JOIN t3 ON t1.k > t1.j"},
      {"a1.k, a2.k, a3.k, a4.k",
       "t1 a1 LEFT OUTER JOIN t1 a2 ON (k < k) LEFT OUTER JOIN t1 a3 ON (k < k) RIGHT JOIN t1 a4 "
       "ON (k < k)",
       "t1 a1 LEFT OUTER JOIN t1 a2 ON (a1.k < a1.k) LEFT OUTER JOIN t1 a3 ON (a1.k < a1.k) "
       "RIGHT JOIN t1 a4 ON (a1.k < a1.k)"},
      {"a1.k, a2.k, a4.k, a5.k",
       "t2 a1 LEFT OUTER JOIN t2 a2 ON (k > j) RIGHT JOIN t2 a4 ON (k > j) JOIN t4 a5 ON a4.j = "
       "a5.k",
       "t2 a1 LEFT OUTER JOIN t2 a2 ON (a1.k > a1.j) RIGHT JOIN t2 a4 ON (a1.k > a1.j) JOIN t4 "
       "a5 ON a4.j = a5.k"},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.Select + " FROM " + c.From;
    SCOPED_TRACE(sql);
    const TRows expected = lite.Query(std::string("SELECT ") + c.Select + " FROM " +
                                      (c.LiteFrom != nullptr ? c.LiteFrom : c.From));
    ASSERT_FALSE(expected.empty());
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      for (bool live : {false, true})
        ASSERT_EQ(RunEngine(sql + tail, live), expected) << sql + tail << (live ? " live" : "");
  }
}

// A null row stands for "no row" of every table joined under it: the
// tables a RIGHT OUTER join turned round reaches through the null row of
// the one it joins (its other side), and those a LEFT OUTER join's target
// reaches by a condition (the engine nests them under the target, which
// SQLite is told with parentheses where SQL reads otherwise). A null key
// of theirs never meets the null row's values, whatever NULL = NULL says.
// Keys are null in na (the left of its join) and nc (the right of its
// join), never in a real row on both sides of one comparison, so "=" is
// the same in both.
TEST_F(SqliteJoinDifferential, ANullRowMeetsNoNullKeyUnderIt) {
  const std::vector<std::pair<std::string, std::vector<std::vector<TCell>>>> tables = {
      {"na", {{1, 1}, {3, TCell()}, {4, 2}, {5, 7}}},
      {"nb", {{1, 1}, {2, 2}, {3, 3}}},
      {"nc", {{1, 1}, {2, 5}, {3, TCell()}, {4, 3}}},
      {"nd", {{1, 1}, {2, 5}, {3, 9}}},
  };
  for (const auto& [name, rows] : tables) {
    CreateTable(name, {{"id", ftInteger}, {"k", ftInteger}}, {{"", {1}, true}, {"PorK", {2}}});
    Insert(name, rows);
    lite.Exec("CREATE TABLE " + name + " (id INTEGER, k INTEGER)");
    for (const auto& row : rows)
      lite.Exec("INSERT INTO " + name + " VALUES (" + std::to_string(row[0].i) + ", " +
                (row[1].kind == TCell::Kind::Null ? std::string("NULL") : std::to_string(row[1].i)) +
                ")");
  }
  struct Case {
    const char* Select;
    const char* From;      // ours
    const char* LiteFrom;  // SQLite's, when it must be grouped
  };
  const Case cases[] = {
      // RIGHT after INNER, its join on either table of the inner join.
      {"na.id, nb.id, nc.id", "na INNER JOIN nb ON nb.k = na.k RIGHT OUTER JOIN nc ON nc.k = nb.k",
       nullptr},
      {"na.id, nb.id, nc.id",
       "na INNER JOIN nb ON nb.k = na.k RIGHT OUTER JOIN nc ON nc.k = nb.k WHERE na.id = 3",
       nullptr},
      {"na.id, nb.id, nc.id",
       "na INNER JOIN nb ON nb.k = na.k RIGHT OUTER JOIN nc ON nc.k = nb.k WHERE na.id IS NULL",
       nullptr},
      {"na.id, nb.id, nc.id",
       "na INNER JOIN nb ON nb.k = na.k RIGHT OUTER JOIN nc ON nc.k = nb.k WHERE nc.id > 1 AND "
       "nb.id IS NULL",
       nullptr},
      {"na.id, nb.id, nc.id", "na INNER JOIN nb ON nb.k = na.k RIGHT OUTER JOIN nc ON nc.k = na.k",
       nullptr},
      {"na.id, nb.id, nc.id", "nb INNER JOIN na ON na.k = nb.k RIGHT OUTER JOIN nc ON nc.k = nb.k",
       nullptr},
      // Chains of RIGHT joins.
      {"na.id, nb.id, nc.id", "na RIGHT JOIN nb ON nb.k = na.k RIGHT JOIN nc ON nc.k = nb.k",
       nullptr},
      {"na.id, nb.id, nc.id",
       "na RIGHT JOIN nb ON nb.k = na.k RIGHT JOIN nc ON nc.k = nb.k WHERE na.id = 3", nullptr},
      {"na.id, nb.id, nc.id",
       "na RIGHT JOIN nb ON nb.k = na.k RIGHT JOIN nc ON nc.k = nb.k WHERE na.k > 0", nullptr},
      {"na.id, nb.id, nc.id, nd.id",
       "na RIGHT JOIN nb ON nb.k = na.k RIGHT JOIN nc ON nc.k = nb.k RIGHT JOIN nd ON nd.k = nc.k",
       nullptr},
      {"na.id, nb.id, nc.id, nd.id",
       "na INNER JOIN nb ON nb.k = na.k INNER JOIN nc ON nc.k = nb.k RIGHT JOIN nd ON nd.k = nc.k",
       nullptr},
      // Written LEFT chains: a join from the target nests under it.
      {"na.id, nb.id, nc.id", "na LEFT JOIN nb ON nb.k = na.k LEFT JOIN nc ON nc.k = nb.k",
       nullptr},
      {"na.id, nb.id, nc.id",
       "na LEFT JOIN nb ON nb.k = na.k LEFT JOIN nc ON nc.k = nb.k WHERE nc.id IS NULL", nullptr},
      {"na.id, nb.id, nc.id", "na LEFT JOIN nb ON nb.k = na.k INNER JOIN nc ON nc.k = nb.k",
       "na LEFT JOIN (nb INNER JOIN nc ON nc.k = nb.k) ON nb.k = na.k"},
      {"na.id, nb.id, nc.id, nd.id",
       "na LEFT JOIN nb ON nb.k = na.k INNER JOIN nc ON nc.k = nb.k LEFT JOIN nd ON nd.k = nc.k",
       "na LEFT JOIN (nb INNER JOIN nc ON nc.k = nb.k LEFT JOIN nd ON nd.k = nc.k) ON nb.k = "
       "na.k"},
  };
  for (const Case& c : cases) {
    const std::string sql = std::string("SELECT ") + c.Select + " FROM " + c.From;
    SCOPED_TRACE(sql);
    const TRows expected = lite.Query(std::string("SELECT ") + c.Select + " FROM " +
                                      (c.LiteFrom != nullptr ? c.LiteFrom : c.From));
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      for (bool live : {false, true})
        EXPECT_EQ(RunEngine(sql + tail, live), expected) << sql + tail << (live ? " live" : "");
  }
}

// A RIGHT OUTER join whose condition reaches its left side through a table
// that an earlier join reaches as an outer target cannot be turned round (it
// would need a LEFT OUTER join read backwards): the statement is refused,
// naming the join, and the next statement runs. The first is the chain the
// engine's fuzzer found, as a SELECT and as an INSERT.
TEST_F(SqliteJoinDifferential, RightJoinsThatCannotTurnRoundAreRefused) {
  std::mt19937 random(4128);
  MakeData(random, true);
  struct Case {
    const char* Sql;
    const char* Named;  // the join the message names
  };
  const Case cases[] = {
      {"SELECT a1.k FROM t1 a1 LEFT OUTER JOIN t1 a2 ON (k < k) LEFT OUTER JOIN t1 a3 ON (k < k) "
       "RIGHT JOIN t1 a4 ON (k < k) RIGHT JOIN t1 a5 ON (k < k) JOIN t1 a6 ON (k < k)",
       "a5"},
      {"INSERT INTO t3 SELECT a1.k + 100, a1.j, a1.v FROM t1 a1 LEFT OUTER JOIN t1 a2 ON (k < k) "
       "LEFT OUTER JOIN t1 a3 ON (k < k) RIGHT JOIN t1 a4 ON (k < k) RIGHT JOIN t1 a5 ON (k < k) "
       "JOIN t1 a6 ON (k < a6.k)",
       "a5"},
      {"SELECT t1.k FROM t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t2.j = t3.k",
       "t3"},
      {"SELECT t1.k FROM t1 RIGHT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k",
       "t3"},
      {"SELECT t1.k FROM t1 LEFT OUTER JOIN t2 ON t1.j = t2.k RIGHT OUTER JOIN t3 ON t1.j = t3.k "
       "RIGHT OUTER JOIN t4 ON t1.j = t4.k",
       "t4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const EVORTAQEngineError error = ErrorOf([&] { Prepare(c.Sql); });
    EXPECT_EQ(error.ErrorCode(), VORTAQ_SQLPARSE) << error.what();
    EXPECT_NE(error.ErrorMessage().find("RIGHT OUTER JOIN of table correlation name " +
                                        std::string(c.Named) + " is invalid"),
              std::string::npos)
        << error.ErrorMessage();
    EXPECT_EQ(RunEngine("SELECT t1.k FROM t1 RIGHT OUTER JOIN t2 ON t1.j = t2.k", false).size(),
              lite.Query("SELECT t1.k FROM t1 RIGHT OUTER JOIN t2 ON t1.j = t2.k").size());
  }
}

// Joins on the nullable value columns: a null joins a null. The engine's
// "a.v = b.v" is SQLite's "a.v IS b.v", in WHERE, in INNER JOIN ... ON and
// in LEFT OUTER JOIN ... ON, with the join ordering on and off.
TEST_F(SqliteJoinDifferential, ANullJoinsANull) {
  std::mt19937 random(1152);
  MakeData(random);
  auto pick = [&](int Low, int High) {
    return std::uniform_int_distribution<int>(Low, High)(random);
  };
  for (int q = 0; q < 60; ++q) {
    const int kind = pick(0, 2);  // WHERE, INNER JOIN, LEFT OUTER JOIN
    // One outer join at most: its target joins nothing further (the engine
    // nests such joins otherwise).
    const int count = kind == 2 ? 2 : pick(2, 3);
    std::vector<int> order = {1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), random);
    std::vector<std::string> tables;
    for (int i = 0; i < count; ++i) tables.push_back("t" + std::to_string(order[i]));
    std::string select = "SELECT ";
    for (int i = 0; i < count; ++i)
      select += (i == 0 ? "" : ", ") + tables[i] + ".k, " + tables[i] + ".v";
    std::string ours = select + " FROM " + tables[0];
    std::string theirs = ours;
    std::string ourWhere;
    std::string theirWhere;
    for (int i = 1; i < count; ++i) {
      // Each table joins the one before it.
      const std::string left = tables[i - 1] + ".v";
      const std::string right = tables[i] + ".v";
      if (kind == 0) {
        ours += ", " + tables[i];
        theirs += ", " + tables[i];
        ourWhere += std::string(ourWhere.empty() ? " WHERE " : " AND ") + left + " = " + right;
        theirWhere += std::string(theirWhere.empty() ? " WHERE " : " AND ") + left + " IS " + right;
      } else {
        const std::string join = kind == 1 ? " INNER JOIN " : " LEFT OUTER JOIN ";
        ours += join + tables[i] + " ON " + left + " = " + right;
        theirs += join + tables[i] + " ON " + left + " IS " + right;
      }
    }
    ours += ourWhere;
    theirs += theirWhere;
    SCOPED_TRACE(ours);
    const TRows expected = lite.Query(theirs);
    ASSERT_FALSE(expected.empty()) << theirs;
    for (const char* tail : {"", " NOJOINOPTIMIZE"})
      ASSERT_EQ(RunEngine(ours + tail, false), expected) << ours + tail;
  }
}

}  // namespace sqlite_join_differential_test
}  // namespace
}  // namespace vortaq::testing
