// Every reader and writer of this area takes arbitrary input without
// undefined behaviour (the sanitizers watch) and without raising anything
// but its own conversion error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "base/data_types.h"
#include "library/values/bcd.h"
#include "library/values/currency.h"
#include "library/values/date_time_text.h"
#include "library/values/number_text.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"
#include "library/values/text_forms.h"
#include "library/values/value_conversion.h"

namespace vortaq {
namespace {
namespace conversion_robustness_test {

// Lengths run from 0 to 23, so empty text comes up too. The "- 1" keeps the array's terminating
// zero out of the draw, while the last two alphabet bytes bring in values outside ASCII.
std::string RandomText(std::mt19937& rng) {
  static const char kAlphabet[] = "0123456789-:/. ,$xXeEaApPmM+hHnNsSzZdDyY'\"\x80\xff";
  std::string s(rng() % 24, ' ');
  for (char& c : s) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
  return s;
}

TEST(ConversionRobustness, RandomTexts) {
  // The fixed seed gives the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const TFormatSettings fs = FormatSettingsSnapshot();
  for (int i = 0; i < 20000; ++i) {
    const std::string t = RandomText(rng);
    const std::string f = RandomText(rng);
    // Results of the readers are ignored here: random text may be accepted or refused, and the
    // outputs are not read afterwards.
    std::int32_t d, ms, i32;
    std::int64_t i64;
    long double ld;
    Currency c;
    bool b;
    TDateTime v;
    TryAnsiStrToDate(t, d);
    TryAnsiStrToTime(t, ms);
    TryAnsiStrToDateTime(t, d, ms);
    TryAnsiStrToBoolean(t, b);
    TryTextToFloat(t, '.', ld);
    TryTextToCurr(t, ',', c);
    TryStrToInt(t, i32);
    TryStrToInt64(t, i64);
    TryStrToDate(t, v, fs);
    TryStrToTime(t, v, fs);
    TryStrToDateTime(t, v, fs);
    ImportDateText(t, f, d);
    ImportTimeText(t, f, ms);
    std::string out;
    // The day runs from 0, one below the first valid day, to 3652059, which is 9999-12-31. The
    // time covers 0 to 86399999 ms, so only day 0 is out of range.
    TryFormatDateTime(f, static_cast<std::int32_t>(rng() % 3652060),
                      static_cast<std::int32_t>(rng() % 86400000), fs, out);
    unsigned char buf[40] = {};
    // At most 39 of the 40 zeroed bytes are filled, so the text in the buffer always ends with a
    // zero.
    std::memcpy(buf, t.data(), t.size() < 39 ? t.size() : 39);
    for (std::uint8_t type : {ftDate, ftTime, ftTimeStamp}) {
      unsigned char copy[40];
      // Each in-place conversion starts from a fresh copy of the text. The export further down
      // gets no fresh copy: it runs on whatever the import left, whether that succeeded or not.
      std::memcpy(copy, buf, sizeof buf);
      AnsiStrToDateTimeValue(copy, sizeof copy, type);
      std::memcpy(copy, buf, sizeof buf);
      ImportDateTimeValue(copy, sizeof copy, type, f, f);
      ExportDateTimeValue(copy, sizeof copy, type, f, f);
    }
    for (std::uint8_t type : {ftFloat, ftBCD}) {
      unsigned char copy[40];
      std::memcpy(copy, buf, sizeof buf);
      // Scales go up to 63, well beyond the four decimals of a currency. The type is tested after
      // the import so that both types are imported, but only a successful BCD is read back.
      if (ImportNumericValue(copy, sizeof copy, type, static_cast<std::uint8_t>(rng() % 64), ',') &&
          type == ftBCD) {
        TBcd bcd;
        std::memcpy(&bcd, copy, sizeof bcd);
        Currency back;
        EXPECT_TRUE(BCDToCurr(bcd, back)) << t;  // an imported BCD always reads back
      }
      ExportNumericValue(copy, sizeof copy, type, '.');
    }
    try {
      // Two 32-bit draws fill all 64 bits, so many values are too large to scale and EConvertError
      // is an accepted outcome. Another exception type would escape and fail the test.
      ScaledIntToCurr(static_cast<std::int64_t>((std::uint64_t{rng()} << 32) | rng()));
    } catch (const EConvertError&) {
    }
  }
}

TEST(ConversionRobustness, ExtremeNumbers) {
  const long double specials[] = {0.0L,
                                  -0.0L,
                                  std::numeric_limits<long double>::denorm_min(),
                                  std::numeric_limits<long double>::max(),
                                  -std::numeric_limits<long double>::max(),
                                  HUGE_VALL,
                                  -HUGE_VALL,
                                  std::nanl(""),
                                  9.3e18L,
                                  -9.3e18L,
                                  1e300L};
  for (long double x : specials) {
    // The digit counts include a negative one and 300, far more than a long double can hold.
    for (int n : {-5, 0, 1, 4, 20, 300}) {
      RoundFloat(n, x);
      TruncFloat(n, x);
    }
    FloatToStrGeneral(x, '.');
    Currency c;
    TryFloatToCurr(x, c);
    const std::string text = FloatToStrGeneral(x, '.');
    long double back;
    // NaN, infinities and denormals are left out of the round trip; zero is not "normal" either,
    // so it is admitted by name. The texts are compared, not the numbers, since the text may hold
    // fewer digits than x.
    if ((std::isnormal(x) || x == 0) && TryTextToFloat(text, '.', back)) {
      EXPECT_EQ(FloatToStrGeneral(back, '.'), text);
    }
    try {
      DateTimeToAnsiStr(static_cast<double>(x), true);
    } catch (const EConvertError&) {
    }
  }
  // These are raw counts of 0.0001: 1 is the smallest step and 5000 is 0.5, a tie when rounding to
  // whole units.
  const Currency currencies[] = {kMinCurrency, kMaxCurrency, -1, 0, 1, 5000, -5000};
  for (Currency a : currencies) {
    for (int n = -1; n <= 6; ++n) {
      try {
        RoundCurr(n, a);
      } catch (const EInvalidOp&) {
      }
      // This call stands outside the try blocks because truncation must not raise, not even at the
      // ends of the range or for n outside 0 to 4.
      TruncCurr(n, a);
      try {
        CurrPower(n, a);
      } catch (const EInvalidOp&) {
      }
    }
    // The pairs include a zero divisor as well as products and quotients beyond the range.
    for (Currency b : currencies) {
      try {
        CurrMultiply(a, b);
      } catch (const EMathError&) {
      }
      try {
        CurrDivide(a, b);
      } catch (const EMathError&) {
      }
    }
    for (int d = 0; d <= 255; d += 3) {
      TBcd bcd;
      try {
        CurrToBCDWithDecimals(static_cast<std::uint8_t>(d), bcd, a);
      } catch (const EInvalidOp&) {
        EXPECT_LT(d, 4) << a;  // only rounding can leave the range
      }
      // This is reached after a caught EInvalidOp as well, so the conversion must have left a
      // readable BCD in place before it raised.
      Currency back;
      EXPECT_TRUE(BCDToCurr(bcd, back)) << d << " " << a;  // whatever is written reads back
      // With fewer than four decimals digits may be lost: 1 (0.0001) cannot survive d = 3.
      // Equality is therefore asked only for d of 4 or more, or for whole amounts.
      if (d >= 4 || a % 10000 == 0) {
        EXPECT_EQ(back, a) << d;
      }
    }
  }
}

}  // namespace conversion_robustness_test
}  // namespace
}  // namespace vortaq
