#include "library/values/bcd.h"

#include <cstring>

#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

constexpr int kWrittenPrecision = 32;

constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000};

int Nibble(const TBcd& b, int i) {
  const std::uint8_t byte = b.Fraction[i / 2];
  return (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
}

// Figures of a value, most significant first, with room for the widest
// a BCD takes (19 integer and fraction figures and 28 zeros past them).
struct TFigures {
  char Text[64];
  int Size = 0;
};

// The value's magnitude rounded half away from zero to `decimals` places
// (below 4), in ten-thousandths. False when that carries it past the
// currency range, where no reader could take it back.
bool RoundedMagnitude(Currency value, int decimals, std::uint64_t& mag, bool& negative) {
  negative = value < 0;
  mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                 : static_cast<std::uint64_t>(value);
  if (decimals >= 4) return true;
  const std::uint64_t div = kPowersOfTen[4 - decimals];
  const std::uint64_t rem = mag % div;
  mag /= div;
  if (rem >= div - rem) ++mag;
  // mag * div stays below 2^63 + div, so the product cannot wrap.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  mag *= div;
  return mag <= limit;
}

// Figures of the value at exactly `decimals` places: integer figures without
// leading zeros (none for 0), then `decimals` fraction figures.
bool ScaledFigures(Currency value, int decimals, TFigures& figures, bool& negative) {
  std::uint64_t mag = 0;
  if (!RoundedMagnitude(value, decimals, mag, negative)) return false;
  if (decimals < 4) mag /= kPowersOfTen[4 - decimals];
  char digits[20];
  int count = 0;
  for (; mag != 0; mag /= 10) digits[count++] = static_cast<char>('0' + mag % 10);
  if (count == 0) negative = false;
  const int have = decimals < 4 ? decimals : 4;
  int size = 0;
  for (int k = count; k < have; ++k) figures.Text[size++] = '0';
  while (count > 0) figures.Text[size++] = digits[--count];
  for (int k = 4; k < decimals; ++k) figures.Text[size++] = '0';
  figures.Size = size;
  return true;
}

void WriteFigures(TBcd& bcd, const char* figures, int size, int decimals, bool negative) {
  std::memset(&bcd, 0, sizeof bcd);
  bcd.Precision = kWrittenPrecision;
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? 0x80 : 0) | decimals);
  // Right-align the figures in the 32 places.
  const int start = kWrittenPrecision - size;
  for (int k = 0; k < size; ++k) {
    const int i = start + k;
    const auto digit = static_cast<std::uint8_t>(figures[k] - '0');
    bcd.Fraction[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
  }
}

enum class Fit { ok, tooManyFigures, outOfRange };

// Writes the value, or the BCD of 0 with those places when it does not fit.
Fit WriteValue(std::uint8_t decimals, TBcd& bcd, Currency value) {
  const int d = decimals > kWrittenPrecision ? kWrittenPrecision : decimals;
  bool negative = false;
  TFigures figures;
  Fit fit = Fit::ok;
  if (!ScaledFigures(value, d, figures, negative)) {
    fit = Fit::outOfRange;
  } else if (figures.Size > kWrittenPrecision) {
    fit = Fit::tooManyFigures;
  }
  if (fit == Fit::ok) {
    WriteFigures(bcd, figures.Text, figures.Size, d, negative);
  } else {
    WriteFigures(bcd, figures.Text, 0, d, false);
  }
  return fit;
}

// Whether both figures of a byte are decimal ones.
bool DecimalByte(std::uint8_t Byte) {
  return (Byte >> 4) <= 9 && (Byte & 0x0F) <= 9;
}

}  // namespace

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  // The form the engine writes for money: one word of figures.
  TPackedFigures packed;
  if (PackedFiguresOf(reinterpret_cast<const std::uint8_t*>(&bcd), packed)) {
    value = PackedFiguresValue(packed);
    return true;
  }
  value = 0;
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  if (precision == 0) return true;
  if (precision > 64 || places > precision) return false;
  const int whole = precision / 2;
  for (int b = 0; b < whole; ++b)
    if (!DecimalByte(bcd.Fraction[b])) return false;
  if (precision % 2 != 0 && (bcd.Fraction[whole] >> 4) > 9) return false;
  // Ten-thousandths, with the figures past the fourth decimal kept apart
  // for rounding. More than 19 figures past the leading zeros are at least
  // 10^19, beyond either end of the range.
  const int intDigits = precision - places;
  const int kept = intDigits + (places < 4 ? places : 4);
  int i = 0;
  while (i + 2 <= kept && bcd.Fraction[i / 2] == 0) i += 2;
  while (i < kept && Nibble(bcd, i) == 0) ++i;
  if (kept - i > 19) return false;
  std::uint64_t units = 0;
  for (; i < kept; ++i) units = units * 10 + static_cast<unsigned>(Nibble(bcd, i));
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (places < 4) {
    const std::uint64_t scale = kPowersOfTen[4 - places];
    if (units > limit / scale) return false;
    units *= scale;
  } else if (places > 4) {
    const int first = Nibble(bcd, kept);
    bool restNonZero = false;
    for (int k = kept + 1; k < precision && !restNonZero; ++k) restNonZero = Nibble(bcd, k) != 0;
    if (first > 5 || (first == 5 && (restNonZero || (units & 1) != 0))) ++units;
  }
  if (units > limit) return false;
  value = negative ? static_cast<Currency>(std::uint64_t{0} - units) : static_cast<Currency>(units);
  return true;
}

Currency BCDToCurrOrZero(const TBcd& bcd) {
  Currency v;
  return BCDToCurr(bcd, v) ? v : 0;
}

bool PackedFiguresAt(Currency value, std::uint8_t places, TPackedFigures& Packed) {
  if (places > 4) return false;
  const std::uint64_t scale = kPowersOfTen[4 - places];
  const bool negative = value < 0;
  const std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  if (mag % scale != 0) return false;
  std::uint64_t units = mag / scale;
  const int most = places < 2 ? 14 + places : 16;
  std::uint64_t figures = 0;
  for (int k = 0; units != 0; ++k, units /= 10) {
    if (k == most) return false;
    figures |= (units % 10) << (4 * k);
  }
  Packed.Figures = figures;
  Packed.Places = places;
  Packed.Negative = negative && figures != 0;
  return true;
}

bool TryCurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value) {
  return WriteValue(decimals, bcd, value) == Fit::ok;
}

bool CurrAtPlaces(std::uint8_t decimals, Currency value, Currency& held) {
  std::uint64_t mag = 0;
  bool negative = false;
  if (!RoundedMagnitude(value, decimals, mag, negative)) return false;
  held = negative ? static_cast<Currency>(std::uint64_t{0} - mag) : static_cast<Currency>(mag);
  return true;
}

void CurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value) {
  const Fit fit = WriteValue(decimals, bcd, value);
  if (fit == Fit::ok) return;
  if (fit == Fit::outOfRange) throw EInvalidOp();
  // Only places beyond the fourth can crowd out integer figures, and those
  // are zeros: drop them until the integer part fits (at most 15 figures
  // plus 4 decimals always do).
  bool negative = false;
  TFigures figures;
  ScaledFigures(value, 4, figures, negative);
  const int room = kWrittenPrecision - figures.Size;
  for (int k = 0; k < room; ++k) figures.Text[figures.Size++] = '0';
  WriteFigures(bcd, figures.Text, figures.Size, 4 + (room < 0 ? 0 : room), negative);
}

}  // namespace vortaq
