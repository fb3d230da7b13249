// TDataSession: one engine session.
//
// The unit through which an application, or the database server on behalf
// of one client, works with databases. A session keeps its settings (the
// private folder for temporary tables, lock retries and wait, lock
// protocol, buffer flushing, change detection, progress steps), the table
// passwords it knows, the database directories it has opened, and the
// hooks through which it asks its owner for paths, rights and passwords.
// The engine object creates and frees sessions (StartDataSession,
// CloseDataSession).
//
// Local and remote: a local session works on folders itself. A remote one
// forwards the same operations to a server through its remote client
// (remote_client.h), which the server layer provides through a registered
// factory; the session makes it the first time it needs it. Without a
// registered client every operation that would go to a server fails with
// the engine error of a lost connection (11276) before it changes anything.
// The session's own requests, the directory requests and the transaction
// requests are built here; requests of cursors and statements still fail
// with 11276 before anything is sent.
//
// Guarantees:
//  1. A new session has the defaults of the member table below: Progress
//     20, LockRetries 15, LockWait 100 ms, pessimistic locking, no forced
//     flushing, no strict change detection, time-out 300 s, the private
//     folder the system's temporary folder.
//  2. The setters of the lock, flush, change-detection and progress
//     settings store only a changed value and hand the settings to the
//     server only then (remote and logged in). IsRemote, IsEncrypted and
//     EncryptPassword change nothing while connected.
//  3. Passwords: the list holds each text once; letter case counts. A
//     deleted password moves to a stack and lives until the session ends,
//     so the copies that open tables hold keep their cipher context; adding
//     it again takes the same object back.
//  4. Each open directory is listed once, with the count of its opens;
//     the last CloseDataDirectory frees it.
//  5. Destruction first ends a remote session's connection (its keep-alive
//     thread stopped and joined, the socket closed; no logout is sent),
//     then frees the directories (rolling back their
//     transactions and closing their tables, which may still write and
//     encipher what exclusive tables hold), then the object the component
//     layer attached, then every password.
//
// InsideEngine is set by the session component for the sessions it drives
// and by the engine while application code (a trigger, an error hook, a
// server procedure) runs on the session's behalf. While it is set the
// session is not a server session (IsServer) and the password hook
// in force is the one saved when the mark was set.
//
// A session is used by one thread at a time; its lists have no lock. The
// request lock serialises remote requests with the keep-alive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/callbacks.h"
#include "core/engine/data_server.h"
#include "core/sessions/data_password.h"
#include "core/sessions/remote_client.h"
#include "library/digest/md5.h"
#include "library/os/private_folder.h"

namespace vortaq {

class TDataEngine;
class TDataDirectory;
struct TDataTraceRecord;
struct TParameterList;
struct TServerProcedureParams;

// An object that the component layer attaches to an engine object (a
// session, a database directory) for its hooks; the engine object frees it.
class TCallbackObject {
 public:
  virtual ~TCallbackObject() = default;
};

// Rights on a database; they travel as 32-bit sets, bit n for ordinal n.
enum TDatabaseRight : std::uint8_t {
  drRead = 0,
  drInsert = 1,
  drUpdate = 2,
  drDelete = 3,
  drCreate = 4,
  drAlter = 5,
  drDrop = 6,
  drRename = 7,
  drMaintain = 8,
  drBackup = 9,
  drRestore = 10,
};

// Lock protocol of edited records; the session keeps the ordinal.
enum TLockProtocol : std::uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// The session's hooks. Each receives the client value given with it first;
// only the password hook's result is used (a password was supplied).
using pGetPathCallback = bool (*)(TClientData ClientData, std::string& DataDirectoryName,
                                  std::string& DataDirectoryPath);
using pGetRightsCallback = bool (*)(TClientData ClientData, std::string& DataDirectoryName,
                                    std::uint32_t& Rights);
// Raises when the right is missing.
using pCheckRightsCallback = bool (*)(TClientData ClientData, TDataDirectory* DataDirectory,
                                      std::uint8_t RightToCheck);
using pPasswordCallback = bool (*)(TClientData ClientData);
// A server's rule for a file its client names for a directory (an import or
// export file): turns the name into the one to use, or raises.
using pFileNameCallback = bool (*)(TClientData ClientData, TDataDirectory* DataDirectory,
                                   std::string& FileName);
// The connection's hooks (used by the remote client).
using pLoginCallback = bool (*)(TClientData ClientData, std::string& UserName,
                                std::string& Password);
using pTimeoutCallback = bool (*)(TClientData ClientData, bool& StayConnected);
// Told every tenth of a second or so while the connection's first exchange
// waits for the server (WaitedMs since it began), and once with Done when
// a wait it was told of ends, either way.
using pConnectWaitCallback = bool (*)(TClientData ClientData, std::uint32_t WaitedMs, bool Done);
using pSendReceiveCallback = bool (*)(TClientData ClientData, std::int32_t NumBytes,
                                      std::uint16_t PercentDone);
using pTraceCallback = bool (*)(TClientData ClientData, const TDataTraceRecord& TraceRecord);
using pReconnectCallback = bool (*)(TClientData ClientData, bool& Continue, bool& StopAsking);
using pProcedureProgressCallback = bool (*)(TClientData ClientData, std::string& Status,
                                            std::uint16_t PercentDone, bool& Abort);

// A hook: a client value and a procedure; no procedure means not set.
template <class TCallback>
struct TSessionHook {
  TClientData ClientData = 0;
  TCallback Callback = nullptr;

  bool Assigned() const { return Callback != nullptr; }
};

// Request codes of the session's own remote operations.
inline constexpr std::uint16_t REQUEST_SESSIONPARAMS = 40;
inline constexpr std::uint16_t REQUEST_DELALLMEMTABLES = 41;
inline constexpr std::uint16_t REQUEST_OPENDATADIR = 60;
inline constexpr std::uint16_t REQUEST_CLOSEDATADIR = 70;
inline constexpr std::uint16_t REQUEST_ADDPASSWORD = 80;
inline constexpr std::uint16_t REQUEST_DELPASSWORD = 90;
inline constexpr std::uint16_t REQUEST_DELALLPASSWORDS = 100;

class TDataSession {
 public:
  // Settings at their defaults, no passwords, no directories.
  explicit TDataSession(TDataEngine& Engine);
  // See guarantee 5.
  virtual ~TDataSession();

  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const { return FEngine; }

  // Set by the session's owner; cut to 255 characters.
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Value);

  // --- Settings --------------------------------------------------------------

  // The stored folder when one is; otherwise the current folder, trimmed
  // and ending in "\".
  std::string PrivateDirectory() const;
  // A non-empty value is stored trimmed and ending in "\"; the empty text
  // makes reads give the current folder.
  void SetPrivateDirectory(std::string_view Value);

  std::uint16_t Progress() const { return FProgress; }
  void SetProgress(std::uint16_t Value);
  // 100 div Progress; 100 when Progress is 0.
  std::uint16_t ProgressPercent() const;
  // Every table write goes to the disk at once.
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  // Cursors test for changes before every read, so a cache miss need not.
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  // Retries of a refused record or table lock, and the pause before each.
  std::uint8_t LockRetries() const { return FLockRetries; }
  void SetLockRetries(std::uint8_t Value);
  std::uint16_t LockWait() const { return FLockWait; }
  void SetLockWait(std::uint16_t Value);
  // A TLockProtocol ordinal.
  std::uint8_t LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(std::uint8_t Value);

  bool IsRemote() const { return FIsRemote; }
  void SetIsRemote(bool Value);
  bool IsEncrypted() const { return FIsEncrypted; }
  void SetIsEncrypted(bool Value);
  const std::string& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(std::string_view Value);
  std::uint8_t Compression() const { return FCompression; }
  void SetCompression(std::uint8_t Value) { FCompression = Value; }
  std::uint16_t TimeOut() const { return FTimeOut; }
  void SetTimeOut(std::uint16_t Value) { FTimeOut = Value; }
  // Seconds the connection's first exchange with the server (the handshake,
  // and each log-in's reply) may wait: a server that accepts and never
  // answers is given up soon, whatever TimeOut says. At least 1.
  std::uint16_t ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(std::uint16_t Value) { FConnectTimeOut = Value < 1 ? 1 : Value; }

  // The connection's state (the remote client's); never connected without
  // a client.
  bool Connected() const;
  bool LoggedIn() const;
  // The server's engine version (scaled by 10000) and build number; 0
  // until the first connect.
  std::int32_t RemoteEngineVersion() const;
  std::int32_t RemoteEngineBuildNumber() const;
  // "4.29 Build 1"; empty without a client.
  std::string GetRemoteEngineVersion() const;

  bool InsideEngine() const { return FInsideEngine; }
  // Setting the mark saves the password hook; clearing it puts the saved
  // hook back.
  void SetInsideEngine(bool Value);
  // A server engine's session that is not inside the engine.
  bool IsServer() const;

  // Whom the session serves: for a server's session the client's user and
  // address (the server sets them at login), for a remote session its own
  // login and the server's address; empty otherwise.
  std::string ServerUserName() const;
  std::string ServerUserAddress() const;
  void SetServerUser(std::string_view UserName, std::string_view UserAddress);

  // Sends the six settings to the server (remote sessions only).
  void SetSessionParams();

  // The last auto-increment value a cursor of this session handed out.
  std::int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
  void SetSessionLastAutoInc(std::int32_t Value) { FSessionLastAutoInc = Value; }

  TCallbackObject* CallbackSessionObject() const { return FCallbackSessionObject.get(); }
  void SetCallbackSessionObject(std::unique_ptr<TCallbackObject> Value);

  // --- Passwords -------------------------------------------------------------

  // An empty text or one already listed changes nothing; a deleted password
  // of that text comes back from the stack; otherwise a new one is made
  // (raising what the cipher set-up raises, with nothing added).
  void AddPassword(std::string_view Value);
  // The listed password of that text moves to the stack.
  void DeletePassword(std::string_view Value);
  // Every listed password moves to the stack, the last first.
  void DeleteAllPasswords();
  bool CheckForPassword(std::string_view Value) const;
  TDataPassword* GetDataPassword(std::string_view Value) const;
  // The first listed password whose stored-digest form is Digest.
  TDataPassword* GetPasswordForDigest(const TMD5Digest& Digest) const;
  // The password hook's answer; false without a hook.
  bool AskForPassword();
  std::size_t PasswordCount() const { return FPasswordList.size(); }
  std::size_t DeletedPasswordCount() const { return FPasswordStack.size(); }

  // --- Directories -----------------------------------------------------------

  // The directory of the folder (and, with CompareNames, of the name) when
  // the session has it open, else a new one; one more use either way. The
  // name "Memory" (any case) with an empty path is the in-memory database;
  // otherwise an empty path is the current folder.
  TDataDirectory* OpenDataDirectory(std::string_view DataDirectoryName,
                                    std::string_view DataDirectoryPath, bool KeepSharedTablesOpen,
                                    bool NoRemoteCall, bool CompareNames);
  // One use less; the last frees the directory. A directory that is not
  // the session's, or has no uses, is left alone. Never raises from the
  // server's side.
  void CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall);
  // The directory of this session's temporary tables: its private folder
  // when only this user may write it, else this user's folder beneath it
  // (library/os/private_folder.h). A per-user folder that cannot be made,
  // or that another user could have placed, raises 11013 naming the folder
  // with the reason. The session keeps that directory (its lock file and
  // its swept journals) from one statement's result to the next while its
  // folder stays the same folder on disk (PrivateDirectoryKept); it is in
  // no list of the session's open directories. While the kept directory's
  // folder is found as it was judged (same folders, modes, owners, user),
  // the judging is not repeated (PrivateFolderRechecked).
  TDataDirectory* OpenPrivateDataDirectory();
  // What a layer above keeps for the session between its statements (the
  // SQL layer's idle result tables): it goes first when the session ends,
  // while the session's directories are still there.
  struct TKeeping {
    virtual ~TKeeping() = default;
  };
  std::unique_ptr<TKeeping>& Keeping() { return FKeeping; }
  std::size_t DataDirectoryCount() const { return FDataDirectoryList.size(); }
  TDataDirectory* DataDirectoryList(std::size_t Index) const;
  bool HasOpenDirectories() const { return !FDataDirectoryList.empty(); }

  // Has a server of 4.20 or later drop the in-memory tables it keeps for
  // this computer; nothing otherwise.
  void RemoveAllRemoteMemoryTables();
  // After the client logged in again as a new server session (the server
  // no longer knew the old one): every open directory is opened again on
  // the server, as often as it is open here, and takes the new handle; a
  // transaction the server lost ends as a refused commit. A directory the
  // server no longer opens keeps its old handle (its requests fail). Then
  // each directory's cursors put themselves back on the server.
  void ReopenRemoteDirectories();
  // How often the session logged in again as a new server session: a
  // server twin made under an older count is gone.
  std::uint32_t RemoteRenewals() const { return FRemoteRenewals; }

  // --- Hooks -----------------------------------------------------------------

  void SetGetPathCallback(TClientData ClientData, pGetPathCallback Callback);
  void SetGetRightsCallback(TClientData ClientData, pGetRightsCallback Callback);
  void SetCheckRightsCallback(TClientData ClientData, pCheckRightsCallback Callback);
  void SetFileNameCallback(TClientData ClientData, pFileNameCallback Callback);
  void SetPasswordCallback(TClientData ClientData, pPasswordCallback Callback);
  void SetLoginCallback(TClientData ClientData, pLoginCallback Callback);
  void SetTimeoutCallback(TClientData ClientData, pTimeoutCallback Callback);
  void SetConnectWaitCallback(TClientData ClientData, pConnectWaitCallback Callback) {
    FConnectWaitHook = {ClientData, Callback};
  }
  void SetSendCallback(TClientData ClientData, pSendReceiveCallback Callback);
  void SetReceiveCallback(TClientData ClientData, pSendReceiveCallback Callback);
  void SetTraceCallback(TClientData ClientData, pTraceCallback Callback);
  void SetReconnectCallback(TClientData ClientData, pReconnectCallback Callback);
  void SetProcedureProgressCallback(TClientData ClientData, pProcedureProgressCallback Callback);

  // The saved copy := the password hook; and back, clearing the copy.
  void SavePasswordCallbackData();
  void RestorePasswordCallbackData();

  // Gives every set hook the new client value (the time-out hook keeps its
  // own; the password hook's saved copy takes it while inside the engine),
  // then every open directory. The server calls it when a session moves to
  // another connection thread.
  void CheckCallbacks(TClientData NewClientData);

  // Each calls its hook when one is set and does nothing otherwise.
  void DoGetPath(std::string& DataDirectoryName, std::string& DataDirectoryPath);
  void DoGetRights(std::string& DataDirectoryName, std::uint32_t& Rights);
  void DoCheckRights(TDataDirectory* DataDirectory, std::uint8_t RightToCheck);
  void DoFileName(TDataDirectory* DataDirectory, std::string& FileName);
  void DoProcedureProgress(std::string& Status, std::uint16_t PercentDone, bool& Abort);

  const TSessionHook<pGetPathCallback>& GetPathHook() const { return FGetPathHook; }
  const TSessionHook<pGetRightsCallback>& GetRightsHook() const { return FGetRightsHook; }
  const TSessionHook<pCheckRightsCallback>& CheckRightsHook() const { return FCheckRightsHook; }
  const TSessionHook<pPasswordCallback>& PasswordHook() const { return FPasswordHook; }
  const TSessionHook<pPasswordCallback>& SavedPasswordHook() const { return FSavedPasswordHook; }
  const TSessionHook<pLoginCallback>& LoginHook() const { return FLoginHook; }
  const TSessionHook<pTimeoutCallback>& TimeoutHook() const { return FTimeoutHook; }
  const TSessionHook<pConnectWaitCallback>& ConnectWaitHook() const { return FConnectWaitHook; }
  const TSessionHook<pSendReceiveCallback>& SendHook() const { return FSendHook; }
  const TSessionHook<pSendReceiveCallback>& ReceiveHook() const { return FReceiveHook; }
  const TSessionHook<pTraceCallback>& TraceHook() const { return FTraceHook; }
  const TSessionHook<pReconnectCallback>& ReconnectHook() const { return FReconnectHook; }
  const TSessionHook<pProcedureProgressCallback>& ProcedureProgressHook() const {
    return FProcedureProgressHook;
  }

  // --- Remote connection -----------------------------------------------------

  // The remote client of a remote session, made through the registered
  // factory on first use; null for a local session or without a factory.
  // Its settings (host, port, credentials, keep-alive) are set through it.
  TRemoteClient* RemoteClient();
  // The same, raising 11276 when there is none.
  TRemoteClient& RequireRemoteClient();
  // Opens the connection and runs the connect exchange; 11280 when the
  // session is not remote or has no client.
  void Connect();
  // Logs in, asking the login hook as needed (the caller then hands the
  // settings over with SetSessionParams).
  void Login();
  // Never raises; nothing unless logged in.
  void Logout();
  void Disconnect();

  // --- Requests to the server about itself and the user --------------------
  // (sessions/remote_administration.cpp) On a session that is not remote
  // each sends nothing: texts and times are empty or 0, lists are cleared
  // (they are cleared first in any case) and var results are not touched.

  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  // The server's local and UTC date-times.
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  // The logged-in user's own password only; another name is 11291.
  void ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword);
  // The databases and procedures the user may use.
  void GetRemoteDatabaseNames(std::vector<std::string>& DatabaseNamesList);
  void GetRemoteProcedureNames(std::vector<std::string>& ProcedureNamesList);
  // The user's own rights on a database (a TDatabaseRight set).
  void GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             std::uint32_t& UserRights);

  // --- Server procedures (sessions/remote_procedures.cpp) --------------------
  // Runs the server's procedure Name with Input; Output is cleared first
  // and receives what the procedure returns. Remote sessions only (11276
  // otherwise, as without a client); more than kMaxParameters parameters
  // either way, or a list whose slots do not fit its value area, is
  // refused before anything is sent (11308, 15002).
  void CallRemoteProcedure(std::string_view ProcedureName, const TParameterList& Input,
                           TParameterList& Output);
  // The server's side: clears Params.Output and runs the host's procedure
  // callback with this session, marked inside the engine while it runs (the
  // mark goes also when the callback raises). Nothing happens without a
  // callback.
  void ServerProcedure(std::string_view ProcedureName, TServerProcedureParams& Params);

  // --- Administration of the server (the administration port) ---------------
  // (sessions/remote_administration.cpp) The same rules for a session that
  // is not remote. Refusals raise the server's error.
  void GetRemoteUserNames(std::vector<std::string>& UserNamesList);
  void AddRemoteUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                     bool IsAdministrator, std::uint16_t MaxConnections);
  void ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword,
                        std::string_view UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  void DeleteRemoteUser(std::string_view UserName);
  // From servers before 4.09 the connection limit is taken as 100.
  void GetRemoteUser(std::string_view UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, std::uint16_t& MaxConnections);
  void AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                         std::string_view ServerPath);
  void ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                            std::string_view ServerPath);
  void DeleteRemoteDatabase(std::string_view DatabaseName);
  void GetRemoteDatabase(std::string_view DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void GetRemoteDatabaseUserNames(std::string_view DatabaseName, std::vector<std::string>& DatabaseUserNamesList);
  void AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                             std::uint32_t RightsToAssign);
  void ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                std::uint32_t RightsToAssign);
  void DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);
  void AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
  void DeleteRemoteProcedure(std::string_view ProcedureName);
  void GetRemoteProcedure(std::string_view ProcedureName, std::string& ProcedureDescription);
  void GetRemoteProcedureUserNames(std::string_view ProcedureName,
                                   std::vector<std::string>& ProcedureUserNamesList);
  void AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              std::uint32_t RightsToAssign);
  void ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                 std::uint32_t RightsToAssign);
  void DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);
  void GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                              std::uint32_t& UserRights);
  void GetRemoteEventNames(std::vector<std::string>& EventNamesList);
  // The event's fields but the last run and the in-progress state.
  void AddRemoteEvent(std::string_view EventName, const TConfigEvent& Event);
  void ModifyRemoteEvent(std::string_view EventName, const TConfigEvent& Event);
  void DeleteRemoteEvent(std::string_view EventName);
  // Every field with the last run; the in-progress state is not sent.
  void GetRemoteEvent(std::string_view EventName, TConfigEvent& Event);
  void ModifyRemoteConfig(const TConfigServerSettings& Settings);
  // The address lists are added to those in Settings.
  void GetRemoteConfig(TConfigServerSettings& Settings);
  std::int32_t GetRemoteLogCount();
  // The 416 bytes of the server's log record (zeroed first).
  void GetRemoteLogRecord(std::int32_t Number, void* Record);
  void StartRemoteServer();
  void StopRemoteServer();
  // Seconds since the data port started; -1 while it is stopped.
  std::int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::int32_t GetRemoteMainPort();
  std::int32_t GetRemoteAdminPort();
  std::string GetRemoteMainAddress();
  std::int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  std::int32_t GetRemoteAdminThreadCacheSize();
  std::int32_t GetRemoteSessionCount();
  std::int32_t GetRemoteConnectedSessionCount();
  // False (Info untouched) when there is no session with that number.
  bool GetRemoteSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info);
  bool DisconnectRemoteSession(std::int32_t SessionID);
  bool RemoveRemoteSession(std::int32_t SessionID);

  // Restores a lost connection before a request (11276 without a client).
  void CheckForConnection();
  // A request whose items are not built yet (cursors, statements, backup):
  // fails with 11276 before anything is sent.
  void RemoteRequest(std::uint16_t RequestCode);

 private:
  // Stores a setting when it changed and then hands the settings to a
  // logged-in server.
  template <class T>
  void ChangeSetting(T& Field, T Value);
  // The position of the directory in the list, or -1.
  std::ptrdiff_t IndexOfDirectory(const TDataDirectory* Value) const;
  TDataDirectory* AddDirectory(std::string_view Name, std::string_view Path,
                               bool KeepSharedTablesOpen);
  TDataDirectory* FindDirectoryByName(std::string_view Name) const;

  TDataEngine& FEngine;
  std::string FName;
  std::vector<std::unique_ptr<TDataDirectory>> FDataDirectoryList;
  std::string FPrivateDirectory;
  // The private directory kept between results, the folder it was opened
  // for and that folder's identity then; its use count is that of the
  // results open in it.
  std::unique_ptr<TDataDirectory> FKeptPrivate;
  std::unique_ptr<TKeeping> FKeeping;
  std::string FKeptPrivateFolder;
  TOSFolderIdentity FKeptPrivateIdentity;
  // What the last full look at the private folder judged, so that the next
  // result checks it with a stat or two (PrivateFolderRechecked).
  TOSPrivateFolderSeen FPrivateSeen;
  std::uint16_t FProgress = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetries = 15;
  std::uint16_t FLockWait = 100;
  std::uint8_t FLockProtocol = lpPessimistic;
  bool FIsRemote = false;
  std::uint32_t FRemoteRenewals = 0;
  bool FIsEncrypted = false;
  std::string FEncryptPassword;
  std::uint8_t FCompression = 0;
  std::uint16_t FTimeOut = 300;
  std::uint16_t FConnectTimeOut = 15;
  bool FInsideEngine = false;
  std::string FServerUserName;
  std::string FServerUserAddress;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
  std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
  std::int32_t FSessionLastAutoInc = 0;
  std::unique_ptr<TCallbackObject> FCallbackSessionObject;

  TSessionHook<pGetPathCallback> FGetPathHook;
  TSessionHook<pGetRightsCallback> FGetRightsHook;
  TSessionHook<pCheckRightsCallback> FCheckRightsHook;
  TSessionHook<pFileNameCallback> FFileNameHook;
  TSessionHook<pPasswordCallback> FPasswordHook;
  TSessionHook<pPasswordCallback> FSavedPasswordHook;
  TSessionHook<pLoginCallback> FLoginHook;
  TSessionHook<pTimeoutCallback> FTimeoutHook;
  TSessionHook<pConnectWaitCallback> FConnectWaitHook;
  TSessionHook<pSendReceiveCallback> FSendHook;
  TSessionHook<pSendReceiveCallback> FReceiveHook;
  TSessionHook<pTraceCallback> FTraceHook;
  TSessionHook<pReconnectCallback> FReconnectHook;
  TSessionHook<pProcedureProgressCallback> FProcedureProgressHook;

  // Last: it reads the settings and hooks above until it is gone.
  std::unique_ptr<TRemoteClient> FRemoteClient;
};

}  // namespace vortaq
