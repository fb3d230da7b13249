// The order's totals; the contract is in shell/workflow/order_totals.h.
#include "shell/workflow/order_totals.h"

#include <cstdint>
#include <string>

#include "components/queries/vortaq_query.h"
#include "rules/money.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/order_list.h"

namespace vortaq::shell {
namespace {

// The first column of a read through the shared query; 0 when empty.
double soma(components::TVORTAQQuery& qru, const std::string& sql) {
  qru.SetSQLText(sql);
  qru.Open();
  db::TField* campo = qru.Fields().Count() > 0 ? qru.Fields()[0] : nullptr;
  if (campo == nullptr || qru.IsEmpty() || campo->IsNull()) return 0;
  return campo->AsFloat();
}

// Closes the notice however the work ends.
class AvisoAberto {
 public:
  explicit AvisoAberto(JanelaAviso* aviso) : aviso_(aviso) {
    if (aviso_ != nullptr) aviso_->abre("Calculando OS...", "Aguarde...");
  }
  ~AvisoAberto() {
    if (aviso_ != nullptr) aviso_->fecha();
  }
  AvisoAberto(const AvisoAberto&) = delete;
  AvisoAberto& operator=(const AvisoAberto&) = delete;

 private:
  JanelaAviso* aviso_;
};

}  // namespace

SomasOs le_totais_os(components::TVORTAQQuery& qru, std::int64_t numero) {
  const std::string n = std::to_string(numero);
  SomasOs s;
  try {
    s.recebido = soma(qru, "select sum(valor) valor from os10 where numero=" + n);
    s.despesas = soma(qru, "select sum(total) total from os5 where numero=" + n);
    s.mo = soma(qru, "select sum(total) total from os2 where numero=" + n);
    s.pc = soma(qru, "select sum(total) total from os1 where numero=" + n);
  } catch (...) {
    qru.Close();
    qru.SetSQLText("");
    throw;
  }
  qru.Close();
  qru.SetSQLText("");
  s.total = s.mo + s.pc + s.despesas;
  s.saldo = s.total - s.recebido;
  return s;
}

void grava_totais_os(components::TVORTAQQuery& qru, std::int64_t numero) {
  const std::string n = std::to_string(numero);
  const SomasOs s = le_totais_os(qru, numero);
  qru.SetSQLText("update os set despesas=" + valor_sql(s.despesas) + "," +
                 "mo=" + valor_sql(s.mo) + "," + "pc=" + valor_sql(s.pc) + "," +
                 "total=" + valor_sql(s.total) + "," + "vl_recebido=" + valor_sql(s.recebido) + "," +
                 "vl_saldo=" + valor_sql(s.saldo) + " where numero=" + n);
  try {
    qru.Prepare();
    qru.ExecSQL();
    qru.UnPrepare();
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  qru.SetSQLText("");
}

void calcula_totais_os(Oficina& oficina) {
  const AvisoAberto aviso(oficina.aviso);
  components::TVORTAQQuery& qros = *oficina.qros;
  components::TVORTAQQuery& qru = *oficina.qru;
  db::TField* numero = qros.Active() ? qros.FindField("numero") : nullptr;
  if (numero == nullptr || qros.IsEmpty() || numero->IsNull()) return;
  // An integer column: its text is a literal as it stands.
  const std::int32_t ordem = numero->AsInteger();
  // The sums read under the transaction lock: no line committed between
  // the read and the write is left out.
  try {
    em_transacao(*oficina.dbdados, [&] { grava_totais_os(qru, ordem); });
  } catch (...) {
    qru.SetSQLText("");
    throw;
  }
  reposiciona_qros(qros);
}

}  // namespace vortaq::shell
