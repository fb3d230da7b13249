// Date-time values and time stamps as the framework exchanges them.
//
// TDateTime is the engine library's: a double counting days from 1899-12-30.
// A time stamp splits it into the engine's stored forms: Date, the day
// number with 0001-01-01 as day 1 (1899-12-30 is 693594), and Time, the
// milliseconds since midnight. TimeStampToMSecs is the engine's timestamp
// encoding, day number × 86400000 + milliseconds. Conversions reuse the
// engine library's day numbers; values outside 0001-01-01 .. 9999-12-31
// are refused with EConvertError "Invalid date and time value".
#pragma once

#include <cstdint>

#include "library/values/date_time.h"

namespace vortaq::db {

using vortaq::TDateTime;

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight
  std::int32_t Date = 0;  // day number, 0001-01-01 = 1

  bool operator==(const TTimeStamp&) const = default;
};

TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// Raise EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Raise EConvertError "Invalid date and time value" for an invalid value.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);

// The local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();

}  // namespace vortaq::db
