/*
 * Checks the conversion of field values between a file's text and the stored binary form. Import
 * and export both work in place: one buffer holds the text, then the stored value, then possibly
 * text again, and the field type decides how its bytes are read. Dates and times follow format
 * strings given by the caller, numbers a decimal separator and, for BCD, a number of places. Types
 * that need no conversion succeed and keep their bytes. A failed export leaves an empty text,
 * while after a failed import the tests do not use the buffer again.
 */
#include "library/values/value_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/data_types.h"
#include "library/values/bcd.h"
#include "library/values/date_time.h"
#include "library/values/format_settings.h"
#include "library/values/stored_value.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace value_conversion_test {

// Starts zeroed and serves as both text and binary storage.
struct Buffer {
  unsigned char bytes[64] = {};
  // Copies the terminator too, so the text may have at most 63 characters; there is no check for
  // longer ones.
  explicit Buffer(const std::string& text = "") {
    std::memcpy(bytes, text.c_str(), text.size() + 1);
  }
  // Stops at the first zero byte, so the result means something just while the buffer holds text.
  std::string Text() const { return reinterpret_cast<const char*>(bytes); }
};

std::int32_t Day(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n));
  return n;
}

// Plain arithmetic without range checks: 21:05:07 gives 75907000.
std::int32_t Ms(int h, int n, int s = 0, int z = 0) {
  return ((h * 60 + n) * 60 + s) * 1000 + z;
}

// Imports the text in place and then decodes the stored bytes. A refused import returns before
// decoding, so the caller's day is left as it was.
bool ImportDate(const std::string& text, const std::string& format, std::int32_t& day) {
  Buffer b(text);
  if (!ImportDateTimeValue(b.bytes, sizeof b.bytes, ftDate, format, "")) return false;
  return LoadDateValue(b.bytes, day);
}

bool ImportTime(const std::string& text, const std::string& format, std::int32_t& ms) {
  Buffer b(text);
  if (!ImportDateTimeValue(b.bytes, sizeof b.bytes, ftTime, "", format)) return false;
  return LoadTimeValue(b.bytes, ms);
}

TEST(ValueConversion, ImportsDatesByFormatLetters) {
  std::int32_t d;
  ASSERT_TRUE(ImportDate("05/03/2024", "dd/mm/yyyy", d));
  EXPECT_EQ(d, Day(2024, 3, 5));
  // Format letters count in either case, and a single letter still reads a whole number.
  ASSERT_TRUE(ImportDate("2024.3.5", "YYYY.M.D", d));
  EXPECT_EQ(d, Day(2024, 3, 5));
  // The blanks in this format have no counterpart in the text and must not prevent a match.
  ASSERT_TRUE(ImportDate("03-05-2024", "mm - dd - yyyy", d));
  EXPECT_EQ(d, Day(2024, 3, 5));
  EXPECT_FALSE(ImportDate("30/02/2024", "dd/mm/yyyy", d));
  EXPECT_FALSE(ImportDate("05/03", "dd/mm", d));  // no year part: year 0
  EXPECT_FALSE(ImportDate("", "dd/mm/yyyy", d));
  EXPECT_FALSE(ImportDate("05/03/2024", "", d));
  ASSERT_TRUE(ImportDate("0001-01-01", "yyyy-mm-dd", d));
  // The first day of the calendar is number 1, not 0, which leaves 0 outside the valid range.
  EXPECT_EQ(d, 1);
  ASSERT_TRUE(ImportDate("9999-12-31", "yyyy-mm-dd", d));
  EXPECT_EQ(d, kMaxDayNumber);
}

TEST(ValueConversion, ShortYearsUseTheCenturyWindow) {
  // A window of 50 in 2026 starts at 1976, and the year is placed in the hundred years from there.
  // 75 would be 1975, just before the start, and becomes 2075, while 76 stays at 1976.
  EXPECT_EQ(ApplyCenturyWindow(24, 50, 2026), 2024);  // 1924 lies below 1976
  EXPECT_EQ(ApplyCenturyWindow(80, 50, 2026), 1980);
  EXPECT_EQ(ApplyCenturyWindow(75, 50, 2026), 2075);
  EXPECT_EQ(ApplyCenturyWindow(76, 50, 2026), 1976);
  // A window of 0 means the current century: 5 gives 2005, although a window starting at 2026
  // would give 2105.
  EXPECT_EQ(ApplyCenturyWindow(5, 0, 2026), 2005);
  EXPECT_EQ(ApplyCenturyWindow(99, 0, 2026), 2099);
  // Any window and year: never a year of the calendar's range by accident.
  EXPECT_GT(ApplyCenturyWindow(24, INT32_MIN, 2026), 9999);
  EXPECT_LT(ApplyCenturyWindow(24, INT32_MAX, 2026), 1);
  EXPECT_GT(ApplyCenturyWindow(INT32_MAX, 50, 2026), 9999);
  EXPECT_LT(ApplyCenturyWindow(INT32_MIN, 50, 2026), 1);

  const int now = CurrentYear();
  std::int32_t d;
  ASSERT_TRUE(ImportDate("05/03/24", "mm/dd/yy", d));
  // The expectation is built from the current year, so it keeps matching as the window moves on.
  EXPECT_EQ(d, Day(ApplyCenturyWindow(24, 50, now), 5, 3));
  ASSERT_TRUE(ImportDate("05/03/80", "mm/dd/yy", d));
  EXPECT_EQ(d, Day(ApplyCenturyWindow(80, 50, now), 5, 3));
  if (now >= 2026 && now <= 2073) {
    ASSERT_TRUE(ImportDate("05/03/24", "mm/dd/yy", d));
    EXPECT_EQ(d, Day(2024, 5, 3));
    ASSERT_TRUE(ImportDate("05/03/80", "mm/dd/yy", d));
    EXPECT_EQ(d, Day(1980, 5, 3));
  }
  // Three figures are a year as written.
  ASSERT_TRUE(ImportDate("05/03/024", "mm/dd/yy", d));
  EXPECT_EQ(d, Day(24, 5, 3));
}

TEST(ValueConversion, ImportsTimesByFormatLetters) {
  std::int32_t t;
  ASSERT_TRUE(ImportTime("10:30:15.250", "hh:mm:ss.zzz", t));
  EXPECT_EQ(t, Ms(10, 30, 15, 250));
  // On the 12-hour clock 12 AM is hour 0 and 12 PM is hour 12, so 12 first becomes 0 and PM then
  // adds 12.
  ASSERT_TRUE(ImportTime("12:05 AM", "hh:mm AMPM", t));
  EXPECT_EQ(t, Ms(0, 5));
  ASSERT_TRUE(ImportTime("12:05 PM", "hh:mm AMPM", t));
  EXPECT_EQ(t, Ms(12, 5));
  ASSERT_TRUE(ImportTime("01:05 pm", "hh:mm am/pm", t));
  EXPECT_EQ(t, Ms(13, 5));
  ASSERT_TRUE(ImportTime("12:05", "hh:mm AMPM", t));  // no day half: hour 12 is 0
  EXPECT_EQ(t, Ms(0, 5));
  ASSERT_TRUE(ImportTime("10:30:15", "hh:mm:ss", t));
  EXPECT_EQ(t, Ms(10, 30, 15));
  ASSERT_TRUE(ImportTime("10:30:15.5", "hh:mm:ss", t));  // "." ends the seconds
  EXPECT_EQ(t, Ms(10, 30, 15));
  EXPECT_FALSE(ImportTime("13:05 PM", "hh:mm AMPM", t));
  EXPECT_FALSE(ImportTime("10:61", "hh:mm", t));
  EXPECT_FALSE(ImportTime("10:x", "hh:mm", t));
  // The hour has to be refused before PM adds 12 to it, which would overflow here; in the next
  // case it would give 11.
  EXPECT_FALSE(ImportTime("2147483647:05 PM", "hh:mm AMPM", t));
  EXPECT_FALSE(ImportTime("-1:05 PM", "hh:mm AMPM", t));  // never 11:05
}

// An exported time must import back with the same format; "n" is the
// exporter's minute letter, so the importer reads it as minutes too.
TEST(ValueConversion, MinutesLetterNRoundTrips) {
  std::int32_t t;
  ASSERT_TRUE(ImportTime("10:30:15", "hh:nn:ss", t));
  EXPECT_EQ(t, Ms(10, 30, 15));
  // Capital letters in the format are read like small ones, for minutes as well.
  ASSERT_TRUE(ImportTime("10:30:15", "HH:NN:SS", t));
  EXPECT_EQ(t, Ms(10, 30, 15));
}

TEST(ValueConversion, ImportsTimestamps) {
  Buffer b("05/03/2024 09:05:07 PM");
  ASSERT_TRUE(
      ImportDateTimeValue(b.bytes, sizeof b.bytes, ftTimeStamp, "dd/mm/yyyy", "hh:nn:ss ampm"));
  // The day count is written as a double so the product is computed in floating point; as 32-bit
  // integers it would overflow.
  EXPECT_EQ(LoadDoubleLE(b.bytes), 738950.0 * 86400000 + Ms(21, 5, 7));
  Buffer noBlank("05/03/2024");
  // The blank separates the date half from the time half, so a date alone is no timestamp.
  EXPECT_FALSE(
      ImportDateTimeValue(noBlank.bytes, sizeof noBlank.bytes, ftTimeStamp, "dd/mm/yyyy", "hh:nn"));
  Buffer c("05/03/2024 09:05");
  // Either format being empty is enough for refusal, as the next case shows for the time.
  EXPECT_FALSE(ImportDateTimeValue(c.bytes, sizeof c.bytes, ftTimeStamp, "", "hh:nn"));
  Buffer e("05/03/2024 09:05");
  EXPECT_FALSE(ImportDateTimeValue(e.bytes, sizeof e.bytes, ftTimeStamp, "dd/mm/yyyy", ""));
  Buffer other("abc");
  EXPECT_TRUE(ImportDateTimeValue(other.bytes, sizeof other.bytes, ftInteger, "", ""));
  EXPECT_EQ(other.Text(), "abc");
  // Too small for the stored timestamp.
  unsigned char small[7] = "1/1/1 ";
  EXPECT_FALSE(ImportDateTimeValue(small, sizeof small, ftTimeStamp, "d/m/y", "h"));
}

TEST(ValueConversion, ExportsWithTheCallersFormats) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  Buffer b;
  StoreTimeStampValue(b.bytes, 738950, Ms(21, 5, 7, 250));
  ASSERT_TRUE(
      ExportDateTimeValue(b.bytes, sizeof b.bytes, ftTimeStamp, "dd/mm/yyyy", "hh:nn:ss.zzz AMPM"));
  // The AMPM mark at the end of the format also changes how the hour is written: 21 appears as 09.
  EXPECT_EQ(b.Text(), "05/03/2024 09:05:07.250 PM");
  Buffer d;
  StoreDateValue(d.bytes, 1);
  ASSERT_TRUE(ExportDateTimeValue(d.bytes, sizeof d.bytes, ftDate, "yyyy-mm-dd", ""));
  EXPECT_EQ(d.Text(), "0001-01-01");
  Buffer t;
  StoreTimeValue(t.bytes, Ms(0, 5));
  ASSERT_TRUE(ExportDateTimeValue(t.bytes, sizeof t.bytes, ftTime, "", "hh:nn am/pm"));
  // Five past midnight is hour 12 on this clock, and the mark written in small letters gives small
  // letters in the text.
  EXPECT_EQ(t.Text(), "12:05 am");
  // Bad stored values and texts that do not fit give false and the empty text.
  Buffer bad;
  // Day 0 is the day before the calendar's first.
  StoreDateValue(bad.bytes, 0);
  EXPECT_FALSE(ExportDateTimeValue(bad.bytes, sizeof bad.bytes, ftDate, "yyyy", ""));
  EXPECT_EQ(bad.Text(), "");
  Buffer nan;
  StoreDoubleLE(nan.bytes, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(ExportDateTimeValue(nan.bytes, sizeof nan.bytes, ftTimeStamp, "yyyy", "hh"));
  Buffer longText;
  StoreDateValue(longText.bytes, 738950);
  // Eighty characters can't fit the 64-byte buffer. The export empties it instead of leaving a cut
  // text that could pass for a whole one.
  EXPECT_FALSE(ExportDateTimeValue(longText.bytes, sizeof longText.bytes, ftDate,
                                   std::string(80, 'x') + "dddd", ""));
  EXPECT_EQ(longText.Text(), "");
}

TEST(ValueConversion, ExportThenImportRoundTripsEveryFixtureStamp) {
  const auto rows = testing::ReadCaseTable("date_time_format.txt");
  for (const char* fmt : {"dd/mm/yyyy", "yyyy-mm-dd", "mm/dd/yyyy", "dd.mm.yyyy"}) {
    // The columns are the format, the day number, the milliseconds of the day and the expected
    // text. Rows for other formats are passed over.
    for (const auto& r : rows) {
      if (r[0] != fmt) continue;
      std::int32_t d;
      ASSERT_TRUE(ImportDate(r[3], fmt, d)) << r[3];
      EXPECT_EQ(d, std::stoi(r[1])) << r[3];
    }
  }
  for (const char* fmt : {"hh:nn:ss", "hh:mm:ss", "hh:nn:ss AMPM", "hh:nn:ss.zzz"}) {
    for (const auto& r : rows) {
      if (r[0] != fmt) continue;
      std::int32_t t;
      ASSERT_TRUE(ImportTime(r[3], fmt, t)) << r[3];
      const std::int32_t want = std::stoi(r[2]);
      // A format without z writes no milliseconds, so they can't come back. Integer division drops
      // them from the expectation: 75907250 becomes 75907000.
      EXPECT_EQ(t, std::string(fmt).find('z') != std::string::npos ? want : want / 1000 * 1000)
          << fmt << " " << r[3];
    }
  }
}

TEST(ValueConversion, NumbersWithTheFilesSeparator) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  Buffer f("3,75");
  // The number of places is for BCD; passing 0 for a float does not round 3.75.
  ASSERT_TRUE(ImportNumericValue(f.bytes, sizeof f.bytes, ftFloat, 0, ','));
  EXPECT_EQ(LoadDoubleLE(f.bytes), 3.75);
  // The buffer now holds the double that was just read, which the export replaces with text.
  ASSERT_TRUE(ExportNumericValue(f.bytes, sizeof f.bytes, ftFloat, ','));
  EXPECT_EQ(f.Text(), "3,75");

  Buffer thousands("1.234,5");  // no thousands separators
  EXPECT_FALSE(ImportNumericValue(thousands.bytes, sizeof thousands.bytes, ftFloat, 0, ','));
  Buffer empty("");
  EXPECT_FALSE(ImportNumericValue(empty.bytes, sizeof empty.bytes, ftFloat, 0, ','));
  Buffer huge("1e400");
  // 1e400 is within the range of an x87 long double but beyond the largest double, about 1.8e308,
  // so the value must be refused when it is narrowed for storage.
  EXPECT_FALSE(ImportNumericValue(huge.bytes, sizeof huge.bytes, ftFloat, 0, '.'));

  Buffer bcd;
  TBcd v;
  CurrToBCDWithDecimals(1, v, 125000);  // 12.5
  // Copied as bytes, since the buffer is a plain byte array and not a TBcd object.
  std::memcpy(bcd.bytes, &v, sizeof v);
  ASSERT_TRUE(ExportNumericValue(bcd.bytes, sizeof bcd.bytes, ftBCD, '.'));
  EXPECT_EQ(bcd.Text(), "12.5");
  ASSERT_TRUE(ImportNumericValue(bcd.bytes, sizeof bcd.bytes, ftBCD, 2, '.'));
  std::memcpy(&v, bcd.bytes, sizeof v);
  EXPECT_EQ(v.Precision, 32);
  // For this positive number the byte equals the number of places asked for, 2, although one would
  // have been enough for 12.5.
  EXPECT_EQ(v.SignSpecialPlaces, 2);
  EXPECT_EQ(BCDToCurrOrZero(v), 125000);

  Buffer i("7");
  EXPECT_TRUE(ImportNumericValue(i.bytes, sizeof i.bytes, ftInteger, 0, '.'));
  EXPECT_EQ(i.Text(), "7");
}

TEST(ValueConversion, ImportedNumbersFollowTheProcessSeparatorToo) {
  // The file's separator becomes the process-wide one before reading, so a
  // text already in the user's form reads as well.
  ScopedLocaleSettings pin(kLocalePortugueseBrazil);
  Buffer f("3,75");
  ASSERT_TRUE(ImportNumericValue(f.bytes, sizeof f.bytes, ftFloat, 0, '.'));
  EXPECT_EQ(LoadDoubleLE(f.bytes), 3.75);
  Buffer g("3.75");
  ASSERT_TRUE(ImportNumericValue(g.bytes, sizeof g.bytes, ftFloat, 0, '.'));
  EXPECT_EQ(LoadDoubleLE(g.bytes), 3.75);
  Buffer c("-1.23456");
  ASSERT_TRUE(ImportNumericValue(c.bytes, sizeof c.bytes, ftBCD, 4, '.'));
  TBcd v;
  std::memcpy(&v, c.bytes, sizeof v);
  // -1.23456 is -12345.6 ten-thousandths, which rounds to -12346 at four places.
  EXPECT_EQ(BCDToCurrOrZero(v), -12346);
}

// Imports at the ends of the currency range agree with the conversion at
// every number of places: refused where it refuses, otherwise the same BCD,
// which reads back and exports as its value.
TEST(ValueConversion, BCDRangeEndsImportAtEveryNumberOfPlaces) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  struct Case {
    const char* text;
    Currency value;
  };
  const Case cases[] = {
      {"922337203685477.5807", INT64_MAX},          {"-922337203685477.5808", INT64_MIN},
      {"922337203685477.58", 9223372036854775800},  {"922337203685477.5805", 9223372036854775805},
      {"922337203685477.55", 9223372036854775500},  {"922337203685477.5499", 9223372036854775499},
      {"922337203685477.5", 9223372036854775000},   {"922337203685477.4999", 9223372036854774999},
      {"-922337203685477.5", -9223372036854775000}, {"-922337203685477.4999", -9223372036854774999},
  };
  // Runs well past the four decimals of currency. High counts may be refused, provided the import
  // and the direct conversion agree on it.
  for (int places = 0; places <= 40; ++places) {
    const auto d = static_cast<std::uint8_t>(places);
    for (const Case& c : cases) {
      TBcd want;
      // The direct conversion sets the expectation. With no places 922337203685477.5 would round
      // to 922337203685478, above the currency limit, and is refused; 922337203685477.4999 rounds
      // down and fits.
      const bool fits = TryCurrToBCDWithDecimals(d, want, c.value);
      Buffer b(c.text);
      ASSERT_EQ(ImportNumericValue(b.bytes, sizeof b.bytes, ftBCD, d, '.'), fits)
          << c.text << " with " << places << " places";
      if (!fits) continue;
      // Compares the whole structure, so precision, places and unused digits must agree as well as
      // the value.
      EXPECT_EQ(std::memcmp(b.bytes, &want, sizeof want), 0) << c.text << " " << places;
      TBcd got;
      std::memcpy(&got, b.bytes, sizeof got);
      Currency back;
      // The value read back is the one rounded to these places, not always the case's own:
      // 922337203685477.4999 with no places comes back as 9223372036854770000.
      ASSERT_TRUE(BCDToCurr(got, back)) << c.text << " " << places;
      ASSERT_TRUE(ExportNumericValue(b.bytes, sizeof b.bytes, ftBCD, '.'));
      // None of these values is near zero, so a "0" would mean that a failed conversion had been
      // written as a number.
      EXPECT_NE(b.Text(), "0") << c.text << " " << places;
      // Four places hold any currency value exactly, so this second import must return the rounded
      // value without further loss.
      ASSERT_TRUE(ImportNumericValue(b.bytes, sizeof b.bytes, ftBCD, 4, '.')) << b.Text();
      std::memcpy(&got, b.bytes, sizeof got);
      EXPECT_EQ(BCDToCurrOrZero(got), back) << c.text << " " << places;
    }
  }
  // The case that once read back as 0: one place rounds it to
  // 922337203685477.6, beyond the range; two places hold it.
  Buffer one("922337203685477.58");
  EXPECT_FALSE(ImportNumericValue(one.bytes, sizeof one.bytes, ftBCD, 1, '.'));
  Buffer two("922337203685477.58");
  ASSERT_TRUE(ImportNumericValue(two.bytes, sizeof two.bytes, ftBCD, 2, '.'));
  ASSERT_TRUE(ExportNumericValue(two.bytes, sizeof two.bytes, ftBCD, '.'));
  EXPECT_EQ(two.Text(), "922337203685477.58");
}

}  // namespace value_conversion_test
}  // namespace
}  // namespace vortaq
