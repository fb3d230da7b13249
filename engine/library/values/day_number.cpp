/*
 * Converts between calendar dates and a serial day number that counts 0001-01-01 as day 1.
 * Encoding refuses impossible dates before it computes anything, and decoding refuses numbers
 * outside 1 to kMaxDayNumber; both leave their outputs untouched on refusal.
 */
#include "library/values/day_number.h"

namespace vortaq {
namespace {

constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  const int y = year - 1;
  dayNumber =
      y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
  return true;
}

bool DecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < 1 || dayNumber > kMaxDayNumber) return false;
  // Count whole 400-, 100-, 4- and 1-year cycles from 0001-01-01.
  int n = dayNumber - 1;
  const int n400 = n / 146097;
  n %= 146097;
  int n100 = n / 36524;
  // The fourth century of a 400-year cycle is one day longer, so the cycle's last day, n = 146096,
  // divides to 4. Uncapped, 0400-12-31 would decode as 0401-01-01.
  if (n100 == 4) n100 = 3;
  n -= n100 * 36524;
  const int n4 = n / 1461;
  n %= 1461;
  int n1 = n / 365;
  if (n1 == 4) n1 = 3;
  n -= n1 * 365;
  year = n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1;
  const int leap = IsLeapYear(year) ? 1 : 0;
  month = 1;
  while (month < 12 && n >= kDaysBeforeMonth[leap][month + 1]) ++month;
  day = n - kDaysBeforeMonth[leap][month] + 1;
  return true;
}

}  // namespace vortaq
