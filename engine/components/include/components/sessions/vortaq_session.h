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
// RemotePassword empty, RemoteTimeout 300 (at least 60), RemotePing false,
// RemotePingInterval 60 (at least 30).
// Live settings (PrivateDir, ProgressSteps, the flush, change-detection and
// lock settings, RemoteCompression, RemoteTrace, RemoteTimeout, RemotePing,
// RemotePingInterval) are stored and, while active, handed to the engine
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
#include <string>
#include <vector>

#include "components/types/component_types.h"
#include "core/sessions/data_session.h"
#include "db/classes/component.h"
#include "db/classes/strings.h"

namespace vortaq::components {

class TVORTAQEngine;
class TVORTAQDatabase;

// Sender, Continue (in-out): true asks the engine to try the passwords again.
using TPasswordEvent = std::function<void(db::TObject* Sender, bool& Continue)>;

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
  void SetRemoteTrace(bool Value) { FRemoteTrace = Value; }
  const std::string& RemoteUser() const { return FRemoteUser; }
  void SetRemoteUser(const std::string& Value);
  const std::string& RemotePassword() const { return FRemotePassword; }
  void SetRemotePassword(const std::string& Value);
  std::uint16_t RemoteTimeout() const { return FRemoteTimeout; }
  void SetRemoteTimeout(std::uint16_t Value);
  bool RemotePing() const { return FRemotePing; }
  void SetRemotePing(bool Value) { FRemotePing = Value; }
  std::uint16_t RemotePingInterval() const { return FRemotePingInterval; }
  void SetRemotePingInterval(std::uint16_t Value);

  db::TNotifyEvent OnStartup;
  db::TNotifyEvent OnShutdown;
  TPasswordEvent OnPassword;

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
  bool FRemotePing = false;
  std::uint16_t FRemotePingInterval = 60;
};

}  // namespace vortaq::components
