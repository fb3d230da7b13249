// The counters of "sistema"; the contract is in shell/workflow/sequences.h.
#include "shell/workflow/sequences.h"

#include <string>

#include "components/queries/vortaq_query.h"
#include "shell/scripts/transaction.h"

namespace vortaq::shell {
namespace {

// The counter's new value, or padrao when the read is empty.
template <class T>
T proximo(Oficina& oficina, const std::string& coluna, T padrao) {
  components::TVORTAQQuery& qru = *oficina.qru;
  T valor = padrao;
  em_transacao(*oficina.dbdados, [&] {
    qru.SetSQLText("update sistema set " + coluna + "=COALESCE(" + coluna + ",0)+1;");
    qru.ExecSQL();
    qru.SetSQLText("select " + coluna + " from sistema;");
    qru.Open();
    db::TField* campo = qru.Fields().Count() > 0 ? qru.Fields()[0] : nullptr;
    if (campo != nullptr && !qru.IsEmpty() && !campo->IsNull()) {
      if constexpr (std::is_same_v<T, double>) {
        valor = campo->AsFloat();
      } else {
        valor = campo->AsInteger();
      }
    }
  });
  return valor;
}

}  // namespace

std::int32_t proximo_numero_os(Oficina& oficina) {
  return proximo<std::int32_t>(oficina, "OS_Numero_sequencial", 1);
}

std::int32_t proximo_numero_osrev(Oficina& oficina) {
  return proximo<std::int32_t>(oficina, "OSREV_Numero_sequencial", 1);
}

std::int32_t proximo_numero_cr(Oficina& oficina) {
  return proximo<std::int32_t>(oficina, "CR_Numero_sequencial", 1);
}

std::int32_t proximo_numero_cupom(Oficina& oficina) {
  return proximo<std::int32_t>(oficina, "CUPOM_Numero_sequencial", 1);
}

std::int32_t proximo_numero_cliente(Oficina& oficina) {
  return proximo<std::int32_t>(oficina, "CLI_Numero_sequencial", 1);
}

double proximo_movimento(Oficina& oficina) {
  return proximo<double>(oficina, "movimento", 0.0);
}

}  // namespace vortaq::shell
