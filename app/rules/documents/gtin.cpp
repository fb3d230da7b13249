// GTIN check digits; the contract is in rules/documents/gtin.h.
#include "rules/documents/gtin.h"

#include "digits.h"

namespace vortaq::shell {

bool gtin_valido(std::string_view codigo) {
  const std::string n = documentos::sem_separadores(codigo);
  if (!documentos::so_numerais(n)) return false;
  if (n.size() != 8 && n.size() != 12 && n.size() != 13 && n.size() != 14) return false;
  int soma = 0;
  int peso = 3;
  for (std::size_t i = n.size() - 1; i-- > 0;) {
    soma += (n[i] - '0') * peso;
    peso = 4 - peso;
  }
  return (10 - soma % 10) % 10 == n.back() - '0';
}

}  // namespace vortaq::shell
