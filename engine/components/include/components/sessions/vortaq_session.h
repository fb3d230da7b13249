// TVORTAQSession: a session component, the application's handle on one
// engine session (TDataSession, its Handle while active).
//
// Registration. A session registers itself with the engine component when
// it is made (the first one registered becomes the default session) and
// leaves the list when it goes. Going, it ends itself first, and every
// database component still in its list moves to the default session
// (unless it is the default session that goes: they keep no session).
//
// Settings and their defaults: KeepConnections true, PrivateDir empty (the
// current folder), ProgressSteps 20 (a value above 100 is ignored),
// ForceBufferFlush and StrictChangeDetection false, LockRetryCount 15,
// LockWaitTime 100, LockProtocol lpPessimistic, SessionType stLocal,
// RemoteEncryption false, RemoteEncryptionPassword "brimwastoke",
// RemoteCompression 0, RemoteHost empty, RemoteAddress "127.0.0.1",
// RemotePort 12005, RemoteService empty, RemoteTrace false, RemoteUser and
// RemotePassword empty, RemoteTimeout 300 (at least 60), RemoteConnectTimeout
// 15 (at least 1: seconds the handshake and each log-in may wait for the
// server's reply), RemotePing false, RemotePingInterval 60 (at least 30).
// Live settings (PrivateDir, ProgressSteps, the flush, change-detection and
// lock settings, RemoteCompression, RemoteTrace, RemoteTimeout,
// RemoteConnectTimeout, RemotePing, RemotePingInterval) are stored and, while active, handed to the engine
// session at once. The others are inactive-only: a changed value first
// raises "Cannot perform this operation on an active session" while active.
//
// Activation (Active true, Open, or any database of the session opening):
//   1. a remote session with a server engine: "Cannot activate a remote
//      session with the server engine";
//   2. the engine component becomes active; 3. OnStartup fires;
//   4. an empty SessionName: "Session name is missing";
//   5. a session other than the default activates the default one first;
//   6. a local session's private folder must exist (engine error 11293);
//   7. the engine starts the engine session; its name is SessionName, "_"
//      and a number unique to this component in the process; then, in this
//      order, PrivateDir, StrictChangeDetection, ForceBufferFlush,
//      LockRetryCount, LockWaitTime, LockProtocol and ProgressSteps are
//      handed over, the password hook installed and the session marked as
//      inside the engine; a remote session hands over its connection
//      settings to the engine session's remote client, connects, logs in
//      and hands its settings to the server. Any failure from step 7 on
//      closes the engine session again before it propagates, so no engine
//      session is left.
// In a program that registered no remote client a remote session cannot
// connect: its activation fails with the engine error of a lost connection
// (11276) naming the server.
//
// Ending: the databases of the list, last first, are closed (temporary
// ones freed); a remote engine session logs out; the engine session is
// closed (an acquired one only let go); OnShutdown fires.
//
// Names are unique among session components ignoring case ("Session name
// '%s' already exists"). With AutoSessionName the name is the component's
// name, "_" and the session number + 1 (dm_1 for number 0), and the
// databases of the same owner follow it; at most one such session per
// owner.
//
// Passwords: AddPassword, RemovePassword and RemoveAllPasswords need an
// active session ("Cannot perform this operation on an inactive session").
// When a table asks for a password the engine calls GetPassword: OnPassword
// decides when assigned (Continue starts false); otherwise a server engine
// says no; otherwise the application's password dialog when it has one;
// otherwise no.
//
// Databases: OpenDatabase finds a database of the list by name, or makes a
// temporary one owned by the session, connects it and counts one use;
// CloseDatabase counts one use less and, at none, closes it (a temporary
// one is freed) unless it keeps its connection. DropConnections frees the
// unused temporary databases.
//
// The session component takes no lock of its own; the engine component's
// list lock guards its name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/types/component_types.h"
#include "components/types/log_record.h"
#include "components/types/server_admin_types.h"
#include "components/types/trace_record.h"
#include "core/sessions/data_session.h"
#include "db/classes/component.h"
#include "db/classes/strings.h"

namespace vortaq::components {

class TVORTAQEngine;
class TVORTAQDatabase;
class TVORTAQParams;
class TVORTAQParam;

// Sender, Continue (in-out): true asks the engine to try the passwords again.
using TPasswordEvent = std::function<void(db::TObject* Sender, bool& Continue)>;
// The remote events (Sender first; references are in-out).
using TLoginEvent = std::function<void(db::TObject* Sender, std::string& UserName,
                                       std::string& Password, bool& Continue)>;
using TTimeoutEvent = std::function<void(db::TObject* Sender, bool& StayConnected)>;
using TSendReceiveProgressEvent =
    std::function<void(db::TObject* Sender, std::int32_t NumBytes, std::uint16_t PercentDone)>;
using TTraceEvent = std::function<void(db::TObject* Sender, const TTraceRecord& TraceRecord)>;
using TReconnectEvent =
    std::function<void(db::TObject* Sender, bool& Continue, bool& StopAsking)>;
// WaitedMs since the first exchange with the server began; Done once at its
// end, when a wait was told.
using TConnectWaitEvent =
    std::function<void(db::TObject* Sender, std::uint32_t WaitedMs, bool Done)>;
using TProcedureProgressEvent = std::function<void(
    db::TObject* Sender, const std::string& Status, std::uint16_t PercentDone, bool& Abort)>;

class TVORTAQSession : public db::TComponent {
 public:
  // Raises "No engine component exists" when the unit has not started, and
  // "This auto-session already exists" when a session of the same owner has
  // AutoSessionName on.
  explicit TVORTAQSession(db::TComponent* Owner);
  ~TVORTAQSession() override;
  std::string ClassName() const override { return "TVORTAQSession"; }

  // --- Activation ------------------------------------------------------------

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // The engine session while active, else nullptr (reading does not
  // activate; Open does).
  TDataSession* Handle() const { return FHandle; }
  // Wraps an engine session the engine made itself: its name and settings
  // are taken over, the password hook installed; ending the component lets
  // it go without closing it.
  void AcquireHandle(TDataSession* DataSession);

  // The first session registered with the engine component.
  bool Default() const { return FDefault; }
  std::string EngineVersion() const { return "4.29 Build 1"; }

  // "Cannot perform this operation on an inactive session" unless active;
  // "... on an active session" unless inactive.
  void CheckActive() const;
  void CheckInactive() const;

  // --- Names -------------------------------------------------------------------

  std::string SessionName() const;
  // The name is the key of the engine component's session list: it is read
  // and changed under the session lock.
  void SetSessionName(const std::string& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  // Renaming the component renames an auto-named session.
  void SetName(const std::string& Value) override;

  // --- Settings ------------------------------------------------------------------

  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  std::uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(std::uint16_t Value);
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  std::uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(std::uint8_t Value);
  std::uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(std::uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  TSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TSessionType Value);

  bool RemoteEncryption() const { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value);
  const std::string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
  void SetRemoteEncryptionPassword(const std::string& Value);
  std::uint8_t RemoteCompression() const { return FRemoteCompression; }
  void SetRemoteCompression(std::uint8_t Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::string& Value);
  const std::string& RemoteAddress() const { return FRemoteAddress; }
  void SetRemoteAddress(const std::string& Value);
  std::int32_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(std::int32_t Value);
  const std::string& RemoteService() const { return FRemoteService; }
  void SetRemoteService(const std::string& Value);
  bool RemoteTrace() const { return FRemoteTrace; }
  void SetRemoteTrace(bool Value);
  const std::string& RemoteUser() const { return FRemoteUser; }
  void SetRemoteUser(const std::string& Value);
  const std::string& RemotePassword() const { return FRemotePassword; }
  void SetRemotePassword(const std::string& Value);
  std::uint16_t RemoteTimeout() const { return FRemoteTimeout; }
  void SetRemoteTimeout(std::uint16_t Value);
  std::uint16_t RemoteConnectTimeout() const { return FRemoteConnectTimeout; }
  void SetRemoteConnectTimeout(std::uint16_t Value);
  bool RemotePing() const { return FRemotePing; }
  void SetRemotePing(bool Value);
  std::uint16_t RemotePingInterval() const { return FRemotePingInterval; }
  void SetRemotePingInterval(std::uint16_t Value);

  db::TNotifyEvent OnStartup;
  db::TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

  // --- Remote events (sessions/remote_events.cpp) -----------------------------------
  // Installed on a remote engine session while it is active; they may fire
  // on the keep-alive thread. OnRemoteLogin is asked while the session logs
  // in (Continue starts true; without a handler the application's remote
  // login dialog decides, and without that the login gives up): texts come
  // back cut to 255 characters.
  TLoginEvent OnRemoteLogin;
  TTimeoutEvent OnRemoteTimeout;
  TSendReceiveProgressEvent OnRemoteSendProgress;
  TSendReceiveProgressEvent OnRemoteReceiveProgress;
  TTraceEvent OnRemoteTrace;
  TReconnectEvent OnRemoteReconnect;
  TProcedureProgressEvent OnRemoteProcedureProgress;
  // Told every tenth of a second or so while the connection's first exchange
  // (the handshake, the log-in) waits for the server, and once when that
  // wait ends; without a handler the application's RemoteConnectWait is.
  TConnectWaitEvent OnRemoteConnectWait;

  // --- Identity (no request) ---------------------------------------------------------
  // The remote user while active, else empty.
  std::string CurrentRemoteUser() const;
  // While active and inside the engine: the user and address the engine
  // session serves (a server session's client; a remote session's own
  // login and server address); else empty.
  std::string CurrentServerUser() const;
  std::string CurrentServerUserAddress() const;
  // The server's handle of this session while active, else 0.
  std::int32_t CurrentRemoteID() const;

  // --- Remote administration (sessions/remote_administration.cpp) --------------------
  // Each requires an active session (CheckActive), hands texts over as
  // 8-bit text of at most 255 characters and sends one request of the
  // engine session; lists are cleared first. A local session sends
  // nothing: lists stay empty, texts and counts are empty or 0. Refusals
  // raise the server's error (EVORTAQEngineError), the session staying
  // active: 11289 for a user who is no administrator, 11308 for a request
  // the port does not serve.
  void GetRemoteUserNames(db::TStrings& List);
  void GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                     std::string& UserDescription, bool& IsAdministrator,
                     std::uint16_t& MaxConnections);
  void AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator,
                     std::uint16_t MaxConnections);
  void ModifyRemoteUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator,
                        std::uint16_t MaxConnections);
  void ModifyRemoteUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteRemoteUser(const std::string& UserName);
  void GetRemoteDatabaseNames(db::TStrings& List);
  void GetRemoteDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                         std::string& ServerPath);
  void AddRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyRemoteDatabase(const std::string& DatabaseName,
                            const std::string& DatabaseDescription, const std::string& ServerPath);
  void DeleteRemoteDatabase(const std::string& DatabaseName);
  void GetRemoteDatabaseUserNames(const std::string& DatabaseName, db::TStrings& List);
  // UserRights is emptied first.
  void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                const std::string& AuthorizedUser, TDatabaseRights RightsToAssign);
  void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetRemoteProcedureNames(db::TStrings& List);
  void GetRemoteProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyRemoteProcedure(const std::string& ProcedureName,
                             const std::string& ProcedureDescription);
  void DeleteRemoteProcedure(const std::string& ProcedureName);
  void GetRemoteProcedureUserNames(const std::string& ProcedureName, db::TStrings& List);
  // UserRights is emptied first.
  void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);
  void GetRemoteEventNames(db::TStrings& List);
  void GetRemoteEvent(const std::string& EventName, std::string& EventDescription,
                      TEventRunType& EventRunType, TDateTime& EventStartDate,
                      TDateTime& EventEndDate, TDateTime& EventStartTime,
                      TDateTime& EventEndTime, std::uint16_t& EventInterval,
                      TEventDays& EventDays, TEventDayOfMonth& EventDayOfMonth,
                      TEventDayOfWeek& EventDayOfWeek, TEventMonths& EventMonths,
                      TDateTime& EventLastRun);
  void AddRemoteEvent(const std::string& EventName, const std::string& EventDescription,
                      TEventRunType EventRunType, TDateTime EventStartDate,
                      TDateTime EventEndDate, TDateTime EventStartTime, TDateTime EventEndTime,
                      std::uint16_t EventInterval, const TEventDays& EventDays,
                      TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                      const TEventMonths& EventMonths);
  void ModifyRemoteEvent(const std::string& EventName, const std::string& EventDescription,
                         TEventRunType EventRunType, TDateTime EventStartDate,
                         TDateTime EventEndDate, TDateTime EventStartTime, TDateTime EventEndTime,
                         std::uint16_t EventInterval, const TEventDays& EventDays,
                         TEventDayOfMonth EventDayOfMonth, TEventDayOfWeek EventDayOfWeek,
                         const TEventMonths& EventMonths);
  void DeleteRemoteEvent(const std::string& EventName);
  // Both address lists are cleared first.
  void GetRemoteConfig(bool& DenyLogins, std::uint16_t& MaxConnections,
                       std::uint16_t& ConnectTimeout, std::uint16_t& DeadSessionInterval,
                       std::uint16_t& DeadSessionExpires, std::uint16_t& MaxDeadSessions,
                       std::string& TempDirectory, db::TStrings& AuthorizedAddresses,
                       db::TStrings& BlockedAddresses);
  void ModifyRemoteConfig(bool DenyLogins, std::uint16_t MaxConnections,
                          std::uint16_t ConnectTimeout, std::uint16_t DeadSessionInterval,
                          std::uint16_t DeadSessionExpires, std::uint16_t MaxDeadSessions,
                          const std::string& TempDirectory, const db::TStrings& AuthorizedAddresses,
                          const db::TStrings& BlockedAddresses);
  std::int32_t GetRemoteLogCount();
  TLogRecord GetRemoteLogRecord(std::int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  // The server's version remembered at connect, "4.29 Build 1" (no request).
  std::string GetRemoteEngineVersion();
  TDateTime GetRemoteDateTime();
  TDateTime GetRemoteUTCDateTime();
  std::int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::string GetRemoteServerName();
  std::string GetRemoteServerDescription();
  std::string GetRemoteMainAddress();
  std::int32_t GetRemoteMainPort();
  std::int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  std::int32_t GetRemoteAdminPort();
  std::int32_t GetRemoteAdminThreadCacheSize();
  std::int32_t GetRemoteSessionCount();
  std::int32_t GetRemoteConnectedSessionCount();
  // False when the server has no session numbered SessionNum (from 1);
  // the outputs are set only when True.
  bool GetRemoteSessionInfo(std::int32_t SessionNum, std::int32_t& SessionID,
                            TDateTime& CreatedOn, TDateTime& LastConnectedOn,
                            std::string& UserName, std::string& UserAddress, bool& Encrypted,
                            std::string& LastUserAddress);
  bool DisconnectRemoteSession(std::int32_t SessionID);
  bool RemoveRemoteSession(std::int32_t SessionID);
  // The server drops the in-memory tables it keeps for this computer.
  void RemoveAllRemoteMemoryTables();

  // --- Remote procedures (sessions/remote_procedures.cpp) ----------------------------
  // The parameters of a call, both ways.
  TVORTAQParams& RemoteParams() const { return *FRemoteParams; }
  // "Parameter '%s' not found" when RemoteParams has none of that name.
  TVORTAQParam* RemoteParamByName(const std::string& Value) const;
  // Runs the server's procedure with RemoteParams (at most 1023) and
  // reloads RemoteParams with what the procedure left in them.
  void CallRemoteProcedure(const std::string& ProcedureName);
  // Inside a server procedure of a server engine (this session wrapping
  // the engine session the server made): relays the status to the calling
  // client, whose answer may set Abort. Does nothing anywhere else.
  void SendProcedureProgress(const std::string& Status, std::uint16_t PercentDone, bool& Abort);

  // --- Databases -------------------------------------------------------------------

  int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
  TVORTAQDatabase* Databases(int Index) const { return FDatabases.at(Index); }
  // The first database of the list, named or temporary, whose name equals
  // DatabaseName ignoring case ("/" read as "\"); folder paths compare as
  // file names do. nullptr when none.
  TVORTAQDatabase* FindDatabase(const std::string& DatabaseName) const;
  // Activates the session; the database of that name, or a new temporary
  // one (its Directory the name when that is a folder path of a local
  // session, its RemoteDatabase the name for a remote one), connected and
  // with one more use. A new one that fails to connect is freed again.
  TVORTAQDatabase* OpenDatabase(const std::string& DatabaseName);
  void CloseDatabase(TVORTAQDatabase* Database);
  // Frees every temporary database without uses, the last first.
  void DropConnections();
  // The names of the non-temporary databases, sorted.
  void GetDatabaseNames(db::TStrings& List) const;
  // The tables of the database of that name (opened for the call).
  void GetTableNames(const std::string& DatabaseName, db::TStrings& List);

  // List upkeep, called by the database components.
  void AddDatabase(TVORTAQDatabase* Database);
  void RemoveDatabase(TVORTAQDatabase* Database);

  // --- Passwords -----------------------------------------------------------------

  void AddPassword(const std::string& Password);
  void RemovePassword(const std::string& Password);
  void RemoveAllPasswords();
  // True when the engine should try the table's passwords again.
  bool GetPassword();

 protected:
  void Notification(db::TComponent* Component, db::TOperation Operation) override;

 private:
  friend class TVORTAQEngine;

  void StartSession();
  void EndSession();
  // Closes (acquired: lets go) the engine session; never raises.
  void CloseHandle();
  // The same-owner rules of auto-named sessions.
  void CheckAutoSession(db::TComponent* Owner, bool Activating) const;
  void UpdateAutoSessionName();
  void UpdateDatabaseSessionNames();
  TVORTAQDatabase* LookupDatabase(const std::string& DatabaseName) const;
  // Stores Value in Field, after CheckInactive when it changes.
  template <class T>
  void SetInactiveOnly(T& Field, const T& Value);

  static bool PasswordHook(TClientData ClientData);
  // The remote hooks of the engine session (sessions/remote_events.cpp).
  void InstallRemoteHooks(TDataSession* Session);
  // Before the connect: the first exchange's waits reach OnRemoteConnectWait.
  void InstallConnectWaitHook(TDataSession* Session);
  static void RemoveRemoteHooks(TDataSession* Session);
  static void RemoveLoginHook(TDataSession* Session);
  // The engine session for a remote administration request: CheckActive.
  TDataSession& AdminSession() const;

  TVORTAQEngine* FEngine;
  TDataSession* FHandle = nullptr;
  bool FAcquiredHandle = false;
  std::vector<TVORTAQDatabase*> FDatabases;
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  std::int32_t FSessionNumber = -1;
  // This component's number among the session components of the process,
  // the suffix of its engine session's name.
  std::uint64_t FIdentity;
  std::string FPrivateDir;
  std::uint16_t FProgressSteps = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetryCount = 15;
  std::uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  TSessionType FSessionType = stLocal;
  bool FRemoteEncryption = false;
  std::string FRemoteEncryptionPassword = "brimwastoke";
  std::uint8_t FRemoteCompression = 0;
  std::string FRemoteHost;
  std::string FRemoteAddress = "127.0.0.1";
  std::int32_t FRemotePort = 12005;
  std::string FRemoteService;
  bool FRemoteTrace = false;
  std::string FRemoteUser;
  std::string FRemotePassword;
  std::uint16_t FRemoteTimeout = 300;
  std::uint16_t FRemoteConnectTimeout = 15;
  bool FRemotePing = false;
  std::uint16_t FRemotePingInterval = 60;
  std::unique_ptr<TVORTAQParams> FRemoteParams;
};

}  // namespace vortaq::components
