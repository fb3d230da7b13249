// Statements this process runs again, each from its text in a new handle
// (as a program runs a query once), see what another process did to their
// table between the runs: rows written, the table altered, optimized,
// repaired, emptied, dropped and made anew, restored from a backup; right
// rows, no error and a sound table. The other process first opens the table
// exclusively: a table this process closed and keeps parked must not
// stand in its way. The other process names the table in capitals, so that
// its swap journals and the files it makes anew differ in case from this
// process's name for them. With the paths that keep folder listings, open
// names without looking first and park closed tables, on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace tables_changed_between_runs_test {

using TRows = std::vector<std::vector<std::string>>;

constexpr int kRows = 40;

TRows FirstRows(const char* Text, int Count) {
  TRows rows;
  for (int id = 1; id <= Count; ++id) rows.push_back({std::to_string(id), Text + std::to_string(id)});
  return rows;
}

struct TStep {
  const char* What;
  std::function<bool(TProcessDatabase&, const std::string& Backup)> Change;
  TRows Few;  // SELECT id, v ... WHERE id <= 5
  std::string Count;
};

TEST(TablesChangedBetweenRuns, AnotherProcessesRestructureIsSeenAtTheNextRun) {
  TRows written = FirstRows("linha ", 5);
  written[2][1] = "mudou";
  const auto run = [](std::vector<std::string> Texts) {
    return [Texts = std::move(Texts)](TProcessDatabase& Db, const std::string&) {
      for (const std::string& text : Texts) Db.Run(text, false);
      return true;
    };
  };
  const TStep steps[] = {
      {"rows written", run({"UPDATE Z SET v = 'mudou' WHERE id = 3"}), written, "40"},
      {"altered", run({"ALTER TABLE Z ADD extra INTEGER"}), written, "40"},
      {"optimized", run({"OPTIMIZE TABLE Z NOBACKUP"}), written, "40"},
      {"repaired", run({"REPAIR TABLE Z FORCEINDEXREBUILD"}), written, "40"},
      {"emptied", run({"EMPTY TABLE Z"}), {}, "0"},
      {"dropped and made anew",
       run({"DROP TABLE Z", "CREATE TABLE Z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))",
            "INSERT INTO Z (id, v) VALUES (2, 'nova 2')",
            "INSERT INTO Z (id, v) VALUES (4, 'nova 4')"}),
       {{"2", "nova 2"}, {"4", "nova 4"}},
       "2"},
      {"restored",
       [](TProcessDatabase& Db, const std::string& Backup) {
         return Db.directory->Restore(Backup, {"z"}, false, false);
       },
       FirstRows("linha ", 5), "40"},
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "paths on" : "paths off");
    TFastPathsKept kept;
    SetFastPath(TFastPath::FolderListingsKept, on);
    SetFastPath(TFastPath::OpensSkipLooks, on);
    SetFastPath(TFastPath::ClosedTablesParked, on);
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    const std::string backup = folder.Engine("z_0.bkp");
    ASSERT_EQ(InChild([&] {
                TProcessDatabase db(folder.Engine(), childPrivate.Engine(), {});
                db.Run("CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))");
                db.Run("CREATE INDEX byv ON z (v)");
                for (int id = 1; id <= kRows; ++id) {
                  db.Run("INSERT INTO z (id, v) VALUES (" + std::to_string(id) + ", 'linha " +
                         std::to_string(id) + "')");
                }
                return db.directory->Backup(backup, "z", 0, {"z"}, false, false);
              }),
              0);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    TRows few = FirstRows("linha ", 5);
    std::string count = "40";
    const auto check = [&](const char* When) {
      SCOPED_TRACE(When);
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(RunText(db, "SELECT id, v FROM z WHERE id <= 5 ORDER BY id"), few);
        EXPECT_EQ(RunText(db, "SELECT COUNT(*) FROM z"), TRows{{count}});
      }
      // Closed by its last statement, the table waits parked, or is gone.
      EXPECT_EQ(db.directory->ParkedTableCount(), on ? 1u : 0u);
      EXPECT_FALSE(db.directory->DataTableHeldOpen("z"));
    };
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.What);
      check("before");
      ASSERT_EQ(InChild([&] {
                  // The other process's own look-ups, not what it took over
                  // of this one's by the fork.
                  SetFastPath(TFastPath::FolderListingsKept, false);
                  SetFastPath(TFastPath::OpensSkipLooks, false);
                  TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
                  // Refused while anybody has the table open: the parked
                  // one must not count.
                  TDataTable* table = other.directory->OpenDataTable("Z", "Z", {.IsExclusive = true});
                  other.directory->CloseDataTable(table, {});
                  return step.Change(other, backup);
                }),
                0);
      few = step.Few;
      count = step.Count;
      check("after");
    }
    EXPECT_TRUE(TableVerifies(*db.directory, "z"));
  }
}

}  // namespace tables_changed_between_runs_test
}  // namespace
}  // namespace vortaq::testing
