// Amounts as the application shows, edits and stores them.
//
// A window shows formata_valor of a value, reads an edit back with
// valor_de_texto and writes the value into SQL with valor_sql. Amounts are
// rounded by ABNT NBR 5891 (the rule of the Brazilian fiscal documents):
// a discarded part above one half rounds up, below one half rounds down,
// and exactly one half leaves the last kept decimal even. The decimal value
// of a double is its shortest round-trip text (what was typed or read:
// 0.015, not 0.01499999999999999944...), and a discarded part counts as
// exactly one half while what follows the half is at most 0.00001 of the
// last kept unit, so binary artefacts of sums and products do not decide.
// The rounding works on decimal digits and is exact; the magnitude is
// rounded and the sign kept, and a result of zero carries no sign.
//
// Texts use "." for thousands and "," for decimals whatever the host's
// locale. A text that does not fit its 14 columns is shown whole rather
// than cut (an amount of a million or more, or below -100.000.000,00,
// would otherwise lose its leading digits or its sign). A NaN or infinite
// value raises EInvalidOp.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// Largest count of decimals the rounding accepts.
inline constexpr int kMaxCasasDecimais = 20;

// A value rounded to a count of decimals, as decimal digits: inteiros has no
// leading zeros ("0" for a value below one), decimais exactly the count of
// decimals asked for, negativo is false for zero.
struct DecimalArredondado {
  bool negativo = false;
  std::string inteiros;
  std::string decimais;
};

// valor rounded by ABNT NBR 5891 to casas decimals (0 .. kMaxCasasDecimais;
// another count raises std::out_of_range).
DecimalArredondado arredonda_decimal(double valor, int casas);

// The same rounding as a double: the double nearest to the rounded value.
double arredonda_abnt(double valor, int casas);

// valor rounded to 2 decimals in the pattern "###,###,##0.00", right-aligned
// in 14 columns: formata_valor(1234.5) is "      1.234,50".
std::string formata_valor(double valor);

// valor rounded to 5 decimals in the pattern "###,###,##0.00000",
// right-aligned in 14 columns.
std::string formata_valor5(double valor);

// valor as an SQL literal: rounded to 5 decimals, "." for decimals, no
// thousands separator and no width limit: 1234.50000, -2.00000,
// 1000000.00000.
std::string valor_sql(double valor);

// The amount typed in an edit. The empty text is 0; otherwise only ",", "-"
// and the numerals are kept (thousands points, blanks and "R$" go) and what
// is left must be an optional "-", numerals and at most one "," with a
// numeral on either side of it or both; anything else (no numeral at all,
// a "-" not in front, two commas) raises EConvertError. One exception to
// the points going: in a text with no comma, a lone point not followed by a
// group of three numerals is the decimal separator ("300.00" pasted from
// elsewhere is 300,00; "1.500" is still 1.500,00).
double valor_de_texto(std::string_view texto);

// formata_valor(valor_de_texto(texto)).
std::string formata_texto_valor(std::string_view texto);

}  // namespace vortaq::shell
