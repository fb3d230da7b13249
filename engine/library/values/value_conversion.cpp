#include "library/values/value_conversion.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/data_types.h"
#include "library/values/bcd.h"
#include "library/text/code_page.h"
#include "library/values/date_time.h"
#include "library/values/date_time_text.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

constexpr std::size_t kMaxText = 255;

struct FormatParts {
  char letters[4] = {};
  int count = 0;
  char separator = 0;  // 0: none
  bool twelveHour = false;
};

FormatParts ScanFormat(std::string_view f, bool time) {
  FormatParts p;
  const int maxParts = time ? 4 : 3;
  for (std::size_t i = 0; i < f.size(); ++i) {
    char u = AnsiUpperChar(f[i]);
    if (time && (u == 'A' || u == 'P') && i + 1 < f.size() && AnsiUpperChar(f[i + 1]) == 'M') {
      p.twelveHour = true;
      ++i;
      continue;
    }
    if (time && u == 'N') u = 'M';  // minutes, as the export writes them
    const bool part =
        time ? (u == 'H' || u == 'M' || u == 'S' || u == 'Z') : (u == 'D' || u == 'M' || u == 'Y');
    if (part) {
      if ((p.count == 0 || p.letters[p.count - 1] != u) && p.count < maxParts)
        p.letters[p.count++] = u;
      // A run beyond the last counted part names nothing.
    } else if (f[i] != ' ' && p.separator == 0) {
      p.separator = f[i];
    }
  }
  return p;
}

// The text's next part: up to the separator, else (times) up to a ".",
// else the rest.
std::string_view NextPart(std::string_view text, std::size_t& pos, char separator, bool time) {
  const std::string_view rest = text.substr(pos < text.size() ? pos : text.size());
  std::size_t end = separator != 0 ? rest.find(separator) : std::string_view::npos;
  if (end == std::string_view::npos && time) end = rest.find('.');
  if (end == std::string_view::npos) {
    pos = text.size() + 1;
    return rest;
  }
  pos += end + 1;
  return rest.substr(0, end);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool RemoveWord(std::string& part, std::string_view word) {
  std::string upper = part;
  AnsiUpperInPlace(upper);
  const std::size_t at = upper.find(word);
  if (at == std::string::npos) return false;
  part.erase(at, word.size());
  part = std::string(Trim(part));
  return true;
}

std::string TextOf(const unsigned char* bytes, std::size_t bufferSize) {
  const std::size_t limit = bufferSize < kMaxText ? bufferSize : kMaxText;
  std::size_t len = 0;
  while (len < limit && bytes[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

bool PutText(unsigned char* bytes, std::size_t bufferSize, const std::string& text) {
  if (text.size() > kMaxText || text.size() + 1 > bufferSize) {
    if (bufferSize > 0) bytes[0] = 0;
    return false;
  }
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
  return true;
}

bool Fail(unsigned char* bytes, std::size_t bufferSize) {
  if (bufferSize > 0) bytes[0] = 0;
  return false;
}

}  // namespace

bool ImportDateText(std::string_view text, std::string_view dateFormat, std::int32_t& dayNumber) {
  const FormatParts f = ScanFormat(dateFormat, false);
  int day = 0, month = 0, year = 0;
  std::size_t yearLen = 0;
  bool hasYear = false;
  std::size_t pos = 0;
  for (int k = 0; k < f.count; ++k) {
    const std::string_view part = NextPart(text, pos, f.separator, false);
    std::int32_t v;
    if (!TryStrToInt(part, v)) return false;
    switch (f.letters[k]) {
      case 'D':
        day = v;
        break;
      case 'M':
        month = v;
        break;
      default:
        year = v;
        yearLen = part.size();
        hasYear = true;
        break;
    }
  }
  if (hasYear && yearLen <= 2) {
    if (year < 0 || year > 99) return false;
    year = ApplyCenturyWindow(year, TwoDigitYearCenturyWindow(), CurrentYear());
  }
  return TryEncodeDayNumber(year, month, day, dayNumber);
}

bool ImportTimeText(std::string_view text, std::string_view timeFormat, std::int32_t& msOfDay) {
  const FormatParts f = ScanFormat(timeFormat, true);
  int hour = 0, minute = 0, second = 0, msec = 0;
  bool pm = false;
  std::size_t pos = 0;
  for (int k = 0; k < f.count; ++k) {
    std::string part(NextPart(text, pos, f.separator, true));
    if (f.twelveHour) {
      if (!RemoveWord(part, "AM") && RemoveWord(part, "PM")) pm = true;
    }
    std::int32_t v;
    if (!TryStrToInt(part, v)) return false;
    switch (f.letters[k]) {
      case 'H':
        hour = v;
        break;
      case 'M':
        minute = v;
        break;
      case 'S':
        second = v;
        break;
      default:
        msec = v;
        break;
    }
  }
  if (f.twelveHour) {
    if (hour < 0 || hour > 23) return false;  // also keeps the + 12 in range
    if (hour == 12) {
      if (!pm) hour = 0;
    } else if (pm) {
      hour += 12;
    }
  }
  return TryEncodeTimeMSecs(hour, minute, second, msec, msOfDay);
}

bool ImportDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat) {
  if (dataType != ftDate && dataType != ftTime && dataType != ftTimeStamp) return true;
  if (buffer == nullptr) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const std::string text = TextOf(bytes, bufferSize);
  std::int32_t day = 0, ms = 0;
  switch (dataType) {
    case ftDate:
      if (bufferSize < 4 || !ImportDateText(text, dateFormat, day)) return false;
      StoreDateValue(bytes, day);
      return true;
    case ftTime:
      if (bufferSize < 4 || !ImportTimeText(text, timeFormat, ms)) return false;
      StoreTimeValue(bytes, ms);
      return true;
    default: {
      const std::size_t blank = text.find(' ');
      if (bufferSize < 8 || blank == std::string::npos || dateFormat.empty() || timeFormat.empty())
        return false;
      if (!ImportDateText(std::string_view(text).substr(0, blank), dateFormat, day) ||
          !ImportTimeText(std::string_view(text).substr(blank + 1), timeFormat, ms))
        return false;
      StoreTimeStampValue(bytes, day, ms);
      return true;
    }
  }
}

bool ExportDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat) {
  if (dataType != ftDate && dataType != ftTime && dataType != ftTimeStamp) return true;
  if (buffer == nullptr) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::int32_t day = kDateDelta, ms = 0;
  bool ok;
  switch (dataType) {
    case ftDate:
      ok = bufferSize >= 4 && LoadDateValue(bytes, day);
      break;
    case ftTime:
      ok = bufferSize >= 4 && LoadTimeValue(bytes, ms);
      break;
    default:
      ok = bufferSize >= 8 && LoadTimeStampValue(bytes, day, ms);
      break;
  }
  if (!ok) return Fail(bytes, bufferSize);
  std::string text;
  {
    FormatSettingsReader settings;
    if (dataType == ftDate) {
      ok = TryFormatDateTime(dateFormat, day, 0, *settings, text);
    } else if (dataType == ftTime) {
      ok = TryFormatDateTime(timeFormat, day, ms, *settings, text);
    } else {
      std::string timeText;
      ok = TryFormatDateTime(dateFormat, day, ms, *settings, text) &&
           TryFormatDateTime(timeFormat, day, ms, *settings, timeText);
      text += ' ';
      text += timeText;
    }
  }
  if (!ok) return Fail(bytes, bufferSize);
  return PutText(bytes, bufferSize, text);
}

bool ImportNumericValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                        std::uint8_t decimals, char decimalSeparator) {
  if (dataType != ftFloat && dataType != ftBCD) return true;
  if (buffer == nullptr) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::string text = TextOf(bytes, bufferSize);
  const char sep = CurrentDecimalSeparator();
  for (char& c : text)
    if (c == decimalSeparator) c = sep;
  if (dataType == ftFloat) {
    long double v;
    if (bufferSize < 8 || !TryTextToFloat(text, sep, v)) return false;
    const auto d = static_cast<double>(v);
    if (!std::isfinite(d)) return false;
    StoreDoubleLE(bytes, d);
    return true;
  }
  Currency c;
  TBcd bcd;
  if (bufferSize < sizeof(TBcd) || !TryTextToCurr(text, sep, c) ||
      !TryCurrToBCDWithDecimals(decimals, bcd, c))
    return false;
  std::memcpy(bytes, &bcd, sizeof bcd);
  return true;
}

bool ExportNumericValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                        char decimalSeparator) {
  if (dataType != ftFloat && dataType != ftBCD) return true;
  if (buffer == nullptr) return false;
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Written straight with the file's separator: the same text as writing
  // with the process-wide one and replacing it.
  std::string text;
  if (dataType == ftFloat) {
    if (bufferSize < 8) return Fail(bytes, bufferSize);
    text = FloatToStrGeneral(LoadDoubleLE(bytes), decimalSeparator);
  } else {
    if (bufferSize < sizeof(TBcd)) return Fail(bytes, bufferSize);
    TBcd bcd;
    std::memcpy(&bcd, bytes, sizeof bcd);
    text = CurrToStr(BCDToCurrOrZero(bcd), decimalSeparator);
  }
  return PutText(bytes, bufferSize, text);
}

}  // namespace vortaq
