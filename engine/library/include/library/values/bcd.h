// Conversion between the packed-decimal value (TBcd) and currency.
//
// The engine computes every BCD value through currency, a signed 64-bit
// count of ten-thousandths, and writes BCDs with precision 32: 32 − d
// integer figures, then d decimal figures, the figures left-aligned two to
// a byte, most significant first. Readers accept precisions up to 64.
#pragma once

#include <cstdint>

#include "base/data_types.h"

namespace vortaq {

// The currency value of a BCD. 0 when its precision is 0, and when the BCD
// is malformed (a figure above 9, a precision above 64, more places than
// figures) or its value lies outside the currency range. Decimals beyond
// the fourth are rounded half to even.
Currency BCDToCurrOrZero(const TBcd& bcd);

// Same, telling failure (false, value 0) apart from a zero value.
bool BCDToCurr(const TBcd& bcd, Currency& value);

// The BCD of a currency value with precision 32 and `decimals` places
// (0 to 32; more count as 32). With fewer than 4 places the value is
// rounded half away from zero to those places. False, and the BCD of 0
// with those places, when the integer part does not fit in 32 − decimals
// figures (possible from 18 places on), and when the rounding leaves the
// currency range (values within half a unit of the last place of either
// end), so that every BCD written reads back with BCDToCurr.
bool TryCurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value);

// As TryCurrToBCDWithDecimals, but a value whose integer part does not fit
// is written exactly with as many places as leave room for it, so the BCD
// never holds a wrong value. A value that the rounding would carry past the
// currency range raises EInvalidOp, as currency rounding does, and leaves
// the BCD of 0 with those places.
void CurrToBCDWithDecimals(std::uint8_t decimals, TBcd& bcd, Currency value);

// The value BCDToCurr reads back from what CurrToBCDWithDecimals writes of
// a value with those places, without writing it: false where that raises
// EInvalidOp. Running totals kept in currency stay what a BCD would hold.
bool CurrAtPlaces(std::uint8_t decimals, Currency value, Currency& held);

}  // namespace vortaq
