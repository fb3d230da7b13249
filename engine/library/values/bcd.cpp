#include "library/values/bcd.h"

#include <cstring>
#include <string>

#include "base/int128.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

constexpr int kWrittenPrecision = 32;

int Nibble(const TBcd& b, int i) {
  const std::uint8_t byte = b.Fraction[i / 2];
  return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

// Figures of the value at exactly `decimals` places: integer figures without
// leading zeros (none for 0), then `decimals` fraction figures. False when
// rounding to fewer than 4 places carries the value past the currency range,
// where no reader could take it back.
bool ScaledFigures(Currency value, int decimals, std::string& figures, bool& negative) {
  negative = value < 0;
  std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                               : static_cast<std::uint64_t>(value);
  if (decimals < 4) {
    std::uint64_t div = 1;
    for (int d = decimals; d < 4; ++d) div *= 10;
    const std::uint64_t rem = mag % div;
    mag /= div;
    if (rem >= div - rem) ++mag;  // half away from zero
    // mag * div stays below 2^63 + div, so the product cannot wrap.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (mag * div > limit) return false;
  }
  figures = mag == 0 ? std::string() : std::to_string(mag);
  const int have = decimals < 4 ? decimals : 4;
  if (static_cast<int>(figures.size()) < have)
    figures.insert(0, static_cast<std::size_t>(have - static_cast<int>(figures.size())), '0');
  if (decimals > 4) figures.append(static_cast<std::size_t>(decimals - 4), '0');
  if (mag == 0) negative = false;
  return true;
}

void WriteFigures(TBcd& bcd, const std::string& figures, int decimals, bool negative) {
  std::memset(&bcd, 0, sizeof bcd);
  bcd.Precision = kWrittenPrecision;
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? 0x80 : 0) | decimals);
  // Right-align the figures in the 32 places.
  const int start = kWrittenPrecision - static_cast<int>(figures.size());
  for (int k = 0; k < static_cast<int>(figures.size()); ++k) {
    const int i = start + k;
    const auto digit = static_cast<std::uint8_t>(figures[static_cast<std::size_t>(k)] - '0');
    bcd.Fraction[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
}

enum class Fit { ok, tooManyFigures, outOfRange };

// Writes the value, or the BCD of 0 with those places when it does not fit.
Fit WriteValue(std::uint8_t decimals, TBcd& bcd, Currency value) {
  const int d = decimals > kWrittenPrecision ? kWrittenPrecision : decimals;
  bool negative = false;
  std::string figures;
  Fit fit = Fit::ok;
  if (!ScaledFigures(value, d, figures, negative)) {
    fit = Fit::outOfRange;
  } else if (static_cast<int>(figures.size()) > kWrittenPrecision) {
    fit = Fit::tooManyFigures;
  }
  if (fit == Fit::ok) {
    WriteFigures(bcd, figures, d, negative);
  } else {
    WriteFigures(bcd, std::string(), d, false);
  }
  return fit;
}

}  // namespace

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  value = 0;
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  if (precision == 0) return true;
  if (precision > 64 || places > precision) return false;
  for (int i = 0; i < precision; ++i)
    if (Nibble(bcd, i) > 9) return false;
  // Ten-thousandths, with the figures past the fourth decimal kept apart
  // for rounding.
  const int intDigits = precision - places;
  const int kept = intDigits + (places < 4 ? places : 4);
  UInt128 units = 0;
  for (int i = 0; i < kept; ++i) {
    units = units * 10 + static_cast<unsigned>(Nibble(bcd, i));
    if (units > (UInt128{1} << 80)) return false;
  }
  for (int i = places; i < 4; ++i) units *= 10;
  if (places > 4) {
    const int first = Nibble(bcd, kept);
    bool restNonZero = false;
    for (int i = kept + 1; i < precision; ++i) restNonZero |= Nibble(bcd, i) != 0;
    if (first > 5 || (first == 5 && (restNonZero || (units & 1) != 0))) ++units;
  }
  const UInt128 limit = negative ? UInt128{1} << 63 : (UInt128{1} << 63) - 1;
  if (units > limit) return false;
  const auto mag = static_cast<std::uint64_t>(units);
  value = negative ? static_cast<Currency>(std::uint64_t{0} - mag) : static_cast<Currency>(mag);
  return true;
}

Currency BCDToCurrOrZero(const TBcd& bcd) {
  Currency v;
  return BCDToCurr(bcd, v) ? v : 0;
}

bool TryCurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value) {
  return WriteValue(decimals, bcd, value) == Fit::ok;
}

void CurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value) {
  const Fit fit = WriteValue(decimals, bcd, value);
  if (fit == Fit::ok) return;
  if (fit == Fit::outOfRange) throw EInvalidOp();
  // Only places beyond the fourth can crowd out integer figures, and those
  // are zeros: drop them until the integer part fits (at most 15 figures
  // plus 4 decimals always do).
  bool negative = false;
  std::string figures;
  ScaledFigures(value, 4, figures, negative);
  const int room = kWrittenPrecision - static_cast<int>(figures.size());
  WriteFigures(bcd, figures + std::string(static_cast<std::size_t>(room < 0 ? 0 : room), '0'),
               4 + (room < 0 ? 0 : room), negative);
}

}  // namespace vortaq
