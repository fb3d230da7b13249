// The locale-independent texts of values that SQL text and filter
// expressions are written with, the same on every machine whatever its
// regional settings, for the application's texts (UTF-8). The engine
// component offers each as a method of the same name; none needs the
// engine to be active.
//
//   QuotedSQLStr        'text' with quotes doubled; each character below
//                       code 32 written outside the literal as +#code+
//                       ('a'+#13+'b'); the whole text, never cut
//   DateToAnsiStr       2021-03-05
//   TimeToAnsiStr       hh:mm, then :ss when the seconds are not 0 and
//                       then .z (the milliseconds as a plain count) when
//                       those are not 0; on a 12-hour clock (MilitaryTime
//                       false) followed by " AM" or " PM"
//   DateTimeToAnsiStr   the date, one blank, the time
//   BooleanToAnsiStr    "TRUE" or "FALSE"
//   FloatToAnsiStr      general format, 15 figures, "." as decimal point
//   CurrToAnsiStr       at most 4 decimals, "."
//
// The readers take the same forms (Booleans in any case, a time with or
// without a day half, a date-time with or without its time part, numbers
// with "."), read the whole text and raise EConvertError naming it:
// "'%s' is not a valid date", "... time", "... date and time",
// "... boolean", "'%s' is not a valid floating point value". AnsiStrToCurr
// reads the text exactly, rounding beyond the fourth decimal half to even.
// Writers of a date-time that is not a valid value raise EConvertError
// "Invalid date and time value".
#pragma once

#include <string>

#include "base/data_types.h"
#include "library/values/date_time.h"

namespace vortaq::components {

std::string QuotedSQLStr(const std::string& Value);
std::string DateToAnsiStr(TDateTime Value);
std::string TimeToAnsiStr(TDateTime Value, bool MilitaryTime);
std::string DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime);
TDateTime AnsiStrToDate(const std::string& Value);
TDateTime AnsiStrToTime(const std::string& Value);
TDateTime AnsiStrToDateTime(const std::string& Value);
std::string BooleanToAnsiStr(bool Value);
bool AnsiStrToBoolean(const std::string& Value);
std::string FloatToAnsiStr(long double Value);
std::string CurrToAnsiStr(Currency Value);
long double AnsiStrToFloat(const std::string& Value);
Currency AnsiStrToCurr(const std::string& Value);

}  // namespace vortaq::components
