/*
 * Checks the settings the engine supplies for a locale id and the shared set that conversions such
 * as FloatToStr read. GetDefaultLocaleSettings only fills the caller's record, while
 * SetLocaleSettings changes the shared set for everyone. A test that changes it therefore takes
 * the lock first, saves the current set, and puts it back before unlocking.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/data_engine.h"
#include "library/values/number_text.h"

namespace vortaq {
namespace {
namespace locale_settings_test {

TEST(EngineLocaleSettings, AnsiStandardIsExactlyTheEnginesOwnSet) {
  TLocaleSettings s;
  // Planted so that the test fails if the call leaves the currency string alone because the wanted
  // value is empty.
  s.CurrencyString = "junk";
  TDataEngine::GetDefaultLocaleSettings(0, s);
  TLocaleSettings expected;
  expected.CurrencyString = "";
  expected.CurrencyFormat = 0;
  expected.NegCurrFormat = 0;
  expected.ThousandSeparator = ',';
  expected.DecimalSeparator = '.';
  expected.CurrencyDecimals = 2;
  expected.DateSeparator = '-';
  expected.ShortDateFormat = "yyyy-mm-dd";
  expected.LongDateFormat = "dddd, mmmm dd, yyyy";
  expected.TimeSeparator = ':';
  expected.TimeAMString = "AM";
  expected.TimePMString = "PM";
  expected.ShortTimeFormat = "hh:mm";
  expected.LongTimeFormat = "hh:mm:ss";
  expected.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  expected.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
  expected.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  expected.LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                           "Thursday", "Friday", "Saturday"};
  // Compares whole records, so a field not assigned above must still have the value a new
  // TLocaleSettings gives it.
  EXPECT_EQ(s, expected);
}

TEST(EngineLocaleSettings, OtherLocalesTakeTheirItems) {
  TLocaleSettings us, german;
  TDataEngine::GetDefaultLocaleSettings(1033, us);
  TDataEngine::GetDefaultLocaleSettings(66567, german);
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(german.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(german.DecimalSeparator, ',');
  // Index 2 is March, and the umlaut is the single byte 0xE4, not a UTF-8 pair.
  EXPECT_EQ(german.LongMonthNames[2], "M\xE4rz");
}

// The borrow-and-restore order: lock, save, put the table's locale in
// place, work, restore and unlock, also when the work fails.
TEST(EngineLocaleSettings, BorrowingUnderALocaleAndRestoring) {
  TLocaleSettings before;
  TDataEngine::GetLocaleSettings(before);
  auto workUnder = [](TLocaleID id, bool fail) {
    TDataEngine::LockLocaleSettings();
    TLocaleSettings saved, wanted;
    // Saving comes after locking; otherwise another thread's borrowed settings could be saved and
    // later restored as if they were the normal ones.
    TDataEngine::GetLocaleSettings(saved);
    TDataEngine::GetDefaultLocaleSettings(id, wanted);
    TDataEngine::SetLocaleSettings(wanted);
    std::string text;
    try {
      text = FloatToStr(1.5L);
      if (fail) throw std::runtime_error("work failed");
    } catch (...) {
      // The failure path restores before it unlocks, as the normal path does, and then rethrows so
      // that the caller still sees the error.
      TDataEngine::SetLocaleSettings(saved);
      TDataEngine::UnlockLocaleSettings();
      throw;
    }
    TDataEngine::SetLocaleSettings(saved);
    TDataEngine::UnlockLocaleSettings();
    return text;
  };
  EXPECT_EQ(workUnder(1031, false), "1,5");
  EXPECT_EQ(workUnder(0, false), "1.5");
  EXPECT_THROW(workUnder(1031, true), std::runtime_error);
  TLocaleSettings after;
  TDataEngine::GetLocaleSettings(after);
  // Runs after the call that threw, so it covers the restore on both paths.
  EXPECT_EQ(after, before);
}

TEST(EngineLocaleSettings, SetNarrowsTheCurrencyItemsToAByte) {
  TDataEngine::LockLocaleSettings();
  TLocaleSettings saved, s;
  TDataEngine::GetLocaleSettings(saved);
  TDataEngine::GetDefaultLocaleSettings(0, s);
  // Only the low byte survives: 0x103 becomes 3, -1 becomes 255, and 258 (0x102) becomes 2.
  s.CurrencyFormat = 0x103;
  s.NegCurrFormat = -1;
  s.CurrencyDecimals = 258;
  TDataEngine::SetLocaleSettings(s);
  TLocaleSettings back;
  TDataEngine::GetLocaleSettings(back);
  // The shared set is restored before any check runs; the checks need only the copy in back.
  TDataEngine::SetLocaleSettings(saved);
  TDataEngine::UnlockLocaleSettings();
  EXPECT_EQ(back.CurrencyFormat, 3);
  EXPECT_EQ(back.NegCurrFormat, 255);
  EXPECT_EQ(back.CurrencyDecimals, 2);
}

}  // namespace locale_settings_test
}  // namespace
}  // namespace vortaq
