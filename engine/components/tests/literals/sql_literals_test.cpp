/*
 * Checks the conversions between values and the texts used in SQL literals: dates, times,
 * booleans, floats, currency and quoted strings. Most are tested as free functions, written and
 * read back, with date rows from a case table as the reference. Further tests cover independence
 * from locale settings, the errors for bad texts, and long input. The last goes through the engine
 * component, which offers the same conversions without being active.
 */
#include "components/literals/sql_literals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/values/date_time.h"
#include "library/values/format_settings.h"
#include "library/values/rtl_errors.h"
#include "support/unit_fixture.h"
#include "testing/case_table.h"

namespace vortaq::components {
namespace {
namespace sql_literals_test {

// Returns an empty string when nothing is raised, which matches none of the expected messages.
// Exceptions of other types pass through and fail the test.
std::string ConvertErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "";
}

// Rows of tests/data/date_texts.txt, written by gen_date_texts.py with
// Python's datetime.
struct DateRow {
  // ms belongs to the value itself and msOfText to the moment its time text denotes. They are kept
  // apart because a text may carry less precision than the value.
  TDateTime value;
  std::int32_t day, ms;
  std::string date, time24, time12;
  std::int32_t msOfText;
};

std::vector<DateRow> ReadDateRows() {
  std::vector<DateRow> rows;
  for (const auto& f : vortaq::testing::ReadCaseTable("date_texts.txt")) {
    // Seven fields are needed per row. A shorter row makes at() throw, so a damaged table stops
    // the test instead of yielding defaults.
    rows.push_back({std::strtod(f.at(0).c_str(), nullptr), std::stoi(f.at(1)),
                    std::stoi(f.at(2)), f.at(3), f.at(4), f.at(5), std::stoi(f.at(6))});
  }
  return rows;
}

// Compares whole days and milliseconds, so rounding in the floating-point value does not matter. A
// failed ASSERT_TRUE leaves only this helper and the calling test goes on.
void ExpectParts(TDateTime value, std::int32_t day, std::int32_t ms) {
  std::int32_t d = 0, m = 0;
  ASSERT_TRUE(TryDateTimeToParts(value, d, m));
  EXPECT_EQ(d, day);
  EXPECT_EQ(m, ms);
}

TEST(SqlLiterals, DateAndTimeTextsMatchPython) {
  const std::vector<DateRow> rows = ReadDateRows();
  // Guards against an empty or truncated table, with which the loop below would pass without
  // checking much.
  ASSERT_GT(rows.size(), 70u);
  for (const DateRow& r : rows) {
    SCOPED_TRACE(r.date + " " + r.time24);
    ExpectParts(r.value, r.day, r.ms);
    EXPECT_EQ(DateToAnsiStr(r.value), r.date);
    EXPECT_EQ(TimeToAnsiStr(r.value, true), r.time24);
    EXPECT_EQ(TimeToAnsiStr(r.value, false), r.time12);
    EXPECT_EQ(DateTimeToAnsiStr(r.value, true), r.date + " " + r.time24);
    EXPECT_EQ(DateTimeToAnsiStr(r.value, false), r.date + " " + r.time12);
    // Read back: the moment the text denotes.
    ExpectParts(AnsiStrToDate(r.date), r.day, 0);
    // A time without a date is placed on day kDateDelta, just as a date without a time reads as
    // midnight, 0 milliseconds.
    ExpectParts(AnsiStrToTime(r.time24), kDateDelta, r.msOfText);
    ExpectParts(AnsiStrToTime(r.time12), kDateDelta, r.msOfText);
    ExpectParts(AnsiStrToDateTime(r.date + " " + r.time12), r.day, r.msOfText);
    ExpectParts(AnsiStrToDateTime(r.date), r.day, 0);
  }
}

// The forms do not follow the machine's settings: a Brazilian machine
// writes decimal commas and day-first dates, the literals do not.
TEST(SqlLiterals, FormsAreTheSameOnADecimalCommaMachine) {
  ScopedLocaleSettings brazil(kLocalePortugueseBrazil);
  // Makes sure the comma setting is really in force, since otherwise the expectations below would
  // prove nothing about it.
  ASSERT_EQ(CurrentDecimalSeparator(), ',');
  TDateTime march5;
  ASSERT_TRUE(TryEncodeDate(2021, 3, 5, march5));
  EXPECT_EQ(DateToAnsiStr(march5), "2021-03-05");
  EXPECT_EQ(AnsiStrToDate("2021-03-05"), march5);
  EXPECT_EQ(FloatToAnsiStr(1.5L), "1.5");
  EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5L);
  EXPECT_EQ(FloatToAnsiStr(-1234567.125L), "-1234567.125");
  // Currency values are integers counting ten-thousandths: 12345 is written as 1.2345, and 2.5 is
  // read as 25000.
  EXPECT_EQ(CurrToAnsiStr(12345), "1.2345");
  EXPECT_EQ(CurrToAnsiStr(-25000), "-2.5");
  EXPECT_EQ(AnsiStrToCurr("2.5"), 25000);
  EXPECT_EQ(AnsiStrToCurr("0.00005"), 0);  // a half rounds to even
  // 0.00015 is 1.5 units and goes up to the even 2, while 0.00005 is 0.5 units and goes down to 0.
  // Together they rule out both truncation and rounding halves upward.
  EXPECT_EQ(AnsiStrToCurr("0.00015"), 2);
}

TEST(SqlLiterals, BooleansAreWrittenInCapitalsAndReadInAnyCase) {
  EXPECT_EQ(BooleanToAnsiStr(true), "TRUE");
  EXPECT_EQ(BooleanToAnsiStr(false), "FALSE");
  EXPECT_TRUE(AnsiStrToBoolean("true"));
  EXPECT_TRUE(AnsiStrToBoolean("TrUe"));
  EXPECT_FALSE(AnsiStrToBoolean("FALSE"));
}

TEST(SqlLiterals, BadTextsRaiseTheConversionErrorNamingThem) {
  struct Case {
    std::function<void()> read;
    std::string error;
  };
  // Some texts have the wrong form, others the right form but impossible values, such as 30
  // February or minute 61. The currency reader reports the floating-point message, and the last
  // case fails while writing, because 1e12 is out of range for a date.
  const Case cases[] = {
      {[] { AnsiStrToDate("05/03/2021"); }, "'05/03/2021' is not a valid date"},
      {[] { AnsiStrToDate("2021-02-30"); }, "'2021-02-30' is not a valid date"},
      {[] { AnsiStrToTime("25:00"); }, "'25:00' is not a valid time"},
      {[] { AnsiStrToTime("às 10"); }, "'às 10' is not a valid time"},
      {[] { AnsiStrToDateTime("2021-03-05 10:61"); },
       "'2021-03-05 10:61' is not a valid date and time"},
      {[] { AnsiStrToBoolean("yes"); }, "'yes' is not a valid boolean"},
      {[] { AnsiStrToBoolean("verdadeiro"); }, "'verdadeiro' is not a valid boolean"},
      {[] { AnsiStrToFloat("1.5x"); }, "'1.5x' is not a valid floating point value"},
      {[] { AnsiStrToCurr("R$ 2"); }, "'R$ 2' is not a valid floating point value"},
      {[] { DateToAnsiStr(1e12); }, "Invalid date and time value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ConvertErrorOf(c.read), c.error);
  }
}

// A long text is read whole: what follows its first 255 characters still
// counts.
TEST(SqlLiterals, ReadersReadTheWholeText) {
  // The text is 3 + 260 + 1 = 264 characters long. A reader stopping at 255 would see only 1.5 and
  // blanks, and would miss the x that makes it invalid.
  const std::string padded = "1.5" + std::string(260, ' ') + "x";
  EXPECT_EQ(ConvertErrorOf([&] { AnsiStrToFloat(padded); }),
            "'" + padded + "' is not a valid floating point value");
}

TEST(SqlLiterals, QuotedTextsDoubleQuotesAndSpellControlCharacters) {
  EXPECT_EQ(QuotedSQLStr("it's"), "'it''s'");
  EXPECT_EQ(QuotedSQLStr(""), "''");
  // A control character closes the quoted part, is written as # and its number between plus signs,
  // and opens a new part. Two in a row therefore leave an empty '' between #13 and #10.
  EXPECT_EQ(QuotedSQLStr("a\r\nb"), "'a'+#13+''+#10+'b'");
  EXPECT_EQ(QuotedSQLStr("Conceição d'Ávila"), "'Conceição d''Ávila'");
  // Never cut: a long observation keeps every character.
  const std::string longText(1000, 'o');
  EXPECT_EQ(QuotedSQLStr(longText), "'" + longText + "'");
}

using EngineLiterals = testing::UnitTest;

TEST_F(EngineLiterals, TheEngineComponentOffersTheConversionsInactive) {
  // The const reference means that these conversions must be callable without changing the
  // component.
  const TVORTAQEngine& engine = Engine();
  ASSERT_FALSE(engine.Active());
  TDateTime march5;
  ASSERT_TRUE(TryEncodeDate(2021, 3, 5, march5));
  EXPECT_EQ(engine.DateToAnsiStr(march5), "2021-03-05");
  EXPECT_EQ(engine.AnsiStrToDate("2021-03-05"), march5);
  // 0.75 of a day is 18 hours, which the 12-hour form writes as 06:00 PM.
  EXPECT_EQ(engine.DateTimeToAnsiStr(march5 + 0.75, false), "2021-03-05 06:00 PM");
  EXPECT_EQ(engine.BooleanToAnsiStr(true), "TRUE");
  EXPECT_TRUE(engine.AnsiStrToBoolean("true"));
  EXPECT_EQ(engine.QuotedSQLStr("d'água"), "'d''água'");
  EXPECT_EQ(engine.FloatToAnsiStr(1.5L), "1.5");
  EXPECT_EQ(engine.AnsiStrToCurr("3.25"), 32500);
}

}  // namespace sql_literals_test
}  // namespace
}  // namespace vortaq::components
