/*
 * Checks the locale settings that number and date text depend on: the defaults built for each
 * locale, the shared current settings, and the borrowing of other settings for a scope. The
 * current settings and the century window are state shared by all tests here, so a test that
 * changes them must put them back. StartsWithTheUserLocaleAndWindow50 relies on this, since it
 * expects the starting state. A borrow nests on its own thread and stays invisible to other
 * threads.
 */
#include "library/values/format_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library/values/text_forms.h"

namespace vortaq {
namespace {
namespace format_settings_test {

TEST(FormatSettings, AnsiStandardDefaults) {
  TLocaleSettings s;
  GetDefaultLocaleSettings(kLocaleAnsiStandard, s);
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");  // no day-half suffix
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_TRUE(s.CurrencyString.empty());
  // Name arrays count from 0, so index 4 is the fifth month, and index 0 of the day names is
  // Sunday.
  EXPECT_EQ(s.ShortMonthNames[4], "May");
  EXPECT_EQ(s.LongMonthNames[4], "May");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(FormatSettings, PortugueseBrazil) {
  TLocaleSettings s;
  GetDefaultLocaleSettings(kLocalePortugueseBrazil, s);
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.CurrencyString, "R$");
  EXPECT_EQ(s.LongMonthNames[2], "mar\xE7o");
  // The literal is split so that the "b" is not read as part of the hexadecimal escape.
  EXPECT_EQ(s.LongDayNames[6],
            "s\xE1"
            "bado");
}

// Other locales read their items; the time formats come from the clock
// and the hours' leading zero.
TEST(FormatSettings, LocalesBuildTheirFormatsFromTheirItems) {
  // longMonth3 is compared with index 2, the third month, and shortDay0 with index 0, Sunday.
  struct Case {
    std::int32_t id;
    const char* shortTime;
    const char* longTime;
    char decimal;
    char date;
    const char* currency;
    std::int32_t currencyFormat;
    const char* longMonth3;
    const char* shortDay0;
  };
  // 66567 is 1031 + 65536, so the two share their low 16 bits, and both rows expect the same
  // items.
  const Case cases[] = {
      {1033, "h:mm AMPM", "h:mm:ss AMPM", '.', '/', "$", 0, "March", "Sun"},  // 12-hour
      {2057, "hh:mm", "hh:mm:ss", '.', '/', "\xA3", 0, "March", "Sun"},
      {3082, "h:mm", "h:mm:ss", ',', '/', "\x80", 3, "marzo", "dom"},  // no leading zero
      {1031, "hh:mm", "hh:mm:ss", ',', '.', "\x80", 3, "M\xE4rz", "So"},
      {66567, "hh:mm", "hh:mm:ss", ',', '.', "\x80", 3, "M\xE4rz", "So"},
      {1036, "hh:mm", "hh:mm:ss", ',', '/', "\x80", 3, "mars", "dim."},
      {1046, "hh:mm", "hh:mm:ss", ',', '/', "R$", 2, "mar\xE7o", "dom"},
  };
  for (const Case& c : cases) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(c.id, s);
    EXPECT_EQ(s.ShortTimeFormat, c.shortTime) << c.id;
    EXPECT_EQ(s.LongTimeFormat, c.longTime) << c.id;
    EXPECT_EQ(s.DecimalSeparator, c.decimal) << c.id;
    EXPECT_EQ(s.DateSeparator, c.date) << c.id;
    EXPECT_EQ(s.CurrencyString, c.currency) << c.id;
    EXPECT_EQ(s.CurrencyFormat, c.currencyFormat) << c.id;
    EXPECT_EQ(s.LongMonthNames[2], c.longMonth3) << c.id;
    EXPECT_EQ(s.ShortDayNames[0], c.shortDay0) << c.id;
  }
  TLocaleSettings german;
  GetDefaultLocaleSettings(1031, german);
  EXPECT_EQ(german.LongDayNames[0], "Sonntag");  // Sunday first
  EXPECT_EQ(german.LongDayNames[1], "Montag");
  EXPECT_EQ(german.LongDayNames[6], "Samstag");
  EXPECT_EQ(german.TimeAMString, "");  // read empty, so no default
  EXPECT_EQ(german.CurrencyDecimals, 2);
}

// A locale none of whose items can be read gets every default.
TEST(FormatSettings, UnreadableItemsTakeTheirDefaults) {
  // Some defaults differ from the ANSI standard ones: the currency has no decimals and the times
  // use the 12-hour form.
  TLocaleSettings s;
  GetDefaultLocaleSettings(1041, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 0);
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.ShortMonthNames[4], "May");
  EXPECT_EQ(s.LongMonthNames[0], "January");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(FormatSettings, StartsWithTheUserLocaleAndWindow50) {
  TLocaleSettings now, brazil;
  // This holds only while no earlier test has left changed settings behind.
  GetLocaleSettings(now);
  GetDefaultLocaleSettings(kLocalePortugueseBrazil, brazil);
  EXPECT_EQ(now, brazil);
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 50);
}

TEST(FormatSettings, SetNarrowsCurrencyItemsToAByte) {
  // Declared first, the pin is destroyed last, so the odd values set below are confined to its
  // scope.
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  TLocaleSettings s;
  GetLocaleSettings(s);
  // Only the low eight bits are kept: 0x102 becomes 2, 0x1FF becomes 255, and 300 becomes 300 -
  // 256 = 44.
  s.CurrencyFormat = 0x102;
  s.NegCurrFormat = 0x1FF;
  s.CurrencyDecimals = 300;
  SetLocaleSettings(s);
  TLocaleSettings back;
  GetLocaleSettings(back);
  EXPECT_EQ(back.CurrencyFormat, 2);
  EXPECT_EQ(back.NegCurrFormat, 255);
  EXPECT_EQ(back.CurrencyDecimals, 44);
}

TEST(FormatSettings, BorrowRestoresAndNests) {
  const char before = CurrentDecimalSeparator();
  {
    ScopedLocaleSettings outer(kLocaleAnsiStandard);
    EXPECT_EQ(CurrentDecimalSeparator(), '.');
    {
      ScopedLocaleSettings inner(kLocalePortugueseBrazil);
      EXPECT_EQ(CurrentDecimalSeparator(), ',');
      // The text is read with a point although the current separator is a comma. The call would
      // also hang here if it had to wait for this thread's own borrow to end.
      EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5L);  // readers pass on the borrowing thread
    }
    // The inner scope returns to the outer borrow, not to the settings from before both.
    EXPECT_EQ(CurrentDecimalSeparator(), '.');
  }
  EXPECT_EQ(CurrentDecimalSeparator(), before);
  UnlockLocaleSettings();  // not held: nothing happens
  EXPECT_EQ(CurrentDecimalSeparator(), before);
}

// Other threads never see borrowed settings: while one thread borrows the
// Portuguese formats and restores the standard ones, readers elsewhere see
// only the standard separator.
TEST(FormatSettings, ReadersNeverSeeBorrowedSettings) {
  TLocaleSettings saved, standard;
  GetLocaleSettings(saved);
  GetDefaultLocaleSettings(kLocaleAnsiStandard, standard);
  // The standing separator must be a point here. Had it been a comma like the borrowed one, a leak
  // between threads would go unnoticed.
  SetLocaleSettings(standard);
  std::atomic<bool> stop{false};
  // Readers and the borrowing thread both add to this count. It is asserted only after the join,
  // on the main thread.
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // The lambdas hold references to the three atomics, so the threads must be joined before this
    // function returns.
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (CurrentDecimalSeparator() != '.') ++wrong;
        if (FloatToAnsiStr(0.5L) != "0.5") ++wrong;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    // The borrow ends with each pass, which gives 300 changes from point to comma and back for the
    // readers to run into.
    ScopedLocaleSettings borrow(kLocalePortugueseBrazil);
    if (CurrentDecimalSeparator() != ',') ++wrong;
  }
  while (reads.load() < 100) std::this_thread::yield();
  // At least 100 reads have finished by now, so the test cannot pass merely because the readers
  // started too late.
  stop = true;
  for (auto& t : readers) t.join();
  // An EXPECT lets the function go on after a failure, so the saved settings are put back in
  // either case.
  EXPECT_EQ(wrong.load(), 0);
  SetLocaleSettings(saved);
}

TEST(FormatSettings, CenturyWindowIsSettable) {
  LockLocaleSettings();
  SetTwoDigitYearCenturyWindow(0);
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 0);
  // The window is reset by hand to 50, the value that the test of the starting state expects.
  SetTwoDigitYearCenturyWindow(50);
  UnlockLocaleSettings();
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 50);
}

}  // namespace format_settings_test
}  // namespace
}  // namespace vortaq
