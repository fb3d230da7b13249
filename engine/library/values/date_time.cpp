/*
 * Converts between calendar fields, a pair of day number and millisecond of the day, and a
 * floating-point count of days whose fraction is the time. Day numbers start at 1 for 0001-01-01,
 * and kDateDelta is the one that maps to 0. The functions that can fail return false and leave
 * their outputs untouched.
 */
#include "library/values/date_time.h"

#include <chrono>
#include <climits>
#include <cmath>

namespace vortaq {

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  std::int32_t n;
  if (!TryEncodeDayNumber(year, month, day, n)) return false;
  value = static_cast<TDateTime>(n - kDateDelta);
  return true;
}

bool TryEncodeTimeMSecs(int hour, int minute, int second, int msec, std::int32_t& msOfDay) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999)
    return false;
  msOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  std::int32_t ms;
  if (!TryEncodeTimeMSecs(hour, minute, second, msec, ms)) return false;
  value = static_cast<TDateTime>(ms) / kMSecsPerDay;
  return true;
}

TDateTime DateTimeFromParts(std::int32_t dayNumber, std::int32_t msOfDay) {
  const double days = static_cast<double>(dayNumber) - kDateDelta;
  const double time = static_cast<double>(msOfDay) / kMSecsPerDay;
  // The time moves away from zero on negative days: 06:00 on day -1 is -1.25, not -0.75.
  // TryDateTimeToParts relies on this form.
  return days >= 0 ? days + time : days - time;
}

bool TryDateTimeToParts(TDateTime value, std::int32_t& dayNumber, std::int32_t& msOfDay) {
  if (!std::isfinite(value)) return false;
  // Far enough outside 0001..9999 to keep the millisecond count in range.
  if (value < -700000.0 || value > 3000000.0) return false;
  // To the nearest millisecond, a half to even, whatever the rounding mode.
  const long double exact = static_cast<long double>(value) * kMSecsPerDay;
  long double rounded = std::round(exact);
  // std::round takes a half away from zero, so an odd result steps back by one: 2.5 becomes 3,
  // then 2, while 1.5 stays at 2.
  if (std::fabs(rounded - exact) == 0.5L && std::fmod(rounded, 2.0L) != 0.0L)
    rounded -= std::copysign(1.0L, exact);
  const auto total = static_cast<long long>(rounded);
  const long long days = total / kMSecsPerDay;  // toward zero
  // The time is the size of the remainder whatever the sign, so -1.25 gives day -1 at 06:00, and
  // -0.25 reads the same as 0.25.
  const long long ms = (total < 0 ? -total : total) % kMSecsPerDay;
  const long long day = days + kDateDelta;
  // Checked after rounding, because the last half millisecond of the final day can carry into a
  // day beyond the calendar.
  if (day < 1 || day > kMaxDayNumber) return false;
  dayNumber = static_cast<std::int32_t>(day);
  msOfDay = static_cast<std::int32_t>(ms);
  return true;
}

void SplitMSecs(std::int32_t msOfDay, int& hour, int& minute, int& second, int& msec) {
  hour = msOfDay / kMSecsPerHour;
  minute = msOfDay / 60000 % 60;
  second = msOfDay / 1000 % 60;
  msec = msOfDay % 1000;
}

// Returns 1 for Sunday to 7 for Saturday; the second modulo keeps that range for negative day
// numbers.
int DayOfWeek(std::int32_t dayNumber) {
  // Day 1 (0001-01-01) was a Monday.
  return static_cast<int>((dayNumber % 7 + 7) % 7) + 1;
}

int CurrentYear() {
  const auto now = std::chrono::system_clock::now();
  const auto days = std::chrono::floor<std::chrono::days>(now);
  return static_cast<int>(std::chrono::year_month_day(days).year());
}

int ApplyCenturyWindow(int year, int window, int currentYear) {
  // In 64 bits, so that any window and year are defined; a result beyond
  // int is no calendar year and is clamped.
  const long long base = static_cast<long long>(currentYear) - window;
  // With a window of 50 in 2024 the base is 1974: 80 becomes 1980, while 73 gives 1973, before the
  // base, and moves to 2073. A window of 0 stays in the current century.
  long long y = base / 100 * 100 + year;
  if (window > 0 && y < base) y += 100;
  if (y > INT_MAX) return INT_MAX;
  if (y < INT_MIN) return INT_MIN;
  return static_cast<int>(y);
}

}  // namespace vortaq
