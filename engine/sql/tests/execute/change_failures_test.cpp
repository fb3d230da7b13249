// INSERT, UPDATE and DELETE stopped by a failure in the middle: a key
// violation, a record another session holds locked, and a full disk (a
// process whose files may not grow: setrlimit(RLIMIT_FSIZE) with SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG). Each failure
// must reach the caller as the engine's error and leave:
//   - the statement's own transaction rolled back (inside a transaction of
//     the caller nothing is undone; the caller's rollback then restores
//     the rows; a COMMIT that fails ends the caller's transaction rolled
//     back),
//   - exactly the rows there were before, in tables that verify,
//   - no lock: another session locks the tables and starts a transaction
//     on them,
//   - no temporary file, in the private folder or the database's,
//   - nothing leaked (the sanitizers check the process at its end; a
//     child checks itself before it ends).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/temp_folder.h"


namespace vortaq::testing {
namespace {
namespace change_failures_test {

std::set<std::string> FileNames(const std::string& Folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The files of a folder but its lock file.
std::set<std::string> TableFiles(const std::string& Folder) {
  std::set<std::string> names = FileNames(Folder);
  names.erase("vortaq.lck");
  return names;
}

// The statements stopped by a key violation (each on its first to third
// change) or by the lock another session holds on one of t's records: t
// holds k = 1 to 6, u holds x = 1 to 4.
struct TStatementCase {
  const char* Name;
  const char* Key;   // nullptr: a key cannot be violated
  const char* Lock;  // nullptr: takes no record lock
};

const TStatementCase kStatements[] = {
    {"INSERT VALUES", "INSERT INTO t VALUES (3, 0, 0, 'dup')", nullptr},
    {"INSERT SELECT", "INSERT INTO t (k, a) SELECT 10 - x * 2, 0 FROM u", nullptr},
    {"UPDATE", "UPDATE t SET k = k * k - 4 * k + 103", "UPDATE t SET b = 0"},
    {"DELETE", nullptr, "DELETE FROM t"},
    {"joined UPDATE", "UPDATE t SET k = u.x * u.x - 4 * u.x + 103 FROM t, u WHERE t.k = u.x",
     "UPDATE t SET b = u.x FROM t, u WHERE t.k = u.x"},
    {"joined DELETE", nullptr, "DELETE FROM t, u WHERE t.k = u.x"},
};

// The statements that must write past the end of a file that may not
// grow: a new record, a changed or removed key (the index file is larger
// than the data file), a copy in the private folder.
struct TDiskCase {
  const char* Name;
  const char* Statement;
};

const TDiskCase kDiskStatements[] = {
    {"INSERT VALUES", "INSERT INTO t (k, c) VALUES (100, 'big')"},
    {"INSERT SELECT live", "INSERT INTO t (k, a) SELECT x + 100, 0 FROM u"},
    {"INSERT SELECT from a copy", "INSERT INTO t (k, a, b, c) SELECT k + 100, a, b, c FROM t"},
    {"UPDATE", "UPDATE t SET k = k + 100"},
    {"DELETE", "DELETE FROM t WHERE k > 2"},
    {"joined UPDATE", "UPDATE t SET k = t.k + u.x * 100 FROM t JOIN u ON t.k = u.x"},
    {"joined DELETE", "DELETE FROM t, u WHERE t.k = u.x"},
};

class ChangeFailures : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"k", ftInteger}, {"a", ftInteger}, {"b", ftInteger}, {"c", ftString, 10}},
                {{"", {1}, true}});
    CreateTable("u", {{"x", ftInteger}, {"y", ftString, 10}});
    Insert("t", {{1, 1, 10, "r"},
                 {2, 2, 20, "r"},
                 {3, 3, 30, "r"},
                 {4, 1, 40, "r"},
                 {5, 2, 50, "r"},
                 {6, 3, 60, "r"}});
    Insert("u", {{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}});
  }

  void Run(const std::string& Text) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  }
};

TEST_F(ChangeFailures, AFailedStatementLeavesNothingBehind) {
  const TRows t = TableRows(*directory, "t");
  const TRows u = TableRows(*directory, "u");
  const std::set<std::string> files = FileNames(folder.System());
  // A key violation, or the lock another session holds on the first or
  // the third record the statement changes (k = 1 or 3).
  const int kKey = 0;
  for (const TStatementCase& c : kStatements) {
    for (const int heldK : {kKey, 1, 3}) {
      const char* text = heldK == kKey ? c.Key : c.Lock;
      if (text == nullptr) continue;
      for (const bool outer : {false, true}) {
        SCOPED_TRACE(std::string(c.Name) +
                     (heldK == kKey ? ", key" : ", lock on k = " + std::to_string(heldK)) +
                     (outer ? ", in a transaction" : "") + ": " + text);
        TDataSession* holder = nullptr;
        std::unique_ptr<TDataCursor> held;
        if (heldK != kKey) {
          holder = engine->StartDataSession();
          holder->SetPrivateDirectory(privateFolder.Engine());
          TDataDirectory* heldDirectory =
              holder->OpenDataDirectory("Holder", folder.Engine(), false, false, false);
          held = std::make_unique<TDataCursor>(*heldDirectory);
          held->SetTableName("t");
          held->OpenCursor();
          held->SelectIndex(0);
          std::vector<std::uint8_t> record(held->RecordSize());
          held->SetToBegin();
          for (int n = 0; n < heldK; ++n) ASSERT_EQ(held->GetNextRecord(record.data()), 0);
          ASSERT_EQ(held->GetCurrentRecord(record.data(), true), 0);
        }
        if (outer) Run("START TRANSACTION");
        EVORTAQEngineError error(0, {}, 0, 0);
        try {
          Run(text);
        } catch (const EVORTAQEngineError& e) {
          error = e;
        }
        EXPECT_NE(error.ErrorCode(), 0) << "the statement did not fail";
        EXPECT_EQ(directory->InTransaction(), outer);
        if (outer) Run("ROLLBACK");
        if (held != nullptr) {
          held->CancelRecord();
          held->CloseCursor(false);
          held.reset();
          engine->CloseDataSession(holder);
        }
        EXPECT_EQ(TableRows(*directory, "t"), t);
        EXPECT_EQ(TableRows(*directory, "u"), u);
        EXPECT_TRUE(TableVerifies(*directory, "t"));
        EXPECT_EQ(LockedBySomeone(*engine, folder.Engine(), privateFolder.Engine(), {"t", "u"}),
                  "");
        EXPECT_EQ(TableFiles(privateFolder.System()), std::set<std::string>{});
        EXPECT_EQ(FileNames(folder.System()), files);
      }
    }
  }
}

// Arithmetic the processor would have trapped fails as the statement's own
// error, 11950 with the arithmetic's message, and leaves what any other
// failure leaves.
TEST_F(ChangeFailures, AnArithmeticFailureIsTheStatementsError) {
  CreateTable("f", {{"k", ftInteger}, {"c", ftFloat}}, {{"", {1}, true}});
  Insert("f", {{1, 2.0}, {2, 1e200}, {3, -1.0}});
  const TRows t = TableRows(*directory, "t");
  const TRows f = TableRows(*directory, "f");
  const std::set<std::string> files = FileNames(folder.System());
  const std::string overflow = "Floating point overflow";
  const std::string invalid = "Invalid floating point operation";
  struct Case {
    const char* Statement;
    const std::string& Message;
  };
  // The changes fail after their first row.
  const Case cases[] = {
      {"UPDATE f SET c = c * c", overflow},
      {"UPDATE f SET c = SQRT(c)", invalid},
      {"UPDATE f SET c = c * c COMMIT INTERVAL 1000", overflow},
      {"DELETE FROM f WHERE SQRT(c) > 0", invalid},
      {"INSERT INTO f (k, c) SELECT k + 10, c * c FROM f", overflow},
      {"INSERT INTO f (k, c) SELECT x + 10, (x - 1) * 1e308 * 10 FROM u", overflow},
      {"INSERT INTO f (k, c) VALUES (9, 1e200 * 1e200)", overflow},
      {"INSERT INTO t (k, a) SELECT x + 10, 0 FROM u WHERE SQRT(2 - x) >= 0", invalid},
      {"UPDATE t SET b = 0 FROM t, f WHERE t.k = f.k AND SQRT(f.c) > 0", invalid},
      {"SELECT SQRT(c) FROM f", invalid},
      {"SELECT SQRT(-1.0) FROM f", invalid},
      {"SELECT SUM(c * c) FROM f", overflow},
      {"SELECT k, c * c FROM f ORDER BY k DESC", overflow},
  };
  for (const Case& c : cases) {
    for (const bool outer : {false, true}) {
      SCOPED_TRACE(std::string(c.Statement) + (outer ? ", in a transaction" : ""));
      if (outer) Run("START TRANSACTION");
      const EVORTAQEngineError error = ErrorOf([&] { Run(c.Statement); });
      EXPECT_EQ(error.ErrorCode(), 11950) << error.what();
      EXPECT_EQ(error.ErrorMessage(), c.Message);
      EXPECT_EQ(directory->InTransaction(), outer);
      if (outer) Run("ROLLBACK");
      EXPECT_EQ(TableRows(*directory, "t"), t);
      EXPECT_EQ(TableRows(*directory, "f"), f);
      EXPECT_EQ(LockedBySomeone(*engine, folder.Engine(), privateFolder.Engine(), {"t", "f"}), "");
      EXPECT_EQ(TableFiles(privateFolder.System()), std::set<std::string>{});
      EXPECT_EQ(FileNames(folder.System()), files);
    }
  }
}

// --- A full disk, in child processes -------------------------------------------------------

// A child gives up on a lock at once.
constexpr TProcessLockWaits kChildWaits{};

// Makes the tables of the full-disk cases in a fresh Folder, in a child.
int Seed(const TempFolder& Folder, const TempFolder& Private) {
  return InChild([&] {
    TProcessDatabase db(Folder.Engine(), Private.Engine(), kChildWaits);
    db.Run("CREATE TABLE t (k INTEGER, a INTEGER, b INTEGER, c VARCHAR(10), PRIMARY KEY (k))");
    db.Run("CREATE TABLE u (x INTEGER, y VARCHAR(10))");
    for (int k = 1; k <= 6; ++k)
      db.Run("INSERT INTO t VALUES (" + std::to_string(k) + ", " + std::to_string(k % 3) + ", " +
             std::to_string(k * 10) + ", 'r')");
    for (int x = 1; x <= 4; ++x) db.Run("INSERT INTO u VALUES (" + std::to_string(x) + ", 'w')");
    return true;
  });
}

// The seeded tables, made once per process and copied into each case's
// fresh folders: the case then forks one child, not two.
struct TSeeded {
  TempFolder folder;
  TempFolder privateFolder;
  int status = Seed(folder, privateFolder);
};

// Runs each full-disk case in a fresh database; Rows: whether the rows
// before the statement must be there after it.
void RunDiskCases(bool Rows) {
  static const TSeeded seeded;
  ASSERT_EQ(seeded.status, 0);
  for (const TDiskCase& c : kDiskStatements) {
    for (const bool outer : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (outer ? ", in a transaction" : "") + ": " + c.Statement);
      TempFolder folder;
      TempFolder privateFolder;
      CopyFolderFiles(seeded.folder, folder);
      CopyFolderFiles(seeded.privateFolder, privateFolder);
      const std::set<std::string> files = FileNames(folder.System());
      // t's data file is the smallest file a change writes.
      const std::uintmax_t size = std::filesystem::file_size(folder.System("t.dat"));
      const int status = InChild([&] {
        TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kChildWaits);
        const TRows t = TableRows(*db.directory, "t");
        const TRows u = TableRows(*db.directory, "u");
        // From here no file may grow past t's data file.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit full{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
        setrlimit(RLIMIT_FSIZE, &full);
        if (outer) db.Run("START TRANSACTION");
        // Inside a transaction of the caller the writes may wait for its
        // COMMIT; the failure is then the COMMIT's.
        std::string failure;
        bool inCommit = false;
        try {
          db.Run(c.Statement);
          if (outer) {
            inCommit = true;
            db.Run("COMMIT");
          }
        } catch (const EVORTAQEngineError& e) {
          failure = e.what();
        }
        const bool open = db.directory->InTransaction();
        if (open) db.Run("ROLLBACK");
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        bool sound = true;
        auto check = [&sound](bool Holds, const char* What) {
          if (!Holds) std::fprintf(stderr, "child: %s\n", What);
          sound = sound && Holds;
        };
        check(!failure.empty(), "the statement did not fail");
        // A COMMIT that fails ends the transaction rolled back; a statement
        // that fails inside it leaves it to the caller's ROLLBACK.
        check(open == (outer && !inCommit), "the transaction is not the caller's");
        if (Rows) {
          check(TableRows(*db.directory, "t") == t, "t's rows changed");
          check(TableRows(*db.directory, "u") == u, "u's rows changed");
        }
        check(TableVerifies(*db.directory, "t"), "t does not verify");
        check(TableVerifies(*db.directory, "u"), "u does not verify");
        const std::string locked =
            LockedBySomeone(db.engine, folder.Engine(), privateFolder.Engine(), {"t", "u"});
        check(locked.empty(), "a lock stayed");
        return sound;
      });
      EXPECT_EQ(status, 0);
      EXPECT_EQ(TableFiles(privateFolder.System()), std::set<std::string>{});
      EXPECT_EQ(FileNames(folder.System()), files);
    }
  }
}

TEST(DiskFull, AStatementThatCannotWriteFailsCleanly) {
  RunDiskCases(false);
}

// A commit that cannot write leaves the files as they were: its writes go
// to the table's journal first, and the journal is the file that fails.
TEST(DiskFull, AStatementThatCannotWriteLeavesTheRowsItFound) {
  RunDiskCases(true);
}

}  // namespace change_failures_test
}  // namespace
}  // namespace vortaq::testing
