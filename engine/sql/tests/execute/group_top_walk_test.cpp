// A GROUP BY with TOP ordered by its grouping columns, read along an index
// of those columns and stopped once the groups kept are whole, against
// SQLite and against the same statement with that walk off: the same rows
// in the same order, on a first and a second run of one prepared
// statement, over a table with null group keys, deleted records and
// reused slots, ascending and descending indexes and a two-column one;
// with HAVING (which must not stop the walk at groups it drops), a WHERE,
// TOP beyond the number of groups, and shapes the walk must leave alone
// (ties in the ORDER BY, an aggregate in it, a text key). Sums of floats
// that depend on the order they are added in come out to the same bits
// both ways. Another process changes the table between the runs of a
// prepared statement, and an emptied table gives no group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/lite_database.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace group_top_walk_test {

using TRows = std::vector<std::vector<std::string>>;

// Puts the default back, also when a check fails.
struct TWalkAgain {
  TWalkAgain() = default;
  TWalkAgain(const TWalkAgain&) = delete;
  TWalkAgain& operator=(const TWalkAgain&) = delete;
  ~TWalkAgain() { TDataQuery::SetGroupTopWalk(true); }
};

// g leads an ascending index, e a descending one, (g, e) a third; f holds
// quarters (exact in binary, printed alike by both engines), x sevenths
// (whose sums depend on the order they are added in), s short words.
const char* const kTable =
    "CREATE TABLE t (k INTEGER NOT NULL, g INTEGER, e INTEGER, f FLOAT, x FLOAT, i INTEGER, "
    "s VARCHAR(8), PRIMARY KEY (k))";
const char* const kLiteTable =
    "CREATE TABLE t (k INTEGER, g INTEGER, e INTEGER, f REAL, x REAL, i INTEGER, s TEXT)";
const char* const kIndexes[] = {
    "CREATE INDEX t_g ON t (g)",
    "CREATE INDEX t_e ON t (e DESC)",
    "CREATE INDEX t_ge ON t (g, e)",
    "CREATE INDEX t_s ON t (s)",
};

// The row of K: group keys repeat, nulls among them.
std::string RowOf(int K) {
  const auto value = [&](int Every, int Modulo, int Shift) {
    return K % Every == 0 ? std::string("NULL") : std::to_string((K * 7 + Shift) % Modulo - Shift);
  };
  const char* const words[] = {"ab", "b", "ca", "d"};
  return "INSERT INTO t VALUES (" + std::to_string(K) + ", " + value(11, 23, 4) + ", " +
         value(13, 9, 2) + ", " + std::to_string((K * 37 % 400 - 200) / 4.0) + ", " +
         std::to_string((K % 97) / 7.0) + ", " + value(5, 1000, 300) + ", " +
         (K % 6 == 0 ? "NULL" : std::string("'") + words[K % 4] + "'") + ")";
}

// The visible rows of a result with every float in all its bits.
TRows ExactRows(TDataCursor& Cursor) {
  TRows rows;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
      const TFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(i);
      if (field.Hidden != 0) continue;
      if (field.DataType != ftFloat) {
        row.push_back(FieldText(Cursor, i, record.data()));
        continue;
      }
      double value = 0;
      bool blank = false;
      Cursor.GetField(i, record.data(), &value, blank);
      char text[64];
      std::snprintf(text, sizeof text, "%a", value);
      row.push_back(blank ? "NULL" : text);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

struct TShape {
  const char* Engine;
  const char* Lite;
  // Whether the walk along the index stops this one early.
  bool Walked;
  // Groups tie in the ORDER BY: their order is compared with the walk off
  // alone, their bag with SQLite's.
  bool Ties = false;
};

const TShape kShapes[] = {
    {"SELECT g, COUNT(*), SUM(f), MIN(i), MAX(f) FROM t GROUP BY g ORDER BY g TOP 5",
     "SELECT g, COUNT(*), SUM(f), MIN(i), MAX(f) FROM t GROUP BY g ORDER BY g LIMIT 5", true},
    {"SELECT g, AVG(f), COUNT(i) FROM t GROUP BY g ORDER BY g DESC TOP 4",
     "SELECT g, AVG(f), COUNT(i) FROM t GROUP BY g ORDER BY g DESC LIMIT 4", true},
    {"SELECT e, SUM(i), COUNT(*) FROM t GROUP BY e ORDER BY e DESC TOP 3",
     "SELECT e, SUM(i), COUNT(*) FROM t GROUP BY e ORDER BY e DESC LIMIT 3", true},
    {"SELECT e, SUM(f) FROM t GROUP BY e ORDER BY e TOP 3",
     "SELECT e, SUM(f) FROM t GROUP BY e ORDER BY e LIMIT 3", true},
    {"SELECT g, e, COUNT(*), MAX(i) FROM t GROUP BY g, e ORDER BY g, e TOP 12",
     "SELECT g, e, COUNT(*), MAX(i) FROM t GROUP BY g, e ORDER BY g, e LIMIT 12", true},
    {"SELECT g, e, SUM(f) FROM t GROUP BY e, g ORDER BY g DESC, e DESC TOP 7",
     "SELECT g, e, SUM(f) FROM t GROUP BY e, g ORDER BY g DESC, e DESC LIMIT 7", true},
    // More TOP than groups: every group, the null one too.
    {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g TOP 500",
     "SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g LIMIT 500", true},
    {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g DESC TOP 1",
     "SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g DESC LIMIT 1", true},
    // HAVING drops groups: the walk goes on past them.
    {"SELECT g, COUNT(*), SUM(i) FROM t GROUP BY g HAVING SUM(i) > 3000 ORDER BY g TOP 3",
     "SELECT g, COUNT(*), SUM(i) FROM t GROUP BY g HAVING IFNULL(SUM(i) > 3000, 0) ORDER BY g "
     "LIMIT 3",
     true},
    {"SELECT g, AVG(f) FROM t GROUP BY g HAVING AVG(f) < 0 ORDER BY g DESC TOP 2",
     "SELECT g, AVG(f) FROM t GROUP BY g HAVING IFNULL(AVG(f) < 0, 0) ORDER BY g DESC LIMIT 2",
     true},
    {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1000 ORDER BY g TOP 3",
     "SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) > 1000 ORDER BY g LIMIT 3", true},
    // A WHERE no index serves is tested on each row of the walk.
    {"SELECT g, SUM(f * 2), COUNT(*) FROM t WHERE i > 100 GROUP BY g ORDER BY g TOP 4",
     "SELECT g, SUM(f * 2), COUNT(*) FROM t WHERE IFNULL(i > 100, 0) GROUP BY g ORDER BY g "
     "LIMIT 4",
     true},
    {"SELECT g, COUNT(*) FROM t WHERE s = 'b' GROUP BY g ORDER BY g TOP 4",
     "SELECT g, COUNT(*) FROM t WHERE IFNULL(s = 'b', 0) GROUP BY g ORDER BY g LIMIT 4", false},
    {"SELECT g, COUNT(*) FROM t WHERE k > 99999 GROUP BY g ORDER BY g TOP 4",
     "SELECT g, COUNT(*) FROM t WHERE k > 99999 GROUP BY g ORDER BY g LIMIT 4", false},
    // Ties in the ORDER BY, an aggregate or a text in it, no TOP: the
    // ordinary run.
    {"SELECT g, e, COUNT(*) FROM t GROUP BY g, e ORDER BY g TOP 500",
     "SELECT g, e, COUNT(*) FROM t GROUP BY g, e ORDER BY g LIMIT 500", false, true},
    {"SELECT g, COUNT(*) AS n FROM t GROUP BY g ORDER BY n DESC, g TOP 3",
     "SELECT g, COUNT(*) AS n FROM t GROUP BY g ORDER BY n DESC, g LIMIT 3", false},
    {"SELECT s, COUNT(*) FROM t GROUP BY s ORDER BY s TOP 2",
     "SELECT s, COUNT(*) FROM t GROUP BY s ORDER BY s LIMIT 2", false},
    {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g",
     "SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g", false},
    {"SELECT i, COUNT(*) FROM t GROUP BY i ORDER BY i TOP 3",
     "SELECT i, COUNT(*) FROM t GROUP BY i ORDER BY i LIMIT 3", false},
    {"SELECT g, e, COUNT(*) FROM t GROUP BY g, e ORDER BY g, e DESC TOP 5",
     "SELECT g, e, COUNT(*) FROM t GROUP BY g, e ORDER BY g, e DESC LIMIT 5", false},
};

class GroupTopWalk : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Both(kTable, kLiteTable);
    for (const char* index : kIndexes) Run(index);
    for (int k = 1; k <= 600; ++k) Both(RowOf(k));
    // Freed slots taken again by later rows: record order no longer
    // follows the keys, and a group's first record moves.
    std::string thirds;
    for (int k = 3; k < 200; k += 3) thirds += (thirds.empty() ? "" : ", ") + std::to_string(k);
    Both("DELETE FROM t WHERE k IN (" + thirds + ")");
    for (int k = 1000; k < 1050; ++k) Both(RowOf(k));
  }

  void TearDown() override {
    TDataQuery::SetGroupTopWalk(true);
    SqlDatabase::TearDown();
  }

  void Both(const std::string& Engine, const std::string& Lite = "") {
    Run(Engine);
    lite.Exec(Lite.empty() ? Engine : Lite);
  }

  // Two runs of Sql with the walk as On says: the rows of each, exact and
  // as printed, and whether the walk ran.
  struct TRuns {
    std::vector<TRows> Exact;
    std::vector<TRows> Printed;
    bool Walked = false;
  };
  TRuns RunTwice(const std::string& Sql, bool On) {
    const TWalkAgain again;
    TDataQuery::SetGroupTopWalk(On);
    auto statement = Prepare(Sql);
    TRuns runs;
    for (int run = 0; run < 2; ++run) {
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      EXPECT_NE(result, nullptr);
      if (result == nullptr) break;
      runs.Walked = statement->DataQuery()->GroupTopWalked();
      runs.Exact.push_back(ExactRows(*result));
      runs.Printed.push_back(Rows(*result));
      EXPECT_EQ(static_cast<std::size_t>(statement->RowsAffected()), runs.Exact.back().size());
    }
    return runs;
  }

  void CompareAll() {
    for (const TShape& shape : kShapes) {
      SCOPED_TRACE(shape.Engine);
      const TRows expected = lite.Query(shape.Lite);
      const TRuns walk = RunTwice(shape.Engine, true);
      const TRuns ordinary = RunTwice(shape.Engine, false);
      EXPECT_EQ(walk.Walked, shape.Walked);
      EXPECT_FALSE(ordinary.Walked);
      ASSERT_EQ(walk.Printed.size(), 2u);
      EXPECT_EQ(walk.Exact, ordinary.Exact);
      const auto bag = [&](TRows Rows) {
        if (shape.Ties) std::sort(Rows.begin(), Rows.end());
        return Rows;
      };
      EXPECT_EQ(bag(walk.Printed[0]), bag(expected));
      EXPECT_EQ(bag(walk.Printed[1]), bag(expected));
    }
  }

  TLiteDatabase lite;
};

TEST_F(GroupTopWalk, GivesTheRowsOfTheOrdinaryRunAndOfSqlite) {
  CompareAll();
}

TEST_F(GroupTopWalk, SumsThatDependOnTheirOrderComeOutAlike) {
  // Sevenths added in another order differ in their last bits: each group
  // is folded in record order either way.
  const char* const shapes[] = {
      "SELECT g, SUM(x), AVG(x), STDDEV(x) FROM t GROUP BY g ORDER BY g TOP 6",
      "SELECT g, SUM(x), STDDEV(x) FROM t GROUP BY g ORDER BY g DESC TOP 6",
      "SELECT e, SUM(x), STDDEV(x + f) FROM t GROUP BY e ORDER BY e TOP 4",
      "SELECT g, e, SUM(x) FROM t GROUP BY g, e ORDER BY g DESC, e DESC TOP 30",
  };
  for (const char* sql : shapes) {
    SCOPED_TRACE(sql);
    const TRuns walk = RunTwice(sql, true);
    const TRuns ordinary = RunTwice(sql, false);
    EXPECT_TRUE(walk.Walked);
    EXPECT_FALSE(ordinary.Walked);
    ASSERT_EQ(walk.Exact.size(), 2u);
    EXPECT_EQ(walk.Exact, ordinary.Exact);
  }
}

TEST_F(GroupTopWalk, AfterChangesAndOnAnEmptyTable) {
  // The first group emptied, a new lowest group, a key set null, a
  // transaction's rows: each run follows, both ways alike.
  Both("DELETE FROM t WHERE g = -4");
  Both("INSERT INTO t VALUES (5000, -50, 1, 0.5, 0.142857, 7, 'zz')");
  Both("UPDATE t SET g = NULL WHERE k BETWEEN 300 AND 320");
  CompareAll();
  Run("START TRANSACTION");
  lite.Exec("BEGIN");
  Both("INSERT INTO t VALUES (5001, -60, 2, 1.25, 0.285714, 8, 'zz')");
  Both("DELETE FROM t WHERE g = 3");
  CompareAll();
  Run("ROLLBACK");
  lite.Exec("ROLLBACK");
  CompareAll();
  Both("DELETE FROM t");
  for (const bool on : {true, false}) {
    const TRuns runs = RunTwice("SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g TOP 3", on);
    EXPECT_EQ(runs.Walked, on);
    EXPECT_EQ(runs.Exact, std::vector<TRows>(2));
  }
}

// One prepared statement run again after another process changed the
// table: each run, walk or not, gives the same rows.
class GroupTopWalkUnderChange : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    Run(kTable);
    Run(kIndexes[0]);
    for (int k = 1; k <= 300; ++k) Run(RowOf(k));
    engine->CloseDataSession(session);
    session = nullptr;
  }

  TempFolder childPrivate;
};

TEST_F(GroupTopWalkUnderChange, AnotherProcessChangesTheTableBetweenRuns) {
  const TWalkAgain again;
  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
  const char* const sql = "SELECT g, COUNT(*), SUM(f) FROM t GROUP BY g ORDER BY g TOP 3";
  TQueryStatement walk(*db.directory);
  walk.PrepareStatement(sql);
  TQueryStatement ordinary(*db.directory);
  ordinary.PrepareStatement(sql);
  const char* const changes[] = {
      "INSERT INTO t VALUES (2000, -100, 1, 2.5, 0, 1, 'x')",
      "DELETE FROM t WHERE g = -4 OR g = -100",
      "UPDATE t SET g = -9 WHERE k < 40",
      "UPDATE t SET g = NULL WHERE g = -9 AND k < 20",
  };
  TRows before;
  const auto compare = [&] {
    TDataQuery::SetGroupTopWalk(true);
    TDataCursor* result = nullptr;
    walk.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(walk.DataQuery()->GroupTopWalked());
    const TRows walked = Rows(*result);
    TDataQuery::SetGroupTopWalk(false);
    ordinary.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Rows(*result), walked);
    EXPECT_EQ(walked.size(), 3u);
    EXPECT_NE(walked, before);
    before = walked;
  };
  CompareAroundOtherProcessChanges(folder.Engine(), childPrivate.Engine(),
                                   {std::begin(changes), std::end(changes)}, compare);
}

}  // namespace group_top_walk_test
}  // namespace
}  // namespace vortaq::testing
