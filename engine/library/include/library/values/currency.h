// Currency arithmetic: exact products and quotients of two currency values
// (signed 64-bit counts of ten-thousandths), and the conversion of a float
// to currency. Results are rounded half to even to four decimals; a result
// outside the currency range raises EInvalidOp instead of wrapping, and a
// division by zero raises EZeroDivide.
#pragma once

#include "base/data_types.h"

namespace vortaq {

inline constexpr Currency kMaxCurrency = INT64_MAX;  // 922337203685477.5807
inline constexpr Currency kMinCurrency = INT64_MIN;  // -922337203685477.5808

Currency CurrMultiply(Currency a, Currency b);
Currency CurrDivide(Currency a, Currency b);

// The float rounded half to even to four decimals, exactly from its binary
// value. False for NaN, infinities and values outside the currency range.
bool TryFloatToCurr(long double value, Currency& result);

// The currency as a float (the nearest long double).
long double CurrToFloat(Currency value);

}  // namespace vortaq
