#include "library/values/format_settings.h"

#include "library/text/locale.h"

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

// Windows-1252: \xE7 c-cedilla, \xE1 a-acute.
const std::array<std::string, 12> kPortugueseShortMonths = {
    "jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
const std::array<std::string, 12> kPortugueseLongMonths = {
    "janeiro", "fevereiro", "mar\xE7o", "abril",   "maio",     "junho",
    "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
const std::array<std::string, 7> kPortugueseShortDays = {"dom",
                                                         "seg",
                                                         "ter",
                                                         "qua",
                                                         "qui",
                                                         "sex",
                                                         "s\xE1"
                                                         "b"};
const std::array<std::string, 7> kPortugueseLongDays = {"domingo",
                                                        "segunda-feira",
                                                        "ter\xE7"
                                                        "a-feira",
                                                        "quarta-feira",
                                                        "quinta-feira",
                                                        "sexta-feira",
                                                        "s\xE1"
                                                        "bado"};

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

// The items as the system gives them for Portuguese (Brazil): 24-hour clock
// with a leading zero, so no day-half suffix in the time formats.
void PortugueseBrazil(TLocaleSettings& s) {
  s.CurrencyString = "R$";
  s.CurrencyFormat = 2;
  s.NegCurrFormat = 9;
  s.ThousandSeparator = '.';
  s.DecimalSeparator = ',';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '/';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "hh:mm";
  s.LongTimeFormat = "hh:mm:ss";
  s.ShortMonthNames = kPortugueseShortMonths;
  s.LongMonthNames = kPortugueseLongMonths;
  s.ShortDayNames = kPortugueseShortDays;
  s.LongDayNames = kPortugueseLongDays;
}

// The values that apply when none of a locale's items can be read: hours
// without a leading zero on a 12-hour clock.
void Unreadable(TLocaleSettings& s) {
  s.CurrencyString = "$";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 0;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "h:mm AMPM";
  s.LongTimeFormat = "h:mm:ss AMPM";
  s.ShortMonthNames = kEnglishShortMonths;
  s.LongMonthNames = kEnglishLongMonths;
  s.ShortDayNames = kEnglishShortDays;
  s.LongDayNames = kEnglishLongDays;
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
  } else if ((localeID & 0xFFFF) == kLocalePortugueseBrazil) {
    PortugueseBrazil(settings);
  } else {
    // Other locales read their items with the engine's locale support;
    // until then they get what an unreadable item gives.
    Unreadable(settings);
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
