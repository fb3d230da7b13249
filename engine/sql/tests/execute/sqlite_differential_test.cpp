// SELECT over one table against SQLite: random tables with nulls and
// random queries (WHERE, ORDER BY with a unique tie-breaker, TOP as LIMIT,
// DISTINCT, the handle's row limit), each run live and canned and twice,
// must give the rows SQLite gives.
//
// The engine compares with two values, not three: a comparison with a null
// operand is false except that NULL = NULL holds and <> holds unless both
// are null, and a null text orders as the empty text. The conditions sent
// to SQLite spell that out (IFNULL), so both engines are asked the same
// question. Texts are short lower-case words, never empty and without
// trailing blanks (the engine stores an empty text as null and trims
// trailing blanks); floats are quarters, exact in binary.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace sqlite_differential_test {

using TRows = std::vector<std::vector<std::string>>;

struct TQuery {
  std::string Engine;            // our dialect
  std::string Lite;              // SQLite's
  std::string LiteWithoutLimit;  // what a live result gives (no row limit)
  bool Ordered = false;
  std::int32_t MaxRows = -1;
};

class Lite : public TLiteDatabase {
 public:
  Lite() : TLiteDatabase(true) {}
};

// The columns: k unique (the tie-breaker, primary key), i small integers,
// f quarters, s words (indexed), w words. Every column but k may be null.
const char* const kWords[] = {"ab", "abc", "b", "ba", "bcd", "c", "ca", "d"};

class SqliteDifferential : public SqlDatabase {
 protected:
  void MakeData(std::mt19937& Random, int Count) {
    CreateTable("t",
                {{"k", ftInteger},
                 {"i", ftInteger},
                 {"f", ftFloat},
                 {"s", ftString, 10},
                 {"w", ftString, 10}},
                {{"", {1}, true}, {"PorS", {4}}, {"PorI", {2}}});
    lite.Exec("CREATE TABLE t (k INTEGER, i INTEGER, f REAL, s TEXT, w TEXT)");
    std::vector<std::vector<TCell>> rows;
    std::string inserts = "INSERT INTO t VALUES ";
    for (int n = 0; n < Count; ++n) {
      auto pick = [&](int Nulls) {
        return std::uniform_int_distribution<int>(0, 9)(Random) < Nulls;
      };
      const int k = n * 7 % 1009;
      const bool iNull = pick(2);
      const int i = std::uniform_int_distribution<int>(-5, 12)(Random);
      const bool fNull = pick(2);
      const double f = std::uniform_int_distribution<int>(-40, 40)(Random) / 4.0;
      const bool sNull = pick(2);
      const std::string s = kWords[std::uniform_int_distribution<int>(0, 7)(Random)];
      const bool wNull = pick(1);
      const std::string w = kWords[std::uniform_int_distribution<int>(0, 7)(Random)];
      rows.push_back({k, iNull ? TCell() : TCell(i), fNull ? TCell() : TCell(f),
                      sNull ? TCell() : TCell(s), wNull ? TCell() : TCell(w)});
      char value[32];
      std::snprintf(value, sizeof value, "%.2f", f);
      inserts += std::string(n == 0 ? "" : ", ") + "(" + std::to_string(k) + ", " +
                 (iNull ? "NULL" : std::to_string(i)) + ", " + (fNull ? "NULL" : value) + ", " +
                 (sNull ? "NULL" : "'" + s + "'") + ", " + (wNull ? "NULL" : "'" + w + "'") + ")";
    }
    Insert("t", rows);
    lite.Exec(inserts);
  }

  // One atomic condition in both dialects.
  static std::pair<std::string, std::string> Atom(std::mt19937& Random) {
    auto number = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::string op = ops[number(0, 5)];
    const bool falseOnNull = op != "<>";
    switch (number(0, 8)) {
      case 0:
      case 1: {
        const std::string c = std::to_string(number(-6, 13));
        const std::string e = "i " + op + " " + c;
        return {e, "IFNULL(" + e + ", " + (falseOnNull ? "0" : "1") + ")"};
      }
      case 2: {
        char c[32];
        std::snprintf(c, sizeof c, "%.2f", number(-40, 40) / 4.0);
        const std::string e = std::string("f ") + op + " " + c;
        return {e, "IFNULL(" + e + ", " + (falseOnNull ? "0" : "1") + ")"};
      }
      case 3: {
        const std::string c = std::string("'") + kWords[number(0, 7)] + "'";
        const std::string column = number(0, 1) == 0 ? "s" : "w";
        if (op == "=" || op == "<>") {
          const std::string e = column + " " + op + " " + c;
          return {e, "IFNULL(" + e + ", " + (falseOnNull ? "0" : "1") + ")"};
        }
        return {column + " " + op + " " + c, "IFNULL(" + column + ", '') " + op + " " + c};
      }
      case 4: {
        const std::string column = number(0, 2) == 0 ? "i" : (number(0, 1) == 0 ? "s" : "f");
        const bool notNull = number(0, 1) == 1;
        const std::string e = column + (notNull ? " IS NOT NULL" : " IS NULL");
        return {e, e};
      }
      case 5: {
        const int low = number(-6, 8);
        const std::string e =
            "i BETWEEN " + std::to_string(low) + " AND " + std::to_string(low + number(0, 6));
        return {e, "IFNULL(" + e + ", 0)"};
      }
      case 6: {
        const std::string prefix(1, static_cast<char>('a' + number(0, 3)));
        const std::string e = "s LIKE '" + prefix + "%'";
        return {e, "IFNULL(" + e + ", 0)"};
      }
      case 7: {
        const std::string e = "i IN (" + std::to_string(number(-5, 12)) + ", " +
                              std::to_string(number(-5, 12)) + ", " +
                              std::to_string(number(-5, 12)) + ")";
        return {e, "IFNULL(" + e + ", 0)"};
      }
      default: {
        const std::string e = "k " + op + " " + std::to_string(number(0, 1009));
        return {e, e};
      }
    }
  }

  static std::pair<std::string, std::string> Condition(std::mt19937& Random, int Depth) {
    const int choice = std::uniform_int_distribution<int>(0, Depth > 2 ? 0 : 4)(Random);
    if (choice <= 1) return Atom(Random);
    if (choice == 4) {
      auto [e, l] = Condition(Random, Depth + 1);
      return {"NOT (" + e + ")", "NOT (" + l + ")"};
    }
    auto [le, ll] = Condition(Random, Depth + 1);
    auto [re, rl] = Condition(Random, Depth + 1);
    const std::string op = choice == 2 ? " AND " : " OR ";
    return {"(" + le + op + re + ")", "(" + ll + op + rl + ")"};
  }

  static TQuery RandomQuery(std::mt19937& Random) {
    auto number = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    TQuery q;
    const bool distinct = number(0, 4) == 0;
    const bool ordered = number(0, 2) != 0;
    std::string columns;
    std::string order;
    if (distinct) {
      const char* const sets[] = {"i", "s", "i, s", "s, w", "i, f"};
      columns = sets[number(0, 4)];
    } else {
      // Columns with the orders they allow: the ORDER BY names result
      // columns, and k breaks every tie.
      const std::pair<const char*, const char*> shapes[] = {
          {"*", "i, k"},
          {"*", "s DESC, k"},
          {"*", "k DESC"},
          {"*", "k"},
          {"k, i", "k"},
          {"k, s, f", "f, s, k"},
          {"w, k, i", "w DESC, i, k"},
          {"k, i, f", "i DESC, f DESC, k"},
          {"k, i + k, f * 2, s", "s, k"},
      };
      const auto& shape = shapes[number(0, 8)];
      columns = shape.first;
      order = std::string(" ORDER BY ") + shape.second;
    }
    std::string where;
    std::string liteWhere;
    if (number(0, 5) != 0) {
      auto [e, l] = Condition(Random, 0);
      where = " WHERE " + e;
      liteWhere = " WHERE " + l;
    }
    if (!ordered) {
      order.clear();
    } else if (distinct) {
      // Every selected column orders: the rows are unique.
      std::string list;
      std::string rest = columns;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        const std::string column = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
        list += (list.empty() ? "" : ", ") + column + (number(0, 1) == 0 ? " DESC" : "");
      }
      order = " ORDER BY " + list;
    }
    q.Ordered = ordered;
    std::string top;
    std::string limit;
    if (q.Ordered && number(0, 2) == 0) {
      const int n = number(0, 12);
      top = " TOP " + std::to_string(n);
      limit = " LIMIT " + std::to_string(n);
    } else if (q.Ordered && number(0, 4) == 0) {
      q.MaxRows = number(0, 9);
      limit = " LIMIT " + std::to_string(q.MaxRows);
    }
    const std::string head =
        std::string("SELECT ") + (distinct ? "DISTINCT " : "") + columns + " FROM t";
    q.Engine = head + where + order + top;
    q.Lite = head + liteWhere + order + limit;
    q.LiteWithoutLimit = head + liteWhere + order + (top.empty() ? "" : limit);
    return q;
  }

  TRows RunEngine(TQueryStatement& Statement) {
    TDataCursor* result = nullptr;
    Statement.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    TRows rows = Rows(*result);
    EXPECT_EQ(static_cast<std::size_t>(Statement.RowsAffected()), rows.size());
    return rows;
  }

  Lite lite;
};

TEST_F(SqliteDifferential, RandomSingleTableQueriesGiveSqlitesRows) {
  std::mt19937 random(20261212);
  MakeData(random, 240);
  // The walk must reach the interesting places: rows found, live results,
  // conditions placed as filters and tested row by row.
  int withRows = 0;
  int liveResults = 0;
  for (int n = 0; n < 250 && !HasFailure(); ++n) {
    const TQuery q = RandomQuery(random);
    SCOPED_TRACE(q.Engine);
    TRows limited = lite.Query(q.Lite);
    TRows unlimited = lite.Query(q.LiteWithoutLimit);
    if (!q.Ordered) {
      std::sort(limited.begin(), limited.end());
      std::sort(unlimited.begin(), unlimited.end());
    }
    for (const bool live : {false, true}) {
      SCOPED_TRACE(live ? "live" : "canned");
      auto statement = Prepare(q.Engine, live, q.MaxRows);
      // A live result is the table itself: the handle's row limit does not
      // apply to it.
      const TRows& expected = statement->IsLiveResult() ? unlimited : limited;
      if (statement->IsLiveResult()) ++liveResults;
      if (!expected.empty()) ++withRows;
      for (int run = 0; run < 2; ++run) {
        TRows got = RunEngine(*statement);
        if (!q.Ordered) std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "run " << run + 1;
      }
    }
  }
  EXPECT_GT(withRows, 200);
  EXPECT_GT(liveResults, 40);
}

// Statements with parameters run on one handle again and again, each time
// with other values, give SQLite's rows for those values: nothing a run
// leaves in the statement's tokens (a column's last value, a null) counts
// as part of its form in the next. SQLite is given the values in the text
// and "IS" where the engine's NULL = NULL holds.
TEST_F(SqliteDifferential, ParametersTakeEachRunsValuesOnOneHandle) {
  std::mt19937 random(1325);
  MakeData(random, 60);
  CreateTable("pa", {{"a", ftInteger}});
  Insert("pa", {{1}, {TCell()}});
  CreateTable("po", {{"c", ftInteger}});
  Insert("po", {{1}, {2}});
  lite.Exec("CREATE TABLE pa (a INTEGER)");
  lite.Exec("INSERT INTO pa VALUES (1), (NULL)");
  lite.Exec("CREATE TABLE po (c INTEGER)");
  lite.Exec("INSERT INTO po VALUES (1), (2)");
  struct Case {
    const char* Ours;
    const char* Theirs;  // "?" stands for each value in turn
    std::vector<std::vector<int>> Runs;
  };
  const Case cases[] = {
      {"SELECT a FROM pa WHERE a = CASE WHEN ? IN (SELECT c FROM po) THEN a END",
       "SELECT a FROM pa WHERE a IS CASE WHEN ? IN (SELECT c FROM po) THEN a END",
       {{1}, {1}, {3}, {2}, {3}}},
      {"SELECT k FROM t WHERE k = CASE WHEN ? > 2 THEN i END",
       "SELECT k FROM t WHERE k IS CASE WHEN ? > 2 THEN i END", {{3}, {3}, {1}, {5}}},
      {"SELECT k FROM t WHERE i = CASE WHEN k > ? THEN i END AND i IS NOT NULL",
       "SELECT k FROM t WHERE i IS CASE WHEN k > ? THEN i END AND i IS NOT NULL",
       {{30}, {30}, {0}, {59}}},
      {"SELECT k, i FROM t WHERE i > ? AND k < ?", "SELECT k, i FROM t WHERE i > ? AND k < ?",
       {{3, 40}, {3, 40}, {7, 10}, {0, 61}}},
      {"SELECT k FROM t WHERE COALESCE(i, ?) = ?", "SELECT k FROM t WHERE COALESCE(i, ?) = ?",
       {{4, 4}, {4, 4}, {9, 2}, {0, 0}}},
      {"SELECT DISTINCT i FROM t WHERE k IN (SELECT k FROM t WHERE i = ?)",
       "SELECT DISTINCT i FROM t WHERE k IN (SELECT k FROM t WHERE i = ?)", {{2}, {2}, {8}, {11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Ours);
    for (const bool live : {false, true}) {
      SCOPED_TRACE(live ? "live" : "canned");
      auto statement = Prepare(c.Ours, live);
      for (const std::vector<int>& values : c.Runs) {
        std::string theirs = c.Theirs;
        std::vector<TFieldDefinition> definitions(values.size());
        std::vector<const TFieldDefinition*> pointers;
        std::vector<std::uint8_t> data(values.size() * 5, 1);
        std::string shown;
        for (std::size_t i = 0; i < values.size(); ++i) {
          definitions[i].FieldNum = static_cast<std::uint16_t>(i + 1);
          definitions[i].DataType = ftInteger;
          definitions[i].DataSize = 4;
          definitions[i].Offset = static_cast<std::uint16_t>(i * 5);
          const std::int32_t value = values[i];
          std::memcpy(&data[i * 5 + 1], &value, 4);
          pointers.push_back(&definitions[i]);
          theirs.replace(theirs.find('?'), 1, std::to_string(value));
          shown += " " + std::to_string(value);
        }
        SCOPED_TRACE("values" + shown);
        TRows expected = lite.Query(theirs);
        std::sort(expected.begin(), expected.end());
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result, TStatementParams{pointers, data, {}});
        ASSERT_NE(result, nullptr);
        TRows got = Rows(*result);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected);
      }
    }
  }
}

}  // namespace sqlite_differential_test
}  // namespace
}  // namespace vortaq::testing
