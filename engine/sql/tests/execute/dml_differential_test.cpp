// INSERT, UPDATE and DELETE against SQLite: random scripts run in both
// engines on the same starting rows, and after every statement the whole
// table must hold the same rows (compared as multisets) and the statement
// must report the same number of rows.
//
// The engine compares with two values, not three, so the conditions stay
// where both agree: no <> and no NOT, texts compared only for equality,
// and IS NULL spelled out. Keys are unique and never collide. Texts are
// short words, never empty.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {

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
    switch (Pick(0, 7)) {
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
  for (unsigned seed = 1; seed <= 12; ++seed) {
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
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
      auto statement = Prepare(text);
      statement->ExecuteStatement(result);
      const int liteRows = lite.Exec(text);
      EXPECT_EQ(statement->RowsAffected(), liteRows);
      const TRows ours = Table();
      ASSERT_EQ(ours, lite.Table());
    }
  }
}

}  // namespace
}  // namespace vortaq::testing
