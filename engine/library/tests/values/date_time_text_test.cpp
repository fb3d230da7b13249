/*
 * Checks both directions of date and time text: formatting a day number and milliseconds of the
 * day by a pattern, and reading user text back into a TDateTime. Settings are passed in
 * explicitly, so the results do not depend on the current locale. Readers yield a TDateTime, which
 * the tests either compare with the day number less kDateDelta or split again with
 * TryDateTimeToParts.
 */
#include "library/values/date_time_text.h"

#include <gtest/gtest.h>

#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace date_time_text_test {

TFormatSettings Standard() {
  TFormatSettings s;
  GetDefaultLocaleSettings(kLocaleAnsiStandard, s);
  return s;
}

TFormatSettings Brazil() {
  TFormatSettings s;
  GetDefaultLocaleSettings(kLocalePortugueseBrazil, s);
  return s;
}

// Takes a day number, not a TDateTime. A refused format is reported as a failure but does not stop
// the calling test.
std::string Fmt(std::string_view f, std::int32_t day, std::int32_t ms,
                const TFormatSettings& s = Standard()) {
  std::string out;
  EXPECT_TRUE(TryFormatDateTime(f, day, ms, s, out));
  return out;
}

constexpr std::int32_t k20240305 = 738950;  // a Tuesday

TEST(DateTimeText, FormatsLikePythonStrftime) {
  const auto rows = testing::ReadCaseTable("date_time_format.txt");
  ASSERT_GT(rows.size(), 100u);
  // Columns are the pattern, the day number, the milliseconds of the day and the expected text.
  for (const auto& r : rows)
    EXPECT_EQ(Fmt(r[0], std::stoi(r[1]), std::stoi(r[2])), r[3]) << r[0] << " " << r[1];
}

TEST(DateTimeText, FormatLetters) {
  // The sum is 75907025 ms.
  const std::int32_t t = (21 * 60 + 5) * 60000 + 7 * 1000 + 25;  // 21:05:07.025
  EXPECT_EQ(Fmt("d/m/yy", k20240305, t), "5/3/24");
  EXPECT_EQ(Fmt("h:m:s", k20240305, t), "21:5:7");  // m after h is minutes
  EXPECT_EQ(Fmt("hh:mm:ss.zzz", k20240305, t), "21:05:07.025");
  // A single z is not padded, whereas zzz above gives 025.
  EXPECT_EQ(Fmt("z", k20240305, t), "25");
  // The suffix follows the case of the pattern, and its presence switches hh to the 12-hour clock:
  // 21 becomes 09, and hour 0 becomes 12 in the next check.
  EXPECT_EQ(Fmt("hh:nn am/pm", k20240305, t), "09:05 pm");
  EXPECT_EQ(Fmt("hh:nn AM/PM", k20240305, 0), "12:00 AM");
  EXPECT_EQ(Fmt("h a/p", k20240305, t), "9 p");
  // Unlike am/pm, ampm does not take its case from the pattern: lower case still gives PM.
  EXPECT_EQ(Fmt("h:nn ampm", k20240305, t), "9:05 PM");
  EXPECT_EQ(Fmt("mmm mmmm ddd dddd", k20240305, 0), "Mar March Tue Tuesday");
  // The literal is split after the escape because a following "a" would be read as another
  // hexadecimal digit.
  EXPECT_EQ(Fmt("mmmm dddd", k20240305, 0, Brazil()),
            "mar\xE7o ter\xE7"
            "a-feira");
  // Quoted text is copied without its quotes, so the letters in it are not taken as format
  // letters.
  EXPECT_EQ(Fmt("'at' hh \"h\"", k20240305, t), "at 21 h");
  EXPECT_EQ(Fmt("yyyy/mm/dd hh:nn", k20240305, t), "2024/03/05 21:05");  // "/" ":" as written
  EXPECT_EQ(Fmt("ddddd", k20240305, 0), "2024-03-05");
  EXPECT_EQ(Fmt("ddddd", k20240305, 0, Brazil()), "05/03/2024");
  EXPECT_EQ(Fmt("dddddd", k20240305, 0, Brazil()),
            "ter\xE7"
            "a-feira, 5 de mar\xE7o de 2024");
  // At exactly midnight "c" leaves the time out; otherwise it appends the long time. An empty
  // pattern gives the same date and time as "c".
  EXPECT_EQ(Fmt("c", k20240305, 0), "2024-03-05");
  EXPECT_EQ(Fmt("c", k20240305, t), "2024-03-05 21:05:07");
  EXPECT_EQ(Fmt("", k20240305, t), "2024-03-05 21:05:07");
  EXPECT_EQ(Fmt("t|tt", k20240305, t), "21:05|21:05:07");
  EXPECT_EQ(Fmt("yyyy", 1, 0), "0001");
  EXPECT_EQ(Fmt("yy", 1, 0), "01");
  EXPECT_EQ(Fmt("x-q", 1, 0), "x-q");
}

TEST(DateTimeText, FormatRefusesInvalidValues) {
  std::string out;
  EXPECT_FALSE(TryFormatDateTime("yyyy", 0, 0, Standard(), out));
  EXPECT_FALSE(TryFormatDateTime("yyyy", kMaxDayNumber + 1, 0, Standard(), out));
  // Times run from 0 to kMSecsPerDay - 1, so a full day is the first refused value.
  EXPECT_FALSE(TryFormatDateTime("yyyy", 1, kMSecsPerDay, Standard(), out));
  EXPECT_FALSE(
      TryFormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN(), Standard(), out));
  EXPECT_THROW(FormatDateTime("yyyy", 1e300), EConvertError);
}

TEST(DateTimeText, ReadsUserDates) {
  const TFormatSettings br = Brazil();
  TDateTime v;
  ASSERT_TRUE(TryStrToDate("05/03/2024", v, br));
  EXPECT_EQ(v, k20240305 - kDateDelta);
  ASSERT_TRUE(TryStrToDate(" 5 / 3 / 2024 ", v, br));
  EXPECT_EQ(v, k20240305 - kDateDelta);
  // The whole text must be used up, the separator must be the one in the settings, and a year may
  // not have five digits.
  EXPECT_FALSE(TryStrToDate("05/03/2024x", v, br));
  EXPECT_FALSE(TryStrToDate("05-03-2024", v, br));
  EXPECT_FALSE(TryStrToDate("05/03/12024", v, br));

  // Two parts: the current year.
  ASSERT_TRUE(TryStrToDate("05/03", v, br));
  std::int32_t day, ms;
  ASSERT_TRUE(TryDateTimeToParts(v, day, ms));
  int y, m, d;
  DecodeDayNumber(day, y, m, d);
  EXPECT_EQ(y, CurrentYear());
  EXPECT_EQ(m, 3);
  EXPECT_EQ(d, 5);

  // Month first and year first orders come from the short date format.
  TFormatSettings us = br;
  // Only the order changes; the slash still comes from the copied Brazilian settings. The same day
  // is now written with its month first.
  us.ShortDateFormat = "M/d/yyyy";
  ASSERT_TRUE(TryStrToDate("3/5/2024", v, us));
  EXPECT_EQ(v, k20240305 - kDateDelta);
  const TFormatSettings std0 = Standard();
  ASSERT_TRUE(TryStrToDate("2024-3-5", v, std0));
  EXPECT_EQ(v, k20240305 - kDateDelta);
}

TEST(DateTimeText, ReadsUserTimes) {
  const TFormatSettings br = Brazil();
  TDateTime v;
  ASSERT_TRUE(TryStrToTime("21:05:07,250", v, br));
  std::int32_t day, ms;
  ASSERT_TRUE(TryDateTimeToParts(v, day, ms));
  // 21:05:07 is 75907 seconds, and the three digits after the comma add 250 ms.
  EXPECT_EQ(ms, 75'907'250);
  ASSERT_TRUE(TryStrToTime("9 PM", v, br));
  EXPECT_EQ(v, 0.875);
  // The day half may also stand in front. 12 AM is hour 0, which leaves 30 minutes.
  ASSERT_TRUE(TryStrToTime("AM 12:30", v, br));
  ASSERT_TRUE(TryDateTimeToParts(v, day, ms));
  EXPECT_EQ(ms, 30 * 60000);
  // With a day half the hour must lie in 1 to 12, so both 13 and 0 are refused.
  EXPECT_FALSE(TryStrToTime("13:00 PM", v, br));
  EXPECT_FALSE(TryStrToTime("0:10 AM", v, br));
  EXPECT_FALSE(TryStrToTime("24:00", v, br));
  EXPECT_FALSE(TryStrToTime("", v, br));
  // Milliseconds only after seconds, seconds only after minutes.
  EXPECT_FALSE(TryStrToTime("10,5", v, br));
  EXPECT_FALSE(TryStrToTime("10:30,5", v, br));
  // The digits after the comma count milliseconds and are not a decimal fraction: ",5" is 5 ms,
  // not 500. 10:30:15 is 37815 seconds, hence 37815005.
  ASSERT_TRUE(TryStrToTime("10:30:15,5", v, br));
  ASSERT_TRUE(TryDateTimeToParts(v, day, ms));
  EXPECT_EQ(ms, 37'815'005);
  // A lone number is an hour.
  ASSERT_TRUE(TryStrToTime("10", v, br));
  EXPECT_EQ(v, 10.0 / 24);
  ASSERT_TRUE(TryStrToDateTime("05/03/2024 21:05", v, br));
  ASSERT_TRUE(TryDateTimeToParts(v, day, ms));
  EXPECT_EQ(day, k20240305);
  EXPECT_EQ(ms, 75'900'000);
  ASSERT_TRUE(TryStrToDateTime("21:05", v, br));  // a time alone
  // A valid date does not rescue an invalid time; the text is refused as a whole.
  EXPECT_FALSE(TryStrToDateTime("05/03/2024 25:00", v, br));
}

}  // namespace date_time_text_test
}  // namespace
}  // namespace vortaq
