// Moving one whole message over a socket, for client and server alike.
//
// SendMessage writes the message in chunks of at most 65536 bytes.
// ReceiveMessage reads one: the 16 signature bytes and the 4-byte total,
// then the rest, never a byte past its end. The wait for a message is its
// first receive (no poll before it), so a message that arrives whole costs
// two receives. Guarantees:
//  1. Short reads are retried: TCP may hand the signature and the total over
//     in parts, and a message that arrives a byte at a time is received.
//  2. The signature must be the receiver's own digest or the digest of the
//     default signature text; anything else fails before any wait for
//     another byte.
//  3. The total is bounded before anything is allocated: below 27 or above
//     Limit fails. The buffer grows only as bytes actually arrive.
//  4. Nothing arriving within Timeout before the message starts is a
//     time-out (the caller decides); a message that stalls once it has
//     started fails after one time-out, so no reader waits without bound.
//     With a Deadline the whole message must arrive within it of its first
//     byte, so a peer that trickles bytes cannot hold the reader either;
//     it is looked at before every part read, so bytes that keep arriving
//     (however slowly) do not carry the read past it.
//  5. Storage: the buffer's storage grows at most to the message's total
//     (rounded to whole steps), doubling as bytes arrive, and with a Room
//     every byte of storage past the first step is taken from it before it
//     is allocated and given back when the old storage goes. When the Room
//     has no more, the rest of the message is read into the storage there
//     is and dropped: the outcome is Dropped and the stream stays in step
//     for the next message (the caller refuses the request).
// Progress, when given, is told the bytes moved after each chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vortaq {

class TDataEngine;
class TStreamSocket;

enum class TReceiveOutcome : std::uint8_t { TimedOut, Received, Failed, Dropped };

using TTransferProgress = std::function<void(std::int32_t BytesMoved, std::int32_t Total)>;

// Where a receiver's storage comes from (see rule 5): Take is asked for
// Bytes before they are allocated and false refuses them; Give hands back
// bytes taken before.
class TReceiveRoom {
 public:
  virtual bool Take(std::int64_t Bytes) = 0;
  virtual void Give(std::int64_t Bytes) = 0;

 protected:
  ~TReceiveRoom() = default;
};

// What a receiver adds to the time-out and the limit.
struct TReceiveBounds {
  // Milliseconds for the whole message from its first byte; 0: none.
  std::int32_t Deadline = 0;
  TReceiveRoom* Room = nullptr;
  TTransferProgress Progress;
};

// The storage of a message buffer of Capacity bytes that Room pays for:
// all of it past the first step, which every reader keeps while idle.
std::int64_t ChargedStorage(std::size_t Capacity);

// True when all Total bytes went out.
bool SendMessage(TStreamSocket& Socket, const std::uint8_t* Data, std::int32_t Total,
                 const TTransferProgress& Progress = {});
// The same within Deadline milliseconds of the first byte (0: none): a
// peer that does not take the message in that time fails it, so no sender
// (nor what its message holds) waits on a reader without bound.
bool SendMessageWithin(TStreamSocket& Socket, const std::uint8_t* Data, std::int32_t Total, std::int32_t Deadline);

// The message lands at offset 0 of Buffer.
TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TTransferProgress& Progress = {});
TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TReceiveBounds& Bounds);

}  // namespace vortaq
