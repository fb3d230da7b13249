// Currency and BCD through the engine library's routines.
#include "db/values/currency_bcd.h"

#include "library/values/rtl_errors.h"

namespace vortaq::db {

// Converts Currency to BCD and to and from double, and adds and subtracts it with overflow checks.
// CurrToBCD answers failure with false, whereas DoubleToCurr, CurrAdd and CurrSub throw
// EInvalidOp.
bool CurrToBCD(Currency value, TBcd& bcd, int decimals) {
  if (decimals < 0 || decimals > 32) return false;
  return TryCurrToBCDWithDecimals(static_cast<std::uint8_t>(decimals), bcd, value);
}

Currency DoubleToCurr(double value) {
  Currency result;
  if (!TryFloatToCurr(value, result)) throw EInvalidOp();
  return result;
}

double CurrToDouble(Currency value) {
  return static_cast<double>(CurrToFloat(value));
}

Currency CurrAdd(Currency a, Currency b) {
  Currency r;
  // Signed overflow is undefined in C++, so it cannot be tested for after a plain addition.
  if (__builtin_add_overflow(a, b, &r)) throw EInvalidOp();
  return r;
}

Currency CurrSub(Currency a, Currency b) {
  Currency r;
  if (__builtin_sub_overflow(a, b, &r)) throw EInvalidOp();
  return r;
}

}  // namespace vortaq::db
