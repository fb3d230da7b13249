#include "library/values/format_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library/values/text_forms.h"

namespace vortaq {
namespace {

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
  EXPECT_EQ(s.LongDayNames[6],
            "s\xE1"
            "bado");
}

TEST(FormatSettings, StartsWithTheUserLocaleAndWindow50) {
  TLocaleSettings now, brazil;
  GetLocaleSettings(now);
  GetDefaultLocaleSettings(kLocalePortugueseBrazil, brazil);
  EXPECT_EQ(now, brazil);
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 50);
}

TEST(FormatSettings, SetNarrowsCurrencyItemsToAByte) {
  ScopedLocaleSettings pin(kLocaleAnsiStandard);
  TLocaleSettings s;
  GetLocaleSettings(s);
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
      EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5L);  // readers pass on the borrowing thread
    }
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
  SetLocaleSettings(standard);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (CurrentDecimalSeparator() != '.') ++wrong;
        if (FloatToAnsiStr(0.5L) != "0.5") ++wrong;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    ScopedLocaleSettings borrow(kLocalePortugueseBrazil);
    if (CurrentDecimalSeparator() != ',') ++wrong;
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  SetLocaleSettings(saved);
}

TEST(FormatSettings, CenturyWindowIsSettable) {
  LockLocaleSettings();
  SetTwoDigitYearCenturyWindow(0);
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 0);
  SetTwoDigitYearCenturyWindow(50);
  UnlockLocaleSettings();
  EXPECT_EQ(TwoDigitYearCenturyWindow(), 50);
}

}  // namespace
}  // namespace vortaq
