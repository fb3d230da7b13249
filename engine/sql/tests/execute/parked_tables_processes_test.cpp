// A table whose last statement here closed it is kept parked by its
// directory between statements; a writer in another process killed
// halfway leaves a journal that the next statement here takes up (the
// whole update or none of it, and a sound table). Each statement runs from
// its text in a new handle, as a program runs a query once; parking on
// (and off, at every step of the journal, with VORTAQ_LONG_TESTS=1). What
// another process's restructures leave is seen with parking on and off in
// tables_changed_between_runs_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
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

std::vector<bool> Modes() {
  return LongTests() ? std::vector<bool>{true, false} : std::vector<bool>{true};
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
  for (const bool on : Modes()) {
    SCOPED_TRACE(on ? "parked" : "freed");
    TFastPathsKept kept;
    SetFastPath(TFastPath::ClosedTablesParked, on);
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

}  // namespace parked_tables_processes_test
}  // namespace
}  // namespace vortaq::testing
