// MD5 digests (RFC 1321): the engine's fingerprint of texts and buffers.
//
// A digest stands in every table-file and message header (the digest of the
// engine signature text), stands for stored passwords, and is each record's
// hash. TMD5Digest holds the four MD5 state words after the last step; each
// word's least significant byte comes first in memory, so the 16 bytes of a
// digest in memory are the standard digest in its usual byte order and may
// be copied to and from stored headers as they are. The routines keep no
// state between calls and may run on any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vortaq {

struct TMD5Digest {
  std::uint32_t A = 0;
  std::uint32_t B = 0;
  std::uint32_t C = 0;
  std::uint32_t D = 0;
};
static_assert(sizeof(TMD5Digest) == 16);
static_assert(offsetof(TMD5Digest, A) == 0 && offsetof(TMD5Digest, B) == 4 &&
              offsetof(TMD5Digest, C) == 8 && offsetof(TMD5Digest, D) == 12);
// Stored headers copy a digest's bytes as they are; that order is the
// standard digest only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// The digest of the text's bytes (no terminator; the empty text digests
// zero bytes).
TMD5Digest MD5DigestOfString(std::string_view S);

// The digest of Count bytes at Buffer (Buffer may be null when Count is 0).
void MD5DigestOfBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest);

// The digests of several buffers of Count bytes each, Digests[i] that of
// Buffers[i], as MD5DigestOfBuffer gives them one by one: up to sixteen are
// worked at once, their steps side by side (a buffer's steps wait on each
// other, those of different buffers do not).
void MD5DigestsOfBuffers(std::span<const std::uint8_t* const> Buffers, std::size_t Count,
                         TMD5Digest* Digests);

// 32 upper-case hexadecimal characters, two per digest byte in stored order.
std::string MD5DigestToHex(const TMD5Digest& Digest);

// True when all four words are equal.
bool SameMD5Digest(const TMD5Digest& Digest1, const TMD5Digest& Digest2);

}  // namespace vortaq
