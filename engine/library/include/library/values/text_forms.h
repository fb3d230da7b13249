// The locale-independent text forms of values: the texts the engine stores
// (default, minimum and maximum values of field definitions), reads from
// filters and SQL, and exchanges with the application, whatever the user's
// regional settings.
//
//   date       yyyy-mm-dd, each part zero-padded          2024-03-05
//   time       hh:mm, then :ss only when the seconds are not 0, then .z
//              (the milliseconds as a plain count) only when seconds and
//              milliseconds are not 0; " AM"/" PM" on a 12-hour clock
//                                                         09:05:07.25
//   timestamp  date, one blank, time                      2024-03-05 21:05:07
//   Boolean    "True"/"False"; read in any case
//   float      general format, 15 figures, "."            1234.5
//   currency   at most 4 decimals, "."                    12.3456
//
// The readers raise EConvertError with the whole text in the message
// ("'%s' is not a valid date", "... time", "... date and time",
// "... boolean", the number message) and never return a partial value.
// The number routines read the process-wide decimal separator under the
// format-settings lock; all texts are 8-bit and at most 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/data_types.h"
#include "library/values/date_time.h"

namespace vortaq {

// Writers raise EConvertError for a value that is not a valid date-time.
std::string DateToAnsiStr(TDateTime value);
std::string TimeToAnsiStr(TDateTime value, bool militaryTime);
std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime);

TDateTime AnsiStrToDate(std::string_view text);
TDateTime AnsiStrToTime(std::string_view text);  // on day 0
TDateTime AnsiStrToDateTime(std::string_view text);

std::string BooleanToAnsiStr(bool value);
bool AnsiStrToBoolean(std::string_view text);

std::string FloatToAnsiStr(long double value);
long double AnsiStrToFloat(std::string_view text);
std::string CurrToAnsiStr(Currency value);
Currency AnsiStrToCurr(std::string_view text);

// The same readers reporting failure by result; the stored forms come out
// directly (day number, milliseconds of the day).
bool TryAnsiStrToDate(std::string_view text, std::int32_t& dayNumber);
bool TryAnsiStrToTime(std::string_view text, std::int32_t& msOfDay);
// A text without a date part gives day 0 (day number 693594).
bool TryAnsiStrToDateTime(std::string_view text, std::int32_t& dayNumber, std::int32_t& msOfDay);
bool TryAnsiStrToBoolean(std::string_view text, bool& value);

// For data type 2, 10 or 11 (date, time, timestamp) reads the zero-terminated
// text in buffer (at most its first 255 characters, never past bufferSize)
// and overwrites the buffer with the stored form: a 32-bit day number, 32-bit
// milliseconds, or the double day number × 86400000 + milliseconds, little-
// endian. False when the text does not read or the buffer is smaller than
// the stored form; the buffer is then not to be used. Any other type: true,
// buffer unchanged.
bool AnsiStrToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType);

}  // namespace vortaq
