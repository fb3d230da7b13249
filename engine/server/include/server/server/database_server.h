// TDatabaseServer: the one server object of an engine that runs as a
// database server.
//
// It owns the configuration, the data and administration listeners, the
// list of data-port sessions and the dead-session sweep, and it hands log
// records and connection notifications to the host through the engine.
// The engine makes it in Initialize when the server's factory is
// registered (RegisterDataServer) and frees it in Reset.
//
// Sessions (each operation below holds FSessionSection, a recursive lock,
// for its whole run; host notifications are called under it):
//  1. A session is attached to at most one connection thread, and only
//     that thread uses its engine session. A session is freed only when no
//     thread is attached: by its own thread at the end of a connection
//     (before login, on logout, or when an administrator asked for it), by
//     the sweep or an administrator while it is dead, or when the server
//     goes (after every connection thread has been joined).
//  2. An administrator's disconnect or remove of an attached session only
//     shuts its connection down (and marks a remove); the thread using the
//     session finishes its request, sees the end of its stream and does the
//     rest in its end of connection, which also gives back the user's
//     connection count.
//  3. The connection limit is checked and the connected count raised in
//     one run under the lock, so concurrent connects cannot overshoot.
//  4. A session is taken back (reconnect) only when its handle, the
//     client's process text and the client's thread id all match; the
//     texts and ids are compared in constant time.
//  5. The dead-session sweep removes every dead session after the first
//     MaxDeadSessions in list order, and every dead session whose last
//     connection is more than DeadSessionExpires seconds old (when that is
//     not 0); attached sessions are never removed.
//  6. A dead session is kept, but once it has been dead for the lock grace
//     (seconds, a setting of the program) its transactions are rolled back
//     and its record and table locks released, so a client killed inside
//     a transaction holds up the other writers for seconds, not until the
//     session expires; the session is marked WorkLost when a transaction
//     went.
// Lock order: session lock, then the configuration's lock, then the log
// lock; never the session lock while holding either of the others.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/data_server.h"
#include "library/digest/md5.h"
#include "library/objects/thread_timer.h"
#include "server/config/configuration.h"
#include "server/events/event_scheduler.h"
#include "server/connection/connection_exchange.h"
#include "server/connection/request_memory.h"
#include "server/listener/connection_gate.h"
#include "server/listener/server_listener.h"
#include "server/server/login_guard.h"
#include "server/server/reconnect_throttle.h"
#include "server/sessions/admin_session.h"
#include "server/sessions/server_session.h"

namespace vortaq {

class TDataEngine;
class TServerThread;

// Who a log record is about.
struct TLogClient {
  std::int64_t Version = 0;
  std::string Address;
  bool Encrypted = false;
  std::string User;
  std::uint16_t Request = 0;
  std::int32_t Thread = 0;
  std::uint32_t Session = 0;
};

// Seconds a dead session keeps its transactions and locks (rule 6).
inline constexpr std::uint32_t kDefaultDeadSessionLockGrace = 30;

class TDatabaseServer final : public TDataServer, public TServerLogSink {
 public:
  TDatabaseServer(TDataEngine& Engine, const TDataServerSettings& Settings);
  // Stops the sweep and both listeners (joining every connection thread),
  // saves the configuration when changed, then frees every session.
  ~TDatabaseServer() override;

  TDataEngine& Engine() const { return FEngine; }
  TConfiguration& Configuration() { return *FConfiguration; }
  const std::string& Name() const { return FName; }
  const std::string& Description() const { return FDescription; }
  bool EncryptedOnly() const { return FEncryptedOnly; }
  const void* EncryptionData() const { return FEncryptionData; }
  std::uint32_t EncryptionDataSize() const { return FEncryptionDataSize; }
  // Largest message after login.
  std::int32_t MessageLimit() const { return FMessageLimit; }
  void SetMessageLimit(std::int32_t Value) { FMessageLimit = Value; }
  // Milliseconds a request has to arrive whole, from its first byte.
  std::int32_t RequestDeadline() const { return FRequestDeadline; }
  void SetRequestDeadline(std::int32_t Value) { FRequestDeadline = Value; }
  // Milliseconds a client's statement may run (its result filled), after
  // which it ends with an error; 0: no limit.
  std::int32_t StatementTimeLimit() const { return FStatementTimeLimit; }
  void SetStatementTimeLimit(std::int32_t Value) { FStatementTimeLimit = Value; }
  // Milliseconds a server callback waits for the client's answer.
  std::int32_t CallbackDeadline() const { return FCallbackDeadline; }
  void SetCallbackDeadline(std::int32_t Value) { FCallbackDeadline = Value; }
  // What one session may hold open: cursors and statements, and BLOBs.
  std::size_t MaxSessionCursors() const { return FMaxSessionCursors; }
  std::size_t MaxSessionBlobs() const { return FMaxSessionBlobs; }
  void SetSessionBounds(std::size_t Cursors, std::size_t Blobs) {
    FMaxSessionCursors = Cursors;
    FMaxSessionBlobs = Blobs;
  }

  // --- Listeners ------------------------------------------------------------------
  // Log and raise (11280 with the system's message) when the port cannot be
  // bound; starting a running data port does nothing.
  void StartMainServer() override;
  void StopMainServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  bool Stopped() const { return FStopped; }
  // The bound ports (the configured ones, or the free ones given for 0).
  std::uint16_t MainPort() const { return FMainListener.LocalPort(); }
  std::uint16_t AdminPort() const { return FAdminListener.LocalPort(); }
  // The ports as set, or the bound ones when set to 0 (a free port).
  std::int32_t MainPortSetting() const { return FMainPort != 0 ? FMainPort : MainPort(); }
  std::int32_t AdminPortSetting() const { return FAdminPort != 0 ? FAdminPort : AdminPort(); }
  const std::string& MainAddress() const { return FMainAddress; }
  const std::string& AdminAddress() const { return FAdminAddress; }
  std::int32_t MainThreadCacheSize() const { return FMainThreadCacheSize; }
  std::int32_t AdminThreadCacheSize() const { return FAdminThreadCacheSize; }
  // Seconds since the data port started; -1 while it is stopped.
  std::int64_t GetUpTime() const override;
  double GetUTCDateTime() const override;

  // --- Log ------------------------------------------------------------------------
  void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override;
  void LogClientEvent(const TLogClient& Client, TLogCategory Category, TLogEventType EventType,
                      const std::string& Text);
  std::int32_t GetLogCount();
  TDataLogRecord GetLogRecord(std::int32_t Number);
  std::int32_t GetServerLogCount() override { return GetLogCount(); }
  void GetServerLogRecord(std::int32_t Number, void* Record) override;

  // --- Sessions -------------------------------------------------------------------
  std::int32_t GetServerSessionCount() override;
  // 0 while the data port is stopped.
  std::int32_t GetServerConnectedSessionCount() override;
  // SessionNum counts from 1; false outside the list.
  bool GetServerSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info) override;

  // Checks the connection limit and, when it admits one more, creates a
  // session attached to Thread (null when refused).
  TServerSession* ConnectServerSession(TServerThread& Thread);
  void LoginServerSession(TServerSession& Session, const std::string& User);
  enum class TTakeOver { Done, NotFound, Busy };
  // Busy: the session was attached elsewhere and that connection has been
  // shut down; try again once it has let go.
  TTakeOver ReconnectServerSession(TServerThread& Thread, std::uint32_t Handle, TServerSession*& Session);
  // The end of Thread's connection: a logged-in session stays as a dead
  // session (unless a remove was asked for); any other is freed.
  // CountsUser false: the connection never counted for its user (a
  // refused reconnect), so none is given back.
  void EndConnection(TServerThread& Thread, TServerSession& Session, bool CountsUser = true);
  // True while the connected sessions are below the configured limit.
  bool CheckMaxConnections();
  // Logout by the session's own thread: detached and freed.
  void LogoutServerSession(TServerThread& Thread, TServerSession& Session);
  // An administrator's requests; false when no session has that handle.
  bool DisconnectServerSession(std::int32_t Handle) override;
  bool RemoveServerSession(std::int32_t Handle) override;
  // By the session's own thread, whose connection is about to end after
  // its reply: the session is then freed instead of left dead, so no
  // reconnect takes it back.
  void RemoveWhenConnectionEnds(TServerSession& Session);

  // --- Configuration through the engine ---------------------------------------------
  std::string ServerName() const override { return FName; }
  TDataServerConfiguration* ServerConfiguration() override { return FConfiguration.get(); }
  void ModifyServerSettings(const TConfigServerSettings& Settings) override;
  // The sweep; Now is the monotonic time to measure ages against.
  void RemoveDeadSessions(std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now());
  // Rule 6, run every second.
  void ReleaseDeadSessionLocks(std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now());
  std::uint32_t DeadSessionLockGrace() const { return FDeadSessionLockGrace; }
  void SetDeadSessionLockGrace(std::uint32_t Seconds) { FDeadSessionLockGrace = Seconds; }

  // The scheduled events' check and runs.
  TEventScheduler& EventScheduler() { return *FEventScheduler; }
  // The administration port's sessions.
  TAdminSessionList& AdminSessions() { return FAdminSessions; }
  // Refused reconnects per client address and process (both ports).
  TReconnectThrottle& ReconnectThrottle() { return FReconnectThrottle; }
  // Connections of both ports that have not logged in yet.
  TConnectionGate& ConnectionGate() { return FConnectionGate; }
  // Failed log-ins of both ports.
  TLoginGuard& LoginGuard() { return FLoginGuard; }
  // What inflated requests of every connection hold together.
  TMessageMemory& MessageMemory() { return FMessageMemory; }

  // The client process texts of every session, connected or dead.
  std::vector<std::string> SessionProcesses();

  // The user's rights on the database; all of them for "Memory".
  std::uint32_t DatabaseRights(const std::string& User, const std::string& Database);

 private:
  void StartListener(TServerListener& Listener, const std::string& Address, std::int32_t Port,
                     std::int32_t CacheSize, const std::string& What);
  void StopListener(TServerListener& Listener, const std::string& Address, std::int32_t Port,
                    const std::string& What);
  // Under the session lock.
  void Attach(TServerSession& Session, TServerThread& Thread);
  void Detach(TServerSession& Session);
  void FreeSession(std::size_t Index, TLogEventType Event, const std::string& ErrorText);
  std::ptrdiff_t IndexOf(std::uint32_t Handle) const;
  void DisplayLogout(TServerSession& Session);
  void ServeMain(TStreamSocket& Socket);
  void ServeAdmin(TStreamSocket& Socket);

  TDataEngine& FEngine;
  std::string FName, FDescription;
  std::string FMainAddress, FAdminAddress;
  std::int32_t FMainPort, FAdminPort, FMainThreadCacheSize, FAdminThreadCacheSize;
  bool FEncryptedOnly;
  std::string FEncryptionPassword;
  void* FEncryptionData = nullptr;
  std::uint32_t FEncryptionDataSize = 0;
  std::int32_t FMessageLimit;
  std::atomic<std::int32_t> FRequestDeadline{kDefaultRequestDeadline};
  std::atomic<std::int32_t> FStatementTimeLimit{kDefaultStatementTimeLimit};
  std::atomic<std::int32_t> FCallbackDeadline{kDefaultCallbackDeadline};
  std::atomic<std::size_t> FMaxSessionCursors{kDefaultMaxSessionCursors};
  std::atomic<std::size_t> FMaxSessionBlobs{kDefaultMaxSessionBlobs};
  std::unique_ptr<TConfiguration> FConfiguration;

  std::recursive_mutex FLogSection;
  std::recursive_mutex FSessionSection;
  std::vector<std::unique_ptr<TServerSession>> FSessions;
  std::int32_t FTotalConnectedSessions = 0;
  TReconnectThrottle FReconnectThrottle;
  TLoginGuard FLoginGuard;
  TMessageMemory FMessageMemory;
  // Before the listeners: their threads leave it until they are stopped.
  TConnectionGate FConnectionGate;
  TAdminSessionList FAdminSessions;

  std::atomic<std::uint32_t> FDeadSessionLockGrace{kDefaultDeadSessionLockGrace};
  std::atomic<bool> FStopped{true};
  std::chrono::steady_clock::time_point FStartTime;
  // Last: the listeners' threads and the sweep use everything above.
  TServerListener FMainListener;
  TServerListener FAdminListener;
  std::unique_ptr<TThreadTimer> FDeadSessionTimer;
  std::unique_ptr<TThreadTimer> FDeadLockTimer;
  std::unique_ptr<TEventScheduler> FEventScheduler;
};

// Makes server engines create a TDatabaseServer; called once by programs
// that run the server.
void RegisterDataServer();

}  // namespace vortaq
