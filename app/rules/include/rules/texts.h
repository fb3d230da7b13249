// Text routines shared by the windows and the fixed-width printouts.
//
// Texts are UTF-8; widths and positions count characters (code points), so
// "Serviços" is 8 columns wide. A byte that does not begin a well-formed
// UTF-8 sequence counts as one character and is kept as it is. The
// alignment rules are exact, cuts included: alinha_direita and
// zeros_esquerda keep the end of a text that is too long, alinha_esquerda
// its beginning and centraliza its middle. A count of columns below 1 gives
// the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vortaq::shell {

// n blanks.
std::string espacos(int n);

// n blanks followed by the text, of which the last n characters are kept.
std::string alinha_direita(std::string_view texto, int n);

// The text followed by n blanks, of which the first n characters are kept.
std::string alinha_esquerda(std::string_view texto, int n);

// W = n blanks + text + n blanks; the n characters of W from position
// (length of W div 2) - (n div 2), counted from 1. Four characters in ten
// columns get four blanks before and two after.
std::string centraliza(std::string_view texto, int n);

// n zeros followed by the integer in decimal, of which the last n
// characters are kept: zeros_esquerda(42, 6) is "000042",
// zeros_esquerda(1234567, 6) is "234567".
std::string zeros_esquerda(std::int64_t valor, int n);

// Each of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ&" becomes the character at the same
// place of "aaeouaoaeioucuAAEOUAOAEIOUCUE"; then each "%", "+", "'", double
// quote, acute accent (U+00B4) and grave accent (U+0060) becomes a blank.
// Nothing else changes.
std::string remove_acentos(std::string_view texto);

// True when every character is a numeral 0 to 9 (true for the empty text).
bool e_numerico(std::string_view texto);

// The numerals 0 to 9 of the text, in order.
std::string somente_numeros(std::string_view texto);

bool e_par(std::int64_t valor);

// a when flag is true, otherwise b; both are evaluated.
template <class A, class B>
std::common_type_t<A, B> iif(bool flag, A a, B b) {
  return flag ? std::common_type_t<A, B>(a) : std::common_type_t<A, B>(b);
}

// True only for "TRUE" in any mix of case; "1", "Sim" and the empty text
// are false.
bool texto_para_booleano(std::string_view texto);

// The EAN-13 check number of the first 12 characters, which must be
// numerals: 10 minus ((sum of the numerals at odd positions) + 3 × (sum at
// even positions)) modulo 10, and "0" when that modulo is 0. A text whose
// first 12 characters are not all numerals (a shorter text too) raises
// EConvertError.
std::string digito_ean13(std::string_view texto);

// The text without the blanks and control characters (bytes up to 32) at
// both ends.
std::string Trim(std::string_view texto);

}  // namespace vortaq::shell
