// Customer look-ups; the contract is in shell/workflow/customers.h.
#include "shell/workflow/customers.h"

#include "components/tables/vortaq_table.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::shell {

bool localiza_cliente(Oficina& oficina, const std::string& documento) {
  components::TVORTAQTable& clientes = *oficina.tblcli;
  clientes.Close();
  clientes.SetFilter("");
  clientes.SetFiltered(false);
  clientes.Open();
  clientes.SetIndexName("cnpj");
  bool achou = clientes.FindKey({db::Variant(documento)});
  if (!achou) {
    clientes.SetIndexName("ie");
    achou = clientes.FindKey({db::Variant(documento)});
  }
  if (!achou && !documento.empty() && documento.size() <= 5 && e_numerico(documento)) {
    clientes.SetIndexName("");
    achou = clientes.FindKey({db::Variant(std::stoi(documento))});
  }
  if (!achou) return false;
  alerta_cliente(oficina, clientes.FieldByName("codigo")->AsInteger(), false);
  if (clientes.FieldByName("bloqueio")->AsBoolean()) {
    oficina.mensagens->exibe_mensagem("O cadastro está bloqueado para operacões comerciais !", 0);
    return false;
  }
  return true;
}

bool alerta_cliente(Oficina& oficina, std::int32_t codigo, bool procurar) {
  components::TVORTAQTable& clientes = *oficina.tblcli;
  bool alerta = false;
  if (procurar) {
    clientes.SetIndexName("");
    clientes.SetFiltered(false);
    clientes.Open();
    alerta = clientes.FindKey({db::Variant(codigo)}) && clientes.FieldByName("alerta")->AsBoolean();
  } else {
    alerta = clientes.FieldByName("alerta")->AsBoolean();
  }
  if (alerta) oficina.alerta_cliente->mostra();
  return true;
}

bool cidade_ambigua(Oficina& oficina, const std::string& cidade) {
  components::TVORTAQTable& cidades = *oficina.tblcidades;
  cidades.SetIndexName("cidade");
  cidades.SetFilter("cidade=" + SqlLit::text(cidade));
  cidades.SetFiltered(true);
  cidades.Open();
  return cidades.RecordCount() > 1;
}

}  // namespace vortaq::shell
