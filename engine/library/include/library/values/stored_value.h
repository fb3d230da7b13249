// The stored forms of date, time and timestamp field values in a record or
// value buffer, little-endian: a date is the 32-bit day number, a time the
// 32-bit milliseconds since midnight, a timestamp the double day number ×
// 86400000 + milliseconds of the day. The loaders check what they read:
// a day number outside 1..9999-12-31, a time outside the day, or a
// timestamp outside those days is refused; a timestamp is rounded to the
// nearest millisecond.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "library/values/day_number.h"

namespace vortaq {

// Whole-word loads and stores where the host is little-endian, as the
// stored forms are; byte by byte elsewhere.
inline void StoreLE32(unsigned char* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
inline std::uint32_t LoadLE32(const unsigned char* p) {
  std::uint32_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  }
  return v;
}
inline void StoreLE64(unsigned char* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
  }
}
inline std::uint64_t LoadLE64(const unsigned char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return v;
}
inline void StoreDoubleLE(unsigned char* p, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  StoreLE64(p, v);
}
inline double LoadDoubleLE(const unsigned char* p) {
  const std::uint64_t v = LoadLE64(p);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

inline void StoreDateValue(unsigned char* p, std::int32_t dayNumber) {
  StoreLE32(p, static_cast<std::uint32_t>(dayNumber));
}
inline void StoreTimeValue(unsigned char* p, std::int32_t msOfDay) {
  StoreLE32(p, static_cast<std::uint32_t>(msOfDay));
}
inline void StoreTimeStampValue(unsigned char* p, std::int32_t dayNumber, std::int32_t msOfDay) {
  StoreDoubleLE(p, static_cast<double>(dayNumber) * kMSecsPerDay + msOfDay);
}

bool LoadDateValue(const unsigned char* p, std::int32_t& dayNumber);
bool LoadTimeValue(const unsigned char* p, std::int32_t& msOfDay);
bool LoadTimeStampValue(const unsigned char* p, std::int32_t& dayNumber, std::int32_t& msOfDay);

}  // namespace vortaq
