/*
 * Turns message headers into bytes and back, and works out padded message sizes and the
 * compression byte. Integers are stored low byte first through shifts, so the layout does not
 * depend on the host's byte order; the signature is copied as raw bytes. CompressionByte packs two
 * levels into one byte, which UsedCompressionLevel and AnnouncedCompressionLevel take apart again.
 */
#include "server/protocol/message_format.h"

#include <cstring>

namespace vortaq {

namespace {

std::int32_t LoadInt32(const std::uint8_t* p) {
  std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  return static_cast<std::int32_t>(v);
}

void StoreInt32(std::int32_t Value, std::uint8_t* p) {
  auto v = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TMessageHeader LoadMessageHeader(const std::uint8_t* Bytes) {
  TMessageHeader h;
  std::memcpy(&h.Signature, Bytes + kSignatureOffset, sizeof(h.Signature));
  h.TotalSize = LoadInt32(Bytes + kTotalSizeOffset);
  h.Compression = Bytes[kCompressionOffset];
  h.Code = static_cast<std::uint16_t>(Bytes[kCodeOffset] | Bytes[kCodeOffset + 1] << 8);
  h.ItemSize = LoadInt32(Bytes + kItemSizeOffset);
  return h;
}

void StoreMessageHeader(const TMessageHeader& Header, std::uint8_t* Bytes) {
  std::memcpy(Bytes + kSignatureOffset, &Header.Signature, sizeof(Header.Signature));
  StoreInt32(Header.TotalSize, Bytes + kTotalSizeOffset);
  Bytes[kCompressionOffset] = Header.Compression;
  Bytes[kCodeOffset] = static_cast<std::uint8_t>(Header.Code & 0xFF);
  Bytes[kCodeOffset + 1] = static_cast<std::uint8_t>(Header.Code >> 8);
  StoreInt32(Header.ItemSize, Bytes + kItemSizeOffset);
}

std::int32_t MessageTotalSize(std::int32_t ItemSize) {
  const std::int32_t raw = kMessageHeaderSize + ItemSize;
  return (raw + kMessageAlignment - 1) / kMessageAlignment * kMessageAlignment;
}

// Small items are not worth the work: for newer peers level 6 becomes 0 at 16 bytes and 1 at 1024.
// Older peers get Level unchanged.
std::uint8_t EffectiveCompressionLevel(std::uint8_t Level, std::int64_t PeerVersion,
                                       std::int32_t ItemSize) {
  if (PeerVersion >= kVersionCompressionThresholds && Level > 0) {
    if (ItemSize <= 16) return 0;
    if (ItemSize <= 1024) return 1;
  }
  return Level;
}

// The tens digit carries the announced level and the units digit the used one: level 6 used as 1
// gives 61. Equal levels go as the single digit.
std::uint8_t CompressionByte(std::uint8_t Effective, std::uint8_t Level) {
  if (Effective == Level) return Effective;
  return static_cast<std::uint8_t>(Effective + 10 * Level);
}

std::uint8_t UsedCompressionLevel(std::uint8_t Byte) {
  return Byte <= 9 ? Byte : static_cast<std::uint8_t>(Byte % 10);
}

// A byte of 100 or more would give a level above 9, hence the cap: 255 gives 25, then 9.
std::uint8_t AnnouncedCompressionLevel(std::uint8_t Byte) {
  const std::uint8_t level = Byte < 10 ? Byte : static_cast<std::uint8_t>(Byte / 10);
  return level > 9 ? 9 : level;
}

}  // namespace vortaq
