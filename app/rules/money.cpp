// ABNT rounding on the decimal digits of a double, and the texts of
// amounts; the contract is in rules/money.h.
#include "rules/money.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "library/values/rtl_errors.h"
#include "rules/texts.h"

namespace vortaq::shell {
namespace {

// What follows the half of a discarded part, at most this fraction of the
// last kept unit counting as nothing: "0001" read after "0.5" is 0.00001.
constexpr std::string_view kToleranciaMeio = "0001";

// The decimal digits of |valor| split at the decimal point, from its
// shortest round-trip text: inteiros without leading zeros ("0" for less
// than one), decimais with every fractional numeral.
struct Digitos {
  bool negativo = false;
  std::string inteiros;
  std::string decimais;
};

Digitos digitos_de(double valor) {
  if (!std::isfinite(valor)) throw EInvalidOp();
  char buffer[64];
  const auto [fim, erro] =
      std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::scientific);
  if (erro != std::errc()) throw EInvalidOp();
  std::string_view texto(buffer, static_cast<std::size_t>(fim - buffer));
  Digitos d;
  if (texto.front() == '-') {
    d.negativo = true;
    texto.remove_prefix(1);
  }
  // "d.ddde±xx": the mantissa's numerals and the exponent of its first one.
  const std::size_t e = texto.find('e');
  std::string mantissa;
  for (const char c : texto.substr(0, e)) {
    if (c != '.') mantissa += c;
  }
  std::string_view expoente_texto = texto.substr(e + 1);
  if (expoente_texto.front() == '+') expoente_texto.remove_prefix(1);
  int expoente = 0;
  std::from_chars(expoente_texto.data(), expoente_texto.data() + expoente_texto.size(), expoente);
  // The value is mantissa × 10^(expoente - (numerals - 1)).
  const int casas_inteiras = expoente + 1;
  if (casas_inteiras >= static_cast<int>(mantissa.size())) {
    d.inteiros =
        mantissa + std::string(static_cast<std::size_t>(casas_inteiras) - mantissa.size(), '0');
  } else if (casas_inteiras > 0) {
    d.inteiros = mantissa.substr(0, static_cast<std::size_t>(casas_inteiras));
    d.decimais = mantissa.substr(static_cast<std::size_t>(casas_inteiras));
  } else {
    d.inteiros = "0";
    d.decimais = std::string(static_cast<std::size_t>(-casas_inteiras), '0') + mantissa;
  }
  return d;
}

// Compares two fractions written as the numerals after "0.".
int compara_fracoes(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = i < a.size() ? a[i] : '0';
    const char y = i < b.size() ? b[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Whether the last kept numeral goes up, given the discarded numerals.
bool arredonda_para_cima(char ultimo_mantido, std::string_view descartados) {
  if (descartados.front() != '5') return descartados.front() > '5';
  // The discarded part is one half plus 0.0<rest> of the kept unit.
  if (compara_fracoes(descartados.substr(1), kToleranciaMeio) > 0) return true;
  return (ultimo_mantido - '0') % 2 != 0;
}

// Adds one to a string of numerals; it may grow by one numeral.
void incrementa(std::string& numerais) {
  for (std::size_t i = numerais.size(); i-- > 0;) {
    if (numerais[i] != '9') {
      ++numerais[i];
      return;
    }
    numerais[i] = '0';
  }
  numerais.insert(numerais.begin(), '1');
}

std::string agrupa_milhares(const std::string& inteiros) {
  std::string texto;
  const std::size_t n = inteiros.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) texto += '.';
    texto += inteiros[i];
  }
  return texto;
}

std::string texto_regional(const DecimalArredondado& d) {
  std::string texto = d.negativo ? "-" : "";
  texto += agrupa_milhares(d.inteiros);
  if (!d.decimais.empty()) texto += "," + d.decimais;
  return texto;
}

// Right-aligned in 14 columns; a longer text is shown whole.
std::string em_14_colunas(const std::string& texto) {
  constexpr std::size_t kColunas = 14;
  if (texto.size() >= kColunas) return texto;
  return std::string(kColunas - texto.size(), ' ') + texto;
}

}  // namespace

DecimalArredondado arredonda_decimal(double valor, int casas) {
  if (casas < 0 || casas > kMaxCasasDecimais)
    throw std::out_of_range("count of decimals out of range");
  Digitos d = digitos_de(valor);
  const auto n = static_cast<std::size_t>(casas);
  DecimalArredondado r;
  if (d.decimais.size() <= n) {
    r.inteiros = std::move(d.inteiros);
    r.decimais = d.decimais + std::string(n - d.decimais.size(), '0');
  } else {
    std::string mantidos = d.inteiros + d.decimais.substr(0, n);
    if (arredonda_para_cima(mantidos.back(), std::string_view(d.decimais).substr(n)))
      incrementa(mantidos);
    r.inteiros = mantidos.substr(0, mantidos.size() - n);
    r.decimais = mantidos.substr(mantidos.size() - n);
  }
  const std::size_t primeiro = r.inteiros.find_first_not_of('0');
  r.inteiros = primeiro == std::string::npos ? "0" : r.inteiros.substr(primeiro);
  r.negativo =
      d.negativo && (r.inteiros != "0" || r.decimais.find_first_not_of('0') != std::string::npos);
  return r;
}

double arredonda_abnt(double valor, int casas) {
  const DecimalArredondado d = arredonda_decimal(valor, casas);
  std::string texto = (d.negativo ? "-" : "") + d.inteiros;
  if (!d.decimais.empty()) texto += "." + d.decimais;
  double resultado = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), resultado);
  if (erro != std::errc()) throw EOverflow();  // rounding up past the largest double
  return resultado;
}

std::string formata_valor(double valor) {
  return em_14_colunas(texto_regional(arredonda_decimal(valor, 2)));
}

std::string formata_valor5(double valor) {
  return em_14_colunas(texto_regional(arredonda_decimal(valor, 5)));
}

std::string valor_sql(double valor) {
  const DecimalArredondado d = arredonda_decimal(valor, 5);
  return (d.negativo ? "-" : "") + d.inteiros + "." + d.decimais;
}

namespace {

// The position of a point written for decimals: the only point of a text
// with no comma, not followed by a group of three numerals ("300.00" pasted
// from a spreadsheet). Read as a thousands point it would make the amount a
// hundred times larger. npos when there is none.
std::size_t ponto_decimal(std::string_view texto) {
  constexpr auto npos = std::string_view::npos;
  const std::size_t ponto = texto.find('.');
  if (ponto == npos || texto.find(',') != npos || texto.find('.', ponto + 1) != npos) return npos;
  std::size_t numerais = 0;
  while (ponto + 1 + numerais < texto.size() && texto[ponto + 1 + numerais] >= '0' &&
         texto[ponto + 1 + numerais] <= '9')
    ++numerais;
  return numerais == 3 ? npos : ponto;
}

}  // namespace

double valor_de_texto(std::string_view texto) {
  if (texto.empty()) texto = "0,00";
  const std::size_t decimal = ponto_decimal(texto);
  std::string filtrado;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (i == decimal) {
      filtrado += ',';
    } else if (c == ',' || c == '-' || (c >= '0' && c <= '9')) {
      filtrado += c;
    }
  }
  // An optional "-" in front, numerals, at most one "," and a numeral
  // somewhere.
  std::string numero;
  bool virgula = false;
  bool numeral = false;
  bool valido = true;
  for (std::size_t i = 0; i < filtrado.size() && valido; ++i) {
    const char c = filtrado[i];
    if (c == '-') {
      valido = i == 0;
      numero += c;
    } else if (c == ',') {
      valido = !virgula;
      virgula = true;
      numero += '.';
    } else {
      numeral = true;
      numero += c;
    }
  }
  double valor = 0;
  if (valido && numeral) {
    const auto [fim, erro] = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
    valido = erro == std::errc() && fim == numero.data() + numero.size();
  }
  if (!valido || !numeral) RaiseConvertError(kInvalidFloat, {filtrado});
  return valor;
}

std::string formata_texto_valor(std::string_view texto) {
  return formata_valor(valor_de_texto(texto));
}

}  // namespace vortaq::shell
