#include "library/values/format_settings.h"

#include "library/text/locale.h"
#include "library/text/locale_info.h"

#include <charconv>
#include <mutex>
#include <shared_mutex>

namespace vortaq {
namespace {

const std::array<std::string, 12> kEnglishShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kEnglishLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
const std::array<std::string, 7> kEnglishShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
const std::array<std::string, 7> kEnglishLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};

void AnsiStandard(TLocaleSettings& s) {
  s.CurrencyString.clear();
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '-';
  s.ShortDateFormat = "yyyy-mm-dd";
  s.LongDateFormat = "dddd, mmmm dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = kEnglishShortMonths;
  s.LongMonthNames = kEnglishLongMonths;
  s.ShortDayNames = kEnglishShortDays;
  s.LongDayNames = kEnglishLongDays;
}

// One item of a locale as text; the default when it cannot be read.
std::string ItemText(TLocaleID id, TLocaleInfoItem item, const char* fallback) {
  std::string value;
  if (!OSGetLocaleInfo(id, item | kLocaleNoUserOverride, value)) value = fallback;
  return value;
}

// The first character of an item; the default when it cannot be read, and
// character 0 when it is read empty.
char ItemChar(TLocaleID id, TLocaleInfoItem item, char fallback) {
  std::string value;
  if (!OSGetLocaleInfo(id, item | kLocaleNoUserOverride, value)) return fallback;
  return value.empty() ? '\0' : value[0];
}

// A numeric item; the default when it cannot be read or is no number.
std::int32_t ItemInt(TLocaleID id, TLocaleInfoItem item, std::int32_t fallback) {
  std::string value;
  if (!OSGetLocaleInfo(id, item | kLocaleNoUserOverride, value)) return fallback;
  std::int32_t n = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, n);
  return ec == std::errc() && ptr == end && !value.empty() ? n : fallback;
}

// The formats of a locale read from its items, each item that cannot be
// read taking its default. The time formats are built from the clock and
// the hours' leading zero: "hh" or "h", then ":mm" or ":mm:ss", then
// " AMPM" on a 12-hour clock. A locale none of whose items can be read
// gets "h:mm AMPM" (no leading zero, 12-hour clock).
void FromLocaleItems(TLocaleID id, TLocaleSettings& s) {
  s.CurrencyString = ItemText(id, kLocaleCurrencySymbol, "$");
  s.CurrencyFormat = ItemInt(id, kLocalePositiveCurrency, 0);
  s.NegCurrFormat = ItemInt(id, kLocaleNegativeCurrency, 0);
  s.ThousandSeparator = ItemChar(id, kLocaleThousandSeparator, ',');
  s.DecimalSeparator = ItemChar(id, kLocaleDecimalSeparator, '.');
  s.CurrencyDecimals = ItemInt(id, kLocaleCurrencyDigits, 0);
  s.DateSeparator = ItemChar(id, kLocaleDateSeparator, '/');
  s.ShortDateFormat = ItemText(id, kLocaleShortDate, "M/d/yyyy");
  s.LongDateFormat = ItemText(id, kLocaleLongDate, "dddd, MMMM dd, yyyy");
  s.TimeSeparator = ItemChar(id, kLocaleTimeSeparator, ':');
  s.TimeAMString = ItemText(id, kLocaleAMText, "AM");
  s.TimePMString = ItemText(id, kLocalePMText, "PM");
  const std::string hour = ItemInt(id, kLocaleHourLeadingZero, 0) != 0 ? "hh" : "h";
  const std::string suffix = ItemInt(id, kLocaleTimeFormat, 0) == 0 ? " AMPM" : "";
  s.ShortTimeFormat = hour + ":mm" + suffix;
  s.LongTimeFormat = hour + ":mm:ss" + suffix;
  for (unsigned m = 0; m < 12; ++m) {
    s.ShortMonthNames[m] =
        ItemText(id, kLocaleAbbrevMonthName1 + m, kEnglishShortMonths[m].c_str());
    s.LongMonthNames[m] = ItemText(id, kLocaleMonthName1 + m, kEnglishLongMonths[m].c_str());
  }
  // Sunday first here; the items run Monday first with Sunday last.
  for (unsigned d = 0; d < 7; ++d) {
    const unsigned item = (d + 6) % 7;
    s.ShortDayNames[d] = ItemText(id, kLocaleAbbrevDayName1 + item, kEnglishShortDays[d].c_str());
    s.LongDayNames[d] = ItemText(id, kLocaleDayName1 + item, kEnglishLongDays[d].c_str());
  }
}

struct Global {
  std::shared_mutex lock;
  TFormatSettings settings;
  Global() { GetDefaultLocaleSettings(static_cast<std::int32_t>(GetUserLocaleID()), settings); }
};

Global& G() {
  static Global g;
  return g;
}

// How often this thread holds the lock exclusively.
thread_local int tExclusiveDepth = 0;

// Runs a write under the exclusive lock, taking it when this thread does
// not already hold it.
template <class F>
void Write(F&& f) {
  Global& g = G();
  if (tExclusiveDepth > 0) {
    f(g.settings);
    return;
  }
  std::unique_lock<std::shared_mutex> lk(g.lock);
  f(g.settings);
}

}  // namespace

void LockLocaleSettings() {
  if (tExclusiveDepth == 0) G().lock.lock();
  ++tExclusiveDepth;
}

void UnlockLocaleSettings() {
  if (tExclusiveDepth == 0) return;
  if (--tExclusiveDepth == 0) G().lock.unlock();
}

FormatSettingsReader::FormatSettingsReader()
    : settings_(&G().settings), locked_(tExclusiveDepth == 0) {
  if (locked_) G().lock.lock_shared();
}

FormatSettingsReader::~FormatSettingsReader() {
  if (locked_) G().lock.unlock_shared();
}

void GetLocaleSettings(TLocaleSettings& settings) {
  FormatSettingsReader r;
  settings = static_cast<const TLocaleSettings&>(*r);
}

void SetLocaleSettings(const TLocaleSettings& settings) {
  Write([&](TFormatSettings& s) {
    static_cast<TLocaleSettings&>(s) = settings;
    s.CurrencyFormat = static_cast<std::uint8_t>(settings.CurrencyFormat);
    s.NegCurrFormat = static_cast<std::uint8_t>(settings.NegCurrFormat);
    s.CurrencyDecimals = static_cast<std::uint8_t>(settings.CurrencyDecimals);
  });
}

void GetDefaultLocaleSettings(std::int32_t localeID, TLocaleSettings& settings) {
  if (localeID == kLocaleAnsiStandard) {
    AnsiStandard(settings);
  } else {
    FromLocaleItems(static_cast<TLocaleID>(localeID), settings);
  }
}

std::int32_t TwoDigitYearCenturyWindow() {
  FormatSettingsReader r;
  return r->TwoDigitYearCenturyWindow;
}

void SetTwoDigitYearCenturyWindow(std::int32_t window) {
  Write([&](TFormatSettings& s) { s.TwoDigitYearCenturyWindow = window; });
}

char CurrentDecimalSeparator() {
  FormatSettingsReader r;
  return r->DecimalSeparator;
}

TFormatSettings FormatSettingsSnapshot() {
  FormatSettingsReader r;
  return *r;
}

ScopedLocaleSettings::ScopedLocaleSettings(std::int32_t localeID) {
  LockLocaleSettings();
  try {
    GetLocaleSettings(saved_);
    TLocaleSettings wanted;
    GetDefaultLocaleSettings(localeID, wanted);
    SetLocaleSettings(wanted);
  } catch (...) {
    UnlockLocaleSettings();
    throw;
  }
}

ScopedLocaleSettings::ScopedLocaleSettings(const TLocaleSettings& settings) {
  LockLocaleSettings();
  try {
    GetLocaleSettings(saved_);
    SetLocaleSettings(settings);
  } catch (...) {
    UnlockLocaleSettings();
    throw;
  }
}

ScopedLocaleSettings::~ScopedLocaleSettings() {
  SetLocaleSettings(saved_);
  UnlockLocaleSettings();
}

}  // namespace vortaq
