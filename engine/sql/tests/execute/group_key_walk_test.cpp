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
    // Sorted after the walk: equal counts keep the order the groups were
    // met in, across the cut of a TOP too.
    "SELECT c, COUNT(*) FROM d GROUP BY c ORDER BY c DESC",
    "SELECT c, COUNT(*) AS n FROM d GROUP BY c ORDER BY n DESC, c TOP 5",
    "SELECT c, day, COUNT(*) AS n FROM d GROUP BY c, day ORDER BY n DESC TOP 7",
    "SELECT c, COUNT(*) AS n FROM d GROUP BY c ORDER BY n TOP 3",
    "SELECT sm, COUNT(*) FROM d GROUP BY sm HAVING COUNT(*) > 2 ORDER BY 2, sm DESC TOP 4",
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
    "SELECT c, COUNT(*), SUM(sm) FROM d GROUP BY c ORDER BY 2 DESC TOP 3",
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

// Off, an ORDER BY sends the grouping to the records, which give the same.
TEST_F(GroupKeyWalk, OrderedShapesReadTheRecordsWhenTheirPathIsOff) {
  const TFastPathsKept kept;
  SetFastPath(TFastPath::OrderedGroupKeyWalk, false);
  Compare("SELECT c, COUNT(*) AS n FROM d GROUP BY c ORDER BY n DESC, c TOP 5", false);
  Compare("SELECT c, COUNT(*) FROM d GROUP BY c", true);
}

// The runs' records without the record number the status byte is
// followed by: a row stored among fewer rows lies in another slot.
std::vector<std::vector<std::string>> WithoutSlots(std::vector<std::vector<std::string>> Runs) {
  for (auto& records : Runs)
    for (std::string& record : records)
      if (record.rfind("count ", 0) != 0) record.erase(2, 8);
  return Runs;
}

// Under ORDER BY and a row limit only the groups the limit leaves are
// stored: the same records, record IDs too, as storing all and cutting
// the rest, ties at the cut, nulls, HAVING and limits of none, one and
// more than all alike.
TEST_F(GroupKeyWalk, OnlyTheGroupsALimitLeavesAreStored) {
  const char* const shapes[] = {
      "SELECT c, COUNT(*) AS n FROM d GROUP BY c ORDER BY n DESC TOP 5",
      "SELECT c, day, COUNT(*) AS n FROM d GROUP BY c, day ORDER BY n DESC TOP 7",
      "SELECT c, SUM(sm) AS s FROM d GROUP BY c ORDER BY s, c DESC TOP 4",
      "SELECT c, AVG(sm), COUNT(*) FROM d GROUP BY c HAVING COUNT(*) > 5 ORDER BY 2 DESC TOP 3",
      "SELECT name, MAX(id) FROM d GROUP BY name ORDER BY name DESC TOP 2",
      "SELECT day, COUNT(*) FROM d GROUP BY day ORDER BY day TOP 1",
      "SELECT sm, MIN(c) FROM d GROUP BY sm ORDER BY 2 TOP 0",
      "SELECT w, COUNT(*) FROM d GROUP BY w ORDER BY 2 DESC, w TOP 100",
  };
  const TFastPathsKept kept;
  for (const char* sql : shapes) {
    SCOPED_TRACE(sql);
    SetFastPath(TFastPath::FirstGroupsKept, true);
    auto statement = Prepare(sql);
    const key_walk::TRuns cut = key_walk::RunTwice(*statement, &TDataQuery::GroupKeysWalked);
    SetFastPath(TFastPath::FirstGroupsKept, false);
    const key_walk::TRuns all = key_walk::RunTwice(*Prepare(sql), &TDataQuery::GroupKeysWalked);
    EXPECT_EQ(WithoutSlots(cut.Records), WithoutSlots(all.Records));
  }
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
class GroupKeyWalkUnderChange : public key_walk::KeyWalkUnderChange {
 protected:
  void ChangesBetweenRuns(const char* sql) {
    const TKeyWalkAgain again;
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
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
    CompareAroundOtherProcessChanges(folder.Engine(), childPrivate.Engine(),
                                     {std::begin(changes), std::end(changes)}, compare);
  }
};

TEST_F(GroupKeyWalkUnderChange, AnotherProcessChangesTheTableBetweenRuns) {
  ChangesBetweenRuns("SELECT c, COUNT(*) FROM d GROUP BY c HAVING COUNT(*) > 1");
}

// Sorted and cut after the walk, the groups still follow the changes.
TEST_F(GroupKeyWalkUnderChange, OrderedGroupsAfterAnotherProcessChangesTheTable) {
  ChangesBetweenRuns(
      "SELECT c, COUNT(*) AS n FROM d GROUP BY c HAVING COUNT(*) > 1 ORDER BY n DESC, c TOP 12");
}

}  // namespace group_key_walk_test
}  // namespace
}  // namespace vortaq::testing
