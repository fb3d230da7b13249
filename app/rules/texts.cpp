// Alignment, text tests and conversions over UTF-8 characters; the
// contract is in rules/texts.h.
#include "rules/texts.h"

#include <array>
#include <vector>

#include "library/values/rtl_errors.h"

namespace vortaq::shell {
namespace {

// Bytes of the character that starts at i: a well-formed UTF-8 sequence, or
// one byte.
std::size_t bytes_do_caractere(std::string_view texto, std::size_t i) {
  const auto c = static_cast<unsigned char>(texto[i]);
  std::size_t n = 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
  }
  if (n == 1 || i + n > texto.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(texto[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

std::vector<std::string_view> caracteres(std::string_view texto) {
  std::vector<std::string_view> lista;
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t n = bytes_do_caractere(texto, i);
    lista.push_back(texto.substr(i, n));
    i += n;
  }
  return lista;
}

// The characters [inicio, inicio + n) of the list, joined.
std::string junta(const std::vector<std::string_view>& lista, std::size_t inicio, std::size_t n) {
  std::string texto;
  for (std::size_t i = inicio; i < inicio + n && i < lista.size(); ++i) texto += lista[i];
  return texto;
}

bool e_numeral(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string espacos(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : "";
}

std::string alinha_direita(std::string_view texto, int n) {
  if (n <= 0) return "";
  const auto colunas = static_cast<std::size_t>(n);
  const auto lista = caracteres(texto);
  if (lista.size() >= colunas) return junta(lista, lista.size() - colunas, colunas);
  return std::string(colunas - lista.size(), ' ') + std::string(texto);
}

std::string alinha_esquerda(std::string_view texto, int n) {
  if (n <= 0) return "";
  const auto colunas = static_cast<std::size_t>(n);
  const auto lista = caracteres(texto);
  if (lista.size() >= colunas) return junta(lista, 0, colunas);
  return std::string(texto) + std::string(colunas - lista.size(), ' ');
}

std::string centraliza(std::string_view texto, int n) {
  if (n <= 0) return "";
  const auto colunas = static_cast<std::size_t>(n);
  const std::string margem(colunas, ' ');
  const std::string largo = margem + std::string(texto) + margem;
  const auto lista = caracteres(largo);
  // Position (length div 2) - (n div 2), counted from 1; at least 1 for n > 0.
  const std::size_t inicio = lista.size() / 2 - colunas / 2 - 1;
  return junta(lista, inicio, colunas);
}

std::string zeros_esquerda(std::int64_t valor, int n) {
  if (n <= 0) return "";
  const auto colunas = static_cast<std::size_t>(n);
  const std::string texto = std::string(colunas, '0') + std::to_string(valor);
  return texto.substr(texto.size() - colunas);
}

std::string remove_acentos(std::string_view texto) {
  static const std::array<std::string_view, 29> kDe = {
      "à", "â", "ê", "ô", "û", "ã", "õ", "á", "é", "í", "ó", "ú", "ç", "ü", "À",
      "Â", "Ê", "Ô", "Û", "Ã", "Õ", "Á", "É", "Í", "Ó", "Ú", "Ç", "Ü", "&"};
  static constexpr std::string_view kPara = "aaeouaoaeioucuAAEOUAOAEIOUCUE";
  static const std::array<std::string_view, 6> kBrancos = {"%", "+", "'", "\"", "´", "`"};
  std::string resultado;
  for (const std::string_view c : caracteres(texto)) {
    std::string_view saida = c;
    for (std::size_t i = 0; i < kDe.size(); ++i) {
      if (c == kDe[i]) saida = kPara.substr(i, 1);
    }
    for (const std::string_view b : kBrancos) {
      if (c == b) saida = " ";
    }
    resultado += saida;
  }
  return resultado;
}

bool e_numerico(std::string_view texto) {
  for (const char c : texto) {
    if (!e_numeral(c)) return false;
  }
  return true;
}

std::string somente_numeros(std::string_view texto) {
  std::string numerais;
  for (const char c : texto) {
    if (e_numeral(c)) numerais += c;
  }
  return numerais;
}

bool e_par(std::int64_t valor) {
  return valor % 2 == 0;
}

bool texto_para_booleano(std::string_view texto) {
  static constexpr std::string_view kTrue = "TRUE";
  if (texto.size() != kTrue.size()) return false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c =
        texto[i] >= 'a' && texto[i] <= 'z' ? static_cast<char>(texto[i] - 'a' + 'A') : texto[i];
    if (c != kTrue[i]) return false;
  }
  return true;
}

std::string digito_ean13(std::string_view texto) {
  int soma = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    if (i >= texto.size()) RaiseConvertError(kInvalidInteger, {""});
    if (!e_numeral(texto[i])) RaiseConvertError(kInvalidInteger, {texto.substr(i, 1)});
    // Position i + 1: odd positions weigh 1, even ones 3.
    soma += (texto[i] - '0') * (i % 2 == 0 ? 1 : 3);
  }
  const int resto = soma % 10;
  return std::to_string(resto == 0 ? 0 : 10 - resto);
}

std::string Trim(std::string_view texto) {
  auto branco = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!texto.empty() && branco(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && branco(texto.back())) texto.remove_suffix(1);
  return std::string(texto);
}

}  // namespace vortaq::shell
