// A shared table closed by its last statement keeps its clean cached
// blocks for the next open here. Whatever another process does to the
// table between two statements (rows updated, deleted, a memo rewritten,
// the table emptied and refilled, restored from a backup, repaired,
// optimized, a field added, dropped and made anew, a writer SIGKILLed in
// the middle of its commit), the next statement here sees exactly what a
// process opening the table afresh sees, and an unchanged table is taken
// back from the kept blocks. The process's room for kept blocks bounds
// what they hold.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "core/buffers/buffered_file.h"
#include "core/tables/data_table.h"
#include "core/tables/table_journal.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/long_tests.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace parked_blocks_processes_test {

constexpr int kRows = 300;

std::string RowValues(int Id, const char* Word) {
  return "(" + std::to_string(Id) + ", '" + Word + " " + std::to_string(Id % 97) + "', '" + Word +
         " nota " + std::to_string(Id) + "')";
}

void Fill(TProcessDatabase& Db, int First, int Last, const char* Word) {
  for (int id = First; id <= Last; ++id) {
    Db.Run("INSERT INTO z (id, v, notes) VALUES " + RowValues(id, Word));
  }
}

const char* const kMake =
    "CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(40), notes MEMO, PRIMARY KEY (id))";

// Each a statement of its own: the table is opened and closed by each,
// through the records, the key index, the second index and the memos.
const char* const kQueries[] = {
    "SELECT id, v FROM z ORDER BY id",
    "SELECT id, v FROM z WHERE v >= 'linha 5' AND v < 'linha 6' ORDER BY v, id",
    "SELECT id, LENGTH(notes) FROM z WHERE id BETWEEN 100 AND 130",
    "SELECT COUNT(*), SUM(id) FROM z",
};

std::string View(TProcessDatabase& Db) {
  std::string text;
  for (const char* query : kQueries) {
    for (const std::vector<std::string>& row : RunText(Db, query)) {
      for (const std::string& value : row) text += value + "|";
      text += "\n";
    }
    text += "--\n";
  }
  return text;
}

// Blocks the open of the table finds in its caches before it reads
// anything: those it took back.
std::int32_t HeldAtOpen(TProcessDatabase& Db) {
  TDataTable* table = Db.directory->OpenDataTable("z", "z", {});
  const std::int32_t held = table->DataFile().BufferCount() + table->IndexFile().BufferCount();
  Db.directory->CloseDataTable(table, {});
  return held;
}

int gKillAtStep = 0;

void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

struct TStep {
  const char* What;
  std::vector<std::string> Texts;  // run by the other process
  int KillAt = 0;                  // the journal step it is killed at; 0 none
  bool Restore = false;            // the backup restored first
  int RefillTo = 0;                // rows inserted after the texts
};

class ParkedBlocksProcesses : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok() && scratch.ok());
    backup = folder.Engine("z_0.bkp");
    ASSERT_EQ(InChild([&] {
                TProcessDatabase db(folder.Engine(), childPrivate.Engine(), {});
                db.Run(kMake);
                db.Run("CREATE INDEX byv ON z (v)");
                Fill(db, 1, kRows, "linha");
                return db.directory->Backup(backup, "z", 0, {"z"}, false, false);
              }),
              0);
  }

  // The view a process opening the table afresh has.
  std::string Fresh() {
    const std::string path = scratch.System("truth.txt");
    EXPECT_EQ(InChild([&] {
                TProcessDatabase fresh(folder.Engine(), childPrivate.Engine(), {});
                WriteSystemFile(path, View(fresh));
                return true;
              }),
              0);
    return ReadSystemFile(path);
  }

  TempFolder folder;
  TempFolder privateFolder;
  TempFolder childPrivate;
  TempFolder scratch;
  std::string backup;
};

TEST_F(ParkedBlocksProcesses, TheNextStatementSeesWhatAFreshProcessSees) {
  const std::vector<TStep> steps = {
      {"rows updated", {"UPDATE z SET v = 'outra' WHERE id BETWEEN 200 AND 260"}},
      {"a memo rewritten", {"UPDATE z SET notes = 'nota nova, mais longa que a de antes' WHERE id = 120"}},
      {"rows deleted", {"DELETE FROM z WHERE id BETWEEN 300 AND 340"}},
      {"killed at step 2 of its commit", {"UPDATE z SET v = 'morto' WHERE id <= 250"}, 2},
      {"killed at step 5 of its commit", {"UPDATE z SET v = 'morto' WHERE id <= 250"}, 5},
      {"killed at step 8 of its commit", {"UPDATE z SET v = 'morto' WHERE id <= 250"}, 8},
      {"emptied and refilled", {"EMPTY TABLE z"}, 0, false, kRows},
      {"restored from its backup", {}, 0, true},
      {"repaired", {"REPAIR TABLE z FORCEINDEXREBUILD"}},
      {"optimized", {"DELETE FROM z WHERE id > 250", "OPTIMIZE TABLE z NOBACKUP"}},
      {"a field added", {"ALTER TABLE z ADD extra INTEGER"}},
      {"dropped and made anew",
       {"DROP TABLE z", kMake, "CREATE INDEX byv ON z (v)"}, 0, false, kRows},
  };
  const std::vector<bool> modes = LongTests() ? std::vector<bool>{true, false} : std::vector<bool>{true};
  int kills = 0;
  for (const bool on : modes) {
    SCOPED_TRACE(on ? "kept" : "not kept");
    TFastPathsKept kept;
    SetFastPath(TFastPath::ClosedTablesParked, true);
    SetFastPath(TFastPath::ParkedTableBlocksKept, on);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    EXPECT_EQ(View(db), Fresh());
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.What);
      // Unchanged since the last statement: its blocks come back.
      View(db);
      if (on) {
        EXPECT_GT(HeldAtOpen(db), 0);
      } else {
        EXPECT_EQ(HeldAtOpen(db), 0);
      }
      const int status = InChild([&] {
        TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
        if (step.Restore && !other.directory->Restore(backup, {"z"}, false, false)) return false;
        if (step.KillAt != 0) {
          gKillAtStep = step.KillAt;
          SetTableJournalStepHook(KillAtStep);
        }
        for (const std::string& text : step.Texts) other.Run(text, false);
        SetTableJournalStepHook(nullptr);
        if (step.RefillTo != 0) Fill(other, 1, step.RefillTo, "nova");
        return true;
      });
      if (status == 100 + SIGKILL) ++kills;
      ASSERT_TRUE(status == 0 || (step.KillAt != 0 && status == 100 + SIGKILL)) << status;
      // Every change that went through moved what the blocks were kept
      // under: none come back.
      if (step.KillAt == 0) EXPECT_EQ(HeldAtOpen(db), 0);
      const std::string seen = View(db);
      EXPECT_EQ(seen, Fresh());
      // Read a second time from what the first one kept.
      EXPECT_EQ(View(db), seen);
      if (step.KillAt != 0) EXPECT_TRUE(TableVerifies(*db.directory, "z"));
    }
    EXPECT_TRUE(TableVerifies(*db.directory, "z"));
  }
  std::printf("%d writers killed in their commit\n", kills);
}

// The process's room for kept blocks: what they hold stays within it, and
// the rows are the same whatever it is.
TEST_F(ParkedBlocksProcesses, KeptBlocksStayWithinTheProcesssRoom) {
  struct TCase {
    const char* What;
    std::int64_t Budget;  // negative: the default
    bool Kept;            // blocks come back at the next open
  };
  const TCase cases[] = {
      {"the default room", -1, true},
      {"room for a few blocks", 64 * 1024, true},
      {"no room", 0, false},
  };
  TFastPathsKept kept;
  SetFastPath(TFastPath::ClosedTablesParked, true);
  SetFastPath(TFastPath::ParkedTableBlocksKept, true);
  const std::string truth = Fresh();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBufferedFile::SetParkedBudget(c.Budget);
    {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
      EXPECT_EQ(View(db), truth);
      EXPECT_LE(TBufferedFile::ParkedBytes(), TBufferedFile::ParkedBudget());
      EXPECT_EQ(HeldAtOpen(db) > 0, c.Kept);
      EXPECT_EQ(View(db), truth);
      EXPECT_LE(TBufferedFile::ParkedBytes(), TBufferedFile::ParkedBudget());
    }
    // Nothing is kept by a table that went away.
    EXPECT_EQ(TBufferedFile::ParkedBytes(), 0);
  }
  TBufferedFile::SetParkedBudget(-1);
}

}  // namespace parked_blocks_processes_test
}  // namespace
}  // namespace vortaq::testing
