// The line windows' view of their order; the contract is in
// orders/order/resumo_os.h.
#include "orders/order/resumo_os.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

namespace {

std::string texto_resumo(db::TDataSet& d, const std::string& campo) {
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

}  // namespace

ResumoOs resumo_da_os(shell::Tdm& dm) {
  ResumoOs r;
  db::TDataSet& os = *dm.qros;
  if (!os.Active() || os.IsEmpty()) return r;
  r.numero = texto_resumo(os, "numero");
  r.data = os.FieldByName("data")->IsNull() ? std::string() : os.FieldByName("data")->DisplayText();
  r.codigo = texto_resumo(os, "codigo");
  r.nome = texto_resumo(os, "nome");
  r.telefone = texto_resumo(os, "telefone");
  for (int i = 0; i < 5; ++i) r.ids[i] = texto_resumo(os, "id" + std::to_string(i + 1));
  components::TVORTAQTable& id = *dm.tblid;
  if (!id.Active()) id.Open();
  if (!os.FieldByName("tipoobjeto")->IsNull() &&
      id.Locate("codigo", db::Variant(os.FieldByName("tipoobjeto")->AsInteger()), {}))
    for (int i = 0; i < 5; ++i) r.rotulos[i] = texto_resumo(id, "id" + std::to_string(i + 1));
  components::TVORTAQTable& sit = *dm.tblsituacao;
  if (!sit.Active()) sit.Open();
  if (!os.FieldByName("situacao")->IsNull() &&
      sit.Locate("codigo", db::Variant(os.FieldByName("situacao")->AsInteger()), {}))
    r.situacao = texto_resumo(sit, "descricao");
  return r;
}

}  // namespace vortaq::orders
