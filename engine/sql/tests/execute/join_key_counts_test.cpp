// A join whose target shows nothing but its join column, its keys counted
// instead of its records read, against the same statement with the
// counting off (row for row) and against SQLite (as a bag, or in order
// where the ORDER BY places every row): grouped counts by a text of the
// driver, LEFT joins with values no record has, joins of three tables,
// the target's join column in the select list, null join values; shapes
// that read more of the target (another column, a WHERE or a second
// condition on it, a unique key) read its records. Each runs twice from
// one prepared statement, after changes in this session and in a
// transaction, and after another process changed the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace join_key_counts_test {

using TRows = std::vector<std::vector<std::string>>;

// Puts the default back, also when a check fails.
struct TCountAgain {
  TCountAgain() = default;
  TCountAgain(const TCountAgain&) = delete;
  TCountAgain& operator=(const TCountAgain&) = delete;
  ~TCountAgain() { TDataQuery::SetJoinKeysCounted(true); }
};

// p: products (id unique, a description and a category); i: items (a
// product, which many items share, some none, and a quantity), with an
// index of its product; o: orders that items point at by their order.
const char* const kSetup[] = {
    "CREATE TABLE p (id INTEGER NOT NULL, descr VARCHAR(12), cat VARCHAR(6), PRIMARY KEY (id))",
    "CREATE TABLE i (k INTEGER NOT NULL, ord INTEGER, prod INTEGER, qty INTEGER, PRIMARY KEY "
    "(k))",
    "CREATE TABLE o (id INTEGER NOT NULL, day INTEGER, PRIMARY KEY (id))",
    "CREATE INDEX i_prod ON i (prod)",
    "CREATE INDEX i_ord ON i (ord)",
};
const char* const kLiteSetup[] = {
    "CREATE TABLE p (id INTEGER, descr TEXT, cat TEXT)",
    "CREATE TABLE i (k INTEGER, ord INTEGER, prod INTEGER, qty INTEGER)",
    "CREATE TABLE o (id INTEGER, day INTEGER)",
};

struct TShape {
  const char* Engine;
  const char* Lite;
  // Whether the keys are counted.
  bool Counted;
  // Compared in order too (the ORDER BY places every row).
  bool Ordered = false;
};

const TShape kShapes[] = {
    {"SELECT p.descr, COUNT(*) FROM i INNER JOIN p ON p.id = i.prod GROUP BY p.descr",
     "SELECT p.descr, COUNT(*) FROM i INNER JOIN p ON p.id = i.prod GROUP BY p.descr", true},
    {"SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id GROUP BY p.cat ORDER BY p.cat",
     "SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id GROUP BY p.cat ORDER BY p.cat",
     true, true},
    {"SELECT p.id, i.prod FROM p INNER JOIN i ON i.prod = p.id WHERE p.cat = 'c1'",
     "SELECT p.id, i.prod FROM p INNER JOIN i ON i.prod = p.id WHERE p.cat = 'c1'", true},
    {"SELECT p.id, COUNT(i.prod) FROM p LEFT OUTER JOIN i ON i.prod = p.id GROUP BY p.id",
     "SELECT p.id, COUNT(i.prod) FROM p LEFT OUTER JOIN i ON i.prod = p.id GROUP BY p.id", true},
    {"SELECT p.id, i.prod FROM p LEFT OUTER JOIN i ON i.prod = p.id WHERE p.id > 40",
     "SELECT p.id, i.prod FROM p LEFT OUTER JOIN i ON i.prod = p.id WHERE p.id > 40", true},
    {"SELECT o.day, COUNT(*) FROM o INNER JOIN i ON i.ord = o.id GROUP BY o.day",
     "SELECT o.day, COUNT(*) FROM o INNER JOIN i ON i.ord = o.id GROUP BY o.day", true},
    {"SELECT COUNT(*) FROM p INNER JOIN i ON i.prod = p.id WHERE p.id BETWEEN 5 AND 9",
     "SELECT COUNT(*) FROM p INNER JOIN i ON i.prod = p.id WHERE p.id BETWEEN 5 AND 9", true},
    {"SELECT DISTINCT p.cat FROM p INNER JOIN i ON i.prod = p.id",
     "SELECT DISTINCT p.cat FROM p INNER JOIN i ON i.prod = p.id", true},
    // More of the target is read: its records.
    {"SELECT p.descr, SUM(i.qty) FROM i INNER JOIN p ON p.id = i.prod GROUP BY p.descr",
     "SELECT p.descr, SUM(i.qty) FROM i INNER JOIN p ON p.id = i.prod GROUP BY p.descr", false},
    {"SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id WHERE i.qty > 5 GROUP BY p.cat",
     "SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id WHERE i.qty > 5 GROUP BY p.cat",
     false},
    {"SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id AND i.qty < 3 GROUP BY p.cat",
     "SELECT p.cat, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id AND i.qty < 3 GROUP BY p.cat",
     false},
    {"SELECT p.id, i.k FROM p INNER JOIN i ON i.prod = p.id WHERE p.id < 4",
     "SELECT p.id, i.k FROM p INNER JOIN i ON i.prod = p.id WHERE p.id < 4", false},
    {"SELECT i.k, p.descr FROM i INNER JOIN p ON p.id = i.prod WHERE i.k < 30",
     "SELECT i.k, p.descr FROM i INNER JOIN p ON p.id = i.prod WHERE i.k < 30", false},
};

class JoinKeyCounts : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    for (const char* sql : kSetup) Run(sql);
    for (const char* sql : kLiteSetup) lite.Exec(sql);
    for (int id = 1; id <= 60; ++id)
      Both("INSERT INTO p VALUES (" + std::to_string(id) + ", 'd" + std::to_string(id % 17) +
           "', 'c" + std::to_string(id % 4) + "')");
    for (int id = 1; id <= 80; ++id)
      Both("INSERT INTO o VALUES (" + std::to_string(id) + ", " + std::to_string(id % 9) + ")");
    // Products above 50 are never sold; items' record order follows no
    // product.
    for (int k = 1; k <= 500; ++k)
      Both("INSERT INTO i VALUES (" + std::to_string(k) + ", " + std::to_string(k % 83 + 1) +
           ", " + std::to_string(k * 37 % 50 + 1) + ", " + std::to_string(k % 10) + ")");
    // Freed slots taken again.
    Both("DELETE FROM i WHERE k BETWEEN 100 AND 160");
    for (int k = 600; k < 640; ++k)
      Both("INSERT INTO i VALUES (" + std::to_string(k) + ", " + std::to_string(k % 7 + 1) +
           ", " + std::to_string(k % 3 + 1) + ", 1)");
  }

  void TearDown() override {
    TDataQuery::SetJoinKeysCounted(true);
    SqlDatabase::TearDown();
  }

  void Both(const std::string& Sql) {
    Run(Sql);
    lite.Exec(Sql);
  }

  struct TRuns {
    std::vector<TRows> Rows;
    bool Counted = false;
  };
  TRuns RunTwice(const std::string& Sql, bool On) {
    const TCountAgain again;
    TDataQuery::SetJoinKeysCounted(On);
    auto statement = Prepare(Sql);
    TRuns runs;
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) break;
      runs.Counted = statement->DataQuery()->JoinKeysCounted();
      runs.Rows.push_back(Rows(*result));
    }
    return runs;
  }

  // Every shape both ways; with Paths, each counted as it should be.
  void CompareAll(bool Paths = true) {
    for (const TShape& shape : kShapes) {
      SCOPED_TRACE(shape.Engine);
      TRows expected = lite.Query(shape.Lite);
      const TRuns counted = RunTwice(shape.Engine, true);
      const TRuns read = RunTwice(shape.Engine, false);
      if (Paths) {
        EXPECT_EQ(counted.Counted, shape.Counted);
      }
      EXPECT_FALSE(read.Counted);
      ASSERT_EQ(counted.Rows.size(), 2u);
      EXPECT_EQ(counted.Rows, read.Rows);
      for (TRows got : counted.Rows) {
        if (!shape.Ordered) {
          std::sort(got.begin(), got.end());
          std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(got, expected);
      }
    }
  }

  TLiteDatabase lite;
};

TEST_F(JoinKeyCounts, CountedKeysGiveTheRowsOfTheRecordsRead) {
  CompareAll();
}

TEST_F(JoinKeyCounts, AfterChangesInThisSessionAndInATransaction) {
  // A product's items gone, a new product sold many times, an item moved.
  Both("DELETE FROM i WHERE prod = 7");
  for (int k = 700; k < 760; ++k)
    Both("INSERT INTO i VALUES (" + std::to_string(k) + ", 1, 55, 2)");
  Both("UPDATE i SET prod = 59 WHERE k = 3");
  CompareAll();
  Run("START TRANSACTION");
  lite.Exec("BEGIN");
  Both("DELETE FROM i WHERE prod = 55 AND k < 730");
  Both("INSERT INTO i VALUES (900, 2, 58, 3)");
  CompareAll();
  Run("ROLLBACK");
  lite.Exec("ROLLBACK");
  CompareAll();
  // Empty, the target may drive the joins instead.
  Both("DELETE FROM i");
  CompareAll(false);
}

TEST_F(JoinKeyCounts, NullJoinValuesCountAsTheRecordsRead) {
  // This engine's seek on a null value: whatever the records give, the
  // counted keys give too.
  Run("INSERT INTO i VALUES (950, 1, NULL, 1)");
  Run("INSERT INTO i VALUES (951, 1, NULL, 1)");
  Run("CREATE TABLE q (id INTEGER NOT NULL, v INTEGER, PRIMARY KEY (id))");
  Run("INSERT INTO q VALUES (1, NULL)");
  Run("INSERT INTO q VALUES (2, 5)");
  Run("INSERT INTO q VALUES (3, NULL)");
  const char* const shapes[] = {
      "SELECT q.id, COUNT(i.prod) FROM q LEFT OUTER JOIN i ON i.prod = q.v GROUP BY q.id",
      "SELECT q.id, i.prod FROM q INNER JOIN i ON i.prod = q.v",
  };
  for (const char* sql : shapes) {
    SCOPED_TRACE(sql);
    const TRuns counted = RunTwice(sql, true);
    const TRuns read = RunTwice(sql, false);
    EXPECT_TRUE(counted.Counted);
    EXPECT_EQ(counted.Rows, read.Rows);
  }
}

// One prepared statement run again after another process changed the
// target: each run, counted or read, gives the same rows.
class JoinKeyCountsUnderChange : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    for (const char* sql : kSetup) Run(sql);
    for (int id = 1; id <= 20; ++id)
      Run("INSERT INTO p VALUES (" + std::to_string(id) + ", 'd" + std::to_string(id % 6) +
          "', 'c')");
    for (int k = 1; k <= 200; ++k)
      Run("INSERT INTO i VALUES (" + std::to_string(k) + ", 1, " + std::to_string(k % 20 + 1) +
          ", 1)");
    engine->CloseDataSession(session);
    session = nullptr;
  }

  TempFolder childPrivate;
};

TEST_F(JoinKeyCountsUnderChange, AnotherProcessChangesTheTargetBetweenRuns) {
  const TCountAgain again;
  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
  const char* const sql =
      "SELECT p.descr, COUNT(*) FROM p INNER JOIN i ON i.prod = p.id GROUP BY p.descr";
  TQueryStatement counted(*db.directory);
  counted.PrepareStatement(sql);
  TQueryStatement read(*db.directory);
  read.PrepareStatement(sql);
  const char* const changes[] = {
      "INSERT INTO i VALUES (1000, 1, 3, 1)",
      "DELETE FROM i WHERE prod = 4",
      "UPDATE i SET prod = 5 WHERE k < 50",
      "DELETE FROM i WHERE k > 100",
  };
  TRows before;
  const auto compare = [&] {
    TDataQuery::SetJoinKeysCounted(true);
    TDataCursor* result = nullptr;
    counted.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(counted.DataQuery()->JoinKeysCounted());
    TRows rows = Rows(*result);
    TDataQuery::SetJoinKeysCounted(false);
    read.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), rows);
    EXPECT_NE(rows, before);
    before = rows;
  };
  CompareAroundOtherProcessChanges(folder.Engine(), childPrivate.Engine(),
                                   {std::begin(changes), std::end(changes)}, compare);
}

}  // namespace join_key_counts_test
}  // namespace
}  // namespace vortaq::testing
