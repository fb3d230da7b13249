// Plain numeric routines of the engine: integer and float texts, the tests
// whether a text is a valid value of a data type, the older scaled-integer
// form of currency, rounding and truncation (behind the SQL functions ROUND
// and TRUNCATE), whole powers, and the larger and smaller of two values.
//
// Currency is a signed 64-bit count of ten-thousandths; the currency
// routines work on that count exactly and raise EInvalidOp when a result
// leaves the currency range (never wrap). Float routines work in long
// double and are defined for every input, NaN and infinities included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/data_types.h"

namespace vortaq {

std::string IntToAnsiStr(std::int32_t value);
// Integer text rules of number_text.h (leading blanks, sign, "$" hex);
// raises EConvertError on a bad text.
std::int32_t AnsiStrToInt(std::string_view text);
// The general float format with the process-wide (user's) separator.
std::string FloatToLocaleStr(long double value);

// Validity tests: true when the conversion accepts the text; never raise.
bool IsValidWordStr(std::string_view text);      // 0 .. 65535
bool IsValidIntegerStr(std::string_view text);   // 32-bit
bool IsValidSmallIntStr(std::string_view text);  // -32768 .. 32767
bool IsValidLargeIntStr(std::string_view text);  // 64-bit
bool IsValidBooleanStr(std::string_view text);
bool IsValidFloatStr(std::string_view text);
bool IsValidCurrStr(std::string_view text);
bool IsValidDateStr(std::string_view text);
bool IsValidDateTimeStr(std::string_view text);
bool IsValidTimeStr(std::string_view text);
// In the process-wide (user's) short date and time formats.
bool IsValidLocaleDateStr(std::string_view text);
bool IsValidLocaleDateTimeStr(std::string_view text);
bool IsValidLocaleTimeStr(std::string_view text);

// The older scaled form: the last decimal figure of the value is the count d
// of decimals of the figures before it (12342 is 12.34, 15 is 0.00001, read
// as currency 0). Works on the exact integer text. Raises EConvertError when
// the result lies outside the currency range.
Currency ScaledIntToCurr(std::int64_t value);

// Rounding to N decimals, halves away from zero, and truncation toward
// zero. N above 4 counts as 4 (the value is returned unchanged), negative N
// as 0.
Currency RoundCurr(int n, Currency value);
Currency TruncCurr(int n, Currency value);
Currency CurrIntPart(Currency value);
// Value raised to the whole power N (N below 0 counts as 0), each product
// rounded half to even to four decimals.
Currency CurrPower(int n, Currency value);

// N above 20 counts as 20, negative N as 0. Both scale X by 10^N, so exact
// halves round away from zero (RoundFloat(2, 0.125) is 0.13). Outside the
// 64-bit range TruncFloat truncates the float itself.
long double RoundFloat(int n, long double x);
long double TruncFloat(int n, long double x);
long double FloatIntPart(long double x);
// X raised to the whole power N ≥ 0 by repeated multiplication (N below 0
// counts as 0).
long double FloatPower(int n, long double x);

// Larger and smaller of two values (the first when neither is larger).
inline std::int32_t MaxInteger(std::int32_t a, std::int32_t b) {
  return a > b ? a : b;
}
inline std::int32_t MinInteger(std::int32_t a, std::int32_t b) {
  return a < b ? a : b;
}
inline std::int64_t MaxInt64(std::int64_t a, std::int64_t b) {
  return a > b ? a : b;
}
inline std::int64_t MinInt64(std::int64_t a, std::int64_t b) {
  return a < b ? a : b;
}
inline std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b) {
  return a > b ? a : b;
}
inline std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) {
  return a < b ? a : b;
}
inline std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b) {
  return a > b ? a : b;
}
inline std::int16_t MinSmallInt(std::int16_t a, std::int16_t b) {
  return a < b ? a : b;
}
inline std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b) {
  return a > b ? a : b;
}
inline Currency MaxCurr(Currency a, Currency b) {
  return a > b ? a : b;
}
inline Currency MinCurr(Currency a, Currency b) {
  return a < b ? a : b;
}
inline double MaxFloat(double a, double b) {
  return a > b ? a : b;
}
inline double MinFloat(double a, double b) {
  return a < b ? a : b;
}

}  // namespace vortaq
