/*
 * Converts between packed decimal TBcd values and Currency, a 64-bit count of ten-thousandths.
 * Both directions scale in 128-bit integers, without floating point. Reading rounds figures past
 * the fourth decimal half to even and leaves zero in the result when it fails; writing rounds ties
 * away from zero and right-aligns the digits.
 */
#include "library/bcd.h"

#include "core/int128.h"

#include <cstring>
#include <limits>

namespace vortaq {
namespace {

// Even positions are the high half of a byte: in bytes 0x12 0x34, position 2 gives 3.
int Nibble(const TBcd& b, int i) {
  std::uint8_t byte = b.Fraction[i / 2];
  return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

}  // namespace

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  value = 0;
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  if (precision == 0) return true;
  if (precision > 64 || places > precision) return false;
  // Ten-thousandths, with the figures past the fourth decimal kept apart
  // for rounding.
  Int128 units = 0;
  const int intDigits = precision - places;
  for (int i = 0; i < intDigits + (places < 4 ? places : 4); ++i) {
    int d = Nibble(bcd, i);
    if (d > 9) return false;
    units = units * 10 + d;
    // Stopping at 2^80 leaves room in Int128 for the factors of ten applied below.
    if (units > (static_cast<Int128>(1) << 80)) return false;
  }
  for (int i = places; i < 4; ++i) units *= 10;
  if (places > 4) {
    int first = Nibble(bcd, intDigits + 4);
    bool restNonZero = false;
    for (int i = intDigits + 4; i < precision; ++i) {
      int d = Nibble(bcd, i);
      if (d > 9) return false;
      if (i > intDigits + 4 && d != 0) restNonZero = true;
    }
    // Ties go to the even neighbour: 0.12345 stays 1234, while 0.12355 becomes 1236.
    if (first > 5 || (first == 5 && (restNonZero || (units & 1) != 0))) ++units;
  }
  if (negative) units = -units;
  if (units > std::numeric_limits<std::int64_t>::max() ||
      units < std::numeric_limits<std::int64_t>::min())
    return false;
  value = static_cast<Currency>(units);
  return true;
}

Currency BCDToCurrOrZero(const TBcd& bcd) {
  Currency v;
  return BCDToCurr(bcd, v) ? v : 0;
}

void CurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value) {
  if (decimals > 32) decimals = 32;
  std::memset(&bcd, 0, sizeof bcd);
  const bool negative = value < 0;
  // Magnitude in ten-thousandths, safe for the lowest value.
  UInt128 mag = negative ? static_cast<UInt128>(-(static_cast<Int128>(value)))
                                   : static_cast<UInt128>(value);
  // Bring to exactly `decimals` places.
  if (decimals < 4) {
    UInt128 div = 1;
    for (int d = decimals; d < 4; ++d) div *= 10;
    const UInt128 rem = mag % div;
    mag /= div;
    if (rem * 2 >= div) ++mag;
  }
  for (int d = 4; d < decimals; ++d) mag *= 10;
  bcd.Precision = 32;
  // A negative value that rounds to nothing loses its sign, so no minus zero is written.
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative && mag != 0 ? 0x80 : 0) | decimals);
  // Filled from position 31 backwards; positions not reached keep the zeros set above.
  for (int i = 31; i >= 0 && mag != 0; --i) {
    int digit = static_cast<int>(mag % 10);
    mag /= 10;
    if (i % 2 == 0) bcd.Fraction[i / 2] |= static_cast<std::uint8_t>(digit << 4);
    else bcd.Fraction[i / 2] |= static_cast<std::uint8_t>(digit);
  }
}

}  // namespace vortaq
