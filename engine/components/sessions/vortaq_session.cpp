// The session component: registration, settings, activation, names,
// databases and passwords.
#include "components/sessions/vortaq_session.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/engine_error.h"
#include "base/short_string.h"
#include "components/databases/vortaq_database.h"
#include "components/engine/engine_folders.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/errors/component_messages.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "db/classes/exceptions.h"
#include "db/datasets/application.h"
#include "db/values/engine_text.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"

namespace vortaq::components {
namespace {

TVORTAQEngine* RequireEngine() {
  TVORTAQEngine* engine = GetEngineComponent();
  if (engine == nullptr) db::DatabaseError(std::string(msg::kNoEngine));
  return engine;
}

std::atomic<std::uint64_t> gNextIdentity{1};

// The engine's form of a component text: 8-bit, at most 255 characters.
std::string EngineShortText(const std::string& Value) {
  return CutShortText(db::ToEngineText(Value));
}

// A folder in the engine's form, "\" delimited.
std::string EngineFolder(const std::string& Value) {
  return SlashesToBackslashes(EngineShortText(Value));
}

}  // namespace

TVORTAQSession::TVORTAQSession(db::TComponent* Owner)
    : db::TComponent(Owner),
      FEngine(RequireEngine()),
      FIdentity(gNextIdentity++),
      FRemoteParams(std::make_unique<TVORTAQParams>(this)) {
  CheckAutoSession(Owner, false);
  FEngine->AddSession(this);
}

TVORTAQSession::~TVORTAQSession() {
  try {
    SetActive(false);
  } catch (...) {
    // The engine session is gone whatever the shutdown handler raised.
  }
  if (FAutoSessionName) FEngine->FreeSessionNumber(FSessionNumber);
  FEngine->RemoveSession(this);
  ForgetDefaultSession(this);
  // The databases that remain (owned elsewhere) move on while this list
  // still exists.
  const std::vector<TVORTAQDatabase*> databases = FDatabases;
  for (TVORTAQDatabase* database : databases) database->SessionGone(this);
  FDatabases.clear();
}

// --- Guards --------------------------------------------------------------------------

void TVORTAQSession::CheckActive() const {
  if (!Active()) db::DatabaseError(std::string(msg::kSessionInactive), this);
}

void TVORTAQSession::CheckInactive() const {
  if (Active()) db::DatabaseError(std::string(msg::kSessionActive), this);
}

template <class T>
void TVORTAQSession::SetInactiveOnly(T& Field, const T& Value) {
  if (Field == Value) return;
  CheckInactive();
  Field = Value;
}

// --- Activation ----------------------------------------------------------------------

void TVORTAQSession::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value) {
    StartSession();
  } else {
    EndSession();
  }
}

void TVORTAQSession::StartSession() {
  if (FEngine->EngineType() == etServer && FSessionType == stRemote)
    db::DatabaseError(std::string(msg::kRemoteWithServerEngine), this);
  FEngine->SetActive(true);
  if (OnStartup) OnStartup(this);
  if (SessionName().empty()) db::DatabaseError(std::string(msg::kSessionNameMissing), this);
  if (!FDefault) {
    TVORTAQSession* defaultSession = GetDefaultSession();
    if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
  }
  TDataEngine* engine = FEngine->Handle();
  const std::string privateDir = EngineFolder(FPrivateDir);
  if (FSessionType == stLocal && !FolderExists(privateDir)) engine->RaiseError(VORTAQ_REMOTEINVDB);
  TDataSession* session = engine->StartDataSession();
  FHandle = session;
  FAcquiredHandle = false;
  try {
    session->SetName(EngineShortText(SessionName() + "_" + std::to_string(FIdentity)));
    session->SetPrivateDirectory(privateDir);
    session->SetStrictChangeDetection(FStrictChangeDetection);
    session->SetForceBufferFlush(FForceBufferFlush);
    session->SetLockRetries(FLockRetryCount);
    session->SetLockWait(FLockWaitTime);
    session->SetLockProtocol(FLockProtocol);
    session->SetProgress(FProgressSteps);
    session->SetPasswordCallback(reinterpret_cast<TClientData>(this), &PasswordHook);
    session->SetInsideEngine(true);
    if (FSessionType == stRemote) {
      session->SetIsEncrypted(FRemoteEncryption);
      session->SetEncryptPassword(EngineShortText(FRemoteEncryptionPassword));
      session->SetCompression(FRemoteCompression);
      session->SetTimeOut(FRemoteTimeout);
      session->SetConnectTimeOut(FRemoteConnectTimeout);
      session->SetIsRemote(true);
      TRemoteClient* client = session->RemoteClient();
      if (client == nullptr) {
        // The program registered no remote client: no connection to make.
        TErrorNames names;
        names.RemoteName = EngineShortText(FRemoteHost.empty() ? FRemoteAddress : FRemoteHost);
        engine->RaiseError(VORTAQ_REMOTECOMMLOST, names);
      }
      client->SetHost(EngineShortText(FRemoteHost));
      client->SetAddress(EngineShortText(FRemoteAddress));
      client->SetPort(FRemotePort);
      client->SetService(EngineShortText(FRemoteService));
      client->SetTracing(FRemoteTrace);
      client->SetUserName(EngineShortText(FRemoteUser));
      client->SetPassword(EngineShortText(FRemotePassword));
      client->SetPing(FRemotePing);
      client->SetPingInterval(FRemotePingInterval);
      InstallConnectWaitHook(session);
      session->Connect();
      InstallRemoteHooks(session);
      try {
        session->Login();
        session->SetSessionParams();
      } catch (...) {
        RemoveLoginHook(session);
        throw;
      }
      RemoveLoginHook(session);
    } else {
      session->SetIsRemote(false);
    }
  } catch (...) {
    CloseHandle();
    throw;
  }
}

void TVORTAQSession::EndSession() {
  for (std::size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TVORTAQDatabase* database = FDatabases[i];
    if (database->Temporary()) {
      delete database;
    } else {
      database->Close();
    }
  }
  CloseHandle();
  if (OnShutdown) OnShutdown(this);
}

void TVORTAQSession::CloseHandle() {
  TDataSession* session = FHandle;
  FHandle = nullptr;
  if (session == nullptr) return;
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
    return;
  }
  session->Logout();  // nothing unless logged in; never raises
  RemoveRemoteHooks(session);
  FEngine->Handle()->CloseDataSession(session);
}

void TVORTAQSession::AcquireHandle(TDataSession* DataSession) {
  FHandle = DataSession;
  FAcquiredHandle = true;
  {
    std::lock_guard<std::recursive_mutex> guard(FEngine->FSessionSection);
    FSessionName = db::FromEngineText(DataSession->Name());
  }
  FPrivateDir = db::FromEngineText(DataSession->PrivateDirectory());
  FStrictChangeDetection = DataSession->StrictChangeDetection();
  FForceBufferFlush = DataSession->ForceBufferFlush();
  FLockRetryCount = DataSession->LockRetries();
  FLockWaitTime = DataSession->LockWait();
  FLockProtocol = static_cast<TLockProtocol>(DataSession->LockProtocol());
  FProgressSteps = DataSession->Progress();
  DataSession->SetPasswordCallback(reinterpret_cast<TClientData>(this), &PasswordHook);
}

// --- Names ---------------------------------------------------------------------------

std::string TVORTAQSession::SessionName() const {
  std::lock_guard<std::recursive_mutex> guard(FEngine->FSessionSection);
  return FSessionName;
}

void TVORTAQSession::SetSessionName(const std::string& Value) {
  std::lock_guard<std::recursive_mutex> guard(FEngine->FSessionSection);
  if (Value == FSessionName) return;
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    db::DatabaseError(std::string(msg::kAutoSessionActive), this);
  CheckInactive();
  if (!Value.empty()) {
    const TVORTAQSession* same = FEngine->FindSession(Value);
    if (same != nullptr && same != this)
      db::DatabaseErrorFmt(msg::kDuplicateSessionName, {Value}, this);
  }
  FSessionName = Value;
}

void TVORTAQSession::CheckAutoSession(db::TComponent* Owner, bool Activating) const {
  if (Owner == nullptr) return;
  for (int i = 0; i < Owner->ComponentCount(); ++i) {
    const auto* other = dynamic_cast<const TVORTAQSession*>(Owner->Components(i));
    if (other == nullptr || other == this) continue;
    if (Activating) db::DatabaseError(std::string(msg::kAutoSessionOnly), this);
    if (other->FAutoSessionName) db::DatabaseError(std::string(msg::kAutoSessionExists), this);
  }
}

void TVORTAQSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    CheckInactive();
    CheckAutoSession(Owner(), true);
    FSessionNumber = FEngine->AllocSessionNumber();
    FAutoSessionName = true;
    try {
      UpdateAutoSessionName();
    } catch (...) {
      FAutoSessionName = false;
      FEngine->FreeSessionNumber(FSessionNumber);
      FSessionNumber = -1;
      throw;
    }
  } else {
    FEngine->FreeSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
  }
}

void TVORTAQSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  UpdateDatabaseSessionNames();
}

void TVORTAQSession::UpdateDatabaseSessionNames() {
  db::TComponent* owner = Owner();
  if (owner == nullptr) return;
  const std::string name = SessionName();
  for (int i = 0; i < owner->ComponentCount(); ++i) {
    auto* database = dynamic_cast<TVORTAQDatabase*>(owner->Components(i));
    if (database != nullptr &&
        !AnsiSameText(db::ToEngineText(database->SessionName()), db::ToEngineText(name)))
      database->SetSessionName(name);
  }
}

void TVORTAQSession::SetName(const std::string& Value) {
  db::TComponent::SetName(Value);
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TVORTAQSession::Notification(db::TComponent* Component, db::TOperation Operation) {
  db::TComponent::Notification(Component, Operation);
  if (Operation != db::opInsert || !FAutoSessionName || Component == this) return;
  if (auto* database = dynamic_cast<TVORTAQDatabase*>(Component))
    database->SetSessionName(SessionName());
}

// --- Settings ------------------------------------------------------------------------

void TVORTAQSession::SetPrivateDir(const std::string& Value) {
  if (Value == FPrivateDir) return;
  FPrivateDir = Value;
  if (FHandle != nullptr) FHandle->SetPrivateDirectory(EngineFolder(Value));
}

void TVORTAQSession::SetProgressSteps(std::uint16_t Value) {
  if (Value > 100) return;
  FProgressSteps = Value;
  if (FHandle != nullptr) FHandle->SetProgress(Value);
}

void TVORTAQSession::SetForceBufferFlush(bool Value) {
  FForceBufferFlush = Value;
  if (FHandle != nullptr) FHandle->SetForceBufferFlush(Value);
}

void TVORTAQSession::SetStrictChangeDetection(bool Value) {
  FStrictChangeDetection = Value;
  if (FHandle != nullptr) FHandle->SetStrictChangeDetection(Value);
}

void TVORTAQSession::SetLockRetryCount(std::uint8_t Value) {
  FLockRetryCount = Value;
  if (FHandle != nullptr) FHandle->SetLockRetries(Value);
}

void TVORTAQSession::SetLockWaitTime(std::uint16_t Value) {
  FLockWaitTime = Value;
  if (FHandle != nullptr) FHandle->SetLockWait(Value);
}

void TVORTAQSession::SetLockProtocol(TLockProtocol Value) {
  FLockProtocol = Value;
  if (FHandle != nullptr) FHandle->SetLockProtocol(Value);
}

void TVORTAQSession::SetSessionType(TSessionType Value) {
  SetInactiveOnly(FSessionType, Value);
}

void TVORTAQSession::SetRemoteEncryption(bool Value) {
  SetInactiveOnly(FRemoteEncryption, Value);
}

void TVORTAQSession::SetRemoteEncryptionPassword(const std::string& Value) {
  SetInactiveOnly(FRemoteEncryptionPassword, Value);
}

void TVORTAQSession::SetRemoteCompression(std::uint8_t Value) {
  FRemoteCompression = Value;
  if (FHandle != nullptr) FHandle->SetCompression(Value);
}

void TVORTAQSession::SetRemoteHost(const std::string& Value) {
  SetInactiveOnly(FRemoteHost, Value);
}

void TVORTAQSession::SetRemoteAddress(const std::string& Value) {
  SetInactiveOnly(FRemoteAddress, Value);
}

void TVORTAQSession::SetRemotePort(std::int32_t Value) {
  SetInactiveOnly(FRemotePort, Value);
}

void TVORTAQSession::SetRemoteService(const std::string& Value) {
  SetInactiveOnly(FRemoteService, Value);
}

void TVORTAQSession::SetRemoteUser(const std::string& Value) {
  SetInactiveOnly(FRemoteUser, Value);
}

void TVORTAQSession::SetRemotePassword(const std::string& Value) {
  SetInactiveOnly(FRemotePassword, Value);
}

void TVORTAQSession::SetRemoteTimeout(std::uint16_t Value) {
  FRemoteTimeout = std::max<std::uint16_t>(Value, 60);
  if (FHandle != nullptr) FHandle->SetTimeOut(FRemoteTimeout);
}

void TVORTAQSession::SetRemoteConnectTimeout(std::uint16_t Value) {
  FRemoteConnectTimeout = std::max<std::uint16_t>(Value, 1);
  if (FHandle != nullptr) FHandle->SetConnectTimeOut(FRemoteConnectTimeout);
}

// The remote client of the active remote engine session, else nullptr.
static TRemoteClient* LiveClient(TDataSession* Session) {
  return Session != nullptr && Session->IsRemote() ? Session->RemoteClient() : nullptr;
}

void TVORTAQSession::SetRemoteTrace(bool Value) {
  FRemoteTrace = Value;
  if (TRemoteClient* client = LiveClient(FHandle)) client->SetTracing(Value);
}

void TVORTAQSession::SetRemotePing(bool Value) {
  FRemotePing = Value;
  if (TRemoteClient* client = LiveClient(FHandle)) client->SetPing(Value);
}

void TVORTAQSession::SetRemotePingInterval(std::uint16_t Value) {
  FRemotePingInterval = std::max<std::uint16_t>(Value, 30);
  if (FHandle != nullptr && FHandle->IsRemote() && FHandle->RemoteClient() != nullptr) {
    FHandle->RemoteClient()->SetPingInterval(FRemotePingInterval);
  }
}

// --- Databases -----------------------------------------------------------------------

namespace {

// How the session's lists compare a database name: folder paths (other
// than the in-memory database) as file names, other names ignoring case.
bool SameDatabaseName(const std::string& Stored, const std::string& Wanted) {
  const std::string stored = db::ToEngineText(Stored);
  const std::string wanted = db::ToEngineText(SlashesToBackslashes(Wanted));
  if (IsPathName(wanted) && !IsMemoryDirectory(wanted))
    return AnsiCompareShortText(stored, wanted) == 0;
  return AnsiSameText(stored, wanted);
}

}  // namespace

TVORTAQDatabase* TVORTAQSession::FindDatabase(const std::string& DatabaseName) const {
  for (TVORTAQDatabase* database : FDatabases) {
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    if (SameDatabaseName(database->DatabaseName(), DatabaseName)) return database;
  }
  return nullptr;
}

TVORTAQDatabase* TVORTAQSession::LookupDatabase(const std::string& DatabaseName) const {
  for (TVORTAQDatabase* database : FDatabases)
    if (SameDatabaseName(database->DatabaseName(), DatabaseName)) return database;
  return FindDatabase(DatabaseName);
}

TVORTAQDatabase* TVORTAQSession::OpenDatabase(const std::string& DatabaseName) {
  SetActive(true);
  TVORTAQDatabase* database = LookupDatabase(DatabaseName);
  if (database == nullptr) {
    auto* made = new TVORTAQDatabase(this);
    try {
      made->SetTemporary(true);
      made->SetDatabaseName(DatabaseName);
      const std::string name = SlashesToBackslashes(DatabaseName);
      if (FSessionType == stRemote) {
        made->SetRemoteDatabase(DatabaseName);
      } else if (IsPathName(name) && !IsMemoryDirectory(name)) {
        made->SetDirectory(DatabaseName);
      }
      made->SetKeepConnection(FKeepConnections);
      made->Open();
    } catch (...) {
      delete made;
      throw;
    }
    database = made;
  } else {
    database->Open();
  }
  ++database->FRefCount;
  return database;
}

void TVORTAQSession::CloseDatabase(TVORTAQDatabase* Database) {
  if (Database == nullptr) return;
  if (Database->FRefCount > 0) --Database->FRefCount;
  if (Database->FRefCount > 0 || Database->KeepConnection()) return;
  if (!Database->Temporary()) {
    Database->Close();
  } else if (!Database->ComponentState().Contains(db::csDestroying)) {
    delete Database;
  }
}

void TVORTAQSession::DropConnections() {
  for (std::size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TVORTAQDatabase* database = FDatabases[i];
    if (database->Temporary() && database->RefCount() == 0) delete database;
  }
}

void TVORTAQSession::GetDatabaseNames(db::TStrings& List) const {
  db::TStringList names;
  for (const TVORTAQDatabase* database : FDatabases)
    if (!database->Temporary()) names.Add(database->DatabaseName());
  names.Sort();
  List.Assign(&names);
}

void TVORTAQSession::GetTableNames(const std::string& DatabaseName, db::TStrings& List) {
  List.BeginUpdate();
  try {
    List.Clear();
    TVORTAQDatabase* database = OpenDatabase(DatabaseName);
    try {
      std::vector<std::string> names;
      database->Handle()->ListTableNames(names, false);
      for (const std::string& name : names) List.Add(db::FromEngineText(name));
    } catch (...) {
      CloseDatabase(database);
      throw;
    }
    CloseDatabase(database);
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

void TVORTAQSession::AddDatabase(TVORTAQDatabase* Database) {
  if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end())
    FDatabases.push_back(Database);
}

void TVORTAQSession::RemoveDatabase(TVORTAQDatabase* Database) {
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
}

// --- Passwords -----------------------------------------------------------------------

void TVORTAQSession::AddPassword(const std::string& Password) {
  CheckActive();
  FHandle->AddPassword(EngineShortText(Password));
}

void TVORTAQSession::RemovePassword(const std::string& Password) {
  CheckActive();
  FHandle->DeletePassword(EngineShortText(Password));
}

void TVORTAQSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TVORTAQSession::GetPassword() {
  if (OnPassword) {
    bool Continue = false;
    OnPassword(this, Continue);
    return Continue;
  }
  if (FEngine->EngineType() == etServer) return false;
  const auto& dialog = db::Application().PasswordDialog;
  return dialog ? dialog(this) : false;
}

bool TVORTAQSession::PasswordHook(TClientData ClientData) {
  return reinterpret_cast<TVORTAQSession*>(ClientData)->GetPassword();
}

}  // namespace vortaq::components
