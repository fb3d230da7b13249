// State registrations of the 27 federation units; the contract is in
// rules/documents/state_registration.h.
//
// Each unit's rule receives the numerals alone (the count already one the
// unit has) and checks prefixes and check digits. Weights run from the
// first numeral; "standard modulo 11" is digito_modulo11 (0 for a remainder
// of 0 or 1, else 11 minus it), which is also what "11 minus the
// remainder, 0 when that is 10 or 11" comes to.
#include "rules/documents/state_registration.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "digits.h"
#include "library/values/rtl_errors.h"
#include "rules/texts.h"

namespace vortaq::shell {
namespace {

using documentos::digito_modulo11;
using documentos::soma_ponderada;

int numeral(std::string_view n, std::size_t i) {
  return n[i] - '0';
}

bool comeca(std::string_view n, std::string_view prefixo) {
  return n.substr(0, 2) == prefixo;
}

// Nine numerals, weights 9 to 2 over the first eight, standard modulo 11.
bool nove_modulo11(std::string_view n) {
  return digito_modulo11(soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 8);
}

// Two check digits in the last two places, each standard modulo 11 of
// what precedes it.
bool dois_modulo11(std::string_view n, std::initializer_list<int> pesos1,
                   std::initializer_list<int> pesos2) {
  const std::size_t k = n.size();
  return digito_modulo11(soma_ponderada(n, pesos1)) == numeral(n, k - 2) &&
         digito_modulo11(soma_ponderada(n, pesos2)) == numeral(n, k - 1);
}

// 11 minus the remainder, 10 and 11 becoming 0 and 1.
int digito_modulo11_menos_10(int soma) {
  const int d = 11 - soma % 11;
  return d >= 10 ? d - 10 : d;
}

// Ten times the sum modulo 11, 10 becoming 0.
int digito_vezes10(int soma) {
  const int d = soma * 10 % 11;
  return d == 10 ? 0 : d;
}

bool ac(std::string_view n) {
  return comeca(n, "01") &&
         dois_modulo11(n, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool al(std::string_view n) {
  // The third numeral is the kind of company: 0 normal, 3 rural producer,
  // 5 substitute, 7 itinerant and 8 micro company.
  const char tipo = n[2];
  if (tipo != '0' && tipo != '3' && tipo != '5' && tipo != '7' && tipo != '8') return false;
  return comeca(n, "24") &&
         digito_vezes10(soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 8);
}

bool ap(std::string_view n) {
  if (!comeca(n, "03")) return false;
  // The first eight numerals as a number choose the two constants.
  std::int32_t base = 0;
  for (std::size_t i = 0; i < 8; ++i) base = base * 10 + numeral(n, i);
  int p = 0;
  int d = 0;
  if (base <= 3017000) {
    p = 5;
  } else if (base <= 3019022) {
    p = 9;
    d = 1;
  }
  int digito = 11 - (p + soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2})) % 11;
  if (digito == 10) digito = 0;
  if (digito == 11) digito = d;
  return digito == numeral(n, 8);
}

bool am(std::string_view n) {
  const int soma = soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2});
  // A sum below 11 gives 11 minus the sum, which must be a single numeral.
  const int digito = soma < 11 ? 11 - soma : digito_modulo11(soma);
  return digito == numeral(n, 8);
}

bool ba(std::string_view n) {
  // Eight or nine numerals, the last two the check digits, the second one
  // computed first. The first numeral (of eight) or the second (of nine)
  // chooses modulo 10 or 11.
  const bool nove = n.size() == 9;
  const int escolha = numeral(n, nove ? 1 : 0);
  const bool modulo10 = escolha != 6 && escolha != 7 && escolha != 9;
  auto digito = [modulo10](int soma) {
    if (modulo10) return soma % 10 == 0 ? 0 : 10 - soma % 10;
    return digito_modulo11(soma);
  };
  const std::size_t base = n.size() - 2;
  int soma2 = 0;
  for (std::size_t i = 0; i < base; ++i) soma2 += numeral(n, i) * static_cast<int>(base + 1 - i);
  const int dv2 = digito(soma2);
  int soma1 = dv2 * 2;
  for (std::size_t i = 0; i < base; ++i) soma1 += numeral(n, i) * static_cast<int>(base + 2 - i);
  return dv2 == numeral(n, base + 1) && digito(soma1) == numeral(n, base);
}

bool df(std::string_view n) {
  return comeca(n, "07") &&
         dois_modulo11(n, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool go(std::string_view n) {
  if (!comeca(n, "10") && !comeca(n, "11") && !comeca(n, "15")) return false;
  std::int32_t base = 0;
  for (std::size_t i = 0; i < 8; ++i) base = base * 10 + numeral(n, i);
  // 11094402 was issued with either check digit.
  if (base == 11094402) return numeral(n, 8) == 0 || numeral(n, 8) == 1;
  const int resto = soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2}) % 11;
  int digito = 11 - resto;
  if (resto == 0) digito = 0;
  if (resto == 1) digito = base >= 10103105 && base <= 10119997 ? 1 : 0;
  return digito == numeral(n, 8);
}

bool ma(std::string_view n) {
  return comeca(n, "12") && nove_modulo11(n);
}

bool mt(std::string_view n) {
  return digito_modulo11(soma_ponderada(n, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 10);
}

bool ms(std::string_view n) {
  return comeca(n, "28") && nove_modulo11(n);
}

bool mg(std::string_view n) {
  // First digit: a zero put after the three numerals of the municipality,
  // the twelve numerals weighted 1 and 2 in turn, the numerals of the
  // products added, and the distance to the next multiple of 10.
  const std::string doze = std::string(n.substr(0, 3)) + "0" + std::string(n.substr(3, 8));
  int soma = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const int produto = numeral(doze, i) * (i % 2 == 0 ? 1 : 2);
    soma += produto / 10 + produto % 10;
  }
  const int dv1 = (10 - soma % 10) % 10;
  const int dv2 = digito_modulo11(soma_ponderada(n, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
  return dv1 == numeral(n, 11) && dv2 == numeral(n, 12);
}

bool pa(std::string_view n) {
  return comeca(n, "15") && nove_modulo11(n);
}

bool pr(std::string_view n) {
  return dois_modulo11(n, {3, 2, 7, 6, 5, 4, 3, 2}, {4, 3, 2, 7, 6, 5, 4, 3, 2});
}

bool pe(std::string_view n) {
  if (n.size() == 9) return dois_modulo11(n, {8, 7, 6, 5, 4, 3, 2}, {9, 8, 7, 6, 5, 4, 3, 2});
  // The former 14-numeral registration.
  return digito_modulo11_menos_10(soma_ponderada(n, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2})) ==
         numeral(n, 13);
}

bool rj(std::string_view n) {
  return digito_modulo11(soma_ponderada(n, {2, 7, 6, 5, 4, 3, 2})) == numeral(n, 7);
}

bool rn(std::string_view n) {
  if (!comeca(n, "20")) return false;
  const int soma = n.size() == 9 ? soma_ponderada(n, {9, 8, 7, 6, 5, 4, 3, 2})
                                 : soma_ponderada(n, {10, 9, 8, 7, 6, 5, 4, 3, 2});
  return digito_vezes10(soma) == numeral(n, n.size() - 1);
}

bool rs(std::string_view n) {
  return digito_modulo11(soma_ponderada(n, {2, 9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 9);
}

bool ro(std::string_view n) {
  if (n.size() == 9) {
    // The former registration: the municipality's three numerals are not
    // weighed.
    return digito_modulo11_menos_10(soma_ponderada(n, {6, 5, 4, 3, 2}, 3)) == numeral(n, 8);
  }
  return digito_modulo11_menos_10(soma_ponderada(n, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) ==
         numeral(n, 13);
}

bool rr(std::string_view n) {
  return comeca(n, "24") && soma_ponderada(n, {1, 2, 3, 4, 5, 6, 7, 8}) % 9 == numeral(n, 8);
}

bool sc(std::string_view n) {
  return nove_modulo11(n);
}

// The check digits of SP are the last numeral of the remainder modulo 11.
int digito_sp(int soma) {
  return soma % 11 % 10;
}

bool sp(std::string_view n) {
  return digito_sp(soma_ponderada(n, {1, 3, 4, 5, 6, 7, 8, 10})) == numeral(n, 8) &&
         digito_sp(soma_ponderada(n, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 11);
}

// A rural producer of SP: the numerals after the "P"; only the first check
// digit exists.
bool sp_produtor_rural(std::string_view n) {
  return digito_sp(soma_ponderada(n, {1, 3, 4, 5, 6, 7, 8, 10})) == numeral(n, 8);
}

bool se(std::string_view n) {
  return nove_modulo11(n);
}

bool to(std::string_view n) {
  if (n.size() == 9) return nove_modulo11(n);
  // Eleven numerals: the third and fourth give the kind of company and are
  // not weighed.
  const std::string_view tipo = n.substr(2, 2);
  if (tipo != "01" && tipo != "02" && tipo != "03" && tipo != "99") return false;
  const std::string pesados = std::string(n.substr(0, 2)) + std::string(n.substr(4));
  return digito_modulo11(soma_ponderada(pesados, {9, 8, 7, 6, 5, 4, 3, 2})) == numeral(n, 10);
}

bool es(std::string_view n) {
  return nove_modulo11(n);
}
bool ce(std::string_view n) {
  return nove_modulo11(n);
}
bool pb(std::string_view n) {
  return nove_modulo11(n);
}
bool pi(std::string_view n) {
  return nove_modulo11(n);
}

struct Mascara {
  std::size_t numerais;
  std::string_view mascara;
};

struct RegraUf {
  std::string_view uf;
  bool (*valida)(std::string_view numerais);
  std::array<Mascara, 2> mascaras;  // a count of 0 marks no second mask
};

constexpr std::array<RegraUf, 27> kRegras = {{
    {"AC", ac, {{{13, "99.999.999/999-99"}, {0, ""}}}},
    {"AL", al, {{{9, "999999999"}, {0, ""}}}},
    {"AP", ap, {{{9, "999999999"}, {0, ""}}}},
    {"AM", am, {{{9, "99.999.999-9"}, {0, ""}}}},
    {"BA", ba, {{{8, "999999-99"}, {9, "9999999-99"}}}},
    {"CE", ce, {{{9, "99999999-9"}, {0, ""}}}},
    {"DF", df, {{{13, "99999999999-99"}, {0, ""}}}},
    {"ES", es, {{{9, "99999999-9"}, {0, ""}}}},
    {"GO", go, {{{9, "99.999.999-9"}, {0, ""}}}},
    {"MA", ma, {{{9, "999999999"}, {0, ""}}}},
    {"MT", mt, {{{11, "9999999999-9"}, {0, ""}}}},
    {"MS", ms, {{{9, "99999999-9"}, {0, ""}}}},
    {"MG", mg, {{{13, "999.999.999/9999"}, {0, ""}}}},
    {"PA", pa, {{{9, "99-999999-9"}, {0, ""}}}},
    {"PB", pb, {{{9, "99999999-9"}, {0, ""}}}},
    {"PR", pr, {{{10, "999.99999-99"}, {0, ""}}}},
    {"PE", pe, {{{9, "9999999-99"}, {14, "99.9.999.9999999-9"}}}},
    {"PI", pi, {{{9, "999999999"}, {0, ""}}}},
    {"RJ", rj, {{{8, "99.999.99-9"}, {0, ""}}}},
    {"RN", rn, {{{9, "99.999.999-9"}, {10, "99.9.999.999-9"}}}},
    {"RS", rs, {{{10, "999/9999999"}, {0, ""}}}},
    {"RO", ro, {{{9, "999.99999-9"}, {14, "9999999999999-9"}}}},
    {"RR", rr, {{{9, "99999999-9"}, {0, ""}}}},
    {"SC", sc, {{{9, "999.999.999"}, {0, ""}}}},
    {"SP", sp, {{{12, "999.999.999.999"}, {0, ""}}}},
    {"SE", se, {{{9, "99999999-9"}, {0, ""}}}},
    {"TO", to, {{{9, "999999999"}, {11, "99999999999"}}}},
}};

constexpr std::string_view kMascaraProdutorRural = "P-99999999.9/999";

std::string maiusculas(std::string_view texto) {
  std::string resultado(texto);
  for (char& c : resultado) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return resultado;
}

const RegraUf* regra_de(std::string_view uf) {
  const std::string sigla = maiusculas(Trim(uf));
  for (const RegraUf& r : kRegras) {
    if (r.uf == sigla) return &r;
  }
  return nullptr;
}

bool e_isento(std::string_view ie) {
  return maiusculas(Trim(ie)) == "ISENTO";
}

// The registration as the rules read it: separators and surrounding blanks
// gone, a rural producer's "P" set apart, MT completed with zeros.
struct Numerais {
  bool produtor_rural = false;
  std::string numerais;
};

Numerais le_numerais(std::string_view ie, const RegraUf& regra) {
  Numerais r;
  r.numerais = documentos::sem_separadores(Trim(ie));
  if (regra.uf == "SP" && !r.numerais.empty() &&
      (r.numerais.front() == 'P' || r.numerais.front() == 'p')) {
    r.produtor_rural = true;
    r.numerais.erase(0, 1);
  }
  if (regra.uf == "MT" && !r.numerais.empty() && r.numerais.size() < 11)
    r.numerais.insert(0, 11 - r.numerais.size(), '0');
  return r;
}

const Mascara* mascara_de(const RegraUf& regra, const Numerais& n) {
  static constexpr Mascara kProdutorRural{12, kMascaraProdutorRural};
  if (!documentos::so_numerais(n.numerais)) return nullptr;
  if (n.produtor_rural)
    return n.numerais.size() == kProdutorRural.numerais ? &kProdutorRural : nullptr;
  for (const Mascara& m : regra.mascaras) {
    if (m.numerais != 0 && m.numerais == n.numerais.size()) return &m;
  }
  return nullptr;
}

}  // namespace

bool uf_valida(std::string_view uf) {
  for (const RegraUf& r : kRegras) {
    if (r.uf == uf) return true;
  }
  return false;
}

bool ie_valida(std::string_view ie, std::string_view uf) {
  const RegraUf* regra = regra_de(uf);
  if (regra == nullptr) return false;
  if (e_isento(ie)) return true;
  const Numerais n = le_numerais(ie, *regra);
  if (mascara_de(*regra, n) == nullptr) return false;
  return n.produtor_rural ? sp_produtor_rural(n.numerais) : regra->valida(n.numerais);
}

std::string formata_ie(std::string_view ie, std::string_view uf) {
  const RegraUf* regra = regra_de(uf);
  if (regra == nullptr) RaiseConvertError("'%s' is not a federation unit", {uf});
  if (e_isento(ie)) return "ISENTO";
  const Numerais n = le_numerais(ie, *regra);
  const Mascara* m = mascara_de(*regra, n);
  if (m == nullptr) RaiseConvertError("'%s' is not a state registration of %s", {ie, regra->uf});
  return documentos::aplica_mascara(n.numerais, m->mascara);
}

}  // namespace vortaq::shell
