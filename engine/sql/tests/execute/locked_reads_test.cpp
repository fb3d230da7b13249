// The record an edit locks is the record as it stands when locked, whether
// the cursor takes the image it read last (SetLockedReadsKept) or reads it
// again: another engine of this process, another process or the statement's
// own session changing or deleting the record between the read and the
// lock shows alike both ways.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "cursor/cursor/data_cursor.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace locked_reads_test {

constexpr TProcessLockWaits kWaits{20, 5, false};

// The switch as each case set it, back on at the end.
struct TKeptReads {
  explicit TKeptReads(bool On) { SetLockedReadsKept(On); }
  ~TKeptReads() { SetLockedReadsKept(true); }
  TKeptReads(const TKeptReads&) = delete;
  TKeptReads& operator=(const TKeptReads&) = delete;
};

class LockedReads : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(otherPrivate.ok());
    CreateTable("t", {{"k", ftInteger}, {"b", ftInteger}}, {{"", {1}, true}});
  }

  void Fill() {
    Run("DELETE FROM t");
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= 10; ++k) rows.push_back({k, k * 10});
    Insert("t", rows);
  }

  TempFolder otherPrivate;

 public:
  std::int32_t RunNested(const std::string& Text) { return Run(Text); }
};

// What the lock of the third record saw: its read result or the error it
// raised, the locked image's b, and the table after.
struct TLockOutcome {
  std::int32_t Result = -1;
  std::string B;
  TRows After;
  bool operator==(const TLockOutcome&) const = default;
};

// A cursor of an engine of its own reads k = 3 in key order; Change runs
// elsewhere (another engine of this process, or a forked process); then
// the cursor locks the record it read.
TLockOutcome LockAfterChange(const std::string& Folder, const std::string& Private,
                             const std::string& OtherPrivate, const std::string& Change,
                             bool Forked) {
  TLockOutcome outcome;
  TProcessDatabase db(Folder, Private, kWaits);
  {
    TDataCursor cursor(*db.directory);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    cursor.SelectIndex(0);
    std::vector<std::uint8_t> record(cursor.RecordSize());
    cursor.SetToBegin();
    for (int n = 0; n < 3; ++n) EXPECT_EQ(cursor.GetNextRecord(record.data()), 0);
    if (!Change.empty() && !Forked) {
      TProcessDatabase other(Folder, OtherPrivate, kWaits);
      other.Run(Change, false);
    } else if (!Change.empty()) {
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        int code = 1;
        try {
          TProcessDatabase other(Folder, OtherPrivate, kWaits);
          other.Run(Change, false);
          code = 0;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
        }
        _exit(code);
      }
      int status = -1;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Change;
    }
    try {
      outcome.Result = cursor.GetCurrentRecord(record.data(), true);
      outcome.B = FieldText(cursor, 2, record.data());
      cursor.CancelRecord();
    } catch (const EVORTAQEngineError& e) {
      outcome.Result = e.ErrorCode();
    }
    cursor.CloseCursor(false);
  }
  outcome.After = TableRows(*db.directory, "t");
  return outcome;
}

TEST_F(LockedReads, ALockSeesWhatAnotherEngineOrProcessWroteSinceTheRead) {
  struct TCase {
    const char* Change;
    std::int32_t Result;  // 8708: changed or deleted since the read
    const char* B;
  };
  const std::vector<TCase> cases = {
      {"", 0, "30"},
      {"UPDATE t SET b = b + 1000 WHERE k = 3", 8708, ""},
      {"DELETE FROM t WHERE k = 3", 8708, ""},
      // Another record changed: the table changed, the record did not.
      {"UPDATE t SET b = b + 1000 WHERE k = 5", 0, "30"},
      {"DELETE FROM t WHERE k = 4", 0, "30"},
      {"INSERT INTO t VALUES (11, 110)", 0, "30"},
  };
  // Nothing of this process's engine stays open while the cases fork.
  engine->CloseDataSession(session);
  session = nullptr;
  for (const bool forked : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Change) + (forked ? " (forked)" : " (same process)"));
      TLockOutcome outcome[2];
      for (const bool on : {false, true}) {
        {
          TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kWaits);
          db.Run("DELETE FROM t", false);
          for (int k = 1; k <= 10; ++k)
            db.Run(
                "INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10) + ")",
                false);
        }
        TKeptReads kept(on);
        outcome[on] = LockAfterChange(folder.Engine(), privateFolder.Engine(),
                                      otherPrivate.Engine(), c.Change, forked);
      }
      EXPECT_EQ(outcome[1].Result, c.Result);
      if (c.Result == 0) {
        EXPECT_EQ(outcome[1].B, c.B);
      }
      EXPECT_TRUE(outcome[0] == outcome[1]);
    }
  }
}

// The statement's own session changes records while the UPDATE or DELETE
// walks: its progress callback (between the walk's read of a record and
// its lock) or a trigger of each change. Rows affected or the error, and
// the table after, are the same with the read kept or not.
struct TSessionChange {
  LockedReads* Test;
  std::string Text;
  int AtRow;
  int Rows = 0;
};

TEST_F(LockedReads, ChangesOfTheStatementsOwnSessionShowAlike) {
  struct TCase {
    const char* Statement;
    const char* Progress;  // run at the third row read, or none
    const char* Trigger;   // run after the first change, or none
    std::int32_t Rows;
    std::vector<std::string> Row;  // a row the change touched, as it ends; empty: gone
    int K;
  };
  const std::vector<TCase> cases = {
      {"UPDATE t SET b = b + 1", nullptr, nullptr, 10, {"3", "31"}, 3},
      // The record just read is changed or deleted before its lock.
      {"UPDATE t SET b = b + 1",
       "UPDATE t SET b = b + 1000 WHERE k = 3",
       nullptr,
       10,
       {"3", "1031"},
       3},
      {"UPDATE t SET b = b + 1", "DELETE FROM t WHERE k = 3", nullptr, 9, {}, 3},
      {"DELETE FROM t WHERE b > 20", "UPDATE t SET b = 0 WHERE k = 3", nullptr, 7, {"3", "0"}, 3},
      // A later candidate changed or deleted before the walk reaches it.
      {"UPDATE t SET b = b + 1",
       "UPDATE t SET b = b + 1000 WHERE k = 6",
       nullptr,
       10,
       {"6", "1061"},
       6},
      {"UPDATE t SET b = b + 1 WHERE k >= 2",
       nullptr,
       "UPDATE t SET b = b + 1000 WHERE k = 4",
       9,
       {"4", "1041"},
       4},
      {"UPDATE t SET b = b + 1 WHERE k >= 2", nullptr, "DELETE FROM t WHERE k = 5", 8, {}, 5},
      {"DELETE FROM t WHERE k >= 2", nullptr, "UPDATE t SET b = 7 WHERE k = 1", 9, {"1", "7"}, 1},
  };
  // A report at every percent: one for each of the ten rows.
  session->SetProgress(100);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Statement) + " / " + (c.Progress ? c.Progress : "") + " / " +
                 (c.Trigger ? c.Trigger : ""));
    struct TOutcome {
      std::int32_t Rows = -1;
      std::uint16_t Error = 0;
      TRows After;
      bool operator==(const TOutcome&) const = default;
    } outcome[2];
    for (const bool on : {false, true}) {
      Fill();
      TKeptReads kept(on);
      TSessionChange progress{this, c.Progress ? c.Progress : "", 3};
      static TSessionChange* trigger = nullptr;
      TSessionChange triggered{this, c.Trigger ? c.Trigger : "", 1};
      trigger = &triggered;
      if (c.Trigger != nullptr) {
        engine->SetTriggerCallback(0, [](TClientData, std::uint8_t, TDataSession*, TDataDirectory*,
                                         TDataCursor*, std::int32_t, void*, const void*) {
          TSessionChange& change = *trigger;
          // Once, and not for the trigger's own statement.
          if (change.Text.empty() || ++change.Rows != 2) return true;
          change.Test->RunNested(change.Text);
          return true;
        });
      }
      auto statement = Prepare(c.Statement);
      statement->SetAbortProgressCallback(
          reinterpret_cast<TStatementClientData>(&progress),
          [](TStatementClientData ClientData, std::uint16_t, bool&) {
            auto& change = *reinterpret_cast<TSessionChange*>(ClientData);
            if (change.Text.empty() || ++change.Rows != change.AtRow) return;
            change.Test->RunNested(change.Text);
          });
      const EVORTAQEngineError error = ErrorOf([&] {
        TDataCursor* result = nullptr;
        statement->ExecuteStatement(result);
        outcome[on].Rows = statement->RowsAffected();
      });
      engine->SetTriggerCallback(0, nullptr);
      // The change ran where the case puts it.
      if (c.Progress != nullptr) {
        EXPECT_GE(progress.Rows, progress.AtRow);
      }
      if (c.Trigger != nullptr) {
        EXPECT_GE(triggered.Rows, 2);
      }
      outcome[on].Error = error.ErrorCode();
      outcome[on].After = SortedTable("t");
    }
    EXPECT_EQ(outcome[1].Error, 0);
    EXPECT_EQ(outcome[1].Rows, c.Rows);
    std::vector<std::string> row;
    for (const auto& r : outcome[1].After)
      if (r[0] == std::to_string(c.K)) row = r;
    EXPECT_EQ(row, c.Row);
    EXPECT_TRUE(outcome[0] == outcome[1]) << outcome[0].Rows << " " << outcome[0].Error << " / "
                                          << outcome[1].Rows << " " << outcome[1].Error << "\n"
                                          << ::testing::PrintToString(outcome[0].After) << "\n"
                                          << ::testing::PrintToString(outcome[1].After);
  }
}

}  // namespace locked_reads_test
}  // namespace
}  // namespace vortaq::testing
