// Reading and writing the values of expression nodes, for the evaluator,
// the operators, the conversions and the functions (private to the
// expression code).
//
// A node's value buffer may be absent (a NULL constant with DataSize 0 has
// none): readers then see zero bytes, and writers first give the node a
// buffer large enough for what they write. Loads and stores go through
// memcpy, so values need no alignment; the engine's forms are little-endian,
// as the platform is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/data_types.h"
#include "library/expression/exp_token.h"
#include "library/values/bcd.h"

namespace vortaq::expvalue {

// Zero bytes standing in for an absent buffer; wide enough for any fixed
// form (the 34-byte BCD is the widest).
inline constexpr std::uint8_t kZeroBytes[64] = {};

template <typename T>
inline T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline const std::uint8_t* Bytes(const TExpToken& t) {
  return t.Value() != nullptr ? t.Value() : kZeroBytes;
}

// The node's buffer with room for at least n bytes.
inline std::uint8_t* Room(TExpToken& t, std::int32_t n) {
  if (t.Value() == nullptr || t.ValueBufferSize() < n) t.SetValueBufferSize(n < 1 ? 1 : n);
  return t.Value();
}

// Zeroes the node's value over its DataSize (at least n bytes).
inline void ZeroValue(TExpToken& t, std::int32_t n = 0) {
  const std::int32_t size = t.DataSize() > n ? t.DataSize() : n;
  if (size <= 0) return;
  std::memset(Room(t, size), 0, static_cast<std::size_t>(size));
}

inline bool IsIntegerType(std::uint8_t type) {
  return type == ftSmallInt || type == ftInteger || type == ftWord || type == ftLargeInt;
}
inline bool IsNumericType(std::uint8_t type) {
  return IsIntegerType(type) || type == ftFloat || type == ftBCD;
}
inline bool IsTextType(std::uint8_t type) {
  return type == ftString || type == ftBlob;
}
inline bool IsBytesType(std::uint8_t type) {
  return type == ftBytes || type == ftVarBytes;
}

// An integer value of any of the four integer types, widened exactly.
inline std::int64_t LoadInteger(std::uint8_t type, const std::uint8_t* p) {
  switch (type) {
    case ftSmallInt:
      return Load<std::int16_t>(p);
    case ftInteger:
      return Load<std::int32_t>(p);
    case ftWord:
      return Load<std::uint16_t>(p);
    case ftLargeInt:
      return Load<std::int64_t>(p);
    default:
      return 0;
  }
}

// The currency value of a BCD (0 for a precision of 0 or a malformed one).
inline Currency LoadCurrency(const std::uint8_t* p) {
  TBcd bcd;
  std::memcpy(&bcd, p, sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

inline void StoreCurrency(std::uint8_t* p, Currency value, std::uint8_t decimals) {
  TBcd bcd;
  CurrToBCDWithDecimals(decimals, bcd, value);
  std::memcpy(p, &bcd, sizeof bcd);
}

// The 16-bit truth value: anything but 0 is true.
inline bool IsTrue(const TExpToken& t) {
  return Load<std::uint16_t>(Bytes(t)) != 0;
}

// The text of a string or BLOB node: up to its first zero byte, never past
// DataSize or the buffer.
inline std::string_view Text(const TExpToken& t) {
  if (t.Value() == nullptr || t.DataSize() <= 0) return {};
  const std::int32_t limit =
      t.DataSize() < t.ValueBufferSize() ? t.DataSize() : t.ValueBufferSize();
  const char* s = t.ValueText();
  return std::string_view(s, strnlen(s, static_cast<std::size_t>(limit)));
}

}  // namespace vortaq::expvalue
