#include "server/protocol/message_transfer.h"

#include <algorithm>
#include <cstring>

#include "core/engine/data_engine.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_format.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

namespace {

// Reads into Into until Got reaches Count, waiting up to Timeout for each
// part that has not arrived yet.
bool ReadUpTo(TStreamSocket& Socket, std::uint8_t* Into, std::int32_t& Got, std::int32_t Count,
              std::int32_t Timeout) {
  while (Got < Count) {
    const std::int32_t n = Socket.ReceiveWithin(Into + Got, Count - Got, Timeout);
    if (n <= 0) return false;
    Got += n;
  }
  return true;
}

}  // namespace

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

TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TTransferProgress& Progress) {
  std::uint8_t head[kCompressionOffset];  // signature and total
  static_assert(sizeof(head) == 20);
  // The wait for the next message is the first receive itself (a client
  // sends a message whole, so it mostly brings the whole head); the body
  // is never asked for with it, so that no byte of a next message is taken.
  std::int32_t got = Socket.ReceiveWithin(head, sizeof(head), Timeout);
  if (got == 0) return Socket.Connected() ? TReceiveOutcome::TimedOut : TReceiveOutcome::Failed;
  if (got < 0 || !ReadUpTo(Socket, head, got, 16, Timeout)) return TReceiveOutcome::Failed;
  TMD5Digest signature;
  std::memcpy(&signature, head, sizeof(signature));
  if (!Engine.IsValidSignatureDigest(signature)) return TReceiveOutcome::Failed;
  if (!ReadUpTo(Socket, head, got, sizeof(head), Timeout)) return TReceiveOutcome::Failed;
  const std::int32_t total = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(head[16]) | static_cast<std::uint32_t>(head[17]) << 8 |
      static_cast<std::uint32_t>(head[18]) << 16 | static_cast<std::uint32_t>(head[19]) << 24);
  if (total < kMessageHeaderSize || total > Limit) return TReceiveOutcome::Failed;
  GrowMessageBuffer(Buffer, sizeof(head));
  std::memcpy(Buffer.data(), head, sizeof(head));
  std::int32_t received = sizeof(head);
  // The buffer grows with what arrives, never ahead of it; bytes that have
  // arrived are taken without a wait.
  while (received < total) {
    const std::int32_t want = std::min(total - received, kMessageChunkSize);
    GrowMessageBuffer(Buffer, received + want);
    const std::int32_t n = Socket.ReceiveWithin(Buffer.data() + received, want, Timeout);
    if (n <= 0) return TReceiveOutcome::Failed;
    received += n;
    if (Progress) Progress(received, total);
  }
  return TReceiveOutcome::Received;
}

}  // namespace vortaq
