// Blowfish in CBC mode: the engine's built-in cipher for encrypted tables
// and encrypted messages.
//
// The cipher core is the published 64-bit block cipher (16 rounds, initial
// tables from the hexadecimal digits of pi), reading each 8-byte block as two
// 32-bit halves with the most significant byte first, so it reproduces the
// published test vectors. TBlowfishContext is the whole state of one cipher
// stream in the 4184-byte layout the engine reports for its cipher: the IV,
// the chaining register, the S-boxes and the P-array. A context belongs to
// one owner; nothing here keeps state between calls.
//
// Stored files and messages depend on how buffers are enciphered: whole
// 8-byte blocks in place from the start of the buffer, a last part shorter
// than 8 bytes left as it is, and a fresh chain (from the IV) for every
// buffer. BlowfishEncryptBuffer and BlowfishDecryptBuffer do exactly that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vortaq {

struct TBlowfishContext {
  std::uint8_t IV[8];
  std::uint8_t Chain[8];  // the previous ciphertext block of the stream
  std::uint32_t S[4][256];
  std::uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);
static_assert(offsetof(TBlowfishContext, IV) == 0);
static_assert(offsetof(TBlowfishContext, Chain) == 8);
static_assert(offsetof(TBlowfishContext, S) == 16);
static_assert(offsetof(TBlowfishContext, P) == 4112);

inline constexpr std::size_t kBlowfishBlockSize = 8;

// Builds the key schedule from KeyLen bytes of Key (used cyclically; the
// engine passes a 16-byte MD5 digest) and sets the IV and the chaining
// register to the 8 bytes at IV, or to zeros when IV is null. An empty key
// leaves the P-array at its initial values before the 521 encipherings.
void BlowfishInit(TBlowfishContext& Context, const void* Key, std::size_t KeyLen,
                  const void* IV = nullptr);

// One block: Output := E(Input XOR chain); the ciphertext becomes the chain.
// Input and Output may be the same 8 bytes.
void BlowfishEncryptCBC(TBlowfishContext& Context, const void* Input, void* Output);

// One block: Output := D(Input) XOR chain; Input's ciphertext becomes the
// chain. Input and Output may be the same 8 bytes.
void BlowfishDecryptCBC(TBlowfishContext& Context, const void* Input, void* Output);

// Copies the IV back into the chaining register: the next block starts a
// new CBC stream.
void BlowfishResetCBC(TBlowfishContext& Context);

// Enciphers (deciphers) the first BufferSize div 8 blocks of Buffer in place,
// leaves the last BufferSize mod 8 bytes as they are and resets the chain.
// A size below 8 (also a negative one) touches no byte.
void BlowfishEncryptBuffer(TBlowfishContext& Context, void* Buffer, std::int32_t BufferSize);
void BlowfishDecryptBuffer(TBlowfishContext& Context, void* Buffer, std::int32_t BufferSize);

// The bare cipher on two halves, without chaining (ECB), for the known-answer
// checks of the cipher core.
void BlowfishEncipher(const TBlowfishContext& Context, std::uint32_t& Left, std::uint32_t& Right);
void BlowfishDecipher(const TBlowfishContext& Context, std::uint32_t& Left, std::uint32_t& Right);

}  // namespace vortaq
