#include "library/values/calendar.h"

#include <algorithm>
#include <cmath>

#include "library/values/date_time.h"
#include "library/values/day_number.h"

namespace vortaq {
namespace {

constexpr std::int64_t kMSecsPerDay64 = kMSecsPerDay;

struct TTimeStamp {
  std::int32_t Date;
  std::int32_t Time;
};

// The day number and milliseconds of a date-time value. NaN reads as
// 1899-12-30; values beyond the calendar are held at its first or last
// millisecond, so every difference stays defined.
TTimeStamp SplitDateTime(TDateTime value) {
  std::int32_t date, time;
  if (TryDateTimeToParts(value, date, time)) return {date, time};
  if (std::isnan(value)) return {kDateDelta, 0};
  if (value < 0) return {1, 0};
  return {kMaxDayNumber, kMSecsPerDay - 1};
}

// Milliseconds by which Later exceeds Earlier; exact, at most about 3.2e14.
std::int64_t MSecsBetween(Earlier earlier, Later later) {
  const TTimeStamp e = SplitDateTime(earlier.Value);
  const TTimeStamp l = SplitDateTime(later.Value);
  const std::int64_t dD = std::int64_t{l.Date} - e.Date;
  const std::int64_t dT = std::int64_t{l.Time} - e.Time;
  return dD * kMSecsPerDay64 + dT;
}

// Day number of 1 January of a year, for any year of the proleptic calendar.
std::int64_t FirstOfYear(std::int64_t year) {
  const std::int64_t y = year - 1;
  auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
  return y * 365 + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + 1;
}

int IsoDayOfWeek64(std::int64_t date) {
  // Day 1 (0001-01-01) is a Monday.
  std::int64_t r = (date - 1) % 7;
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

}  // namespace

// Truncating integer division of the exact millisecond difference equals
// the truncation of each documented formula (dD × 86400 + dT / 1000 and so
// on), without the rounding of a floating-point division.
std::int64_t SecondsBetween(Earlier earlier, Later later) {
  return MSecsBetween(earlier, later) / 1000;
}

std::int64_t HoursBetween(Earlier earlier, Later later) {
  return MSecsBetween(earlier, later) / 3600000;
}

std::int64_t DaysBetween(Earlier earlier, Later later) {
  return MSecsBetween(earlier, later) / kMSecsPerDay64;
}

std::int64_t WeeksBetween(Earlier earlier, Later later) {
  return MSecsBetween(earlier, later) / (7 * kMSecsPerDay64);
}

int IsoDayOfWeek(std::int32_t date) {
  return IsoDayOfWeek64(date);
}

int DayOfTheYear(std::int32_t date) {
  int year, month, day;
  if (!DecodeDayNumber(date, year, month, day)) return 0;
  return static_cast<int>(date - FirstOfYear(year) + 1);
}

std::int32_t IsoWeekOneStart(int year) {
  // Keeps the result within 32 bits for any argument.
  const std::int64_t y = std::clamp(year, -5000000, 5000000);
  const std::int64_t first = FirstOfYear(y);
  // First Monday on or after 1 January; a week earlier when it falls after
  // 4 January.
  std::int64_t monday = first + (8 - IsoDayOfWeek64(first)) % 7;
  if (monday - first > 3) monday -= 7;
  return static_cast<std::int32_t>(monday);
}

int IsoWeekOfYear(std::int32_t date) {
  int year, month, day;
  if (!DecodeDayNumber(date, year, month, day)) return 0;
  std::int32_t start = IsoWeekOneStart(year + 1);
  if (date < start) start = IsoWeekOneStart(year);
  if (date < start) start = IsoWeekOneStart(year - 1);
  const int k = date - start + 1;
  return (k + 6) / 7;
}

bool IsNthWeekdayOfMonth(int code, int weekday, std::int32_t date) {
  if (code < kFirstWeekdayOfMonth || code > kLastWeekdayOfMonth) return false;
  if (weekday < 1 || weekday > 7) return false;
  int year, month, day;
  if (!DecodeDayNumber(date, year, month, day)) return false;
  // 1 Sunday .. 7 Saturday from 1 Monday .. 7 Sunday.
  if (IsoDayOfWeek(date) % 7 + 1 != weekday) return false;
  // The date is the ((day - 1) / 7 + 1)-th of its weekday in the month, and
  // the last one when a week later is already in the next month.
  if (code == kLastWeekdayOfMonth) return day + 7 > DaysInMonth(year, month);
  return (day - 1) / 7 == code - kFirstWeekdayOfMonth;
}

std::int64_t MsecsToYears(std::int64_t msecs) {
  return msecs / kMSecsPerYear;
}

std::int64_t MsecsToDays(std::int64_t msecs) {
  return msecs % kMSecsPerYear / kMSecsPerDay64;
}

std::int64_t MsecsToHours(std::int64_t msecs) {
  return msecs % kMSecsPerYear % kMSecsPerDay64 / 3600000;
}

std::int64_t MsecsToMinutes(std::int64_t msecs) {
  return msecs % kMSecsPerYear % kMSecsPerDay64 % 3600000 / 60000;
}

std::int64_t MsecsToSeconds(std::int64_t msecs) {
  return msecs % kMSecsPerYear % kMSecsPerDay64 % 3600000 % 60000 / 1000;
}

std::int64_t MsecsToMsecs(std::int64_t msecs) {
  return msecs % kMSecsPerYear % kMSecsPerDay64 % 3600000 % 60000 % 1000;
}

}  // namespace vortaq
