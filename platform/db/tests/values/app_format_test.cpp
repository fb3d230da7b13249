// The application's fixed Brazilian texts of numbers and dates.
#include "db/values/app_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/values/time_stamp.h"

namespace vortaq::db {
namespace {
namespace app_format_test {

// Checks the number and date texts against literal strings: a table of values goes through
// FloatToStrF, single calls cover the other writers, and the readers are tried with both accepted
// and refused input. No test sets anything up, because AppFormatSettings builds the settings on
// first use.
TEST(AppFormat, SettingsAreBrazilian) {
  const TFormatSettings& s = AppFormatSettings();
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy");
}

// Rounding comes before grouping and before the sign is chosen: 999.995 at 0 digits becomes 1000
// and then 1.000, and -0.004 at 2 digits becomes 0,00 without a minus.
TEST(AppFormat, FloatTexts) {
  struct Case {
    long double value;
    TFloatFormat format;
    int digits;
    const char* text;
  } cases[] = {
      {1234.5, ffGeneral, 0, "1234,5"},
      {0.1, ffGeneral, 0, "0,1"},
      {1234567.891, ffFixed, 2, "1234567,89"},
      {1234567.891, ffNumber, 2, "1.234.567,89"},
      {-0.004, ffFixed, 2, "0,00"},
      {-1234.5, ffNumber, 2, "-1.234,50"},
      {1234.5, ffCurrency, 2, "R$ 1.234,50"},
      {-1234.5, ffCurrency, 2, "-R$ 1.234,50"},
      {999.995, ffNumber, 0, "1.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStrF(c.value, c.format, 15, c.digits), c.text);
  EXPECT_EQ(FloatToText(2.5), "2,5");
  // Currency counts ten-thousandths, so 123450 is 12.345.
  EXPECT_EQ(CurrToText(123450), "12,345");
}

TEST(AppFormat, ReadsNumbersWithComma) {
  long double v;
  EXPECT_TRUE(TryTextToFloat(" 12,5 ", v));
  EXPECT_EQ(v, 12.5L);
  EXPECT_FALSE(TryTextToFloat("12.5", v));
  EXPECT_FALSE(TryTextToFloat("1.234,5", v));
  Currency c;
  // Half of the smallest Currency step, which has to round to 0 and not to -1.
  EXPECT_TRUE(TryTextToCurr("-0,00005", c));
  EXPECT_EQ(c, 0);
}

TEST(AppFormat, DateTexts) {
  const TDateTime d = EncodeDate(2024, 3, 5) + EncodeTime(9, 7, 5, 0);
  EXPECT_EQ(DateToText(d), "05/03/2024");
  EXPECT_EQ(TimeToText(d), "09:07:05");
  EXPECT_EQ(DateTimeToText(d), "05/03/2024 09:07:05");
  EXPECT_EQ(DateTimeToText(EncodeDate(2024, 3, 5)), "05/03/2024");
  EXPECT_EQ(FormatDateTimeText("dd 'de' mmmm", d), "05 de março");
  EXPECT_EQ(DateToText(std::nan("")), "");
  TDateTime v;
  EXPECT_TRUE(TryTextToDate("31/12/1899", v));
  // TDateTime 0 is 30/12/1899, so the day after it is 1.0.
  EXPECT_EQ(v, 1.0);
  // The day is read first, which makes 31 the month.
  EXPECT_FALSE(TryTextToDate("12/31/1899", v));
  EXPECT_TRUE(TryTextToDateTime("05/03/2024 09:07:05", v));
  EXPECT_EQ(DateTimeToText(v), "05/03/2024 09:07:05");
  EXPECT_TRUE(TryTextToTime("13:30", v));
  EXPECT_DOUBLE_EQ(v, 13.5 / 24);
}

}  // namespace app_format_test
}  // namespace
}  // namespace vortaq::db
