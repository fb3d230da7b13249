// A GROUP BY with COUNT(*) answered from an index's keys against the same
// GROUP BY with the records read: every result record byte for byte, in
// the same order, on reruns, over a table with nulls, deleted records and
// reused slots, integer, small integer, large integer, word and date
// columns and a descending index, with HAVING and TOP; shapes the keys
// cannot answer read the records; another process changes the table
// between runs and both ways still agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/key_walk_rows.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace group_key_walk_test {

// Puts the default back, also when a check fails.
struct TKeyWalkAgain {
  TKeyWalkAgain() = default;
  TKeyWalkAgain(const TKeyWalkAgain&) = delete;
  TKeyWalkAgain& operator=(const TKeyWalkAgain&) = delete;
  ~TKeyWalkAgain() { TDataQuery::SetGroupKeyWalk(true); }
};

using key_walk::kIndexes;
using key_walk::kTable;
using key_walk::Records;
using key_walk::RowOf;


const char* const kWalked[] = {
    "SELECT c, COUNT(*) FROM d GROUP BY c",
    "SELECT COUNT(*), c FROM d GROUP BY c",
    "SELECT c, day, COUNT(*) FROM d GROUP BY c, day",
    "SELECT day, c, COUNT(*) AS n, COUNT(*) FROM d GROUP BY day, c",
    "SELECT sm, COUNT(*) FROM d GROUP BY sm",
    "SELECT big, COUNT(*) FROM d GROUP BY big",
    "SELECT w, big, COUNT(*) FROM d GROUP BY w, big",
    "SELECT c FROM d GROUP BY c",
    "SELECT c, COUNT(*) FROM d GROUP BY c HAVING COUNT(*) >= 11",
    "SELECT c, COUNT(*) FROM d GROUP BY c HAVING COUNT(*) < 11 AND c > 0",
    "SELECT c, COUNT(*) FROM d GROUP BY c TOP 4",
    "SELECT id, COUNT(*) FROM d GROUP BY id",
};

const char* const kRead[] = {
    "SELECT c, COUNT(*) FROM d WHERE c > 3 GROUP BY c",
    "SELECT c, COUNT(*) FROM d WHERE name = 'n3' GROUP BY c",
    "SELECT c, COUNT(day) FROM d GROUP BY c",
    "SELECT c, SUM(sm) FROM d GROUP BY c",
    "SELECT c, COUNT(*), MAX(id) FROM d GROUP BY c",
    "SELECT day, COUNT(*) FROM d GROUP BY day",
    "SELECT w, COUNT(*) FROM d GROUP BY w",
    "SELECT name, COUNT(*) FROM d GROUP BY name",
    "SELECT c, COUNT(*) FROM d GROUP BY c ORDER BY c DESC",
    "SELECT c, sm, COUNT(*) FROM d GROUP BY c, sm",
    "SELECT c, COUNT(*), AVG(sm) FROM d GROUP BY c HAVING AVG(sm) > 0",
    "SELECT a.c, COUNT(*) FROM d a, d b WHERE b.id = a.id GROUP BY a.c",
    "SELECT COUNT(*) FROM d",
};

class GroupKeyWalk : public key_walk::KeyWalkDatabase {
 protected:
  GroupKeyWalk() : KeyWalkDatabase(&TDataQuery::SetGroupKeyWalk, &TDataQuery::GroupKeysWalked) {}
};

TEST_F(GroupKeyWalk, KeysGiveTheRecordsOfTheOrdinaryRun) {
  for (const char* sql : kWalked) Compare(sql, true);
}

TEST_F(GroupKeyWalk, ShapesTheKeysCannotAnswerReadTheRecords) {
  for (const char* sql : kRead) Compare(sql, false);
}

TEST_F(GroupKeyWalk, AfterChangesInThisSessionAndInATransaction) {
  auto statement = Prepare("SELECT c, day, COUNT(*) FROM d GROUP BY c, day");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  // The first record of a group deleted, a group made anew in a freed
  // slot, a value changed: the next run follows, both ways alike.
  Run("DELETE FROM d WHERE id = 1");
  Run("UPDATE d SET c = 999 WHERE id = 3");
  Run("INSERT INTO d VALUES (5000, -77, '2024-03-01', 1, 2, 3, 'x')");
  Run("UPDATE d SET c = NULL, day = NULL WHERE id = 2");
  Compare("SELECT c, day, COUNT(*) FROM d GROUP BY c, day", true);
  Compare("SELECT c, COUNT(*) FROM d GROUP BY c", true);
  Run("START TRANSACTION");
  Run("INSERT INTO d VALUES (6000, -5, '2024-01-01', 1, 2, 3, 'x')");
  Run("DELETE FROM d WHERE id = 4");
  Compare("SELECT c, COUNT(*) FROM d GROUP BY c", true);
  Run("ROLLBACK");
  Compare("SELECT c, COUNT(*) FROM d GROUP BY c", true);
  // Empty table: no group either way.
  Run("DELETE FROM d");
  const TKeyWalkAgain again;
  for (const bool walk : {true, false}) {
    TDataQuery::SetGroupKeyWalk(walk);
    auto empty = Prepare("SELECT c, COUNT(*) FROM d GROUP BY c");
    TDataCursor* rows = nullptr;
    empty->ExecuteStatement(rows);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetRecordCount(), 0);
  }
}

// Another process inserts, changes and deletes between the runs of one
// prepared statement; each run, keys or records, gives the same records.
class GroupKeyWalkUnderChange : public key_walk::KeyWalkUnderChange {};

TEST_F(GroupKeyWalkUnderChange, AnotherProcessChangesTheTableBetweenRuns) {
  const TKeyWalkAgain again;
  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
  const char* const sql = "SELECT c, COUNT(*) FROM d GROUP BY c HAVING COUNT(*) > 1";
  TQueryStatement keys(*db.directory);
  keys.PrepareStatement(sql);
  TQueryStatement records(*db.directory);
  records.PrepareStatement(sql);
  const char* const changes[] = {
      "INSERT INTO d VALUES (2000, -123, '2024-02-02', 1, 2, 3, 'x')",
      "DELETE FROM d WHERE id < 20",
      "UPDATE d SET c = 555 WHERE id >= 100 AND id < 120",
      "INSERT INTO d VALUES (2001, 555, NULL, 1, 2, 3, 'x')",
  };
  std::vector<std::string> before;
  const auto compare = [&] {
    TDataQuery::SetGroupKeyWalk(true);
    TDataCursor* result = nullptr;
    keys.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return;
    EXPECT_TRUE(keys.DataQuery()->GroupKeysWalked());
    const std::vector<std::string> fromKeys = Records(*result);
    TDataQuery::SetGroupKeyWalk(false);
    records.ExecuteStatement(result);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return;
    EXPECT_EQ(Records(*result), fromKeys);
    EXPECT_NE(fromKeys, before);
    before = fromKeys;
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    compare();
    const int code = InChild([&] {
      TProcessDatabase other(folder.Engine(), childPrivate.Engine(), TProcessLockWaits{});
      other.Run(change, false);
      return true;
    });
    ASSERT_EQ(code, 0);
  }
  compare();
}

}  // namespace group_key_walk_test
}  // namespace
}  // namespace vortaq::testing
