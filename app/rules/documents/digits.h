// Helpers of the document rules: the text as the validator reads it, and
// weighted sums of numerals. Private to this folder.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vortaq::shell::documentos {

// The text without ".", "/" and "-".
std::string sem_separadores(std::string_view texto);

// True for a non-empty text of numerals 0 to 9 only.
bool so_numerais(std::string_view texto);

// True when every numeral of the text is the same.
bool numerais_iguais(std::string_view texto);

// Sum of the numerals of texto from inicio on, each times its weight.
int soma_ponderada(std::string_view texto, std::initializer_list<int> pesos,
                   std::size_t inicio = 0);

// The usual modulo-11 check digit: 0 when the sum leaves 0 or 1, else 11
// minus the remainder.
int digito_modulo11(int soma);

// The numerals in a mask where each '9' takes the next numeral.
std::string aplica_mascara(std::string_view numerais, std::string_view mascara);

}  // namespace vortaq::shell::documentos
