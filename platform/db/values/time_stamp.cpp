// Time stamps over the engine library's day numbers and date-times.
#include "db/values/time_stamp.h"

#include <sys/time.h>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "library/values/day_number.h"
#include "library/values/rtl_errors.h"

namespace vortaq::db {
namespace {

// Converts between TDateTime, time stamps (a day number and the milliseconds of that day),
// milliseconds in a double, and calendar fields. The decoders, Date and Time go through
// DateTimeToTimeStamp, which keeps their range check in one place. Values refused as outside the
// calendar throw EConvertError.
[[noreturn]] void InvalidValue() {
  throw EConvertError(std::string(kInvalidDateTimeValue));
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  if (!TryDateTimeToParts(value, stamp.Date, stamp.Time)) InvalidValue();
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Date < 1 || stamp.Date > kMaxDayNumber || stamp.Time < 0 || stamp.Time >= kMSecsPerDay)
    InvalidValue();
  return DateTimeFromParts(stamp.Date, stamp.Time);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // For days of the calendar this stays below about 3.2e14, well under 2^53, so the double holds
  // it exactly.
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || msecs < kMSecsPerDay ||
      msecs >= (static_cast<double>(kMaxDayNumber) + 1) * kMSecsPerDay)
    InvalidValue();
  // Rounding before the split keeps Time below a full day: 172799999.6 becomes 172800000, which is
  // day 2 at 0, not day 1 at 86400000.
  const double whole = std::round(msecs);
  const double day = std::floor(whole / kMSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(day);
  stamp.Time = static_cast<std::int32_t>(whole - day * kMSecsPerDay);
  return stamp;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value))
    throw EConvertError("Invalid argument to date encode");
  return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, minute, second, msec, value))
    throw EConvertError("Invalid argument to time encode");
  return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  DecodeDayNumber(stamp.Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  SplitMSecs(stamp.Time, hour, minute, second, msec);
}

TDateTime Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  std::tm local;
  const std::time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  std::int32_t day;
  // tm_year counts from 1900 and tm_mon from 0.
  if (!TryEncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day))
    InvalidValue();
  // tm_sec can be 60 in a leap second; held at 59, the sum stays below a full day even at
  // 23:59:60.
  const std::int32_t ms =
      ((local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59)) * 1000 +
      static_cast<std::int32_t>(tv.tv_usec / 1000);
  return DateTimeFromParts(day, ms);
}

TDateTime Date() {
  return DateTimeFromParts(DateTimeToTimeStamp(Now()).Date, 0);
}

TDateTime Time() {
  // kDateDelta is the day number of TDateTime 0, so the result is the fraction of the day alone.
  return DateTimeFromParts(kDateDelta, DateTimeToTimeStamp(Now()).Time);
}

}  // namespace vortaq::db
