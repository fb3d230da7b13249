// Number texts as the run-time library writes and reads them: the general
// float format, the currency format, and the readers of decimal float,
// currency and integer texts. Each routine takes the decimal separator
// explicitly or, in its short form, reads the process-wide one. Nothing
// here reads the C or C++ locale.
//
// General float format (precision 15): the value rounded to 15 significant
// figures, trailing zeros dropped; an exponent form d.dddE[-]x (exponent
// without sign or leading zeros when positive) when the decimal exponent is
// 15 or more or below −4; NaN and infinities read "NAN", "INF" and "-INF".
//
// Float and currency texts: optional leading and trailing blanks, an
// optional sign, figures with at most one decimal separator (figures may
// stand on one side only), an optional exponent "E" or "e" with optional
// sign and figures; no thousands separator. A currency text is converted
// exactly, figures beyond the fourth decimal rounded half to even.
//
// Integer texts: optional leading blanks (no trailing ones), an optional
// sign, then decimal figures, or hexadecimal figures after "$", "0x" or
// "x". The value, sign applied, must lie in the target range; a hexadecimal
// text is a magnitude too and never wraps into the negative range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/data_types.h"

namespace vortaq {

std::string FloatToStrGeneral(long double value, char decimalSeparator, int precision = 15);
std::string FloatToStr(long double value);  // process-wide separator

// At most four decimals, no trailing zeros, never an exponent.
std::string CurrToStr(Currency value, char decimalSeparator);
std::string CurrToStr(Currency value);  // process-wide separator

// False on a bad text or a value beyond the long double range; a value
// below the smallest normal long double (far below any double) reads as
// zero.
bool TryTextToFloat(std::string_view text, char decimalSeparator, long double& value);
// False on a bad text or a value outside the currency range.
bool TryTextToCurr(std::string_view text, char decimalSeparator, Currency& value);

// How a number written in a statement, with a point for separator, reads as
// currency, exactly from its figures (never through a float): None when it
// is no plain number or lies within a unit of the currency range's edges
// (so that rounding it to fewer places stays inside), Rounded when figures
// past the fourth place were rounded away (half to even, as a float is),
// Exact when the value is the text's.
enum class TDecimalLiteral : std::uint8_t { None, Rounded, Exact };
TDecimalLiteral ReadDecimalLiteral(std::string_view text, Currency& value);

// Process-wide separator; raise EConvertError "'%s' is not a valid
// floating point value".
long double StrToFloat(std::string_view text);
Currency StrToCurr(std::string_view text);

bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
// Raise EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);

std::string IntToStr(std::int64_t value);

}  // namespace vortaq
