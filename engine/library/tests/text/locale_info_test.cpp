/*
 * Checks the locale items that are read by number: names, separators, currency, formats, and the
 * names of days and months. A list of item numbers, partly built by counting up from the first day
 * and month, drives a sweep over the installed locales, and fixed cases then pin single values.
 * The answer arrives in a string that the caller passes in, and a failed lookup must leave that
 * string as it was.
 */
#include "library/text/locale_info.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

namespace vortaq {
namespace {
namespace locale_info_test {

// Every item number the locale items answer.
std::vector<TLocaleInfoItem> AllItems() {
  std::vector<TLocaleInfoItem> items = {kLocaleLanguageName,     kLocaleAbbrevLanguageName,
                                        kLocaleDecimalSeparator, kLocaleThousandSeparator,
                                        kLocaleCurrencySymbol,   kLocaleCurrencyDigits,
                                        kLocalePositiveCurrency, kLocaleNegativeCurrency,
                                        kLocaleDateSeparator,    kLocaleTimeSeparator,
                                        kLocaleShortDate,        kLocaleLongDate,
                                        kLocaleTimeFormat,       kLocaleHourLeadingZero,
                                        kLocaleAMText,           kLocalePMText};
  // Day and month names have consecutive numbers, so a day base is valid up to + 6 and a month
  // base up to + 11.
  for (TLocaleInfoItem i = 0; i < 7; ++i) {
    items.push_back(kLocaleDayName1 + i);
    items.push_back(kLocaleAbbrevDayName1 + i);
  }
  for (TLocaleInfoItem i = 0; i < 12; ++i) {
    items.push_back(kLocaleMonthName1 + i);
    items.push_back(kLocaleAbbrevMonthName1 + i);
  }
  return items;
}

bool IsNumber(const std::string& s) {
  int n = 0;
  // Parsing stops at the first character that does not fit, so "1x" yields 1 with p short of the
  // end. Comparing p with the end rejects it; empty text and overflow are refused as well.
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

TEST(LocaleInfo, EveryInstalledLocaleHasEveryItem) {
  for (const TLocaleEntry& e : BuiltInLocales()) {
    if (e.ID == kNoLocale) continue;
    for (TLocaleInfoItem item : AllItems()) {
      std::string value;
      EXPECT_TRUE(OSGetLocaleInfo(e.ID, item, value)) << e.Name << " item " << item;
    }
    // These values are numbers in text form, so being present is not enough: each must parse as a
    // whole.
    for (TLocaleInfoItem item :
         {kLocaleCurrencyDigits, kLocalePositiveCurrency, kLocaleNegativeCurrency,
          kLocaleTimeFormat, kLocaleHourLeadingZero}) {
      std::string value;
      OSGetLocaleInfo(e.ID, item, value);
      EXPECT_TRUE(IsNumber(value)) << e.Name << " item " << item << ": " << value;
    }
    std::string name, shortName;
    OSGetLocaleInfo(e.ID, kLocaleLanguageName, name);
    OSGetLocaleInfo(e.ID, kLocaleAbbrevLanguageName, shortName);
    EXPECT_EQ(name, e.Name);
    EXPECT_EQ(shortName, e.ShortName);
  }
}

TEST(LocaleInfo, UnknownLocalesAndItemsLeaveTheValue) {
  struct Case {
    TLocaleID id;
    TLocaleInfoItem item;
  };
  // 0x20416 is sort 2 above language id 0x416, which is 1046, so an installed language does not
  // make an unknown sort valid. The last case is one past the number for December.
  const Case cases[] = {
      {0, kLocaleCurrencySymbol},        // no locale
      {1041, kLocaleCurrencySymbol},     // not installed
      {0x20416, kLocaleCurrencySymbol},  // a sort the table does not hold
      {1046, 0x01},                      // no such item
      {1046, kLocaleAbbrevMonthName1 + 12},
  };
  for (const Case& c : cases) {
    std::string value = "kept";
    EXPECT_FALSE(OSGetLocaleInfo(c.id, c.item, value)) << c.id << " item " << c.item;
    EXPECT_EQ(value, "kept");
  }
}

TEST(LocaleInfo, ItemsByNumber) {
  struct Case {
    TLocaleID id;
    TLocaleInfoItem item;
    const char* value;
  };
  // The no-override flag can be joined to an item number without changing the answer. Offsets
  // count from 0, so + 2 on the month base is the third month, März. An empty value still counts
  // as found, which is why the result and the text are checked separately.
  const Case cases[] = {
      {1046, kLocaleCurrencySymbol, "R$"},
      {1046, kLocaleCurrencySymbol | kLocaleNoUserOverride, "R$"},
      {1046, kLocaleDecimalSeparator, ","},
      {1033, kLocaleTimeFormat, "0"},
      {2057, kLocaleTimeFormat, "1"},
      {1031, kLocaleDayName1, "Montag"},  // day items run Monday first
      {1031, kLocaleDayName1 + 6, "Sonntag"},
      {1031, kLocaleAbbrevDayName1 + 6, "So"},
      {1031, kLocaleMonthName1 + 2, "M\xE4rz"},
      {1031, kLocaleAbbrevMonthName1 + 11, "Dez"},
      {66567, kLocaleMonthName1 + 2, "M\xE4rz"},  // the phone book sort is German
      {66567, kLocaleAbbrevLanguageName, "DEP"},
      {1036, kLocaleCurrencySymbol, "\x80"},
      {1036, kLocaleAMText, ""},  // read, and empty: 24-hour clock
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_TRUE(OSGetLocaleInfo(c.id, c.item, value)) << c.id << " item " << c.item;
    EXPECT_EQ(value, c.value) << c.id << " item " << c.item;
  }
}

}  // namespace locale_info_test
}  // namespace
}  // namespace vortaq
