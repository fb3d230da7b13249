// A statement prepared from its text finds its tables and its result's
// folder afresh at each preparation: what another process did to a table
// between two runs (ALTER, EMPTY, RENAME, DROP, RESTORE) and what became
// of the session's private folder, shows in the next run. Each case runs
// with the paths that keep work between statements on and off: the
// session's kept private directory and the open that reads one record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fast_paths.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace statement_tables_test {

using TRows = std::vector<std::vector<std::string>>;

struct TPaths {
  bool On;
  explicit TPaths(bool Value) : On(Value) {
    SetFastPath(TFastPath::PrivateDirectoryKept, Value);
    SetFastPath(TFastPath::OpenReadsOneRecord, Value);
  }
  TPaths(const TPaths&) = delete;
  TPaths& operator=(const TPaths&) = delete;
  ~TPaths() {
    SetFastPath(TFastPath::PrivateDirectoryKept, true);
    SetFastPath(TFastPath::OpenReadsOneRecord, true);
  }
};

class StatementTables : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    ASSERT_TRUE(childPrivate.ok());
    ASSERT_TRUE(store.ok());
    engine->CloseDataSession(session);
    session = nullptr;
  }

  // Table Name (id, name) with 30 rows, names "n1" to "n30".
  static void MakeTable(TProcessDatabase& Db, const std::string& Name) {
    Db.Run("CREATE TABLE " + Name + " (id INTEGER NOT NULL, name VARCHAR(12), PRIMARY KEY (id))");
    for (int id = 1; id <= 30; ++id)
      Db.Run("INSERT INTO " + Name + " VALUES (" + std::to_string(id) + ", 'n" +
             std::to_string(id) + "')");
  }

  // The rows of Text run in a handle of its own, which goes with the run:
  // nothing of this process stays open for the other's change.
  static TRows RunByText(TProcessDatabase& Db, const std::string& Text) {
    TQueryStatement statement(*Db.directory);
    statement.PrepareStatement(Text);
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
    return result != nullptr ? Rows(*result) : TRows{};
  }

  // Runs Change in another process on the same database.
  void InOtherProcess(const std::string& Change) {
    const int code = InChild([&] {
      TProcessDatabase other(folder.Engine(), childPrivate.Engine(), TProcessLockWaits{});
      other.Run(Change, false);
      return true;
    });
    ASSERT_EQ(code, 0) << Change;
  }

  TempFolder childPrivate;
  TempFolder store;
};

TEST_F(StatementTables, AnotherProcessChangesATableBetweenTwoRuns) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "paths on" : "paths off");
    const TPaths paths(on);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), TProcessLockWaits{});
    const std::string t = on ? "ton" : "toff";
    const std::string u = t + "2";
    MakeTable(db, t);
    const std::string backup = store.Engine(t + ".bkp");
    ASSERT_TRUE(db.directory->Backup(backup, "", 0, {t}, false, false));
    const std::string small = "SELECT id, LENGTH(name) AS len FROM " + t + " WHERE id <= 3";
    const TRows first{{"1", "2"}, {"2", "2"}, {"3", "2"}};
    EXPECT_EQ(RunByText(db, small), first);

    // A column more, filled: the next run reads the new layout.
    InOtherProcess("ALTER TABLE " + t + " ADD extra INTEGER");
    InOtherProcess("UPDATE " + t + " SET extra = id * 2, name = 'longer'");
    EXPECT_EQ(RunByText(db, small), (TRows{{"1", "6"}, {"2", "6"}, {"3", "6"}}));
    EXPECT_EQ(RunByText(db, "SELECT id, extra FROM " + t + " WHERE id <= 2"),
              (TRows{{"1", "2"}, {"2", "4"}}));

    InOtherProcess("EMPTY TABLE " + t);
    EXPECT_EQ(RunByText(db, small), TRows{});
    InOtherProcess("INSERT INTO " + t + " (id, name) VALUES (2, 'ab')");
    EXPECT_EQ(RunByText(db, small), (TRows{{"2", "2"}}));

    // Renamed: the old name is gone, the new one has the rows.
    InOtherProcess("RENAME TABLE " + t + " TO " + u);
    EXPECT_NE(ErrorOf([&] { RunByText(db, small); }).ErrorCode(), 0);
    EXPECT_EQ(RunByText(db, "SELECT id, name FROM " + u), (TRows{{"2", "ab"}}));

    InOtherProcess("DROP TABLE " + u);
    EXPECT_NE(ErrorOf([&] { RunByText(db, "SELECT id FROM " + u); }).ErrorCode(), 0);

    // Back from the backup: the first layout and rows.
    const int code = InChild([&] {
      TProcessDatabase other(folder.Engine(), childPrivate.Engine(), TProcessLockWaits{});
      return other.directory->Restore(backup, {t}, false, false);
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(RunByText(db, small), first);
    EXPECT_EQ(RunByText(db, "SELECT COUNT(*) FROM " + t), (TRows{{"30"}}));
  }
}

// The results' folder kept between statements is let go when the folder
// is no longer the one it was opened for: removed and made again, or
// another one set, even while an earlier result is still open in it.
TEST_F(StatementTables, ResultsFollowThePrivateFolder) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "paths on" : "paths off");
    const TPaths paths(on);
    TempFolder mine;
    TempFolder other;
    ASSERT_TRUE(mine.ok() && other.ok());
    TProcessDatabase db(folder.Engine(), mine.Engine(), TProcessLockWaits{});
    const std::string t = on ? "ron" : "roff";
    MakeTable(db, t);
    const std::string text =
        "SELECT id, name FROM " + t + " WHERE id BETWEEN 5 AND 7 ORDER BY name DESC";
    const TRows expected{{"7", "n7"}, {"6", "n6"}, {"5", "n5"}};
    EXPECT_EQ(RunByText(db, text), expected);
    EXPECT_EQ(RunByText(db, text), expected);

    // The folder removed and made again between two statements: the new
    // one is used.
    std::filesystem::remove_all(mine.System());
    std::filesystem::create_directory(mine.System());
    std::filesystem::permissions(mine.System(), std::filesystem::perms::owner_all);
    EXPECT_EQ(RunByText(db, text), expected);
    EXPECT_EQ(RunByText(db, text), expected);

    // An open result keeps its folder while the session moves to another.
    TQueryStatement open(*db.directory);
    open.PrepareStatement(text);
    TDataCursor* kept = nullptr;
    open.ExecuteStatement(kept);
    ASSERT_NE(kept, nullptr);
    db.session->SetPrivateDirectory(other.Engine());
    EXPECT_EQ(RunByText(db, text), expected);
    EXPECT_EQ(RunByText(db, text), expected);
    EXPECT_EQ(Rows(*kept), expected);
    // Two results open at once in one folder.
    TQueryStatement second(*db.directory);
    second.PrepareStatement(text);
    TDataCursor* both = nullptr;
    second.ExecuteStatement(both);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(Rows(*both), expected);
    EXPECT_EQ(Rows(*kept), expected);
  }
}

}  // namespace statement_tables_test
}  // namespace
}  // namespace vortaq::testing
