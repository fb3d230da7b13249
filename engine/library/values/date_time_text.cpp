/*
 * Turns dates and times into text under a format string, and reads them back under the locale
 * settings. Formatting checks the day number and millisecond, then walks the format letter by
 * letter, descending into the formats of the settings where a letter asks for them. Reading moves
 * one cursor over the text, date first and then time, and succeeds only if nothing is left over.
 * The overloads without settings borrow the current ones through a FormatSettingsReader for the
 * length of the call.
 */
#include "library/values/date_time_text.h"

#include "library/text/locale_compare.h"

#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

// Changes ASCII letters only, so format letters mean the same under every locale.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Whether word stands at pos, ignoring case under the user's locale.
bool SameTextAt(std::string_view s, std::size_t pos, std::string_view word) {
  // The length test comes first because substr throws when pos lies past the end.
  return pos + word.size() <= s.size() && AnsiSameText(s.substr(pos, word.size()), word);
}

// Pads with zeros to at least width and never cuts: 5 at width 2 is "05", 123 stays "123".
void AppendNumber(std::string& out, int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width)
    out.append(static_cast<std::size_t>(width) - s.size(), '0');
  out += s;
}

// Holds one moment, split into its fields once, and the text built so far. The settings are kept
// by reference and must outlive it. The constructor ignores the result of DecodeDayNumber, so the
// caller has to check the day number beforehand.
struct Formatter {
  const TFormatSettings& fs;
  std::int32_t day;
  std::int32_t ms;
  int year, month, dom, hour, minute, second, msec;
  std::string out;

  Formatter(const TFormatSettings& s, std::int32_t d, std::int32_t t) : fs(s), day(d), ms(t) {
    DecodeDayNumber(day, year, month, dom);
    SplitMSecs(ms, hour, minute, second, msec);
  }

  // Whether the hour run ending before `from` is on a 12-hour clock: the
  // next day-half marker before any further hour letter decides.
  static bool TwelveHourAhead(std::string_view f, std::size_t from) {
    bool quoted = false;
    for (std::size_t p = from; p < f.size(); ++p) {
      const char c = f[p];
      if (c == '\'' || c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == 'A' || c == 'a')) {
        // Another word with A, such as AAA, also ends the search and leaves the hour on the
        // 24-hour clock.
        return SameTextAt(f, p, "AM/PM") || SameTextAt(f, p, "A/P") || SameTextAt(f, p, "AMPM");
      } else if (!quoted && (c == 'H' || c == 'h')) {
        return false;
      }
    }
    return false;
  }

  void Append(std::string_view f, int level) {
    // The caller's format is level 0 and a format from the settings level 1. Anything nested
    // deeper adds nothing, so a short date format that contains "ddddd" cannot recurse without
    // end.
    if (level >= 2) return;
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < f.size()) {
      const char starter = f[i++];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        // M straight after an hour means minutes, as in "hh:mm"; the colon is no letter and leaves
        // lastToken alone. The token is stored as N, so a further M is a month again.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      int count = 1;
      auto takeCount = [&] {
        // Compares with the letter as written, so a change of case starts a new run: "YYyy" is two
        // years of two figures.
        while (i < f.size() && f[i] == starter) {
          ++i;
          ++count;
        }
      };
      switch (token) {
        case 'Y':
          takeCount();
          if (count <= 2)
            AppendNumber(out, year % 100, 2);
          else
            AppendNumber(out, year, 4);
          break;
        case 'M':
          takeCount();
          if (count <= 2)
            AppendNumber(out, month, count);
          else if (count == 3)
            out += fs.ShortMonthNames[static_cast<std::size_t>(month - 1)];
          else
            out += fs.LongMonthNames[static_cast<std::size_t>(month - 1)];
          break;
        case 'D':
          takeCount();
          if (count <= 2)
            AppendNumber(out, dom, count);
          else if (count == 3)
            out += fs.ShortDayNames[static_cast<std::size_t>(DayOfWeek(day) - 1)];
          else if (count == 4)
            out += fs.LongDayNames[static_cast<std::size_t>(DayOfWeek(day) - 1)];
          else if (count == 5)
            Append(fs.ShortDateFormat, level + 1);
          else
            Append(fs.LongDateFormat, level + 1);
          break;
        case 'H': {
          takeCount();
          int h = hour;
          // Needs i past the whole hour run, or the next h of the same run would end the search.
          // With a marker ahead, 0 prints as 12 and 13 as 1.
          if (TwelveHourAhead(f, i)) {
            if (h == 0)
              h = 12;
            else if (h > 12)
              h -= 12;
          }
          AppendNumber(out, h, count > 2 ? 2 : count);
          break;
        }
        case 'N':
          takeCount();
          AppendNumber(out, minute, count > 2 ? 2 : count);
          break;
        case 'S':
          takeCount();
          AppendNumber(out, second, count > 2 ? 2 : count);
          break;
        case 'Z':
          takeCount();
          // The count is only a minimum width: 7 ms is "7" under "z" and "007" under "zzz".
          AppendNumber(out, msec, count > 3 ? 3 : count);
          break;
        case 'T':
          takeCount();
          Append(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, level + 1);
          break;
        case 'C':
          takeCount();
          Append(fs.ShortDateFormat, level + 1);
          // Midnight prints as the date alone.
          if (ms != 0) {
            out += ' ';
            Append(fs.LongTimeFormat, level + 1);
          }
          break;
        case 'A': {
          // The letter itself is already consumed, so the markers are matched from one place back.
          const std::size_t p = i - 1;
          if (SameTextAt(f, p, "AM/PM")) {
            // Copies the half from the format, which keeps its case: "am/pm" at 15:00 gives "pm",
            // taken three places in. AMPM uses the strings of the settings instead.
            out.append(f.substr(hour >= 12 ? p + 3 : p, 2));
            i = p + 5;
          } else if (SameTextAt(f, p, "A/P")) {
            out += f[hour >= 12 ? p + 2 : p];
            i = p + 3;
          } else if (SameTextAt(f, p, "AMPM")) {
            out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
            // The four-letter form is tested before AAA, which would otherwise match its first
            // three letters and leave one over.
            i = p + 4;
          } else if (SameTextAt(f, p, "AAAA")) {
            out += fs.LongDayNames[static_cast<std::size_t>(DayOfWeek(day) - 1)];
            i = p + 4;
          } else if (SameTextAt(f, p, "AAA")) {
            out += fs.ShortDayNames[static_cast<std::size_t>(DayOfWeek(day) - 1)];
            i = p + 3;
          } else {
            out += starter;
          }
          break;
        }
        case '\'':
        case '"': {
          // Only the same kind of quote closes the text, so the other kind can stand inside it.
          // Without a closing quote the rest of the format is literal.
          const std::size_t close = f.find(starter, i);
          const std::size_t end = close == std::string_view::npos ? f.size() : close;
          out.append(f.substr(i, end - i));
          i = close == std::string_view::npos ? f.size() : close + 1;
          break;
        }
        default:
          out += starter;
          break;
      }
    }
  }
};

// The reader's cursor over a text.
struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool Number(int& n, int& figures) {
    Blanks();
    std::size_t i = pos;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000) v = v * 10 + (s[i++] - '0');
    if (i == pos) return false;
    figures = static_cast<int>(i - pos);
    pos = i;
    n = v;
    return true;
  }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    // An empty word would match anywhere, and a locale without an AM string would then turn every
    // time into a morning one.
    if (w.empty()) return false;
    Blanks();
    if (!SameTextAt(s, pos, w)) return false;
    pos += w.size();
    return true;
  }
  bool AtEnd() const { return pos >= s.size(); }
};

enum class DateOrder { MDY, DMY, YMD };

// The first day, month, year or era letter settles the order, so "dd.mm.yyyy" is day first; a
// format with none of them is month first.
DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (Upper(c)) {
      case 'E':
      case 'Y':
        return DateOrder::YMD;
      case 'M':
        return DateOrder::MDY;
      case 'D':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

bool ScanDate(Scanner& sc, const TFormatSettings& fs, std::int32_t& dayNumber) {
  const DateOrder order = OrderOf(fs.ShortDateFormat);
  int n1, n2, n3, l1, l2, l3;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  int y, m, d;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    int yearLen;
    switch (order) {
      case DateOrder::MDY:
        y = n3;
        yearLen = l3;
        m = n1;
        d = n2;
        break;
      case DateOrder::DMY:
        y = n3;
        yearLen = l3;
        m = n2;
        d = n1;
        break;
      default:
        y = n1;
        yearLen = l1;
        m = n2;
        d = n3;
        break;
    }
    // Goes by figures written, not by value: "24" is moved into the century window, while "0024"
    // stays the year 24.
    if (yearLen <= 2) y = ApplyCenturyWindow(y, fs.TwoDigitYearCenturyWindow, CurrentYear());
  } else {
    // With two numbers the year is the current one, and a year-first order reads them as month and
    // day.
    y = CurrentYear();
    if (order == DateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  }
  // Accepts a closing separator after a full date, as in "1.2.2024.", and leaves the cursor at the
  // end or at the time.
  sc.Char(fs.DateSeparator);
  sc.Blanks();
  return TryEncodeDayNumber(y, m, d, dayNumber);
}

bool ScanTime(Scanner& sc, const TFormatSettings& fs, std::int32_t& msOfDay) {
  // -1 stands for no marker and thus a 24-hour clock. The marker may come before or after the
  // figures, and the locale's strings are tried before the plain AM and PM.
  int base = -1;
  if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
    base = 0;
  else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
    base = 12;
  if (base >= 0) sc.Blanks();
  int hour, minute = 0, second = 0, msec = 0, junk;
  if (!sc.Number(hour, junk)) return false;
  // Each part only after the one before it: minutes, seconds, milliseconds.
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(minute, junk)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(second, junk)) return false;
      // The figures are a count of milliseconds, not a fraction, so ".5" is 5 ms.
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, junk)) return false;
    }
  }
  if (base < 0) {
    if (sc.Word(fs.TimeAMString) || sc.Word("AM"))
      base = 0;
    else if (sc.Word(fs.TimePMString) || sc.Word("PM"))
      base = 12;
  }
  if (base >= 0) {
    // A 12-hour clock runs from 1 to 12, and 12 counts as 0 before the half is added: 12 AM is
    // hour 0, 12 PM is 12, 7 PM is 19.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base;
  }
  sc.Blanks();
  return TryEncodeTimeMSecs(hour, minute, second, msec, msOfDay);
}

}  // namespace

bool TryFormatDateTime(std::string_view format, std::int32_t dayNumber, std::int32_t msOfDay,
                       const TFormatSettings& settings, std::string& text) {
  int y, m, d;
  // Has to precede the Formatter, which would otherwise work on date fields that were never set.
  if (!DecodeDayNumber(dayNumber, y, m, d) || msOfDay < 0 || msOfDay >= kMSecsPerDay) return false;
  Formatter f(settings, dayNumber, msOfDay);
  f.Append(format.empty() ? std::string_view("c") : format, 0);
  text = std::move(f.out);
  return true;
}

bool TryFormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings,
                       std::string& text) {
  std::int32_t day, ms;
  if (!TryDateTimeToParts(value, day, ms)) return false;
  return TryFormatDateTime(format, day, ms, settings, text);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string text;
  bool ok;
  {
    FormatSettingsReader r;
    ok = TryFormatDateTime(format, value, *r, text);
  }
  // The settings reader has been destroyed by the time the error is raised.
  if (!ok) RaiseConvertError(kInvalidDateTimeValue, {});
  return text;
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  std::int32_t day;
  if (!ScanDate(sc, settings, day) || !sc.AtEnd()) return false;
  value = DateTimeFromParts(day, 0);
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  std::int32_t ms;
  if (!ScanTime(sc, settings, ms) || !sc.AtEnd()) return false;
  // kDateDelta is day zero, so the result is the bare fraction of a day, from 0 to below 1.
  value = DateTimeFromParts(kDateDelta, ms);
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{text};
  std::int32_t day, ms = 0;
  // A date alone keeps ms at 0, which is midnight. When the date or what follows it does not fit,
  // the whole text is read again from the start as a time, so "12:30" works where the separators
  // differ.
  if (ScanDate(sc, settings, day) && (sc.AtEnd() || (ScanTime(sc, settings, ms) && sc.AtEnd()))) {
    value = DateTimeFromParts(day, ms);
    return true;
  }
  return TryStrToTime(text, value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  // Lives until the return, so the settings passed by reference stay valid throughout the call.
  FormatSettingsReader r;
  return TryStrToDate(text, value, *r);
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  FormatSettingsReader r;
  return TryStrToTime(text, value, *r);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  FormatSettingsReader r;
  return TryStrToDateTime(text, value, *r);
}

}  // namespace vortaq
