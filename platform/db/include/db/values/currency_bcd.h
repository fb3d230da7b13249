// Currency and packed decimals as the framework exchanges them.
//
// Currency is the engine's signed 64-bit count of ten-thousandths and TBcd
// its 34-byte packed decimal (precision byte, sign and places byte, 32 bytes
// of figures). The conversions are the engine library's own: a BCD is
// written with precision 32, read with any precision up to 64, and a value
// that cannot be represented is refused, never wrapped.
#pragma once

#include <cstdint>
#include <string>

#include "base/data_types.h"
#include "library/values/bcd.h"
#include "library/values/currency.h"

namespace vortaq::db {

using vortaq::BCDToCurr;
using vortaq::BCDToCurrOrZero;
using vortaq::Currency;
using vortaq::TBcd;

// The BCD of a currency value with precision 32 and `decimals` places
// (4 by default). False, and the BCD of 0, when it does not fit.
bool CurrToBCD(Currency value, TBcd& bcd, int decimals = 4);

// A double as currency, rounded half to even to four decimals; raises
// EInvalidOp for NaN, infinities and values outside the currency range.
Currency DoubleToCurr(double value);
double CurrToDouble(Currency value);

// Exact currency sums and differences; EInvalidOp instead of wrapping.
Currency CurrAdd(Currency a, Currency b);
Currency CurrSub(Currency a, Currency b);

}  // namespace vortaq::db
