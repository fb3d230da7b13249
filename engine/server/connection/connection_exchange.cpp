/*
 * Serves one client connection: it receives a request, hands it to a dispatcher and sends back the
 * reply, one at a time. Serve loops over Receive and ProcessReceive, handlers fill FReply between
 * BeginPack and EndPack, and SendReply sends it and clears both buffers. An exception from a
 * handler becomes an error reply. A handler may also question the client through WaitingCallback,
 * which serves nested requests through the same ProcessReceive, so the reply, request, flags and
 * memory share are put aside first and restored afterwards.
 */
#include "server/connection/connection_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "server/protocol/request_codes.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

namespace {

// Record conflicts are part of normal work and never logged.
bool QuietCode(std::uint16_t Code) { return Code == 8708 || Code == 8709 || Code == 8710 || Code == 9729; }

// The file-name part of a table name, without the data-file extension.
std::string BareTableName(const std::string& Name, const std::string& DataExtension) {
  // With the extension ".dat", "C:\data\Orders.DAT" gives "Orders". Both kinds of slash end the
  // folder part, and the extension is compared without regard to case.
  std::string s = Name;
  const std::size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  if (!DataExtension.empty() && s.size() >= DataExtension.size()) {
    const std::string tail = s.substr(s.size() - DataExtension.size());
    bool same = true;
    for (std::size_t i = 0; i < tail.size(); ++i) {
      same = same && std::toupper(static_cast<unsigned char>(tail[i])) ==
                         std::toupper(static_cast<unsigned char>(DataExtension[i]));
    }
    if (same) s.resize(s.size() - DataExtension.size());
  }
  return s;
}

}  // namespace

// Copies the key bytes, so the caller's buffer may go once this returns. Log may be null, and then
// nothing is logged.
TConnectionExchange::TConnectionExchange(TDataEngine& Engine, TStreamSocket& Socket, const void* KeyData,
                                         std::uint32_t KeyDataSize, TServerLogSink* Log)
    : FEngine(Engine), FSocket(Socket), FLog(Log), FRequest(Engine), FReply(Engine) {
  if (KeyData != nullptr && KeyDataSize > 0) {
    FKeyData = std::malloc(KeyDataSize);
    std::memcpy(FKeyData, KeyData, KeyDataSize);
  }
}

TConnectionExchange::~TConnectionExchange() { std::free(FKeyData); }

void* TConnectionExchange::KeyData() const {
  // Null until the first reply has gone, even for an encrypted client: that reply is packed before
  // SendReply clears FInitializingConnection, and the key applies from the next request on.
  return FClientEncrypted && !FInitializingConnection ? FKeyData : nullptr;
}

void TConnectionExchange::Log(const std::string& Text) {
  if (FLog != nullptr) FLog->LogEvent(lcError, leNone, Text.substr(0, 255));
}

void TConnectionExchange::EndPack() {
  FReply.EndPack(FClientCompression, FClientVersion, KeyData());
  // Tells ProcessReceive that the handler has answered, so that it adds no empty reply.
  FReplyBuilt = true;
}

void TConnectionExchange::SendInvalidRequest() {
  BeginPack(VORTAQ_REMOTEINVREQUEST);
  // Same layout as PackException, eight texts and then line and column for newer clients, so a
  // client can read both with the same code.
  for (int i = 0; i < 8; ++i) FReply.PackText({});
  if (FClientVersion >= kVersionErrorPosition) {
    FReply.PackInt32(0);
    FReply.PackInt32(0);
  }
  EndPack();
}

void TConnectionExchange::SendException(const std::exception& E, const std::string& Context) {
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  if (engineError == nullptr || !QuietCode(engineError->ErrorCode())) {
    std::string line = std::string("Engine error [") + E.what() + "]";
    if (!Context.empty()) line += " Additional info [" + Context + "]";
    Log(line);
  }
  // The engine's own code goes to the client; any other exception is sent as VORTAQ_REMOTEUNKNOWN
  // with its text.
  BeginPack(engineError != nullptr ? engineError->ErrorCode() : VORTAQ_REMOTEUNKNOWN);
  PackException(E);
  EndPack();
}

void TConnectionExchange::PackException(const std::exception& E) {
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  if (engineError != nullptr) {
    // The client tells the texts apart by position alone, so their order is fixed and the message
    // is always the sixth.
    const TErrorNames& n = engineError->Names();
    FReply.PackText(n.UserName);
    FReply.PackText(n.DatabaseName);
    FReply.PackText(BareTableName(n.TableName, FEngine.DataExtension()));
    FReply.PackText(n.FieldName);
    FReply.PackText(n.IndexName);
    FReply.PackText(n.Message);
    FReply.PackText(n.ProcedureName);
    FReply.PackText(n.EventName);
  } else {
    // Five empty texts bring what() to the sixth place, and two more complete the eight.
    for (int i = 0; i < 5; ++i) FReply.PackText({});
    FReply.PackText(E.what());
    FReply.PackText({});
    FReply.PackText({});
  }
  if (FClientVersion >= kVersionErrorPosition) {
    FReply.PackInt32(engineError != nullptr ? engineError->Names().Line : 0);
    FReply.PackInt32(engineError != nullptr ? engineError->Names().Column : 0);
  }
}

bool TConnectionExchange::SendCallback(const std::function<void(TMessageWriter& Items)>& Fill) {
  // The handler may be halfway through packing its reply, and the callback uses the same writer.
  // Reply and flag are put back on every path, a throwing Fill included, so the handler can go on
  // packing. No answer is awaited here.
  const TMessageWriter::TSnapshot saved = FReply.Save();
  const bool built = FReplyBuilt;
  bool sent = false;
  try {
    BeginPack(VORTAQ_REMOTECALLBACK);
    Fill(FReply);
    EndPack();
    sent = SendMessageWithin(FSocket, FReply.Data(), FReply.TotalSize(), FRequestDeadline);
  } catch (...) {
    FReply.Restore(saved);
    FReplyBuilt = built;
    throw;
  }
  FReply.Restore(saved);
  FReplyBuilt = built;
  return sent;
}

TReceiveOutcome TConnectionExchange::Receive(TRequestMemory* Share, std::int32_t Timeout) {
  TReceiveBounds bounds;
  bounds.Deadline = FRequestDeadline;
  bounds.Room = Share;
  return ReceiveMessage(FSocket, FEngine, FRequest.Buffer(), Timeout, ReceiveLimit(), bounds);
}

void TConnectionExchange::Charge(std::int64_t Bytes) {
  if (FShare == nullptr || Bytes <= 0) return;
  // When the share cannot grow, this raises an engine error, which ends the handler and reaches
  // the client through SendException.
  if (!FShare->Reserve(Bytes)) FEngine.RaiseError(VORTAQ_OSENOMEM);
}

void TConnectionExchange::SendReply() {
  // What the reply holds counts until it has gone.
  if (FShare != nullptr) FShare->Cover(ChargedStorage(static_cast<std::size_t>(FReply.BufferSize())));
  // The send comes first in the condition, so with FCloseAfterSend the client still gets the reply
  // before the socket closes.
  if (!SendMessageWithin(FSocket, FReply.Data(), FReply.TotalSize(), FRequestDeadline) || FCloseAfterSend) {
    FSocket.Close();
  }
  FInitializingConnection = false;
  FRequest.Reset();
  FReply.Reset();
}

void TConnectionExchange::RefuseDropped() {
  FRequest.Reset();
  try {
    // Raised only to be caught at once, so the refusal is logged and packed like any other engine
    // error.
    FEngine.RaiseError(VORTAQ_OSENOMEM);
  } catch (const std::exception& e) {
    SendException(e);
  }
  SendReply();
}

void TConnectionExchange::ProcessReceive(const TDispatcher& Dispatcher, TRequestMemory* Share) {
  FReplyBuilt = false;
  FSkipReply = false;
  FShare = Share;
  // Clears FShare on every way out, early returns included, since the share belongs to the caller
  // and may be gone soon after.
  struct TForgetShare {
    TRequestMemory*& Slot;
    ~TForgetShare() { Slot = nullptr; }
  } forgetShare{FShare};
  bool unpacked = false;
  try {
    TMessageReader::TInflateBound bound;
    if (Share != nullptr) {
      bound = [&](std::uint16_t Code, std::int32_t TooSmall) { return Share->Bound(Code, TooSmall, ReceiveLimit()); };
    }
    FRequest.BeginUnpack(KeyData(), ReceiveLimit(), bound);
    // What the request holds from here on is its buffer.
    if (Share != nullptr) Share->Settle(ChargedStorage(FRequest.Buffer().capacity()));
    // Separates a request that could not be unpacked, after which the connection closes, from a
    // handler that failed, after which it goes on.
    unpacked = true;
    FClientCompression = AnnouncedCompressionLevel(FRequest.Header().Compression);
    // Only while a callback waits; at depth 0 this code goes to the dispatcher like any other.
    if (FCallbackDepth > 0 && FRequest.Header().Code == REQUEST_CALLBACKRESPONSE) {
      // The answer a waiting callback reads; it gets no reply.
      FAnswerArrived = true;
      // FRequest is left filled on purpose: WaitingCallback passes it to Answer.
      return;
    }
    Dispatcher(*this, FRequest.Header().Code);
  } catch (const std::exception& e) {
    SendException(e);
    if (!unpacked) FCloseAfterSend = true;  // the stream cannot be trusted any more
  }
  // unpacked is tested before the code, because the header counts only once the request has been
  // unpacked. A ping gets no reply.
  if (!FSocket.Connected() || FSkipReply || (unpacked && FRequest.Header().Code == REQUEST_PING)) {
    FRequest.Reset();
    FReply.Reset();
    return;
  }
  // A handler that packed nothing has succeeded, and the client, which waits for a reply, gets an
  // empty one with code 0.
  if (!FReplyBuilt) {
    BeginPack(0);
    EndPack();
  }
  SendReply();
}

bool TConnectionExchange::WaitingCallback(const std::function<void(TMessageWriter& Items)>& Fill,
                                          const std::function<void(TMessageReader& Answer)>& Answer) {
  const TMessageWriter::TSnapshot savedReply = FReply.Save();
  // The interrupted request keeps its storage (and its share) while the
  // nested ones are served: it moves aside rather than being copied.
  TMessageReader::TSnapshot savedRequest = FRequest.Release();
  const bool built = FReplyBuilt, skip = FSkipReply, close = FCloseAfterSend;
  TRequestMemory* const outerShare = FShare;
  // Needed on the normal and the throwing path alike, and to be run only once, as it moves
  // savedRequest away. FShare is included because each nested ProcessReceive leaves it null.
  auto restore = [&] {
    FReply.Restore(savedReply);
    FRequest.Restore(std::move(savedRequest));
    FReplyBuilt = built;
    FSkipReply = skip;
    FCloseAfterSend = close;
    FShare = outerShare;
  };
  // The nested request being served, the answer at last.
  std::optional<TRequestMemory> share;
  bool answered = false;
  ++FCallbackDepth;
  try {
    BeginPack(VORTAQ_REMOTECALLBACK);
    Fill(FReply);
    EndPack();
    if (!SendMessageWithin(FSocket, FReply.Data(), FReply.TotalSize(), FRequestDeadline)) FSocket.Close();
    // Nested requests do not stretch the wait: a client that keeps the
    // callback open keeps the interrupted request's locks and memory.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FCallbackDeadline);
    while (FSocket.Connected() && FDispatcher != nullptr) {
      // Gives back what the previous nested request held before room is taken for the next.
      share.reset();
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      if (FMemory != nullptr) share.emplace(FEngine, *FMemory, FAccount);
      TRequestMemory* nested = share ? &*share : nullptr;
      // Whichever is shorter: with FTimeout at 30000 and 1200 ms left, the wait is 1200.
      const TReceiveOutcome outcome = Receive(nested, static_cast<std::int32_t>(std::min<std::int64_t>(FTimeout, left)));
      // Running out of time leaves the connection open and returns false; other failures to
      // receive close it.
      if (outcome == TReceiveOutcome::TimedOut) break;
      if (outcome != TReceiveOutcome::Received) {
        FSocket.Close();
        break;
      }
      FAnswerArrived = false;
      ProcessReceive(*FDispatcher, nested);
      if (FAnswerArrived) {
        FAnswerArrived = false;
        // Runs before restore, while FRequest still holds the answer. If it throws, the catch
        // below restores the state and passes the exception on.
        Answer(FRequest);
        answered = true;
        break;
      }
    }
  } catch (...) {
    --FCallbackDepth;
    restore();
    throw;
  }
  --FCallbackDepth;
  restore();
  // Runs once the interrupted request is back in place, whether or not an answer came, but not
  // after an exception.
  if (FAfterCallback) FAfterCallback();
  return answered;
}

void TConnectionExchange::Serve(const TDispatcher& Dispatcher) {
  // Lets WaitingCallback serve nested requests with the same dispatcher. The guard clears it when
  // Serve ends, as it points to the caller's object.
  FDispatcher = &Dispatcher;
  struct TForget {
    const TDispatcher*& Slot;
    ~TForget() { Slot = nullptr; }
  } forget{FDispatcher};
  while (FSocket.Connected()) {
    // Everything the next request holds, until it is served; its buffer
    // is back to idle before the share goes.
    std::optional<TRequestMemory> share;
    if (FMemory != nullptr) share.emplace(FEngine, *FMemory, FAccount);
    TRequestMemory* held = share ? &*share : nullptr;
    TReceiveOutcome outcome;
    try {
      outcome = Receive(held, FTimeout);
    } catch (const std::exception& e) {
      Log(std::string("Internal error receiving request [") + e.what() + "]");
      FRequest.Reset();
      FSocket.Close();
      break;
    }
    // The request was too much for the memory allowed, but the connection is still usable: the
    // client gets an error and the loop goes on.
    if (outcome == TReceiveOutcome::Dropped) {
      RefuseDropped();
      continue;
    }
    if (outcome != TReceiveOutcome::Received) {
      FRequest.Reset();
      FSocket.Close();
      break;
    }
    try {
      ProcessReceive(Dispatcher, held);
    } catch (const std::exception& e) {
      Log(std::string("Internal error processing request [") + e.what() + "]");
      FRequest.Reset();
      FSocket.Close();
    }
  }
}

bool TConnectionExchange::ReadLoginBlock(std::string& UserName, std::string& Password) {
  // Two length bytes and two texts of 255, padded.
  constexpr std::int32_t kMaxLoginBlock = 520;
  UserName.clear();
  Password.clear();
  const std::int32_t size = FRequest.UnpackInt32();
  // Together these let through multiples of 8 from 8 to 520. A bad size raises an error, while bad
  // lengths inside the block return false.
  if (size < 2 || size > kMaxLoginBlock || size % 8 != 0) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  if (FRequest.Unpack(block.data(), size) != size) FEngine.RaiseError(VORTAQ_UNCOMPRESS);
  if (FKeyData == nullptr) FEngine.RaiseError(VORTAQ_REMOTEINVLOGIN);
  // Uses FKeyData directly, because KeyData() gives null while the connection is being set up.
  FEngine.Decrypt(FKeyData, block.data(), size);
  const std::size_t userLength = block[0];
  // Makes sure the password's length byte lies inside the block. For "bob" and "xy" the block is
  // 3, bob, 2, xy and one byte of padding: the second length is at index 4, and 2 + 3 + 2 = 7 fits
  // in 8.
  if (1 + userLength >= block.size()) return false;
  const std::size_t passwordLength = block[1 + userLength];
  if (2 + userLength + passwordLength > block.size()) return false;
  // Assigned only after both checks, so a false return leaves both texts empty.
  UserName.assign(reinterpret_cast<const char*>(block.data()) + 1, userLength);
  Password.assign(reinterpret_cast<const char*>(block.data()) + 2 + userLength, passwordLength);
  return true;
}

}  // namespace vortaq
