// Index-key encodings: the byte form each field value takes inside an index
// key, and the layout of a whole key.
//
// Keys are compared as strings of unsigned bytes from the first byte on
// (memcmp), so every form below is chosen for its byte order to equal the
// order of the values it encodes. These forms are stored in index files:
// changing one is a change of the file format.
//
//   small integer, integer, large integer, currency
//       two's complement, most significant byte first, top bit inverted
//   word, Boolean
//       unsigned, most significant byte first
//   float, timestamp
//       the double's bits, most significant byte first; a value that is not
//       negative (both zeros included, so 0.0 and -0.0 give the same key)
//       gets its sign bit set, a negative value has every bit inverted.
//       Every NaN gives the key of the positive quiet NaN,
//       FFF8000000000000, which sorts after +infinity.
//   BCD
//       its currency value (ten-thousandths, so only four decimals reach
//       the key) as a large integer
//   string
//       the text up to its terminator, upper-cased for a case-insensitive
//       index, then zero bytes up to the field's data size
//   anything else
//       the field's bytes as the record holds them
//
// Whole key of an index, built on a zero-filled buffer:
//   for each key field, in the index's order:
//     presence byte  1 when the field has a value, 0 when it is blank
//     key form       KeyFormSize bytes; a blank field encodes the zero value
//   record ID        4 bytes in the integer form, only for an index that is
//                    not unique, so that every key of such an index differs
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/data_types.h"

namespace vortaq {

namespace key_detail {

inline void StoreBigEndian16(void* dest, std::uint16_t v) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::memcpy(dest, bytes, 2);
}

inline void StoreBigEndian32(void* dest, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(dest, &v, 4);
}

inline void StoreBigEndian64(void* dest, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(dest, &v, 8);
}

}  // namespace key_detail

// Writes 4 bytes.
inline void IntegerToKey(std::int32_t Value, void* Dest) {
  key_detail::StoreBigEndian32(Dest, static_cast<std::uint32_t>(Value) ^ 0x80000000u);
}

// Writes 2 bytes.
inline void SmallIntToKey(std::int16_t Value, void* Dest) {
  key_detail::StoreBigEndian16(
      Dest, static_cast<std::uint16_t>(static_cast<std::uint16_t>(Value) ^ 0x8000u));
}

// Writes 2 bytes.
inline void WordToKey(std::uint16_t Value, void* Dest) {
  key_detail::StoreBigEndian16(Dest, Value);
}

// Writes 8 bytes.
inline void FloatToKey(void* Dest, double Value) {
  constexpr std::uint64_t kSign = 0x8000000000000000u;
  constexpr std::uint64_t kQuietNaN = 0x7FF8000000000000u;
  // Adding +0.0 turns -0.0 into +0.0 and leaves every other value alone.
  std::uint64_t bits = std::bit_cast<std::uint64_t>(Value + 0.0);
  bits = Value != Value ? kQuietNaN : bits;
  bits ^= (std::uint64_t{0} - (bits >> 63)) | kSign;
  key_detail::StoreBigEndian64(Dest, bits);
}

// Writes 8 bytes.
inline void LargeIntToKey(void* Dest, std::int64_t Value) {
  key_detail::StoreBigEndian64(Dest, static_cast<std::uint64_t>(Value) ^ 0x8000000000000000u);
}

// Writes 8 bytes; the same form as LargeIntToKey.
inline void CurrencyToKey(void* Dest, Currency Value) {
  LargeIntToKey(Dest, Value);
}

// Compares Count bytes as unsigned bytes: 0 when equal, 1 when Buffer1's
// first differing byte is greater, -1 when smaller; the sign inverted when
// Descending. An absent Buffer1 gives 1 and an absent Buffer2 -1, whatever
// Descending says.
inline int CompareBuffers(const void* Buffer1, const void* Buffer2, std::uint16_t Count,
                          bool Descending) {
  if (Buffer1 == nullptr) return 1;
  if (Buffer2 == nullptr) return -1;
  const int r = std::memcmp(Buffer1, Buffer2, Count);
  const int sign = (r > 0) - (r < 0);
  return Descending ? -sign : sign;
}

// The number of leading bytes two keys share: at most Count and never above
// 254 (what the key compression of index pages can record).
int SamePrefixLength(const void* Key1, const void* Key2, int Count);

// The number of zero bytes at the end of a key, counted backwards from
// KeyEnd, the address of its last byte: at most Count and never above 254.
int ZeroSuffixLength(const void* KeyEnd, int Count);

// Writes Count zero bytes.
inline void ClearBytes(void* Buffer, std::uint8_t Count) {
  std::memset(Buffer, 0, Count);
}

// The bytes a field's key form takes: 8 for BCD, otherwise its data size.
std::uint16_t KeyFormSize(std::uint8_t DataType, std::uint16_t DataSize);

// How the texts of string fields enter a key.
struct TKeyTextOptions {
  bool CaseInsensitive = false;  // upper-case under the locale first
  std::uint32_t LocaleID = 0;    // the table's locale; 0 for none
};

// Writes the key form (KeyFormSize bytes) of one field. Value points at the
// field's DataSize bytes as the record holds them (little-endian numbers, a
// TBcd for BCD, a zero-terminated text for a string); nullptr stands for a
// blank field, which encodes the zero value.
void FieldValueToKeyForm(std::uint8_t DataType, std::uint16_t DataSize, const void* Value,
                         const TKeyTextOptions& Text, void* Dest);

// One key field of a record.
struct TKeyFieldValue {
  std::uint8_t DataType;
  std::uint16_t DataSize;
  const void* Value;  // the field's bytes in the record; nullptr when blank
};

// The bytes a whole key of these fields takes.
std::size_t WholeKeySize(std::span<const TKeyFieldValue> Fields, bool Unique);

// Builds the whole key of one record into Key: zero-fills it, then writes
// each field's presence byte and key form and, when the index is not
// unique, RecordID in the integer form. False, with nothing written, when
// Key is shorter than WholeKeySize; bytes beyond it stay zero.
bool BuildWholeKey(std::span<const TKeyFieldValue> Fields, const TKeyTextOptions& Text, bool Unique,
                   std::int32_t RecordID, std::span<std::uint8_t> Key);

}  // namespace vortaq
