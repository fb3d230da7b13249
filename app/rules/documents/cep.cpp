// CEP checks and masks; the contract is in rules/documents/cep.h.
#include "rules/documents/cep.h"

#include "digits.h"
#include "rules/texts.h"

namespace vortaq::shell {

bool cep_valido(std::string_view cep) {
  const std::string n = documentos::sem_separadores(cep);
  return n.size() == 8 && documentos::so_numerais(n) && n != "00000000";
}

std::string formata_cep(std::string_view cep) {
  const std::string n = documentos::sem_separadores(cep);
  if (n.size() != 8 || !documentos::so_numerais(n)) return std::string(cep);
  return documentos::aplica_mascara(n, "99999-999");
}

std::string cep_do_numero(std::int64_t numero) {
  if (numero < 0 || numero > 99999999) return std::to_string(numero);
  return zeros_esquerda(numero, 8);
}

}  // namespace vortaq::shell
