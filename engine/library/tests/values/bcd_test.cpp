#include "library/values/bcd.h"

#include <gtest/gtest.h>

#include <cstring>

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
