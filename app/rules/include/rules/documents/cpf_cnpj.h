// CPF (a person's 11-digit number) and CNPJ (a company's 14-digit number):
// their two modulo-11 check digits and their masks.
//
// A number whose digits are all equal ("111.111.111-11",
// "00.000.000/0000-00") passes the arithmetic but is no document, and is
// refused.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// True when the text, without ".", "/" and "-", is 11 numerals forming a
// valid CPF.
bool cpf_valido(std::string_view cpf);

// True when the text, without ".", "/" and "-", is 14 numerals forming a
// valid CNPJ.
bool cnpj_valido(std::string_view cnpj);

// True when the numerals of the text form a valid CPF (11 of them) or CNPJ
// (14), or when the text has no numeral at all; any other count is not
// valid.
bool documento_valido(std::string_view documento);

// The 14 numerals of the text in the mask 99.999.999/9999-99; a text with
// another count of numerals is returned as it is.
std::string formata_cnpj(std::string_view cnpj);

// The 11 numerals of the text in the mask 999.999.999-99; a text with
// another count of numerals is returned as it is.
std::string formata_cpf(std::string_view cpf);

}  // namespace vortaq::shell
