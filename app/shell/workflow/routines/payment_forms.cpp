// Payment forms; the contract is in shell/workflow/payment_forms.h.
#include "shell/workflow/payment_forms.h"

#include "components/tables/vortaq_table.h"
#include "routines/text_numbers.h"

namespace vortaq::shell {

int evento_forma_pagamento(Oficina& oficina, const std::string& descricao) {
  components::TVORTAQTable& formas = *oficina.tblforma;
  formas.Open();
  if (!formas.Locate("descricao", db::Variant(descricao), {})) return -1;
  return static_cast<int>(inteiro_de_texto(formas.FieldByName("evento")->AsString()));
}

std::string busca_forma_pagamento(Oficina& oficina, const std::string& filtro) {
  oficina.busca_forma->abre(filtro);
  components::TVORTAQTable& formas = *oficina.tblforma;
  if (!formas.Active() || formas.IsEmpty()) return {};
  return formas.FieldByName("descricao")->AsString();
}

}  // namespace vortaq::shell
