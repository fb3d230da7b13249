// When a scheduled event is due, and the scheduled start of its run.
//
// Moments are the run-time library's date-time values (days from
// 1899-12-30, the fraction the time of day), in the server's local time.
// The rules, by run type:
//  - once: never completed (LastRun 0), then the time and date windows;
//  - hourly, daily, weekly: whole hours, days or weeks by which now is past
//    LastRun (truncated; a last run in the future is never enough; LastRun
//    0 always is; an interval of 0 is met at every check); weekly also
//    needs today's flag in Days (Sunday first); then both windows;
//  - monthly: the date window; the current month's flag; the day rule
//    (1-31 that day of the month, 32-35 the first to fourth DayOfWeek,
//    36 the last, DayOfWeek 1 Sunday to 7 Saturday); not again on a day
//    whose run already completed; then the time window;
//  - any other run type: never.
// Windows are inclusive and never wrap over midnight (an end before the
// start never holds); only the days of the dates and the times of day
// (to the millisecond) of the times count.
#pragma once

#include "core/engine/server_configuration.h"

namespace vortaq {

bool EventDue(const TConfigEvent& Event, double Now);

// Hourly: Now. Any other run type: the time of day of StartTime today, or
// yesterday when Now is earlier in the day.
double EventScheduledStart(const TConfigEvent& Event, double Now);

}  // namespace vortaq
