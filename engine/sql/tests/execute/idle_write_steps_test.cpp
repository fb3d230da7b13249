// UPDATE writes skip their idle steps (TDataCursor::SetIdleWriteStepsSkipped):
// no BLOB blocks are copied into a record of a table without BLOB fields,
// and neither trigger is called while no trigger callback is set. With the
// skip on and off every statement leaves the same rows and memos, the
// tables verify, and a callback set between two statements runs before and
// after each row the later ones change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/hooks/record_hooks.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace idle_write_steps_test {

using TRows = std::vector<std::vector<std::string>>;
using TTriggerLog = std::vector<std::pair<std::uint8_t, std::int32_t>>;

// Logs every trigger with the row's key k (slots are reused in another
// order once the tables were emptied); before each update q rises by 100,
// so a trigger that ran shows in the rows. k and q are the first two
// fields of both tables.
bool LogAndRaise(TClientData Data, std::uint8_t Type, TDataSession*, TDataDirectory*,
                 TDataCursor* Cursor, std::int32_t, void* Record, const void*) {
  auto* record = static_cast<std::uint8_t*>(Record);
  std::int32_t k = 0;
  bool blank = true;
  Cursor->GetPhysicalField(1, record, &k, blank);
  reinterpret_cast<TTriggerLog*>(Data)->emplace_back(Type, k);
  if (Type == kTriggerBeforeUpdate) {
    std::int32_t q = 0;
    Cursor->GetPhysicalField(2, record, &q, blank);
    q += 100;
    Cursor->PutPhysicalField(2, record, &q);
  }
  return true;
}

// t: no BLOB field. w: a memo whose words are indexed.
class IdleWriteSteps : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Run("CREATE TABLE t (k INTEGER, q INTEGER, s VARCHAR(20), PRIMARY KEY (k))");
    Run("CREATE TABLE w (k INTEGER, q INTEGER, m MEMO, PRIMARY KEY (k) TEXT INDEX (m))");
  }
  void TearDown() override {
    TDataCursor::SetIdleWriteStepsSkipped(true);
    engine->SetTriggerCallback(0, nullptr);
    SqlDatabase::TearDown();
  }

  void Fill() {
    Run("DELETE FROM t");
    Run("DELETE FROM w");
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= 8; ++k) rows.push_back({k, k * 10, "row " + std::to_string(k)});
    Insert("t", rows);
    Insert("w", {{1, 0, "alpha gamma"}, {2, 0, "beta"}, {3, 0, std::string(3000, 'x')}});
  }

  struct TOutcome {
    std::vector<std::int32_t> Rows;
    TTriggerLog Triggers;
    std::vector<TRows> Tables;
    std::vector<std::string> Memos;
    std::vector<bool> Verified;
  };

  // The memo of each row of w, in key order.
  std::vector<std::string> Memos() {
    TDataCursor cursor(*directory);
    cursor.SetTableName("w");
    cursor.OpenCursor();
    std::vector<std::string> texts;
    std::vector<std::uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::int32_t size = 0;
      cursor.OpenBlob(3, record.data(), TDataCursor::kBlobRead, false, false, size);
      std::string text(static_cast<std::size_t>(size), '\0');
      std::int32_t read = 0;
      if (size > 0) cursor.GetBlob(3, record.data(), 0, text.data(), size, read, false);
      cursor.FreeBlob(3, record.data(), false, false);
      texts.push_back(text.substr(0, static_cast<std::size_t>(read)));
    }
    cursor.CloseCursor(false);
    return texts;
  }

  // Runs the statements; a null one sets the trigger callback there.
  TOutcome RunCase(const std::vector<const char*>& Statements) {
    TOutcome outcome;
    for (const char* text : Statements) {
      if (text == nullptr) {
        engine->SetTriggerCallback(reinterpret_cast<TClientData>(&outcome.Triggers), LogAndRaise);
        continue;
      }
      outcome.Rows.push_back(Run(text));
    }
    engine->SetTriggerCallback(0, nullptr);
    for (const char* name : {"t", "w"}) {
      outcome.Tables.push_back(SortedTable(name));
      TDataCursor verify(*directory);
      verify.SetTableName(name);
      verify.SetExclusive(true);
      verify.SetReadOnly(true);
      outcome.Verified.push_back(verify.RepairTable(true, false, false, false, false, false));
    }
    outcome.Memos = Memos();
    for (const char* word : {"alpha", "beta", "zeta"}) {
      auto statement =
          Prepare(std::string("SELECT k FROM w WHERE TEXTSEARCH('") + word + "' IN m) ORDER BY k");
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result);
      outcome.Tables.push_back(result == nullptr ? TRows{} : Rows(*result));
    }
    return outcome;
  }
};

TEST_F(IdleWriteSteps, SkippedOrNotEveryUpdateLeavesTheSameTablesAndRunsEachTrigger) {
  struct TCase {
    const char* Name;
    std::vector<const char*> Statements;
    // Rows changed once the callback is set: each has its two triggers.
    std::size_t RowsTriggered;
  };
  const std::vector<TCase> cases = {
      {"a table without BLOBs",
       {"UPDATE t SET q = q + 1 WHERE k <= 3", nullptr, "UPDATE t SET q = q + 1 WHERE k > 3"},
       5},
      {"a text column of a table without BLOBs",
       {"UPDATE t SET s = 'changed' WHERE k = 1", nullptr, "UPDATE t SET s = 'again' WHERE k <= 2"},
       2},
      {"a table with BLOBs, its memo kept",
       {"UPDATE w SET q = q + 1", nullptr, "UPDATE w SET q = q + 1 WHERE k >= 2"},
       2},
      {"a table with BLOBs, its memo changed",
       {"UPDATE w SET m = 'zeta alpha' WHERE k = 2", nullptr,
        "UPDATE w SET m = 'beta' WHERE k <> 2"},
       2},
      {"a long memo replaced and kept",
       {"UPDATE w SET m = 'alpha' WHERE k = 3", nullptr, "UPDATE w SET q = 5 WHERE k = 3"},
       1},
      {"within a transaction",
       {"START TRANSACTION", "UPDATE t SET q = q + 1", nullptr,
        "UPDATE t SET q = q * 2 WHERE k <= 6", "UPDATE w SET q = q + 1 WHERE k = 1", "COMMIT"},
       7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOutcome outcome[2];
    for (const bool on : {false, true}) {
      SCOPED_TRACE(on ? "skipped" : "taken");
      TDataCursor::SetIdleWriteStepsSkipped(on);
      Fill();
      outcome[on] = RunCase(c.Statements);
      EXPECT_FALSE(directory->InTransaction());
      EXPECT_EQ(outcome[on].Triggers.size(), 2 * c.RowsTriggered);
      for (std::size_t i = 0; i + 1 < outcome[on].Triggers.size(); i += 2) {
        EXPECT_EQ(outcome[on].Triggers[i].first, kTriggerBeforeUpdate);
        EXPECT_EQ(outcome[on].Triggers[i + 1].first, kTriggerAfterUpdate);
        EXPECT_EQ(outcome[on].Triggers[i].second, outcome[on].Triggers[i + 1].second);
      }
      EXPECT_EQ(outcome[on].Verified, (std::vector<bool>{true, true}));
      // The walk's order follows the slots the fill reused.
      std::sort(outcome[on].Triggers.begin(), outcome[on].Triggers.end());
    }
    EXPECT_EQ(outcome[true].Rows, outcome[false].Rows);
    EXPECT_EQ(outcome[true].Triggers, outcome[false].Triggers);
    EXPECT_EQ(outcome[true].Tables, outcome[false].Tables);
    EXPECT_EQ(outcome[true].Memos, outcome[false].Memos);
  }
}

// The rows a trigger changed read back as changed, the skip on: the before
// trigger's raise lands in the records written, those before the callback
// was set keep their own.
TEST_F(IdleWriteSteps, ACallbackSetBetweenStatementsChangesTheLaterRows) {
  Fill();
  TTriggerLog log;
  EXPECT_EQ(Run("UPDATE t SET q = q + 1 WHERE k <= 2"), 2);
  engine->SetTriggerCallback(reinterpret_cast<TClientData>(&log), LogAndRaise);
  EXPECT_EQ(Run("UPDATE t SET q = q + 1 WHERE k >= 7"), 2);
  EXPECT_EQ(Run("UPDATE w SET q = 1 WHERE k = 2"), 1);
  engine->SetTriggerCallback(0, nullptr);
  EXPECT_EQ(Run("UPDATE t SET q = q + 1 WHERE k = 8"), 1);
  EXPECT_EQ(log.size(), 6u);
  auto statement = Prepare("SELECT k, q FROM t WHERE k <= 2 OR k >= 7 ORDER BY k");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Rows(*result), (TRows{{"1", "11"}, {"2", "21"}, {"7", "171"}, {"8", "182"}}));
  EXPECT_EQ(SortedTable("w"), (TRows{{"1", "0", "?"}, {"2", "101", "?"}, {"3", "0", "?"}}));
  EXPECT_EQ(Memos(), (std::vector<std::string>{"alpha gamma", "beta", std::string(3000, 'x')}));
}

// A write that leaves the memo alone keeps the chain its slot holds now,
// not the one of the writer's older copy: a memo rewritten since the
// record was read keeps its new text, the skip on or off.
TEST_F(IdleWriteSteps, AnUpdateKeepsAMemoRewrittenSinceItsRecordWasRead) {
  const std::uint8_t protocol = session->LockProtocol();
  session->SetLockProtocol(lpOptimistic);
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "skipped" : "taken");
    TDataCursor::SetIdleWriteStepsSkipped(on);
    Fill();
    TDataCursor writer(*directory);
    writer.SetTableName("w");
    writer.OpenCursor();
    std::vector<std::uint8_t> mine(writer.RecordSize());
    writer.SetToBegin();
    ASSERT_EQ(writer.GetNextRecord(mine.data()), 0);
    ASSERT_EQ(writer.GetCurrentRecord(mine.data(), true), 0);
    EXPECT_EQ(Run("UPDATE w SET m = 'rewritten since' WHERE k = 1"), 1);
    const std::int32_t q = 7;
    writer.PutPhysicalField(2, mine.data(), &q);
    writer.ModifyRecord(mine.data());
    writer.CloseCursor(false);
    EXPECT_EQ(SortedTable("w"), (TRows{{"1", "7", "?"}, {"2", "0", "?"}, {"3", "0", "?"}}));
    EXPECT_EQ(Memos(),
              (std::vector<std::string>{"rewritten since", "beta", std::string(3000, 'x')}));
    TDataCursor verify(*directory);
    verify.SetTableName("w");
    verify.SetExclusive(true);
    verify.SetReadOnly(true);
    EXPECT_TRUE(verify.RepairTable(true, false, false, false, false, false));
  }
  session->SetLockProtocol(static_cast<TLockProtocol>(protocol));
}

}  // namespace idle_write_steps_test
}  // namespace
}  // namespace vortaq::testing
