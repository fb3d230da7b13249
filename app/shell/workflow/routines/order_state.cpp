// An order's stored state; the contract is in shell/workflow/order_state.h.
#include "shell/workflow/order_state.h"

#include "components/queries/vortaq_query.h"

namespace vortaq::shell {

EstadoOs estado_gravado(components::TVORTAQQuery& consulta, std::int64_t numero) {
  EstadoOs e;
  consulta.Close();
  consulta.SetSQLText("select status,status_baixar from os where numero=" + std::to_string(numero));
  consulta.Open();
  if (!consulta.IsEmpty()) {
    e.existe = true;
    e.status = consulta.FieldByName("status")->AsString();
    db::TField* b = consulta.FieldByName("status_baixar");
    e.status_baixar = b->IsNull() ? 0 : b->AsInteger();
  }
  consulta.Close();
  consulta.SetSQLText("");
  return e;
}

EstadoOs confere_estado(components::TVORTAQQuery& consulta, std::int64_t numero,
                        std::optional<int> esperado) {
  const EstadoOs e = estado_gravado(consulta, numero);
  const std::string os = "A OS " + std::to_string(numero);
  if (!e.existe) throw OsMudou(os + " foi excluída em outra estação.");
  if (e.liquidada()) throw OsMudou(os + " já foi encerrada em outra estação.");
  if (esperado && e.status_baixar != *esperado) {
    switch (e.status_baixar) {
      case 1:
        throw OsMudou(os + " foi concluída em outra estação.");
      case 2:
        throw OsMudou(os + " foi transformada em orçamento em outra estação.");
      default:
        throw OsMudou(os + " voltou a ficar em processamento em outra estação.");
    }
  }
  return e;
}

void confere_linha(components::TVORTAQQuery& consulta, const std::string& tabela,
                   std::int64_t item_absoluto) {
  consulta.Close();
  consulta.SetSQLText("select item_absoluto from " + tabela +
                      " where item_absoluto=" + std::to_string(item_absoluto));
  consulta.Open();
  const bool existe = !consulta.IsEmpty();
  consulta.Close();
  consulta.SetSQLText("");
  if (!existe) throw OsMudou("O item foi excluído em outra estação.");
}

}  // namespace vortaq::shell
