// A table parked between statements keeps the field and index definitions
// it read, and its journal's descriptor, for the next open here. Whatever
// another process does to the table between two statements (rows written,
// indexes made and dropped in place, fields added, the table emptied,
// dropped and made anew with other fields under the same name, a writer
// killed at each step of its journal while it makes an index), the next
// statement here sees exactly the definitions a process opening the table
// afresh sees, the right rows and a sound table; with keeping on (and off,
// with VORTAQ_LONG_TESTS=1).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "core/tables/data_table.h"
#include "core/tables/kept_definitions.h"
#include "core/tables/table_journal.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace parked_definitions_processes_test {

using TRows = std::vector<std::vector<std::string>>;

constexpr int kRows = 30;

// The table's definitions as an open of it in Db gives them: every field
// and every index with what a statement takes from them.
std::string Definitions(TProcessDatabase& Db) {
  TDataTable* table = Db.directory->OpenDataTable("z", "z", {});
  std::string text;
  TDataFile& data = table->DataFile();
  for (std::int16_t pos = 1; pos <= static_cast<std::int16_t>(data.FieldCount()); ++pos) {
    const TFieldDefinition* field = data.GetFieldDefinitionByPos(pos);
    text += "field " + std::string(field->FieldName.View()) + " " +
            std::to_string(field->DataType) + " " + std::to_string(field->DataSize) + " " +
            std::to_string(field->Offset) + " " + std::to_string(field->Required) + "\n";
  }
  TIndexFile& index = table->IndexFile();
  for (std::uint8_t slot = 0; slot <= index.IndexCount(); ++slot) {
    const TIndexDefinition* definition = index.GetIndexDefinition(slot);
    text += "index " + std::string(definition->IndexName.View()) + " " +
            std::to_string(definition->KeyUnique) + " " +
            std::to_string(definition->KeyDescending) + ":";
    for (std::uint8_t key = 0; key < definition->KeyFieldCount && key < kMaxKeyFields; ++key) {
      text += " " + std::to_string(definition->KeyFields.Fields[key]);
    }
    text += "\n";
  }
  Db.directory->CloseDataTable(table, {});
  return text;
}

std::string Text(const TRows& Rows) {
  std::string text;
  for (const std::vector<std::string>& row : Rows) {
    for (const std::string& value : row) text += value + "|";
    text += "\n";
  }
  return text;
}

// Keeping on; off too with VORTAQ_LONG_TESTS=1 (the way every other
// process test of parked tables goes).
std::vector<bool> Modes() {
  const char* value = std::getenv("VORTAQ_LONG_TESTS");
  const bool longTests = value != nullptr && *value != '\0' && *value != '0';
  return longTests ? std::vector<bool>{true, false} : std::vector<bool>{true};
}

// Definitions kept however new the files' times are, while it lives.
struct TSettledAtOnce {
  TSettledAtOnce() { TKeptDefinitions::SetSettledNs(0); }
  ~TSettledAtOnce() { TKeptDefinitions::SetSettledNs(-1); }
  TSettledAtOnce(const TSettledAtOnce&) = delete;
  TSettledAtOnce& operator=(const TSettledAtOnce&) = delete;
};

// The journal step at which the killed writer stops.
int gKillAtStep = 0;

void KillAtStep(int Step) {
  if (Step == gKillAtStep) raise(SIGKILL);
}

struct TStep {
  const char* What;
  std::vector<std::string> Texts;  // run by the other process
  int KillAt;                      // the journal step it is killed at; 0 none
};

TEST(ParkedDefinitionsProcesses, TheNextStatementSeesWhatAFreshOpenSees) {
  const std::string make = "CREATE TABLE z (id INTEGER NOT NULL, v VARCHAR(20), PRIMARY KEY (id))";
  std::vector<std::string> remade = {
      "DROP TABLE Z",
      "CREATE TABLE Z (v VARCHAR(30), id INTEGER NOT NULL, w INTEGER, PRIMARY KEY (id))",
      "CREATE INDEX byv ON Z (w)"};
  for (int id = 1; id <= 4; ++id) {
    remade.push_back("INSERT INTO Z (v, id, w) VALUES ('nova', " + std::to_string(id) + ", " +
                     std::to_string(10 - id) + ")");
  }
  const std::vector<TStep> steps = {
      {"rows written", {"UPDATE Z SET v = 'mudou' WHERE id = 3"}, 0},
      {"index made in place", {"CREATE INDEX byboth ON Z (v, id)"}, 0},
      {"index dropped in place", {"DROP INDEX Z.byv"}, 0},
      {"index made again on another field", {"CREATE INDEX byv ON Z (id, v)"}, 0},
      {"killed making an index at step 2", {"CREATE INDEX killed2 ON Z (v)"}, 2},
      {"killed making an index at step 5", {"CREATE INDEX killed5 ON Z (v)"}, 5},
      {"killed making an index at step 8", {"CREATE INDEX killed8 ON Z (v)"}, 8},
      {"field added", {"ALTER TABLE Z ADD extra INTEGER"}, 0},
      {"emptied", {"EMPTY TABLE Z", "INSERT INTO Z (id, v) VALUES (7, 'sete')"}, 0},
      {"dropped and made anew with other fields", remade, 0},
  };
  int kills = 0;
  for (const bool on : Modes()) {
    SCOPED_TRACE(on ? "kept" : "read each time");
    TFastPathsKept kept;
    SetFastPath(TFastPath::ClosedTablesParked, true);
    SetFastPath(TFastPath::ParkedTablesKeepMore, on);
    // Kept whatever the files' times: each change comes a moment after
    // the one before.
    const TSettledAtOnce settled;
    TempFolder folder;
    TempFolder privateFolder;
    TempFolder childPrivate;
    ASSERT_TRUE(folder.ok() && privateFolder.ok() && childPrivate.ok());
    ASSERT_EQ(InChild([&] {
                TProcessDatabase db(folder.Engine(), childPrivate.Engine(), {});
                db.Run(make);
                db.Run("CREATE INDEX byv ON z (v)");
                for (int id = 1; id <= kRows; ++id) {
                  db.Run("INSERT INTO z (id, v) VALUES (" + std::to_string(id) + ", 'linha " +
                         std::to_string(id) + "')");
                }
                return true;
              }),
              0);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), {});
    // This process's view, checked against a process that opens afresh:
    // the definitions, every row in key order and by the second field.
    const auto view = [&](TProcessDatabase& Db) {
      return Definitions(Db) + "rows:\n" + Text(RunText(Db, "SELECT * FROM z ORDER BY id")) +
             "by v:\n" + Text(RunText(Db, "SELECT id, v FROM z WHERE v >= 'l' ORDER BY v, id"));
    };
    const auto check = [&](const char* When, bool Verify) {
      SCOPED_TRACE(When);
      // Read afresh after the change, then from what the first kept.
      const std::string seen = view(db);
      EXPECT_EQ(view(db), seen);
      EXPECT_EQ(db.directory->ParkedTableCount(), 1u);
      EXPECT_EQ(InChild([&] {
                  TProcessDatabase fresh(folder.Engine(), childPrivate.Engine(), {});
                  const std::string truth = view(fresh);
                  if (truth != seen) ADD_FAILURE() << "here:\n" << seen << "afresh:\n" << truth;
                  return truth == seen;
                }),
                0);
      if (Verify) EXPECT_TRUE(TableVerifies(*db.directory, "z"));
    };
    check("at the start", false);
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.What);
      const int status = InChild([&] {
        TProcessDatabase other(folder.Engine(), childPrivate.Engine(), {});
        // The table parked here stands in nobody's way.
        TDataTable* table = other.directory->OpenDataTable("Z", "Z", {.IsExclusive = true});
        other.directory->CloseDataTable(table, {});
        if (step.KillAt != 0) {
          gKillAtStep = step.KillAt;
          SetTableJournalStepHook(KillAtStep);
        }
        for (const std::string& text : step.Texts) other.Run(text, false);
        SetTableJournalStepHook(nullptr);
        return true;
      });
      if (status == 100 + SIGKILL) ++kills;
      ASSERT_TRUE(status == 0 || (step.KillAt != 0 && status == 100 + SIGKILL)) << status;
      check("after", step.KillAt != 0);
    }
    EXPECT_TRUE(TableVerifies(*db.directory, "z"));
  }
  std::printf("%d writers killed in their journal\n", kills);
}

}  // namespace parked_definitions_processes_test
}  // namespace
}  // namespace vortaq::testing
