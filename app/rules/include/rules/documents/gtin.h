// GTIN codes (the EAN/UPC family of GS1): GTIN-8, GTIN-12 (UPC-A), GTIN-13
// (EAN-13) and GTIN-14, whose last numeral is the GS1 check digit of the
// others.
#pragma once

#include <string_view>

namespace vortaq::shell {

// True when the text, without ".", "/" and "-", is 8, 12, 13 or 14
// numerals whose last one is the check digit of the others: weights 3 and
// 1 alternate from the numeral before the check digit leftwards, and the
// check digit brings the weighted sum to a multiple of 10.
bool gtin_valido(std::string_view codigo);

}  // namespace vortaq::shell
