// The run-time library's date-time value: a double counting days from
// 1899-12-30 (day number 693594), its integer part the date and the
// absolute value of its fraction the time of day, also for dates before
// 1899-12-30 (−1.25 is 1899-12-29 06:00). Valid values cover 0001-01-01 to
// 9999-12-31 23:59:59.999.
//
// Conversion to the engine's stored forms (day numbers and milliseconds of
// the day, see day_number.h) rounds the value to the nearest millisecond;
// NaN, infinities and values outside the valid span are refused, never
// converted by undefined casts.
#pragma once

#include <cstdint>

#include "library/values/day_number.h"

namespace vortaq {

using TDateTime = double;

inline constexpr std::int32_t kMSecsPerHour = 3600000;

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// False for an hour above 23, a minute or second above 59, a millisecond
// above 999 or any negative part.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
bool TryEncodeTimeMSecs(int hour, int minute, int second, int msec, std::int32_t& msOfDay);

// The value of a day number at a time of day (milliseconds).
TDateTime DateTimeFromParts(std::int32_t dayNumber, std::int32_t msOfDay);

// The day number and milliseconds of the day; false when the value is not
// a valid date-time value. The time rounds to the nearest millisecond, a
// half to even.
bool TryDateTimeToParts(TDateTime value, std::int32_t& dayNumber, std::int32_t& msOfDay);

void SplitMSecs(std::int32_t msOfDay, int& hour, int& minute, int& second, int& msec);

// 1 for Sunday to 7 for Saturday.
int DayOfWeek(std::int32_t dayNumber);

// The year of today's date by the system clock (UTC).
int CurrentYear();

// A short year placed in a century by the window: with B = currentYear −
// window, (B div 100) × 100 + year, plus 100 when the window is above 0 and
// that is still below B.
int ApplyCenturyWindow(int year, int window, int currentYear);

}  // namespace vortaq
