/*
 * Runs the database server: a main and an admin listener pass their streams through one shared
 * connection gate to a handler object per connection. Sessions live in a list guarded by
 * FSessionSection and can outlive their connection: a logged-in session whose stream ends stays as
 * a dead one, which its client may take up again. Two timers work on dead sessions, one removing
 * them and the other rolling back their open work. Engine callbacks are told of logins, logouts
 * and log events along the way.
 */
#include "server/server/database_server.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "server/connection/connection_exchange.h"
#include "server/handlers/admin_thread.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/message_format.h"
#include "server/protocol/request_codes.h"
#include "server/server/log_record.h"

namespace vortaq {

namespace {

std::string PortText(const std::string& What, const std::string& Address, std::int32_t Port) {
  return Address.empty() ? What + " on all addresses and port " + std::to_string(Port)
                         : What + " on address " + Address + " and port " + std::to_string(Port);
}

std::unique_ptr<TDataServer> MakeServer(TDataEngine& Engine, const TDataServerSettings& Settings) {
  return std::make_unique<TDatabaseServer>(Engine, Settings);
}

}  // namespace

void RegisterDataServer() { SetDataServerFactory(&MakeServer); }

// The listener callbacks capture this, but nothing is accepted before StartMainServer or
// StartAdminServer. Both listeners enter and leave the same FConnectionGate, so it sees the
// connections of both together.
TDatabaseServer::TDatabaseServer(TDataEngine& Engine, const TDataServerSettings& Settings)
    : FEngine(Engine),
      FName(Settings.ServerName.substr(0, 255)),
      FDescription(Settings.ServerDescription.substr(0, 255)),
      FMainAddress(Settings.ServerMainAddress),
      FAdminAddress(Settings.ServerAdminAddress),
      FMainPort(Settings.ServerMainPort),
      FAdminPort(Settings.ServerAdminPort),
      FMainThreadCacheSize(Settings.ServerMainThreadCacheSize),
      FAdminThreadCacheSize(Settings.ServerAdminThreadCacheSize),
      FEncryptedOnly(Settings.ServerEncryptedOnly),
      FEncryptionPassword(Settings.ServerEncryptionPassword.substr(0, 255)),
      FMessageLimit(kDefaultServedMessageLimit),
      FMainListener([this](TStreamSocket& Socket) { ServeMain(Socket); },
                    [this](TStreamSocket& Socket) { return FConnectionGate.Enter(Socket, Socket.PeerAddress()); },
                    [this](TStreamSocket& Socket) { FConnectionGate.Leave(Socket); }),
      FAdminListener([this](TStreamSocket& Socket) { ServeAdmin(Socket); },
                     [this](TStreamSocket& Socket) { return FConnectionGate.Enter(Socket, Socket.PeerAddress()); },
                     [this](TStreamSocket& Socket) { FConnectionGate.Leave(Socket); }) {
  // The digest of the password, not its text, is the key given to CryptoInit. The resulting
  // FEncryptionData belongs to this object and is released with std::free at the end of the
  // destructor.
  const TMD5Digest digest = MD5DigestOfString(FEncryptionPassword);
  FEngine.CryptoInit(&digest, sizeof(digest), FEncryptionData, FEncryptionDataSize);

  // File name and password have to be set before ReadFromFile, and the file has to be read before
  // the timers below take their interval from it.
  FConfiguration = std::make_unique<TConfiguration>(FEngine, this);
  FConfiguration->SetFileName(Settings.ServerConfigFileName);
  FConfiguration->SetPassword(Settings.ServerConfigPassword.empty() ? std::string(kDefaultConfigPassword)
                                                                    : Settings.ServerConfigPassword);
  FConfiguration->ReadFromFile();
  FConfiguration->CheckTemporaryDirectory();

  FDeadSessionTimer = std::make_unique<TThreadTimer>();
  // The setting is in seconds and the timer counts milliseconds: 30 becomes 30000.
  FDeadSessionTimer->SetInterval(static_cast<std::uint32_t>(FConfiguration->GetServer().DeadSessionInterval) * 1000);
  FDeadSessionTimer->SetOnTimer([this](TThreadTimer&) { RemoveDeadSessions(); });
  // The sweep reads FConfiguration and FSessions, so it may start no earlier than this.
  FDeadSessionTimer->SetEnabled(true);
  FDeadLockTimer = std::make_unique<TThreadTimer>();
  // Ticks each second, but a session is touched only after the grace time that
  // ReleaseDeadSessionLocks checks.
  FDeadLockTimer->SetInterval(1000);
  FDeadLockTimer->SetOnTimer([this](TThreadTimer&) { ReleaseDeadSessionLocks(); });
  FDeadLockTimer->SetEnabled(true);
  FEventScheduler = std::make_unique<TEventScheduler>(FEngine, *FConfiguration, *this);
}

TDatabaseServer::~TDatabaseServer() {
  // The sweep and the scheduled events first (each waits for its runs in
  // progress), then every connection thread, and only then what they use.
  FDeadSessionTimer.reset();
  FDeadLockTimer.reset();
  FEventScheduler.reset();
  // Stopping logs and runs engine callbacks, which may throw, and an exception leaving a
  // destructor would end the process.
  try {
    StopMainServer();
  } catch (...) {
  }
  try {
    StopAdminServer();
  } catch (...) {
  }
  // Written after both listeners have stopped, so changes made over the last connections are in
  // the file too.
  FConfiguration->WriteToFile();
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  while (!FSessions.empty()) {
    try {
      FSessions.pop_back();
    } catch (...) {
    }
  }
  std::free(FEncryptionData);
}

// --- Listeners ---------------------------------------------------------------------

void TDatabaseServer::StartListener(TServerListener& Listener, const std::string& Address, std::int32_t Port,
                                    std::int32_t CacheSize, const std::string& What) {
  LogEvent(lcInformation, leServerStart, PortText("Starting " + What, Address, Port));
  // A failed start is logged and then thrown with the system's text for the error, so callers do
  // not run the steps that follow a successful start.
  if (!Listener.Start(Address, static_cast<std::uint16_t>(Port), CacheSize)) {
    const std::string message = std::strerror(Listener.LastError());
    LogEvent(lcError, leServerStart, "Internal error starting " + What + " [" + message + "]");
    throw std::runtime_error(message);
  }
}

void TDatabaseServer::StopListener(TServerListener& Listener, const std::string& Address, std::int32_t Port,
                                   const std::string& What) {
  LogEvent(lcInformation, leServerStop, PortText("Stopping " + What, Address, Port));
  Listener.Stop();
}

// Does nothing when already running. If the listener cannot start, the exception leaves FStopped
// true and the start can be tried again. FStartTime is set before FStopped is cleared, so
// GetUpTime does not count from an earlier run.
void TDatabaseServer::StartMainServer() {
  if (!FStopped) return;
  StartListener(FMainListener, FMainAddress, FMainPort, FMainThreadCacheSize, "server");
  FStartTime = std::chrono::steady_clock::now();
  FStopped = false;
  if (FEngine.ServerStartCallback() != nullptr) FEngine.ServerStartCallback()(FEngine.ServerStartClientData());
}

void TDatabaseServer::StopMainServer() {
  if (FStopped) return;
  LogEvent(lcInformation, leServerStop, PortText("Stopping server", FMainAddress, FMainPort));
  // Set before the listener stops, so that GetServerConnectedSessionCount already gives 0 while
  // the connections are ending, and a repeated stop returns at once. The callback runs after the
  // listener's Stop has returned.
  FStopped = true;
  FMainListener.Stop();
  if (FEngine.ServerStopCallback() != nullptr) FEngine.ServerStopCallback()(FEngine.ServerStopClientData());
}

void TDatabaseServer::StartAdminServer() {
  StartListener(FAdminListener, FAdminAddress, FAdminPort, FAdminThreadCacheSize, "admin server");
}

// Goes by the listener's own state, because FStopped describes the main server alone.
void TDatabaseServer::StopAdminServer() {
  if (!FAdminListener.Active()) return;
  StopListener(FAdminListener, FAdminAddress, FAdminPort, "admin server");
}

// Whole seconds, or -1 while stopped. The steady clock keeps a change of the system time out of
// the result.
std::int64_t TDatabaseServer::GetUpTime() const {
  if (FStopped) return -1;
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStartTime).count();
}

double TDatabaseServer::GetUTCDateTime() const { return OSGetUTCDateTime(); }

// The handler lives on this stack frame for the length of the connection. An attached session
// holds a pointer to it, so the session must be detached before this method returns.
void TDatabaseServer::ServeMain(TStreamSocket& Socket) {
  TServerThread thread(*this, Socket);
  thread.Serve();
}

void TDatabaseServer::ServeAdmin(TStreamSocket& Socket) {
  TAdminThread thread(*this, Socket);
  thread.Serve();
}

// --- Log -----------------------------------------------------------------------------

void TDatabaseServer::LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) {
  LogClientEvent(TLogClient{}, Category, EventType, Text);
}

void TDatabaseServer::LogClientEvent(const TLogClient& Client, TLogCategory Category, TLogEventType EventType,
                                     const std::string& Text) {
  TDataLogRecord record;
  record.DateTime = OSGetLocalDateTime();
  record.Category = Category;
  record.EventType = EventType;
  StoreLogText(record.Text, Text);
  record.ServerVersion = kEngineVersion;
  record.ClientVersion = Client.Version;
  StoreLogText(record.ClientAddress, Client.Address);
  record.ClientEncrypted = Client.Encrypted ? 1 : 0;
  StoreLogText(record.ClientUser, Client.User);
  record.ClientRequest = Client.Request;
  StoreLogText(record.ClientRequestName, TranslateRequestConstant(Client.Request));
  record.ClientThread = Client.Thread;
  record.ClientSession = static_cast<std::int32_t>(Client.Session);
  // The record is complete before the lock is taken, so the lock covers just the callback and
  // keeps log callbacks from overlapping. The sweeps log while holding FSessionSection, which
  // fixes the order as session lock first, log lock second; a log callback that asks for sessions
  // would take them the other way round.
  std::lock_guard<std::recursive_mutex> lock(FLogSection);
  if (FEngine.ServerLogEventCallback() != nullptr) {
    FEngine.ServerLogEventCallback()(FEngine.ServerLogEventClientData(), record);
  }
}

// Gives 0 when no callback is set.
std::int32_t TDatabaseServer::GetLogCount() {
  std::lock_guard<std::recursive_mutex> lock(FLogSection);
  std::int32_t count = 0;
  if (FEngine.ServerLogCountCallback() != nullptr) {
    FEngine.ServerLogCountCallback()(FEngine.ServerLogCountClientData(), count);
  }
  return count;
}

TDataLogRecord TDatabaseServer::GetLogRecord(std::int32_t Number) {
  std::lock_guard<std::recursive_mutex> lock(FLogSection);
  TDataLogRecord record;
  if (FEngine.ServerLogRecordCallback() != nullptr) {
    FEngine.ServerLogRecordCallback()(FEngine.ServerLogRecordClientData(), Number, record);
  }
  return record;
}

// Record must have room for a whole TDataLogRecord, which is copied byte for byte.
void TDatabaseServer::GetServerLogRecord(std::int32_t Number, void* Record) {
  const TDataLogRecord record = GetLogRecord(Number);
  std::memcpy(Record, &record, sizeof(record));
}

// --- Sessions ------------------------------------------------------------------------

std::ptrdiff_t TDatabaseServer::IndexOf(std::uint32_t Handle) const {
  for (std::size_t i = 0; i < FSessions.size(); ++i) {
    if (FSessions[i]->Handle() == Handle) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::int32_t TDatabaseServer::GetServerSessionCount() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  return static_cast<std::int32_t>(FSessions.size());
}

std::int32_t TDatabaseServer::GetServerConnectedSessionCount() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  return FStopped ? 0 : FTotalConnectedSessions;
}

// ConnectServerSession calls this with the section already held, which works because the mutex is
// recursive. Dead sessions are not in the count, so they do not use up MaxConnections.
bool TDatabaseServer::CheckMaxConnections() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  return FTotalConnectedSessions < static_cast<std::int32_t>(FConfiguration->GetServer().MaxConnections);
}

// SessionNum counts from 1, so 1 reads FSessions[0]; 0 or a number past the end gives false. A
// session's number changes when an earlier one is removed.
bool TDatabaseServer::GetServerSessionInfo(std::int32_t SessionNum, TServerSessionInfo& Info) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  if (SessionNum < 1 || SessionNum > static_cast<std::int32_t>(FSessions.size())) return false;
  const TServerSession& s = *FSessions[static_cast<std::size_t>(SessionNum - 1)];
  Info.SessionID = static_cast<std::int32_t>(s.Handle());
  Info.CreatedOn = s.Created;
  Info.LastConnectedOn = s.LastConnected;
  Info.UserName = s.UserName;
  Info.UserAddress = s.UserAddress;
  Info.Encrypted = s.LastEncrypted;
  Info.LastUserAddress = s.LastAddress;
  return true;
}

// Links session and thread both ways and counts the connection. Call it under FSessionSection for
// a session without a thread, as Detach takes back one count per session. LastConnected is the
// local time for display, while LastConnectedClock is steady and serves to measure ages.
void TDatabaseServer::Attach(TServerSession& Session, TServerThread& Thread) {
  Session.Thread = &Thread;
  Thread.SetSession(&Session);
  Session.UserAddress = Session.LastAddress = Thread.ClientAddress();
  Session.UserProcess = Thread.ClientProcess();
  Session.UserThread = Thread.ClientThread();
  Session.IsEncrypted = Session.LastEncrypted = Thread.ClientEncrypted();
  Session.LastConnected = OSGetLocalDateTime();
  Session.LastConnectedClock = std::chrono::steady_clock::now();
  ++FTotalConnectedSessions;
}

void TDatabaseServer::Detach(TServerSession& Session) {
  // Without this a second call would lower the count twice.
  if (Session.Thread == nullptr) return;
  Session.Thread->SetSession(nullptr);
  Session.Thread = nullptr;
  // LastAddress, LastEncrypted, UserProcess and UserThread stay: the first two are still shown for
  // a dead session, and the last two must match when a client reconnects.
  Session.UserAddress.clear();
  Session.IsEncrypted = false;
  Session.LastConnected = OSGetLocalDateTime();
  // From here on this is the moment the connection ended, from which the age of a dead session is
  // counted.
  Session.LastConnectedClock = std::chrono::steady_clock::now();
  --FTotalConnectedSessions;
}

// Passes on the session's UserData, so it has to run before the session is freed.
void TDatabaseServer::DisplayLogout(TServerSession& Session) {
  if (FEngine.ServerLogoutCallback() != nullptr) {
    FEngine.ServerLogoutCallback()(FEngine.ServerLogoutClientData(), Session.UserData);
  }
}

void TDatabaseServer::FreeSession(std::size_t Index, TLogEventType Event, const std::string& ErrorText) {
  // Taken out of the list first, so that code running during the destruction no longer finds the
  // session there. The caller's reference to it is not usable afterwards.
  std::unique_ptr<TServerSession> session = std::move(FSessions[Index]);
  FSessions.erase(FSessions.begin() + static_cast<std::ptrdiff_t>(Index));
  // Copied now, because the session is gone by the time the log entry needs its address and
  // handle.
  const TLogClient client{0, session->LastAddress, false, session->UserName, 0, 0, session->Handle()};
  try {
    session.reset();
  } catch (const std::exception& e) {
    LogClientEvent(client, lcError, Event, ErrorText + " [" + e.what() + "]");
  }
}

// Returns null when the connection limit is reached. The returned pointer stays good while the
// list grows, as the list holds owning pointers and not the sessions themselves.
TServerSession* TDatabaseServer::ConnectServerSession(TServerThread& Thread) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  if (!CheckMaxConnections()) return nullptr;
  // Handles identify sessions for reconnecting and removal, so one that is already in the list is
  // drawn again.
  std::uint32_t handle = NewRandomHandle();
  while (IndexOf(handle) >= 0) handle = NewRandomHandle();
  FSessions.push_back(
      std::make_unique<TServerSession>(FEngine, handle, FConfiguration->GetServer().TemporaryDirectory));
  TServerSession& session = *FSessions.back();
  session.MaxCursors = FMaxSessionCursors;
  session.MaxBlobs = FMaxSessionBlobs;
  // Attached before the callback, which is given the address and encryption state that Attach
  // fills in.
  Attach(session, Thread);
  if (FEngine.ServerConnectCallback() != nullptr) {
    std::string address = session.UserAddress;
    FEngine.ServerConnectCallback()(FEngine.ServerConnectClientData(), session.IsEncrypted, address,
                                     session.UserData);
  }
  return &session;
}

void TDatabaseServer::LoginServerSession(TServerSession& Session, const std::string& User) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  // A non-empty UserName marks the session as logged in: from now on a lost connection leaves it
  // as a dead session instead of freeing it.
  Session.UserName = User;
  // The handle keeps two logins of one user apart: user app with handle 7 becomes app_7.
  Session.DataSession().SetName(User + "_" + std::to_string(Session.Handle()));
  if (FEngine.ServerLoginCallback() != nullptr) {
    std::string name = User;
    FEngine.ServerLoginCallback()(FEngine.ServerLoginClientData(), name, Session.UserData);
  }
}

// Session is set only for Done. An unknown handle, a different client process or thread, a session
// never logged in and one marked for removal all give the same NotFound.
TDatabaseServer::TTakeOver TDatabaseServer::ReconnectServerSession(TServerThread& Thread, std::uint32_t Handle,
                                                                   TServerSession*& Session) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  Session = nullptr;
  const std::ptrdiff_t index = IndexOf(Handle);
  if (index < 0) return TTakeOver::NotFound;
  TServerSession& s = *FSessions[static_cast<std::size_t>(index)];
  // Both compared in full whatever the first gives.
  const bool sameProcess = SameSecretText(s.UserProcess, Thread.ClientProcess());
  const bool sameThread = (static_cast<std::uint32_t>(s.UserThread) ^ static_cast<std::uint32_t>(Thread.ClientThread())) == 0;
  if (!(sameProcess & sameThread) || s.UserName.empty() || s.RemoveRequested) return TTakeOver::NotFound;
  if (s.Thread != nullptr) {
    // The old connection may not have noticed yet that its client is gone. Closing it lets its
    // thread end and detach the session, so a later attempt can succeed; Busy reports that this
    // has not happened yet.
    if (s.Thread != &Thread) s.Thread->CloseConnection();
    return TTakeOver::Busy;
  }
  Attach(s, Thread);
  if (FEngine.ServerReconnectCallback() != nullptr) {
    std::string address = s.UserAddress;
    FEngine.ServerReconnectCallback()(FEngine.ServerReconnectClientData(), s.IsEncrypted, address, s.UserData);
  }
  Session = &s;
  return TTakeOver::Done;
}

// Called for a connection that is over. A logged-in session not marked for removal is detached and
// kept for a reconnect; any other is freed, and Session must not be used after that.
void TDatabaseServer::EndConnection(TServerThread& Thread, TServerSession& Session, bool CountsUser) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const std::ptrdiff_t index = IndexOf(Session.Handle());
  // Acts for the thread the session is attached to and for no other.
  if (index < 0 || Session.Thread != &Thread) return;
  // Has to come before the name is cleared below, as the configuration finds the user by it.
  if (CountsUser && !Session.UserName.empty()) FConfiguration->DisconnectUser(Session.UserName);
  if (!Session.UserName.empty() && !Session.RemoveRequested) {
    if (FEngine.ServerDisconnectCallback() != nullptr) {
      std::string address = Session.LastAddress;
      FEngine.ServerDisconnectCallback()(FEngine.ServerDisconnectClientData(), Session.UserData, address);
    }
    Detach(Session);
    return;
  }
  Session.UserName.clear();
  Detach(Session);
  DisplayLogout(Session);
  FreeSession(static_cast<std::size_t>(index), leDisconnect, "Internal error removing session");
}

// Unlike EndConnection, this frees the session even when a user is logged in, so there is nothing
// left to reconnect to. Detach has by then cleared the thread's pointer to it.
void TDatabaseServer::LogoutServerSession(TServerThread& Thread, TServerSession& Session) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const std::ptrdiff_t index = IndexOf(Session.Handle());
  if (index < 0 || Session.Thread != &Thread) return;
  Session.UserName.clear();
  Detach(Session);
  DisplayLogout(Session);
  FreeSession(static_cast<std::size_t>(index), leDisconnect, "Internal error removing session");
}

// True means that the handle was found, not that the connection has already ended. The session
// itself stays, and a logged-in one can be reconnected.
bool TDatabaseServer::DisconnectServerSession(std::int32_t Handle) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const std::ptrdiff_t index = IndexOf(static_cast<std::uint32_t>(Handle));
  if (index < 0) return false;
  TServerSession& s = *FSessions[static_cast<std::size_t>(index)];
  // The thread using the session ends it when its stream ends.
  if (s.Thread != nullptr) s.Thread->CloseConnection();
  return true;
}

bool TDatabaseServer::RemoveServerSession(std::int32_t Handle) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const std::ptrdiff_t index = IndexOf(static_cast<std::uint32_t>(Handle));
  if (index < 0) return false;
  TServerSession& s = *FSessions[static_cast<std::size_t>(index)];
  if (s.Thread != nullptr) {
    // The thread may be in the middle of using the session, so it is not freed here. The flag
    // makes EndConnection free it once the closed stream has ended the thread's work, and makes
    // ReconnectServerSession refuse it meanwhile.
    s.RemoveRequested = true;
    s.Thread->CloseConnection();
    return true;
  }
  s.UserName.clear();
  DisplayLogout(s);
  FreeSession(static_cast<std::size_t>(index), leDisconnect, "Internal error removing session");
  return true;
}

// Nothing happens at once; EndConnection acts on the flag.
void TDatabaseServer::RemoveWhenConnectionEnds(TServerSession& Session) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  Session.RemoveRequested = true;
}

void TDatabaseServer::ModifyServerSettings(const TConfigServerSettings& Settings) {
  TConfigServerSettings settings = Settings;
  // A Timeout of 30 is stored as 60.
  if (settings.Timeout < 60) settings.Timeout = 60;
  FConfiguration->ModifyServer(settings);
  // Applied to the running timer too, so the new interval does not wait for a restart.
  FDeadSessionTimer->SetInterval(static_cast<std::uint32_t>(settings.DeadSessionInterval) * 1000);
}

// Removes dead sessions that are too old or too many, one per pass over the list. After a removal
// the pass starts again from the front with a fresh count, because the indexes have shifted and
// the callbacks may have changed the list.
void TDatabaseServer::RemoveDeadSessions(std::chrono::steady_clock::time_point Now) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const TConfigServerSettings settings = FConfiguration->GetServer();
  for (bool removed = true; removed;) {
    removed = false;
    std::int32_t dead = 0;
    for (std::size_t i = 0; i < FSessions.size(); ++i) {
      TServerSession& s = *FSessions[i];
      if (s.Thread != nullptr) continue;
      ++dead;
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(Now - s.LastConnectedClock).count();
      // A limit of 0 turns expiry off. With a limit of 300, a session dead for 300 seconds stays
      // and one dead for 301 goes.
      const bool expired = settings.DeadSessionExpires != 0 && age > settings.DeadSessionExpires;
      // The count follows list order, and new sessions are added at the end: with MaxDeadSessions
      // 2 and three dead sessions, the one created last is removed.
      if (dead <= settings.MaxDeadSessions && !expired) continue;
      const TLogClient client{0, s.LastAddress, false, s.UserName, 0, 0, s.Handle()};
      DisplayLogout(s);
      std::unique_ptr<TServerSession> session = std::move(FSessions[i]);
      FSessions.erase(FSessions.begin() + static_cast<std::ptrdiff_t>(i));
      try {
        session.reset();
        LogClientEvent(client, lcWarning, leDeadSession, "Dead session removed");
      } catch (const std::exception& e) {
        LogClientEvent(client, lcError, leDeadSession,
                       std::string("Internal error removing dead session [") + e.what() + "]");
      }
      removed = true;
      break;
    }
  }
}

// Rolls back what dead sessions left open, so that their locks do not hold up others until the
// sweep removes them. The sessions stay in the list and can still be reconnected.
void TDatabaseServer::ReleaseDeadSessionLocks(std::chrono::steady_clock::time_point Now) {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  const auto grace = std::chrono::seconds(FDeadSessionLockGrace.load());
  for (const auto& s : FSessions) {
    // The grace time lets a client that lost its stream briefly come back to its transaction: with
    // 10 seconds, a session dead for 9 is left alone.
    if (s->Thread != nullptr || s->UserName.empty() || Now - s->LastConnectedClock < grace) continue;
    const TLogClient client{0, s->LastAddress, false, s->UserName, 0, 0, s->Handle()};
    try {
      if (s->RollBackDeadWork()) {
        // Records on the session that its transaction is gone, so this can still be told after a
        // reconnect.
        s->WorkLost = true;
        LogClientEvent(client, lcWarning, leDeadSession, "Dead session's transaction rolled back, locks released");
      }
    } catch (const std::exception& e) {
      LogClientEvent(client, lcError, leDeadSession,
                     std::string("Internal error releasing a dead session's locks [") + e.what() + "]");
    }
  }
}

// Gives copies taken under the lock, one per session, dead ones included, so a process with
// several sessions appears several times.
std::vector<std::string> TDatabaseServer::SessionProcesses() {
  std::lock_guard<std::recursive_mutex> lock(FSessionSection);
  std::vector<std::string> list;
  for (const auto& s : FSessions) list.push_back(s->UserProcess);
  return list;
}

std::uint32_t TDatabaseServer::DatabaseRights(const std::string& User, const std::string& Database) {
  // The Memory database is compared without regard to case and gives the full admin rights to any
  // user, without asking the configuration.
  if (AnsiSameText(Database, "Memory")) return TConfiguration::GetAdminRights();
  return FConfiguration->GetDatabaseRights(User, Database);
}

}  // namespace vortaq
