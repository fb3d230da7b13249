// A database opened by a process of its own.
#include "support/process_database.h"

#include "cursor/cursor/data_cursor.h"

namespace vortaq::testing {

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
  engine.CloseDataSession(session);
}

std::int32_t TProcessDatabase::Run(const std::string& Text, bool WantLiveResult,
                                   TStatementClientData ClientData,
                                   sql::pAbortProgressCallback Progress) {
  TQueryStatement statement(*directory);
  statement.SetWantLiveResult(WantLiveResult);
  if (Progress != nullptr) statement.SetAbortProgressCallback(ClientData, Progress);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  statement.ExecuteStatement(result);
  return statement.RowsAffected();
}

}  // namespace vortaq::testing
