#include "library/values/bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "base/int128.h"
#include "library/values/currency.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

TEST(Bcd, WritesPrecision32WithTheGivenPlaces) {
  TBcd b;
  CurrToBCDWithDecimals(2, b, 15000);  // 1.5
  std::uint8_t want[34] = {0x20, 0x02};
  want[16] = 0x01;
  want[17] = 0x50;
  EXPECT_EQ(std::memcmp(&b, want, 34), 0);
  EXPECT_EQ(BCDToCurrOrZero(b), 15000);
}

TEST(Bcd, RoundTripsThroughCurrency) {
  const Currency values[] = {0, 1, -1, 12345678, -15000, INT64_MAX, INT64_MIN + 1, INT64_MIN};
  for (Currency v : values) {
    TBcd b;
    CurrToBCDWithDecimals(4, b, v);
    EXPECT_EQ(BCDToCurrOrZero(b), v) << v;
  }
}

// What a BCD with `places` places can hold of a value: the value rounded half
// away from zero to those places, or nothing when that leaves the currency
// range or the integer part does not fit in 32 − places figures.
std::optional<Currency> Representable(int places, Currency value) {
  Int128 v = value;
  if (places < 4) {
    Int128 unit = 1;
    for (int d = places; d < 4; ++d) unit *= 10;
    const Int128 half = unit / 2;
    v = (v >= 0 ? (v + half) / unit : (v - half) / unit) * unit;
    if (v > kMaxCurrency || v < kMinCurrency) return std::nullopt;
  }
  Int128 integer = v < 0 ? -(v / 10000) : v / 10000;
  int figures = 0;
  for (; integer != 0; integer /= 10) ++figures;
  if (figures > 32 - (places > 32 ? 32 : places)) return std::nullopt;
  return static_cast<Currency>(v);
}

// The ends of the currency range and the values around the points where
// rounding to 0 to 3 places starts to leave it.
const Currency kNearEnds[] = {
    kMaxCurrency,       kMaxCurrency - 1,   kMaxCurrency - 2,   kMaxCurrency - 3,
    kMaxCurrency - 307, kMaxCurrency - 308, kMaxCurrency - 807, kMaxCurrency - 808,
    kMinCurrency,       kMinCurrency + 1,   kMinCurrency + 3,   kMinCurrency + 4,
    kMinCurrency + 308, kMinCurrency + 309, kMinCurrency + 808, kMinCurrency + 809};

TEST(Bcd, RangeEndsReadBackAtEveryNumberOfPlaces) {
  for (int places = 0; places <= 40; ++places) {
    const auto d = static_cast<std::uint8_t>(places);
    for (Currency v : kNearEnds) {
      const std::optional<Currency> want = Representable(places, v);
      TBcd b;
      const bool written = TryCurrToBCDWithDecimals(d, b, v);
      EXPECT_EQ(written, want.has_value()) << places << " places, " << v;
      Currency back = 1;
      EXPECT_TRUE(BCDToCurr(b, back)) << places << " places, " << v;
      EXPECT_EQ(back, want.value_or(0)) << places << " places, " << v;
      EXPECT_EQ(b.SignSpecialPlaces & 0x3F, places > 32 ? 32 : places);

      // The plain form writes the same, refuses what rounding carries out
      // of range, and writes the rest exactly with fewer places.
      TBcd p;
      if (places < 4 && !want) {
        EXPECT_THROW(CurrToBCDWithDecimals(d, p, v), EInvalidOp) << places << " places, " << v;
        EXPECT_EQ(BCDToCurrOrZero(p), 0);
      } else {
        CurrToBCDWithDecimals(d, p, v);
        ASSERT_TRUE(BCDToCurr(p, back)) << places << " places, " << v;
        EXPECT_EQ(back, want ? *want : v) << places << " places, " << v;
      }
    }
  }
}

TEST(Bcd, RoundingPastTheRangeIsRefused) {
  struct Case {
    std::uint8_t places;
    Currency value;
    bool written;
  };
  const Case cases[] = {
      {0, kMaxCurrency, false},         // 922337203685477.5807 -> ...478
      {0, 9223372036854774999, true},   // ...477.4999 -> ...477
      {0, 9223372036854775000, false},  // ...477.5 -> ...478
      {1, 9223372036854775499, true},   // ...477.5499 -> ...477.5
      {1, 9223372036854775500, false},  // ...477.55 -> ...477.6
      {2, kMaxCurrency, true},          // -> ...477.58, still in range
      {2, kMinCurrency, true},          // -> -...477.58
      {3, 9223372036854775804, true},   // -> ...477.580
      {3, 9223372036854775805, false},  // -> ...477.581
      {3, kMinCurrency + 4, true},      // -...477.5804 -> -...477.580
      {3, kMinCurrency + 3, false},     // -...477.5805 -> -...477.581
      {0, kMinCurrency + 808, false},   // -...477.5000 -> -...478
      {0, kMinCurrency + 809, true},    // -...477.4999 -> -...477
      {4, kMaxCurrency, true},         {4, kMinCurrency, true},
  };
  for (const Case& c : cases) {
    TBcd b;
    EXPECT_EQ(TryCurrToBCDWithDecimals(c.places, b, c.value), c.written)
        << int(c.places) << " places, " << c.value;
  }
}

TEST(Bcd, PrecisionZeroAndMalformedReadAsZero) {
  TBcd b{};
  b.Precision = 0;
  b.Fraction[0] = 0x99;
  EXPECT_EQ(BCDToCurrOrZero(b), 0);
  b.Precision = 2;
  b.Fraction[0] = 0xA1;
  EXPECT_EQ(BCDToCurrOrZero(b), 0);
}

TEST(Bcd, FewerPlacesRoundHalfAwayFromZero) {
  TBcd b;
  CurrToBCDWithDecimals(2, b, -12350);  // -1.235
  EXPECT_EQ(BCDToCurrOrZero(b), -12400);
  CurrToBCDWithDecimals(0, b, 25000);
  EXPECT_EQ(BCDToCurrOrZero(b), 30000);
}

}  // namespace
}  // namespace vortaq

namespace vortaq {
namespace {

TEST(Bcd, ManyDecimalsNeverOverflow) {
  TBcd b;
  // 17 places leave 15 integer figures: the largest currency still fits.
  ASSERT_TRUE(TryCurrToBCDWithDecimals(17, b, INT64_MAX));
  EXPECT_EQ(BCDToCurrOrZero(b), INT64_MAX);
  ASSERT_TRUE(TryCurrToBCDWithDecimals(17, b, INT64_MIN));
  EXPECT_EQ(BCDToCurrOrZero(b), INT64_MIN);
  // 32 places leave no integer figure: 0.5 fits, 1 does not.
  ASSERT_TRUE(TryCurrToBCDWithDecimals(32, b, 5000));
  EXPECT_EQ(b.SignSpecialPlaces, 32);
  EXPECT_EQ(b.Fraction[0], 0x50);
  EXPECT_EQ(BCDToCurrOrZero(b), 5000);
  EXPECT_FALSE(TryCurrToBCDWithDecimals(32, b, 10000));
  EXPECT_EQ(BCDToCurrOrZero(b), 0);
  // The plain form writes the value exactly with fewer places instead.
  for (std::uint8_t d : {18, 20, 28, 32, 40}) {
    CurrToBCDWithDecimals(d, b, INT64_MAX);
    EXPECT_EQ(b.Precision, 32);
    EXPECT_EQ(BCDToCurrOrZero(b), INT64_MAX) << int(d);
    CurrToBCDWithDecimals(d, b, -123456789);
    EXPECT_EQ(BCDToCurrOrZero(b), -123456789) << int(d);
  }
}

TEST(Bcd, ReadsOtherPrecisionsAndRoundsExtraDecimalsHalfEven) {
  // 1.23455 with precision 6 and 5 places: figures left-aligned.
  TBcd b{};
  b.Precision = 6;
  b.SignSpecialPlaces = 5;
  const std::uint8_t f[] = {0x12, 0x34, 0x55};
  std::memcpy(b.Fraction, f, sizeof f);
  EXPECT_EQ(BCDToCurrOrZero(b), 12346);
  b.Fraction[2] = 0x50;  // 1.23450: even stays
  EXPECT_EQ(BCDToCurrOrZero(b), 12345);
  b.Fraction[1] = 0x35;  // 1.23550
  EXPECT_EQ(BCDToCurrOrZero(b), 12355);
  b.SignSpecialPlaces = 0x80 | 5;
  EXPECT_EQ(BCDToCurrOrZero(b), -12355);
  // A value beyond the currency range, a bad figure beyond the kept ones,
  // a precision above 64: all read as 0.
  TBcd big{};
  big.Precision = 20;
  big.Fraction[0] = 0x10;  // 10^19
  EXPECT_EQ(BCDToCurrOrZero(big), 0);
  b.Fraction[2] = 0x5A;
  Currency c = 1;
  EXPECT_FALSE(BCDToCurr(b, c));
  EXPECT_EQ(c, 0);
  b.Fraction[2] = 0x50;
  b.Precision = 65;
  EXPECT_FALSE(BCDToCurr(b, c));
}

TEST(Bcd, NegativeZeroHasNoSign) {
  TBcd b;
  CurrToBCDWithDecimals(2, b, -49);  // -0.0049 rounds to 0.00
  EXPECT_EQ(b.SignSpecialPlaces, 2);
  CurrToBCDWithDecimals(0, b, -5000);  // -0.5 rounds away to -1
  EXPECT_EQ(b.SignSpecialPlaces, 0x80);
  EXPECT_EQ(BCDToCurrOrZero(b), -10000);
}

}  // namespace
}  // namespace vortaq

namespace vortaq {
namespace {

// The reading of a BCD figure by figure in 128 bits, as the definition
// states it: the figures must all be decimal, the value is taken in
// ten-thousandths with figures past the fourth decimal rounded half to
// even, and it must lie in the currency range.
std::optional<Currency> ReadByFigures(const TBcd& b) {
  const int precision = b.Precision;
  const int places = b.SignSpecialPlaces & 0x3F;
  const bool negative = (b.SignSpecialPlaces & 0x80) != 0;
  if (precision == 0) return Currency{0};
  if (precision > 64 || places > precision) return std::nullopt;
  auto figure = [&](int i) {
    return (i % 2 == 0 ? b.Fraction[i / 2] >> 4 : b.Fraction[i / 2] & 15);
  };
  for (int i = 0; i < precision; ++i)
    if (figure(i) > 9) return std::nullopt;
  UInt128 units = 0;
  const int kept = precision - places + (places < 4 ? places : 4);
  for (int i = 0; i < kept; ++i) {
    units = units * 10 + static_cast<unsigned>(figure(i));
    if (units > (UInt128{1} << 100)) return std::nullopt;
  }
  for (int i = places; i < 4; ++i) units *= 10;
  if (places > 4) {
    bool rest = false;
    for (int i = kept + 1; i < precision; ++i) rest |= figure(i) != 0;
    const int first = figure(kept);
    if (first > 5 || (first == 5 && (rest || (units & 1) != 0))) ++units;
  }
  if (units > (negative ? UInt128{1} << 63 : (UInt128{1} << 63) - 1)) return std::nullopt;
  return negative ? static_cast<Currency>(-static_cast<Int128>(units))
                  : static_cast<Currency>(units);
}

// Random BCDs of every shape (odd precisions, more places than four, long
// runs of leading zeros, a stray figure above 9 now and then) read as the
// figure-by-figure reading does.
TEST(Bcd, ReadsEveryShapeAsFigureByFigure) {
  std::uint64_t seed = 88172645463325252ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 60000; ++round) {
    TBcd b{};
    b.Precision = static_cast<std::uint8_t>(next() % 4 == 0 ? next() % 70 : 32 + next() % 3 - 1);
    const int places = static_cast<int>(next() % 4 == 0 ? next() % 40 : next() % 7);
    b.SignSpecialPlaces = static_cast<std::uint8_t>((next() % 2 != 0 ? 0x80 : 0) | places);
    // Leading zeros up to a random figure, then random figures.
    const int from = static_cast<int>(next() % 65);
    for (int i = from; i < 64; ++i) {
      const int figure =
          next() % 200 == 0 ? 10 + static_cast<int>(next() % 6) : static_cast<int>(next() % 10);
      b.Fraction[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? figure << 4 : figure);
    }
    const std::optional<Currency> want = ReadByFigures(b);
    Currency got = 0;
    ASSERT_EQ(BCDToCurr(b, got), want.has_value()) << round;
    ASSERT_EQ(got, want.value_or(0)) << round;
  }
}

// What is written at each number of places reads back as CurrAtPlaces says,
// and CurrAtPlaces refuses exactly what writing refuses.
TEST(Bcd, CurrAtPlacesIsWhatTheWrittenBcdHolds) {
  std::vector<Currency> values(std::begin(kNearEnds), std::end(kNearEnds));
  for (Currency v : {Currency{0}, Currency{1}, Currency{-1}, Currency{49}, Currency{50},
                     Currency{-50}, Currency{-51}, Currency{5000}, Currency{-15000},
                     Currency{123456789}, Currency{-987654321012}})
    values.push_back(v);
  std::uint64_t seed = 2463534242ull;
  for (int i = 0; i < 2000; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    values.push_back(static_cast<Currency>(seed >> (seed % 50)));
    values.push_back(-static_cast<Currency>(seed >> (seed % 50 + 1)));
  }
  for (Currency v : values) {
    for (int places = 0; places <= 40; ++places) {
      TBcd b;
      bool raised = false;
      try {
        CurrToBCDWithDecimals(static_cast<std::uint8_t>(places), b, v);
      } catch (const EInvalidOp&) {
        raised = true;
      }
      Currency held = 0;
      const bool fits = CurrAtPlaces(static_cast<std::uint8_t>(places), v, held);
      ASSERT_EQ(fits, !raised) << v << " at " << places;
      if (fits) {
        ASSERT_EQ(held, BCDToCurrOrZero(b)) << v << " at " << places;
      }
    }
  }
}

}  // namespace
}  // namespace vortaq

namespace vortaq {
namespace {

// The figures of a value at some places, taken from the written BCD and
// made from the value, are the same where both exist, and order as the
// values do; a value with figures past those places, or more figures than
// the packed form holds, has none made.
TEST(Bcd, PackedFiguresOrderAsTheirValues) {
  std::vector<Currency> values = {0,      1,        -1,        100,      -100,    10000,
                                  -10000, 12345600, -12345600, 99999999, 1000000, -1000000};
  for (int p = 0; p <= 4; ++p) {
    // The largest value of 14 + places (at most 16) figures at those
    // places, and the next one up.
    std::int64_t most = 1;
    for (int k = 0; k < (p < 2 ? 14 + p : 16); ++k) most *= 10;
    std::int64_t scale = 1;
    for (int k = p; k < 4; ++k) scale *= 10;
    for (std::int64_t units : {most - 1, most}) {
      values.push_back(units * scale);
      values.push_back(-units * scale);
    }
  }
  std::uint64_t seed = 362436069ull;
  for (int i = 0; i < 400; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const auto v = static_cast<Currency>(seed >> (12 + seed % 40));
    values.push_back(v - v % 100);
    values.push_back(-(v - v % 10000));
    values.push_back(v);
  }
  for (int places = 0; places <= 4; ++places) {
    SCOPED_TRACE(places);
    std::int64_t scale = 1;
    for (int k = places; k < 4; ++k) scale *= 10;
    for (Currency a : values) {
      TPackedFigures made;
      const bool exact = PackedFiguresAt(a, static_cast<std::uint8_t>(places), made);
      TBcd written;
      const bool fits = TryCurrToBCDWithDecimals(static_cast<std::uint8_t>(places), written, a);
      TPackedFigures read;
      const bool packed =
          fits && PackedFiguresOf(reinterpret_cast<const std::uint8_t*>(&written), read);
      if (a % scale != 0) {
        EXPECT_FALSE(exact) << a;
      } else if (packed) {
        EXPECT_TRUE(exact) << a;
      }
      if (packed) {
        EXPECT_EQ(PackedFiguresValue(read), BCDToCurrOrZero(written)) << a;
        if (exact) {
          EXPECT_EQ(read.Figures, made.Figures) << a;
          EXPECT_EQ(read.Negative, made.Negative) << a;
        }
      }
      if (!exact) continue;
      EXPECT_EQ(PackedFiguresValue(made), a);
      for (Currency b : values) {
        TPackedFigures other;
        if (!PackedFiguresAt(b, static_cast<std::uint8_t>(places), other)) continue;
        ASSERT_EQ(ComparePackedFigures(made, other), a < b ? -1 : (b < a ? 1 : 0)) << a << " " << b;
      }
    }
  }
  // A negative zero's sign is not one.
  TBcd zero{};
  zero.Precision = 32;
  zero.SignSpecialPlaces = 0x82;
  TPackedFigures read;
  ASSERT_TRUE(PackedFiguresOf(reinterpret_cast<const std::uint8_t*>(&zero), read));
  EXPECT_FALSE(read.Negative);
  TPackedFigures made;
  ASSERT_TRUE(PackedFiguresAt(0, 2, made));
  EXPECT_EQ(ComparePackedFigures(read, made), 0);
}

}  // namespace
}  // namespace vortaq
