/*
 * Checks number-to-text and text-to-number conversion against tables of expected results and
 * hand-picked limits. Floats are written by significant figures and read back with a chosen
 * decimal separator, while currency travels as a 64-bit count of ten-thousandths, so its texts can
 * be compared exactly. The `Try` readers report failure through their result, and the tests
 * preload the output with a value no case expects, or with an arbitrary one, to notice a reader
 * that claims success without storing anything. Range ends get the closest attention, since the
 * negative limit has no positive counterpart.
 */
#include "library/values/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <limits>

#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace number_text_test {

// Uses from_chars because it ignores the locale and rounds correctly. Text it can't read leaves
// the result at 0, so a malformed table row normally shows up as a mismatch.
double ParseDouble(const std::string& s) {
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

TEST(NumberText, GeneralFormatMatchesPythonG15) {
  const auto rows = testing::ReadCaseTable("float_general.txt");
  // Without this floor an empty table would let the loop below run zero times and the test pass.
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    const double x = ParseDouble(r[0]);
    EXPECT_EQ(FloatToStrGeneral(x, '.'), r[1]) << r[0];
  }
}

// Fifteen significant figures decide between the two forms. 1e14 has fifteen digits and stays
// plain, 1e15 has sixteen and takes an exponent; on the small side 1e-4 is plain and 1e-5 is not.
// The choice comes after rounding: 999999999999999.9 rounds up to 1E15. Negative zero loses its
// sign.
TEST(NumberText, GeneralFormatEdgeValues) {
  struct Case {
    long double v;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {1e20, "1E20"},
      {1e15, "1E15"},
      {1e14, "100000000000000"},
      {1e-5, "1E-5"},
      {1e-4, "0.0001"},
      {0.1 + 0.2, "0.3"},
      {123456789012345678.0, "1.23456789012346E17"},
      {0.0, "0"},
      {-0.0, "0"},
      {-1234.5, "-1234.5"},
      {999999999999999.9, "1E15"},
      {std::numeric_limits<long double>::max(), "1.18973149535723E4932"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStrGeneral(c.v, '.'), c.text);
  EXPECT_EQ(FloatToStrGeneral(std::nanl(""), '.'), "NAN");
  EXPECT_EQ(FloatToStrGeneral(HUGE_VALL, '.'), "INF");
  EXPECT_EQ(FloatToStrGeneral(-HUGE_VALL, '.'), "-INF");
  EXPECT_EQ(FloatToStrGeneral(1234.5, ','), "1234,5");
  EXPECT_EQ(FloatToStrGeneral(1.5e-7, ','), "1,5E-7");
}

// The exponent form starts when the integer digits outnumber the precision: with three figures 123
// stays plain and 1230 becomes 1.23E3. Two rows are exact binary ties that go to the even digit:
// 210.75 at four figures gives 210.8, 0.125 at two gives 0.12.
TEST(NumberText, GeneralFormatWithFewerFigures) {
  // Short values against the figures asked for: those that fit and those
  // that must be rounded, ties included (Python's '%.*G').
  struct Case {
    double v;
    int precision;
    const char* text;
  } cases[] = {
      {210.75, 4, "210.8"}, {210.75, 5, "210.75"}, {1234.5, 7, "1234.5"}, {1e5, 3, "1E5"},
      {123.0, 3, "123"},    {1230.0, 3, "1.23E3"}, {0.125, 2, "0.12"},    {0.5, 1, "0.5"},
      {99.95, 3, "100"},    {0.00012, 2, "0.00012"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrGeneral(c.v, '.', c.precision), c.text) << c.v << " " << c.precision;
  // A long double that is no double is rounded as itself.
  EXPECT_EQ(FloatToStrGeneral(0.1L, '.'), "0.1");
  // Eighteen figures reach the seventeenth decimal. 1e-17 is far below the spacing of doubles near
  // 1, about 2.2e-16, so a detour through double would print 1.
  EXPECT_EQ(FloatToStrGeneral(1.0L + 1e-17L, '.', 18), "1.00000000000000001");
}

TEST(NumberText, CurrencyTextHasAtMostFourDecimalsAndNoTrailingZeros) {
  EXPECT_EQ(CurrToStr(123456, '.'), "12.3456");
  EXPECT_EQ(CurrToStr(1000000, '.'), "100");
  EXPECT_EQ(CurrToStr(-5000, '.'), "-0.5");
  EXPECT_EQ(CurrToStr(0, '.'), "0");
  EXPECT_EQ(CurrToStr(1, ','), "0,0001");
  EXPECT_EQ(CurrToStr(INT64_MAX, '.'), "922337203685477.5807");
  // The magnitude of INT64_MIN is one more than INT64_MAX, so negating it as a signed 64-bit value
  // before writing the digits would overflow.
  EXPECT_EQ(CurrToStr(INT64_MIN, '.'), "-922337203685477.5808");
}

TEST(NumberText, CurrencyTextReadsExactlyLikePythonDecimal) {
  const auto rows = testing::ReadCaseTable("curr_text.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    Currency c = 12345;
    const bool ok = TryTextToCurr(r[0], '.', c);
    // The second column holds either the scaled integer or the word ERROR, which stands for a text
    // that must be refused.
    if (r[1] == "ERROR") {
      EXPECT_FALSE(ok) << r[0];
    } else {
      ASSERT_TRUE(ok) << r[0];
      EXPECT_EQ(c, std::stoll(r[1])) << r[0];
    }
  }
}

// Blanks may surround the number and one side of the point may be empty, but not both. An exponent
// needs digits. Overflow is refused while underflow is accepted as 0, and hexadecimal, NAN, INF
// and thousands separators are refused.
TEST(NumberText, FloatTextSyntax) {
  struct Case {
    const char* text;
    bool ok;
    long double v;
  } cases[] = {
      {"1.5", true, 1.5L}, {"  -1.5  ", true, -1.5L}, {"+2", true, 2},       {".5", true, 0.5L},
      {"5.", true, 5},     {"1e3", true, 1000},       {"1E-2", true, 0.01L}, {"1e+2", true, 100},
      {"", false, 0},      {" ", false, 0},           {".", false, 0},       {"1e", false, 0},
      {"1,5", false, 0},   {"1.5.2", false, 0},       {"1 5", false, 0},     {"--1", false, 0},
      {"0x10", false, 0},  {"1e99999", false, 0},     {"1e-99999", true, 0}, {"NAN", false, 0},
      {"INF", false, 0},   {"1,000.5", false, 0},
  };
  for (const auto& c : cases) {
    long double v = -7;
    EXPECT_EQ(TryTextToFloat(c.text, '.', v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  long double v;
  EXPECT_TRUE(TryTextToFloat("1,5", ',', v));
  EXPECT_EQ(v, 1.5L);
  // With a comma as separator the point is an invalid character, not a second accepted form.
  EXPECT_FALSE(TryTextToFloat("1.5", ',', v));
  // Many figures still read correctly rounded.
  EXPECT_TRUE(TryTextToFloat("0.1000000000000000000000000000000000000000001", '.', v));
  // Compared after narrowing, because the long double nearest to this text is not the widened
  // double 0.1.
  EXPECT_EQ(static_cast<double>(v), 0.1);
}

// Texts of up to 19 figures take a shorter way than the full conversion;
// both round alike: the value is the one strtold reads, correctly rounded.
TEST(NumberText, ShortFiguresReadAsTheFullConversionReadsThem) {
  // The fixed seed and the plain remainders below give the same texts on each run and with any
  // standard library; the standard distributions would not promise that.
  std::mt19937_64 random(113);
  // A failed ASSERT leaves just this lambda, so the remaining texts are still tried.
  const auto check = [](const std::string& Text) {
    long double ours = -7;
    ASSERT_TRUE(TryTextToFloat(Text, '.', ours)) << Text;
    EXPECT_EQ(ours, std::strtold(Text.c_str(), nullptr)) << Text;
  };
  for (const char* text : {"0.1", "0.3", "123.456", "9999999999999999999", "1000000000000000000",
                           "0.000000000000000000000000001", "18446744073709551615", "7e18",
                           "-0.0000001", "1234567890123456789e-27", "99.25", "5e-27"})
    check(text);
  for (int i = 0; i < 20000; ++i) {
    const int figures = static_cast<int>(random() % 19) + 1;
    std::string digits;
    for (int k = 0; k < figures; ++k) digits += static_cast<char>('0' + random() % 10);
    // The point may land before the first digit or after the last: for "123", 0 gives ".123" and 3
    // gives "123.".
    const int point = static_cast<int>(random() % (figures + 1));
    std::string text = (random() % 2 == 0 ? "-" : "") + digits.substr(0, point) + "." +
                       digits.substr(static_cast<std::size_t>(point));
    // About a third of the texts get an exponent from -20 to 20.
    if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 41) - 20);
    check(text);
  }
}

// Leading blanks are skipped but trailing ones refused. Hexadecimal digits after $, x or 0x form a
// magnitude, to which the sign is applied before the range check: $80000000 is 2147483648 and too
// large, yet -$80000000 is exactly INT32_MIN.
TEST(NumberText, IntegerTextRules) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t v;
  } cases[] = {
      {"0", true, 0},
      {"  42", true, 42},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$FF", true, 255},
      {"-$10", true, -16},
      {"0x1f", true, 31},
      {"x7FFFFFFF", true, INT32_MAX},
      {"$FFFFFFFF", false, 0},
      {"$80000000", false, 0},
      {"-$80000000", true, INT32_MIN},
      {"42 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"1.0", false, 0},
      {"+7", true, 7},
      {"99999999999999999999", false, 0},
      {"0012", true, 12},
  };
  for (const auto& c : cases) {
    std::int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  std::int64_t w;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", w));
  EXPECT_EQ(w, INT64_MIN);
  EXPECT_TRUE(TryStrToInt64("9223372036854775807", w));
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", w));
  EXPECT_FALSE(TryStrToInt64("-9223372036854775809", w));
  // This is 2 to the 64th, which would wrap to 0 in an unsigned 64-bit accumulator and then look
  // valid.
  EXPECT_FALSE(TryStrToInt64("18446744073709551616", w));
  EXPECT_THROW(StrToInt("abc"), EConvertError);
  // This block checks just the wording. If nothing were thrown it would pass silently, which is
  // why the EXPECT_THROW before it is needed.
  try {
    StrToInt("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// A statement's number as currency: exact, rounded past the fourth place
// (half to even, from the figures), or none when it is no number or too
// near an edge of the range to be rounded to fewer places.
TEST(NumberText, ADecimalLiteralReadsExactlyOrRoundedOrNotAtAll) {
  struct Case {
    const char* text;
    TDecimalLiteral read;
    Currency value;
  } cases[] = {
      {"900000000000000.01", TDecimalLiteral::Exact, 9000000000000000100},
      {"1.5000", TDecimalLiteral::Exact, 15000},
      {"0.0001", TDecimalLiteral::Exact, 1},
      {"12.5e-1", TDecimalLiteral::Exact, 12500},
      {"922337203685476", TDecimalLiteral::Exact, 9223372036854760000},
      {"1.23456", TDecimalLiteral::Rounded, 12346},
      {"0.00005", TDecimalLiteral::Rounded, 0},
      {"0.00015", TDecimalLiteral::Rounded, 2},
      {"0.000050001", TDecimalLiteral::Rounded, 1},
      {"1e-9", TDecimalLiteral::Rounded, 0},
      {"900000000000000.00015", TDecimalLiteral::Rounded, 9000000000000000002},
      {"922337203685476.0001", TDecimalLiteral::None, 0},
      {"922337203685477.5807", TDecimalLiteral::None, 0},
      {"1e20", TDecimalLiteral::None, 0},
      {"1,5", TDecimalLiteral::None, 0},
      {"", TDecimalLiteral::None, 0},
  };
  // Ties are judged on the decimal figures: 0.00005 is half a unit and goes to 0, 0.00015 is one
  // and a half and goes to 2, and 0.000050001 lies just past the half and gives 1. For None the
  // value is not compared.
  for (const Case& c : cases) {
    Currency value = 0;
    EXPECT_EQ(ReadDecimalLiteral(c.text, value), c.read) << c.text;
    if (c.read != TDecimalLiteral::None) EXPECT_EQ(value, c.value) << c.text;
  }
}

}  // namespace number_text_test
}  // namespace
}  // namespace vortaq
