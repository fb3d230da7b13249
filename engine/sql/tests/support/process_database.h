// A database opened by a process of its own: the test's forked children
// (and a parent that must not share their engine) each build one, with
// their own engine, lock file, session and private folder, so that what
// they see of each other is only what the files and locks show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "sql/statements/query_statement.h"

namespace vortaq::testing {

// How long a process waits for locks held by the others.
struct TProcessLockWaits {
  std::uint8_t RecordRetries = 2;
  std::uint16_t RecordWait = 1;
  // Table, write and transaction locks wait about a minute instead of the
  // engine's default, for tests where processes take turns on one table.
  bool PatientTableLocks = false;
};

struct TProcessDatabase {
  TProcessDatabase(const std::string& Folder, const std::string& Private,
                   const TProcessLockWaits& Waits);
  ~TProcessDatabase();
  TProcessDatabase(const TProcessDatabase&) = delete;
  TProcessDatabase& operator=(const TProcessDatabase&) = delete;

  // Runs Text; the rows it reports.
  std::int32_t Run(const std::string& Text, bool WantLiveResult = true,
                   TStatementClientData ClientData = 0,
                   sql::pAbortProgressCallback Progress = nullptr);

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// Runs Body in a child process; its exit status: 0 when Body returns true,
// 1 when false, 2 when it threw, 3 when it returned true but leaked (the
// leak checker runs in the child before it ends), or 100 + the signal that
// ended it. Nothing of the caller's may be open when it forks.
int InChild(const std::function<bool()>& Body);

// Runs Compare, then each of Changes in a child process with a database of
// its own on Folder and Private, and Compare again after each: what a
// statement prepared once must see of another process's commits between
// its runs. Nothing of the caller's may be open while a change runs.
void CompareAroundOtherProcessChanges(const std::string& Folder, const std::string& Private,
                                      const std::vector<std::string>& Changes,
                                      const std::function<void()>& Compare);

using TRows = std::vector<std::vector<std::string>>;

// The rows Text gives, each field as text, in the result's order: run from
// its text in a new handle that goes after it, as a program runs a query
// once.
TRows RunText(TProcessDatabase& Db, const std::string& Text);

// The visible rows of a table, each field as text, sorted.
TRows TableRows(TDataDirectory& Directory, const std::string& Name);

// Another session of Engine locks each table whole and starts a
// transaction on them; empty when it can, else what stopped it.
std::string LockedBySomeone(TDataEngine& Engine, const std::string& Folder,
                            const std::string& Private, const std::vector<std::string>& Tables);

// Verifies the table (closed by every other cursor of this session): true
// when it is sound; Log gets what the verification found.
bool TableVerifies(TDataDirectory& Directory, const std::string& Name, std::string* Log = nullptr);

}  // namespace vortaq::testing
