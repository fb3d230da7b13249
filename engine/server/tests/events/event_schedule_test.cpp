// When scheduled events are due: the readable cases of each rule, and every
// rule against an independent Python model over eleven years of days.
#include "server/events/event_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "library/values/date_time.h"
#include "support/reference_codec.h"

namespace vortaq {
namespace {
namespace event_schedule_test {

// Asks EventDue, for hand-built TConfigEvent records and chosen moments, whether a run should
// start, and EventScheduledStart which start such a run counts from. Moments are doubles, whole
// days plus the time of day as a fraction. At makes them, Time gives the fraction alone, and Event
// gives a record open from 2020 to 2030 that the tests then narrow field by field. The last test
// reads events, times and expected answers from a script and compares them with EventDue over the
// script's whole range of days.
double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0) {
  double date = 0, time = 0;
  EXPECT_TRUE(TryEncodeDate(Year, Month, Day, date));
  EXPECT_TRUE(TryEncodeTime(Hour, Minute, Second, 0, time));
  return date + time;
}

// 1899-12-30 is day zero of these date values, so the sum is just the fraction of a day: Time(12)
// is 0.5.
double Time(int Hour, int Minute = 0) { return At(1899, 12, 30, Hour, Minute); }

// The hours are points in time, so Event(rtDaily, 2, 3) closes at 3:00, not at 3:59. LastRun,
// Interval and the day fields keep their defaults, and a test sets the ones its rule needs. With
// all months on, no case is refused because of its month.
TConfigEvent Event(std::uint8_t RunType, int FromHour, int ToHour) {
  TConfigEvent e;
  e.RunType = RunType;
  e.StartDate = At(2020, 1, 1);
  e.EndDate = At(2030, 12, 31);
  e.StartTime = Time(FromHour);
  e.EndTime = Time(ToHour);
  e.Months.fill(true);
  return e;
}

TEST(EventSchedule, AOnceEventRunsInItsWindowUntilARunCompletes) {
  TConfigEvent e = Event(rtOnce, 10, 10);
  e.EndTime = Time(10, 5);
  EXPECT_FALSE(EventDue(e, At(2024, 5, 2, 9, 59)));
  EXPECT_TRUE(EventDue(e, At(2024, 5, 2, 10, 0)));
  // Both ends of the window belong to it: 10:05:00 is still due and one second later is not.
  EXPECT_TRUE(EventDue(e, At(2024, 5, 2, 10, 5)));
  EXPECT_FALSE(EventDue(e, At(2024, 5, 2, 10, 5, 1)));
  e.LastRun = At(2024, 5, 2, 10, 0);
  // 10:01 on the next day is inside the dates and the window, so the last run alone refuses it.
  EXPECT_FALSE(EventDue(e, At(2024, 5, 3, 10, 1)));
}

TEST(EventSchedule, DailyWeeklyAndMonthlyRules) {
  TConfigEvent daily = Event(rtDaily, 2, 3);
  daily.Interval = 2;
  daily.LastRun = At(2021, 11, 8, 2);  // a Monday
  EXPECT_FALSE(EventDue(daily, At(2021, 11, 9, 2, 30)));
  // One minute short of both the window's start and two full days since the last run; 2:00 meets
  // both exactly.
  EXPECT_FALSE(EventDue(daily, At(2021, 11, 10, 1, 59)));
  EXPECT_TRUE(EventDue(daily, At(2021, 11, 10, 2, 0)));

  TConfigEvent weekly = Event(rtWeekly, 0, 23);
  weekly.Interval = 1;
  // Days counts from Sunday at 0, while DayOfWeek below counts from Sunday at 1, so Monday is 1
  // here and 2 there.
  weekly.Days[1] = true;  // Monday
  weekly.LastRun = At(2021, 11, 1, 0);
  EXPECT_TRUE(EventDue(weekly, At(2021, 11, 8, 12)));
  EXPECT_FALSE(EventDue(weekly, At(2021, 11, 9, 12))) << "a week has passed, but it is Tuesday";

  TConfigEvent second = Event(rtMonthly, 9, 17);
  // With Monday as the weekday, 33 picks the second one of the month: in November 2021 the Mondays
  // are 1, 8 and 15, and only the 8th is due.
  second.DayOfMonth = 33;
  second.DayOfWeek = 2;
  EXPECT_TRUE(EventDue(second, At(2021, 11, 8, 12)));
  EXPECT_FALSE(EventDue(second, At(2021, 11, 1, 12)));
  EXPECT_FALSE(EventDue(second, At(2021, 11, 15, 12)));
  second.LastRun = At(2021, 11, 8, 9);
  EXPECT_FALSE(EventDue(second, At(2021, 11, 8, 12))) << "once per matching day";

  TConfigEvent last = Event(rtMonthly, 9, 17);
  // 36 picks the last such weekday of the month. The Fridays of November 2021 are 5, 12, 19 and
  // 26, so the 26th is due and the 19th is not.
  last.DayOfMonth = 36;
  last.DayOfWeek = 6;
  EXPECT_TRUE(EventDue(last, At(2021, 11, 26, 12)));
  EXPECT_FALSE(EventDue(last, At(2021, 11, 19, 12)));

  TConfigEvent thirtyFirst = Event(rtMonthly, 0, 23);
  thirtyFirst.DayOfMonth = 31;
  // November has no 31st, and the rule does not fall back to the 30th.
  for (int day = 1; day <= 30; ++day) EXPECT_FALSE(EventDue(thirtyFirst, At(2021, 11, day, 12)));
}

TEST(EventSchedule, WindowsThatCannotHoldAndUnknownRunTypesAreNeverDue) {
  // A window is compared within one day. No time is both at or after 23:00 and at or before 1:00,
  // so neither side of midnight is due.
  TConfigEvent overMidnight = Event(rtDaily, 23, 1);
  EXPECT_FALSE(EventDue(overMidnight, At(2024, 1, 1, 23, 30)));
  EXPECT_FALSE(EventDue(overMidnight, At(2024, 1, 2, 0, 30)));
  TConfigEvent past = Event(rtHourly, 0, 23);
  past.EndDate = At(2023, 12, 31);
  EXPECT_FALSE(EventDue(past, At(2024, 1, 1, 12)));
  TConfigEvent five = Event(5, 0, 23);
  EXPECT_FALSE(EventDue(five, At(2024, 1, 1, 12)));
  TConfigEvent future = Event(rtHourly, 0, 23);
  future.LastRun = At(2024, 1, 2);
  EXPECT_FALSE(EventDue(future, At(2024, 1, 1, 12))) << "a last run in the future is never enough";
}

TEST(EventSchedule, TheScheduledStartKeepsTheTimeOfDayExceptForHourlyEvents) {
  TConfigEvent daily = Event(rtDaily, 2, 3);
  EXPECT_DOUBLE_EQ(EventScheduledStart(daily, At(2024, 3, 5, 2, 0, 40)), At(2024, 3, 5, 2));
  // At 1:00 today's start is still to come, so the start that counts is yesterday's 2:00.
  EXPECT_DOUBLE_EQ(EventScheduledStart(daily, At(2024, 3, 5, 1, 0)), At(2024, 3, 4, 2));
  TConfigEvent hourly = Event(rtHourly, 2, 3);
  // An hourly event keeps the moment itself, with its 40 seconds.
  EXPECT_DOUBLE_EQ(EventScheduledStart(hourly, At(2024, 3, 5, 2, 0, 40)), At(2024, 3, 5, 2, 0, 40));
}

TEST(EventSchedule, EveryRuleAgreesWithTheReferenceModelFrom2020To2030) {
  if (!testing::ReferenceAvailable()) GTEST_SKIP() << "python3 is not available";
  const std::vector<std::string> lines = testing::RunReferenceScript("event_schedule.py", {});
  ASSERT_FALSE(lines.empty());
  std::vector<TConfigEvent> events;
  std::set<std::tuple<int, int, int>> expected;
  // The first and last day and the times of day to check come from the script's R line, so the
  // walk below covers exactly what the model covered.
  int first = 0, last = 0;
  std::vector<int> times;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    char kind = 0;
    in >> kind;
    if (kind == 'E') {
      // The small fields are read as int and narrowed afterwards, because extracting into a
      // std::uint8_t would take a single character: "31" would become the code of '3'.
      int index = 0, runType = 0, interval = 0, dom = 0, dow = 0;
      std::string days, months;
      TConfigEvent e;
      in >> index >> runType >> e.StartDate >> e.EndDate >> e.StartTime >> e.EndTime >> interval >> days >> dom >>
          dow >> months >> e.LastRun;
      e.RunType = static_cast<std::uint8_t>(runType);
      e.Interval = static_cast<std::uint16_t>(interval);
      e.DayOfMonth = static_cast<std::uint8_t>(dom);
      e.DayOfWeek = static_cast<std::uint8_t>(dow);
      for (std::size_t i = 0; i < 7; ++i) e.Days[i] = days[i] == '1';
      for (std::size_t i = 0; i < 12; ++i) e.Months[i] = months[i] == '1';
      // The index read from the line is not used. Events are numbered by their order here, and the
      // D lines must refer to them by the same order.
      events.push_back(e);
    } else if (kind == 'R') {
      in >> first >> last;
      for (int t; in >> t;) times.push_back(t);
    } else if (kind == 'D') {
      int e = 0, day = 0, t = 0;
      in >> e >> day >> t;
      // Being a set, it drops repeated pairs, so its size can be compared with the number of due
      // moments counted below.
      expected.emplace(e, day, t);
    }
  }
  // A fixed count stops the test if the script's events or the parsing of its lines change
  // unnoticed.
  ASSERT_EQ(events.size(), 17u);
  // The model's pairs as flags by day, time and event, in the walk's order.
  const auto at = [&](int Day, std::size_t Time, std::size_t Event) {
    // With 10 times and 17 events, the second day's first time and event 3 land at (1 * 10 + 0) *
    // 17 + 3 = 173.
    return (static_cast<std::size_t>(Day - first) * times.size() + Time) * events.size() + Event;
  };
  // The index of the day after the last one equals the number of flags needed.
  std::vector<bool> theirsAt(at(last + 1, 0, 0), false);
  for (const auto& [e, day, t] : expected) {
    const auto time = std::find(times.begin(), times.end(), t);
    // A pair outside the walk has no flag of its own. It is reported and skipped, since its index
    // could hit another pair's flag or lie past the end.
    if (day < first || day > last || time == times.end() || e < 0 ||
        e >= static_cast<int>(events.size())) {
      ADD_FAILURE() << "the model's pair of event " << e << " day " << day << " ms " << t
                    << " is not a moment checked";
      continue;
    }
    theirsAt[at(day, static_cast<std::size_t>(time - times.begin()), static_cast<std::size_t>(e))] = true;
  }
  int mismatches = 0;
  std::size_t due = 0;
  for (int day = first; day <= last; ++day) {
    for (std::size_t ti = 0; ti < times.size(); ++ti) {
      const int t = times[ti];
      // The times are milliseconds of the day: 43200000 gives 0.5, which is noon.
      const double now = day + t / 86400000.0;
      for (std::size_t i = 0; i < events.size(); ++i) {
        const bool ours = EventDue(events[i], now);
        due += ours ? 1 : 0;
        const bool theirs = theirsAt[at(day, ti, i)];
        // All mismatches are counted but only the first five are printed, so a broken rule does
        // not flood the output.
        if (ours != theirs && ++mismatches <= 5) {
          ADD_FAILURE() << "event " << i << " day " << day << " ms " << t << ": ours " << ours << ", model "
                        << theirs;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(due, expected.size());
}

}  // namespace event_schedule_test
}  // namespace
}  // namespace vortaq
