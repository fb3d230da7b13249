// Engine sessions: settings, passwords, directories and hooks.
#include "core/sessions/data_session.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "base/short_string.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/client_process.h"
#include "core/sessions/data_password.h"
#include "library/os/paths.h"
#include "library/os/private_folder.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

// The password that remote sessions encipher their messages with unless
// told otherwise.
constexpr std::string_view kDefaultEncryptPassword = "brimwastoke";
constexpr std::string_view kMemoryDirectoryName = "Memory";
// Servers older than this keep no in-memory tables per client computer.
constexpr std::int32_t kMemoryTablesVersion = 42000;
// Servers from this version take the keep-tables-open flag on open.
constexpr std::int32_t kKeepTablesOpenVersion = 41700;

}  // namespace

TDataSession::TDataSession(TDataEngine& Engine)
    : FEngine(Engine),
      FPrivateDirectory(OSGetTempPath()),
      FEncryptPassword(kDefaultEncryptPassword) {}

TDataSession::~TDataSession() {
  // The keep-alive thread reads the session's hooks and settings: it ends
  // before anything goes.
  FRemoteClient.reset();
  // What a layer above kept goes first; a plain keeping in its place tells
  // that layer the session keeps nothing more while it ends (its
  // directories' statements go below).
  FKeeping.reset();
  FKeeping = std::make_unique<TKeeping>();
  // Directories first: closing their tables may still write enciphered
  // blocks, and the hooks and passwords must be there while they do.
  while (!FDataDirectoryList.empty()) {
    // Taken out of the list before it is destroyed, so whatever its closing asks of the session
    // finds a list without the half-destroyed directory.
    std::unique_ptr<TDataDirectory> directory = std::move(FDataDirectoryList.front());
    FDataDirectoryList.erase(FDataDirectoryList.begin());
    directory.reset();
  }
  // The kept private directory is owned apart from the list, so the loop above has not reached it.
  FKeptPrivate.reset();
  FCallbackSessionObject.reset();
  // A remote session's passwords live on the server; its local objects go
  // with the lists.
  if (!FIsRemote) DeleteAllPasswords();
  while (!FPasswordStack.empty()) FPasswordStack.pop_back();
  // DeleteAllPasswords has emptied this list on a local session. On a remote one it may still hold
  // passwords added before SetIsRemote turned the session remote.
  FPasswordList.clear();
}

void TDataSession::SetName(std::string_view Value) {
  FName = CutShortText(Value);
}

// --- Settings ----------------------------------------------------------------------

std::string TDataSession::PrivateDirectory() const {
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddTrailingBackslash(OSGetCurrentDirectory());
}

// The folder is stored with a trailing backslash, so the comparison below is between like forms.
// An empty value is stored as such and makes PrivateDirectory fall back to the current directory.
void TDataSession::SetPrivateDirectory(std::string_view Value) {
  if (Value.empty()) {
    FPrivateDirectory.clear();
    return;
  }
  std::string folder = AddTrailingBackslash(Value);
  if (folder != FPrivateDirectory) FPrivateDirectory = std::move(folder);
}

// Returns the private directory with one more use counted, which the caller gives back through
// CloseDataDirectory. A local session has the folder judged first and, where the fast path allows,
// keeps the directory open between uses in FKeptPrivate, outside FDataDirectoryList. FPrivateSeen,
// FKeptPrivateFolder and FKeptPrivateIdentity must stay in step with that object.
TDataDirectory* TDataSession::OpenPrivateDataDirectory() {
  // A remote session's folders are the server's to judge.
  if (FIsRemote) return OpenDataDirectory("", PrivateDirectory(), false, false, false);
  const std::string asked = PrivateDirectory();
  const bool keeps = FastPathOn(TFastPath::PrivateDirectoryKept);
  // The kept directory's folder, still what it was when judged: the same
  // answer as the whole look would give, from a stat or two.
  if (keeps && FastPathOn(TFastPath::PrivateFolderRechecked) && FKeptPrivate != nullptr &&
      FPrivateSeen.Private == FKeptPrivateFolder && OSPrivateFolderUnchanged(FPrivateSeen, asked)) {
    FKeptPrivate->IncUseCount();
    return FKeptPrivate.get();
  }
  std::string folder, reason;
  TOSFolderIdentity identity;
  TOSPrivateFolderSeen seen;
  if (!OSPrivateFolder(asked, folder, reason, &identity, seen)) {
    FPrivateSeen = {};
    TErrorNames names;
    // The folder as the system names it, as the reason names the one
    // beneath it.
    if (!EnginePathToSystemPath(PrivateDirectory(), names.TableName)) {
      // When the engine path cannot be turned into a system path, the error shows it as set, with
      // slashes for backslashes.
      names.TableName = PrivateDirectory();
      std::replace(names.TableName.begin(), names.TableName.end(), '\\', '/');
    }
    names.Message = reason;
    RaiseError(VORTAQ_OSEACCES, names);
  }
  // Without an inode a replaced folder cannot be told from the one judged, so such a folder goes
  // through the list like other directories. The cleared record keeps the short way above shut.
  if (!keeps || identity.Inode == 0) {
    FPrivateSeen = {};
    return OpenDataDirectory("", folder, false, false, false);
  }
  // Opening the directory (its lock file, the sweep of its journals) cost
  // more than many a small statement: it stays while its folder is the
  // one it was opened for.
  const bool same = FKeptPrivate != nullptr && folder == FKeptPrivateFolder &&
                    identity == FKeptPrivateIdentity;
  // The same path can come to name another folder, after a delete and a new create for instance,
  // so the identity must match as well as the name.
  if (!same) {
    // A kept directory that results still use stays theirs; the new folder
    // goes the ordinary way until they are done.
    if (FKeptPrivate != nullptr && FKeptPrivate->UseCount() > 0) {
      FPrivateSeen = {};
      return OpenDataDirectory("", folder, false, false, false);
    }
    // The old directory is closed before the new one is made. If making the new one throws,
    // FKeptPrivate is left null and the next call cannot take the short way.
    FKeptPrivate.reset();
    FKeptPrivate = std::make_unique<TDataDirectory>(*this, "", AddTrailingBackslash(folder));
    FKeptPrivateFolder = folder;
    FKeptPrivateIdentity = identity;
  }
  // Recorded only now, when the kept directory, its folder and its identity all belong to this
  // look; the short way relies on them agreeing.
  FPrivateSeen = std::move(seen);
  FKeptPrivate->IncUseCount();
  return FKeptPrivate.get();
}

// Writes a session setting and, on a remote session that is logged in, sends the server the whole
// set through SetSessionParams. An unchanged value returns early and costs no round trip. Before
// login only the field changes.
template <class T>
void TDataSession::ChangeSetting(T& Field, T Value) {
  if (Field == Value) return;
  Field = Value;
  if (FIsRemote && LoggedIn()) SetSessionParams();
}

void TDataSession::SetProgress(std::uint16_t Value) {
  ChangeSetting(FProgress, Value);
}

// Turns a number of progress steps into the percentage between them, cut to a whole number: 4
// gives 25 and 3 gives 33. Zero is answered with 100, which also avoids a division by zero.
std::uint16_t TDataSession::ProgressPercent() const {
  return FProgress == 0 ? 100 : static_cast<std::uint16_t>(100 / FProgress);
}

void TDataSession::SetForceBufferFlush(bool Value) {
  ChangeSetting(FForceBufferFlush, Value);
}

void TDataSession::SetStrictChangeDetection(bool Value) {
  ChangeSetting(FStrictChangeDetection, Value);
}

void TDataSession::SetLockRetries(std::uint8_t Value) {
  ChangeSetting(FLockRetries, Value);
}

void TDataSession::SetLockWait(std::uint16_t Value) {
  ChangeSetting(FLockWait, Value);
}

void TDataSession::SetLockProtocol(std::uint8_t Value) {
  ChangeSetting(FLockProtocol, Value);
}

// A call on a connected session changes nothing and reports nothing, so callers have to set this
// before Connect or after Disconnect. The two setters below follow the same rule.
void TDataSession::SetIsRemote(bool Value) {
  if (!Connected()) FIsRemote = Value;
}

void TDataSession::SetIsEncrypted(bool Value) {
  if (!Connected()) FIsEncrypted = Value;
}

void TDataSession::SetEncryptPassword(std::string_view Value) {
  if (!Connected()) FEncryptPassword = CutShortText(Value);
}

// Entering the engine puts the password hook aside and leaving brings it back, so a callback set
// in between lasts only for the stay. Stays do not nest: a second true is ignored, which keeps it
// from overwriting the saved hook, and the first false ends the stay.
void TDataSession::SetInsideEngine(bool Value) {
  if (Value == FInsideEngine) return;
  FInsideEngine = Value;
  if (Value) {
    SavePasswordCallbackData();
  } else {
    RestorePasswordCallbackData();
  }
}

bool TDataSession::IsServer() const {
  return FEngine.IsServer() && !FInsideEngine;
}

// The items are packed without names, so their order is the message format. All six go each time,
// whichever one changed.
void TDataSession::SetSessionParams() {
  if (!FIsRemote) return;
  TRemoteRequest request(*this, REQUEST_SESSIONPARAMS);
  request.PackBoolean(FForceBufferFlush);
  request.PackBoolean(FStrictChangeDetection);
  request.PackByte(FLockRetries);
  request.PackWord(FLockWait);
  request.PackByte(FLockProtocol);
  request.PackWord(FProgress);
  request.Exchange();
}

void TDataSession::SetCallbackSessionObject(std::unique_ptr<TCallbackObject> Value) {
  FCallbackSessionObject = std::move(Value);
}

// --- Passwords ---------------------------------------------------------------------

void TDataSession::AddPassword(std::string_view Value) {
  if (FIsRemote) {
    TRemoteRequest request(*this, REQUEST_ADDPASSWORD);
    request.PackText(Value);
    request.Exchange();
    return;
  }
  if (Value.empty() || CheckForPassword(Value)) return;
  // A deleted password waits on the stack. Moving it back saves computing its digest and cipher
  // data again, and pointers got earlier from GetDataPassword still point to the same object.
  auto kept = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                           [&](const auto& password) { return password->ComparePassword(Value); });
  if (kept != FPasswordStack.end()) {
    FPasswordList.push_back(std::move(*kept));
    FPasswordStack.erase(kept);
    return;
  }
  auto password = std::make_unique<TDataPassword>(this);
  password->Initialize(Value);
  FPasswordList.push_back(std::move(password));
}

// On a local session the password goes out of use without being destroyed: it moves from
// FPasswordList, which the lookups search, to FPasswordStack, where AddPassword can find it again.
// One that is not listed is ignored.
void TDataSession::DeletePassword(std::string_view Value) {
  if (FIsRemote) {
    TRemoteRequest request(*this, REQUEST_DELPASSWORD);
    request.PackText(Value);
    request.Exchange();
    return;
  }
  auto listed = std::find_if(FPasswordList.begin(), FPasswordList.end(), [&](const auto& password) {
    return password->ComparePassword(Value);
  });
  if (listed == FPasswordList.end()) return;
  FPasswordStack.push_back(std::move(*listed));
  // The move above left a null entry here, and the lookups dereference each entry, so it has to go
  // at once.
  FPasswordList.erase(listed);
}

void TDataSession::DeleteAllPasswords() {
  if (FIsRemote) {
    TRemoteRequest request(*this, REQUEST_DELALLPASSWORDS);
    request.Exchange();
    return;
  }
  // Works from the back, so that removing an entry shifts nothing. The stack gets them in reverse:
  // A, B, C are pushed as C, B, A.
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TDataSession::CheckForPassword(std::string_view Value) const {
  return GetDataPassword(Value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(std::string_view Value) const {
  for (const auto& password : FPasswordList) {
    if (password->ComparePassword(Value)) return password.get();
  }
  return nullptr;
}

// Tries the listed passwords in order, and each test costs a decryption. Null means that no listed
// password fits; those on the stack are not tried.
TDataPassword* TDataSession::GetPasswordForDigest(const TMD5Digest& Digest) const {
  for (const auto& password : FPasswordList) {
    if (password->CompareDigest(Digest)) return password.get();
  }
  return nullptr;
}

bool TDataSession::AskForPassword() {
  if (!FPasswordHook.Assigned()) return false;
  return FPasswordHook.Callback(FPasswordHook.ClientData);
}

// --- Directories -------------------------------------------------------------------

std::ptrdiff_t TDataSession::IndexOfDirectory(const TDataDirectory* Value) const {
  // Compares addresses only and does not look inside Value, so null or a pointer that is not in
  // the list is answered with -1.
  for (std::size_t i = 0; i < FDataDirectoryList.size(); ++i) {
    if (FDataDirectoryList[i].get() == Value) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

TDataDirectory* TDataSession::DataDirectoryList(std::size_t Index) const {
  return FDataDirectoryList.at(Index).get();
}

// The list owns the directory, and the pointer returned stays valid when the list grows, since
// only the owning pointers move. The first use is counted here for the caller, so a new directory
// needs the same CloseDataDirectory as a found one.
TDataDirectory* TDataSession::AddDirectory(std::string_view Name, std::string_view Path,
                                           bool KeepSharedTablesOpen) {
  FDataDirectoryList.push_back(std::make_unique<TDataDirectory>(*this, Name, Path));
  TDataDirectory* directory = FDataDirectoryList.back().get();
  directory->IncUseCount();
  directory->SetKeepTablesOpen(KeepSharedTablesOpen);
  return directory;
}

TDataDirectory* TDataSession::FindDirectoryByName(std::string_view Name) const {
  const std::string name = TrimText(Name);
  for (const auto& directory : FDataDirectoryList) {
    if (AnsiSameText(TrimText(directory->Name()), name)) return directory.get();
  }
  return nullptr;
}

// Finds or adds a directory and counts one use for the caller. A remote session looks it up by
// name, a local one by path and, with CompareNames, by name as well. A directory found is shared,
// and KeepSharedTablesOpen does not change the flag on that local object.
TDataDirectory* TDataSession::OpenDataDirectory(std::string_view DataDirectoryName,
                                                std::string_view DataDirectoryPath,
                                                bool KeepSharedTablesOpen, bool NoRemoteCall,
                                                bool CompareNames) {
  if (FIsRemote) {
    // With NoRemoteCall the server opened the database already (a
    // statement's result database): bookkeeping only.
    std::optional<TRemoteRequest> request;
    if (!NoRemoteCall) {
      request.emplace(*this, REQUEST_OPENDATADIR);
      request->PackText(DataDirectoryName);
      if (RemoteEngineVersion() >= kKeepTablesOpenVersion) request->PackBoolean(KeepSharedTablesOpen);
      request->Exchange();
    }
    // The request has gone out before this lookup, so the server hears of such an open even when
    // the directory is already held here.
    if (TDataDirectory* found = FindDirectoryByName(DataDirectoryName)) {
      found->IncUseCount();
      return found;
    }
    // A directory already open leaves the reply unread; a new one takes
    // the server's handle and read-only flag.
    std::uint32_t remoteID = 0;
    bool readOnly = false;
    if (request) {
      remoteID = static_cast<std::uint32_t>(request->UnpackInt32());
      readOnly = request->UnpackBoolean();
    }
    TDataDirectory* directory = AddDirectory(DataDirectoryName, "", KeepSharedTablesOpen);
    directory->SetRemoteID(remoteID);
    directory->SetReadOnly(readOnly);
    return directory;
  }

  std::string path;
  // Only the name without a path means memory; Memory with the path C:\data is an ordinary folder.
  // An in-memory directory keeps an empty path, and that is what the loop below matches.
  const bool inMemory =
      AnsiSameText(DataDirectoryName, kMemoryDirectoryName) && DataDirectoryPath.empty();
  if (!inMemory) {
    path = TrimText(DataDirectoryPath).empty() ? OSGetCurrentDirectory()
                                               : std::string(DataDirectoryPath);
    path = AddTrailingBackslash(path);
  }
  const std::string name = TrimText(DataDirectoryName);
  for (const auto& directory : FDataDirectoryList) {
    if (AnsiCompareShortText(TrimText(directory->Directory()), path) != 0) continue;
    if (CompareNames && !AnsiSameText(TrimText(directory->Name()), name)) continue;
    directory->IncUseCount();
    return directory.get();
  }
  return AddDirectory(DataDirectoryName, path, KeepSharedTablesOpen);
}

// Gives back one use; the last one destroys a listed directory and so ends the caller's pointer.
// Pointers the session does not hold and directories with no uses left are ignored.
void TDataSession::CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall) {
  // The kept private directory only loses a use and stays open at zero, ready for
  // OpenPrivateDataDirectory to reuse or replace.
  if (ExistingDataDirectory != nullptr && ExistingDataDirectory == FKeptPrivate.get()) {
    if (FKeptPrivate->UseCount() > 0) FKeptPrivate->DecUseCount();
    return;
  }
  const std::ptrdiff_t index = IndexOfDirectory(ExistingDataDirectory);
  if (index < 0 || ExistingDataDirectory->UseCount() == 0) return;
  ExistingDataDirectory->DecUseCount();
  if (ExistingDataDirectory->UseCount() > 0) return;
  if (FIsRemote && !NoRemoteCall) {
    // The directory goes whatever the server says.
    try {
      TRemoteRequest request(*this, REQUEST_CLOSEDATADIR);
      request.PackInt32(static_cast<std::int32_t>(ExistingDataDirectory->RemoteID()));
      request.Exchange(ExistingDataDirectory);
    } catch (...) {
    }
  }
  std::unique_ptr<TDataDirectory> directory = std::move(FDataDirectoryList[index]);
  FDataDirectoryList.erase(FDataDirectoryList.begin() + index);
}

void TDataSession::RemoveAllRemoteMemoryTables() {
  if (!FIsRemote || RemoteEngineVersion() < kMemoryTablesVersion) return;
  TRemoteRequest request(*this, REQUEST_DELALLMEMTABLES);
  // The computer field of the connect request's process text: the server
  // keeps one in-memory database per process of the computer.
  request.PackText(ClientComputerName());
  request.Exchange();
}

// Asks the server anew for each listed directory and takes over the handles from the replies. A
// directory that fails with an engine error is passed over and RestoreOnServer is told so; other
// exceptions end the loop.
void TDataSession::ReopenRemoteDirectories() {
  ++FRemoteRenewals;
  for (const auto& directory : FDataDirectoryList) {
    bool reopened = false;
    try {
      // One open per use held here, and at least one. A count of 3 sends three requests, and the
      // handle of the last reply stays.
      for (std::uint16_t use = 0; use < std::max<std::uint16_t>(directory->UseCount(), 1); ++use) {
        TRemoteRequest request(*this, REQUEST_OPENDATADIR);
        request.PackText(directory->Name());
        if (RemoteEngineVersion() >= kKeepTablesOpenVersion) request.PackBoolean(directory->KeepTablesOpen());
        request.Exchange();
        directory->SetRemoteID(static_cast<std::uint32_t>(request.UnpackInt32()));
        directory->SetReadOnly(request.UnpackBoolean());
      }
      reopened = true;
    } catch (const EVORTAQEngineError&) {
      // The others are still worth having back.
    }
    // An open transaction is ended with VORTAQ_REMOTEWORKLOST whether or not the reopening worked,
    // and before RestoreOnServer learns the result.
    if (directory->InTransaction()) directory->EndRefusedCommit(VORTAQ_REMOTEWORKLOST);
    directory->RestoreOnServer(reopened);
  }
}

// --- Hooks -------------------------------------------------------------------------

void TDataSession::SetGetPathCallback(TClientData ClientData, pGetPathCallback Callback) {
  FGetPathHook = {ClientData, Callback};
}

void TDataSession::SetGetRightsCallback(TClientData ClientData, pGetRightsCallback Callback) {
  FGetRightsHook = {ClientData, Callback};
}

void TDataSession::SetCheckRightsCallback(TClientData ClientData, pCheckRightsCallback Callback) {
  FCheckRightsHook = {ClientData, Callback};
}

void TDataSession::SetFileNameCallback(TClientData ClientData, pFileNameCallback Callback) {
  FFileNameHook = {ClientData, Callback};
}

void TDataSession::SetPasswordCallback(TClientData ClientData, pPasswordCallback Callback) {
  FPasswordHook = {ClientData, Callback};
}

void TDataSession::SetLoginCallback(TClientData ClientData, pLoginCallback Callback) {
  FLoginHook = {ClientData, Callback};
}

void TDataSession::SetTimeoutCallback(TClientData ClientData, pTimeoutCallback Callback) {
  FTimeoutHook = {ClientData, Callback};
}

void TDataSession::SetSendCallback(TClientData ClientData, pSendReceiveCallback Callback) {
  FSendHook = {ClientData, Callback};
}

void TDataSession::SetReceiveCallback(TClientData ClientData, pSendReceiveCallback Callback) {
  FReceiveHook = {ClientData, Callback};
}

void TDataSession::SetTraceCallback(TClientData ClientData, pTraceCallback Callback) {
  FTraceHook = {ClientData, Callback};
}

void TDataSession::SetReconnectCallback(TClientData ClientData, pReconnectCallback Callback) {
  FReconnectHook = {ClientData, Callback};
}

void TDataSession::SetProcedureProgressCallback(TClientData ClientData,
                                                pProcedureProgressCallback Callback) {
  FProcedureProgressHook = {ClientData, Callback};
}

void TDataSession::SavePasswordCallbackData() {
  FSavedPasswordHook = FPasswordHook;
}

void TDataSession::RestorePasswordCallbackData() {
  FPasswordHook = FSavedPasswordHook;
  FSavedPasswordHook = {};
}

namespace {

template <class THook>
void MoveHook(THook& Hook, TClientData NewClientData) {
  if (Hook.Assigned()) Hook.ClientData = NewClientData;
}

}  // namespace

void TDataSession::CheckCallbacks(TClientData NewClientData) {
  MoveHook(FLoginHook, NewClientData);
  MoveHook(FSendHook, NewClientData);
  MoveHook(FReceiveHook, NewClientData);
  MoveHook(FTraceHook, NewClientData);
  MoveHook(FReconnectHook, NewClientData);
  MoveHook(FGetPathHook, NewClientData);
  MoveHook(FGetRightsHook, NewClientData);
  MoveHook(FCheckRightsHook, NewClientData);
  MoveHook(FFileNameHook, NewClientData);
  MoveHook(FProcedureProgressHook, NewClientData);
  MoveHook(FConnectWaitHook, NewClientData);
  // Inside the engine the saved hook is the one that comes back afterwards, so it takes the new
  // client data and the hook now in force keeps its own.
  if (FInsideEngine && FSavedPasswordHook.Assigned()) {
    FSavedPasswordHook.ClientData = NewClientData;
  } else {
    MoveHook(FPasswordHook, NewClientData);
  }
  for (const auto& directory : FDataDirectoryList) directory->CheckCallbacks(NewClientData);
}

// Without a hook the caller's values come back as they were, so the caller must fill them first.
// The other Do methods below follow the same pattern.
void TDataSession::DoGetPath(std::string& DataDirectoryName, std::string& DataDirectoryPath) {
  if (FGetPathHook.Assigned()) {
    FGetPathHook.Callback(FGetPathHook.ClientData, DataDirectoryName, DataDirectoryPath);
  }
}

void TDataSession::DoGetRights(std::string& DataDirectoryName, std::uint32_t& Rights) {
  if (FGetRightsHook.Assigned()) {
    FGetRightsHook.Callback(FGetRightsHook.ClientData, DataDirectoryName, Rights);
  }
}

void TDataSession::DoCheckRights(TDataDirectory* DataDirectory, std::uint8_t RightToCheck) {
  if (FCheckRightsHook.Assigned()) {
    FCheckRightsHook.Callback(FCheckRightsHook.ClientData, DataDirectory, RightToCheck);
  }
}

void TDataSession::DoFileName(TDataDirectory* DataDirectory, std::string& FileName) {
  if (FFileNameHook.Assigned()) FFileNameHook.Callback(FFileNameHook.ClientData, DataDirectory, FileName);
}

void TDataSession::DoProcedureProgress(std::string& Status, std::uint16_t PercentDone,
                                       bool& Abort) {
  if (FProcedureProgressHook.Assigned()) {
    FProcedureProgressHook.Callback(FProcedureProgressHook.ClientData, Status, PercentDone, Abort);
  }
}

// --- Remote connection -------------------------------------------------------------

TRemoteClient* TDataSession::RemoteClient() {
  // The client is made on first need. Null comes back when there is no client yet and the session
  // is not remote or has no factory; Connect and RequireRemoteClient turn that into an engine
  // error.
  if (!FRemoteClient && FIsRemote) {
    if (TRemoteClientFactory factory = RemoteClientFactory()) FRemoteClient = factory(FEngine, *this);
  }
  return FRemoteClient.get();
}

TRemoteClient& TDataSession::RequireRemoteClient() {
  TRemoteClient* client = RemoteClient();
  if (client == nullptr) FEngine.RaiseError(VORTAQ_REMOTECOMMLOST);
  return *client;
}

// This and the queries below use the client only if it exists and do not create one, so a fresh
// session answers false, 0 or an empty text.
bool TDataSession::Connected() const {
  return FRemoteClient && FRemoteClient->Connected();
}

bool TDataSession::LoggedIn() const {
  return FRemoteClient && FRemoteClient->LoggedIn();
}

std::int32_t TDataSession::RemoteEngineVersion() const {
  return FRemoteClient ? static_cast<std::int32_t>(FRemoteClient->RemoteEngineVersion()) : 0;
}

std::int32_t TDataSession::RemoteEngineBuildNumber() const {
  return FRemoteClient ? FRemoteClient->RemoteEngineBuildNumber() : 0;
}

std::string TDataSession::GetRemoteEngineVersion() const {
  return FRemoteClient ? FRemoteClient->GetRemoteEngineVersion() : std::string();
}

void TDataSession::Connect() {
  TRemoteClient* client = RemoteClient();
  if (client == nullptr) FEngine.RaiseError(VORTAQ_REMOTECONNECT);
  client->Connect();
}

void TDataSession::Login() {
  RequireRemoteClient().Login();
}

void TDataSession::Logout() {
  if (FRemoteClient) FRemoteClient->Logout();
}

void TDataSession::Disconnect() {
  if (FRemoteClient) FRemoteClient->Disconnect();
}

void TDataSession::CheckForConnection() {
  RequireRemoteClient().CheckForConnection();
}

void TDataSession::RemoteRequest(std::uint16_t RequestCode) {
  // Building, sending and reading these requests comes with the server's
  // handlers for them; until then nothing reaches the server.
  static_cast<void>(RequestCode);
  FEngine.RaiseError(VORTAQ_REMOTECOMMLOST);
}

// A name set through SetServerUser wins; only when it is empty does a remote session ask its
// client.
std::string TDataSession::ServerUserName() const {
  if (!FServerUserName.empty() || !FIsRemote || FRemoteClient == nullptr) return FServerUserName;
  return FRemoteClient->UserName();
}

std::string TDataSession::ServerUserAddress() const {
  if (!FServerUserAddress.empty() || !FIsRemote || FRemoteClient == nullptr) return FServerUserAddress;
  return FRemoteClient->Address();
}

// Both texts are cut to their first 255 bytes. Emptying them lets the two getters above fall back
// to the remote client.
void TDataSession::SetServerUser(std::string_view UserName, std::string_view UserAddress) {
  FServerUserName = UserName.substr(0, 255);
  FServerUserAddress = UserAddress.substr(0, 255);
}

}  // namespace vortaq
