// The process-wide format settings: the separators, date and time formats,
// day-half texts, month and day names and the two-digit-year window that the
// text conversions of the run-time library read. They stand in for the
// platform's own settings; nothing here reads the C or C++ locale.
//
// Locking. One reader-writer lock guards the settings:
//   1. Readers (the number and date-time conversions) hold it shared for the
//      few instructions of a read, through FormatSettingsReader or the small
//      getters below; they never call out while holding it.
//   2. LockLocaleSettings takes it exclusively and may nest on one thread.
//      While a thread holds it, its own readers pass without locking, so the
//      borrow-and-restore protocol can run conversions under borrowed
//      settings; other threads' readers wait until UnlockLocaleSettings, and
//      so never see borrowed settings.
//   3. SetLocaleSettings and SetTwoDigitYearCenturyWindow write under the
//      exclusive lock, taking it briefly when the caller does not hold it.
// The borrow-and-restore order is: LockLocaleSettings; GetLocaleSettings into
// a saved record; GetDefaultLocaleSettings of the wanted locale;
// SetLocaleSettings with it; the work; SetLocaleSettings with the saved
// record; UnlockLocaleSettings. ScopedLocaleSettings does exactly that.
//
// At start the settings are those of the user's default locale, Portuguese
// (Brazil); tests pin the settings they rely on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vortaq {

inline constexpr std::int32_t kLocaleAnsiStandard = 0;
inline constexpr std::int32_t kLocalePortugueseBrazil = 1046;

// The formats of one locale; texts are 8-bit (Windows-1252). Months run
// January first, days Sunday first.
struct TLocaleSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;

  bool operator==(const TLocaleSettings&) const = default;
};

// The whole process-wide object: a locale's formats plus the window that
// places two-digit years (a year lands within the window's years before
// the current year and 100 − window after it).
struct TFormatSettings : TLocaleSettings {
  std::int32_t TwoDigitYearCenturyWindow = 50;
};

// Enter and leave the locale lock exclusively (nestable per thread).
// Unlocking without holding it does nothing.
void LockLocaleSettings();
void UnlockLocaleSettings();

// Copies the process-wide formats into settings.
void GetLocaleSettings(TLocaleSettings& settings);

// Copies settings into the process-wide formats; the currency format,
// negative currency format and currency decimals are narrowed to a byte.
void SetLocaleSettings(const TLocaleSettings& settings);

// The formats of a locale: 0 is the engine's "ANSI Standard" set; any
// other identifier reads its locale's items (library/text/locale_info.h)
// without user overrides, an item that cannot be read taking its default
// ("$", currency format 0, negative format 0, ",", ".", 0 decimals, "/",
// "M/d/yyyy", "dddd, MMMM dd, yyyy", ":", "AM", "PM", English names). The
// time formats are "hh" (hours with a leading zero) or "h", then ":mm" or
// ":mm:ss", then " AMPM" on a 12-hour clock; a locale without items gets
// "h:mm AMPM" and "h:mm:ss AMPM".
void GetDefaultLocaleSettings(std::int32_t localeID, TLocaleSettings& settings);

std::int32_t TwoDigitYearCenturyWindow();
void SetTwoDigitYearCenturyWindow(std::int32_t window);

// Single reads for the conversions.
char CurrentDecimalSeparator();
TFormatSettings FormatSettingsSnapshot();

// Shared read access to the process-wide settings for one short scope.
class FormatSettingsReader {
 public:
  FormatSettingsReader();
  ~FormatSettingsReader();
  FormatSettingsReader(const FormatSettingsReader&) = delete;
  FormatSettingsReader& operator=(const FormatSettingsReader&) = delete;

  const TFormatSettings& operator*() const { return *settings_; }
  const TFormatSettings* operator->() const { return settings_; }

 private:
  const TFormatSettings* settings_;
  bool locked_;
};

// The borrow-and-restore protocol as a scope: on construction the locale
// lock is taken and the formats of localeID put in place; on destruction
// the saved formats come back and the lock is released.
class ScopedLocaleSettings {
 public:
  explicit ScopedLocaleSettings(std::int32_t localeID);
  explicit ScopedLocaleSettings(const TLocaleSettings& settings);
  ~ScopedLocaleSettings();
  ScopedLocaleSettings(const ScopedLocaleSettings&) = delete;
  ScopedLocaleSettings& operator=(const ScopedLocaleSettings&) = delete;

 private:
  TLocaleSettings saved_;
};

}  // namespace vortaq
