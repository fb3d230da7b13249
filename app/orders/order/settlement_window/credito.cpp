// The customer's credit; the contract is in
// orders/settlement_window/credito.h.
#include "orders/settlement_window/credito.h"

#include <string>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "shell/workflow/customers.h"

namespace vortaq::orders {

namespace {

double soma(components::TVORTAQQuery& q, const char* campo) {
  db::TField* f = q.FindField(campo);
  return f == nullptr || f->IsNull() ? 0.0 : f->AsFloat();
}

}  // namespace

SomasCredito somas_credito(shell::Tdm& dm, std::int32_t codigo) {
  components::TVORTAQQuery& q = *dm.qru;
  const std::string c = std::to_string(codigo);
  SomasCredito s;
  q.Close();
  q.SetSQLText("select sum(valor) total from cr where baixado<>true and codigo=" + c);
  q.Open();
  s.receber = soma(q, "total");
  q.Close();
  q.SetSQLText(
      "select sum(debito) debito,sum(credito) credito,sum(debito*(desconto/100)) vl_desconto "
      "from ficha where baixado<>true and codigo=" +
      c);
  q.Open();
  s.debito = soma(q, "debito");
  s.credito = soma(q, "credito");
  s.desconto = soma(q, "vl_desconto");
  q.Close();
  return s;
}

bool limite_cobre_valor(shell::Tdm& dm, shell::Oficina& oficina, std::int32_t codigo,
                        double valor) {
  double limite = 0;
  bool limitar = false;
  if (shell::localiza_cliente(oficina, std::to_string(codigo))) {
    limite = dm.tblcli->FieldByName("limite")->AsFloat();
    limitar = dm.tblcli->FieldByName("limitar")->AsBoolean();
  } else {
    components::TVORTAQQuery& q = *dm.qrachacli;
    q.Close();
    q.SetSQLText("select * from cliente where codigo =" + std::to_string(codigo) + ";");
    q.Open();
    if (!q.IsEmpty()) {
      limite = q.FieldByName("limite")->AsFloat();
      limitar = q.FieldByName("limitar")->AsBoolean();
    }
  }
  if (!limitar) return true;
  const SomasCredito s = somas_credito(dm, codigo);
  // Compared in cents: sums of amounts carry binary dust.
  return shell::arredonda_abnt(limite - s.saldo_ficha() - s.receber - valor, 2) >= 0;
}

double credito_disponivel(shell::Tdm& dm, shell::Oficina& oficina, std::int32_t codigo) {
  if (!shell::localiza_cliente(oficina, std::to_string(codigo))) return 0;
  const double limite = dm.tblcli->FieldByName("limite")->AsFloat();
  const SomasCredito s = somas_credito(dm, codigo);
  return limite - s.saldo_ficha() - s.receber;
}

}  // namespace vortaq::orders
