// Amounts in words; the contract is in rules/words/amount_in_words.h.
#include "rules/words/amount_in_words.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/values/rtl_errors.h"
#include "rules/money.h"

namespace vortaq::shell {
namespace {

constexpr std::array<std::string_view, 20> kUnidades = {
    "zero",     "um",     "dois",      "três",      "quatro",  "cinco",   "seis",
    "sete",     "oito",   "nove",      "dez",       "onze",    "doze",    "treze",
    "quatorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
constexpr std::array<std::string_view, 10> kDezenas = {
    "",          "",         "vinte",   "trinta",  "quarenta",
    "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
constexpr std::array<std::string_view, 10> kCentenas = {
    "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};

// Names of the groups of three numerals above the units, singular and
// plural; the thousands have one name.
struct Escala {
  std::string_view singular;
  std::string_view plural;
};
constexpr std::array<Escala, 6> kEscalas = {{{"", ""},
                                             {"mil", "mil"},
                                             {"milhão", "milhões"},
                                             {"bilhão", "bilhões"},
                                             {"trilhão", "trilhões"},
                                             {"quatrilhão", "quatrilhões"}}};

// A number of 1 to 999 in words.
std::string grupo_por_extenso(int n) {
  if (n == 100) return "cem";
  std::vector<std::string_view> partes;
  if (n >= 100) partes.push_back(kCentenas[static_cast<std::size_t>(n / 100)]);
  const int resto = n % 100;
  if (resto >= 20) {
    partes.push_back(kDezenas[static_cast<std::size_t>(resto / 10)]);
    if (resto % 10 != 0) partes.push_back(kUnidades[static_cast<std::size_t>(resto % 10)]);
  } else if (resto > 0) {
    partes.push_back(kUnidades[static_cast<std::size_t>(resto)]);
  }
  std::string texto;
  for (const std::string_view p : partes) {
    if (!texto.empty()) texto += " e ";
    texto += p;
  }
  return texto;
}

// A whole number above zero in words, with its groups of three numerals
// from the units up.
std::string inteiro_por_extenso(const std::vector<int>& grupos) {
  struct Parte {
    std::string texto;
    int grupo;
  };
  std::vector<Parte> partes;
  for (std::size_t i = grupos.size(); i-- > 0;) {
    const int g = grupos[i];
    if (g == 0) continue;
    std::string texto;
    if (i == 1 && g == 1) {
      texto = "mil";
    } else {
      texto = grupo_por_extenso(g);
      if (i > 0) texto += " " + std::string(g == 1 ? kEscalas[i].singular : kEscalas[i].plural);
    }
    partes.push_back({texto, g});
  }
  std::string texto;
  for (std::size_t k = 0; k < partes.size(); ++k) {
    if (k > 0) {
      const bool ultima = k + 1 == partes.size();
      const int g = partes[k].grupo;
      texto += ultima && (g < 100 || g % 100 == 0) ? " e " : " ";
    }
    texto += partes[k].texto;
  }
  return texto;
}

// Groups of three numerals of a text of numerals, from the units up.
std::vector<int> grupos_de(const std::string& numerais) {
  std::vector<int> grupos;
  for (std::size_t fim = numerais.size(); fim > 0;) {
    const std::size_t inicio = fim >= 3 ? fim - 3 : 0;
    int g = 0;
    for (std::size_t i = inicio; i < fim; ++i) g = g * 10 + (numerais[i] - '0');
    grupos.push_back(g);
    fim = inicio;
  }
  return grupos;
}

}  // namespace

std::string valor_por_extenso(double valor) {
  const DecimalArredondado d = arredonda_decimal(valor, 2);
  if (d.inteiros.size() > 3 * kEscalas.size())
    RaiseConvertError("'%s' is too large to be written in words", {d.inteiros});
  const std::vector<int> grupos = grupos_de(d.inteiros);
  const int centavos = (d.decimais[0] - '0') * 10 + (d.decimais[1] - '0');
  const bool sem_reais = d.inteiros == "0";

  std::string reais;
  if (d.inteiros == "1") {
    reais = "um Real";
  } else if (!sem_reais) {
    // Whole millions and above: "um milhão de Reais".
    const bool de = grupos.size() > 2 && grupos[0] == 0 && grupos[1] == 0;
    reais = inteiro_por_extenso(grupos) + (de ? " de Reais" : " Reais");
  }
  std::string texto;
  if (centavos == 0) {
    texto = sem_reais ? "zero Reais" : reais;
  } else {
    const std::string parte_centavos =
        centavos == 1 ? "um Centavo" : grupo_por_extenso(centavos) + " Centavos";
    texto = sem_reais ? parte_centavos : reais + " e " + parte_centavos;
  }
  return d.negativo ? "menos " + texto : texto;
}

}  // namespace vortaq::shell
