// A table whose last statement here closed it is kept parked by its
// directory between statements; a writer in another process killed
// halfway leaves a journal that the next statement here takes up (the
// whole update or none of it, and a sound table). Each statement runs from
// its text in a new handle, as a program runs a query once; parking on
// (and off, at every step of the journal, with VORTAQ_LONG_TESTS=1). What
// another process's restructures leave is seen with parking on and off in
// tables_changed_between_runs_test.cpp. An open that another process's
// exclusive hold refuses leaves no lock held here, and files made
// read-only between statements are used read-only, without locks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fast_paths.h"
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
namespace parked_tables_processes_test {

constexpr int kRows = 40;

struct TMode {
  const char* Name;
  bool Parked;
  bool ReadUnderLock;
};

std::vector<TMode> Modes() {
  std::vector<TMode> modes{{"parked", true, true}};
  if (LongTests()) {
    modes.push_back({"parked, headers read before the lock", true, false});
    modes.push_back({"freed", false, true});
  }
  return modes;
}

void MakeTable(const std::string& Folder, const std::string& Private, const std::string& Backup) {
  ASSERT_EQ(InChild([&] {
              TProcessDatabase db(Folder, Private, {});
              db.Run("CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))");
              db.Run("CREATE INDEX byv ON z (v)");
              for (int id = 1; id <= kRows; ++id) {
                db.Run("INSERT INTO z (id, v) VALUES (" + std::to_string(id) + ", 'linha " +
                       std::to_string(id) + "')");
              }
              return Backup.empty() || db.directory->Backup(Backup, "z", 0, {"z"}, false, false);
            }),
            0);
}

// The step of the journal at which the killed writer stops.
int gKillAtStep = 0;

void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

TEST(ParkedTablesProcesses, AKilledWritersJournalIsTakenUpAtTheNextStatement) {
  // Steps of a commit: the journal made, written, flushed, the room taken,
  // images applied, files flushed, the journal retired.
  const std::vector<int> kKillSteps =
      LongTests() ? std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9} : std::vector<int>{2, 5, 8};
  const auto countOf = [](const char* Value) {
    return "SELECT COUNT(*) FROM z WHERE v = '" + std::string(Value) + "'";
  };
  const TRows all{{std::to_string(kRows)}};
  for (const TMode& mode : Modes()) {
    SCOPED_TRACE(mode.Name);
    const bool on = mode.Parked;
    TFastPathsKept kept;
    SetFastPath(TFastPath::ClosedTablesParked, on);
    SetFastPath(TFastPath::OpensReadUnderLock, mode.ReadUnderLock);
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    MakeTable(folder.Engine(), childPrivate.Engine(), "");
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    db.Run("UPDATE z SET v = 'antes'", false);
    for (const int step : kKillSteps) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      ASSERT_EQ(RunText(db, countOf("antes")), all);
      ASSERT_EQ(db.directory->ParkedTableCount(), on ? 1u : 0u);
      const int status = InChild([&] {
        TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
        gKillAtStep = step;
        SetTableJournalStepHook(KillAtStep);
        other.Run("UPDATE z SET v = 'depois'", false);
        SetTableJournalStepHook(nullptr);
        return true;
      });
      ASSERT_TRUE(status == 100 + SIGKILL || status == 0) << status;
      // The whole update or none of it, never a mix, and a sound table.
      const TRows before = RunText(db, countOf("antes"));
      const TRows after = RunText(db, countOf("depois"));
      EXPECT_TRUE((before == all && after == TRows{{"0"}}) ||
                  (after == all && before == TRows{{"0"}}));
      EXPECT_TRUE(TableVerifies(*db.directory, "z"));
      db.Run("UPDATE z SET v = 'antes'", false);
    }
  }
}

// The files' headers read under the read lock taken first, and with
// VORTAQ_LONG_TESTS=1 also before it and again under it.
std::vector<bool> UnderLockModes() {
  return LongTests() ? std::vector<bool>{true, false} : std::vector<bool>{true};
}

// A child that opens z exclusively and holds it until told to go; its
// pid, or -1.
pid_t HoldExclusively(const std::string& Folder, const std::string& Private, int& Tell,
                      int& Told) {
  int held[2];
  int go[2];
  if (pipe(held) != 0) return -1;
  if (pipe(go) != 0) {
    close(held[0]);
    close(held[1]);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(held[0]);
    close(go[1]);
    int code = 2;
    try {
      TProcessDatabase other(Folder, Private, {});
      TDataTable* table = other.directory->OpenDataTable("z", "z", {.IsExclusive = true});
      char byte = 1;
      code = write(held[1], &byte, 1) == 1 && read(go[0], &byte, 1) == 1 ? 0 : 1;
      other.directory->CloseDataTable(table, {});
    } catch (...) {
    }
    _exit(code);
  }
  close(held[1]);
  close(go[0]);
  if (pid < 0) {
    close(held[0]);
    close(go[1]);
    return -1;
  }
  Told = held[0];
  Tell = go[1];
  return pid;
}

// A table opened here before, held exclusively by another process when
// the next statement opens it: refused, and nothing of its locks stays
// held here, or a writer after the holder would wait on it; what that
// writer committed is seen at the next statement.
TEST(ParkedTablesProcesses, AnOpenRefusedByAnExclusiveHolderLeavesNothingHeld) {
  const TRows all{{std::to_string(kRows)}};
  for (const bool underLock : UnderLockModes()) {
    SCOPED_TRACE(underLock ? "headers read under the lock" : "headers read before the lock");
    TFastPathsKept kept;
    SetFastPath(TFastPath::OpensReadUnderLock, underLock);
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    MakeTable(folder.Engine(), childPrivate.Engine(), "");
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    ASSERT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v LIKE 'linha%'"), all);
    int tell = -1;
    int told = -1;
    const pid_t holder = HoldExclusively(folder.Engine(), childPrivate.Engine(), tell, told);
    ASSERT_GT(holder, 0);
    char byte = 0;
    const bool held = read(told, &byte, 1) == 1;
    EXPECT_TRUE(held);
    if (held) {
      EXPECT_ANY_THROW(RunText(db, "SELECT COUNT(*) FROM z"));
    }
    byte = 1;
    EXPECT_EQ(write(tell, &byte, 1), 1);
    close(tell);
    close(told);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(InChild([&] {
                TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
                other.Run("UPDATE z SET v = 'depois'", false);
                return true;
              }),
              0);
    EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v = 'depois'"), all);
    EXPECT_TRUE(TableVerifies(*db.directory, "z"));
  }
}

// Files made read-only between two statements: the
// next one reads the table as read-only and refuses to write it; made
// writable again, it is written and shared as before.
TEST(ParkedTablesProcesses, FilesMadeReadOnlyBetweenStatementsAreSeen) {
  const TRows all{{std::to_string(kRows)}};
  for (const bool underLock : UnderLockModes()) {
    SCOPED_TRACE(underLock ? "headers read under the lock" : "headers read before the lock");
    TFastPathsKept kept;
    SetFastPath(TFastPath::OpensReadUnderLock, underLock);
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    MakeTable(folder.Engine(), childPrivate.Engine(), "");
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    ASSERT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v LIKE 'linha%'"), all);
    // A file's mode is the file system's, whoever sets it.
    const auto modeAll = [&](mode_t Mode) {
      for (const char* name : {"z.dat", "z.idx"}) {
        if (chmod(folder.System(name).c_str(), Mode) != 0) return false;
      }
      return true;
    };
    ASSERT_TRUE(modeAll(0444));
    EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v LIKE 'linha%'"), all);
    EXPECT_ANY_THROW(db.Run("UPDATE z SET v = 'aqui'", false));
    EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v LIKE 'linha%'"), all);
    ASSERT_TRUE(modeAll(0644));
    db.Run("UPDATE z SET v = 'aqui' WHERE id <= 10", false);
    EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v = 'aqui'"), TRows{{"10"}});
    // Shared with its locks again: another process's write is seen.
    EXPECT_EQ(InChild([&] {
                TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
                other.Run("UPDATE z SET v = 'depois'", false);
                return true;
              }),
              0);
    EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z WHERE v = 'depois'"), all);
    EXPECT_TRUE(TableVerifies(*db.directory, "z"));
  }
}

}  // namespace parked_tables_processes_test
}  // namespace
}  // namespace vortaq::testing
