/*
 * Checks the conversion between calendar dates and day numbers, in which 0001-01-01 is day 1 and
 * 9999-12-31 is kMaxDayNumber. A table of known pairs fixes the absolute numbering, and a pass
 * over the full range shows that encoding and decoding undo each other. Both are needed, because a
 * shift shared by the two functions would survive the round trip. The last test covers dates and
 * numbers that must be refused.
 */
#include "library/values/day_number.h"

#include <gtest/gtest.h>

namespace vortaq {
namespace {
namespace day_number_test {

// Expected values from Python's date.fromordinal().
struct Row {
  std::int32_t day;
  int y, m, d;
};
// The first rows hold the ends of the range, the turn from year 1 to year 2, and 1899-12-30, the
// zero day of TDateTime.
const Row kRows[] = {
    {1, 1, 1, 1},
    {2, 1, 1, 2},
    {365, 1, 12, 31},
    {366, 2, 1, 1},
    {693594, 1899, 12, 30},
    {738950, 2024, 3, 5},
    {3652059, 9999, 12, 31},
    {1358254, 3719, 10, 10},
    {632708, 1733, 4, 18},
    {1656010, 4535, 1, 1},
    {2730218, 7476, 1, 31},
    {202528, 555, 7, 3},
    {303820, 832, 10, 30},
    {3444675, 9432, 3, 14},
    {2247653, 6154, 11, 12},
    {394811, 1081, 12, 15},
    {1533811, 4200, 6, 7},
    {2444391, 6693, 7, 7},
    {243266, 667, 1, 15},
    {2128340, 5828, 3, 13},
    {900510, 2466, 7, 6},
    {157269, 431, 8, 3},
    {360489, 987, 12, 26},
    {1818842, 4980, 10, 26},
    {1753942, 4803, 2, 17},
    {292995, 803, 3, 12},
    {1009414, 2764, 9, 6},
    {380478, 1042, 9, 18},
    {2311260, 6329, 1, 6},
    {1780563, 4876, 1, 6},
    {247928, 679, 10, 21},
    {3468070, 9496, 4, 2},
    {2371685, 6494, 6, 14},
    {519264, 1422, 9, 12},
    {936333, 2564, 8, 4},
    {2645037, 7242, 11, 12},
    {2631646, 7206, 3, 15},
    {2445267, 6695, 11, 30},
    {259469, 711, 5, 28},
    {2420546, 6628, 3, 25},
    {2455939, 6725, 2, 18},
    {1663799, 4556, 4, 29},
    {207993, 570, 6, 19},
    {927285, 2539, 10, 27},
    {195382, 535, 12, 9},
    {2334822, 6393, 7, 11},
    {3600678, 9859, 4, 28},
};

TEST(DayNumber, AgreesWithProlepticGregorianOrdinals) {
  for (const Row& r : kRows) {
    std::int32_t dn = 0;
    ASSERT_TRUE(TryEncodeDayNumber(r.y, r.m, r.d, dn));
    EXPECT_EQ(dn, r.day);
    int y, m, d;
    ASSERT_TRUE(DecodeDayNumber(r.day, y, m, d));
    EXPECT_EQ(y, r.y);
    EXPECT_EQ(m, r.m);
    EXPECT_EQ(d, r.d);
  }
}

TEST(DayNumber, EveryDayRoundTrips) {
  // The ASSERT checks stop at the first bad day, which avoids millions of follow-up failures.
  for (std::int32_t dn = 1; dn <= kMaxDayNumber; dn += 1) {
    int y, m, d;
    ASSERT_TRUE(DecodeDayNumber(dn, y, m, d));
    std::int32_t back = 0;
    ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back));
    ASSERT_EQ(back, dn);
  }
}

TEST(DayNumber, RefusesImpossibleDates) {
  std::int32_t dn;
  EXPECT_FALSE(TryEncodeDayNumber(2024, 2, 30, dn));
  EXPECT_FALSE(TryEncodeDayNumber(2023, 2, 29, dn));
  // A century year is a leap year only when 400 divides it, so 2000 has a 29 February and 1900 has
  // none.
  EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, dn));
  EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, dn));
  // Years outside 1 to 9999 are refused even when month and day are valid.
  EXPECT_FALSE(TryEncodeDayNumber(0, 12, 31, dn));
  EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, dn));
  int y, m, d;
  EXPECT_FALSE(DecodeDayNumber(0, y, m, d));
  EXPECT_FALSE(DecodeDayNumber(kMaxDayNumber + 1, y, m, d));
}

}  // namespace day_number_test
}  // namespace
}  // namespace vortaq
