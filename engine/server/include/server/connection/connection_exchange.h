// TConnectionExchange: the server's side of the message exchange on one
// accepted connection: reading one request at a time, replying, and
// turning failures into error replies.
//
// The connection loop (Serve) receives a request, unpacks it, hands its
// code to the dispatcher and sends the reply the dispatcher built. It keeps
// the rules both ends share (framing in server/protocol):
//  1. The first exchange of a connection (normally connect or reconnect)
//     is plain both ways; afterwards, when the client asked for it with its
//     connect flag, every request is deciphered and every reply enciphered.
//  2. Every request sets the level of the replies that follow (its
//     compression byte, div 10 when 10 or more, clamped to 9); replies to
//     clients from 4.11 keep small item areas uncompressed or at level 1.
//  3. Sizes from the client are bounded before anything is allocated: 64
//     KiB until a dispatcher calls SetLoggedIn, then MessageLimit. With a
//     message memory set, compressed items inflate only as far as their
//     request code and that shared budget allow (connection/request_memory).
//  4. Time-out, a bad signature or size, a message that stalls or does
//     not arrive whole within the request deadline (from its first byte,
//     before and after log-in), a failed send, or a reply or callback the
//     client does not take whole within the same deadline, close the
//     connection without a reply or a log line; a ping gets no reply.
//  8. With a message memory, every byte a request holds is paid from it
//     before it is allocated, as it arrives, while it inflates and once
//     inflated, and given back when the request is done
//     (connection/request_memory), and from its owner's share: the
//     client's address until log-in, then the user's and the address's
//     together (SetMemoryAccount). A request whose bytes the memory or the
//     share cannot hold is read through and dropped, and refused with
//     11016; the connection goes on (inside a callback's wait it is
//     closed, as the dropped message may have been the answer). What a
//     handler builds for its reply is paid the same way: ahead (Charge,
//     11016 when it does not fit) or, for what no handler charged, when
//     the reply is sent; all of it goes back once the reply is sent.
//  5. A dispatcher failure becomes an error reply: an engine error with its
//     code and names, anything else as 11279 with only its message; each is
//     logged as "Engine error [...]" except the four quiet codes of record
//     conflicts (8708, 8709, 8710, 9729).
//  6. After each request both buffers go back to 65536 bytes.
//  7. A callback that waits for the client's answer serves the client's
//     other requests meanwhile, through the same dispatcher and rules; the
//     interrupted request and its half-built reply are put aside on the
//     waiting call's own stack, so callbacks of nested requests nest. The
//     wait ends with the answer (REQUEST_CALLBACKRESPONSE), at the
//     time-out, once the callback deadline has passed since the callback
//     was sent (however many nested requests came meanwhile), or at a bad
//     message, which closes the connection: the stream cannot be trusted to
//     be in step after it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "server/config/configuration.h"
#include "server/connection/request_memory.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_transfer.h"

namespace vortaq {

class TDataEngine;
class TStreamSocket;

// The time a request has to arrive whole unless the server sets another:
// a picture of max_message's default crosses a slow shop network well
// within it.
inline constexpr std::int32_t kDefaultRequestDeadline = 60 * 1000;
// What a statement may run, in milliseconds ([limits] statement_ms).
inline constexpr std::int32_t kDefaultStatementTimeLimit = 10 * 60 * 1000;
// The time a callback waits for its answer unless the server sets another.
inline constexpr std::int32_t kDefaultCallbackDeadline = 60 * 1000;

class TConnectionExchange {
 public:
  // Serves one request: reads its items from Request(), builds a reply
  // (BeginPack, items, EndPack) or raises.
  using TDispatcher = std::function<void(TConnectionExchange& Exchange, std::uint16_t RequestCode)>;

  // KeyData: the server's cipher for the wire password, copied per
  // connection. Log may be null.
  TConnectionExchange(TDataEngine& Engine, TStreamSocket& Socket, const void* KeyData,
                      std::uint32_t KeyDataSize, TServerLogSink* Log);
  ~TConnectionExchange();

  TConnectionExchange(const TConnectionExchange&) = delete;
  TConnectionExchange& operator=(const TConnectionExchange&) = delete;

  // Serves requests until the connection ends.
  void Serve(const TDispatcher& Dispatcher);

  // Within a dispatcher:
  TMessageReader& Request() { return FRequest; }
  std::uint16_t RequestCode() const { return FRequest.Header().Code; }
  void BeginPack(std::uint16_t ResultCode) { FReply.BeginPack(ResultCode); }
  TMessageWriter& Reply() { return FReply; }
  void EndPack();
  // The reply to an unknown or refused request: 11308, eight empty texts
  // and, for clients from 4.09, two zeros. Not logged.
  void SendInvalidRequest();
  // Builds the error reply for E and logs it (Context, when not empty, is
  // added to the log line).
  void SendException(const std::exception& E, const std::string& Context = {});
  // Packs E's error items (eight texts and, for clients from 4.09, line
  // and column) into the reply being built, as an error reply carries them.
  void PackException(const std::exception& E);
  // Set by the connect and reconnect handlers.
  void SetClient(std::int64_t Version, bool Encrypted) {
    FClientVersion = Version;
    FClientEncrypted = Encrypted;
  }
  std::int64_t ClientVersion() const { return FClientVersion; }
  std::uint8_t ClientCompression() const { return FClientCompression; }
  void SetLoggedIn(bool Value) { FLoggedIn = Value; }
  void SetMessageLimit(std::int32_t Value) { FMessageLimit = Value; }
  void SetMessageMemory(TMessageMemory* Memory) { FMemory = Memory; }
  // Whose share the next requests are charged to (rule 8); a request
  // already received keeps the account it was charged to.
  void SetMemoryAccount(std::shared_ptr<TMemoryAccount> Account) { FAccount = std::move(Account); }
  const std::shared_ptr<TMemoryAccount>& MemoryAccount() const { return FAccount; }
  TMessageMemory* MessageMemory() const { return FMemory; }
  // Pays Bytes more for the request being served (what its reply will
  // hold) from the message memory and its owner's share, given back once
  // its reply is sent; 11016 when they cannot hold it. Nothing without a
  // message memory.
  void Charge(std::int64_t Bytes);
  // The connection closes once the reply is sent.
  void CloseAfterSend() { FCloseAfterSend = true; }
  // The request gets no reply at all (a message the client expects none
  // for).
  void SkipReply() { FSkipReply = true; }
  // Sends an intermediate message (result 11284) whose items Fill packs,
  // leaving the reply being built as it was; false when the send failed.
  bool SendCallback(const std::function<void(TMessageWriter& Items)>& Fill);
  // Sends a callback message (result 11284) whose items Fill packs and
  // waits for the answer, serving other requests meanwhile (rule 7). On
  // the answer, Answer reads its items and the result is true; false when
  // no answer came (time-out, bad message, connection ended).
  bool WaitingCallback(const std::function<void(TMessageWriter& Items)>& Fill,
                       const std::function<void(TMessageReader& Answer)>& Answer);
  // Runs once a callback's wait has ended (answered or not), after the
  // interrupted request is back in place; it may raise, failing that
  // request.
  void SetAfterCallback(std::function<void()> Check) { FAfterCallback = std::move(Check); }
  // True while a callback waits: requests that would free what the
  // interrupted request uses must be refused.
  bool InCallback() const { return FCallbackDepth > 0; }
  // This connection's copy of the server's cipher, whatever the client
  // asked (the login block is always enciphered with it); null without
  // one.
  void* ConnectionKeyData() const { return FKeyData; }
  // Reads the login request's enciphered block (its size, then the block:
  // a length byte and the user, a length byte and the password, padded to
  // whole cipher blocks). A size out of bounds or a short item raises
  // 15002, a connection without a cipher 11287; a block whose texts do not
  // fit it gives false and leaves both texts empty.
  bool ReadLoginBlock(std::string& UserName, std::string& Password);
  void SetTimeout(std::int32_t Milliseconds) { FTimeout = Milliseconds; }
  // Milliseconds for a whole request from its first byte (rule 4).
  void SetRequestDeadline(std::int32_t Milliseconds) { FRequestDeadline = Milliseconds; }
  // Milliseconds a callback waits for its answer, nested requests
  // included (rule 7).
  void SetCallbackDeadline(std::int32_t Milliseconds) { FCallbackDeadline = Milliseconds; }

 private:
  // Receives the next request, its storage paid from Share when not null,
  // waiting at most Timeout for it to start.
  TReceiveOutcome Receive(TRequestMemory* Share, std::int32_t Timeout);
  void ProcessReceive(const TDispatcher& Dispatcher, TRequestMemory* Share);
  // Refuses a request that was dropped as it arrived (rule 8).
  void RefuseDropped();
  // Sends the reply built, closing the connection when that fails or was
  // asked for; both messages then go back to idle.
  void SendReply();
  std::int32_t ReceiveLimit() const { return FLoggedIn ? FMessageLimit : kPreLoginMessageLimit; }
  void* KeyData() const;
  void Log(const std::string& Text);

  TDataEngine& FEngine;
  TStreamSocket& FSocket;
  void* FKeyData = nullptr;
  TServerLogSink* FLog;
  TMessageReader FRequest;
  TMessageWriter FReply;
  bool FInitializingConnection = true;
  bool FCloseAfterSend = false;
  bool FLoggedIn = false;
  bool FReplyBuilt = false;
  bool FSkipReply = false;
  const TDispatcher* FDispatcher = nullptr;
  int FCallbackDepth = 0;
  bool FAnswerArrived = false;
  std::int64_t FClientVersion = 0;
  bool FClientEncrypted = false;
  std::uint8_t FClientCompression = 0;
  std::int32_t FMessageLimit = kDefaultMessageLimit;
  TMessageMemory* FMemory = nullptr;
  std::shared_ptr<TMemoryAccount> FAccount;
  std::int32_t FTimeout = 300 * 1000;
  std::int32_t FRequestDeadline = kDefaultRequestDeadline;
  std::int32_t FCallbackDeadline = kDefaultCallbackDeadline;
  // The share of the request being served (null between requests).
  TRequestMemory* FShare = nullptr;
  std::function<void()> FAfterCallback;
};

}  // namespace vortaq
