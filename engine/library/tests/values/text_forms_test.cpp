/*
 * Checks the fixed text forms of dates, times, booleans and numbers in both directions. Dates pass
 * through a day number that counts 0001-01-01 as 1, times through milliseconds since midnight, and
 * both combine into a TDateTime whose day zero is 1899-12-30. Readers either return false or throw
 * EConvertError with the whole text in the message. The last test converts text to its stored
 * binary form inside the same buffer, so a text has to be copied in again before another
 * conversion.
 */
#include "library/values/text_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "library/values/format_settings.h"
#include "library/values/numeric.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace text_forms_test {

// Uses EXPECT because ASSERT needs a function returning void. Callers should pass a real date and
// time, as nothing here replaces a refused part.
TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  std::int32_t day, t;
  EXPECT_TRUE(TryEncodeDayNumber(y, mo, d, day));
  EXPECT_TRUE(TryEncodeTimeMSecs(h, n, s, ms, t));
  return DateTimeFromParts(day, t);
}

// 1899-12-30 is day zero of TDateTime, so the result holds just the fraction of the day.
TDateTime TimeOf(int h, int n, int s = 0, int ms = 0) {
  return At(1899, 12, 30, h, n, s, ms);
}

// Takes a plain function pointer, which a lambda without captures converts to. The fallback text
// matches none of the expected messages, so a call that doesn't throw fails the comparison.
std::string MessageOf(void (*f)(const char*), const char* text) {
  try {
    f(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TextForms, DatesAgainstPythonOrdinals) {
  const auto rows = testing::ReadCaseTable("day_numbers.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    const std::int32_t day = std::stoi(r[1]);
    std::int32_t got = 0;
    ASSERT_TRUE(TryAnsiStrToDate(r[0], got)) << r[0];
    EXPECT_EQ(got, day) << r[0];
    EXPECT_EQ(DateToAnsiStr(DateTimeFromParts(day, 0)), r[0]);
    // kDateDelta moves from the day number to TDateTime's count: 2024-03-05 is day 738950, and
    // subtracting 693594 gives 45356.
    EXPECT_EQ(AnsiStrToDate(r[0]), day - kDateDelta);
  }
}

TEST(TextForms, WritesTimes) {
  EXPECT_EQ(DateToAnsiStr(At(5, 1, 2)), "0005-01-02");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(0, 30), false), "12:30 AM");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(12, 0), false), "12:00 PM");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(21, 5), false), "09:05 PM");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(13, 0), true), "13:00");
  // Half a second is dropped here because the seconds are zero; the next case has one second, and
  // both seconds and milliseconds appear.
  EXPECT_EQ(TimeToAnsiStr(TimeOf(10, 0, 0, 500), true), "10:00");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(10, 0, 1, 500), true), "10:00:01.500");
  EXPECT_EQ(TimeToAnsiStr(TimeOf(9, 5, 7, 250), true), "09:05:07.250");
  // Milliseconds are written as a plain number without padding, so .7 means 7 milliseconds and not
  // 700. The reader takes it the same way, which keeps the round trip exact.
  EXPECT_EQ(TimeToAnsiStr(TimeOf(9, 5, 7, 7), true), "09:05:07.7");
  EXPECT_EQ(DateTimeToAnsiStr(At(2024, 3, 5, 21, 5, 7), true), "2024-03-05 21:05:07");
  EXPECT_EQ(DateTimeToAnsiStr(At(1, 1, 1), true), "0001-01-01 00:00");
  EXPECT_EQ(DateTimeToAnsiStr(At(9999, 12, 31, 23, 59, 59, 999), false),
            "9999-12-31 11:59:59.999 PM");
  // Before 1899-12-30 the fraction still counts forward from midnight.
  EXPECT_EQ(DateTimeToAnsiStr(-1.25, true), "1899-12-29 06:00");
}

TEST(TextForms, WritersRefuseInvalidValues) {
  EXPECT_THROW(DateToAnsiStr(std::nan("")), EConvertError);
  EXPECT_THROW(TimeToAnsiStr(HUGE_VAL, true), EConvertError);
  EXPECT_THROW(DateTimeToAnsiStr(2958466.0, true), EConvertError);  // 10000-01-01
  EXPECT_THROW(DateTimeToAnsiStr(-693594.0, true), EConvertError);  // day 0
  EXPECT_NO_THROW(DateTimeToAnsiStr(-693593.0, true));              // 0001-01-01
  // Any day number gives a value, refused by the writers when outside the
  // calendar.
  EXPECT_THROW(DateToAnsiStr(DateTimeFromParts(INT32_MIN, 0)), EConvertError);
  EXPECT_THROW(DateToAnsiStr(DateTimeFromParts(INT32_MAX, 0)), EConvertError);
}

TEST(TextForms, ReadsTimes) {
  struct Case {
    const char* text;
    int h, n, s, ms;
  } good[] = {
      {"12:15 AM", 0, 15, 0, 0},         {"12:15 PM", 12, 15, 0, 0}, {"1:05 pm", 13, 5, 0, 0},
      {"09:05:07.25", 9, 5, 7, 25},      {"09:05:07.7", 9, 5, 7, 7}, {" 10:30 ", 10, 30, 0, 0},
      {"23:59:59.999", 23, 59, 59, 999}, {"11:00am", 11, 0, 0, 0},
  };
  for (const auto& c : good) {
    std::int32_t ms;
    ASSERT_TRUE(TryAnsiStrToTime(c.text, ms)) << c.text;
    // The digits after the point count as whole milliseconds: "09:05:07.25" adds 25, not 250.
    EXPECT_EQ(ms, ((c.h * 60 + c.n) * 60 + c.s) * 1000 + c.ms) << c.text;
  }
  // The hour must be checked before the day half is applied: adding 12 to 2147483647 would
  // overflow, and -1 PM would turn into a plausible 11:00.
  for (const char* bad :
       {"13:05 PM", "10.30", "10:30.5", "24:00", "10:60", "10:00:00.1000", "", "10", "a:b",
        "10:30:", "2147483647:00 PM", "-2147483648:00 AM", "-1:00 PM"}) {
    std::int32_t ms;
    EXPECT_FALSE(TryAnsiStrToTime(bad, ms)) << bad;
  }
  EXPECT_EQ(AnsiStrToTime("06:00"), 0.25);
}

TEST(TextForms, ReadsDatesAndTimestamps) {
  std::int32_t d, t;
  ASSERT_TRUE(TryAnsiStrToDateTime("2024-03-05", d, t));
  EXPECT_EQ(d, 738950);
  EXPECT_EQ(t, 0);
  ASSERT_TRUE(TryAnsiStrToDateTime("08:00", d, t));
  // A time alone belongs to 1899-12-30, TDateTime's day zero.
  EXPECT_EQ(d, kDateDelta);
  EXPECT_EQ(t, 8 * 3600000);
  // A time with a day half is read after a date, as in the next case, but refused when it stands
  // alone, unlike the 24-hour "08:00".
  EXPECT_FALSE(TryAnsiStrToDateTime("08:00 PM", d, t));
  ASSERT_TRUE(TryAnsiStrToDateTime("2024-03-05 08:00 PM", d, t));
  EXPECT_EQ(t, 20 * 3600000);
  // Dates allow no trailing blank, although the time reader accepts blanks around its text.
  for (const char* bad : {"2024-02-30", "2024-13-01", "10000-01-01", "0-01-01", "2024/03/05",
                          "2024-03", "-2024-03-05", "2024-03-05 ", "2024-03-05x"}) {
    std::int32_t day;
    EXPECT_FALSE(TryAnsiStrToDate(bad, day)) << bad;
  }
  // The whole part -1 is the day before 1899-12-30, and 06:00 adds a quarter to its size, not to
  // its value.
  EXPECT_EQ(AnsiStrToDateTime("1899-12-29 06:00"), -1.25);
}

TEST(TextForms, ConversionMessagesCarryTheWholeText) {
  EXPECT_EQ(MessageOf([](const char* s) { AnsiStrToDate(s); }, "2024-02-30"),
            "'2024-02-30' is not a valid date");
  EXPECT_EQ(MessageOf([](const char* s) { AnsiStrToTime(s); }, "13:05 PM"),
            "'13:05 PM' is not a valid time");
  EXPECT_EQ(MessageOf([](const char* s) { AnsiStrToDateTime(s); }, "08:00 PM"),
            "'08:00 PM' is not a valid date and time");
  EXPECT_EQ(MessageOf([](const char* s) { AnsiStrToBoolean(s); }, "yes"),
            "'yes' is not a valid boolean");
}

TEST(TextForms, Booleans) {
  EXPECT_EQ(BooleanToAnsiStr(true), "True");
  EXPECT_EQ(BooleanToAnsiStr(false), "False");
  EXPECT_TRUE(AnsiStrToBoolean("true"));
  EXPECT_TRUE(AnsiStrToBoolean("TRUE"));
  EXPECT_FALSE(AnsiStrToBoolean("FALSE"));
  EXPECT_FALSE(AnsiStrToBoolean("fAlSe"));
  EXPECT_THROW(AnsiStrToBoolean("yes"), EConvertError);
  EXPECT_THROW(AnsiStrToBoolean(" true"), EConvertError);
  // A comparison that skips control characters or soft hyphens, as locale-aware ones may, would
  // accept the first three of these.
  for (const char* near : {"TRUE\x7F", "\x01TRUE", "TR\xADUE", "TRU", "FALSEE"})
    EXPECT_FALSE(IsValidBooleanStr(near)) << near;
}

TEST(TextForms, NumbersIgnoreTheUserSeparatorWhenWriting) {
  ScopedLocaleSettings pin(kLocalePortugueseBrazil);
  EXPECT_EQ(FloatToAnsiStr(0.5L), "0.5");
  EXPECT_EQ(FloatToAnsiStr(1.5L), "1.5");
  EXPECT_EQ(CurrToAnsiStr(123456), "12.3456");
  EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5L);
  EXPECT_EQ(AnsiStrToCurr("12.34565"), 123456);  // half to even
  EXPECT_EQ(AnsiStrToFloat("1,5"), 1.5L);        // the user's own separator reads too
}

TEST(TextForms, NumberReadersUnderTheStandardSeparator) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  EXPECT_THROW(AnsiStrToFloat("1,5"), EConvertError);
  try {
    AnsiStrToFloat("1,5");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
  EXPECT_EQ(AnsiStrToCurr("-0.5"), -5000);
  EXPECT_THROW(AnsiStrToCurr("1e20"), EConvertError);
}

TEST(TextForms, DateTimeValueWritesStoredForms) {
  // Large enough for the longest text here and aligned by nothing in particular, so stored values
  // are read back through the load functions.
  char buf[256];
  std::strcpy(buf, "2024-03-05");
  ASSERT_TRUE(AnsiStrToDateTimeValue(buf, sizeof buf, ftDate));
  std::int32_t day;
  ASSERT_TRUE(LoadDateValue(reinterpret_cast<unsigned char*>(buf), day));
  EXPECT_EQ(day, 738950);

  std::strcpy(buf, "2024-03-05 21:05:07");
  ASSERT_TRUE(AnsiStrToDateTimeValue(buf, sizeof buf, ftTimeStamp));
  // A timestamp is a double holding milliseconds: 738950 days times 86400000, plus 75907000 for
  // 21:05:07.
  EXPECT_EQ(LoadDoubleLE(reinterpret_cast<unsigned char*>(buf)), 63845355907000.0);

  std::strcpy(buf, "21:05:07.5");
  ASSERT_TRUE(AnsiStrToDateTimeValue(buf, sizeof buf, ftTime));
  // 21:05:07 is 75907000 milliseconds, and ".5" adds 5.
  EXPECT_EQ(LoadLE32(reinterpret_cast<unsigned char*>(buf)), 75'907'005u);

  std::strcpy(buf, "2024-02-30");
  EXPECT_FALSE(AnsiStrToDateTimeValue(buf, sizeof buf, ftDate));
  std::strcpy(buf, "whatever");
  // A type that is no date or time counts as success and leaves the text alone.
  EXPECT_TRUE(AnsiStrToDateTimeValue(buf, sizeof buf, ftString));
  EXPECT_STREQ(buf, "whatever");

  // A short text in a buffer too small for the timestamp is refused.
  char small[6] = "1-1-1";
  // Six bytes hold the text and its terminator but not the eight of a double. The date form takes
  // four, so the next call succeeds.
  EXPECT_FALSE(AnsiStrToDateTimeValue(small, sizeof small, ftTimeStamp));
  EXPECT_TRUE(AnsiStrToDateTimeValue(small, sizeof small, ftDate));

  // An unterminated buffer is read no further than its size.
  char raw[8];
  std::memset(raw, '1', sizeof raw);
  EXPECT_FALSE(AnsiStrToDateTimeValue(raw, sizeof raw, ftDate));
}

}  // namespace text_forms_test
}  // namespace
}  // namespace vortaq
