// Helpers of the document rules; see digits.h.
#include "digits.h"

namespace vortaq::shell::documentos {

std::string sem_separadores(std::string_view texto) {
  std::string resultado;
  for (const char c : texto) {
    if (c != '.' && c != '/' && c != '-') resultado += c;
  }
  return resultado;
}

bool so_numerais(std::string_view texto) {
  if (texto.empty()) return false;
  for (const char c : texto) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool numerais_iguais(std::string_view texto) {
  return texto.find_first_not_of(texto.front()) == std::string_view::npos;
}

int soma_ponderada(std::string_view texto, std::initializer_list<int> pesos, std::size_t inicio) {
  int soma = 0;
  std::size_t i = inicio;
  for (const int peso : pesos) soma += (texto[i++] - '0') * peso;
  return soma;
}

int digito_modulo11(int soma) {
  const int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

std::string aplica_mascara(std::string_view numerais, std::string_view mascara) {
  std::string resultado;
  std::size_t i = 0;
  for (const char c : mascara) resultado += c == '9' ? numerais[i++] : c;
  return resultado;
}

}  // namespace vortaq::shell::documentos
