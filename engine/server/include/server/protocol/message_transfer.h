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
// Progress, when given, is told the bytes moved after each chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vortaq {

class TDataEngine;
class TStreamSocket;

enum class TReceiveOutcome : std::uint8_t { TimedOut, Received, Failed };

using TTransferProgress = std::function<void(std::int32_t BytesMoved, std::int32_t Total)>;

// True when all Total bytes went out.
bool SendMessage(TStreamSocket& Socket, const std::uint8_t* Data, std::int32_t Total,
                 const TTransferProgress& Progress = {});

// The message lands at offset 0 of Buffer.
TReceiveOutcome ReceiveMessage(TStreamSocket& Socket, const TDataEngine& Engine,
                               std::vector<std::uint8_t>& Buffer, std::int32_t Timeout,
                               std::int32_t Limit, const TTransferProgress& Progress = {});

}  // namespace vortaq
