#include "library/values/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/int128.h"
#include "library/values/format_settings.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 10^0 .. 10^27, each exact in a long double of 64 figures (5^27 < 2^64).
constexpr auto kExactPowersOfTen = [] {
  std::array<long double, 28> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// A decimal text taken apart: the figures without leading zeros, and the
// power of ten of the place just left of the first figure, so that the
// value is 0.figures × 10^exponent.
struct DecimalText {
  bool negative = false;
  std::string figures;
  long long exponent = 0;
};

bool ScanDecimal(std::string_view s, char sep, DecimalText& out) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
  bool anyFigure = false;
  long long before = 0;  // figures before the separator, leading zeros excluded
  bool leading = true;
  bool afterSep = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      anyFigure = true;
      if (leading && c == '0') {
        if (afterSep) --before;
        continue;
      }
      leading = false;
      out.figures += c;
      if (!afterSep) ++before;
    } else if (c == sep && !afterSep) {
      afterSep = true;
    } else {
      break;
    }
  }
  if (!anyFigure) return false;
  long long exp10 = 0;
  if (i < n && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i >= n || !IsDigit(s[i])) return false;
    for (; i < n && IsDigit(s[i]); ++i)
      if (exp10 < 100000000) exp10 = exp10 * 10 + (s[i] - '0');
    if (expNegative) exp10 = -exp10;
  }
  while (i < n && s[i] == ' ') ++i;
  if (i != n) return false;
  while (!out.figures.empty() && out.figures.back() == '0') out.figures.pop_back();
  out.exponent = before + exp10;
  return true;
}

template <class T>
bool ScanInteger(std::string_view s, T& value) {
  using U = std::make_unsigned_t<T>;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  }
  if (i >= n) return false;
  const U limit = negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1u
                           : static_cast<U>(std::numeric_limits<T>::max());
  U mag = 0;
  for (; i < n; ++i) {
    const int d = base == 16 ? HexValue(s[i]) : (IsDigit(s[i]) ? s[i] - '0' : -1);
    if (d < 0) return false;
    if (mag > (limit - static_cast<U>(d)) / static_cast<U>(base)) return false;
    mag = static_cast<U>(mag * static_cast<U>(base) + static_cast<U>(d));
  }
  value = negative ? static_cast<T>(U{0} - mag) : static_cast<T>(mag);
  return true;
}

// The figures of a value that is a normal double, as its shortest text
// that reads back to it, when that text has at most Precision (up to 15)
// figures; empty otherwise. Such a text is what rounding the value itself
// to Precision figures gives, without its trailing zeros: the value lies
// within half a unit of the double's last bit of it (at most 2^-53 of the
// value), well inside half a unit of the fifteenth figure (at least
// 5 * 10^-16 of it), so the rounding ends on it. The double's shortest
// text comes far cheaper than a long double's rounding.
std::string_view ShortDoubleDigits(long double value, int Precision, char (&Buf)[64]) {
  if (Precision > 15) return {};
  const double d = static_cast<double>(value);
  if (static_cast<long double>(d) != value) return {};
  const double magnitude = std::fabs(d);
  if (!(magnitude >= std::numeric_limits<double>::min()) ||
      magnitude > std::numeric_limits<double>::max())
    return {};
  const auto r = std::to_chars(Buf, Buf + sizeof Buf, magnitude, std::chars_format::scientific);
  const std::string_view sci(Buf, static_cast<std::size_t>(r.ptr - Buf));
  int figures = 0;
  for (const char c : sci) {
    if (c == 'e') break;
    if (IsDigit(c)) ++figures;
  }
  if (figures > Precision) return {};
  return sci;
}

}  // namespace

std::string FloatToStrGeneral(long double value, char decimalSeparator, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  char buf[64];
  std::string_view sci = ShortDoubleDigits(value, precision, buf);
  if (sci.empty()) {
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                 std::chars_format::scientific, precision - 1);
    sci = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  }
  // d.ddddde±xx
  std::string digits;
  std::size_t i = 0;
  for (; i < sci.size() && sci[i] != 'e'; ++i)
    if (IsDigit(sci[i])) digits += sci[i];
  int exponent = 0;
  std::from_chars(sci.data() + i + (sci[i + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (value < 0) out += '-';
  if (exponent >= precision || exponent < -4) {
    out += digits[0];
    if (digits.size() > 1) {
      out += decimalSeparator;
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out += digits;
      out.append(intLen - digits.size(), '0');
    } else {
      out.append(digits, 0, intLen);
      out += decimalSeparator;
      out.append(digits, intLen);
    }
  } else {
    out += '0';
    out += decimalSeparator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string FloatToStr(long double value) {
  return FloatToStrGeneral(value, CurrentDecimalSeparator());
}

std::string CurrToStr(Currency value, char decimalSeparator) {
  const bool negative = value < 0;
  const std::uint64_t mag = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10000);
  std::uint64_t frac = mag % 10000;
  if (frac != 0) {
    char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10), 0};
    std::string fs(f);
    while (fs.back() == '0') fs.pop_back();
    out += decimalSeparator;
    out += fs;
  }
  return out;
}

std::string CurrToStr(Currency value) {
  return CurrToStr(value, CurrentDecimalSeparator());
}

bool TryTextToFloat(std::string_view text, char decimalSeparator, long double& value) {
  DecimalText d;
  if (!ScanDecimal(text, decimalSeparator, d)) return false;
  if (d.figures.empty()) {
    value = d.negative ? -0.0L : 0.0L;
    return true;
  }
  // Far outside the range either way: decide without building the text.
  if (d.exponent > 6000) return false;
  if (d.exponent < -6000) {
    value = d.negative ? -0.0L : 0.0L;
    return true;
  }
  // Up to 19 figures make an exact 64-bit integer; times or over a power
  // of ten that is exact too, the one operation rounds as the full
  // conversion does.
  const auto size = static_cast<long long>(d.figures.size());
  const long long shift = d.exponent - size;
  if (std::numeric_limits<long double>::digits >= 64 && size <= 19 && shift >= -27 &&
      shift <= 19 - size) {
    std::uint64_t figures = 0;
    for (const char c : d.figures) figures = figures * 10 + static_cast<std::uint64_t>(c - '0');
    const auto places = static_cast<std::size_t>(shift < 0 ? -shift : shift);
    const long double power = kExactPowersOfTen[places];
    const auto exact = static_cast<long double>(figures);
    const long double v = shift < 0 ? exact / power : exact * power;
    value = d.negative ? -v : v;
    return true;
  }
  std::string norm = "0.";
  norm += d.figures;
  norm += 'e';
  norm += std::to_string(d.exponent);
  long double v = 0;
  const auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (d.exponent > 0) return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) {
    return false;
  }
  value = d.negative ? -v : v;
  return true;
}

namespace {

// The currency of a scanned number, rounded half to even to four places;
// Dropped tells whether figures that are not zero were rounded away.
bool CurrOfDecimal(const DecimalText& d, Currency& value, bool& dropped) {
  // Figures of the count of ten-thousandths.
  const long long k = d.exponent + 4;
  if (!d.figures.empty() && k > 19) return false;
  UInt128 units = 0;
  int firstDropped = 0;
  bool sticky = false;
  const long long nf = static_cast<long long>(d.figures.size());
  if (!d.figures.empty() && k >= 0) {
    for (long long i = 0; i < k; ++i)
      units = units * 10 +
              static_cast<unsigned>(i < nf ? d.figures[static_cast<std::size_t>(i)] - '0' : 0);
    if (k < nf) {
      firstDropped = d.figures[static_cast<std::size_t>(k)] - '0';
      for (long long i = k + 1; i < nf; ++i)
        sticky |= d.figures[static_cast<std::size_t>(i)] != '0';
    }
  }
  // k < 0: the value lies below half a ten-thousandth and rounds to 0.
  dropped = firstDropped != 0 || sticky || (k < 0 && !d.figures.empty());
  if (firstDropped > 5 || (firstDropped == 5 && (sticky || (units & 1) != 0))) ++units;
  const UInt128 limit = d.negative ? UInt128{1} << 63 : (UInt128{1} << 63) - 1;
  if (units > limit) return false;
  value = d.negative ? static_cast<Currency>(0 - static_cast<std::uint64_t>(units))
                     : static_cast<Currency>(static_cast<std::uint64_t>(units));
  return true;
}

}  // namespace

bool TryTextToCurr(std::string_view text, char decimalSeparator, Currency& value) {
  DecimalText d;
  bool dropped = false;
  return ScanDecimal(text, decimalSeparator, d) && CurrOfDecimal(d, value, dropped);
}

TDecimalLiteral ReadDecimalLiteral(std::string_view text, Currency& value) {
  DecimalText d;
  bool dropped = false;
  Currency read = 0;
  if (!ScanDecimal(text, '.', d) || !CurrOfDecimal(d, read, dropped)) return TDecimalLiteral::None;
  // A unit short of either edge: rounded to no places it still fits.
  constexpr Currency kEdge = INT64_MAX / 10000 * 10000 - 10000;
  if (read > kEdge || read < -kEdge) return TDecimalLiteral::None;
  value = read;
  return dropped ? TDecimalLiteral::Rounded : TDecimalLiteral::Exact;
}

long double StrToFloat(std::string_view text) {
  long double v;
  if (!TryTextToFloat(text, CurrentDecimalSeparator(), v)) RaiseConvertError(kInvalidFloat, {text});
  return v;
}

Currency StrToCurr(std::string_view text) {
  Currency v;
  if (!TryTextToCurr(text, CurrentDecimalSeparator(), v)) RaiseConvertError(kInvalidFloat, {text});
  return v;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  return ScanInteger(text, value);
}
bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  return ScanInteger(text, value);
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v;
  if (!TryStrToInt(text, v)) RaiseConvertError(kInvalidInteger, {text});
  return v;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v)) RaiseConvertError(kInvalidInteger, {text});
  return v;
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace vortaq
