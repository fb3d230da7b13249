// Locale information: the items the system's locale database gives for each
// locale of the built-in table (library/text/locale.h), read by item
// number as the Windows locale database numbers them.
//
// Every item is a text. Numeric items (the currency formats and digits,
// the clock and the hours' leading zero) are their decimal figures, as the
// system gives them. Date formats are written in the engine's format
// letters (library/values/date_time_text.h); month and day names are in
// the engine's code page. There are no user overrides here, so the
// no-user-override flag may be added to an item number and changes
// nothing.
//
// A locale is found by its identifier; an identifier with a sort id (the
// German phone book) gives the items of its language. Identifier 0 and
// identifiers outside the table have no items.
#pragma once

#include <cstdint>
#include <string>

#include "library/text/locale.h"

namespace vortaq {

using TLocaleInfoItem = std::uint32_t;

inline constexpr TLocaleInfoItem kLocaleNoUserOverride = 0x80000000;

inline constexpr TLocaleInfoItem kLocaleLanguageName = 0x02;        // display name
inline constexpr TLocaleInfoItem kLocaleAbbrevLanguageName = 0x03;  // three letters
inline constexpr TLocaleInfoItem kLocaleDecimalSeparator = 0x0E;
inline constexpr TLocaleInfoItem kLocaleThousandSeparator = 0x0F;
inline constexpr TLocaleInfoItem kLocaleCurrencySymbol = 0x14;
inline constexpr TLocaleInfoItem kLocaleCurrencyDigits = 0x19;
inline constexpr TLocaleInfoItem kLocalePositiveCurrency = 0x1B;  // symbol position
inline constexpr TLocaleInfoItem kLocaleNegativeCurrency = 0x1C;
inline constexpr TLocaleInfoItem kLocaleDateSeparator = 0x1D;
inline constexpr TLocaleInfoItem kLocaleTimeSeparator = 0x1E;
inline constexpr TLocaleInfoItem kLocaleShortDate = 0x1F;
inline constexpr TLocaleInfoItem kLocaleLongDate = 0x20;
inline constexpr TLocaleInfoItem kLocaleTimeFormat = 0x23;       // 0 12-hour, 1 24-hour clock
inline constexpr TLocaleInfoItem kLocaleHourLeadingZero = 0x25;  // 0 no, 1 yes
inline constexpr TLocaleInfoItem kLocaleAMText = 0x28;
inline constexpr TLocaleInfoItem kLocalePMText = 0x29;
// Day names run Monday first: Monday is item + 0, Sunday item + 6.
inline constexpr TLocaleInfoItem kLocaleDayName1 = 0x2A;
inline constexpr TLocaleInfoItem kLocaleAbbrevDayName1 = 0x31;
// Month names run January first.
inline constexpr TLocaleInfoItem kLocaleMonthName1 = 0x38;
inline constexpr TLocaleInfoItem kLocaleAbbrevMonthName1 = 0x44;

// Reads one item (the no-user-override flag ignored) into value. False,
// with value left as it was, when the locale or the item is unknown.
bool OSGetLocaleInfo(TLocaleID id, TLocaleInfoItem item, std::string& value);

}  // namespace vortaq
