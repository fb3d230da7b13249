/*
 * Checks the conversion between Currency, an integer count of ten-thousandths, and the packed
 * decimal TBcd.
 */
#include "library/bcd.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vortaq {
namespace {

TEST(Bcd, WritesPrecision32WithTheGivenPlaces) {
  TBcd b;
  CurrToBCDWithDecimals(2, b, 15000);  // 1.5
  // Of 32 digits, 30 precede the point. Packed two to a byte from byte 2, they put the units in
  // the low half of byte 16.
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
  // The high half, A, is not a decimal digit.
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
