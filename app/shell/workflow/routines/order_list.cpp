// The order list read again; the contract is in shell/workflow/order_list.h.
#include "shell/workflow/order_list.h"

#include "components/queries/vortaq_query.h"
#include "db/values/variant.h"

namespace vortaq::shell {

PosicaoQros posicao_qros(components::TVORTAQQuery& qros) {
  PosicaoQros p;
  p.texto = qros.SQL()->Text();
  if (!qros.Active() || qros.IsEmpty()) return p;
  db::TField* numero = qros.FindField("numero");
  if (numero != nullptr && !numero->IsNull()) p.numero = numero->AsInteger();
  p.registro = qros.RecNo();
  return p;
}

void reposiciona_qros(components::TVORTAQQuery& qros, const PosicaoQros& p,
                      const std::string& texto) {
  qros.Close();
  qros.SetSQLText(texto);
  // Compared as the query keeps it (a line break after each line).
  const bool mesma_lista = qros.SQL()->Text() == p.texto;
  qros.Open();
  if (qros.IsEmpty()) return;
  if (p.numero != 0 && qros.Locate("numero", db::Variant(p.numero), {})) return;
  if (!mesma_lista || p.registro <= 0) {
    qros.First();
  } else if (p.registro > qros.RecordCount()) {
    qros.Last();
  } else {
    qros.SetRecNo(p.registro);
  }
}

void reposiciona_qros(components::TVORTAQQuery& qros) {
  const PosicaoQros p = posicao_qros(qros);
  reposiciona_qros(qros, p, p.texto);
}

}  // namespace vortaq::shell
