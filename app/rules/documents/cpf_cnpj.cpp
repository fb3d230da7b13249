// CPF and CNPJ check digits and masks; the contract is in
// rules/documents/cpf_cnpj.h.
#include "rules/documents/cpf_cnpj.h"

#include "digits.h"
#include "rules/texts.h"

namespace vortaq::shell {

using documentos::digito_modulo11;
using documentos::soma_ponderada;

bool cpf_valido(std::string_view cpf) {
  const std::string n = documentos::sem_separadores(cpf);
  if (n.size() != 11 || !documentos::so_numerais(n) || documentos::numerais_iguais(n)) return false;
  const int dv1 = digito_modulo11(soma_ponderada(n, {10, 9, 8, 7, 6, 5, 4, 3, 2}));
  const int dv2 = digito_modulo11(soma_ponderada(n, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
  return n[9] - '0' == dv1 && n[10] - '0' == dv2;
}

bool cnpj_valido(std::string_view cnpj) {
  const std::string n = documentos::sem_separadores(cnpj);
  if (n.size() != 14 || !documentos::so_numerais(n) || documentos::numerais_iguais(n)) return false;
  const int dv1 = digito_modulo11(soma_ponderada(n, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
  const int dv2 = digito_modulo11(soma_ponderada(n, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
  return n[12] - '0' == dv1 && n[13] - '0' == dv2;
}

bool documento_valido(std::string_view documento) {
  const std::string n = somente_numeros(documento);
  switch (n.size()) {
    case 0:
      return true;
    case 11:
      return cpf_valido(n);
    case 14:
      return cnpj_valido(n);
    default:
      return false;
  }
}

std::string formata_cnpj(std::string_view cnpj) {
  const std::string n = somente_numeros(cnpj);
  if (n.size() != 14) return std::string(cnpj);
  return documentos::aplica_mascara(n, "99.999.999/9999-99");
}

std::string formata_cpf(std::string_view cpf) {
  const std::string n = somente_numeros(cpf);
  if (n.size() != 11) return std::string(cpf);
  return documentos::aplica_mascara(n, "999.999.999-99");
}

}  // namespace vortaq::shell
