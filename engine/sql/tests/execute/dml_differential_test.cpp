// INSERT, UPDATE and DELETE against SQLite: random scripts run in both
// engines on the same starting rows, and after every statement the whole
// table must hold the same rows (compared as multisets) and the statement
// must report the same number of rows. An UPDATE or DELETE of the plain
// scripts runs a second time on its handle, and both engines again.
//
// Joined statements change t through a second table j. A joined DELETE is
// SQLite's DELETE ... WHERE EXISTS (or NOT EXISTS for the rows an outer
// join leaves without a match): each record is deleted once, however many
// rows of j meet it. A joined UPDATE changes its target once per joined
// row, SQLite's UPDATE ... FROM once per target row: they are compared
// where each row of t meets at most one row of j (joined on j's unique
// key), or where the new values are constants and do not depend on how
// often they are stored (and then only the tables, not the row counts).
// Join columns are never null: this engine's join matches null to null.
// The joined scripts run three times: with the seeks into j's unique key
// kept per value, with every row seeking, and with t always driving (an
// UPDATE of columns outside t's indexes may otherwise read t from j).
//
// The engine compares with two values, not three, so the conditions stay
// where both agree: no <> and no NOT, texts compared only for equality,
// and IS NULL spelled out. Keys are unique and never collide. Texts are
// short words, never empty.
//
// IN sub-selects read j or t itself. This engine's IN is two-valued: a
// null outer value is IN a sub-select that yields a null, a value is IN
// when one of the sub-select's values equals it, and NOT IN is exactly
// the opposite of IN. SQLite's IN is three-valued, so its side spells
// that out: (x IS NOT NULL AND x IN (SELECT c ... AND c IS NOT NULL)) OR
// (x IS NULL AND EXISTS (SELECT 1 ... AND c IS NULL)). Both sub-selects
// are uncorrelated, so SQLite reads t as it stood before the statement,
// as this engine does (a correlated EXISTS over t would see SQLite's own
// earlier changes in an UPDATE). These scripts run twice: with an indexed
// IN's values walked along the leaves in one pass, and with a descent per
// value.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cursor/cursor/record_locks_ahead.h"
#include "cursor/optimizer/optimizer.h"
#include "sql/statements/data_query.h"
#include "support/lite_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace dml_differential_test {

using TRows = std::vector<std::vector<std::string>>;

const char* const kWords[] = {"ab", "abc", "b", "ba", "bcd", "c"};

class Lite {
 public:
  Lite() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  ~Lite() { sqlite3_close(db_); }
  Lite(const Lite&) = delete;
  Lite& operator=(const Lite&) = delete;

  // Runs Sql; the rows it changed.
  int Exec(const std::string& Sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << Sql << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
    return sqlite3_changes(db_);
  }

  TRows Table() {
    TRows rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT k, i, s FROM t", -1, &statement, nullptr), SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < 3; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL)
          row.emplace_back("NULL");
        else
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

class DmlDifferential : public SqlDatabase {
 protected:
  TRows Table() {
    TDataCursor cursor(*directory);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    TRows rows = Rows(cursor);
    cursor.CloseCursor(false);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::string Word() { return kWords[Pick(0, 5)]; }
  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(random); }

  std::string Condition() {
    switch (Pick(0, 8)) {
      case 8:
        return "k = " + std::to_string(Pick(-1, nextKey));
      case 0:
        return "i > " + std::to_string(Pick(-3, 8));
      case 1:
        return "i = " + std::to_string(Pick(-3, 8));
      case 2:
        return "s = '" + Word() + "'";
      case 3:
        return "k < " + std::to_string(Pick(0, nextKey));
      case 4:
        return "i IS NULL";
      case 5:
        return "(" + Condition() + " AND " + Condition() + ")";
      case 6:
        return "(" + Condition() + " OR " + Condition() + ")";
      default:
        return "i + k > " + std::to_string(Pick(0, nextKey));
    }
  }

  std::string Value() {
    if (Pick(0, 5) == 0) return "NULL";
    return std::to_string(Pick(-3, 8));
  }

  std::string Text() { return Pick(0, 5) == 0 ? "NULL" : "'" + Word() + "'"; }

  // One statement in both dialects (they are the same here).
  std::string Statement() {
    switch (Pick(0, 6)) {
      case 0:
      case 1:
        return "INSERT INTO t (k, i, s) VALUES (" + std::to_string(nextKey++) + ", " + Value() +
               ", " + Text() + ")";
      case 2:
        return "UPDATE t SET i = i + " + std::to_string(Pick(-2, 2)) + " WHERE " + Condition();
      case 3:
        return "UPDATE t SET s = " + Text() + ", i = " + Value() + " WHERE " + Condition();
      case 4:
        return "DELETE FROM t WHERE " + Condition();
      case 5: {
        const int offset = nextKey;
        nextKey *= 2;
        return "INSERT INTO t SELECT k + " + std::to_string(offset) + ", i, s FROM t WHERE " +
               Condition();
      }
      default:
        return "UPDATE t SET i = k, s = NULL WHERE " + Condition();
    }
  }

  std::mt19937 random;
  int nextKey = 0;
};

TEST_F(DmlDifferential, RandomScriptsLeaveTheSameTable) {
  CreateTable("t", {{"k", ftInteger}, {"i", ftInteger}, {"s", ftString, 10}},
              {{"", {1}, true}, {"ByI", {2}}});
  Lite lite;
  lite.Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, i INTEGER, s TEXT)");
  // Each script with the point seek of a key equality on and off.
  // The integer values set straight, the record kept from its first read
  // for the write and the record locks taken ahead go on and off with it.
  struct TSeekReset {
    ~TSeekReset() {
      TDataQuery::SetChangePointSeek(true);
      TDataQuery::SetDirectIntegerSets(true);
      SetWritesKeepRead(true);
      SetRecordLocksAhead(true);
    }
  } seekReset;
  for (unsigned run = 2; run <= 25; ++run) {
    const unsigned seed = run / 2;
    TDataQuery::SetChangePointSeek(run % 2 == 0);
    TDataQuery::SetDirectIntegerSets(run % 2 == 0);
    SetWritesKeepRead(run % 2 == 0);
    SetRecordLocksAhead(run % 2 == 0);
    random.seed(seed);
    std::unique_ptr<TQueryStatement> clear = Prepare("DELETE FROM t");
    TDataCursor* result = nullptr;
    clear->ExecuteStatement(result);
    lite.Exec("DELETE FROM t");
    nextKey = 0;
    for (int n = 0; n < 20; ++n) {
      const std::string insert = "INSERT INTO t (k, i, s) VALUES (" + std::to_string(nextKey++) +
                                 ", " + Value() + ", " + Text() + ")";
      Prepare(insert)->ExecuteStatement(result);
      lite.Exec(insert);
    }
    for (int step = 0; step < 30 && nextKey < 100000; ++step) {
      const std::string text = Statement();
      SCOPED_TRACE("seed " + std::to_string(seed) + (run % 2 == 0 ? "" : " without the seek") +
                   ": " + text);
      auto statement = Prepare(text);
      // An UPDATE or DELETE runs again on its handle, over what its first
      // run left (an INSERT would repeat its keys).
      const int runs = text.rfind("INSERT", 0) == 0 ? 1 : 2;
      for (int again = 0; again < runs; ++again) {
        SCOPED_TRACE(again == 0 ? "first run" : "second run");
        statement->ExecuteStatement(result);
        const int liteRows = lite.Exec(text);
        EXPECT_EQ(statement->RowsAffected(), liteRows);
        const TRows ours = Table();
        ASSERT_EQ(ours, lite.Table());
      }
    }
  }
}

class JoinedDmlDifferential : public DmlDifferential {
 protected:
  // Makes t and its second table j in both engines; j's values may be
  // null when NullableJ.
  void CreateTwoTables(TLiteDatabase& Lite, bool NullableJ) {
    CreateTable("t", {{"k", ftInteger}, {"i", ftInteger}, {"s", ftString, 10}},
                {{"", {1}, true}, {"ByI", {2}}});
    CreateTable("j", {{"jk", ftInteger}, {"ji", ftInteger}, {"js", ftString, 10}},
                {{"", {1}, true}});
    Lite.Exec("CREATE TABLE t (k INTEGER PRIMARY KEY, i INTEGER, s TEXT)");
    Lite.Exec(NullableJ ? "CREATE TABLE j (jk INTEGER PRIMARY KEY, ji INTEGER, js TEXT)"
                        : "CREATE TABLE j (jk INTEGER PRIMARY KEY, ji INTEGER NOT NULL, "
                          "js TEXT NOT NULL)");
  }

  // Empties both tables in both engines and refills them: 20 rows of t,
  // and j on keys 1 to 3 apart below 30, its two values from JValues.
  void Refill(TLiteDatabase& Lite, const std::function<std::string()>& JValues) {
    TDataCursor* result = nullptr;
    auto both = [&](const std::string& Text) {
      Prepare(Text)->ExecuteStatement(result);
      Lite.Exec(Text);
    };
    both("DELETE FROM t");
    both("DELETE FROM j");
    nextKey = 0;
    for (int n = 0; n < 20; ++n) {
      both("INSERT INTO t (k, i, s) VALUES (" + std::to_string(nextKey++) + ", " + Value() + ", " +
           Text() + ")");
    }
    for (int jk = 0; jk < 30; jk += Pick(1, 3)) {
      both("INSERT INTO j (jk, ji, js) VALUES (" + std::to_string(jk) + ", " + JValues() + ")");
    }
  }

  // A condition on j alone.
  std::string JoinedCondition() {
    switch (Pick(0, 3)) {
      case 0:
        return "j.ji > " + std::to_string(Pick(-3, 8));
      case 1:
        return "j.js = '" + Word() + "'";
      case 2:
        return "j.jk < " + std::to_string(Pick(0, nextKey));
      default:
        return "(j.ji < " + std::to_string(Pick(-3, 8)) + " OR t.i > " +
               std::to_string(Pick(-3, 8)) + ")";
    }
  }

  // One statement in this engine's form and in SQLite's; Counted: whether
  // the rows reported must agree.
  struct TPair {
    std::string Ours;
    std::string Lite;
    bool Counted = true;
  };

  TPair JoinedStatement() {
    const std::string on = JoinedCondition();
    const std::string cond = Condition();
    switch (Pick(0, 8)) {
      case 0:
        return {"DELETE FROM t, j WHERE t.i = j.ji AND " + on,
                "DELETE FROM t WHERE EXISTS (SELECT 1 FROM j WHERE t.i = j.ji AND " + on + ")"};
      case 1:
        return {"DELETE FROM t JOIN j ON t.k = j.jk WHERE " + cond,
                "DELETE FROM t WHERE (" + cond + ") AND EXISTS (SELECT 1 FROM j WHERE t.k = j.jk)"};
      case 2:
        return {
            "DELETE FROM t LEFT OUTER JOIN j ON t.i = j.ji WHERE j.ji IS NULL AND " + cond,
            "DELETE FROM t WHERE (" + cond + ") AND NOT EXISTS (SELECT 1 FROM j WHERE t.i = j.ji)"};
      case 3:
        return {"UPDATE t SET i = j.ji, s = j.js FROM t, j WHERE t.k = j.jk AND " + on,
                "UPDATE t SET i = j.ji, s = j.js FROM j WHERE t.k = j.jk AND " + on};
      case 4:
        return {"UPDATE t SET i = t.i + j.ji FROM t INNER JOIN j ON t.k = j.jk WHERE " + cond,
                "UPDATE t SET i = t.i + j.ji FROM j WHERE t.k = j.jk AND (" + cond + ")"};
      case 5: {
        const std::string value = std::to_string(Pick(-3, 8));
        return {"UPDATE t SET s = 'w', i = " + value + " FROM t, j WHERE t.i = j.ji AND " + on,
                "UPDATE t SET s = 'w', i = " + value + " FROM j WHERE t.i = j.ji AND " + on, false};
      }
      case 6: {
        // t reached from j by key or through ByI, when j is the smaller.
        const std::string by = Pick(0, 1) == 0 ? "t.k" : "t.i";
        return {"UPDATE t SET s = j.js FROM t, j WHERE " + by + " = j.jk AND " + on,
                "UPDATE t SET s = j.js FROM j WHERE " + by + " = j.jk AND " + on};
      }
      case 7:
        return {"INSERT INTO t (k, i, s) VALUES (" + std::to_string(nextKey++) + ", " +
                    std::to_string(Pick(-3, 8)) + ", " + Text() + ")",
                ""};
      default: {
        const std::string text = Statement();
        return {text, text};
      }
    }
  }
};

TEST_F(JoinedDmlDifferential, RandomJoinedScriptsLeaveTheSameTables) {
  TLiteDatabase lite;
  CreateTwoTables(lite, false);
  auto sorted = [](TLiteDatabase::TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  };
  TDataCursor* result = nullptr;
  // With the seeks into j's key kept per value, with every row seeking,
  // and with t always driving.
  struct TRestore {
    ~TRestore() {
      TDataQuery::SetChangeSeeksKept(false);
      TDataQuery::SetChangeTargetJoined(true);
    }
  } restore;
  for (unsigned run = 0; run < 36; ++run) {
    const unsigned seed = run % 12 + 1;
    TDataQuery::SetChangeSeeksKept(run < 12);
    TDataQuery::SetChangeTargetJoined(run < 24);
    random.seed(seed);
    // j's keys are distinct keys of t and beyond; its values repeat.
    Refill(lite, [&] { return std::to_string(Pick(-3, 8)) + ", '" + Word() + "'"; });
    const TLiteDatabase::TRows j = sorted(lite.Query("SELECT jk, ji, js FROM j"));
    for (int step = 0; step < 30 && nextKey < 100000; ++step) {
      TPair pair = JoinedStatement();
      if (pair.Lite.empty()) pair.Lite = pair.Ours;
      SCOPED_TRACE("seed " + std::to_string(seed) +
                   (run < 12 ? ", seeks kept: " : run < 24 ? ": " : ", t drives: ") + pair.Ours);
      auto statement = Prepare(pair.Ours);
      statement->ExecuteStatement(result);
      const int liteRows = lite.Exec(pair.Lite);
      if (pair.Counted) {
        EXPECT_EQ(statement->RowsAffected(), liteRows);
      }
      ASSERT_EQ(Table(), sorted(lite.Query("SELECT k, i, s FROM t")));
      ASSERT_EQ(SortedTable("j"), j);
    }
  }
}

class SubSelectDmlDifferential : public JoinedDmlDifferential {
 protected:
  // A condition on the sub-select's table.
  std::string InnerCondition(bool OverT) {
    const std::string k = OverT ? "k" : "jk";
    const std::string i = OverT ? "i" : "ji";
    const std::string s = OverT ? "s" : "js";
    switch (Pick(0, 5)) {
      case 0:
        return i + " > " + std::to_string(Pick(-3, 8));
      case 1:
        return i + " = " + std::to_string(Pick(-3, 8));
      case 2:
        return s + " = '" + Word() + "'";
      case 3:
        return k + " < " + std::to_string(Pick(0, nextKey));
      case 4:
        return i + " IS NULL";
      default:
        return "(" + k + " > " + std::to_string(Pick(0, nextKey)) + " OR " + i + " > " +
               std::to_string(Pick(-3, 8)) + ")";
    }
  }

  // x [NOT] IN (SELECT ...) over j or over t, in both dialects.
  TPair InCondition() {
    const bool overT = Pick(0, 1) == 0;
    const bool negated = Pick(0, 2) == 0;
    std::string outer;
    std::string column;
    switch (Pick(0, 3)) {
      case 0:
        outer = "i";
        column = overT ? "k" : "jk";
        break;
      case 1:
        outer = "k";
        column = overT ? "i" : "ji";
        break;
      case 2:
        outer = "s";
        column = overT ? "s" : "js";
        break;
      default:
        outer = "i + 1";
        column = overT ? "i" : "ji";
        break;
    }
    const std::string from = overT ? " FROM t" : " FROM j";
    const std::string where = Pick(0, 3) != 0 ? InnerCondition(overT) : "";
    const std::string ours = outer + (negated ? " NOT IN " : " IN ") + "(SELECT " + column + from +
                             (where.empty() ? "" : " WHERE " + where) + ")";
    const std::string inner = where.empty() ? "" : "(" + where + ") AND ";
    const std::string lite =
        std::string(negated ? "NOT " : "") + "((" + outer + ") IS NOT NULL AND (" + outer +
        ") IN (SELECT " + column + from + " WHERE " + inner + column + " IS NOT NULL) OR (" +
        outer + ") IS NULL AND EXISTS (SELECT 1" + from + " WHERE " + inner + column + " IS NULL))";
    return {ours, lite};
  }

  TPair SubSelectStatement() {
    const TPair in = InCondition();
    switch (Pick(0, 5)) {
      case 0:
        return {"DELETE FROM t WHERE " + in.Ours, "DELETE FROM t WHERE " + in.Lite};
      case 1: {
        const std::string cond = Condition();
        return {"DELETE FROM t WHERE " + cond + " OR " + in.Ours,
                "DELETE FROM t WHERE " + cond + " OR " + in.Lite};
      }
      case 2:
        return {"UPDATE t SET i = i + 1 WHERE " + in.Ours,
                "UPDATE t SET i = i + 1 WHERE " + in.Lite};
      case 3: {
        const std::string text = Text();
        const std::string cond = Condition();
        return {"UPDATE t SET s = " + text + " WHERE " + cond + " AND " + in.Ours,
                "UPDATE t SET s = " + text + " WHERE " + cond + " AND " + in.Lite};
      }
      case 4: {
        // New keys: a sub-select over t must still see the old ones.
        const int offset = nextKey;
        nextKey *= 2;
        const std::string set = "UPDATE t SET k = k + " + std::to_string(offset) + " WHERE ";
        return {set + in.Ours, set + in.Lite};
      }
      default: {
        const int offset = nextKey;
        nextKey *= 2;
        const std::string insert =
            "INSERT INTO t SELECT k + " + std::to_string(offset) + ", i, s FROM t WHERE ";
        return {insert + in.Ours, insert + in.Lite};
      }
    }
  }
};

TEST_F(SubSelectDmlDifferential, RandomInSubSelectsLeaveTheSameTables) {
  TLiteDatabase lite;
  CreateTwoTables(lite, true);
  auto sorted = [](TLiteDatabase::TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  };
  TDataCursor* result = nullptr;
  // The indexed IN's values walked in key order in one pass, then each
  // looked up by a descent of its own.
  struct TRestore {
    ~TRestore() { SetSubSelectRangesInOneWalk(true); }
  } restore;
  for (unsigned run = 0; run < 24; ++run) {
    const unsigned seed = run % 12 + 1;
    SetSubSelectRangesInOneWalk(run < 12);
    random.seed(seed);
    // j's values repeat and may be null.
    Refill(lite, [&] { return Value() + ", " + Text(); });
    for (int step = 0; step < 30 && nextKey < 100000; ++step) {
      const TPair pair = Pick(0, 3) == 0 ? TPair{Statement(), ""} : SubSelectStatement();
      const std::string& liteText = pair.Lite.empty() ? pair.Ours : pair.Lite;
      SCOPED_TRACE("seed " + std::to_string(seed) + (run < 12 ? ": " : ", a descent per value: ") +
                   pair.Ours + " / " + liteText);
      auto statement = Prepare(pair.Ours);
      statement->ExecuteStatement(result);
      const int liteRows = lite.Exec(liteText);
      EXPECT_EQ(statement->RowsAffected(), liteRows);
      ASSERT_EQ(Table(), sorted(lite.Query("SELECT k, i, s FROM t")));
    }
  }
}

}  // namespace dml_differential_test
}  // namespace
}  // namespace vortaq::testing
