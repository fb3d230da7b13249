#include "server/handlers/server_thread.h"

#include <chrono>
#include <thread>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/os/process.h"
#include "library/text/locale_compare.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"
#include "server/server/database_server.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_OPENBLOB_CODE = 640;

TServerThread& ThreadOf(TClientData ClientData) { return *reinterpret_cast<TServerThread*>(ClientData); }

bool ServerGetPathCallback(TClientData ClientData, std::string& Name, std::string& Path) {
  Path = ThreadOf(ClientData).DatabasePath(Name);
  return true;
}

bool ServerGetRightsCallback(TClientData ClientData, std::string& Name, std::uint32_t& Rights) {
  TServerThread& thread = ThreadOf(ClientData);
  Rights = thread.Server().DatabaseRights(thread.Session() != nullptr ? thread.Session()->UserName : std::string(), Name);
  return true;
}

bool ServerCheckRightsCallback(TClientData ClientData, TDataDirectory* Directory, std::uint8_t Right) {
  if (Directory != nullptr && Right <= drRestore) ThreadOf(ClientData).CheckRight(*Directory, Right);
  return true;
}

// A file an SQL statement of the client names (IMPORT, EXPORT) follows
// the rule of the files its requests name.
bool ServerFileNameCallback(TClientData ClientData, TDataDirectory* Directory, std::string& FileName) {
  if (Directory != nullptr) FileName = ThreadOf(ClientData).ConfinedFileName(*Directory, FileName);
  return true;
}

// The engine needs a table's password: the client is asked (it may add
// passwords with nested requests first); no answer means none was given.
bool ServerPasswordCallback(TClientData ClientData) {
  TConnectionExchange* x = ThreadOf(ClientData).Exchange();
  if (x == nullptr) return false;
  bool supplied = false;
  x->WaitingCallback([](TMessageWriter& w) { w.PackWord(CALLBACK_PASSWORD); },
                     [&](TMessageReader& r) { supplied = r.UnpackBoolean(); });
  return supplied;
}

// A server procedure reports its progress; the client may abort it.
bool ServerProcedureProgressCallback(TClientData ClientData, std::string& Status, std::uint16_t PercentDone,
                                     bool& Abort) {
  TConnectionExchange* x = ThreadOf(ClientData).Exchange();
  if (x == nullptr) {
    Abort = true;
    return true;
  }
  x->WaitingCallback(
      [&](TMessageWriter& w) {
        w.PackWord(CALLBACK_PROCEDUREPROGRESS);
        w.PackText(Status);
        w.PackWord(PercentDone);
        w.PackBoolean(Abort);
      },
      [&](TMessageReader& r) { Abort = r.UnpackBoolean(); });
  return true;
}

void RegisterSessionCallbacks(TDataSession& Session, TServerThread& Thread) {
  const auto data = reinterpret_cast<TClientData>(&Thread);
  Session.SetPasswordCallback(data, &ServerPasswordCallback);
  Session.SetProcedureProgressCallback(data, &ServerProcedureProgressCallback);
  Session.SetGetPathCallback(data, &ServerGetPathCallback);
  Session.SetGetRightsCallback(data, &ServerGetRightsCallback);
  Session.SetCheckRightsCallback(data, &ServerCheckRightsCallback);
  Session.SetFileNameCallback(data, &ServerFileNameCallback);
}

// A refused connect or reconnect: a reply without items, then the
// connection closes.
void Refuse(TConnectionExchange& X, std::uint16_t Code) {
  X.BeginPack(Code);
  X.EndPack();
  X.CloseAfterSend();
}

}  // namespace

TServerThread::TServerThread(TDatabaseServer& Server, TStreamSocket& Socket) : FServer(Server), FSocket(Socket) {}

TServerThread::~TServerThread() = default;

void TServerThread::CloseConnection() { FSocket.Shutdown(); }

void TServerThread::Log(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                        const std::string* User, std::uint32_t Session) {
  TLogClient client;
  client.Version = FClientVersion;
  client.Address = FClientAddress;
  client.Encrypted = FClientEncrypted;
  client.User = User != nullptr ? *User : (FSession != nullptr ? FSession->UserName : std::string());
  client.Request = FExchange != nullptr ? FExchange->RequestCode() : 0;
  client.Thread = FThreadID;
  client.Session = Session != 0 ? Session : (FSession != nullptr ? FSession->Handle() : 0);
  FServer.LogClientEvent(client, Category, EventType, Text);
}

void TServerThread::Serve() {
  FThreadID = static_cast<std::int32_t>(OSGetCurrentThreadID());
  FClientAddress = FSocket.PeerAddress();
  try {
    TConnectionExchange exchange(FServer.Engine(), FSocket, FServer.EncryptionData(), FServer.EncryptionDataSize(),
                                 this);
    exchange.SetTimeout(static_cast<std::int32_t>(FServer.Configuration().GetServer().Timeout) * 1000);
    exchange.SetMessageMemory(&FServer.MessageMemory());
    exchange.SetMemoryAccount(FServer.MessageMemory().Owners().Address(FClientAddress));
    exchange.SetRequestDeadline(FServer.RequestDeadline());
    exchange.SetCallbackDeadline(FServer.CallbackDeadline());
    // What the user may do is looked at again once a callback's wait ends,
    // before the interrupted request goes on.
    exchange.SetAfterCallback([this, &exchange] {
      if (FSession != nullptr && !FSession->UserName.empty()) CheckCredentials(exchange);
    });
    FExchange = &exchange;
    exchange.Serve([this](TConnectionExchange& X, std::uint16_t Code) { HandleReceive(X, Code); });
    FExchange = nullptr;
  } catch (const std::exception& e) {
    FExchange = nullptr;
    Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
  FSocket.Close();
  Log(lcInformation, leDisconnect, "Connection closed");
  try {
    if (FSession != nullptr) FServer.EndConnection(*this, *FSession);
  } catch (const std::exception& e) {
    Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
  }
}

void TServerThread::HandleReceive(TConnectionExchange& X, std::uint16_t Code) {
  if (X.InCallback() && (Code == REQUEST_CONNECTPARAMS || Code == REQUEST_RECONNECT || Code == REQUEST_LOGIN ||
                         Code == REQUEST_LOGOUT || Code == REQUEST_CLOSEDATADIR)) {
    // The interrupted request still uses the session and its databases.
    X.SendInvalidRequest();
    return;
  }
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
  if (FSession == nullptr) {
    X.SendInvalidRequest();
    return;
  }
  if (Code == REQUEST_LOGIN) {
    HandleLogin(X);
    return;
  }
  if (FSession->UserName.empty()) {
    X.SendInvalidRequest();
    return;
  }
  if (Code == REQUEST_LOGOUT) {
    HandleLogout(X);
    return;
  }
  if (Code == REQUEST_CALLBACKRESPONSE) {
    // An answer that came after its callback gave up: replying would put
    // the client's stream out of step.
    X.SkipReply();
    return;
  }
  // Nested requests too: a callback may wait while the user is removed.
  CheckCredentials(X);
  if (FSession->WorkLost) {
    // Said once, to the first request after the client came back; its
    // own rollback needs no telling.
    FSession->WorkLost = false;
    if (Code != REQUEST_ROLLBACKTRANS) {
      TErrorNames names;
      names.Message = "its transaction was rolled back and its locks released while the connection was broken";
      FServer.Engine().RaiseError(VORTAQ_REMOTEWORKLOST, names);
    }
  }
  // Only an open sent again right after a reconnect may find its BLOB.
  if (Code != REQUEST_OPENBLOB_CODE) FSession->LastOpenedBlob = {};
  // What the session's open BLOBs hold is charged as they open and grow
  // (blob_requests.cpp); after each request the charge follows what they
  // hold, so a freed BLOB gives its bytes back at once.
  struct TBlobChargeFollows {
    TServerSession* Session;
    TConnectionExchange& X;
    bool Wanted;
    ~TBlobChargeFollows() {
      if (!Wanted || X.MessageMemory() == nullptr) return;
      try {
        Session->ChargeBlobs(*X.MessageMemory(), X.MemoryAccount(), 0);
      } catch (...) {
        // Counted again after the next request.
      }
    }
  } follows{FSession, X, FSession->BlobCharge() > 0 || (Code >= REQUEST_OPENBLOB_CODE && Code <= 700)};
  if (HandleSessionRequest(X, Code) || HandleDirectoryRequest(X, Code) || HandleCursorRequest(X, Code) ||
      HandleBlockRequest(X, Code) || HandleMaintenanceRequest(X, Code) || HandleBlobRequest(X, Code) ||
      HandleFilterRequest(X, Code) || HandleStatementRequest(X, Code)) {
    return;
  }
  X.SendInvalidRequest();
}

// --- Handshake -----------------------------------------------------------------------

void TServerThread::HandleConnect(TConnectionExchange& X) {
  if (FSession != nullptr) {
    // One session per connection: a second connect would leave the first
    // naming this thread.
    X.SendInvalidRequest();
    X.CloseAfterSend();
    return;
  }
  try {
    TMessageReader& r = X.Request();
    FClientVersion = r.UnpackInt64();
    FClientEncrypted = r.UnpackBoolean();
    FClientProcess = r.UnpackText();
    FClientThread = r.UnpackInt32();
    X.SetClient(FClientVersion, FClientEncrypted);
    if (FClientVersion / 10000 != 4) {
      Log(lcWarning, leVersionMismatch, "Connection rejected, incorrect client version");
      return Refuse(X, VORTAQ_REMOTEVERSION);
    }
    if (FServer.EncryptedOnly() && !FClientEncrypted) {
      Log(lcWarning, leEncryptionMismatch, "Connection rejected, encrypted connection required");
      return Refuse(X, VORTAQ_REMOTEENCRYPTREQ);
    }
    if (!FServer.CheckMaxConnections()) {
      Log(lcWarning, leMaxConnect, "Connection rejected, max connections reached");
      return Refuse(X, VORTAQ_REMOTEMAXCONNECT);
    }
    if (!FServer.Configuration().CheckIPAddress(FClientAddress)) {
      Log(lcWarning, leAddressBlock, "Connection rejected, address is blocked");
      return Refuse(X, VORTAQ_REMOTEADDRESSBLOCK);
    }
    // The limit again, checked with the session's creation in one step.
    TServerSession* session = FServer.ConnectServerSession(*this);
    if (session == nullptr) {
      Log(lcWarning, leMaxConnect, "Connection rejected, max connections reached");
      return Refuse(X, VORTAQ_REMOTEMAXCONNECT);
    }
    RegisterSessionCallbacks(session->DataSession(), *this);
    Log(lcInformation, leConnect, "Connection accepted");
    X.BeginPack(0);
    X.Reply().PackInt32(static_cast<std::int32_t>(session->Handle()));
    X.Reply().PackInt64(kEngineVersion);
    if (FClientVersion >= kVersionBuildNumber) X.Reply().PackInt32(kEngineBuildNumber);
    X.EndPack();
  } catch (...) {
    X.CloseAfterSend();
    throw;
  }
}

void TServerThread::HandleReconnect(TConnectionExchange& X) {
  if (FSession != nullptr) {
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
    if (FServer.EncryptedOnly() && !FClientEncrypted) {
      Log(lcWarning, leEncryptionMismatch, "Re-connection rejected, encrypted connection required", nullptr, handle);
      return Refuse(X, VORTAQ_REMOTEENCRYPTREQ);
    }
    if (!FServer.CheckMaxConnections()) {
      Log(lcWarning, leMaxConnect, "Re-connection rejected, max connections reached", nullptr, handle);
      return Refuse(X, VORTAQ_REMOTEMAXCONNECT);
    }
    if (!FServer.Configuration().CheckIPAddress(FClientAddress)) {
      Log(lcWarning, leAddressBlock, "Re-connection rejected, address is blocked", nullptr, handle);
      return Refuse(X, VORTAQ_REMOTEADDRESSBLOCK);
    }
    // A process that keeps guessing is refused without comparing.
    const std::string throttleKey = TReconnectThrottle::Key(FClientAddress, FClientProcess);
    if (FServer.ReconnectThrottle().Blocked(throttleKey)) {
      FServer.ReconnectThrottle().Refused(throttleKey);
      Log(lcWarning, leNoSession, "Re-connection rejected, too many refused attempts from this address and process",
          nullptr, handle);
      return Refuse(X, VORTAQ_REMOTECONNECT);
    }
    // A session still held by its old connection: that connection is shut
    // down and we wait, at most the configured time-out, for it to let go.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(FServer.Configuration().GetServer().Timeout);
    TServerSession* session = nullptr;
    TDatabaseServer::TTakeOver outcome;
    while ((outcome = FServer.ReconnectServerSession(*this, handle, session)) == TDatabaseServer::TTakeOver::Busy &&
           std::chrono::steady_clock::now() < deadline && FSocket.Connected()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (outcome != TDatabaseServer::TTakeOver::Done) {
      if (outcome == TDatabaseServer::TTakeOver::NotFound) FServer.ReconnectThrottle().Refused(throttleKey);
      Log(lcWarning, leNoSession, "Re-connection rejected, session not found", nullptr, handle);
      return Refuse(X, VORTAQ_REMOTECONNECT);
    }
    FServer.ReconnectThrottle().Accepted(throttleKey);
    if (FServer.Configuration().UserStamp(session->UserName) != session->UserStamp) {
      // Removed, or his password changed, while the connection was broken:
      // the session ends for good, as it would have at its next request.
      Log(lcWarning, leNoSession, "Re-connection rejected, its user's password or rights changed", &session->UserName,
          handle);
      FServer.RemoveWhenConnectionEnds(*session);
      FServer.EndConnection(*this, *session, false);
      return Refuse(X, VORTAQ_REMOTEINVLOGIN);
    }
    if (!FServer.Configuration().CheckUserMaxConnections(session->UserName)) {
      Log(lcWarning, leMaxConnect, "Connection rejected, max user connections reached");
      FServer.EndConnection(*this, *session, false);
      return Refuse(X, VORTAQ_REMOTEMAXCONNECT);
    }
    session->DataSession().CheckCallbacks(reinterpret_cast<TClientData>(this));
    session->UnsynchCursors();
    session->LastOpenedBlob.Reconnected = true;
    X.SetLoggedIn(true);
    X.SetMessageLimit(FServer.MessageLimit());
    X.SetMemoryAccount(FServer.MessageMemory().Owners().UserAt(session->UserName, FClientAddress));
    FServer.ConnectionGate().Leave(FSocket);
    Log(lcInformation, leReconnect, "Re-connection accepted");
    X.BeginPack(0);
    X.EndPack();
  } catch (...) {
    X.CloseAfterSend();
    throw;
  }
}

void TServerThread::HandleLogin(TConnectionExchange& X) {
  if (!FSession->UserName.empty()) {
    // A second login would swap the user under open databases and leave
    // the first user's connection counted for ever.
    X.SendInvalidRequest();
    return;
  }
  std::string user, password;
  const bool wellFormed = X.ReadLoginBlock(user, password);
  TConfiguration& config = FServer.Configuration();
  if (config.GetServer().DenyLogins) {
    Log(lcWarning, leLoginDenied, "Login denied", &user);
    X.BeginPack(VORTAQ_REMOTENOLOGIN);
    X.EndPack();
    return;
  }
  // Taken before the password is compared: a change after it ends the
  // session at its first request.
  const std::uint64_t seenChange = config.ChangeCount();
  const std::uint64_t stamp = config.UserStamp(user);
  TLoginGuard::TClock::duration locked{};
  const TLoginGuard::TVerdict verdict =
      FServer.LoginGuard().Check(config, FClientAddress, user, password, wellFormed, &locked);
  if (verdict != TLoginGuard::TVerdict::Accepted) {
    Log(lcWarning, leInvalidLogin, std::string(TLoginGuard::RefusalText(verdict, "Invalid login")), &user);
    if (verdict == TLoginGuard::TVerdict::Locked) {
      SendLoginLocked(X, FServer.Name(), user, locked);
    } else {
      X.BeginPack(VORTAQ_REMOTEINVLOGIN);
      X.EndPack();
    }
    if (verdict != TLoginGuard::TVerdict::Invalid || ++FFailedLogins >= kMaxFailedLogins) X.CloseAfterSend();
    return;
  }
  if (!config.CheckUserMaxConnections(user)) {
    Log(lcWarning, leMaxConnect, "Connection rejected, max user connections reached", &user);
    X.BeginPack(VORTAQ_REMOTEMAXCONNECT);
    X.EndPack();
    return;
  }
  FServer.LoginServerSession(*FSession, user);
  FSession->UserStamp = stamp;
  FSession->SeenConfigChange = seenChange;
  FSession->DataSession().SetServerUser(user, FSession->UserAddress);
  X.SetLoggedIn(true);
  X.SetMessageLimit(FServer.MessageLimit());
  X.SetMemoryAccount(FServer.MessageMemory().Owners().UserAt(user, FClientAddress));
  FServer.ConnectionGate().Leave(FSocket);
  Log(lcInformation, leLogin, "Login");
  X.BeginPack(0);
  X.EndPack();
}

void TServerThread::HandleLogout(TConnectionExchange& X) {
  Log(lcInformation, leLogout, "Logout");
  FServer.Configuration().DisconnectUser(FSession->UserName);
  FServer.LogoutServerSession(*this, *FSession);
  // No reply: the connection ends here.
  FSocket.Close();
  X.SkipReply();
}

// --- Rights and folders --------------------------------------------------------------

void TServerThread::CheckCredentials(TConnectionExchange& X) {
  TConfiguration& config = FServer.Configuration();
  const std::uint64_t change = config.ChangeCount();
  const std::string& user = FSession->UserName;
  TErrorNames names;
  names.RemoteName = FServer.Name();
  names.UserName = user;
  if (FRefusedCode != 0) {
    // Ended already (in a nested request): the request a callback
    // interrupted ends the same way.
    names.DatabaseName = FRefusedDatabase;
    X.CloseAfterSend();
    FServer.Engine().RaiseError(FRefusedCode, names);
  }
  if (change == FSession->SeenConfigChange) return;
  FSession->SeenConfigChange = change;
  std::uint16_t code = 0;
  if (config.UserStamp(user) != FSession->UserStamp) {
    code = VORTAQ_REMOTEINVLOGIN;
  } else {
    for (TDataDirectory* directory : FSession->OpenDirectories()) {
      if (AnsiSameText(directory->Name(), "Memory")) continue;
      const std::uint32_t rights = FServer.DatabaseRights(user, directory->Name());
      // Without read the database could not be opened now; its open
      // cursors would go on reading.
      if ((rights & (1u << drRead)) == 0) {
        code = VORTAQ_REMOTENOTAUTH;
        names.DatabaseName = directory->Name();
        break;
      }
      directory->SetServerRights(rights);
    }
  }
  if (code == 0) return;
  FRefusedCode = code;
  FRefusedDatabase = names.DatabaseName;
  Log(lcWarning, leLogout, "Session ended, its user's password or rights changed");
  FServer.RemoveWhenConnectionEnds(*FSession);
  X.CloseAfterSend();
  FServer.Engine().RaiseError(code, names);
}

void TServerThread::CheckRight(TDataDirectory& Directory, std::uint8_t Right) {
  if ((Directory.ServerRights() & (1u << Right)) != 0) return;
  TErrorNames names;
  names.RemoteName = FServer.Name();
  names.UserName = FSession != nullptr ? FSession->UserName : std::string();
  names.DatabaseName = Directory.Name();
  FServer.Engine().RaiseError(VORTAQ_REMOTENOTAUTH, names);
}

std::string TServerThread::DatabasePath(const std::string& Name) {
  if (AnsiSameText(Name, "Memory")) return FSession != nullptr ? FSession->UserProcess : std::string();
  std::string path;
  if (FSession == nullptr || !FServer.Configuration().CheckForDatabase(FSession->UserName, Name, path)) {
    TErrorNames names;
    names.RemoteName = FServer.Name();
    names.DatabaseName = Name;
    FServer.Engine().RaiseError(VORTAQ_REMOTENODB, names);
  }
  return path;
}

bool TServerThread::IsAdministrator() {
  return FSession != nullptr && FServer.Configuration().CheckForAdministrator(FSession->UserName);
}

}  // namespace vortaq
