// The application's format settings and the texts of numbers and dates that
// fields, parameters and Variants show and read.
//
// The settings are Brazil's whatever the host's locale: "," for decimals,
// "." for thousands, short date "dd/mm/yyyy", long time "hh:mm:ss",
// currency "R$" with 2 decimals. They are a constant of this layer, not the
// engine's process-wide settings (which the engine borrows and restores for
// its own work). Texts in and out are UTF-8; the engine library's routines
// behind them work on the engine's code page.
#pragma once

#include <string>
#include <string_view>

#include "base/data_types.h"
#include "library/values/date_time.h"
#include "library/values/format_settings.h"

namespace vortaq::db {

using vortaq::Currency;
using vortaq::TDateTime;
using vortaq::TFormatSettings;

const TFormatSettings& AppFormatSettings();

// The float formats of the framework's FloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General: `precision` significant figures (at most 15 kept), trailing zeros
// dropped. Fixed: `digits` decimals. Number: fixed with thousands separators.
// Currency: number form with the currency string and the settings' positive
// and negative currency formats. Values are rounded from their exact binary
// value, halves to even. NaN and infinities read "NAN", "INF", "-INF".
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits);
std::string FloatToText(long double value);  // general, 15 figures
std::string CurrToText(Currency value);      // at most 4 decimals

// A decimal text with "," (blanks around it allowed, no thousands
// separator). False on a bad text.
bool TryTextToFloat(std::string_view text, long double& value);
bool TryTextToCurr(std::string_view text, Currency& value);

// FormatDateTime with the application's settings; "" for a value that is
// not a valid date-time.
std::string FormatDateTimeText(std::string_view format, TDateTime value);
std::string DateToText(TDateTime value);      // short date
std::string TimeToText(TDateTime value);      // long time
std::string DateTimeToText(TDateTime value);  // "c": date, then time unless midnight

bool TryTextToDate(std::string_view text, TDateTime& value);
bool TryTextToTime(std::string_view text, TDateTime& value);
bool TryTextToDateTime(std::string_view text, TDateTime& value);

}  // namespace vortaq::db
