// TRemoteClient: what a remote session needs from its connection to a
// database server, and TRemoteRequest, one request made through it.
//
// The engine core knows no sockets and no message framing: those live in
// the server layer, which builds on the core. So the core declares the
// client here and the server layer registers a factory for its
// implementation (SetRemoteClientFactory) when a program that links it
// starts. A remote session makes its client through that factory the first
// time it needs one; while no factory is registered a remote session has no
// client, its requests fail with 11276 and Connect with 11280.
//
// The client owns the connection's settings (host, address, port, service,
// credentials, keep-alive, tracing), its state, the request lock and the
// request and reply buffers; it reads the session's protocol settings
// (encryption, its password, compression, time-out, progress steps) and
// hooks. Items are length-prefixed byte strings: Pack appends one, Unpack
// copies the next (at most Capacity bytes) and returns its length, raising
// 15002 when it runs past the reply or is longer than Capacity.
//
// TRemoteRequest brackets one request: it takes the request lock, restores
// a lost connection and begins the message; the exchange sends it (with one
// reconnect and resend), waits for the reply and raises the server's error;
// its destructor ends the request (buffers back to their idle size, lock
// released) however the request ends. Fixed-width items must have exactly
// their width. Made with TReceivedReply it only reads on in the reply an
// enclosing request of the same thread has just received: it takes no
// lock, begins nothing and ends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vortaq {

class TDataEngine;
class TDataSession;
class TDataDirectory;

class TRemoteClient {
 public:
  virtual ~TRemoteClient() = default;

  // --- Settings --------------------------------------------------------------
  virtual const std::string& Host() const = 0;
  virtual void SetHost(std::string_view Value) = 0;
  virtual const std::string& Address() const = 0;
  virtual void SetAddress(std::string_view Value) = 0;
  virtual std::int32_t Port() const = 0;
  virtual void SetPort(std::int32_t Value) = 0;
  virtual const std::string& Service() const = 0;
  virtual void SetService(std::string_view Value) = 0;
  virtual const std::string& UserName() const = 0;
  virtual void SetUserName(std::string_view Value) = 0;
  virtual const std::string& Password() const = 0;
  virtual void SetPassword(std::string_view Value) = 0;
  virtual bool Ping() const = 0;
  virtual void SetPing(bool Value) = 0;
  virtual std::uint16_t PingInterval() const = 0;
  virtual void SetPingInterval(std::uint16_t Value) = 0;
  virtual bool Tracing() const = 0;
  virtual void SetTracing(bool Value) = 0;

  // --- State and lifecycle ---------------------------------------------------
  virtual bool Connected() const = 0;
  virtual bool LoggedIn() const = 0;
  virtual std::int64_t RemoteEngineVersion() const = 0;
  virtual std::int32_t RemoteEngineBuildNumber() const = 0;
  // The server's handle of the session; 0 before the first connect.
  virtual std::int32_t RemoteID() const { return 0; }
  // "4.29 Build 1".
  virtual std::string GetRemoteEngineVersion() const = 0;
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void Login() = 0;
  // Never raises.
  virtual void Logout() = 0;

  // --- One request -----------------------------------------------------------
  virtual void StartRemoteRequest() = 0;
  virtual void EndRemoteRequest() = 0;
  virtual void CheckForConnection() = 0;
  virtual void BeginPack(std::uint16_t RequestCode) = 0;
  virtual void Pack(const void* Buffer, std::int32_t Size) = 0;
  virtual void EndPack() = 0;
  // Send and receive with one reconnect and resend; returns the callback
  // type when the reply is a server callback that the caller serves.
  virtual std::uint16_t SendReceive() = 0;
  // The next reply, after the caller served a callback.
  virtual std::uint16_t ReceiveNext() = 0;
  virtual std::uint16_t GetResultCode() const = 0;
  // Raises the server's error when the result is not 0.
  virtual void CheckForException() = 0;
  virtual std::int32_t Unpack(void* Buffer, std::int32_t Capacity) = 0;
  // Passes over the next item (15002 past the reply) and returns its length.
  virtual std::int32_t SkipUnpack();

  // --- What a cursor's request needs besides ---------------------------------
  // A client that serves no cursors may keep these defaults: sending fails
  // as a lost connection, there is no reply to copy, and an error is
  // raised without the server's names.
  //
  // Sends the packed message and waits for no reply, with no reconnect: the
  // answer to a server callback.
  virtual void Send();
  // The 27 header bytes of the request last packed, as built (before
  // compression and encryption).
  virtual void GetLastRequestHeader(std::uint8_t* Bytes) const;
  // The reply last received, deciphered and inflated: its 27-byte header
  // (its total the size returned) followed by the items.
  virtual const std::uint8_t* ReplyData() const { return nullptr; }
  virtual std::int32_t ReplySize() const { return 0; }
  // Exchanges the reply's storage with Into when the client can (true):
  // Into then holds the reply as ReplyData had it, ReplySize bytes, and
  // nothing of it is left to unpack here. False: Into is untouched.
  virtual bool TakeReply(std::vector<std::uint8_t>& Into) {
    (void)Into;
    return false;
  }
  // Reads the error items that follow in the reply and raises Code with
  // them (a callback that carries another request's failure: the
  // failure's own code instead when the server sends it after the items).
  [[noreturn]] virtual void RaiseUnpackedError(std::uint16_t Code);
};

using TRemoteClientFactory = std::unique_ptr<TRemoteClient> (*)(TDataEngine& Engine,
                                                                 TDataSession& Session);

// Process-wide; null unregisters. Sessions made afterwards use it.
void SetRemoteClientFactory(TRemoteClientFactory Factory);
TRemoteClientFactory RemoteClientFactory();

// Marks a TRemoteRequest that reads the reply its caller holds.
struct TReceivedReply {};

class TRemoteRequest {
 public:
  // Raises (with nothing held) when the connection cannot be restored.
  TRemoteRequest(TDataSession& Session, std::uint16_t RequestCode);
  // Reads on in the reply the caller's own request has received; never
  // exchanged.
  TRemoteRequest(TDataSession& Session, TReceivedReply);
  ~TRemoteRequest();

  TRemoteRequest(const TRemoteRequest&) = delete;
  TRemoteRequest& operator=(const TRemoteRequest&) = delete;

  void Pack(const void* Buffer, std::int32_t Size) { FClient.Pack(Buffer, Size); }
  void PackByte(std::uint8_t Value) { Pack(&Value, 1); }
  void PackBoolean(bool Value) { PackByte(Value ? 1 : 0); }
  void PackWord(std::uint16_t Value);
  void PackInt32(std::int32_t Value);
  void PackDouble(double Value) { Pack(&Value, 8); }
  // The text's bytes, cut to 255.
  void PackText(std::string_view Value);

  // Finishes the message, sends it and reads the reply; raises the
  // server's error. With a directory, the stepped-progress and log
  // callbacks that arrive first go to it.
  void Exchange(TDataDirectory* Directory = nullptr);
  // The server's reply arrived: an error Exchange raised is the server's
  // answer, not a failure to reach it.
  bool Answered() const { return FAnswered; }

  TRemoteClient& Client() const { return FClient; }
  TDataSession& Session() const { return FSession; }

  std::uint8_t UnpackByte();
  bool UnpackBoolean() { return UnpackByte() != 0; }
  std::int32_t UnpackInt32();
  std::uint16_t UnpackWord();
  double UnpackDouble();
  // A text item of at most 255 bytes.
  std::string UnpackText();
  std::int64_t UnpackInt64();
  // An item of exactly Width bytes (else 15002).
  void UnpackFixed(void* Buffer, std::int32_t Width);

 private:

  TDataSession& FSession;
  TRemoteClient& FClient;
  bool FOwnsRequest = true;
  bool FAnswered = false;
};

}  // namespace vortaq
