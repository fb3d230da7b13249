// Conversion between the packed-decimal value (TBcd) and currency.
//
// The engine computes every BCD value through currency, a signed 64-bit
// count of ten-thousandths, and writes BCDs with precision 32: 32 − d
// integer figures, then d decimal figures, the figures left-aligned two to
// a byte, most significant first. Readers accept precisions up to 64.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/data_types.h"

namespace vortaq {

// The currency value of a BCD. 0 when its precision is 0, and when the BCD
// is malformed (a figure above 9, a precision above 64, more places than
// figures) or its value lies outside the currency range. Decimals beyond
// the fourth are rounded half to even.
Currency BCDToCurrOrZero(const TBcd& bcd);

// Same, telling failure (false, value 0) apart from a zero value.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// The BCD of a currency value with precision 32 and `decimals` places
// (0 to 32; more count as 32). With fewer than 4 places the value is
// rounded half away from zero to those places. False, and the BCD of 0
// with those places, when the integer part does not fit in 32 − decimals
// figures (possible from 18 places on), and when the rounding leaves the
// currency range (values within half a unit of the last place of either
// end), so that every BCD written reads back with BCDToCurr.
bool TryCurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value);

// As TryCurrToBCDWithDecimals, but a value whose integer part does not fit
// is written exactly with as many places as leave room for it, so the BCD
// never holds a wrong value. A value that the rounding would carry past the
// currency range raises EInvalidOp, as currency rounding does, and leaves
// the BCD of 0 with those places.
void CurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value);

// The value BCDToCurr reads back from what CurrToBCDWithDecimals writes of
// a value with those places, without writing it: false where that raises
// EInvalidOp. Running totals kept in currency stay what a BCD would hold.
bool CurrAtPlaces(std::uint8_t decimals, Currency value, Currency& held);

// The figures of a BCD in the form the engine writes (precision 32) with at
// most four places and at most min(16, 14 + places) figures, so that its
// value lies well inside the currency range: the figures packed two to a
// byte as one number, most significant first. Two such values of the same
// places order as their (Negative, Figures) pairs order, without decoding.
struct TPackedFigures {
  std::uint64_t Figures = 0;
  std::uint8_t Places = 0;
  bool Negative = false;  // never for zero
};

// Whether a BCD's bytes (sizeof(TBcd) of them) are of that form; if so,
// Packed holds them. Any other BCD goes through BCDToCurr.
inline bool PackedFiguresOf(const std::uint8_t* Bcd, TPackedFigures& Packed) {
  const std::uint8_t places = Bcd[1] & 0x3F;
  if (Bcd[0] != 32 || places > 4) return false;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, Bcd + 2, sizeof high);
  std::memcpy(&low, Bcd + 10, sizeof low);
  if (high != 0) return false;
  if constexpr (std::endian::native == std::endian::little) low = __builtin_bswap64(low);
  // A figure above 9 carries when 6 is added to it: a carry shows in the
  // sum's bits at the figures' edges, or past the top.
  constexpr std::uint64_t kSixes = 0x6666666666666666ull;
  const std::uint64_t sum = low + kSixes;
  if (sum < low || ((sum ^ low ^ kSixes) & 0x1111111111111110ull) != 0) return false;
  if (places < 2 && (low >> (4 * (14 + places))) != 0) return false;
  Packed.Figures = low;
  Packed.Places = places;
  Packed.Negative = (Bcd[1] & 0x80) != 0 && low != 0;
  return true;
}

// The number packed figures hold (at most 16 figures).
inline std::uint64_t PackedFiguresNumber(std::uint64_t Figures) {
  std::uint64_t x =
      ((Figures >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10 + (Figures & 0x0F0F0F0F0F0F0F0Full);
  x = ((x >> 8) & 0x00FF00FF00FF00FFull) * 100 + (x & 0x00FF00FF00FF00FFull);
  x = ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000 + (x & 0x0000FFFF0000FFFFull);
  return (x >> 32) * 100000000ull + (x & 0xFFFFFFFFull);
}

// The currency value of packed figures, as BCDToCurr reads their BCD.
inline Currency PackedFiguresValue(const TPackedFigures& Packed) {
  constexpr std::uint64_t kScale[] = {10000, 1000, 100, 10, 1};
  const std::uint64_t units = PackedFiguresNumber(Packed.Figures) * kScale[Packed.Places];
  return Packed.Negative ? -static_cast<Currency>(units) : static_cast<Currency>(units);
}

// The packed figures of a currency value at `places` (0 to 4); false when
// the value has figures past those places or more figures than
// PackedFiguresOf takes.
bool PackedFiguresAt(Currency value, std::uint8_t places, TPackedFigures& Packed);

// The order of two packed values of the same places: -1, 0 or 1.
inline int ComparePackedFigures(const TPackedFigures& A, const TPackedFigures& B) {
  if (A.Negative != B.Negative) return A.Negative ? -1 : 1;
  const int c = A.Figures < B.Figures ? -1 : (B.Figures < A.Figures ? 1 : 0);
  return A.Negative ? -c : c;
}

}  // namespace vortaq
