// MD5 as RFC 1321 gives it. The running state (four words, the bit count and
// one pending block) lives on the caller's stack for one digest and is wiped
// once the digest has been taken.
#include "library/digest/md5.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/values/stored_value.h"

namespace vortaq {
namespace {

struct TMD5State {
  std::uint32_t State[4];
  std::uint32_t Count[2];  // message length in bits, low word first
  std::uint8_t Buffer[64];
};

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

template <std::uint32_t (*Fn)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t x, int s, std::uint32_t t) {
  a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  // The words are little-endian, as the machine's (md5.h): one copy, where
  // a load of each byte would be gathered and shifted.
  std::uint32_t x[16];
  std::memcpy(x, block, sizeof x);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  Step<F>(a, b, c, d, x[0], 7, 0xD76AA478);
  Step<F>(d, a, b, c, x[1], 12, 0xE8C7B756);
  Step<F>(c, d, a, b, x[2], 17, 0x242070DB);
  Step<F>(b, c, d, a, x[3], 22, 0xC1BDCEEE);
  Step<F>(a, b, c, d, x[4], 7, 0xF57C0FAF);
  Step<F>(d, a, b, c, x[5], 12, 0x4787C62A);
  Step<F>(c, d, a, b, x[6], 17, 0xA8304613);
  Step<F>(b, c, d, a, x[7], 22, 0xFD469501);
  Step<F>(a, b, c, d, x[8], 7, 0x698098D8);
  Step<F>(d, a, b, c, x[9], 12, 0x8B44F7AF);
  Step<F>(c, d, a, b, x[10], 17, 0xFFFF5BB1);
  Step<F>(b, c, d, a, x[11], 22, 0x895CD7BE);
  Step<F>(a, b, c, d, x[12], 7, 0x6B901122);
  Step<F>(d, a, b, c, x[13], 12, 0xFD987193);
  Step<F>(c, d, a, b, x[14], 17, 0xA679438E);
  Step<F>(b, c, d, a, x[15], 22, 0x49B40821);

  Step<G>(a, b, c, d, x[1], 5, 0xF61E2562);
  Step<G>(d, a, b, c, x[6], 9, 0xC040B340);
  Step<G>(c, d, a, b, x[11], 14, 0x265E5A51);
  Step<G>(b, c, d, a, x[0], 20, 0xE9B6C7AA);
  Step<G>(a, b, c, d, x[5], 5, 0xD62F105D);
  Step<G>(d, a, b, c, x[10], 9, 0x02441453);
  Step<G>(c, d, a, b, x[15], 14, 0xD8A1E681);
  Step<G>(b, c, d, a, x[4], 20, 0xE7D3FBC8);
  Step<G>(a, b, c, d, x[9], 5, 0x21E1CDE6);
  Step<G>(d, a, b, c, x[14], 9, 0xC33707D6);
  Step<G>(c, d, a, b, x[3], 14, 0xF4D50D87);
  Step<G>(b, c, d, a, x[8], 20, 0x455A14ED);
  Step<G>(a, b, c, d, x[13], 5, 0xA9E3E905);
  Step<G>(d, a, b, c, x[2], 9, 0xFCEFA3F8);
  Step<G>(c, d, a, b, x[7], 14, 0x676F02D9);
  Step<G>(b, c, d, a, x[12], 20, 0x8D2A4C8A);

  Step<H>(a, b, c, d, x[5], 4, 0xFFFA3942);
  Step<H>(d, a, b, c, x[8], 11, 0x8771F681);
  Step<H>(c, d, a, b, x[11], 16, 0x6D9D6122);
  Step<H>(b, c, d, a, x[14], 23, 0xFDE5380C);
  Step<H>(a, b, c, d, x[1], 4, 0xA4BEEA44);
  Step<H>(d, a, b, c, x[4], 11, 0x4BDECFA9);
  Step<H>(c, d, a, b, x[7], 16, 0xF6BB4B60);
  Step<H>(b, c, d, a, x[10], 23, 0xBEBFBC70);
  Step<H>(a, b, c, d, x[13], 4, 0x289B7EC6);
  Step<H>(d, a, b, c, x[0], 11, 0xEAA127FA);
  Step<H>(c, d, a, b, x[3], 16, 0xD4EF3085);
  Step<H>(b, c, d, a, x[6], 23, 0x04881D05);
  Step<H>(a, b, c, d, x[9], 4, 0xD9D4D039);
  Step<H>(d, a, b, c, x[12], 11, 0xE6DB99E5);
  Step<H>(c, d, a, b, x[15], 16, 0x1FA27CF8);
  Step<H>(b, c, d, a, x[2], 23, 0xC4AC5665);

  Step<I>(a, b, c, d, x[0], 6, 0xF4292244);
  Step<I>(d, a, b, c, x[7], 10, 0x432AFF97);
  Step<I>(c, d, a, b, x[14], 15, 0xAB9423A7);
  Step<I>(b, c, d, a, x[5], 21, 0xFC93A039);
  Step<I>(a, b, c, d, x[12], 6, 0x655B59C3);
  Step<I>(d, a, b, c, x[3], 10, 0x8F0CCC92);
  Step<I>(c, d, a, b, x[10], 15, 0xFFEFF47D);
  Step<I>(b, c, d, a, x[1], 21, 0x85845DD1);
  Step<I>(a, b, c, d, x[8], 6, 0x6FA87E4F);
  Step<I>(d, a, b, c, x[15], 10, 0xFE2CE6E0);
  Step<I>(c, d, a, b, x[6], 15, 0xA3014314);
  Step<I>(b, c, d, a, x[13], 21, 0x4E0811A1);
  Step<I>(a, b, c, d, x[4], 6, 0xF7537E82);
  Step<I>(d, a, b, c, x[11], 10, 0xBD3AF235);
  Step<I>(c, d, a, b, x[2], 15, 0x2AD7D2BB);
  Step<I>(b, c, d, a, x[9], 21, 0xEB86D391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Zeroes Count bytes where the compiler may not drop the stores as dead.
void Wipe(void* Data, std::size_t Count) {
  std::memset(Data, 0, Count);
  asm volatile("" : : "r"(Data) : "memory");
}

void MD5Init(TMD5State& s) {
  s.State[0] = 0x67452301;
  s.State[1] = 0xEFCDAB89;
  s.State[2] = 0x98BADCFE;
  s.State[3] = 0x10325476;
  s.Count[0] = s.Count[1] = 0;
}

void MD5Update(TMD5State& s, const std::uint8_t* input, std::size_t length) {
  std::size_t index = (s.Count[0] >> 3) & 0x3F;
  // The bit count is kept modulo 2^64, as RFC 1321 asks.
  const std::uint64_t bits = (static_cast<std::uint64_t>(s.Count[1]) << 32 | s.Count[0]) +
                             (static_cast<std::uint64_t>(length) << 3);
  s.Count[0] = static_cast<std::uint32_t>(bits);
  s.Count[1] = static_cast<std::uint32_t>(bits >> 32);

  const std::size_t partLen = 64 - index;
  std::size_t i = 0;
  if (length >= partLen) {
    std::memcpy(s.Buffer + index, input, partLen);
    Transform(s.State, s.Buffer);
    for (i = partLen; i + 63 < length; i += 64) Transform(s.State, input + i);
    index = 0;
  }
  if (length > i) std::memcpy(s.Buffer + index, input + i, length - i);
}

void MD5Final(TMD5State& s, TMD5Digest& digest) {
  std::uint8_t bits[8];
  StoreLE32(bits, s.Count[0]);
  StoreLE32(bits + 4, s.Count[1]);
  static const std::uint8_t kPadding[64] = {0x80};
  const std::size_t index = (s.Count[0] >> 3) & 0x3F;
  const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
  MD5Update(s, kPadding, padLen);
  MD5Update(s, bits, 8);
  digest.A = s.State[0];
  digest.B = s.State[1];
  digest.C = s.State[2];
  digest.D = s.State[3];
  // Wiped so that no trace of the input (a password) is left behind.
  Wipe(&s, sizeof(s));
}

// Up to 55 bytes pad into one block: the digest is one transform of it
// (records and short texts, hashed one after another).
constexpr std::size_t kOneBlockBytes = 55;

void MD5OfOneBlock(const std::uint8_t* Input, std::size_t Count, TMD5Digest& Digest) {
  std::uint8_t block[64];
  if (Count != 0) std::memcpy(block, Input, Count);
  block[Count] = 0x80;
  std::memset(block + Count + 1, 0, 56 - (Count + 1));
  const std::uint64_t bits = static_cast<std::uint64_t>(Count) << 3;
  StoreLE32(block + 56, static_cast<std::uint32_t>(bits));
  StoreLE32(block + 60, static_cast<std::uint32_t>(bits >> 32));
  std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  Transform(state, block);
  Digest.A = state[0];
  Digest.B = state[1];
  Digest.C = state[2];
  Digest.D = state[3];
  Wipe(block, sizeof block);
}

// 32-bit words, one per buffer worked side by side. A buffer's steps wait
// on each other, those of other buffers do not: sixteen lanes are four
// SSE2 registers whose chains of steps overlap. These types never cross a
// call that is not inlined here, so the wider vectors' calling convention
// does not matter (the warning about it is off for the rest of the file).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef std::uint32_t TLanes4 __attribute__((vector_size(16)));
typedef std::uint32_t TLanes8 __attribute__((vector_size(32)));
typedef std::uint32_t TLanes16 __attribute__((vector_size(64)));

template <int S, class TLanes>
inline TLanes RotateLanes(TLanes x) {
  return (x << S) | (x >> (32 - S));
}

template <int S, class TLanes>
inline void StepF(TLanes& a, TLanes b, TLanes c, TLanes d, TLanes x, std::uint32_t t) {
  a = b + RotateLanes<S>(a + ((b & c) | (~b & d)) + x + t);
}
template <int S, class TLanes>
inline void StepG(TLanes& a, TLanes b, TLanes c, TLanes d, TLanes x, std::uint32_t t) {
  a = b + RotateLanes<S>(a + ((b & d) | (c & ~d)) + x + t);
}
template <int S, class TLanes>
inline void StepH(TLanes& a, TLanes b, TLanes c, TLanes d, TLanes x, std::uint32_t t) {
  a = b + RotateLanes<S>(a + (b ^ c ^ d) + x + t);
}
template <int S, class TLanes>
inline void StepI(TLanes& a, TLanes b, TLanes c, TLanes d, TLanes x, std::uint32_t t) {
  a = b + RotateLanes<S>(a + (c ^ (b | ~d)) + x + t);
}

// Transform, on one block of each lane at once.
template <class TLanes>
void TransformLanes(TLanes state[4], const TLanes x[16]) {
  TLanes a = state[0], b = state[1], c = state[2], d = state[3];

  StepF<7>(a, b, c, d, x[0], 0xD76AA478);
  StepF<12>(d, a, b, c, x[1], 0xE8C7B756);
  StepF<17>(c, d, a, b, x[2], 0x242070DB);
  StepF<22>(b, c, d, a, x[3], 0xC1BDCEEE);
  StepF<7>(a, b, c, d, x[4], 0xF57C0FAF);
  StepF<12>(d, a, b, c, x[5], 0x4787C62A);
  StepF<17>(c, d, a, b, x[6], 0xA8304613);
  StepF<22>(b, c, d, a, x[7], 0xFD469501);
  StepF<7>(a, b, c, d, x[8], 0x698098D8);
  StepF<12>(d, a, b, c, x[9], 0x8B44F7AF);
  StepF<17>(c, d, a, b, x[10], 0xFFFF5BB1);
  StepF<22>(b, c, d, a, x[11], 0x895CD7BE);
  StepF<7>(a, b, c, d, x[12], 0x6B901122);
  StepF<12>(d, a, b, c, x[13], 0xFD987193);
  StepF<17>(c, d, a, b, x[14], 0xA679438E);
  StepF<22>(b, c, d, a, x[15], 0x49B40821);

  StepG<5>(a, b, c, d, x[1], 0xF61E2562);
  StepG<9>(d, a, b, c, x[6], 0xC040B340);
  StepG<14>(c, d, a, b, x[11], 0x265E5A51);
  StepG<20>(b, c, d, a, x[0], 0xE9B6C7AA);
  StepG<5>(a, b, c, d, x[5], 0xD62F105D);
  StepG<9>(d, a, b, c, x[10], 0x02441453);
  StepG<14>(c, d, a, b, x[15], 0xD8A1E681);
  StepG<20>(b, c, d, a, x[4], 0xE7D3FBC8);
  StepG<5>(a, b, c, d, x[9], 0x21E1CDE6);
  StepG<9>(d, a, b, c, x[14], 0xC33707D6);
  StepG<14>(c, d, a, b, x[3], 0xF4D50D87);
  StepG<20>(b, c, d, a, x[8], 0x455A14ED);
  StepG<5>(a, b, c, d, x[13], 0xA9E3E905);
  StepG<9>(d, a, b, c, x[2], 0xFCEFA3F8);
  StepG<14>(c, d, a, b, x[7], 0x676F02D9);
  StepG<20>(b, c, d, a, x[12], 0x8D2A4C8A);

  StepH<4>(a, b, c, d, x[5], 0xFFFA3942);
  StepH<11>(d, a, b, c, x[8], 0x8771F681);
  StepH<16>(c, d, a, b, x[11], 0x6D9D6122);
  StepH<23>(b, c, d, a, x[14], 0xFDE5380C);
  StepH<4>(a, b, c, d, x[1], 0xA4BEEA44);
  StepH<11>(d, a, b, c, x[4], 0x4BDECFA9);
  StepH<16>(c, d, a, b, x[7], 0xF6BB4B60);
  StepH<23>(b, c, d, a, x[10], 0xBEBFBC70);
  StepH<4>(a, b, c, d, x[13], 0x289B7EC6);
  StepH<11>(d, a, b, c, x[0], 0xEAA127FA);
  StepH<16>(c, d, a, b, x[3], 0xD4EF3085);
  StepH<23>(b, c, d, a, x[6], 0x04881D05);
  StepH<4>(a, b, c, d, x[9], 0xD9D4D039);
  StepH<11>(d, a, b, c, x[12], 0xE6DB99E5);
  StepH<16>(c, d, a, b, x[15], 0x1FA27CF8);
  StepH<23>(b, c, d, a, x[2], 0xC4AC5665);

  StepI<6>(a, b, c, d, x[0], 0xF4292244);
  StepI<10>(d, a, b, c, x[7], 0x432AFF97);
  StepI<15>(c, d, a, b, x[14], 0xAB9423A7);
  StepI<21>(b, c, d, a, x[5], 0xFC93A039);
  StepI<6>(a, b, c, d, x[12], 0x655B59C3);
  StepI<10>(d, a, b, c, x[3], 0x8F0CCC92);
  StepI<15>(c, d, a, b, x[10], 0xFFEFF47D);
  StepI<21>(b, c, d, a, x[1], 0x85845DD1);
  StepI<6>(a, b, c, d, x[8], 0x6FA87E4F);
  StepI<10>(d, a, b, c, x[15], 0xFE2CE6E0);
  StepI<15>(c, d, a, b, x[6], 0xA3014314);
  StepI<21>(b, c, d, a, x[13], 0x4E0811A1);
  StepI<6>(a, b, c, d, x[4], 0xF7537E82);
  StepI<10>(d, a, b, c, x[11], 0xBD3AF235);
  StepI<15>(c, d, a, b, x[2], 0x2AD7D2BB);
  StepI<21>(b, c, d, a, x[9], 0xEB86D391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// The little-endian word at Data (the machine's order, md5.h).
std::uint32_t Word32(const std::uint8_t* Data) {
  std::uint32_t word;
  std::memcpy(&word, Data, sizeof word);
  return word;
}

// Word Word (0 .. 15) of block Block of the padded message of Count
// bytes at Data: the message's bytes while they last, then 0x80, zeros, and
// the bit length in the last two words of the last block (Blocks in all).
std::uint32_t PaddedWord(const std::uint8_t* Data, std::size_t Count, std::size_t Block,
                         std::size_t Blocks, int Word) {
  const std::size_t at = Block * 64 + static_cast<std::size_t>(Word) * 4;
  if (at + 4 <= Count) return Word32(Data + at);
  if (Block + 1 == Blocks && Word >= 14) {
    const std::uint64_t bits = static_cast<std::uint64_t>(Count) << 3;
    return static_cast<std::uint32_t>(Word == 14 ? bits : bits >> 32);
  }
  std::uint32_t word = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t byte = at + k;
    const std::uint32_t value = byte < Count ? Data[byte] : byte == Count ? 0x80 : 0;
    word |= value << (8 * k);
  }
  return word;
}

// The digests of the buffers at Data (as many as lanes, the last ones
// possibly repeats), lanes 0 .. Used - 1 kept in Digests.
template <class TLanes>
void DigestLanes(const std::uint8_t* const* Data, std::size_t Used, std::size_t Count,
                 TMD5Digest* Digests) {
  constexpr std::size_t kLanes = sizeof(TLanes) / sizeof(std::uint32_t);
  // The message, its 0x80 and its 8-byte length, in whole blocks.
  const std::size_t blocks = (Count + 8) / 64 + 1;
  TLanes state[4] = {TLanes{} + 0x67452301u, TLanes{} + 0xEFCDAB89u, TLanes{} + 0x98BADCFEu,
                     TLanes{} + 0x10325476u};
  TLanes x[16];
  // The blocks' words gathered lane by lane, then taken a row at a time.
  alignas(64) std::uint32_t words[16][kLanes];
  for (std::size_t block = 0; block < blocks; ++block) {
    // The buffers are of one length: a word is of the same kind in every
    // lane (all message, all padding, or the one word where the message
    // ends).
    for (int i = 0; i < 16; ++i) {
      const std::size_t at = block * 64 + static_cast<std::size_t>(i) * 4;
      const bool message = at + 4 <= Count;
      const bool padding = !message && at > Count && !(block + 1 == blocks && i >= 14);
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        words[i][lane] = message   ? Word32(Data[lane] + at)
                         : padding ? 0
                                   : PaddedWord(Data[lane], Count, block, blocks, i);
      }
    }
    for (int i = 0; i < 16; ++i) std::memcpy(&x[i], words[i], sizeof x[i]);
    TransformLanes(state, x);
  }
  for (std::size_t lane = 0; lane < Used; ++lane) {
    TMD5Digest& digest = Digests[lane];
    digest.A = state[0][lane];
    digest.B = state[1][lane];
    digest.C = state[2][lane];
    digest.D = state[3][lane];
  }
  // As for one digest: no trace of the input is left behind.
  Wipe(words, sizeof words);
  Wipe(x, sizeof x);
}

}  // namespace

void MD5DigestsOfBuffers(std::span<const std::uint8_t* const> Buffers, std::size_t Count,
                         TMD5Digest* Digests) {
  std::size_t first = 0;
  while (first < Buffers.size()) {
    const std::size_t left = Buffers.size() - first;
    if (left == 1) {
      MD5DigestOfBuffer(Buffers[first], Count, Digests[first]);
      return;
    }
    // The narrowest lanes that take what is left (sixteen at most); lanes
    // beyond the buffers given repeat the first one.
    const std::size_t lanes = left > 8 ? 16 : left > 4 ? 8 : 4;
    const std::size_t used = std::min(lanes, left);
    std::array<const std::uint8_t*, 16> data{};
    for (std::size_t lane = 0; lane < lanes; ++lane)
      data[lane] = Buffers[first + (lane < used ? lane : 0)];
    if (lanes == 16) {
      DigestLanes<TLanes16>(data.data(), used, Count, Digests + first);
    } else if (lanes == 8) {
      DigestLanes<TLanes8>(data.data(), used, Count, Digests + first);
    } else {
      DigestLanes<TLanes4>(data.data(), used, Count, Digests + first);
    }
    first += used;
  }
}

TMD5Digest MD5DigestOfString(std::string_view S) {
  TMD5Digest digest;
  MD5DigestOfBuffer(S.data(), S.size(), digest);
  return digest;
}

void MD5DigestOfBuffer(const void* Buffer, std::size_t Count, TMD5Digest& Digest) {
  if (Count <= kOneBlockBytes) {
    MD5OfOneBlock(static_cast<const std::uint8_t*>(Buffer), Count, Digest);
    return;
  }
  TMD5State s;
  MD5Init(s);
  if (Count != 0) MD5Update(s, static_cast<const std::uint8_t*>(Buffer), Count);
  MD5Final(s, Digest);
}

std::string MD5DigestToHex(const TMD5Digest& Digest) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::uint32_t words[4] = {Digest.A, Digest.B, Digest.C, Digest.D};
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    const unsigned byte = (words[i / 4] >> (8 * (i % 4))) & 0xFF;
    text[2 * i] = kHex[byte >> 4];
    text[2 * i + 1] = kHex[byte & 0x0F];
  }
  return text;
}

bool SameMD5Digest(const TMD5Digest& Digest1, const TMD5Digest& Digest2) {
  return Digest1.A == Digest2.A && Digest1.B == Digest2.B && Digest1.C == Digest2.C &&
         Digest1.D == Digest2.D;
}

}  // namespace vortaq
