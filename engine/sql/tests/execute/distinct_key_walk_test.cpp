// A DISTINCT answered from an index's keys against the same DISTINCT with
// the records read: every result record byte for byte (record number,
// record ID and every field), in the same order, on reruns, over a table
// with nulls, deleted records and reused slots, integer, small integer,
// large integer, word and date columns and a descending index; shapes the
// keys cannot answer read the records; another process changes the table
// between runs and both ways still agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/key_walk_rows.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace distinct_key_walk_test {

// Puts the default back, also when a check fails.
struct TKeyWalkAgain {
  TKeyWalkAgain() = default;
  TKeyWalkAgain(const TKeyWalkAgain&) = delete;
  TKeyWalkAgain& operator=(const TKeyWalkAgain&) = delete;
  ~TKeyWalkAgain() { TDataQuery::SetDistinctKeyWalk(true); }
};

using key_walk::kIndexes;
using key_walk::kTable;
using key_walk::Records;
using key_walk::RowOf;


const char* const kWalked[] = {
    "SELECT DISTINCT c FROM d",       "SELECT DISTINCT c, day FROM d",
    "SELECT DISTINCT day, c FROM d",  "SELECT DISTINCT sm FROM d",
    "SELECT DISTINCT big FROM d",     "SELECT DISTINCT w, big FROM d",
    "SELECT DISTINCT id FROM d",      "SELECT DISTINCT c, c AS again FROM d",
    "SELECT DISTINCT c FROM d TOP 5",
};

const char* const kRead[] = {
    "SELECT DISTINCT c FROM d WHERE c > 3",
    "SELECT DISTINCT c FROM d WHERE id < 100",
    "SELECT DISTINCT c FROM d WHERE name = 'n3'",
    "SELECT DISTINCT day FROM d",
    "SELECT DISTINCT w FROM d",
    "SELECT DISTINCT name FROM d",
    "SELECT DISTINCT c FROM d ORDER BY c",
    "SELECT DISTINCT c + 1 FROM d",
    "SELECT DISTINCT c, sm FROM d",
    "SELECT DISTINCT a.c FROM d a, d b WHERE b.id = a.id",
    "SELECT c, COUNT(*) FROM d GROUP BY c",
};

class DistinctKeyWalk : public key_walk::KeyWalkDatabase {
 protected:
  DistinctKeyWalk() : KeyWalkDatabase(&TDataQuery::SetDistinctKeyWalk, &TDataQuery::DistinctKeysWalked) {}
};

TEST_F(DistinctKeyWalk, KeysGiveTheRecordsOfTheOrdinaryRun) {
  for (const char* sql : kWalked) Compare(sql, true);
}

TEST_F(DistinctKeyWalk, ShapesTheKeysCannotAnswerReadTheRecords) {
  for (const char* sql : kRead) Compare(sql, false);
}

TEST_F(DistinctKeyWalk, AfterChangesInThisSession) {
  auto statement = Prepare("SELECT DISTINCT c, day FROM d");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  // The first record of a value deleted, a value made anew in a freed
  // slot, a value changed: the next run follows, both ways alike.
  Run("DELETE FROM d WHERE id = 1");
  Run("UPDATE d SET c = 999 WHERE id = 3");
  Run("INSERT INTO d VALUES (5000, -77, '2024-03-01', 1, 2, 3, 'x')");
  Run("UPDATE d SET c = NULL, day = NULL WHERE id = 2");
  Compare("SELECT DISTINCT c, day FROM d", true);
  Compare("SELECT DISTINCT c FROM d", true);
  // Empty table: no row either way.
  Run("DELETE FROM d");
  const TKeyWalkAgain again;
  for (const bool walk : {true, false}) {
    TDataQuery::SetDistinctKeyWalk(walk);
    auto empty = Prepare("SELECT DISTINCT c FROM d");
    TDataCursor* rows = nullptr;
    empty->ExecuteStatement(rows);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->GetRecordCount(), 0);
  }
}

TEST_F(DistinctKeyWalk, InsideATransaction) {
  Run("START TRANSACTION");
  Run("INSERT INTO d VALUES (6000, -5, '2024-01-01', 1, 2, 3, 'x')");
  Run("DELETE FROM d WHERE id = 4");
  Compare("SELECT DISTINCT c FROM d", true);
  Run("ROLLBACK");
  Compare("SELECT DISTINCT c FROM d", true);
}

// Another process inserts, changes and deletes between the runs of one
// prepared statement; each run, keys or records, gives the same records.
class DistinctKeyWalkUnderChange : public key_walk::KeyWalkUnderChange {};

TEST_F(DistinctKeyWalkUnderChange, AnotherProcessChangesTheTableBetweenRuns) {
  const TKeyWalkAgain again;
  TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
  TQueryStatement keys(*db.directory);
  keys.PrepareStatement("SELECT DISTINCT c, day FROM d");
  TQueryStatement records(*db.directory);
  records.PrepareStatement("SELECT DISTINCT c, day FROM d");
  const char* const changes[] = {
      "INSERT INTO d VALUES (2000, -123, '2024-02-02', 1, 2, 3, 'x')",
      "DELETE FROM d WHERE id < 20",
      "UPDATE d SET c = 555 WHERE id >= 100 AND id < 120",
      "INSERT INTO d VALUES (2001, 4242, NULL, 1, 2, 3, 'x')",
  };
  std::vector<std::string> before;
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    TDataQuery::SetDistinctKeyWalk(true);
    TDataCursor* result = nullptr;
    keys.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(keys.DataQuery()->DistinctKeysWalked());
    const std::vector<std::string> fromKeys = Records(*result);
    TDataQuery::SetDistinctKeyWalk(false);
    records.ExecuteStatement(result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Records(*result), fromKeys);
    EXPECT_NE(fromKeys, before);
    before = fromKeys;
    const int code = InChild([&] {
      TProcessDatabase other(folder.Engine(), childPrivate.Engine(), TProcessLockWaits{});
      other.Run(change, false);
      return true;
    });
    ASSERT_EQ(code, 0);
  }
  TDataQuery::SetDistinctKeyWalk(true);
  TDataCursor* result = nullptr;
  keys.ExecuteStatement(result);
  const std::vector<std::string> fromKeys = Records(*result);
  TDataQuery::SetDistinctKeyWalk(false);
  records.ExecuteStatement(result);
  EXPECT_EQ(Records(*result), fromKeys);
  EXPECT_NE(fromKeys, before);
}

}  // namespace distinct_key_walk_test
}  // namespace
}  // namespace vortaq::testing
