// A table whose last statement here closed it is kept parked by its
// directory between statements; another process that writes it, alters,
// optimizes, empties, repairs, drops and makes it anew, or restores it in
// between is neither blocked by the parked table nor hidden from the next
// statement here, and a writer killed halfway leaves a journal that the
// next statement here takes up. Each statement runs from its text in a new
// handle, as a program runs a query once; parking on and off (the killed
// writers with it off, and at every step of the journal, with
// VORTAQ_LONG_TESTS=1).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "core/tables/data_table.h"
#include "core/tables/table_journal.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace parked_tables_processes_test {

constexpr int kRows = 40;

bool LongTests() {
  const char* value = std::getenv("VORTAQ_LONG_TESTS");
  return value != nullptr && *value != '\0' && *value != '0';
}

std::vector<bool> Modes() {
  return LongTests() ? std::vector<bool>{true, false} : std::vector<bool>{true};
}

TRows RunText(TProcessDatabase& Db, const std::string& Text) {
  TQueryStatement statement(*Db.directory);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  TRows rows;
  if (result == nullptr) return rows;
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t pos = 1; pos <= result->FieldCount(); ++pos) {
      row.push_back(FieldText(*result, pos, record.data()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TRows FirstRows(const char* Text, int Count) {
  TRows rows;
  for (int id = 1; id <= Count; ++id) rows.push_back({std::to_string(id), Text + std::to_string(id)});
  return rows;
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

struct TStep {
  const char* What;
  std::function<bool(TProcessDatabase&, const std::string& Backup)> Change;
  TRows Few;  // SELECT id, v ... WHERE id <= 5
  std::string Count;
};

TEST(ParkedTablesProcesses, AnotherProcessesChangesProceedAndAreSeenAtTheNextStatement) {
  TRows written = FirstRows("linha ", 5);
  written[2][1] = "mudou";
  const auto run = [](std::vector<std::string> Texts) {
    return [Texts = std::move(Texts)](TProcessDatabase& Db, const std::string&) {
      for (const std::string& text : Texts) Db.Run(text, false);
      return true;
    };
  };
  const TStep steps[] = {
      {"rows written", run({"UPDATE z SET v = 'mudou' WHERE id = 3"}), written, "40"},
      {"altered", run({"ALTER TABLE z ADD extra INTEGER"}), written, "40"},
      {"optimized", run({"OPTIMIZE TABLE z NOBACKUP"}), written, "40"},
      {"repaired", run({"REPAIR TABLE z FORCEINDEXREBUILD"}), written, "40"},
      {"emptied", run({"EMPTY TABLE z"}), {}, "0"},
      {"dropped and made anew",
       run({"DROP TABLE z", "CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))",
            "INSERT INTO z (id, v) VALUES (2, 'nova 2')",
            "INSERT INTO z (id, v) VALUES (4, 'nova 4')"}),
       {{"2", "nova 2"}, {"4", "nova 4"}},
       "2"},
      {"restored",
       [](TProcessDatabase& Db, const std::string& Backup) {
         return Db.directory->Restore(Backup, {"z"}, false, false);
       },
       FirstRows("linha ", 5), "40"},
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "parked" : "freed");
    TFastPathsKept kept;
    SetFastPath(TFastPath::ClosedTablesParked, on);
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    const std::string backup = folder.Engine("z_0.bkp");
    MakeTable(folder.Engine(), childPrivate.Engine(), backup);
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
                  TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
                  // An exclusive open is refused while anybody has the
                  // table open: the parked one must not count.
                  TDataTable* table = other.directory->OpenDataTable(
                      "z", "z", {.IsExclusive = true});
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
