// The layout of one remote-protocol message, shared by client and server.
//
// A message (request or reply alike) is a 27-byte header, the item area and
// padding up to a total that is a multiple of 8. All integers are
// little-endian and nothing is aligned:
//
//   offset  width  request header          reply header
//   0       16     RequestSignature        ReplySignature     MD5 of the sender's signature text
//   16      4      TotalRequestSize        TotalReplySize     whole message as it travels
//   20      1      RequestCompression      ReplyCompression   the compression byte
//   21      2      RequestCode             ResultCode         unsigned
//   23      4      RequestParamSize        ResultSize         item area as it travels
//
// An item is a signed 32-bit length n and exactly n bytes; it has no tag.
// The padding carries no meaning; this writer zero-fills it.
//
// Compression byte: the sender announces its level L (0-9) and uses the
// effective level E; the byte is E when E = L, else E + 10 x L. Toward
// peers of 4.11 or later small areas are not worth deflating (E = 0 up to
// 16 bytes, 1 up to 1024 bytes). The receiver inflates when the byte (mod
// 10 when it is 10 or more) is not 0, and a server takes the byte (div 10
// when it is 10 or more) as the level of its replies.
//
// Encryption covers bytes 20 to the end in whole 8-byte blocks, a fresh
// chain for each message; the signature and the total travel in clear so
// the receiver can frame the message, and so do the last 4 bytes (the total
// is a multiple of 8, so Total - 20 always leaves 4 over). The first
// exchange of a connection is never enciphered.
//
// Every size read from a peer is bounded before anything is allocated (see
// the limits below), and so is every inflate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "library/digest/md5.h"

namespace vortaq {

inline constexpr std::int32_t kMessageHeaderSize = 27;
inline constexpr std::int32_t kSignatureOffset = 0;
inline constexpr std::int32_t kTotalSizeOffset = 16;
inline constexpr std::int32_t kCompressionOffset = 20;
inline constexpr std::int32_t kCodeOffset = 21;
inline constexpr std::int32_t kItemSizeOffset = 23;
static_assert(kItemSizeOffset + 4 == kMessageHeaderSize);
// Where encryption starts; the bytes before it frame the message.
inline constexpr std::int32_t kEncryptionOffset = kCompressionOffset;
inline constexpr std::int32_t kMessageAlignment = 8;
// The size of one socket call, of a buffer step and of an idle buffer.
inline constexpr std::int32_t kMessageChunkSize = 65536;

// Largest message accepted before the peer has logged in (handshake
// messages are well below 1 KiB), and afterwards unless configured.
inline constexpr std::int32_t kPreLoginMessageLimit = 64 * 1024;
inline constexpr std::int32_t kDefaultMessageLimit = 256 * 1024 * 1024;
// The largest request a server takes from a logged-in client unless
// configured (max_message): a picture or a scanned document in a BLOB,
// with its record, which a shop keeps to a few megabytes.
inline constexpr std::int32_t kDefaultServedMessageLimit = 64 * 1024 * 1024;

// Versions travel scaled by 10000; this engine is 4.29.
inline constexpr std::int64_t kEngineVersion = 42900;
inline constexpr std::int32_t kEngineBuildNumber = 1;
inline constexpr std::int64_t kVersionCompressionThresholds = 41100;
inline constexpr std::int64_t kVersionErrorPosition = 40900;
inline constexpr std::int64_t kVersionBuildNumber = 42300;

// Either header, decoded. Code is RequestCode in a request and ResultCode
// in a reply; ItemSize is RequestParamSize or ResultSize.
struct TMessageHeader {
  TMD5Digest Signature;
  std::int32_t TotalSize = 0;
  std::uint8_t Compression = 0;
  std::uint16_t Code = 0;
  std::int32_t ItemSize = 0;
};
using TRequestHeader = TMessageHeader;
using TReplyHeader = TMessageHeader;

// The one reader and writer of the 27 header bytes.
TMessageHeader LoadMessageHeader(const std::uint8_t* Bytes);
void StoreMessageHeader(const TMessageHeader& Header, std::uint8_t* Bytes);

// 27 + ItemSize rounded up to a multiple of 8.
std::int32_t MessageTotalSize(std::int32_t ItemSize);

// The level a sender uses for an item area of ItemSize bytes when it
// announces Level to a peer of PeerVersion (0 while the peer is unknown).
std::uint8_t EffectiveCompressionLevel(std::uint8_t Level, std::int64_t PeerVersion,
                                       std::int32_t ItemSize);
// The compression byte for announced level Level and used level Effective.
std::uint8_t CompressionByte(std::uint8_t Effective, std::uint8_t Level);
// The level that the byte says was used (0: not compressed).
std::uint8_t UsedCompressionLevel(std::uint8_t Byte);
// The level that the byte announces, clamped to 0-9; a server replies at it.
std::uint8_t AnnouncedCompressionLevel(std::uint8_t Byte);

}  // namespace vortaq
