/*
 * Converts dates, times, booleans, floats and currency to and from a fixed text form: yyyy-mm-dd
 * dates, colon-separated times and "." as decimal point. The private parsers report failure by
 * returning false; the Try functions pass that on, while the others raise a convert error with the
 * text. Dates and times travel between text and TDateTime as a day number plus milliseconds of the
 * day. AnsiStrToDateTimeValue uses the same parsers to turn a field buffer from text into its
 * stored binary form.
 */
#include "library/values/text_forms.h"

#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

#include <cstring>

#include "library/text/code_page.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

std::string Pad(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// Takes whatever TryStrToInt takes, including leading blanks, a sign and hexadecimal prefixes, but
// no trailing blanks. On failure v keeps its value.
bool ToInt(std::string_view s, int& v) {
  std::int32_t x;
  if (!TryStrToInt(s, x)) return false;
  v = x;
  return true;
}

// Splits at the first two hyphens, so parts need no leading zeros: "2024-1-5" reads like
// "2024-01-05". A leading hyphen leaves the year empty and fails, and ranges are left to
// TryEncodeDayNumber.
bool ParseDate(std::string_view s, std::int32_t& dayNumber) {
  const std::size_t d1 = s.find('-');
  if (d1 == std::string_view::npos) return false;
  const std::string_view rest = s.substr(d1 + 1);
  const std::size_t d2 = rest.find('-');
  if (d2 == std::string_view::npos) return false;
  int year, month, day;
  if (!ToInt(s.substr(0, d1), year) || !ToInt(rest.substr(0, d2), month) ||
      !ToInt(rest.substr(d2 + 1), day))
    return false;
  return TryEncodeDayNumber(year, month, day, dayNumber);
}

// Reads hours and minutes, with optional seconds and milliseconds and an optional AM or PM in
// either case. The marker is cut out wherever it stands, and without one the hour is taken as
// 24-hour time.
bool ParseTime(std::string_view text, std::int32_t& msOfDay) {
  std::string s(text);
  std::string upper = s;
  AnsiUpperInPlace(upper);
  int half = 0;  // 0 24-hour, 1 AM, 2 PM
  std::size_t at = upper.find("AM");
  if (at != std::string::npos) {
    half = 1;
  } else if ((at = upper.find("PM")) != std::string::npos) {
    half = 2;
  }
  // The position was found in the uppercase copy but is applied to the original, so uppercasing
  // must not shift any bytes.
  if (half != 0) s.erase(at, 2);
  // Cutting the marker from "3:04 PM" leaves a trailing blank, which ToInt would refuse in the
  // minutes.
  const std::string trimmed = TrimText(s);
  const std::string_view t = trimmed;
  const std::size_t c1 = t.find(':');
  if (c1 == std::string_view::npos) return false;
  int hour, minute, second = 0, msec = 0;
  if (!ToInt(t.substr(0, c1), hour)) return false;
  const std::string_view rest = t.substr(c1 + 1);
  const std::size_t c2 = rest.find(':');
  if (c2 != std::string_view::npos) {
    if (!ToInt(rest.substr(0, c2), minute)) return false;
    const std::string_view secs = rest.substr(c2 + 1);
    const std::size_t dot = secs.find('.');
    if (dot != std::string_view::npos) {
      // The digits after the dot are a whole count of milliseconds, not a decimal fraction: ".5"
      // means 5 ms. TimeText writes them the same way, without padding.
      if (!ToInt(secs.substr(0, dot), second) || !ToInt(secs.substr(dot + 1), msec)) return false;
    } else if (!ToInt(secs, second)) {
      return false;
    }
  } else if (!ToInt(rest, minute)) {
    return false;
  }
  // Out of range before the day half too: no hour is read from a negative
  // one, and adding 12 cannot overflow.
  if (hour < 0 || hour > 23) return false;
  // 12 AM is midnight and becomes 0, 12 PM stays 12, and 1 PM becomes 13.
  if (half == 1 && hour == 12)
    hour = 0;
  else if (half == 2 && hour != 12)
    hour += 12;
  return TryEncodeTimeMSecs(hour, minute, second, msec, msOfDay);
}

bool ParseDateTime(std::string_view s, std::int32_t& dayNumber, std::int32_t& msOfDay) {
  // Only the first blank separates date from time, so the one before PM in "2024-01-05 3:04 PM"
  // stays with the time.
  const std::size_t blank = s.find(' ');
  if (blank != std::string_view::npos)
    return ParseDate(s.substr(0, blank), dayNumber) && ParseTime(s.substr(blank + 1), msOfDay);
  if (s.find(':') != std::string_view::npos) {
    // A time without a date is placed on day kDateDelta, the same day AnsiStrToTime uses.
    dayNumber = kDateDelta;
    return ParseTime(s, msOfDay);
  }
  msOfDay = 0;
  return ParseDate(s, dayNumber);
}

void Parts(TDateTime value, std::int32_t& day, std::int32_t& ms) {
  if (!TryDateTimeToParts(value, day, ms)) RaiseConvertError(kInvalidDateTimeValue, {});
}

// Needs a day number from 1 to kMaxDayNumber: the result of DecodeDayNumber is not checked, and
// outside that range y, m and d would stay unset.
std::string DateText(std::int32_t dayNumber) {
  int y, m, d;
  DecodeDayNumber(dayNumber, y, m, d);
  return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2);
}

std::string TimeText(std::int32_t msOfDay, bool militaryTime) {
  int h, n, s, z;
  SplitMSecs(msOfDay, h, n, s, z);
  // Taken before the hour is folded to the 12-hour clock, which loses the half of the day: 13
  // becomes 1 and 0 becomes 12.
  const bool pm = h >= 12;
  if (!militaryTime) {
    if (h >= 12) h -= 12;
    if (h == 0) h = 12;
  }
  // Appended piece by piece: GCC 12 misreads a literal + temporary string
  // (-Wstringop-overflow).
  std::string out = Pad(h, 2);
  out += ':';
  out += Pad(n, 2);
  if (s != 0) {
    out += ':';
    out += Pad(s, 2);
    if (z != 0) {
      out += '.';
      out += std::to_string(z);
    }
  }
  if (!militaryTime) out += pm ? " PM" : " AM";
  return out;
}

std::string Replace(std::string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

}  // namespace

std::string DateToAnsiStr(TDateTime value) {
  std::int32_t day, ms;
  Parts(value, day, ms);
  return DateText(day);
}

std::string TimeToAnsiStr(TDateTime value, bool militaryTime) {
  std::int32_t day, ms;
  Parts(value, day, ms);
  return TimeText(ms, militaryTime);
}

std::string DateTimeToAnsiStr(TDateTime value, bool militaryTime) {
  std::int32_t day, ms;
  Parts(value, day, ms);
  return DateText(day) + " " + TimeText(ms, militaryTime);
}

bool TryAnsiStrToDate(std::string_view text, std::int32_t& dayNumber) {
  return ParseDate(text, dayNumber);
}

bool TryAnsiStrToTime(std::string_view text, std::int32_t& msOfDay) {
  return ParseTime(text, msOfDay);
}

bool TryAnsiStrToDateTime(std::string_view text, std::int32_t& dayNumber, std::int32_t& msOfDay) {
  return ParseDateTime(text, dayNumber, msOfDay);
}

TDateTime AnsiStrToDate(std::string_view text) {
  std::int32_t day;
  // RaiseConvertError throws, so day is not read unset below. The other raising conversions here
  // rely on this too.
  if (!ParseDate(text, day)) RaiseConvertError(kInvalidDate, {text});
  return DateTimeFromParts(day, 0);
}

TDateTime AnsiStrToTime(std::string_view text) {
  std::int32_t ms;
  if (!ParseTime(text, ms)) RaiseConvertError(kInvalidTime, {text});
  return DateTimeFromParts(kDateDelta, ms);
}

TDateTime AnsiStrToDateTime(std::string_view text) {
  std::int32_t day, ms;
  if (!ParseDateTime(text, day, ms)) RaiseConvertError(kInvalidDateTime, {text});
  return DateTimeFromParts(day, ms);
}

std::string BooleanToAnsiStr(bool value) {
  return value ? "True" : "False";
}

// The words are compared byte by byte ignoring case: a collation would let
// ignorable characters ("TR\xADUE") pass.
bool TryAnsiStrToBoolean(std::string_view text, bool& value) {
  if (LocaleCompareText(0, text, "TRUE", TextCase::Ignore) == 0) {
    value = true;
    return true;
  }
  if (LocaleCompareText(0, text, "FALSE", TextCase::Ignore) == 0) {
    value = false;
    return true;
  }
  return false;
}

bool AnsiStrToBoolean(std::string_view text) {
  bool v;
  if (!TryAnsiStrToBoolean(text, v)) RaiseConvertError(kInvalidBoolean, {text});
  return v;
}

std::string FloatToAnsiStr(long double value) {
  // Written straight with "."; the same text as writing with the
  // process-wide separator and replacing it.
  return FloatToStrGeneral(value, '.');
}

long double AnsiStrToFloat(std::string_view text) {
  // Read once, so that the replacement and the parse agree even if another thread changes the
  // setting in between. With ',' in force "1.5" is parsed as "1,5", and a text already written
  // with ',' is accepted as well.
  const char sep = CurrentDecimalSeparator();
  const std::string s = Replace(text, '.', sep);
  long double v;
  if (!TryTextToFloat(s, sep, v)) RaiseConvertError(kInvalidFloat, {s});
  return v;
}

std::string CurrToAnsiStr(Currency value) {
  return CurrToStr(value, '.');
}

Currency AnsiStrToCurr(std::string_view text) {
  const char sep = CurrentDecimalSeparator();
  const std::string s = Replace(text, '.', sep);
  Currency v;
  if (!TryTextToCurr(s, sep, v)) RaiseConvertError(kInvalidFloat, {s});
  return v;
}

// Replaces the text in the buffer by the binary value of a date, time or timestamp field. Other
// types succeed with the buffer untouched, and on failure it keeps its text.
bool AnsiStrToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType) {
  if (dataType != ftDate && dataType != ftTime && dataType != ftTimeStamp) return true;
  if (buffer == nullptr) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  // The text may fill the buffer without a terminating zero, so the scan stops at the buffer's
  // size, and at 255 bytes at most.
  const std::size_t limit = bufferSize < 255 ? bufferSize : 255;
  std::size_t len = 0;
  while (len < limit && bytes[len] != 0) ++len;
  // Copied out first, because the binary value is stored over the same bytes.
  const std::string text(reinterpret_cast<const char*>(bytes), len);
  std::int32_t day = 0, ms = 0;
  switch (dataType) {
    case ftDate:
      if (bufferSize < 4 || !ParseDate(text, day)) return false;
      StoreDateValue(bytes, day);
      return true;
    case ftTime:
      if (bufferSize < 4 || !ParseTime(text, ms)) return false;
      StoreTimeValue(bytes, ms);
      return true;
    default:
      // A timestamp takes 8 bytes where a date or a time takes 4; the size is checked before
      // anything is written.
      if (bufferSize < 8 || !ParseDateTime(text, day, ms)) return false;
      StoreTimeStampValue(bytes, day, ms);
      return true;
  }
}

}  // namespace vortaq
