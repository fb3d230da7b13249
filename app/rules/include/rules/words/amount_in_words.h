// An amount in reais in Portuguese words.
//
// The amount is rounded to centavos by the ABNT rule of the money texts.
// Numbers are written in lower case with the currency words "Real",
// "Reais", "Centavo" and "Centavos":
//
//   1         um Real
//   0,01      um Centavo
//   1.234,50  mil duzentos e trinta e quatro Reais e cinquenta Centavos
//   2.100     dois mil e cem Reais
//   1.000.000 um milhão de Reais
//   0         zero Reais
//
// Hundreds: "cem" alone, "cento e" before tens and units. Within a group of
// three numerals "e" joins hundreds, tens and units; between groups "e"
// comes only before the last non-zero group, and only when that group is
// below one hundred or a whole number of hundreds ("um milhão e duzentos
// mil", "mil duzentos e cinquenta"). One thousand is "mil", not "um mil".
// Whole millions and above, with nothing below the millions, take "de
// Reais". A negative amount begins with "menos". Amounts up to
// 999.999.999.999.999.999,99 (quatrilhões) are written; a larger one
// raises EConvertError, and NaN or an infinity raises EInvalidOp.
#pragma once

#include <string>

namespace vortaq::shell {

std::string valor_por_extenso(double valor);

}  // namespace vortaq::shell
