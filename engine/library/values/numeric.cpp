/*
 * Checks whether texts can be read as given types, and rounds, truncates and raises to powers both
 * Currency and long double values. A Currency is handled as a 64-bit count of ten-thousandths, so
 * 10000 stands for 1. The checks run the real parsers and drop the value, which keeps them in step
 * with the conversions.
 */
#include "library/values/numeric.h"

#include <cmath>

#include "base/int128.h"
#include "library/values/currency.h"
#include "library/values/date_time_text.h"
#include "library/values/format_settings.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"
#include "library/values/text_forms.h"

namespace vortaq {
namespace {

bool IntInRange(std::string_view text, std::int32_t lo, std::int32_t hi) {
  std::int32_t v;
  return TryStrToInt(text, v) && v >= lo && v <= hi;
}

// Brings a 128-bit result back to Currency. Rounding a value near the 64-bit edge away from zero
// can leave the range, and this throws EInvalidOp instead of wrapping.
Currency FromWide(Int128 v) {
  if (v > INT64_MAX || v < INT64_MIN) throw EInvalidOp();
  return static_cast<Currency>(v);
}

constexpr std::int64_t kTen[] = {1, 10, 100, 1000, 10000};

}  // namespace

std::string IntToAnsiStr(std::int32_t value) {
  return IntToStr(value);
}

std::int32_t AnsiStrToInt(std::string_view text) {
  return StrToInt(text);
}

std::string FloatToLocaleStr(long double value) {
  return FloatToStr(value);
}

bool IsValidWordStr(std::string_view text) {
  return IntInRange(text, 0, 65535);
}
bool IsValidIntegerStr(std::string_view text) {
  return IntInRange(text, INT32_MIN, INT32_MAX);
}
bool IsValidSmallIntStr(std::string_view text) {
  return IntInRange(text, -32768, 32767);
}
bool IsValidLargeIntStr(std::string_view text) {
  std::int64_t v;
  return TryStrToInt64(text, v);
}

bool IsValidBooleanStr(std::string_view text) {
  bool v;
  return TryAnsiStrToBoolean(text, v);
}

// Only EConvertError counts as an invalid text; other exceptions pass through to the caller. The
// answer depends on the current decimal separator, which AnsiStrToFloat reads.
bool IsValidFloatStr(std::string_view text) {
  try {
    AnsiStrToFloat(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsValidCurrStr(std::string_view text) {
  try {
    AnsiStrToCurr(text);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool IsValidDateStr(std::string_view text) {
  std::int32_t d;
  return TryAnsiStrToDate(text, d);
}

bool IsValidDateTimeStr(std::string_view text) {
  std::int32_t d, t;
  return TryAnsiStrToDateTime(text, d, t);
}

bool IsValidTimeStr(std::string_view text) {
  std::int32_t t;
  return TryAnsiStrToTime(text, t);
}

bool IsValidLocaleDateStr(std::string_view text) {
  TDateTime v;
  return TryStrToDate(text, v);
}

bool IsValidLocaleDateTimeStr(std::string_view text) {
  TDateTime v;
  return TryStrToDateTime(text, v);
}

bool IsValidLocaleTimeStr(std::string_view text) {
  TDateTime v;
  return TryStrToTime(text, v);
}

// The last decimal digit of the value tells how many of the figures before it are decimals: 12342
// becomes "12.34", and 53 becomes "0.005" after padding with zeros. The sign is taken off in
// unsigned arithmetic so that INT64_MIN has a magnitude too. Places beyond the fourth are rounded
// by TryTextToCurr.
Currency ScaledIntToCurr(std::int64_t value) {
  const bool negative = value < 0;
  const std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  std::string figures = std::to_string(mag);
  const auto d = static_cast<std::size_t>(figures.back() - '0');
  figures.pop_back();
  if (figures.size() < d) figures.insert(0, d - figures.size(), '0');
  std::string text = negative ? "-" : "";
  const std::size_t intLen = figures.size() - d;
  text += intLen == 0 ? "0" : figures.substr(0, intLen);
  text += '.';
  text += figures.substr(intLen);
  Currency c;
  if (!TryTextToCurr(text, '.', c)) RaiseConvertError(kInvalidFloat, {text});
  return c;
}

Currency CurrIntPart(Currency value) {
  return value / 10000 * 10000;
}

// Rounds halves away from zero: 12350 (1.2350) at two places has unit 100, gives (12350 + 50) /
// 100 = 124 and returns 12400. The sum is done in 128 bits because adding the half could overflow
// 64.
Currency RoundCurr(int n, Currency value) {
  if (n < 0) n = 0;
  if (n >= 4 || value == 0) return value;
  const std::int64_t unit = kTen[4 - n];
  const Int128 v = value;
  const Int128 half = unit / 2;
  const Int128 k = value > 0 ? (v + half) / unit : (v - half) / unit;
  return FromWide(k * unit);
}

// Integer division drops towards zero for both signs: at one place the unit is 1000, so 19999
// gives 19000 and -19999 gives -19000.
Currency TruncCurr(int n, Currency value) {
  if (n < 0) n = 0;
  if (n >= 4) return value;
  const std::int64_t unit = kTen[4 - n];
  return value / unit * unit;
}

// An exponent of zero or less gives 10000, that is 1, even for a zero value.
Currency CurrPower(int n, Currency value) {
  if (n <= 0) return 10000;
  if (n == 1 || value == 0) return value;
  Currency r = value;
  for (int i = 1; i < n; ++i) r = CurrMultiply(r, value);
  return r;
}

long double FloatIntPart(long double x) {
  return std::trunc(x);
}

long double FloatPower(int n, long double x) {
  if (n <= 0) return 1.0L;
  if (n == 1 || x == 0) return x;
  long double r = x;
  for (int i = 1; i < n; ++i) r *= x;
  return r;
}

// Rounds halves away from zero, with places held to 0 to 20. For 0.125 at two places y is 12.5 and
// k is 12; the fraction reaches 0.5, so k becomes 13 and the result is 0.13.
long double RoundFloat(int n, long double x) {
  if (n < 0) n = 0;
  if (n > 20) n = 20;
  if (x == 0) return 0;
  // Scaled by the exact power of ten rather than divided by a power of
  // 0.1, whose error turns exact halves such as 0.125 at two places into
  // 12.4999...; the fraction is compared rather than 0.5 added, so nothing
  // rounds up in the addition.
  const long double p = FloatPower(n, 10.0L);
  const long double y = x * p;
  long double k = FloatIntPart(y);
  if (std::fabs(y - k) >= 0.5L) k += x > 0 ? 1.0L : -1.0L;
  return k / p;
}

long double TruncFloat(int n, long double x) {
  if (n < 0) n = 0;
  if (n > 20) n = 20;
  if (x == 0) return 0;
  // Through std::trunc rather than a 64-bit integer: the same value inside
  // that range, and defined outside it.
  if (n == 0) return std::trunc(x);
  const long double f = FloatPower(n, 10.0L);
  return std::trunc(x * f) / f;
}

}  // namespace vortaq
