// A database opened by a process of its own in the cursor tests: each
// forked child (and a parent that must not share its engine) builds one,
// with its own engine, lock file and session, so that what the processes
// see of each other is only what the files and locks show. Table and
// write locks wait about a minute, for tests where processes take turns.
#pragma once

#include <string>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"

namespace vortaq::testing::cursor_processes {

struct TProcessDatabaseOptions {
  // The session notices another session's or process's write by itself
  // (else the session's default).
  bool StrictChangeDetection = false;
  // Transaction locks wait as long as table locks, and record locks retry
  // for several seconds.
  bool PatientTransactions = false;
};

struct TProcessDatabase {
  explicit TProcessDatabase(const std::string& Folder, TProcessDatabaseOptions Options = {}) {
    engine.Initialize("vortaq.lck");
    engine.SetReadLockRetries(60000);
    engine.SetReadLockWaitTime(1);
    engine.SetWriteLockRetries(60000);
    engine.SetWriteLockWaitTime(1);
    if (Options.PatientTransactions) {
      engine.SetTransLockRetries(60000);
      engine.SetTransLockWaitTime(1);
    }
    session = engine.StartDataSession();
    if (Options.PatientTransactions) {
      session->SetLockRetries(255);
      session->SetLockWait(50);
    }
    if (Options.StrictChangeDetection) session->SetStrictChangeDetection(true);
    directory = session->OpenDataDirectory("Loja", Folder, false, false, false);
  }
  ~TProcessDatabase() { engine.CloseDataSession(session); }
  TProcessDatabase(const TProcessDatabase&) = delete;
  TProcessDatabase& operator=(const TProcessDatabase&) = delete;

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

}  // namespace vortaq::testing::cursor_processes
