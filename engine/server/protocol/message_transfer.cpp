#include "server/protocol/message_transfer.h"

#include <algorithm>
#include <cstring>

#include "core/engine/data_engine.h"
#include "server/protocol/message_codec.h"
#include "server/protocol/message_format.h"
#include "server/protocol/stream_socket.h"

namespace vortaq {

namespace {

// Reads exactly Count bytes into Into, waiting up to Timeout for each part
// that has not arrived yet (what has is taken without a wait).
bool ReadExactly(TStreamSocket& Socket, std::uint8_t* Into, std::int32_t Count, std::int32_t Timeout) {
  std::int32_t got = 0;
  while (got < Count) {
    std::int32_t n = Socket.ReceiveAvailable(Into + got, Count - got);
    if (n == 0) {
      if (!Socket.WaitForData(Timeout)) return false;
      n = Socket.Receive(Into + got, Count - got);
    }
    if (n <= 0) return false;
    got += n;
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
  if (!Socket.WaitForData(Timeout)) {
    return Socket.Connected() ? TReceiveOutcome::TimedOut : TReceiveOutcome::Failed;
  }
  std::uint8_t head[kCompressionOffset];  // signature and total
  static_assert(sizeof(head) == 20);
  if (!ReadExactly(Socket, head, 16, Timeout)) return TReceiveOutcome::Failed;
  TMD5Digest signature;
  std::memcpy(&signature, head, sizeof(signature));
  if (!Engine.IsValidSignatureDigest(signature)) return TReceiveOutcome::Failed;
  if (!ReadExactly(Socket, head + 16, 4, Timeout)) return TReceiveOutcome::Failed;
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
    std::int32_t n = Socket.ReceiveAvailable(Buffer.data() + received, want);
    if (n == 0) {
      if (!Socket.WaitForData(Timeout)) return TReceiveOutcome::Failed;
      n = Socket.Receive(Buffer.data() + received, want);
    }
    if (n <= 0) return TReceiveOutcome::Failed;
    received += n;
    if (Progress) Progress(received, total);
  }
  return TReceiveOutcome::Received;
}

}  // namespace vortaq
