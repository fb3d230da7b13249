// Date-time texts under the process-wide format settings, as the run-time
// library writes and reads them: FormatDateTime with format letters, and the
// readers of texts in the short date format and the time format.
//
// Format letters (either case; quoted text '...' or "..." is copied without
// its quotes; any other character is copied as it stands):
//   d dd        day without / with a leading zero
//   ddd dddd    short / long day name
//   ddddd       the short date format; dddddd the long date format
//   m mm        month, or minutes right after an h or hh
//   mmm mmmm    short / long month name
//   yy yyyy     two-figure / four-figure year (y, yyy: four figures)
//   h hh        hour; on a 12-hour clock when am/pm, a/p or ampm follows
//   n nn        minutes;  s ss  seconds;  z zzz  milliseconds
//   t tt        the short / long time format
//   c           the short date format, then a blank and the long time
//               format unless the time is midnight
//   am/pm a/p   "am"/"pm" or "a"/"p" in the letters' own case
//   ampm        the settings' morning or afternoon text
//   aaa aaaa    short / long day name
// "/" and ":" are copied as they stand, so that a text keeps the separators
// its format names (the import reader splits on them).
//
// Readers: the short date format decides the order of day, month and year;
// parts are numbers separated by the date separator (a missing year is the
// current year; a year of at most 2 figures goes through the century
// window). Times are hour, optional minutes, seconds and decimal-separator
// milliseconds, separated by the time separator, with an optional day-half
// text before or after. Blanks between parts are allowed; nothing may
// follow.
#pragma once

#include <string>
#include <string_view>

#include "library/values/date_time.h"
#include "library/values/format_settings.h"

namespace vortaq {

// False for a value that is not a valid date-time value.
bool TryFormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings,
                       std::string& text);
bool TryFormatDateTime(std::string_view format, std::int32_t dayNumber, std::int32_t msOfDay,
                       const TFormatSettings& settings, std::string& text);
// Under the process-wide settings; raises EConvertError for an invalid value.
std::string FormatDateTime(std::string_view format, TDateTime value);

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
// Under the process-wide settings.
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

}  // namespace vortaq
