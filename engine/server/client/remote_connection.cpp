#include "server/client/remote_connection.h"
#include "base/fast_paths.h"

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "base/abort.h"
#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/client_process.h"
#include "core/sessions/data_session.h"
#include "server/protocol/message_transfer.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

namespace {

// Requests the server may carry out twice with the same outcome: reads,
// positioning (the client sends where its cursor stands), header and list
// queries, flushing. Only these are sent again when their reply was lost;
// any other may already have changed the database.
bool IsResendable(std::uint16_t Code) {
  switch (Code) {
    case 1:                                                   // ping
    case 50:                                                  // table names
    case 180: case 190: case 200: case 210: case 220:         // positioning
    case 230: case 250: case 260:                             // record reads
    case 300: case 310: case 320: case 330: case 340:         // cancel, flush, refresh, bookmark
    case 350: case 360: case 370: case 380:                   // find, locate, ranges
    case 440: case 450: case 451:                             // header, exists, size
    case 640:                                                 // BLOB open (the server gives a
                                                              // resent one the BLOB it opened)
    case 670: case 700: case 710: case 770:                   // BLOB reads, text params, levels
    case 1290: case 1300: case 1310: case 1320: case 1330:    // positioned block reads
    case 132: case 850: case 890: case 900: case 901: case 940: case 941: case 950:
    case 951: case 990: case 991: case 1000: case 1040: case 1060: case 1070: case 1080:
    case 1090: case 1100: case 1130: case 1140: case 1150: case 1160: case 1170: case 1171:
    case 1180: case 1181: case 1190: case 1200: case 1210: case 1240: case 1250:
      return true;
    default:
      return false;
  }
}

std::uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double LocalDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // Days from 1899-12-30 to 1970-01-01 are 25569.
  const double local = static_cast<double>(now) + static_cast<double>(tm.tm_gmtoff);
  return 25569.0 + local / 86400.0;
}

// A reply buffer of at most this keeps its storage between requests: a
// scan's blocks (up to 256 KiB of items) are received without growing it
// again step by step; a larger one goes back to one step.
constexpr std::size_t kKeptReplyBytes = 512 * 1024;

}  // namespace

void TRemoteConnection::SetKeptReplies(bool Value) { SetFastPath(TFastPath::KeptReplies, Value); }

bool TRemoteConnection::KeptReplies() { return FastPathOn(TFastPath::KeptReplies); }

void StoreCountedText(std::uint8_t (&Field)[256], std::string_view Value) {
  Value = Value.substr(0, 255);
  Field[0] = static_cast<std::uint8_t>(Value.size());
  // An empty view may have no data at all.
  if (!Value.empty()) std::memcpy(Field + 1, Value.data(), Value.size());
}

// --- Keep-alive thread ------------------------------------------------------------

// Waits for its event; each time it is set, sends one ping under the request
// lock. Ends when told to terminate and woken.
class TPingThread {
 public:
  explicit TPingThread(TRemoteConnection& Owner) : FOwner(Owner), FThread([this] { Execute(); }) {}
  ~TPingThread() {
    {
      std::lock_guard lock(FMutex);
      FTerminated = true;
      FSignalled = true;
    }
    FEvent.notify_all();
    FThread.join();
  }
  void Ping() {
    {
      std::lock_guard lock(FMutex);
      FSignalled = true;
    }
    FEvent.notify_all();
  }

 private:
  void Execute() {
    for (;;) {
      {
        std::unique_lock lock(FMutex);
        FEvent.wait(lock, [this] { return FSignalled; });
        FSignalled = false;
        if (FTerminated) return;
      }
      FOwner.SendPing();
    }
  }

  TRemoteConnection& FOwner;
  std::mutex FMutex;
  std::condition_variable FEvent;
  bool FSignalled = false;
  bool FTerminated = false;
  std::thread FThread;  // last: starts once the rest exists
};

// --- Construction -----------------------------------------------------------------

TRemoteConnection::TRemoteConnection(TDataEngine& Engine, TDataSession& Session)
    : FEngine(Engine), FSession(Session), FRequest(Engine), FReply(Engine) {}

TRemoteConnection::~TRemoteConnection() {
  StopPinging();
  Disconnect();
  std::free(FEncryptData);
}

std::int32_t TRemoteConnection::ClientThread() {
  static const std::int32_t value = [] {
    std::random_device device;
    std::uint32_t v = 0;
    while (v == 0) v = device();
    return static_cast<std::int32_t>(v);
  }();
  return value;
}

std::string TRemoteConnection::GetRemoteLocation() const { return FHost.empty() ? FAddress : FHost; }

std::string TRemoteConnection::GetRemoteEngineVersion() const {
  const std::int64_t v = FRemoteEngineVersion;
  std::string fraction = std::to_string(1000000 + (v < 0 ? -v : v) % 10000).substr(3);  // 4 digits
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  return std::to_string(v / 10000) + "." + fraction + " Build " + std::to_string(FRemoteEngineBuildNumber);
}

void* TRemoteConnection::KeyData() const {
  return FSession.IsEncrypted() && !FInitializingConnection ? FEncryptData : nullptr;
}

std::int32_t TRemoteConnection::ReplyLimit() const {
  return FLoggedIn ? kDefaultMessageLimit : kPreLoginMessageLimit;
}

void TRemoteConnection::RaiseRemote(std::uint16_t Code, bool WithUser) {
  TErrorNames names;
  names.RemoteName = GetRemoteLocation();
  if (WithUser) names.UserName = FUserName;
  FEngine.RaiseError(Code, names);
}

void TRemoteConnection::Trace(TTraceEventType Event, std::uint32_t Elapsed) {
  const auto& hook = FSession.TraceHook();
  if (!FTracing || !hook.Assigned()) return;
  TDataTraceRecord r{};
  r.DateTime = LocalDateTime();
  r.EventType = Event;
  r.ElapsedTime = Elapsed;
  r.RemoteEncryption = FSession.IsEncrypted() ? 1 : 0;
  r.RemoteCompression = FSession.Compression();
  StoreCountedText(r.RemoteHost, FHost);
  StoreCountedText(r.RemoteAddress, FAddress);
  r.RemotePort = FPort;
  StoreCountedText(r.RemoteService, FService);
  StoreCountedText(r.RemoteUser, FUserName);
  if (Event == teRequest) {
    r.RemoteRequestID = FLastRequestHeader.Code;
    StoreCountedText(r.RemoteRequestName, TranslateRequestConstant(FLastRequestHeader.Code));
    r.RemoteRequestSize = FLastRequestHeader.TotalSize;
  } else if (Event == teReply) {
    r.RemoteReplyResultID = FReply.Header().Code;
    const std::uint16_t result = FReply.Header().Code;
    StoreCountedText(r.RemoteReplyResultName,
                     result == 0 ? std::string("VORTAQ_NONE") : TDataEngine::TranslateErrorConstant(result));
    r.RemoteReplySize = FReply.Header().TotalSize;
  }
  try {
    hook.Callback(hook.ClientData, r);
  } catch (...) {
    // A trace hook never disturbs the request.
  }
}

// --- Connect, reconnect, disconnect ---------------------------------------------

// Bounds one first exchange while it lives (see invariant 6).
class TRemoteConnection::TFirstExchange {
 public:
  // One inside another (a log-in that reconnects) puts the outer one back.
  explicit TFirstExchange(TRemoteConnection& Owner)
      : FOwner(Owner), FStart(Owner.FFirstStart), FUntil(Owner.FFirstUntil), FTold(Owner.FFirstTold) {
    FOwner.FFirstStart = std::chrono::steady_clock::now();
    FOwner.FFirstUntil = FOwner.FFirstStart + std::chrono::seconds(FOwner.FSession.ConnectTimeOut());
    FOwner.FFirstTold = false;
  }
  ~TFirstExchange() {
    const bool told = FOwner.FFirstTold;
    const auto start = FOwner.FFirstStart;
    FOwner.FFirstStart = FStart;
    FOwner.FFirstUntil = FUntil;
    FOwner.FFirstTold = FTold;
    if (!told) return;
    const auto& hook = FOwner.FSession.ConnectWaitHook();
    if (!hook.Assigned()) return;
    try {
      hook.Callback(hook.ClientData, WaitedMs(start), true);
    } catch (...) {
      // The exchange's own outcome stands.
    }
  }
  TFirstExchange(const TFirstExchange&) = delete;
  TFirstExchange& operator=(const TFirstExchange&) = delete;

  static std::uint32_t WaitedMs(std::chrono::steady_clock::time_point Start) {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - Start)
                                          .count());
  }

 private:
  TRemoteConnection& FOwner;
  std::chrono::steady_clock::time_point FStart;
  std::optional<std::chrono::steady_clock::time_point> FUntil;
  bool FTold;
};

bool TRemoteConnection::WaitFirstReply() {
  using namespace std::chrono;
  for (;;) {
    const auto left = ceil<milliseconds>(*FFirstUntil - steady_clock::now()).count();
    if (left <= 0) return false;
    // A broken socket is left to the receive, which says so.
    if (FSocket->WaitForData(static_cast<std::int32_t>(std::min<long long>(left, 100))) ||
        !FSocket->Connected())
      return true;
    TellFirstWait();
  }
}

void TRemoteConnection::TellFirstWait() {
  const auto& hook = FSession.ConnectWaitHook();
  if (!hook.Assigned()) return;
  FFirstTold = true;
  hook.Callback(hook.ClientData, TFirstExchange::WaitedMs(FFirstStart), false);
}

void TRemoteConnection::OpenSocket(TTraceEventType Event) {
  const std::uint32_t start = TickCount();
  try {
    std::int32_t port = FPort;
    if (!FService.empty()) {
      servent entry{};
      servent* found = nullptr;
      char scratch[1024];
      if (::getservbyname_r(FService.c_str(), "tcp", &entry, scratch, sizeof(scratch), &found) == 0 &&
          found != nullptr) {
        port = ntohs(static_cast<std::uint16_t>(found->s_port));
      }
    }
    FSocket = std::make_unique<TStreamSocket>();
    // An address that never answers is given up as a server that never
    // answers its handshake is, and the hook hears of the wait the same way.
    const TFirstExchange first(*this);
    if (port <= 0 || port > 65535 ||
        !FSocket->Open(FHost, FAddress, static_cast<std::uint16_t>(port),
                       FSession.ConnectTimeOut() * 1000, [this] { TellFirstWait(); })) {
      FEngine.SetSocketErrorNumber(FSocket->LastError());
      throw std::runtime_error("Socket Error");
    }
    FConnected = true;
    Trace(Event, TickCount() - start);
    if (Event == teConnect) {
      std::free(FEncryptData);
      FEncryptData = nullptr;
      FEncryptDigest = MD5DigestOfString(FSession.EncryptPassword());
      FEngine.CryptoInit(&FEncryptDigest, sizeof(FEncryptDigest), FEncryptData, FEncryptDataSize);
    }
  } catch (...) {
    Disconnect();
    RaiseRemote(VORTAQ_REMOTECONNECT);
  }
}

void TRemoteConnection::Connect() {
  if (FConnected) return;
  FReconnectStopAsking = false;
  FRemoteID = 0;
  OpenSocket(teConnect);
  FInitializingConnection = true;
  try {
    ConnectExchange();
  } catch (...) {
    FInitializingConnection = false;
    throw;
  }
  FInitializingConnection = false;
}

void TRemoteConnection::ConnectExchange() {
  const TFirstExchange first(*this);
  StartRemoteRequest();
  try {
    CheckForConnection();
    BeginPack(REQUEST_CONNECTPARAMS);
    FRequest.PackInt64(kEngineVersion);
    FRequest.PackBoolean(FSession.IsEncrypted());
    FRequest.PackText(ClientProcessText());
    FRequest.PackInt32(ClientThread());
    EndPack();
    Send();
    std::uint16_t callback = 0;
    Receive(callback);
    if (GetResultCode() != 0) {
      const std::uint16_t code = GetResultCode();
      Disconnect();
      RaiseRemote(code);
    }
    FRemoteID = FReply.UnpackInt32();
    FRemoteEngineVersion = FReply.UnpackInt64();
    FRemoteEngineBuildNumber = FRemoteEngineVersion >= kVersionBuildNumber ? FReply.UnpackInt32() : 0;
  } catch (...) {
    EndRemoteRequest();
    throw;
  }
  EndRemoteRequest();
}

void TRemoteConnection::Reconnect() {
  if (FConnected) return;
  OpenSocket(teReconnect);
  FInitializingConnection = true;
  try {
    ReconnectExchange();
  } catch (...) {
    FInitializingConnection = false;
    throw;
  }
  FInitializingConnection = false;
}

void TRemoteConnection::ReconnectExchange() {
  const TMessageWriter::TSnapshot saved = FRequest.Save();
  const TMessageHeader savedHeader = FLastRequestHeader;
  BeginPack(REQUEST_RECONNECT);
  FRequest.PackInt64(kEngineVersion);
  FRequest.PackInt32(FRemoteID);
  FRequest.PackBoolean(FSession.IsEncrypted());
  FRequest.PackText(ClientProcessText());
  FRequest.PackInt32(ClientThread());
  EndPack();
  auto restore = [&] {
    FRequest.Restore(saved);
    FLastRequestHeader = savedHeader;
  };
  try {
    const TFirstExchange first(*this);
    Send();
    std::uint16_t callback = 0;
    Receive(callback);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (GetResultCode() != 0) {
    const std::uint16_t code = GetResultCode();
    Disconnect();
    if (code == VORTAQ_REMOTECONNECT && FLoggedIn && !FInPing && !FRenewing) RenewSession();
    RaiseRemote(code);
  }
}

void TRemoteConnection::RenewSession() {
  FRenewing = true;
  try {
    FRemoteID = 0;
    OpenSocket(teConnect);
    ConnectExchange();
    FInitializingConnection = false;
    FLoggedIn = false;
    Login();
    FSession.ReopenRemoteDirectories();
  } catch (...) {
    FRenewing = false;
    throw;
  }
  FRenewing = false;
  TErrorNames names;
  names.RemoteName = GetRemoteLocation();
  names.Message =
      "the server no longer knew the session, so it logged in again as a new session: an open transaction "
      "was lost, open tables were opened again where they could be";
  FEngine.RaiseError(VORTAQ_REMOTEWORKLOST, names);
}

bool TRemoteConnection::CheckReconnect(bool& Continue, bool& StopAsking) {
  const auto& hook = FSession.ReconnectHook();
  if (!hook.Assigned()) return false;
  hook.Callback(hook.ClientData, Continue, StopAsking);
  return true;
}

void TRemoteConnection::HandleReconnect() {
  if (FReconnectStopAsking) throw EAbort();
  bool proceed = true;
  if (CheckReconnect(proceed, FReconnectStopAsking) && !proceed) throw EAbort();
  FReconnectStopAsking = false;
  Reconnect();
}

void TRemoteConnection::CheckForConnection() {
  if (!FConnected) HandleReconnect();
}

void TRemoteConnection::Disconnect() {
  if (FConnected) {
    const std::uint32_t start = TickCount();
    if (FSocket) FSocket->Close();
    Trace(teDisconnect, TickCount() - start);
    FConnected = false;
  }
  FSocket.reset();
}

// --- Login and logout -------------------------------------------------------------

void TRemoteConnection::Login() {
  int attempts = 0;
  bool ready = !FUserName.empty() && !FPassword.empty();
  for (;;) {
    if (!ready) {
      const auto& hook = FSession.LoginHook();
      std::string user = FUserName, password = FPassword;
      if (!hook.Assigned() || !hook.Callback(hook.ClientData, user, password)) {
        Disconnect();
        RaiseRemote(VORTAQ_REMOTEINVLOGIN, true);
      }
      SetUserName(user);
      SetPassword(password);
    }
    StartRemoteRequest();
    std::uint16_t result = 0;
    std::string lockedFor;
    try {
      const TFirstExchange first(*this);
      // Each a counted text of at most 255 bytes (the setters cut them), said
      // here too so that the block's size plainly cannot wrap to nothing.
      const std::size_t userSize = std::min<std::size_t>(FUserName.size(), 255);
      const std::size_t passwordSize = std::min<std::size_t>(FPassword.size(), 255);
      const std::size_t used = 2 + userSize + passwordSize;
      std::vector<std::uint8_t> block((used + 7) / 8 * 8, 0);
      block[0] = static_cast<std::uint8_t>(userSize);
      std::memcpy(block.data() + 1, FUserName.data(), userSize);
      block[1 + userSize] = static_cast<std::uint8_t>(passwordSize);
      std::memcpy(block.data() + 2 + userSize, FPassword.data(), passwordSize);
      CheckForConnection();
      if (FEncryptData == nullptr) RaiseRemote(VORTAQ_REMOTECOMMLOST);
      FEngine.Encrypt(FEncryptData, block.data(), static_cast<std::int32_t>(block.size()));
      BeginPack(REQUEST_LOGIN);
      FRequest.PackInt32(static_cast<std::int32_t>(block.size()));
      FRequest.Pack(block.data(), static_cast<std::int32_t>(block.size()));
      EndPack();
      Send();
      std::uint16_t callback = 0;
      Receive(callback);
      result = GetResultCode();
      if (result == VORTAQ_REMOTELOGINLOCKED) {
        // Its message item says how long the lock-out lasts.
        try {
          for (int i = 0; i < 5; ++i) FReply.SkipUnpack();
          lockedFor = FReply.UnpackText();
        } catch (const EVORTAQEngineError&) {
          lockedFor.clear();
        }
      }
    } catch (...) {
      EndRemoteRequest();
      throw;
    }
    EndRemoteRequest();
    if (result == 0) {
      FLoggedIn = true;
      StartPinging();
      return;
    }
    if (result == VORTAQ_REMOTELOGINLOCKED) {
      TErrorNames names;
      names.RemoteName = GetRemoteLocation();
      names.UserName = FUserName;
      names.Message = lockedFor;
      Disconnect();
      FEngine.RaiseError(result, names);
    }
    if (result != VORTAQ_REMOTEINVLOGIN) {
      Disconnect();
      RaiseRemote(result, true);
    }
    FUserName.clear();
    FPassword.clear();
    ready = false;
    if (++attempts >= 3) {
      Disconnect();
      RaiseRemote(VORTAQ_REMOTEINVLOGIN, true);
    }
  }
}

void TRemoteConnection::Logout() {
  if (!FLoggedIn) return;
  StopPinging();
  try {
    CheckForConnection();
    auto sendLogout = [this] {
      BeginPack(REQUEST_LOGOUT);
      EndPack();
      Send();  // no reply follows
      FLoggedIn = false;
    };
    try {
      sendLogout();
    } catch (...) {
      HandleReconnect();
      sendLogout();
    }
    Disconnect();
  } catch (...) {
    // A logout never raises; a second failure leaves the session
    // disconnected (the failed send did that) and still marked logged in.
  }
  FRequest.Reset();
  FReply.Reset();
}

// --- Messages ---------------------------------------------------------------------

void TRemoteConnection::EndRemoteRequest() {
  FRequest.Reset();
  if (KeptReplies()) {
    FReply.ResetKeeping(kKeptReplyBytes);
  } else {
    FReply.Reset();
  }
  FSessionLock.unlock();
}

void TRemoteConnection::EndPack() {
  FRequest.EndPack(FSession.Compression(), FRemoteEngineVersion, KeyData());
  FLastRequestHeader = FRequest.Header();
}

void TRemoteConnection::ReportProgress(bool Sending, std::int32_t Bytes, std::int32_t Total,
                                       std::uint16_t& LastPercent) {
  if (FPinging.load()) return;
  const auto& hook = Sending ? FSession.SendHook() : FSession.ReceiveHook();
  if (!hook.Assigned()) return;
  const auto percent = static_cast<std::uint16_t>(static_cast<std::int64_t>(Bytes) * 100 / (Total > 0 ? Total : 1));
  if (Bytes == 0 || Bytes == Total || percent >= LastPercent + FSession.ProgressPercent()) {
    if (Bytes != 0 && Bytes != Total) LastPercent = percent;
    hook.Callback(hook.ClientData, Bytes, Bytes == Total ? 100 : percent);
  }
}

void TRemoteConnection::Send() {
  const std::uint32_t start = TickCount();
  std::uint16_t last = 0;
  const std::int32_t total = FRequest.TotalSize();
  bool sent = false;
  try {
    ReportProgress(true, 0, total, last);
    sent = FSocket != nullptr &&
           SendMessage(*FSocket, FRequest.Data(), total,
                       [&](std::int32_t Bytes, std::int32_t Total) {
                         if (Bytes < Total) ReportProgress(true, Bytes, Total, last);
                       });
    if (sent) ReportProgress(true, total, total, last);
  } catch (...) {
    sent = false;
  }
  if (!sent) {
    if (FSocket) FEngine.SetSocketErrorNumber(FSocket->LastError());
    Disconnect();
    RaiseRemote(VORTAQ_REMOTECOMMLOST);
  }
  Trace(teRequest, TickCount() - start);
}

void TRemoteConnection::Receive(std::uint16_t& CallbackType) {
  for (;;) {
    const std::uint32_t start = TickCount();
    std::uint16_t last = 0;
    TReceiveOutcome outcome = TReceiveOutcome::Failed;
    if (FSocket) {
      ReportProgress(false, 0, 1, last);
      TReceiveBounds bounds;
      bounds.Progress = [&](std::int32_t Bytes, std::int32_t Total) {
        if (Bytes < Total) ReportProgress(false, Bytes, Total, last);
      };
      std::int32_t timeout = FSession.TimeOut() * 1000;
      if (FFirstUntil) {
        if (!WaitFirstReply()) {
          FEngine.SetSocketErrorNumber(ETIMEDOUT);
          Disconnect();
          RaiseRemote(VORTAQ_REMOTECOMMLOST);
        }
        // The rest of the reply within what is left of the exchange's time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              *FFirstUntil - std::chrono::steady_clock::now())
                              .count();
        timeout = static_cast<std::int32_t>(std::clamp<long long>(left, 1, timeout));
        bounds.Deadline = timeout;
      }
      outcome = ReceiveMessage(*FSocket, FEngine, FReply.Buffer(), timeout, ReplyLimit(), bounds);
    }
    if (outcome == TReceiveOutcome::TimedOut && FFirstUntil) {
      FEngine.SetSocketErrorNumber(ETIMEDOUT);
      Disconnect();
      RaiseRemote(VORTAQ_REMOTECOMMLOST);
    }
    if (outcome == TReceiveOutcome::TimedOut) {
      const auto& hook = FSession.TimeoutHook();
      bool stay = false;
      if (hook.Assigned()) {
        hook.Callback(hook.ClientData, stay);
        if (stay) continue;
        Disconnect();
        throw EAbort();
      }
      Disconnect();
      RaiseRemote(VORTAQ_REMOTECOMMLOST);
    }
    if (outcome == TReceiveOutcome::Failed) {
      if (FSocket) FEngine.SetSocketErrorNumber(FSocket->LastError());
      Disconnect();
      RaiseRemote(VORTAQ_REMOTECOMMLOST);
    }
    FReply.BeginUnpack(KeyData(), ReplyLimit());
    const std::int32_t total = FReply.Header().TotalSize;
    ReportProgress(false, total, total, last);
    Trace(teReply, TickCount() - start);
    if (GetResultCode() != VORTAQ_REMOTECALLBACK) return;
    CallbackType = FReply.UnpackWord();
    std::uint8_t answer = 0;
    if (CallbackType == CALLBACK_PASSWORD) {
      answer = FSession.AskForPassword() ? 1 : 0;
    } else if (CallbackType == CALLBACK_PROCEDUREPROGRESS) {
      std::string status = FReply.UnpackText();
      const std::uint16_t percent = FReply.UnpackWord();
      bool abort = FReply.UnpackBoolean();
      FSession.DoProcedureProgress(status, percent, abort);
      answer = abort ? 1 : 0;
    } else {
      return;
    }
    BeginPack(REQUEST_CALLBACKRESPONSE);
    FRequest.PackByte(answer);
    EndPack();
    Send();
  }
}

bool TRemoteConnection::PeerClosed() const {
  // Between requests the server sends nothing: anything readable now is
  // the end of the connection.
  return !FSocket || FSocket->PeerClosed();
}

std::uint16_t TRemoteConnection::SendReceive() {
  const TMessageWriter::TSnapshot built = FRequest.Save();
  const TMessageHeader builtHeader = FLastRequestHeader;
  const auto restore = [&] {
    FRequest.Restore(built);
    FLastRequestHeader = builtHeader;
  };
  // A connection the server closed while this side was idle is restored
  // before the request goes out, so that no request is lost with it.
  if (FConnected && PeerClosed()) {
    Disconnect();
    HandleReconnect();
    restore();
  }
  for (int round = 0;; ++round) {
    bool sent = false;
    try {
      std::uint16_t callback = 0;
      Send();
      sent = true;
      Receive(callback);
      return GetResultCode() == VORTAQ_REMOTECALLBACK ? callback : 0;
    } catch (...) {
      // A request that reached the server whole may have been carried out:
      // only one that changes nothing is sent again. The connection is
      // restored by the next request.
      if (round > 0 || (sent && !IsResendable(builtHeader.Code))) throw;
    }
    HandleReconnect();
    restore();
  }
}

std::uint16_t TRemoteConnection::ReceiveNext() {
  std::uint16_t callback = 0;
  Receive(callback);
  return GetResultCode() == VORTAQ_REMOTECALLBACK ? callback : 0;
}

void TRemoteConnection::CheckForException() {
  if (GetResultCode() != 0) UnpackException();
}

void TRemoteConnection::UnpackException() {
  RaiseUnpackedError(GetResultCode());
}

void TRemoteConnection::GetLastRequestHeader(std::uint8_t* Bytes) const {
  StoreMessageHeader(FLastRequestHeader, Bytes);
}

bool TRemoteConnection::TakeReply(std::vector<std::uint8_t>& Into) {
  if (!KeptReplies()) return false;
  FReply.SwapBuffer(Into);
  return true;
}

const std::uint8_t* TRemoteConnection::ReplyData() const {
  return const_cast<TMessageReader&>(FReply).Buffer().data();
}

void TRemoteConnection::RaiseUnpackedError(std::uint16_t Code) {
  TErrorNames names;
  names.RemoteName = GetRemoteLocation();
  names.UserName = FReply.UnpackText();
  names.DatabaseName = FReply.UnpackText();
  names.TableName = FReply.UnpackText();
  names.FieldName = FReply.UnpackText();
  names.IndexName = FReply.UnpackText();
  names.Message = FReply.UnpackText();
  names.ProcedureName = FReply.UnpackText();
  names.EventName = FReply.UnpackText();
  if (FRemoteEngineVersion >= kVersionErrorPosition) {
    names.Line = FReply.UnpackInt32();
    names.Column = FReply.UnpackInt32();
  }
  // A callback carrying another request's failure: a server that sends
  // the failure's own code puts it after the items.
  if (Code == VORTAQ_REMOTECALLBACK && FReply.RemainingSize() > 0) Code = FReply.UnpackWord();
  FEngine.RaiseError(Code, names);
}

// --- Keep-alive -------------------------------------------------------------------

void TRemoteConnection::SetPing(bool Value) {
  if (FPing == Value) return;
  FPing = Value;
  if (Value) {
    StartPinging();
  } else {
    StopPinging();
  }
}

void TRemoteConnection::SetPingInterval(std::uint16_t Value) {
  if (FPingInterval == Value) return;
  FPingInterval = Value;
  StartPinging();
}

void TRemoteConnection::StartPinging() {
  if (!FLoggedIn || !FPing) return;
  {
    std::lock_guard guard(FPingMutex);
    if (!FPingThread) FPingThread = std::make_unique<TPingThread>(*this);
  }
  FPingTimer.SetEnabled(false);
  FPingTimer.SetInterval(static_cast<std::uint32_t>(FPingInterval) * 1000);
  FPingTimer.SetOnTimer([this](TThreadTimer&) { Tick(); });
  FPingTimer.SetEnabled(true);
}

void TRemoteConnection::StopPinging() {
  FPingTimer.SetEnabled(false);
  FPingTimer.SetOnTimer({});
  std::unique_ptr<TPingThread> thread;
  {
    std::lock_guard guard(FPingMutex);
    thread = std::move(FPingThread);
  }
  thread.reset();  // wakes it and waits for its end
  FPinging = false;
}

void TRemoteConnection::Tick() {
  bool expected = false;
  if (!FPinging.compare_exchange_strong(expected, true)) return;  // one ping at most is queued
  std::lock_guard guard(FPingMutex);
  if (FPingThread) {
    FPingThread->Ping();
  } else {
    FPinging = false;
  }
}

void TRemoteConnection::SendPing() {
  StartRemoteRequest();
  try {
    auto ping = [this] {
      BeginPack(REQUEST_PING);
      EndPack();
      Send();  // no reply follows
    };
    FInPing = true;
    CheckForConnection();
    try {
      ping();
    } catch (...) {
      HandleReconnect();
      ping();
    }
  } catch (...) {
    // A failed ping ends silently; the session is disconnected by then.
  }
  FInPing = false;
  EndRemoteRequest();
  FPinging = false;
}

// --- Registration -----------------------------------------------------------------

namespace {

std::unique_ptr<TRemoteClient> MakeRemoteConnection(TDataEngine& Engine, TDataSession& Session) {
  return std::make_unique<TRemoteConnection>(Engine, Session);
}

}  // namespace

void RegisterRemoteClient() {
  SetRemoteClientFactory(&MakeRemoteConnection);
}

}  // namespace vortaq
