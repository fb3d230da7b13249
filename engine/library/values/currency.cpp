/*
 * Does exact arithmetic on a signed 64-bit count of ten-thousandths. Products and quotients are
 * formed in 128 bits, rounded half to even as magnitudes and then given back their sign, which
 * throws when the result leaves the range. Conversion from floating point rounds the same way but
 * reports failure by its return value and leaves the result untouched.
 */
#include "library/values/currency.h"

#include <cmath>

#include "base/int128.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {

UInt128 Magnitude(Int128 v) {
  return v < 0 ? UInt128{0} - static_cast<UInt128>(v) : static_cast<UInt128>(v);
}

// q = n / d rounded half to even (d > 0).
UInt128 DivideHalfEven(UInt128 n, UInt128 d) {
  UInt128 q = n / d;
  const UInt128 r = n % d;
  const UInt128 rest = d - r;
  if (r > rest || (r == rest && (q & 1) != 0)) ++q;
  return q;
}

Currency Signed(UInt128 mag, bool negative) {
  const UInt128 limit = negative ? UInt128{1} << 63 : (UInt128{1} << 63) - 1;
  if (mag > limit) throw EInvalidOp();
  const auto m = static_cast<std::uint64_t>(mag);
  return negative ? static_cast<Currency>(std::uint64_t{0} - m) : static_cast<Currency>(m);
}

}  // namespace

Currency CurrMultiply(Currency a, Currency b) {
  // Both factors carry the scale of 10000, so one is divided out again: 1.5 × 2.5 is 15000 × 25000
  // / 10000 = 37500.
  const Int128 p = static_cast<Int128>(a) * b;  // |p| < 2^126
  return Signed(DivideHalfEven(Magnitude(p), 10000), p < 0);
}

Currency CurrDivide(Currency a, Currency b) {
  if (b == 0) throw EZeroDivide();
  const Int128 n = static_cast<Int128>(a) * 10000;
  const bool negative = (a < 0) != (b < 0);
  return Signed(DivideHalfEven(Magnitude(n), Magnitude(b)), negative && a != 0);
}

bool TryFloatToCurr(long double value, Currency& result) {
  if (!std::isfinite(value)) return false;
  if (std::fabs(value) > 1e15L) return false;
  if (value == 0) {
    result = 0;
    return true;
  }
  int e2 = 0;
  const long double frac = std::frexp(std::fabs(value), &e2);  // [0.5, 1)
  const auto mant = static_cast<std::uint64_t>(std::ldexp(frac, 64));
  const UInt128 n = static_cast<UInt128>(mant) * 10000;
  const int shift = 64 - e2;  // value × 10000 = n / 2^shift, shift > 0 here
  UInt128 q;
  // n is below 2^78, so such a shift leaves far less than half a unit; shifting by 128 or more
  // would be undefined.
  if (shift >= 127) {
    q = 0;
  } else {
    q = n >> shift;
    const UInt128 rem = n - (q << shift);
    const UInt128 half = UInt128{1} << (shift - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  }
  const bool negative = value < 0;
  // The bound of 1e15 above still admits 1e19 units, more than 2^63, so the range is checked again
  // after rounding.
  const UInt128 limit = negative ? UInt128{1} << 63 : (UInt128{1} << 63) - 1;
  if (q > limit) return false;
  const auto m = static_cast<std::uint64_t>(q);
  result = negative ? static_cast<Currency>(std::uint64_t{0} - m) : static_cast<Currency>(m);
  return true;
}

long double CurrToFloat(Currency value) {
  return static_cast<long double>(value) / 10000.0L;
}

}  // namespace vortaq
