/*
 * Runs one remote administration connection from its first request to the release of its session.
 * Serve hands each request to HandleReceive, which moves the connection through three stages kept
 * in two fields: FSession is zero until a connect or reconnect succeeds, and FUserName is empty
 * until a login or reconnect has named the user. Configuration and server requests are reached
 * once both are set and CheckCredentials has found the user's rights unchanged. Whatever ends the
 * session early clears both fields, so that the cleanup at the end of Serve does not release the
 * same things twice.
 */
#include "server/handlers/admin_thread.h"

#include <chrono>
#include <thread>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/process.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

// Sends a reply that holds nothing but the code. The close is asked for after the reply is packed,
// so the client learns the reason before the connection ends.
void Refuse(TConnectionExchange& X, std::uint16_t Code) {
  X.BeginPack(Code);
  X.EndPack();
  X.CloseAfterSend();
}

}  // namespace

TAdminThread::TAdminThread(TDatabaseServer& Server, TStreamSocket& Socket) : FServer(Server), FSocket(Socket) {}

// Shuts the socket down without closing it; the close stays with Serve. The session list gets this
// as a callback, which is how a reconnect elsewhere can end this connection.
void TAdminThread::CloseConnection() { FSocket.Shutdown(); }

// Session 0 and a null User mean "this connection's own". Callers pass them where the fields are
// not set yet: a refused reconnect names the handle asked for while FSession is still 0, and a
// refused login names the user tried.
void TAdminThread::Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                       std::uint32_t Session, const std::string* User) {
  TLogClient client;
  client.Version = FClientVersion;
  client.Address = FClientAddress;
  client.Encrypted = FClientEncrypted;
  client.User = User != nullptr ? *User : FUserName;
  client.Request = FExchange != nullptr ? FExchange->RequestCode() : 0;
  client.Thread = FThreadID;
  client.Session = Session != 0 ? Session : FSession;
  FServer.LogClientEvent(client, Category, EventType, Text);
}

void TAdminThread::Serve() {
  FThreadID = static_cast<std::int32_t>(OSGetCurrentThreadID());
  FClientAddress = FSocket.PeerAddress();
  try {
    TConnectionExchange exchange(FServer.Engine(), FSocket, FServer.EncryptionData(), FServer.EncryptionDataSize(),
                                 this);
    // The configured time-out is in seconds, the exchange takes milliseconds: 180 becomes 180000.
    exchange.SetTimeout(static_cast<std::int32_t>(FServer.Configuration().GetServer().Timeout) * 1000);
    exchange.SetMessageMemory(&FServer.MessageMemory());
    // Until a login the memory is charged to the client's address; HandleLogin and HandleReconnect
    // switch the account to the user.
    exchange.SetMemoryAccount(FServer.MessageMemory().Owners().Address(FClientAddress));
    exchange.SetRequestDeadline(FServer.RequestDeadline());
    // Log reads the current request code through this pointer. The exchange lives on this stack
    // frame, so both ways out of the block must reset it.
    FExchange = &exchange;
    exchange.Serve([this](TConnectionExchange& X, std::uint16_t Code) { HandleReceive(X, Code); });
    FExchange = nullptr;
  } catch (const std::exception& e) {
    // Unwinding has already destroyed the exchange here, so the pointer must be cleared before Log
    // looks at it.
    FExchange = nullptr;
    Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
  FSocket.Close();
  // Logged before the cleanup, while FSession and FUserName still identify the connection.
  Log(lcInformation, leDisconnect, "Admin connection closed");
  // Reached with a session when the connection broke without a logout. Disconnect, unlike Remove,
  // leaves the session for a later reconnect. A session that never logged in has no user
  // connection to give back.
  if (FSession != 0) {
    if (!FUserName.empty()) FServer.Configuration().DisconnectUser(FUserName);
    FServer.AdminSessions().Disconnect(FSession, this);
    FSession = 0;
  }
}

void TAdminThread::HandleReceive(TConnectionExchange& X, std::uint16_t Code) {
  switch (Code) {
    case REQUEST_PING:
      return;
    case REQUEST_RECONNECT:
      HandleReconnect(X);
      return;
    case REQUEST_CONNECTPARAMS:
      HandleConnect(X);
      return;
    default:
      break;
  }
  // From here on the order of the tests is the access rule: no session, no login; no user, nothing
  // but a login. A new request code placed above these lines would be open to unauthenticated
  // clients.
  if (FSession == 0) return X.SendInvalidRequest();
  if (Code == REQUEST_LOGIN) return HandleLogin(X);
  if (FUserName.empty()) return X.SendInvalidRequest();
  if (Code == REQUEST_LOGOUT) return HandleLogout(X);
  // Raises an error when the user's rights are gone, so none of the requests below is carried out
  // then.
  CheckCredentials(X);
  if (Code == REQUEST_SESSIONPARAMS) {
    X.BeginPack(0);
    X.EndPack();
    return;
  }
  // The first handler that returns true has answered; the second is not asked then.
  if (HandleConfigurationRequest(X, Code) || HandleServerRequest(X, Code)) return;
  X.SendInvalidRequest();
}

void TAdminThread::HandleConnect(TConnectionExchange& X) {
  // A connection holds one session at most; a second connect would overwrite the handle and leave
  // the first session without an owner.
  if (FSession != 0) {
    X.SendInvalidRequest();
    X.CloseAfterSend();
    return;
  }
  try {
    TMessageReader& r = X.Request();
    // The items are read in the order the client packs them; changing the order breaks the
    // protocol.
    FClientVersion = r.UnpackInt64();
    FClientEncrypted = r.UnpackBoolean();
    FClientProcess = r.UnpackText();
    FClientThread = r.UnpackInt32();
    X.SetClient(FClientVersion, FClientEncrypted);
    // Integer division keeps the major version: 40000 to 49999 give 4 and pass, 39999 gives 3 and
    // is refused.
    if (FClientVersion / 10000 != 4) {
      Log(lcWarning, leVersionMismatch, "Connection rejected, incorrect client version");
      return Refuse(X, VORTAQ_REMOTEVERSION);
    }
    if (!FClientEncrypted) {
      Log(lcWarning, leEncryptionMismatch, "Admin connection rejected, encrypted connection required");
      return Refuse(X, VORTAQ_REMOTEENCRYPTREQ);
    }
    if (!FServer.Configuration().CheckIPAddress(FClientAddress)) {
      Log(lcWarning, leAddressBlock, "Admin connection rejected, address is blocked");
      return Refuse(X, VORTAQ_REMOTEADDRESSBLOCK);
    }
    FSession = FServer.AdminSessions().Connect(this, [this] { CloseConnection(); }, FClientProcess, FClientThread);
    Log(lcInformation, leConnect, "Admin connection accepted");
    X.BeginPack(0);
    X.Reply().PackInt32(static_cast<std::int32_t>(FSession));
    X.Reply().PackInt64(kEngineVersion);
    // An older client is not sent the extra item, since it would not expect it.
    if (FClientVersion >= kVersionBuildNumber) X.Reply().PackInt32(kEngineBuildNumber);
    X.EndPack();
  } catch (...) {
    // A request that fails halfway leaves no usable connection, so it is closed once the error
    // raised again here has been answered.
    X.CloseAfterSend();
    throw;
  }
}

void TAdminThread::HandleReconnect(TConnectionExchange& X) {
  if (FSession != 0) {
    X.SendInvalidRequest();
    X.CloseAfterSend();
    return;
  }
  try {
    TMessageReader& r = X.Request();
    FClientVersion = r.UnpackInt64();
    const auto handle = static_cast<std::uint32_t>(r.UnpackInt32());
    FClientEncrypted = r.UnpackBoolean();
    FClientProcess = r.UnpackText();
    FClientThread = r.UnpackInt32();
    X.SetClient(FClientVersion, FClientEncrypted);
    if (!FClientEncrypted) {
      Log(lcWarning, leEncryptionMismatch, "Admin re-connection rejected, encrypted connection required", handle);
      return Refuse(X, VORTAQ_REMOTEENCRYPTREQ);
    }
    if (!FServer.Configuration().CheckIPAddress(FClientAddress)) {
      Log(lcWarning, leAddressBlock, "Admin re-connection rejected, address is blocked", handle);
      return Refuse(X, VORTAQ_REMOTEADDRESSBLOCK);
    }
    TReconnectThrottle& throttle = FServer.ReconnectThrottle();
    const std::string throttleKey = TReconnectThrottle::Key(FClientAddress, FClientProcess);
    // Tested before the session list is searched, so a blocked client cannot go on trying handles.
    // The refusal itself counts as another attempt.
    if (throttle.Blocked(throttleKey)) {
      throttle.Refused(throttleKey);
      Log(lcWarning, leNoSession,
          "Admin re-connection rejected, too many refused attempts from this address and process", handle);
      return Refuse(X, VORTAQ_REMOTECONNECT);
    }
    // A session still attached elsewhere: that connection is shut down and
    // we try again every 200 milliseconds, at most for the time-out.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(FServer.Configuration().GetServer().Timeout);
    std::string user;
    std::uint64_t stamp = 0;
    TAdminSessionList::TTakeOver outcome;
    // The first try is made even with a time-out of 0. The wait also ends when this client goes
    // away, so the thread is not held for nobody.
    while ((outcome = FServer.AdminSessions().Reconnect(this, [this] { CloseConnection(); }, handle,
                                                         FClientProcess, FClientThread, user, stamp)) ==
               TAdminSessionList::TTakeOver::Busy &&
           std::chrono::steady_clock::now() < deadline && FSocket.Connected()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (outcome != TAdminSessionList::TTakeOver::Done) {
      // A session that stayed busy does exist, so it is not counted against the client; an unknown
      // handle is.
      if (outcome == TAdminSessionList::TTakeOver::NotFound) throttle.Refused(throttleKey);
      Log(lcWarning, leNoSession, "Admin re-connection rejected, session not found", handle);
      return Refuse(X, VORTAQ_REMOTECONNECT);
    }
    throttle.Accepted(throttleKey);
    FSession = handle;
    // The stamp stored by HandleLogin is compared with the user's present one. This comes before
    // the connection is counted, so the refusal has no count to undo.
    if (FServer.Configuration().UserStamp(user) != stamp) {
      // Removed, or the password changed, while the connection was broken.
      Log(lcWarning, leNoSession, "Admin re-connection rejected, its user's password or rights changed", handle,
          &user);
      FServer.AdminSessions().Remove(FSession);
      FSession = 0;
      return Refuse(X, VORTAQ_REMOTEINVLOGIN);
    }
    if (!FServer.Configuration().CheckUserMaxConnections(user)) {
      Log(lcWarning, leMaxConnect, "Connection rejected, max user connections reached", 0, &user);
      // The connection never counted for the user: nothing to give back.
      FServer.AdminSessions().Disconnect(FSession, this);
      FSession = 0;
      return Refuse(X, VORTAQ_REMOTEMAXCONNECT);
    }
    // Set after the connection was counted: a name in FUserName makes Serve call DisconnectUser.
    FUserName = user;
    // Looked at again at the first request.
    FUserStamp = stamp;
    FSeenChange = 0;
    X.SetLoggedIn(true);
    X.SetMessageLimit(FServer.MessageLimit());
    X.SetMemoryAccount(FServer.MessageMemory().Owners().UserAt(user, FClientAddress));
    FServer.ConnectionGate().Leave(FSocket);
    Log(lcInformation, leReconnect, "Admin re-connection accepted");
    X.BeginPack(0);
    X.EndPack();
  } catch (...) {
    X.CloseAfterSend();
    throw;
  }
}

void TAdminThread::HandleLogin(TConnectionExchange& X) {
  if (!FUserName.empty()) return X.SendInvalidRequest();
  std::string user, password;
  const bool wellFormed = X.ReadLoginBlock(user, password);
  TConfiguration& config = FServer.Configuration();
  // Before the password is compared, as on the data port.
  const std::uint64_t seenChange = config.ChangeCount();
  const std::uint64_t stamp = config.UserStamp(user);
  TLoginGuard::TClock::duration locked{};
  const TLoginGuard::TVerdict verdict =
      FServer.LoginGuard().Check(config, FClientAddress, user, password, wellFormed, &locked);
  if (verdict != TLoginGuard::TVerdict::Accepted) {
    Log(lcWarning, leInvalidLogin, std::string(TLoginGuard::RefusalText(verdict, "Invalid admin login")), 0, &user);
    if (verdict == TLoginGuard::TVerdict::Locked) {
      SendLoginLocked(X, FServer.Name(), user, locked);
    } else {
      X.BeginPack(VORTAQ_REMOTEINVLOGIN);
      X.EndPack();
    }
    // The counter rises for plain invalid logins alone; other refusals, such as a lock, close the
    // connection at once.
    if (verdict != TLoginGuard::TVerdict::Invalid || ++FFailedLogins >= kMaxFailedLogins) X.CloseAfterSend();
    return;
  }
  if (!config.CheckForAdministrator(user)) {
    Log(lcWarning, leInvalidLogin, "Invalid admin login", 0, &user);
    X.BeginPack(VORTAQ_REMOTENOTADMIN);
    X.EndPack();
    return;
  }
  if (!config.CheckUserMaxConnections(user)) {
    Log(lcWarning, leMaxConnect, "Connection rejected, max user connections reached", 0, &user);
    X.BeginPack(VORTAQ_REMOTEMAXCONNECT);
    X.EndPack();
    return;
  }
  FUserName = user;
  FUserStamp = stamp;
  FSeenChange = seenChange;
  // Stores the user and stamp with the session, which is where a later reconnect gets them from.
  FServer.AdminSessions().Login(FSession, user, stamp);
  X.SetLoggedIn(true);
  X.SetMessageLimit(FServer.MessageLimit());
  X.SetMemoryAccount(FServer.MessageMemory().Owners().UserAt(user, FClientAddress));
  FServer.ConnectionGate().Leave(FSocket);
  Log(lcInformation, leLogin, "Admin login");
  X.BeginPack(0);
  X.EndPack();
}

void TAdminThread::CheckCredentials(TConnectionExchange& X) {
  TConfiguration& config = FServer.Configuration();
  const std::uint64_t change = config.ChangeCount();
  if (change == FSeenChange) return;
  // Noted before the stamp is read: a change that comes in between raises the count again and is
  // seen at the next request.
  FSeenChange = change;
  std::uint16_t code = 0;
  if (config.UserStamp(FUserName) != FUserStamp) {
    code = VORTAQ_REMOTEINVLOGIN;
  } else if (!config.CheckForAdministrator(FUserName)) {
    code = VORTAQ_REMOTENOTADMIN;
  }
  if (code == 0) return;
  TErrorNames names;
  // The name is copied, and the log written, before FUserName is cleared below.
  names.RemoteName = FServer.Name();
  names.UserName = FUserName;
  Log(lcWarning, leLogout, "Admin session ended, its user's password or rights changed");
  // Ended for good: a reconnect must not take it back.
  config.DisconnectUser(FUserName);
  FServer.AdminSessions().Remove(FSession);
  FSession = 0;
  FUserName.clear();
  X.CloseAfterSend();
  FServer.Engine().RaiseError(code, names);
}

void TAdminThread::HandleLogout(TConnectionExchange& X) {
  // Logged first, since the entry takes its user and session from the fields cleared below.
  Log(lcInformation, leLogout, "Logout");
  FServer.Configuration().DisconnectUser(FUserName);
  FServer.AdminSessions().Remove(FSession);
  FSession = 0;
  FUserName.clear();
  FSocket.Shutdown();
  // The socket is already shut down, so there is nobody to reply to.
  X.SkipReply();
}

}  // namespace vortaq
