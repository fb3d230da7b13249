// A database opened by a process of its own.
#include "support/process_database.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "cursor/cursor/data_cursor.h"
#include "support/sql_database.h"

namespace vortaq::testing {

// Table and transaction lock waits belong to the engine and are set before its session starts; the
// record lock waits belong to the session itself.
TProcessDatabase::TProcessDatabase(const std::string& Folder, const std::string& Private,
                                   const TProcessLockWaits& Waits) {
  engine.Initialize("vortaq.lck");
  if (Waits.PatientTableLocks) {
    engine.SetReadLockRetries(60000);
    engine.SetReadLockWaitTime(1);
    engine.SetWriteLockRetries(60000);
    engine.SetWriteLockWaitTime(1);
    engine.SetTransLockRetries(60000);
    engine.SetTransLockWaitTime(1);
  }
  session = engine.StartDataSession();
  session->SetLockRetries(Waits.RecordRetries);
  session->SetLockWait(Waits.RecordWait);
  session->SetPrivateDirectory(Private);
  directory = session->OpenDataDirectory("Loja", Folder, false, false, false);
}

TProcessDatabase::~TProcessDatabase() {
  // Members are destroyed after this body, so the engine is still alive while its session closes.
  engine.CloseDataSession(session);
}

std::int32_t TProcessDatabase::Run(const std::string& Text, bool WantLiveResult,
                                   TStatementClientData ClientData,
                                   sql::pAbortProgressCallback Progress) {
  // The handle lives only for this call, and so the result cursor is not passed on: callers get
  // just the row count.
  TQueryStatement statement(*directory);
  statement.SetWantLiveResult(WantLiveResult);
  if (Progress != nullptr) statement.SetAbortProgressCallback(ClientData, Progress);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  return statement.RowsAffected();
}

int InChild(const std::function<bool()>& Body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Stays 2 when Body throws, since the assignment below is then never reached.
    int code = 2;
    try {
      code = Body() ? 0 : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
#if defined(__SANITIZE_ADDRESS__)
    // Body has returned by now, so its locals are already gone and don't count as leaks. The check
    // runs only after success, so that a failure keeps its own code.
    if (code == 0 && __lsan_do_recoverable_leak_check() != 0) code = 3;
#endif
    std::fflush(nullptr);
    // Leaves without the exit handlers and static destructors inherited from the parent, which
    // would otherwise run in the child too. They include no stdio flush, hence the explicit one
    // before.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by signal 11 gives 111, clear of the codes 0 to 3 that the child itself chooses.
  if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// With n changes Compare runs n + 1 times, the first on the untouched table. The changes add up:
// each child works on what the earlier ones left.
void CompareAroundOtherProcessChanges(const std::string& Folder, const std::string& Private,
                                      const std::vector<std::string>& Changes,
                                      const std::function<void()>& Compare) {
  for (const std::string& change : Changes) {
    SCOPED_TRACE(change);
    Compare();
    // The fork copies the caller's memory, so capturing by reference works in the child, but only
    // the exit code comes back.
    const int code = InChild([&] {
      TProcessDatabase other(Folder, Private, TProcessLockWaits{});
      other.Run(change, false);
      return true;
    });
    // Returns from the function at the first child that fails, skipping the later changes and the
    // last Compare.
    ASSERT_EQ(code, 0);
  }
  Compare();
}

TRows RunText(TProcessDatabase& Db, const std::string& Text) {
  TQueryStatement statement(*Db.directory);
  statement.SetWantLiveResult(false);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  TRows rows;
  // A statement that yields no cursor gives an empty list, the same as a query without rows.
  if (result == nullptr) return rows;
  std::vector<std::uint8_t> record(result->RecordSize());
  result->SetToBegin();
  while (result->GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    // Field positions count from 1, so the last one equals the field count.
    for (std::uint16_t pos = 1; pos <= result->FieldCount(); ++pos) {
      row.push_back(FieldText(*result, pos, record.data()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TRows TableRows(TDataDirectory& Directory, const std::string& Name) {
  TDataCursor cursor(Directory);
  cursor.SetTableName(Name);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  TRows rows;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::vector<std::string> row;
    for (std::uint16_t pos = 1; pos <= cursor.PhysicalFieldCount(); ++pos)
      row.push_back(FieldText(cursor, pos, record.data()));
    rows.push_back(std::move(row));
  }
  cursor.CloseCursor(false);
  // Sorts as text, so "10" comes before "9": good for comparing two lists made this way, not for
  // numeric order.
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string LockedBySomeone(TDataEngine& Engine, const std::string& Folder,
                            const std::string& Private, const std::vector<std::string>& Tables) {
  TDataSession* other = Engine.StartDataSession();
  other->SetLockRetries(1);
  other->SetLockWait(1);
  other->SetPrivateDirectory(Private);
  std::string failure;
  try {
    TDataDirectory* directory = other->OpenDataDirectory("Other", Folder, false, false, false);
    for (const std::string& name : Tables) {
      TDataCursor cursor(*directory);
      cursor.SetTableName(name);
      cursor.OpenCursor();
      // Each table is locked and released alone first; only then does the transaction below ask
      // for all of them together. It is rolled back at once, as only getting it matters.
      cursor.LockTable();
      cursor.UnlockTable();
      cursor.CloseCursor(false);
    }
    directory->StartTransaction(false, &Tables);
    directory->RollbackTransaction(false);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Reached on both paths, since the handler has already turned an exception into text; the cursor
  // in use has then been destroyed by unwinding.
  Engine.CloseDataSession(other);
  return failure;
}

namespace {

// Data is the address of the caller's string, passed through the callback as an opaque value.
bool CollectLine(TClientData Data, const std::string& Line) {
  *reinterpret_cast<std::string*>(Data) += Line + "\n";
  return true;
}

}  // namespace

bool TableVerifies(TDataDirectory& Directory, const std::string& Name, std::string* Log) {
  // Declared before the cursor and so destroyed after it: the cursor holds this address for its
  // log callback.
  std::string lines;
  TDataCursor cursor(Directory);
  cursor.SetTableName(Name);
  cursor.SetExclusive(true);
  cursor.SetLogCallback(reinterpret_cast<TClientData>(&lines), CollectLine);
  const bool sound = cursor.RepairTable(true, false, false, true, false, false);
  // Filled in whether or not the table is sound.
  if (Log != nullptr) *Log = lines;
  return sound;
}

}  // namespace vortaq::testing
