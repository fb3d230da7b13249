// CEP, the Brazilian postal code: eight numerals, shown 99999-999. Its
// leading zeros belong to it (every CEP of São Paulo state begins with 0),
// so a CEP handed over as a number is padded back to eight numerals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq::shell {

// True when the text, without ".", "/" and "-", is eight numerals, not all
// zero.
bool cep_valido(std::string_view cep);

// The eight numerals of the text (without ".", "/" and "-") in the mask
// 99999-999; another text is returned as it is.
std::string formata_cep(std::string_view cep);

// A CEP read as a number, as its eight numerals: 1310100 is "01310100". A
// number outside 0 .. 99999999 is no CEP and is given in decimal, uncut.
std::string cep_do_numero(std::int64_t numero);

}  // namespace vortaq::shell
