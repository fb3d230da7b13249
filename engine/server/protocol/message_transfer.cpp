#include "server/protocol/message_transfer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "core/engine/data_engine.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_format.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

namespace {

using TClock = std::chrono::steady_clock;

// The wait for the next part: Timeout, or what is left before Deadline
// when that is sooner; 0 when the deadline has passed.
std::int32_t WaitFor(std::int32_t Timeout, const std::optional<TClock::time_point>& Deadline) {
  if (!Deadline) return Timeout;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(Timeout, left));
}

// Reads into Into until Got reaches Count, waiting up to Timeout (and
// within Deadline) for each part that has not arrived yet.
bool ReadUpTo(TStreamSocket& Socket, std::uint8_t* Into, std::int32_t& Got, std::int32_t Count,
              std::int32_t Timeout, const std::optional<TClock::time_point>& Deadline) {
  while (Got < Count) {
    const std::int32_t wait = WaitFor(Timeout, Deadline);
    if (wait <= 0) return false;
    const std::int32_t n = Socket.ReceiveWithin(Into + Got, Count - Got, wait);
    if (n <= 0) return false;
    Got += n;
  }
  return true;
}

}  // namespace

std::int64_t ChargedStorage(std::size_t Capacity) {
  return Capacity > static_cast<std::size_t>(kMessageChunkSize) ? static_cast<std::int64_t>(Capacity) : 0;
}

bool SendMessage(TStreamSocket& Socket, const std::uint8_t* Data, std::int32_t Total,
                 const TTransferProgress& Progress) {
  std::int32_t sent = 0;
  while (sent < Total && Socket.Connected()) {
    const std::int32_t n = Socket.Send(Data + sent, std::min(Total - sent, kMessageChunkSize));
    if (n <= 0) return false;
    sent += n;
    if (Progress) Progress(sent, Total);
  }
  return sent == Total;
}

bool SendMessageWithin(TStreamSocket& Socket, const std::uint8_t* Data, std::int32_t Total, std::int32_t Deadline) {
  if (Deadline <= 0) return SendMessage(Socket, Data, Total);
  const std::optional<TClock::time_point> end = TClock::now() + std::chrono::milliseconds(Deadline);
  std::int32_t sent = 0;
  while (sent < Total && Socket.Connected()) {
    const std::int32_t wait = WaitFor(Deadline, end);
    if (wait <= 0) return false;
    const std::int32_t n = Socket.SendWithin(Data + sent, std::min(Total - sent, kMessageChunkSize), wait);
    if (n < 0) return false;
    sent += n;
  }
  return sent == Total;
}

TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TTransferProgress& Progress) {
  TReceiveBounds bounds;
  bounds.Progress = Progress;
  return ReceiveMessage(Socket, Engine, Buffer, Timeout, Limit, bounds);
}

TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TReceiveBounds& Bounds) {
  std::uint8_t head[kCompressionOffset];  // signature and total
  static_assert(sizeof(head) == 20);
  // The wait for the next message is the first receive itself (a client
  // sends a message whole, so it mostly brings the whole head); the body
  // is never asked for with it, so that no byte of a next message is taken.
  std::int32_t got = Socket.ReceiveWithin(head, sizeof(head), Timeout);
  if (got == 0) return Socket.Connected() ? TReceiveOutcome::TimedOut : TReceiveOutcome::Failed;
  std::optional<TClock::time_point> deadline;
  if (Bounds.Deadline > 0) deadline = TClock::now() + std::chrono::milliseconds(Bounds.Deadline);
  if (got < 0 || !ReadUpTo(Socket, head, got, 16, Timeout, deadline)) return TReceiveOutcome::Failed;
  TMD5Digest signature;
  std::memcpy(&signature, head, sizeof(signature));
  if (!Engine.IsValidSignatureDigest(signature)) return TReceiveOutcome::Failed;
  if (!ReadUpTo(Socket, head, got, sizeof(head), Timeout, deadline)) return TReceiveOutcome::Failed;
  const std::int32_t total = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(head[16]) | static_cast<std::uint32_t>(head[17]) << 8 |
      static_cast<std::uint32_t>(head[18]) << 16 | static_cast<std::uint32_t>(head[19]) << 24);
  if (total < kMessageHeaderSize || total > Limit) return TReceiveOutcome::Failed;
  // Grows the buffer for Size bytes, its new storage paid from the room
  // first; false when the room refuses it.
  auto grow = [&](std::int32_t Size) {
    const std::size_t old = Buffer.capacity();
    const std::size_t capacity = GrownMessageCapacity(old, Size, total);
    if (Bounds.Room != nullptr && capacity > old) {
      if (!Bounds.Room->Take(ChargedStorage(capacity))) return false;
      GrowMessageBuffer(Buffer, Size, total);
      Bounds.Room->Give(ChargedStorage(old));
      return true;
    }
    GrowMessageBuffer(Buffer, Size, total);
    return true;
  };
  if (!grow(sizeof(head))) return TReceiveOutcome::Failed;
  std::memcpy(Buffer.data(), head, sizeof(head));
  std::int32_t received = sizeof(head);
  bool dropping = false;
  // The buffer grows with what arrives, never ahead of it. Once the room
  // refuses, the rest goes through the storage there is, past the head.
  while (received < total) {
    // Bytes that keep coming do not stretch the deadline: it is looked at
    // before every part, not only before a wait.
    if (deadline && TClock::now() >= *deadline) return TReceiveOutcome::Failed;
    const std::int32_t want = std::min(total - received, kMessageChunkSize);
    std::uint8_t* into = nullptr;
    if (!dropping && !grow(received + want)) dropping = true;
    if (dropping) {
      into = Buffer.data() + kMessageHeaderSize;
    } else {
      into = Buffer.data() + received;
    }
    const std::int32_t room =
        dropping ? std::min<std::int32_t>(want, static_cast<std::int32_t>(Buffer.size()) - kMessageHeaderSize) : want;
    // What has arrived is taken first: a wait within the deadline changes
    // the socket's time-out, a call the usual whole message never needs.
    std::int32_t n = Socket.ReceiveAvailable(into, room);
    if (n == 0) {
      const std::int32_t wait = WaitFor(Timeout, deadline);
      if (wait <= 0) return TReceiveOutcome::Failed;
      n = Socket.ReceiveWithin(into, room, wait);
    }
    if (n <= 0) return TReceiveOutcome::Failed;
    received += n;
    if (Bounds.Progress) Bounds.Progress(received, total);
  }
  return dropping ? TReceiveOutcome::Dropped : TReceiveOutcome::Received;
}

}  // namespace vortaq
