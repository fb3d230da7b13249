// Employee look-up; the contract is in shell/workflow/employees.h.
#include "shell/workflow/employees.h"

#include "components/tables/vortaq_table.h"
#include "routines/text_numbers.h"

namespace vortaq::shell {

std::string nome_funcionario(Oficina& oficina, std::string_view codigo) {
  components::TVORTAQTable& funcionarios = *oficina.tblfunc;
  funcionarios.Close();
  funcionarios.SetFilter("");
  funcionarios.SetFiltered(false);
  funcionarios.SetIndexName("");
  funcionarios.Open();
  const auto chave = static_cast<std::int32_t>(inteiro_de_texto(codigo));
  if (!funcionarios.FindKey({db::Variant(chave)})) return {};
  return funcionarios.FieldByName("nome")->AsString();
}

}  // namespace vortaq::shell
