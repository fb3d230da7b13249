#include "library/values/calendar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>

#include "library/values/day_number.h"

namespace vortaq {
namespace {
namespace calendar_test {

std::int32_t Day(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n)) << y << "-" << m << "-" << d;
  return n;
}

// A date-time as the run-time library encodes it: before 1899-12-30 the time
// of day is subtracted from the (negative) day.
TDateTime Moment(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  const double day = Day(y, m, d) - kDateDelta;
  const double time = (((h * 60 + mi) * 60 + s) * 1000.0 + ms) / kMSecsPerDay;
  return day < 0 ? day - time : day + time;
}

// The earlier moment must be named as such; a bare or swapped pair does not
// compile.
static_assert(!std::is_convertible_v<TDateTime, Earlier>);
static_assert(!std::is_convertible_v<TDateTime, Later>);
static_assert(!std::is_invocable_v<decltype(&SecondsBetween), Later, Earlier>);
static_assert(!std::is_invocable_v<decltype(&HoursBetween), TDateTime, TDateTime>);

TEST(CalendarDifferences, TruncateTowardZero) {
  const TDateTime a = Moment(2024, 3, 5, 23, 59, 59, 600);
  const TDateTime b = Moment(2024, 3, 6, 0, 0, 0, 400);
  EXPECT_EQ(SecondsBetween(Earlier{a}, Later{b}), 0);
  EXPECT_EQ(SecondsBetween(Earlier{b}, Later{a}), 0);

  const TDateTime noon = Moment(2024, 3, 5, 12);
  const TDateTime next11 = Moment(2024, 3, 6, 11);
  const TDateTime nextNoon = Moment(2024, 3, 6, 12);
  EXPECT_EQ(DaysBetween(Earlier{noon}, Later{next11}), 0);
  EXPECT_EQ(DaysBetween(Earlier{noon}, Later{nextNoon}), 1);
  EXPECT_EQ(DaysBetween(Earlier{nextNoon}, Later{noon}), -1);
  EXPECT_EQ(HoursBetween(Earlier{noon}, Later{next11}), 23);
  EXPECT_EQ(HoursBetween(Earlier{next11}, Later{noon}), -23);
  EXPECT_EQ(SecondsBetween(Earlier{noon}, Later{nextNoon}), 86400);
}

TEST(CalendarDifferences, Weeks) {
  struct Case {
    int days;
    int hours;
    std::int64_t weeks;
  };
  const Case cases[] = {
      {7, 0, 1},
      {6, 23, 0},
      {13, 23, 1},
      {14, 0, 2},
      // 7.5 days are one whole week, although 8 div 7 - 0.5 / 7 would not be.
      {7, 12, 1},
      {-7, 0, -1},
      {-6, -23, 0},
  };
  const TDateTime base = Moment(2020, 6, 15, 12);
  for (const Case& c : cases) {
    const TDateTime later = base + c.days + c.hours / 24.0;
    EXPECT_EQ(WeeksBetween(Earlier{base}, Later{later}), c.weeks)
        << c.days << "d " << c.hours << "h";
    EXPECT_EQ(WeeksBetween(Earlier{later}, Later{base}), -c.weeks)
        << c.days << "d " << c.hours << "h";
  }
}

// A moment lying exactly on a half millisecond splits to the even
// millisecond, as the run-time library's time stamps do: 3/2048 of a day is
// 126562.5 ms, so 126562, and a moment at 127562 ms is one whole second on.
TEST(CalendarDifferences, HalfMillisecondsRoundToEven) {
  const TDateTime half = 3.0 / 2048;
  const TDateTime secondOn = 127562.0 / kMSecsPerDay;
  EXPECT_EQ(SecondsBetween(Earlier{half}, Later{secondOn}), 1);
  EXPECT_EQ(SecondsBetween(Earlier{secondOn}, Later{half}), -1);
  // Before 1899-12-30 the time of day is the fraction without its sign.
  EXPECT_EQ(SecondsBetween(Earlier{-half}, Later{-secondOn}), 1);
  // 5/2048 of a day is 210937.5 ms: 210938 either way.
  EXPECT_EQ(SecondsBetween(Earlier{210938.0 / kMSecsPerDay - 1000.0 / kMSecsPerDay},
                           Later{5.0 / 2048}),
            1);
}

// Spans beyond 68 years overflowed 32-bit products of the day difference.
TEST(CalendarDifferences, LongSpansAreExact) {
  const TDateTime zero = 0.0;  // 1899-12-30, an unset "last run"
  const TDateTime now = Moment(2026, 12, 12, 10, 30);
  const std::int64_t days = Day(2026, 12, 12) - kDateDelta;
  EXPECT_EQ(SecondsBetween(Earlier{zero}, Later{now}), days * 86400 + 10 * 3600 + 30 * 60);
  EXPECT_EQ(HoursBetween(Earlier{zero}, Later{now}), days * 24 + 10);

  const TDateTime first = Moment(1, 1, 1);
  const TDateTime last = Moment(9999, 12, 31, 23, 59, 59, 999);
  const std::int64_t allDays = kMaxDayNumber - 1;
  EXPECT_EQ(SecondsBetween(Earlier{first}, Later{last}), allDays * 86400 + 86399);
  EXPECT_EQ(SecondsBetween(Earlier{last}, Later{first}), -(allDays * 86400 + 86399));
  EXPECT_EQ(DaysBetween(Earlier{first}, Later{last}), allDays);
}

// Negative date-times keep the time of day in the fraction without its sign.
TEST(CalendarDifferences, DateTimesBefore1899) {
  // -1.25 is 1899-12-29 06:00, so 1899-12-30 00:00 is 18 hours later.
  EXPECT_EQ(HoursBetween(Earlier{-1.25}, Later{0.0}), 18);
  EXPECT_EQ(HoursBetween(Earlier{Moment(1800, 1, 1, 6)}, Later{Moment(1800, 1, 2)}), 18);
}

TEST(CalendarDifferences, NonFiniteAndOutOfRangeValuesAreHeld) {
  const TDateTime nan = std::numeric_limits<double>::quiet_NaN();
  const TDateTime inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(SecondsBetween(Earlier{nan}, Later{0.0}), 0);
  EXPECT_EQ(DaysBetween(Earlier{Moment(1, 1, 1)}, Later{inf}), kMaxDayNumber - 1);
  EXPECT_EQ(DaysBetween(Earlier{-inf}, Later{Moment(1, 1, 1)}), 0);
  EXPECT_EQ(DaysBetween(Earlier{-1e300}, Later{1e300}), kMaxDayNumber - 1);
}

TEST(CalendarDays, KnownDates) {
  EXPECT_EQ(IsoDayOfWeek(Day(2026, 12, 13)), 7);  // a Sunday
  EXPECT_EQ(IsoDayOfWeek(Day(2026, 12, 7)), 1);
  EXPECT_EQ(IsoDayOfWeek(1), 1);  // 0001-01-01 was a Monday
  EXPECT_EQ(DayOfTheYear(Day(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfTheYear(Day(2023, 12, 31)), 365);
  EXPECT_EQ(DayOfTheYear(0), 0);
  EXPECT_EQ(IsoWeekOfYear(Day(2021, 1, 1)), 53);
  EXPECT_EQ(IsoWeekOfYear(Day(2021, 1, 4)), 1);
  EXPECT_EQ(IsoWeekOfYear(Day(2024, 12, 31)), 1);
  EXPECT_EQ(IsoWeekOfYear(Day(1, 1, 1)), 1);
  EXPECT_EQ(IsoWeekOfYear(kMaxDayNumber), 52);  // 9999-12-31, a Friday
  EXPECT_EQ(IsoWeekOfYear(kMaxDayNumber + 1), 0);
  EXPECT_EQ(IsoWeekOneStart(2021), Day(2021, 1, 4));
  EXPECT_EQ(IsoWeekOneStart(2025), Day(2024, 12, 30));
  EXPECT_EQ(IsoWeekOneStart(10000), Day(9999, 12, 31) + 3);
}

TEST(CalendarDays, NthWeekdayOfMonth) {
  struct Case {
    int code, weekday;
    std::int32_t date;
    bool expected;
  };
  const Case cases[] = {
      {32, 2, Day(2026, 12, 7), true},
      {32, 2, Day(2026, 12, 14), false},
      {33, 2, Day(2026, 12, 14), true},
      {35, 2, Day(2026, 12, 28), true},
      {36, 2, Day(2026, 12, 28), true},
      {36, 2, Day(2026, 12, 21), false},
      {32, 3, Day(2026, 12, 1), true},   // Tuesday the 1st
      {36, 5, Day(2026, 12, 31), true},  // the fifth Thursday is the last
      {35, 5, Day(2026, 12, 31), false},
      {36, 1, Day(2024, 2, 25), true},   // last Sunday of a leap February
      {32, 2, Day(2026, 12, 8), false},  // wrong weekday
      {31, 2, Day(2026, 12, 7), false},  // codes outside 32..36
      {37, 2, Day(2026, 12, 7), false},
      {32, 0, Day(2026, 12, 7), false},  // weekdays outside 1..7
      {32, 9, Day(2026, 12, 7), false},
      {32, 2, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNthWeekdayOfMonth(c.code, c.weekday, c.date), c.expected)
        << c.code << " " << c.weekday << " " << c.date;
}

TEST(CalendarMsecs, Split) {
  EXPECT_EQ(MsecsToYears(31536000000), 1);
  EXPECT_EQ(MsecsToDays(31536000000), 0);
  const std::int64_t m = 86400000 + 3600000 + 60000 + 1000 + 1;
  EXPECT_EQ(MsecsToYears(m), 0);
  EXPECT_EQ(MsecsToDays(m), 1);
  EXPECT_EQ(MsecsToHours(m), 1);
  EXPECT_EQ(MsecsToMinutes(m), 1);
  EXPECT_EQ(MsecsToSeconds(m), 1);
  EXPECT_EQ(MsecsToMsecs(m), 1);
  const std::int64_t big =
      3 * kMSecsPerYear + 364LL * 86400000 + 23 * 3600000 + 59 * 60000 + 59 * 1000 + 999;
  EXPECT_EQ(MsecsToYears(big), 3);
  EXPECT_EQ(MsecsToDays(big), 364);
  EXPECT_EQ(MsecsToHours(big), 23);
  EXPECT_EQ(MsecsToMinutes(big), 59);
  EXPECT_EQ(MsecsToSeconds(big), 59);
  EXPECT_EQ(MsecsToMsecs(big), 999);
  EXPECT_EQ(MsecsToYears(-big), -3);
  EXPECT_EQ(MsecsToDays(-big), -364);
  EXPECT_EQ(MsecsToMsecs(-big), -999);
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(MsecsToYears(lowest), lowest / kMSecsPerYear);
  EXPECT_EQ(MsecsToMsecs(lowest), -808);
}

// Every date from 1900 to 2100 against Python's datetime and calendar.
TEST(CalendarDays, AgreeWithPythonFrom1900To2100) {
  if (std::system("python3 -c 0 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  const std::string command = std::string("python3 ") + TEST_DATA_DIR "/gen_calendar_table.py";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char chunk[65536];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0);

  std::istringstream in(text);
  int lines = 0, failures = 0;
  std::int32_t ordinal;
  int isoYear, isoWeek, isoWeekday, yday;
  std::string codes;
  while (failures < 20 && in >> ordinal >> isoYear >> isoWeek >> isoWeekday >> yday >> codes) {
    ++lines;
    const int before = failures;
    failures += IsoDayOfWeek(ordinal) != isoWeekday;
    failures += IsoWeekOfYear(ordinal) != isoWeek;
    failures += DayOfTheYear(ordinal) != yday;
    // The ISO year is the year of the Thursday of the date's week.
    failures += IsoWeekOneStart(isoYear) + (isoWeek - 1) * 7 + isoWeekday - 1 != ordinal;
    const int sunday1 = isoWeekday % 7 + 1;
    for (int code = 31; code <= 37; ++code)
      for (int weekday = 1; weekday <= 7; ++weekday) {
        const bool expected =
            weekday == sunday1 &&
            ("," + codes + ",").find("," + std::to_string(code) + ",") != std::string::npos;
        failures += IsNthWeekdayOfMonth(code, weekday, ordinal) != expected;
      }
    EXPECT_EQ(failures, before) << "day " << ordinal << " (" << isoYear << "-W" << isoWeek << "-"
                                << isoWeekday << ", day " << yday << " of the year, codes " << codes
                                << ")";
  }
  EXPECT_EQ(lines, 73414);
}

}  // namespace calendar_test
}  // namespace
}  // namespace vortaq
