/*
 * Decides whether a configured event is due at a given moment and which start time a run belongs
 * to. Date-times are split into a day number and milliseconds of the day, and each run type then
 * combines the time and date windows with its own interval, weekday or month rule. It keeps no
 * state: the last run comes in with the event.
 */
#include "server/events/event_schedule.h"

#include <cstdint>
#include <limits>

#include "library/values/calendar.h"
#include "library/values/date_time.h"
#include "library/values/day_number.h"

namespace vortaq {

namespace {

struct TParts {
  std::int32_t Day = 0;
  std::int32_t Msec = 0;
};

TParts Split(double Value) {
  TParts p;
  // A value that cannot be split counts as day 0, millisecond 0, rather than as an error.
  if (!TryDateTimeToParts(Value, p.Day, p.Msec)) p = {};
  return p;
}

bool TimeWindow(const TConfigEvent& E, const TParts& Now) {
  return Now.Msec >= Split(E.StartTime).Msec && Now.Msec <= Split(E.EndTime).Msec;
}

bool DateWindow(const TConfigEvent& E, const TParts& Now) {
  return Now.Day >= Split(E.StartDate).Day && Now.Day <= Split(E.EndDate).Day;
}

// How far now is past the last run; never completed counts as forever.
std::int64_t Since(std::int64_t (*Measure)(Earlier, Later), const TConfigEvent& E, double Now) {
  if (E.LastRun == 0) return std::numeric_limits<std::int64_t>::max();
  return Measure(Earlier{E.LastRun}, Later{Now});
}

bool IntervalMet(std::int64_t (*Measure)(Earlier, Later), const TConfigEvent& E, double Now) {
  const std::int64_t since = Since(Measure, E, Now);
  // A negative measure is not due, even with Interval 0. An event that never completed measures
  // the int64 maximum and so passes whatever its Interval.
  return since >= 0 && since >= E.Interval;
}

bool DayRule(const TConfigEvent& E, const TParts& Now) {
  int year = 0, month = 0, day = 0;
  if (!DecodeDayNumber(Now.Day, year, month, day)) return false;
  // From 1 to 31 the field is a plain day number; other values go to the nth-weekday rule together
  // with DayOfWeek.
  if (E.DayOfMonth >= 1 && E.DayOfMonth <= 31) return day == E.DayOfMonth;
  return IsNthWeekdayOfMonth(E.DayOfMonth, E.DayOfWeek, Now.Day);
}

bool CurrentMonth(const TConfigEvent& E, const TParts& Now) {
  int year = 0, month = 0, day = 0;
  return DecodeDayNumber(Now.Day, year, month, day) && E.Months[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool EventDue(const TConfigEvent& E, double Now) {
  const TParts now = Split(Now);
  switch (E.RunType) {
    case rtOnce:
      // One completed run sets LastRun and ends the event for good.
      return E.LastRun == 0 && TimeWindow(E, now) && DateWindow(E, now);
    case rtHourly:
      return IntervalMet(&HoursBetween, E, Now) && TimeWindow(E, now) && DateWindow(E, now);
    case rtDaily:
      return IntervalMet(&DaysBetween, E, Now) && TimeWindow(E, now) && DateWindow(E, now);
    case rtWeekly:
      return IntervalMet(&WeeksBetween, E, Now) && E.Days[static_cast<std::size_t>(DayOfWeek(now.Day) - 1)] &&
             TimeWindow(E, now) && DateWindow(E, now);
    case rtMonthly:
      // Once per matching day: a run that completed today is not repeated
      // for the rest of the window.
      return DateWindow(E, now) && CurrentMonth(E, now) && DayRule(E, now) &&
             (E.LastRun == 0 || Split(E.LastRun).Day != now.Day) && TimeWindow(E, now);
    default:
      return false;
  }
}

double EventScheduledStart(const TConfigEvent& E, double Now) {
  if (E.RunType == rtHourly) return Now;
  const TParts now = Split(Now);
  const std::int32_t start = Split(E.StartTime).Msec;
  // With a start of 22:00, 23:00 on day 500 gives day 500 at 22:00, while 01:00 on day 500 gives
  // day 499 at 22:00.
  return DateTimeFromParts(now.Msec < start ? now.Day - 1 : now.Day, start);
}

}  // namespace vortaq
