// Blowfish key schedule, block cipher and CBC chaining.
#include "library/digest/blowfish.h"

#include <cstring>

namespace vortaq {
namespace {

#include "blowfish_tables.inc"

// Blowfish takes its words high byte first, so they are built by shifts, whatever the machine's
// byte order.
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The cipher's round function. The additions wrap modulo 2^32, and the order add, xor, add is part
// of the algorithm.
inline std::uint32_t Round(const TBlowfishContext& c, std::uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) +
         c.S[3][x & 0xFF];
}

}  // namespace

// Two rounds are done per pass with the halves trading roles, which saves the swap after each
// round.
void BlowfishEncipher(const TBlowfishContext& Context, std::uint32_t& Left, std::uint32_t& Right) {
  std::uint32_t l = Left, r = Right;
  for (int i = 0; i < 16; i += 2) {
    l ^= Context.P[i];
    r ^= Round(Context, l);
    r ^= Context.P[i + 1];
    l ^= Round(Context, r);
  }
  l ^= Context.P[16];
  r ^= Context.P[17];
  // The final swap is folded into the output order.
  Left = r;
  Right = l;
}

// The same network with the subkeys taken from P[17] down to P[0], which undoes BlowfishEncipher.
void BlowfishDecipher(const TBlowfishContext& Context, std::uint32_t& Left, std::uint32_t& Right) {
  std::uint32_t l = Left, r = Right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= Context.P[i];
    r ^= Round(Context, l);
    r ^= Context.P[i - 1];
    l ^= Round(Context, r);
  }
  l ^= Context.P[1];
  r ^= Context.P[0];
  Left = r;
  Right = l;
}

// Must run before any other call on the context, since it fills the subkeys, the S-boxes, the IV
// and the chain.
void BlowfishInit(TBlowfishContext& Context, const void* Key, std::size_t KeyLen, const void* IV) {
  std::memcpy(Context.S, kInitialS, sizeof(Context.S));
  std::memcpy(Context.P, kInitialP, sizeof(Context.P));

  // A zero length would divide by zero in the cyclic key position: no key
  // bytes then means nothing to mix in.
  if (Key != nullptr && KeyLen != 0) {
    const auto* key = static_cast<const std::uint8_t*>(Key);
    std::size_t j = 0;
    for (std::uint32_t& p : Context.P) {
      std::uint32_t data = 0;
      // The key repeats over all 18 subkeys: a key of bytes A B C gives ABCA, then BCAB. Bytes
      // after the 72nd are not reached.
      for (int k = 0; k < 4; ++k) {
        data = (data << 8) | key[j];
        j = j + 1 < KeyLen ? j + 1 : 0;
      }
      p ^= data;
    }
  }

  // One pair of words is enciphered again and again, and each result replaces the next two table
  // entries. Later steps use the entries already replaced, so the order P first, then the boxes,
  // must stay.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    BlowfishEncipher(Context, l, r);
    Context.P[i] = l;
    Context.P[i + 1] = r;
  }
  for (auto& box : Context.S) {
    for (int i = 0; i < 256; i += 2) {
      BlowfishEncipher(Context, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }

  if (IV != nullptr)
    std::memcpy(Context.IV, IV, 8);
  else
    std::memset(Context.IV, 0, 8);
  std::memcpy(Context.Chain, Context.IV, 8);
}

// Takes exactly 8 bytes. Both input words are loaded before Output is written, so the two may be
// the same block.
void BlowfishEncryptCBC(TBlowfishContext& Context, const void* Input, void* Output) {
  const auto* in = static_cast<const std::uint8_t*>(Input);
  std::uint32_t l = LoadBE32(in) ^ LoadBE32(Context.Chain);
  std::uint32_t r = LoadBE32(in + 4) ^ LoadBE32(Context.Chain + 4);
  BlowfishEncipher(Context, l, r);
  // The ciphertext just made is the chain value for the next block.
  StoreBE32(Context.Chain, l);
  StoreBE32(Context.Chain + 4, r);
  std::memcpy(Output, Context.Chain, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& Context, const void* Input, void* Output) {
  const auto* in = static_cast<const std::uint8_t*>(Input);
  // Input and Output may overlap: read the ciphertext before writing.
  const std::uint32_t cl = LoadBE32(in), cr = LoadBE32(in + 4);
  std::uint32_t l = cl, r = cr;
  BlowfishDecipher(Context, l, r);
  auto* out = static_cast<std::uint8_t*>(Output);
  StoreBE32(out, l ^ LoadBE32(Context.Chain));
  StoreBE32(out + 4, r ^ LoadBE32(Context.Chain + 4));
  // The chain takes the ciphertext, not the plaintext, and only after the old chain has been used.
  StoreBE32(Context.Chain, cl);
  StoreBE32(Context.Chain + 4, cr);
}

void BlowfishResetCBC(TBlowfishContext& Context) {
  std::memcpy(Context.Chain, Context.IV, 8);
}

// Works in place on whole blocks: of 20 bytes, 16 are enciphered and the last 4 stay as they were.
// A negative size does nothing.
void BlowfishEncryptBuffer(TBlowfishContext& Context, void* Buffer, std::int32_t BufferSize) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  const std::int32_t blocks = BufferSize > 0 ? BufferSize / 8 : 0;
  for (std::int32_t i = 0; i < blocks; ++i) BlowfishEncryptCBC(Context, p + 8 * i, p + 8 * i);
  // The reset comes at the end, so the chain must already equal the IV on entry, as BlowfishInit
  // leaves it.
  BlowfishResetCBC(Context);
}

// Mirrors BlowfishEncryptBuffer: the same whole blocks, the same untouched tail and the same reset
// to the IV.
void BlowfishDecryptBuffer(TBlowfishContext& Context, void* Buffer, std::int32_t BufferSize) {
  auto* p = static_cast<std::uint8_t*>(Buffer);
  const std::int32_t blocks = BufferSize > 0 ? BufferSize / 8 : 0;
  for (std::int32_t i = 0; i < blocks; ++i) BlowfishDecryptCBC(Context, p + 8 * i, p + 8 * i);
  BlowfishResetCBC(Context);
}

}  // namespace vortaq
