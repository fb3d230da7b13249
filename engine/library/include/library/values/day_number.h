// Day numbers: the engine's stored form of a date.
//
// A date is a 32-bit day number of the proleptic Gregorian calendar with
// 0001-01-01 as day 1 (the same count as Python's date.toordinal()); years
// run from 1 to 9999. A time is milliseconds since midnight; a timestamp is
// day number × 86400000 + milliseconds of the day. The run-time library's
// date-time value counts days from 1899-12-30, which is day 693594.
#pragma once

#include <cstdint>

namespace vortaq {

inline constexpr std::int32_t kDateDelta = 693594;  // day number of 1899-12-30
inline constexpr std::int32_t kMSecsPerDay = 86400000;
inline constexpr std::int32_t kMaxDayNumber = 3652059;  // 9999-12-31

constexpr bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month);

// False for a date outside 0001-01-01 .. 9999-12-31 or a day the month
// does not have.
bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber);

// False (and nothing written) for a day number outside 1 .. 9999-12-31.
bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);

}  // namespace vortaq
