// Set operations and IN sub-selects against SQLite: two random tables with many duplicate
// rows and nulls, random chains of up to four SELECTs joined by UNION,
// INTERSECT and EXCEPT with and without ALL (left to right, equal
// precedence in both engines), sometimes ordered over all columns with
// TOP, each run twice on one handle, must give the rows SQLite gives,
// matched in memory and through the temporary index alike, the results'
// keys left out or not, and through the index after a fill without keys
// (the in-memory bound passed), the SELECTs' own repeats dropped as made
// or left to the merge; all the same rows in the same order
// (a second run of rows of no order as a bag), hidden columns and all.
//
// SQLite has no INTERSECT ALL or EXCEPT ALL: both sides are numbered with
// ROW_NUMBER() over their equal rows, so that the n-th copy of a row meets
// only the n-th copy on the other side, and the plain operator is applied
// to the numbered rows. Conditions avoid <>, the one comparison where the
// engine's two-valued nulls differ from SQLite's three values.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/lite_database.h"
#include "cursor/filters/compiled_condition.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace set_operations_differential_test {

using TRows = std::vector<std::vector<std::string>>;

using Lite = TLiteDatabase;

// Puts the defaults back: set operations matched in memory, unindexed
// conditions as filters, cached records copied without look-ups.
struct TInMemoryAgain {
  TInMemoryAgain() = default;
  TInMemoryAgain(const TInMemoryAgain&) = delete;
  TInMemoryAgain& operator=(const TInMemoryAgain&) = delete;
  ~TInMemoryAgain() {
    TDataQuery::SetSetOperationsInMemory(true);
    TDataQuery::SetSetOperationKeysLeftOut(true);
    TDataQuery::SetSetOperationTwinsDropped(true);
    TDataQuery::SetUnindexedWhereFilters(true);
    SetScansPeekCache(true);
    SetCompiledFilterConditions(true);
  }
};

const char* const kWords[] = {"x", "y", "zz"};
const char* const kTables[] = {"p", "q"};

class SetOperationsDifferential : public SqlDatabase {
 protected:
  void MakeTable(std::mt19937& Random, const std::string& Name, int Count) {
    CreateTable(Name, {{"i", ftInteger}, {"s", ftString, 6}});
    lite.Exec("CREATE TABLE " + Name + " (i INTEGER, s TEXT)");
    std::vector<std::vector<TCell>> rows;
    std::string inserts = "INSERT INTO " + Name + " VALUES ";
    for (int n = 0; n < Count; ++n) {
      auto number = [&](int Low, int High) {
        return std::uniform_int_distribution<int>(Low, High)(Random);
      };
      const bool iNull = number(0, 9) < 2;
      const int i = number(0, 4);
      const bool sNull = number(0, 9) < 2;
      const std::string s = kWords[number(0, 2)];
      rows.push_back({iNull ? TCell() : TCell(i), sNull ? TCell() : TCell(s)});
      inserts += std::string(n == 0 ? "" : ", ") + "(" + (iNull ? "NULL" : std::to_string(i)) +
                 ", " + (sNull ? "NULL" : "'" + s + "'") + ")";
    }
    Insert(Name, rows);
    lite.Exec(inserts);
  }

  // A WHERE clause in both dialects.
  static std::pair<std::string, std::string> Condition(std::mt19937& Random) {
    auto number = [&](int Low, int High) {
      return std::uniform_int_distribution<int>(Low, High)(Random);
    };
    const char* const ops[] = {"=", "<", ">", "<=", ">="};
    switch (number(0, 4)) {
      case 0:
        return {"", ""};
      case 1: {
        const std::string e =
            " WHERE i " + std::string(ops[number(0, 4)]) + " " + std::to_string(number(0, 4));
        return {e, e};
      }
      case 2: {
        const std::string op = ops[number(0, 4)];
        const std::string word = std::string("'") + kWords[number(0, 2)] + "'";
        // A null text orders as the empty text in the engine.
        return {" WHERE s " + op + " " + word,
                op == "=" ? " WHERE s = " + word : " WHERE IFNULL(s, '') " + op + " " + word};
      }
      case 3: {
        const std::string e = number(0, 1) == 0 ? " WHERE i IS NULL" : " WHERE s IS NOT NULL";
        return {e, e};
      }
      default: {
        const std::string e = " WHERE i >= " + std::to_string(number(0, 2)) + " OR s = '" +
                              kWords[number(0, 2)] + "'";
        return {e, e};
      }
    }
  }

  Lite lite;
};

TEST_F(SetOperationsDifferential, RandomChainsGiveSqlitesRows) {
  std::mt19937 random(20261213);
  auto number = [&](int Low, int High) {
    return std::uniform_int_distribution<int>(Low, High)(random);
  };
  MakeTable(random, "p", 40);
  MakeTable(random, "q", 30);
  const char* const columnSets[] = {"i", "s", "i, s"};
  const char* const kinds[] = {"UNION",         "UNION ALL", "INTERSECT",
                               "INTERSECT ALL", "EXCEPT",    "EXCEPT ALL"};
  int withRows = 0;
  for (int n = 0; n < 160 && !HasFailure(); ++n) {
    const std::string columns = columnSets[number(0, 2)];
    auto part = [&] {
      const std::string head = "SELECT " + columns + " FROM " + kTables[number(0, 1)];
      auto [e, l] = Condition(random);
      return std::make_pair(head + e, head + l);
    };
    auto [ours, acc] = part();
    const int parts = number(1, 3);
    for (int k = 0; k < parts; ++k) {
      const std::string kind = kinds[number(0, 5)];
      const auto [nextOurs, next] = part();
      ours += " " + kind + " " + nextOurs;
      if (kind == "INTERSECT ALL" || kind == "EXCEPT ALL") {
        const std::string numbered =
            "SELECT *, ROW_NUMBER() OVER (PARTITION BY " + columns + ") AS rn FROM (";
        acc = "SELECT " + columns + " FROM (" + numbered + acc + ") " +
              kind.substr(0, kind.size() - 4) + " " + numbered + next + "))";
      } else {
        acc = "SELECT * FROM (" + acc + ") " + kind + " SELECT * FROM (" + next + ")";
      }
    }
    std::string liteSql = "SELECT * FROM (" + acc + ")";
    const bool ordered = number(0, 2) == 0;
    if (ordered) {
      const std::string order = columns == "i, s" ? " ORDER BY i DESC, s" : " ORDER BY " + columns;
      const int top = number(0, 6);
      ours += order + " TOP " + std::to_string(top);
      liteSql += order + " LIMIT " + std::to_string(top);
    }
    SCOPED_TRACE(ours);
    TRows expected = lite.Query(liteSql);
    if (!ordered) std::sort(expected.begin(), expected.end());
    if (!expected.empty()) ++withRows;
    const bool distinctOnly = ours.find(" ALL ") == std::string::npos;
    const TInMemoryAgain again;
    std::vector<TRows> whole;
    struct TWay {
      const char* Name;
      bool InMemory;
      bool KeysLeftOut;
      std::int64_t RowsUpTo;
      bool TwinsDropped = true;
    };
    const TWay ways[] = {
        {"in memory", true, true, std::int64_t{1} << 20},
        {"in memory with keys", true, false, std::int64_t{1} << 20},
        // Filled without keys as for a merge in memory, then past the bound.
        {"indexed after a fill without keys", true, true, -1},
        // The general way throughout: merged through an index, conditions
        // tested per row, records read through the cache.
        {"indexed", false, false, std::int64_t{1} << 20},
        // Every repeat put in and dropped by the merge.
        {"in memory, repeats merged", true, true, std::int64_t{1} << 20, false},
        {"indexed after a fill with repeats", true, true, -1, false},
    };
    for (const TWay& way : ways) {
      TDataQuery::SetSetOperationsInMemory(way.InMemory, way.RowsUpTo);
      TDataQuery::SetSetOperationKeysLeftOut(way.KeysLeftOut);
      TDataQuery::SetSetOperationTwinsDropped(way.TwinsDropped);
      TDataQuery::SetUnindexedWhereFilters(way.InMemory);
      SetScansPeekCache(way.InMemory);
      SetCompiledFilterConditions(way.InMemory);
      auto statement = Prepare(ours);
      for (int run = 0; run < 2; ++run) {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        ASSERT_NE(result, nullptr);
        // A remote handle holds no parsed statement: the server parses.
        if (const TDataQuery* query = statement->DataQuery()) {
          EXPECT_EQ(query->MergedInMemory(), way.InMemory && way.RowsUpTo >= 0 && distinctOnly)
              << way.Name;
        }
        TRows got = Rows(*result);
        EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()), got.size());
        whole.push_back(AllColumns(*result));
        if (!ordered) std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "run " << run + 1 << " " << way.Name << "\n" << liteSql;
      }
    }
    // Each run of one handle beside the same run of the first way. Rows
    // of no order, whose keys tie on the record ID, come in record order:
    // a second run into a result emptied row by row (small, with its keys)
    // fills the freed slots in another order than one into a result
    // emptied whole. Such a second run is compared as a bag.
    for (std::size_t k = 2; k < whole.size(); ++k) {
      TRows mine = whole[k];
      TRows first = whole[k % 2];
      if (!ordered && k % 2 == 1) {
        std::sort(mine.begin(), mine.end());
        std::sort(first.begin(), first.end());
      }
      ASSERT_EQ(first, mine) << ways[k / 2].Name << ", run " << k % 2 + 1;
    }
  }
  EXPECT_GT(withRows, 100);
}

// IN and NOT IN sub-selects over values that are never null (the engine's
// two-valued nulls would differ), live and canned sub-select results.
TEST_F(SetOperationsDifferential, RandomInSubSelectsGiveSqlitesRows) {
  std::mt19937 random(20261214);
  auto number = [&](int Low, int High) {
    return std::uniform_int_distribution<int>(Low, High)(random);
  };
  MakeTable(random, "p", 40);
  MakeTable(random, "q", 12);
  int withRows = 0;
  for (int n = 0; n < 60 && !HasFailure(); ++n) {
    const bool onText = number(0, 2) == 0;
    const std::string column = onText ? "s" : "i";
    const char* const tested[] = {"i", "i + 1", "i * 2 - 1"};
    const char* const given[] = {"i", "i * 2", "i + 0"};
    const std::string outer = onText ? "s" : tested[number(0, 2)];
    const std::string inner = onText ? "s" : given[number(0, 2)];
    const std::string in = number(0, 1) == 0 ? " IN " : " NOT IN ";
    auto [e, l] = Condition(random);
    auto inside = [&](const std::string& Where) {
      const std::string notNull = column + " IS NOT NULL";
      return "(SELECT " + inner + " FROM q WHERE " + notNull +
             (Where.empty() ? "" : " AND (" + Where.substr(7) + ")") + ")";
    };
    const std::string head =
        "SELECT i, s FROM p WHERE " + column + " IS NOT NULL AND " + outer + in;
    const std::string ours = head + inside(e);
    const std::string theirs = head + inside(l);
    SCOPED_TRACE(ours);
    TRows expected = lite.Query(theirs);
    std::sort(expected.begin(), expected.end());
    if (!expected.empty()) ++withRows;
    auto statement = Prepare(ours);
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      ASSERT_NE(result, nullptr);
      TRows got = Rows(*result);
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, expected) << "run " << run + 1 << "\n" << theirs;
    }
  }
  EXPECT_GT(withRows, 30);
}

}  // namespace set_operations_differential_test
}  // namespace
}  // namespace vortaq::testing
