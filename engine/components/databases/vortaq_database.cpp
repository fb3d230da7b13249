// The database component: names, session, connection, transactions,
// backup and restore.
#include "components/databases/vortaq_database.h"

#include <memory>
#include <vector>

#include "base/engine_error.h"
#include "base/short_string.h"
#include "components/datasets/vortaq_db_dataset.h"
#include "components/engine/engine_folders.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/errors/component_messages.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"
#include "core/engine/data_engine.h"
#include "db/classes/exceptions.h"
#include "db/datasets/data_set.h"
#include "db/values/engine_text.h"
#include "library/text/path_routines.h"

namespace vortaq::components {
namespace {

// Converts before cutting, so the length limit applies to the engine's form of the text and not to
// the component string.
std::string EngineShortText(const std::string& Value) {
  return CutShortText(db::ToEngineText(Value));
}

// Keeps the order of the list and cuts each entry on its own; an empty list gives an empty vector.
std::vector<std::string> EngineTexts(const db::TStrings& List) {
  std::vector<std::string> texts;
  texts.reserve(List.Count());
  for (int i = 0; i < List.Count(); ++i) texts.push_back(EngineShortText(List[i]));
  return texts;
}

// The session a new database belongs to: its owner when that is a session,
// the owner's auto-named session when it has one, else the default.
TVORTAQSession* InitialSession(db::TComponent* Owner) {
  // A null Owner makes this cast yield null as well, so it falls through to the default session.
  if (auto* session = dynamic_cast<TVORTAQSession*>(Owner)) return session;
  if (Owner != nullptr) {
    for (int i = 0; i < Owner->ComponentCount(); ++i) {
      auto* session = dynamic_cast<TVORTAQSession*>(Owner->Components(i));
      if (session != nullptr && session->AutoSessionName()) return session;
    }
  }
  return GetDefaultSession();
}

// What the directory's backup and restore callbacks reach for the call.
struct TBackupEvents {
  db::TObject* Sender;
  // Both events are held by reference: the struct lives on the stack of WithBackupEvents and must
  // not be used after that call returns.
  const TSteppedProgressEvent& Progress;
  const TLogEvent& Log;
};

bool BackupProgress(TClientData ClientData, const std::string& StepText,
                    std::uint16_t PercentDone) {
  const auto* events = reinterpret_cast<const TBackupEvents*>(ClientData);
  // An empty event is skipped, and the engine gets true as its answer with or without a handler.
  if (events->Progress) events->Progress(events->Sender, db::FromEngineText(StepText), PercentDone);
  return true;
}

bool BackupLog(TClientData ClientData, const std::string& LogMessage) {
  const auto* events = reinterpret_cast<const TBackupEvents*>(ClientData);
  if (events->Log) events->Log(events->Sender, db::FromEngineText(LogMessage));
  return true;
}

}  // namespace

TVORTAQDatabase::TVORTAQDatabase(db::TComponent* Owner) : db::TCustomConnection(Owner) {
  TVORTAQSession* session = InitialSession(Owner);
  // The name is copied along with the attachment because ResolveSession later looks the session up
  // by FSessionName, not by the pointer.
  if (session != nullptr) FSessionName = session->SessionName();
  AttachSession(session);
}

TVORTAQDatabase::~TVORTAQDatabase() {
  Destroying();
  try {
    // Closing comes before detaching, since DoDisconnect needs FSession to hand the directory
    // back. An exception leaving a destructor would end the program, hence the catch.
    Close();
  } catch (...) {
    // The directory is let go below whatever closing raised.
  }
  AttachSession(nullptr);
}

// --- Guards --------------------------------------------------------------------------

void TVORTAQDatabase::CheckOpen() const {
  if (FHandle == nullptr) db::DatabaseError(std::string(msg::kDatabaseClosed), this);
}

void TVORTAQDatabase::CheckClosed() const {
  if (FHandle != nullptr) db::DatabaseError(std::string(msg::kDatabaseOpen), this);
}

void TVORTAQDatabase::CheckDatabaseName() const {
  // Only a temporary database may connect without a name.
  if (FDatabaseName.empty() && !FTemporary)
    db::DatabaseError(std::string(msg::kDatabaseNameMissing), this);
}

// --- Names ---------------------------------------------------------------------------

void TVORTAQDatabase::SetDatabaseName(const std::string& Value) {
  // Normalized before the comparison, so "a/b" and "a\b" count as the same name. An unchanged name
  // returns before CheckClosed and is therefore accepted even while the database is open.
  const std::string name = SlashesToBackslashes(Value);
  if (name == FDatabaseName) return;
  CheckClosed();
  if (!name.empty() && !FTemporary && IsPathName(db::ToEngineText(name)))
    db::DatabaseErrorFmt(msg::kInvalidDatabaseName, {name}, this);
  // Runs before the assignment: when the name is refused, the old one stays in force.
  ValidateName(name);
  FDatabaseName = name;
}

void TVORTAQDatabase::SetDirectory(const std::string& Value) {
  // Slashes are turned first so that a trailing one is removed too: "data/x/" becomes "data\x\"
  // and then "data\x".
  const std::string folder = RemoveTrailingBackslashes(SlashesToBackslashes(Value));
  if (folder == FDirectory) return;
  CheckClosed();
  FDirectory = folder;
}

void TVORTAQDatabase::SetRemoteDatabase(const std::string& Value) {
  const std::string name = TrimBackslashes(SlashesToBackslashes(Value));
  if (name == FRemoteDatabase) return;
  CheckClosed();
  FRemoteDatabase = name;
}

void TVORTAQDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // With no references left nothing else would close the connection, so it is closed here; with
  // FRefCount above 0 it stays open for its users.
  if (!Value && FRefCount == 0) Close();
}

void TVORTAQDatabase::SetKeepTablesOpen(bool Value) {
  // Checked even when the value does not change. DoConnect hands the setting to OpenDataDirectory,
  // so a later change would not reach a directory already open.
  CheckClosed();
  FKeepTablesOpen = Value;
}

void TVORTAQDatabase::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  CheckClosed();
  FSessionName = Value;
  // Looks the session up without activating it. If none of that name is found, the previous
  // attachment stays until DoConnect resolves the name again.
  ResolveSession(false);
}

void TVORTAQDatabase::ValidateName(const std::string& Name) {
  // Uniqueness is checked within one session, so without a name or a session there is nothing to
  // compare.
  if (Name.empty() || FSession == nullptr) return;
  TVORTAQDatabase* other = FSession->FindDatabase(Name);
  if (other == nullptr || other == this) return;
  // A temporary database with no references gives way to the new holder of the name; a permanent
  // one, or one in use, makes the name a duplicate.
  if (!other->Temporary() || other->RefCount() > 0)
    db::DatabaseErrorFmt(msg::kDuplicateDatabaseName, {Name}, this);
  // The destructor closes the other database and takes it off the session, which frees the name.
  delete other;
}

// --- Session -------------------------------------------------------------------------

void TVORTAQDatabase::AttachSession(TVORTAQSession* Session) {
  // Attaching the same session again must not register this database twice.
  if (Session == FSession) return;
  if (FSession != nullptr) {
    // Done while FSession still points to the old session, so that it drops both its list entry
    // and its free notification before the pointer changes.
    FSession->RemoveDatabase(this);
    FSession->RemoveFreeNotification(this);
  }
  FSession = Session;
  if (Session != nullptr) {
    // Makes the session report its destruction to Notification, which is how FSession gets cleared
    // before it dangles.
    Session->FreeNotification(this);
    Session->AddDatabase(this);
  }
}

void TVORTAQDatabase::ResolveSession(bool Connecting) {
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine == nullptr) db::DatabaseError(std::string(msg::kNoEngine), this);
  TVORTAQSession* found =
      Connecting ? engine->GetSession(FSessionName) : engine->FindSession(FSessionName);
  // An unknown name leaves the current attachment alone. The attachment changes before the name is
  // validated because ValidateName searches the attached session.
  if (found != nullptr && found != FSession) AttachSession(found);
  try {
    ValidateName(FDatabaseName);
  } catch (...) {
    // A clash drops the database name but keeps the new session, so the caller has to set another
    // name before connecting.
    FDatabaseName.clear();
    throw;
  }
  if (Connecting && FSession != nullptr) FSession->SetActive(true);
}

void TVORTAQDatabase::SessionGone(TVORTAQSession* Session) {
  if (Session != FSession) return;
  // The engine session, and with it the directory, is gone already.
  FHandle = nullptr;
  // The handle is forgotten, not closed, and the reference count goes with it.
  FAcquiredHandle = false;
  FRefCount = 0;
  // Cleared directly instead of through AttachSession, which would call back into the session
  // being destroyed.
  FSession = nullptr;
  // After the default session goes, no replacement is looked for and FSessionName is kept. For
  // other sessions the name is cleared and resolved afresh.
  if (Session->Default()) return;
  FSessionName.clear();
  try {
    ResolveSession(false);
  } catch (...) {
    // A name the default session has already is dropped (ResolveSession).
  }
}

void TVORTAQDatabase::Notification(db::TComponent* Component, db::TOperation Operation) {
  db::TCustomConnection::Notification(Component, Operation);
  if (Operation == db::opRemove && Component != nullptr &&
      Component == static_cast<db::TComponent*>(FSession))
    SessionGone(FSession);
}

// --- Connection ----------------------------------------------------------------------

void TVORTAQDatabase::DoConnect() {
  // Connecting twice is harmless: the open handle is kept.
  if (FHandle != nullptr) return;
  CheckDatabaseName();
  // Attaches and activates the session named now, which may differ from the one attached so far,
  // and raises if the database name is taken there.
  ResolveSession(true);
  if (FSession == nullptr) db::DatabaseErrorFmt(msg::kInvalidSessionName, {FSessionName}, this);
  FSession->SetActive(true);
  TDataSession* session = FSession->Handle();
  std::string name;
  std::string path;
  if (FSession->SessionType() == stRemote) {
    // For a remote session the path stays empty and no folder is checked.
    name = EngineShortText(FRemoteDatabase);
  } else {
    name = CutShortText(TrimBackslashes(db::ToEngineText(FDatabaseName)));
    if (IsMemoryDirectory(name)) {
      // An in-memory directory has no folder on disk to check; the session supplies its path.
      session->DoGetPath(name, path);
      path = CutShortText(path);
    } else {
      path = EngineShortText(FDirectory);
      // The engine would open a missing folder as an empty, read-only
      // database.
      if (!FolderExists(path)) {
        TErrorNames names;
        names.DatabaseName = name;
        session->Engine().RaiseError(VORTAQ_REMOTEINVDB, names);
      }
    }
  }
  // Assigned only once the open has succeeded, so a failure leaves FHandle null and the database
  // closed.
  FHandle = session->OpenDataDirectory(name, path, FKeepTablesOpen, false, false);
  FAcquiredHandle = false;
}

void TVORTAQDatabase::DoDisconnect() {
  if (FHandle == nullptr) return;
  // The datasets go first, while the directory they work on is still open.
  CloseDataSets();
  // A dataset handing the database back may have closed it already.
  if (FHandle == nullptr) return;
  // The fields are reset before the directory is closed, so the component already counts as closed
  // if closing raises.
  TDataDirectory* directory = FHandle;
  FHandle = nullptr;
  FRefCount = 0;
  // A directory taken over through AcquireHandle belongs to someone else: it is let go without
  // being closed.
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
    return;
  }
  if (FSession != nullptr && FSession->Handle() != nullptr)
    FSession->Handle()->CloseDataDirectory(directory, false);
}

void TVORTAQDatabase::CloseDataSets() {
  // Closing a dataset shortens the list, so the loop takes the last one and asks for the count
  // again instead of walking by index.
  while (DataSetCount() > 0) {
    db::TDataSet* dataset = DataSets(DataSetCount() - 1);
    if (auto* own = dynamic_cast<TVORTAQDBDataSet*>(dataset))
      own->CloseByDatabase();
    else
      dataset->Close();
    // The dataset components take themselves off as they close; a plain
    // dataset is taken off here.
    UnRegisterClient(dataset);
  }
}

void TVORTAQDatabase::AcquireHandle(TDataDirectory* Directory) {
  // With FHandle set the database counts as open, and SetDatabaseName and SetDirectory would
  // refuse a change. The names are therefore written straight to the fields, without ValidateName.
  FHandle = Directory;
  FAcquiredHandle = true;
  FDatabaseName = db::FromEngineText(Directory->Name());
  FDirectory = db::FromEngineText(RemoveTrailingBackslashes(Directory->Directory()));
}

// --- Transactions --------------------------------------------------------------------

void TVORTAQDatabase::StartTransaction(const db::TStrings* Tables) {
  CheckOpen();
  if (FHandle->InTransaction())
    db::DatabaseErrorFmt(msg::kActiveTransaction, {FDatabaseName}, this);
  // A null list and an empty one mean the same: the transaction is started without naming tables.
  if (Tables == nullptr || Tables->Count() == 0) {
    FHandle->StartTransaction(false);
  } else {
    const std::vector<std::string> tables = EngineTexts(*Tables);
    FHandle->StartTransaction(false, &tables);
  }
}

void TVORTAQDatabase::Commit(bool ForceFlush) {
  CheckOpen();
  EndTransaction(true, ForceFlush);
}

void TVORTAQDatabase::Rollback() {
  CheckOpen();
  EndTransaction(false, false);
}

// With a transaction active, both calls go through. Without one, Commit raises, and so does
// Rollback unless the directory reports a failed commit.
void TVORTAQDatabase::EndTransaction(bool Commit, bool ForceFlush) {
  // A rollback after a commit that failed (and so rolled back) does nothing.
  if (!FHandle->InTransaction() && (Commit || !FHandle->CommitFailed()))
    db::DatabaseErrorFmt(msg::kNoActiveTransaction, {FDatabaseName}, this);
  if (Commit) {
    FHandle->CommitTransaction(ForceFlush, true, false);
  } else {
    FHandle->RollbackTransaction(false);
  }
}

std::int32_t TVORTAQDatabase::Execute(const std::string& SQL, TVORTAQParams* Params,
                                      TVORTAQQuery* Query) {
  // Opening first settles the session, so the query below is bound to the one actually connected.
  Open();
  std::unique_ptr<TVORTAQQuery> own;
  if (Query == nullptr) {
    // A query made here lives only until the return. One passed in by the caller is closed and
    // keeps its new session, database and SQL afterwards.
    own = std::make_unique<TVORTAQQuery>(nullptr);
    Query = own.get();
  }
  Query->Close();
  Query->SetSessionName(FSession != nullptr ? FSession->SessionName() : FSessionName);
  Query->SetDatabaseName(FDatabaseName);
  Query->SetSQLText(SQL);
  if (Params != nullptr) Query->SetParams(*Params);
  Query->ExecSQL();
  return Query->RowsAffected();
}

// --- Backup and restore --------------------------------------------------------------

bool TVORTAQDatabase::WithBackupEvents(
    const TSteppedProgressEvent& Progress, const TLogEvent& Log,
    const std::function<bool(bool SendProgress, bool SendLog)>& Work) {
  CheckOpen();
  // Kept locally so that the callbacks are removed from the directory they were set on, even if
  // FHandle changes while Work runs.
  TDataDirectory* directory = FHandle;
  TBackupEvents events{this, Progress, Log};
  const auto data = reinterpret_cast<TClientData>(&events);
  // Both callbacks are set even for empty events; the two flags given to Work tell the engine
  // whether to send anything.
  directory->SetSteppedProgressCallback(data, &BackupProgress);
  directory->SetLogCallback(data, &BackupLog);
  bool result = false;
  try {
    result = Work(static_cast<bool>(Progress), static_cast<bool>(Log));
  } catch (...) {
    // The callbacks hold the address of the local events, so they must be gone on every way out,
    // by exception or by return.
    directory->SetSteppedProgressCallback(0, nullptr);
    directory->SetLogCallback(0, nullptr);
    throw;
  }
  directory->SetSteppedProgressCallback(0, nullptr);
  directory->SetLogCallback(0, nullptr);
  return result;
}

bool TVORTAQDatabase::Backup(const std::string& BackupName, const std::string& BackupDescription,
                             std::uint8_t Compression, const db::TStrings& BackupTables) {
  return WithBackupEvents(OnBackupProgress, OnBackupLog, [&](bool SendProgress, bool SendLog) {
    // FHandle is read only inside the lambda, after WithBackupEvents has checked that the database
    // is open.
    return FHandle->Backup(EngineShortText(BackupName), EngineShortText(BackupDescription),
                           Compression, EngineTexts(BackupTables), SendProgress, SendLog);
  });
}

bool TVORTAQDatabase::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                 double& BackupDateTime, db::TStrings& BackupTables) {
  CheckOpen();
  std::string description;
  std::vector<std::string> tables;
  const bool result =
      FHandle->BackupInfo(EngineShortText(BackupName), description, BackupDateTime, tables);
  // Description and tables are filled only after the engine call, so an exception leaves the
  // caller's values alone; a false result still overwrites them. BackupDateTime goes to the engine
  // directly.
  BackupDescription = db::FromEngineText(CutShortText(description));
  BackupTables.BeginUpdate();
  BackupTables.Clear();
  for (const std::string& table : tables) BackupTables.Add(db::FromEngineText(table));
  BackupTables.EndUpdate();
  return result;
}

bool TVORTAQDatabase::Restore(const std::string& BackupName, const db::TStrings& BackupTables) {
  return WithBackupEvents(OnRestoreProgress, OnRestoreLog, [&](bool SendProgress, bool SendLog) {
    return FHandle->Restore(EngineShortText(BackupName), EngineTexts(BackupTables), SendProgress,
                            SendLog);
  });
}

}  // namespace vortaq::components
