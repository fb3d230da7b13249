/*
 * Checks rounding, truncation, powers, validity tests and minimum and maximum functions for
 * currency and floats. Currency arguments and results are integers scaled by 10000, so 12350 means
 * 1.235, and the number of places or the exponent comes before the value. Table-driven cases cover
 * the bulk and literal cases the limits. Validity and locale conversions depend on the current
 * format settings, so those tests pin a locale first and keep the pin alive while they call.
 */
#include "library/values/numeric.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "library/values/format_settings.h"
#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace numeric_test {

// Reads at long double precision and without regard to the locale; text that can't be read gives
// 0.
long double ParseLong(const std::string& s) {
  long double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

TEST(Numeric, RoundAndTruncateCurrencyMatchPythonDecimal) {
  const auto rows = testing::ReadCaseTable("round_curr.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    // The columns are the number of places, the scaled value, the rounded result or ERROR, and the
    // truncated result.
    const int n = std::stoi(r[0]);
    const Currency v = std::stoll(r[1]);
    if (r[2] == "ERROR") {
      EXPECT_THROW(RoundCurr(n, v), EInvalidOp) << n << " " << v;
    } else {
      EXPECT_EQ(RoundCurr(n, v), std::stoll(r[2])) << n << " " << v;
    }
    // Checked for the ERROR rows as well: rounding away from zero can leave the 64-bit range, but
    // truncation moves toward zero and cannot.
    EXPECT_EQ(TruncCurr(n, v), std::stoll(r[3])) << n << " " << v;
  }
}

TEST(Numeric, RoundingEdgeCases) {
  EXPECT_EQ(RoundCurr(2, 12350), 12400);
  EXPECT_EQ(RoundCurr(2, -12350), -12400);
  EXPECT_EQ(TruncCurr(2, 12399), 12300);
  // Currency has four decimals, so four or more places leave the value unchanged.
  EXPECT_EQ(RoundCurr(4, 12345), 12345);
  EXPECT_EQ(RoundCurr(9, -12345), -12345);
  EXPECT_EQ(TruncCurr(4, 12345), 12345);
  EXPECT_EQ(RoundCurr(-1, 25000), 30000);  // negative N counts as 0
  // Ties move away from zero. Half to even, which the text readers use for currency, would give 2
  // and -2 here.
  EXPECT_EQ(RoundFloat(0, 2.5L), 3);
  EXPECT_EQ(RoundFloat(0, -2.5L), -3);
  // 0.3 has no exact binary form, so these compare as doubles within a few units in the last
  // place.
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloat(1, 0.26L)), 0.3);
  EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloat(1, -0.26L)), -0.3);
  EXPECT_DOUBLE_EQ(static_cast<double>(TruncFloat(1, -1.99L)), -1.9);
  EXPECT_EQ(TruncFloat(0, -1.99L), -1);
  EXPECT_EQ(RoundFloat(3, 0), 0);
  EXPECT_EQ(TruncFloat(3, 0), 0);
}

TEST(Numeric, RoundAndTruncateFloatMatchPythonDecimal) {
  const auto rows = testing::ReadCaseTable("round_float.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    const int n = std::stoi(r[0]);
    const long double x = ParseLong(r[1]);
    EXPECT_DOUBLE_EQ(static_cast<double>(RoundFloat(n, x)), static_cast<double>(ParseLong(r[2])))
        << n << " " << r[1];
    EXPECT_DOUBLE_EQ(static_cast<double>(TruncFloat(n, x)), static_cast<double>(ParseLong(r[3])))
        << n << " " << r[1];
  }
}

TEST(Numeric, FloatRoutinesAreDefinedEverywhere) {
  const long double big = 1e30L;
  EXPECT_EQ(TruncFloat(0, big), big);  // beyond 64 bits: the float truncated itself
  EXPECT_EQ(TruncFloat(0, -big), -big);
  // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(TruncFloat(2, std::nanl(""))));
  EXPECT_TRUE(std::isnan(RoundFloat(2, std::nanl(""))));
  EXPECT_TRUE(std::isinf(TruncFloat(0, HUGE_VALL)));
  EXPECT_EQ(RoundFloat(25, 1.5L), RoundFloat(20, 1.5L));
  EXPECT_EQ(FloatIntPart(-3.7L), -3);
  EXPECT_EQ(FloatPower(0, 0), 1);
  // The exponent is the first argument: (1, 7) is 7 to the first, and (3, 2) is 2 cubed, 8. Zero
  // to the power zero counts as 1.
  EXPECT_EQ(FloatPower(1, 7), 7);
  EXPECT_EQ(FloatPower(3, 2), 8);
  EXPECT_EQ(FloatPower(5, 0), 0);
}

TEST(Numeric, CurrencyPowerAndIntegerPart) {
  // The exponent is a plain integer, but base and result are scaled, so 10000 here is 1.
  EXPECT_EQ(CurrPower(0, 0), 10000);
  EXPECT_EQ(CurrPower(1, 12345), 12345);
  EXPECT_EQ(CurrPower(3, 0), 0);
  EXPECT_EQ(CurrPower(2, 1000), 100);  // 0.1^2 = 0.01
  EXPECT_EQ(CurrPower(3, 1000), 10);
  EXPECT_EQ(CurrPower(5, 1000), 0);           // 0.00001 rounds to 0
  EXPECT_EQ(CurrPower(3, 100000), 10000000);  // 10^3
  // The base is 100 million. Its cube, 1e24, is far beyond the currency limit of about 9.2e14, and
  // must throw instead of wrapping.
  EXPECT_THROW(CurrPower(3, 1000000000000LL), EInvalidOp);
  // -1.9999 becomes -1, toward zero; rounding down would give -2.
  EXPECT_EQ(CurrIntPart(-19999), -10000);
  EXPECT_EQ(CurrIntPart(19999), 10000);
}

// The rows step across both ends of the four integer ranges. 18446744073709551615 is included
// because it would turn into -1, a valid integer, if it wrapped into a signed 64-bit value. A
// leading blank or plus sign is accepted, a trailing blank is not.
TEST(Numeric, ValidityTestsAtTheirLimits) {
  struct Case {
    const char* text;
    bool word, integer, smallint, largeint;
  } cases[] = {
      {"0", true, true, true, true},
      {"65535", true, true, false, true},
      {"65536", false, true, false, true},
      {"-1", false, true, true, true},
      {"-32768", false, true, true, true},
      {"-32769", false, true, false, true},
      {"32767", true, true, true, true},
      {"32768", true, true, false, true},
      {"2147483647", false, true, false, true},
      {"2147483648", false, false, false, true},
      {"-2147483648", false, true, false, true},
      {"9223372036854775807", false, false, false, true},
      {"9223372036854775808", false, false, false, false},
      {"-9223372036854775808", false, false, false, true},
      {"-9223372036854775809", false, false, false, false},
      {"18446744073709551615", false, false, false, false},
      {"99999999999999999999", false, false, false, false},
      {"-99999999999999999999", false, false, false, false},
      {" 65535", true, true, false, true},
      {"65535 ", false, false, false, false},
      {"+32767", true, true, true, true},
      {"-", false, false, false, false},
      {"12a", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidWordStr(c.text), c.word) << c.text;
    EXPECT_EQ(IsValidIntegerStr(c.text), c.integer) << c.text;
    EXPECT_EQ(IsValidSmallIntStr(c.text), c.smallint) << c.text;
    EXPECT_EQ(IsValidLargeIntStr(c.text), c.largeint) << c.text;
  }
}

TEST(Numeric, ValidityOfOtherTexts) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  EXPECT_TRUE(IsValidBooleanStr("tRuE"));
  EXPECT_FALSE(IsValidBooleanStr("yes"));
  EXPECT_TRUE(IsValidFloatStr("1.5e3"));
  EXPECT_FALSE(IsValidFloatStr("1,5"));
  EXPECT_TRUE(IsValidCurrStr("922337203685477.5807"));
  // One ten-thousandth above the largest currency value, the one accepted just before.
  EXPECT_FALSE(IsValidCurrStr("922337203685477.5808"));
  EXPECT_TRUE(IsValidDateStr("2024-02-29"));
  EXPECT_FALSE(IsValidDateStr("2023-02-29"));
  EXPECT_TRUE(IsValidTimeStr("23:59:59.999"));
  EXPECT_FALSE(IsValidTimeStr("24:00"));
  EXPECT_TRUE(IsValidDateTimeStr("2024-03-05 21:05"));
  EXPECT_FALSE(IsValidDateTimeStr("08:00 PM"));
  // The user's formats: here the standard ones.
  EXPECT_TRUE(IsValidLocaleDateStr("2024-03-05"));
  EXPECT_FALSE(IsValidLocaleDateStr("05/03/2024"));
  EXPECT_TRUE(IsValidLocaleTimeStr("10:30:15"));
  EXPECT_TRUE(IsValidLocaleDateTimeStr("2024-03-05 10:30"));
}

TEST(Numeric, LocaleValidityFollowsTheUserFormats) {
  ScopedLocaleSettings pin(kLocalePortugueseBrazil);
  EXPECT_TRUE(IsValidLocaleDateStr("05/03/2024"));
  EXPECT_TRUE(IsValidLocaleDateStr("31/12/99"));
  EXPECT_FALSE(IsValidLocaleDateStr("2024-03-05"));
  // The text fits the day-first pattern, so it is the calendar check that must refuse it.
  EXPECT_FALSE(IsValidLocaleDateStr("30/02/2024"));
  EXPECT_TRUE(IsValidLocaleDateTimeStr("05/03/2024 21:05:07"));
  EXPECT_FALSE(IsValidLocaleDateTimeStr("05/03/2024 21:05:07 x"));
  EXPECT_TRUE(IsValidLocaleTimeStr("21:05:07,250"));
  EXPECT_TRUE(IsValidFloatStr("1,5"));  // the "." is replaced by the user's ","
  EXPECT_TRUE(IsValidFloatStr("1.5"));
}

TEST(Numeric, ScaledIntegersReadTheirOwnDecimals) {
  ScopedLocaleSettings pin(kLocalePortugueseBrazil);
  // The last digit says how many decimals the digits before it have. 12342 is 1234 with two
  // decimals, 12.34, stored as 123400.
  EXPECT_EQ(ScaledIntToCurr(12342), 123400);  // 12.34
  EXPECT_EQ(ScaledIntToCurr(7), 0);           // seven decimals of nothing
  EXPECT_EQ(ScaledIntToCurr(15), 0);          // 0.00001
  EXPECT_EQ(ScaledIntToCurr(-12342), -123400);
  EXPECT_EQ(ScaledIntToCurr(0), 0);
  EXPECT_EQ(ScaledIntToCurr(12340), 12340000);       // no decimals: 1234
  EXPECT_EQ(ScaledIntToCurr(1234567895), 12345679);  // 1234.56789 rounds to 1234.5679
  // More than 15 figures: the exact text, not an exponent form.
  EXPECT_EQ(ScaledIntToCurr(1234567890123456786LL), 1234567890123457LL);  // 123456789012.345678
  // The last digit is 8, leaving 922337203685477580 with eight decimals, or -9223372036.85477580.
  // Rounded to four decimals that is -9223372036.8548.
  EXPECT_EQ(ScaledIntToCurr(INT64_MIN), -92233720368548LL);               // -9223372036.8547|7580
  // Zero decimals leave 922337203685477580 as a whole number, roughly a thousand times the
  // currency limit.
  EXPECT_THROW(ScaledIntToCurr(INT64_MAX - 7), EConvertError);            // ...800 with 0 decimals
}

TEST(Numeric, IntegerTextsAndLocaleFloat) {
  EXPECT_EQ(IntToAnsiStr(INT32_MIN), "-2147483648");
  EXPECT_EQ(AnsiStrToInt(" 12"), 12);
  EXPECT_THROW(AnsiStrToInt("12 "), EConvertError);
  {
    // The block ends this pin before the next one is made, so the two settings never overlap.
    ScopedLocaleSettings pin(kLocalePortugueseBrazil);
    EXPECT_EQ(FloatToLocaleStr(0.25L), "0,25");
  }
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  EXPECT_EQ(FloatToLocaleStr(0.25L), "0.25");
}

// The unsigned cases would expose a signed comparison: as signed values of the same width, 65535
// is -1 and 200 is -56, and both would lose.
TEST(Numeric, MinMax) {
  EXPECT_EQ(MaxInteger(-1, 2), 2);
  EXPECT_EQ(MinInt64(INT64_MIN, 0), INT64_MIN);
  EXPECT_EQ(MaxWord(65535, 1), 65535);
  EXPECT_EQ(MinSmallInt(-32768, 5), -32768);
  EXPECT_EQ(MaxByte(3, 200), 200);
  EXPECT_EQ(MaxCurr(-1, 1), 1);
  EXPECT_EQ(MinCurr(-1, 1), -1);
  EXPECT_EQ(MaxFloat(1.5, -2), 1.5);
  EXPECT_EQ(MinFloat(1.5, -2), -2);
}

}  // namespace numeric_test
}  // namespace
}  // namespace vortaq
