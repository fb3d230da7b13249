// Calendar routines: differences between two moments, the day and week of a
// date, and the splitting of a count of milliseconds.
//
// Dates are day numbers (0001-01-01 is day 1, see day_number.h). Moments are
// the run-time library's date-time values: a double counting days from
// 1899-12-30 (day kDateDelta), the fraction being the time of day. For a
// difference each moment is split into a time stamp (day number and
// milliseconds of the day, the milliseconds rounded half to even) and the
// whole difference is formed in 64-bit integers, so spans of any length
// between 0001 and 9999 stay exact. NaN counts as 0 (1899-12-30); moments
// outside 0001-01-01 .. 9999-12-31 23:59:59.999 are held at those limits.
//
// The differences take the earlier moment first. Both moments are wrapped in
// their own type, Earlier{...} and Later{...}, so that a call with the two
// swapped does not compile: "how far is now past the last run" is always
// HoursBetween(Earlier{lastRun}, Later{now}).
#pragma once

#include <cstdint>

#include "library/values/date_time.h"

namespace vortaq {

struct Earlier {
  explicit constexpr Earlier(TDateTime v) : Value(v) {}
  TDateTime Value;
};

struct Later {
  explicit constexpr Later(TDateTime v) : Value(v) {}
  TDateTime Value;
};

// Whole units by which Later exceeds Earlier, truncated toward zero;
// negative when Later is the earlier moment.
std::int64_t SecondsBetween(Earlier earlier, Later later);
std::int64_t HoursBetween(Earlier earlier, Later later);
std::int64_t DaysBetween(Earlier earlier, Later later);
std::int64_t WeeksBetween(Earlier earlier, Later later);

// 1 for Monday to 7 for Sunday. Any day number has a weekday.
int IsoDayOfWeek(std::int32_t date);

// 1 for 1 January; 0 for a day number outside 0001-01-01 .. 9999-12-31.
int DayOfTheYear(std::int32_t date);

// Day number of the Monday that starts week 1 of Year (the week holding
// 4 January). Year 10000 is allowed, for the last days of 9999.
std::int32_t IsoWeekOneStart(int year);

// ISO week 1 to 53 of a date; 0 for a day number outside 0001-01-01 ..
// 9999-12-31.
int IsoWeekOfYear(std::int32_t date);

// Codes of IsNthWeekdayOfMonth.
inline constexpr int kFirstWeekdayOfMonth = 32;  // 33 second, 34 third, 35 fourth
inline constexpr int kLastWeekdayOfMonth = 36;

// True when the date is the Code-th occurrence of Weekday (1 Sunday to
// 7 Saturday) in its month: code 32 the first to 35 the fourth, 36 the last.
// False for any other code or weekday and for an invalid date.
bool IsNthWeekdayOfMonth(int code, int weekday, std::int32_t date);

// Splitting a signed count of milliseconds into years of 365 days, days,
// hours, minutes, seconds and milliseconds; each part is what the larger
// ones leave, truncated toward zero (a negative count gives negative parts).
inline constexpr std::int64_t kMSecsPerYear = 31536000000;

std::int64_t MsecsToYears(std::int64_t msecs);
std::int64_t MsecsToDays(std::int64_t msecs);
std::int64_t MsecsToHours(std::int64_t msecs);
std::int64_t MsecsToMinutes(std::int64_t msecs);
std::int64_t MsecsToSeconds(std::int64_t msecs);
std::int64_t MsecsToMsecs(std::int64_t msecs);

}  // namespace vortaq
