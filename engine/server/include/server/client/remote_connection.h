// TRemoteConnection: the client side of one connection to a database
// server, for a remote engine session.
//
// It owns the socket, the request and reply buffers (framing in
// server/protocol), the connection state and the keep-alive thread; it
// reads the protocol settings (encryption, its password, compression, the
// time-out, progress steps) and every hook from its session, and serves the
// callbacks that the session answers itself (the password question and
// procedure progress).
//
// States (the function that moves between them in brackets):
//
//   not connected --(Connect / Reconnect)--> connecting --(exchange done)--> connected
//        ^                                        |                            |
//        |                     (refused: Disconnect)                     (Login)
//        +--- Disconnect, any failed transfer ----+---------------------- logged in
//
// Logged in survives a lost connection (LoggedIn stays true, Connected
// false): the next request's CheckForConnection reconnects into the same
// server session, and no login follows. When the server no longer knows
// that session (it restarted, or removed it) the client connects and logs
// in again as a new session, opens its databases again and fails that one
// request with 11315 (its transaction is gone, its tables must be opened
// again); the keep-alive ping leaves this to the next request, which can
// say so.
//
// Invariants:
//  1. Every request, the keep-alive ping included, runs between
//     StartRemoteRequest and EndRemoteRequest, which hold the request lock
//     (re-entrant for its thread, so a callback hook may make requests of
//     its own); EndRemoteRequest puts both buffers back to 65536 bytes.
//  2. The connect and reconnect exchanges are never enciphered; everything
//     after them is when the session encrypts. The login block is always
//     enciphered on its own.
//  3. SendReceive keeps its own copy of the request as built and, after one
//     reconnect, sends that copy: a callback answer or a nested request
//     made meanwhile cannot take its place. A connection found closed
//     before sending is restored first; a request lost after it was sent
//     whole is sent again only when carrying it out twice changes nothing
//     (reads, positioning, queries), else its 11276 stands: the server may
//     have carried it out.
//  4. Pinging runs only while logged in with Ping set; Logout and the
//     destructor stop it and wait for the keep-alive thread before anything
//     it uses goes away.
//  5. A failed transfer disconnects and raises 11276 with the remote name; a
//     reply larger than the bound (64 KiB before login, 256 MiB after) is a
//     failed transfer.
//  6. The first exchanges (the handshake of a connect or reconnect, each
//     log-in) wait for their reply at most the session's ConnectTimeOut,
//     not its TimeOut, and a reply not there by then is a failed transfer
//     (no time-out hook is asked): a server that accepts and never answers
//     is given up in seconds. The connect of the socket before them takes
//     at most ConnectTimeOut too, all the addresses of the host together:
//     an address that never answers fails as a refused one does (11280),
//     not at the system's limit of minutes. While one waits, the session's
//     connect-wait hook is told every tenth of a second, and once more when
//     it ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/sessions/remote_client.h"
#include "server/client/trace_record.h"
#include "server/protocol/message_codec.h"
#include "library/digest/md5.h"
#include "library/objects/thread_timer.h"

namespace vortaq {

class TDataEngine;
class TDataSession;
class TStreamSocket;
class TPingThread;

class TRemoteConnection final : public TRemoteClient {
 public:
  TRemoteConnection(TDataEngine& Engine, TDataSession& Session);
  // See invariant 4; then disconnects.
  ~TRemoteConnection() override;

  TRemoteConnection(const TRemoteConnection&) = delete;
  TRemoteConnection& operator=(const TRemoteConnection&) = delete;

  // --- Settings ------------------------------------------------------------------
  const std::string& Host() const override { return FHost; }
  void SetHost(std::string_view Value) override { FHost = Value.substr(0, 255); }
  const std::string& Address() const override { return FAddress; }
  void SetAddress(std::string_view Value) override { FAddress = Value; }
  std::int32_t Port() const override { return FPort; }
  void SetPort(std::int32_t Value) override { FPort = Value; }
  // A service name from the system's services list; its port wins over Port.
  const std::string& Service() const override { return FService; }
  void SetService(std::string_view Value) override { FService = Value; }
  const std::string& UserName() const override { return FUserName; }
  void SetUserName(std::string_view Value) override { FUserName = Value.substr(0, 255); }
  const std::string& Password() const override { return FPassword; }
  void SetPassword(std::string_view Value) override { FPassword = Value.substr(0, 255); }
  bool Tracing() const override { return FTracing; }
  void SetTracing(bool Value) override { FTracing = Value; }

  bool Ping() const override { return FPing; }
  void SetPing(bool Value) override;
  std::uint16_t PingInterval() const override { return FPingInterval; }
  void SetPingInterval(std::uint16_t Value) override;
  bool Pinging() const { return FPinging.load(); }

  // --- State ---------------------------------------------------------------------
  bool Connected() const override { return FConnected; }
  bool LoggedIn() const override { return FLoggedIn; }
  std::int32_t RemoteID() const override { return FRemoteID; }
  std::int64_t RemoteEngineVersion() const override { return FRemoteEngineVersion; }
  std::int32_t RemoteEngineBuildNumber() const override { return FRemoteEngineBuildNumber; }
  // "4.29 Build 1": the version with at least two decimals.
  std::string GetRemoteEngineVersion() const override;
  // The host when set, else the address: the remote name of every error.
  std::string GetRemoteLocation() const;

  // --- Lifecycle -----------------------------------------------------------------
  void Connect() override;
  void Reconnect();
  // Asks the reconnect hook and reconnects; a refusal is the silent abort.
  void HandleReconnect();
  bool CheckReconnect(bool& Continue, bool& StopAsking);
  void CheckForConnection() override;
  void Disconnect() override;
  void Login() override;
  // Never raises.
  void Logout() override;

  // --- One request ---------------------------------------------------------------
  void StartRemoteRequest() override { FSessionLock.lock(); }
  void EndRemoteRequest() override;
  TMessageWriter& Request() { return FRequest; }
  TMessageReader& Reply() { return FReply; }
  void BeginPack(std::uint16_t RequestCode) override { FRequest.BeginPack(RequestCode); }
  // Finishes the request with the session's compression and encryption.
  void EndPack() override;
  const TMessageHeader& LastRequestHeader() const { return FLastRequestHeader; }
  void Send() override;
  // Reads one reply, serving the password and procedure-progress callbacks;
  // any other callback is left to the caller (its type in CallbackType).
  void Receive(std::uint16_t& CallbackType);
  // Send and Receive with one reconnect and resend (invariant 3); returns
  // the callback type when the reply is a callback the caller serves.
  std::uint16_t SendReceive() override;
  // The server ended the connection (or it broke) while no request ran.
  bool PeerClosed() const;
  std::uint16_t GetResultCode() const override { return FReply.Header().Code; }
  // Raises the reply's error when its result is not 0.
  void CheckForException() override;
  void Pack(const void* Buffer, std::int32_t Size) override { FRequest.Pack(Buffer, Size); }
  std::int32_t Unpack(void* Buffer, std::int32_t Capacity) override {
    return FReply.Unpack(Buffer, Capacity);
  }
  std::int32_t SkipUnpack() override { return FReply.SkipUnpack(); }
  std::uint16_t ReceiveNext() override;
  [[noreturn]] void UnpackException();
  void GetLastRequestHeader(std::uint8_t* Bytes) const override;
  const std::uint8_t* ReplyData() const override;
  std::int32_t ReplySize() const override { return FReply.Header().TotalSize; }
  bool TakeReply(std::vector<std::uint8_t>& Into) override;

  // Whether a connection keeps its reply buffer's storage between requests
  // (up to 512 KiB) and hands a reply to a cursor's copy by exchanging
  // buffers; off, every request ends with a buffer of one step and the
  // cursor copies the reply. Process-wide; on by default.
  static void SetKeptReplies(bool Value);
  static bool KeptReplies();
  [[noreturn]] void RaiseUnpackedError(std::uint16_t Code) override;

  // A value fixed for the process, drawn at random (so that a reconnect
  // cannot be forged by guessing it).
  static std::int32_t ClientThread();

 private:
  friend class TPingThread;
  class TFirstExchange;

  void OpenSocket(TTraceEventType Event);
  // Within the first exchange: waits for the reply's first bytes in short
  // steps, telling the session's connect-wait hook; false once the
  // session's ConnectTimeOut has passed.
  bool WaitFirstReply();
  // Tells the session's connect-wait hook how long the first exchange has
  // waited so far.
  void TellFirstWait();
  void ConnectExchange();
  void ReconnectExchange();
  // The new session after a refused reconnect (see above); raises 11315
  // when done.
  [[noreturn]] void RenewSession();
  void StartPinging();
  void StopPinging();
  void Tick();
  void SendPing();
  std::int32_t ReplyLimit() const;
  void* KeyData() const;
  [[noreturn]] void RaiseRemote(std::uint16_t Code, bool WithUser = false);
  void Trace(TTraceEventType Event, std::uint32_t Elapsed);
  void ReportProgress(bool Sending, std::int32_t Bytes, std::int32_t Total, std::uint16_t& LastPercent);

  TDataEngine& FEngine;
  TDataSession& FSession;
  std::string FHost;
  std::string FAddress = "127.0.0.1";
  std::int32_t FPort = 12005;
  std::string FService;
  std::string FUserName;
  std::string FPassword;
  bool FTracing = false;

  std::unique_ptr<TStreamSocket> FSocket;
  bool FConnected = false;
  bool FLoggedIn = false;
  bool FInitializingConnection = false;
  bool FReconnectStopAsking = false;
  // Under the request lock: a ping runs, a new session is being made.
  bool FInPing = false;
  bool FRenewing = false;
  // While a first exchange (a handshake, a log-in) runs: when it began, when
  // it is given up, and whether the hook was told it waits.
  std::chrono::steady_clock::time_point FFirstStart;
  std::optional<std::chrono::steady_clock::time_point> FFirstUntil;
  bool FFirstTold = false;
  std::int32_t FRemoteID = 0;
  std::int64_t FRemoteEngineVersion = 0;
  std::int32_t FRemoteEngineBuildNumber = 0;
  TMD5Digest FEncryptDigest;
  void* FEncryptData = nullptr;
  std::uint32_t FEncryptDataSize = 0;

  TMessageWriter FRequest;
  TMessageReader FReply;
  TMessageHeader FLastRequestHeader;
  std::recursive_mutex FSessionLock;

  bool FPing = false;
  std::uint16_t FPingInterval = 60;
  std::atomic<bool> FPinging{false};
  TThreadTimer FPingTimer;
  std::mutex FPingMutex;  // guards FPingThread between the timer and the owner
  std::unique_ptr<TPingThread> FPingThread;
};

// Makes remote engine sessions use TRemoteConnection; called once at the
// start of every program (and test) that links the server layer.
void RegisterRemoteClient();

}  // namespace vortaq
