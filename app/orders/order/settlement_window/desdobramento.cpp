// The split into instalments; the contract is in
// orders/settlement_window/desdobramento.h.
#include "orders/settlement_window/desdobramento.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/values/rtl_errors.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

using shell::arredonda_abnt;

namespace {

// An amount already of two decimals, in cents.
long long centavos(double valor) { return std::llround(valor * 100); }

// A quotient or sum rounded to two decimals as its decimal value reads at
// 15 significant digits: 0.245 ÷ 7 computes as 0.034999999999999996,
// which is the tie 0.035, not a value below it.
double duas_casas(double valor) {
  char texto[40];
  std::snprintf(texto, sizeof texto, "%.15g", valor);
  return arredonda_abnt(std::strtod(texto, nullptr), 2);
}

}  // namespace

std::vector<Parcela> desdobrar(double valor_pagamento, double taxa_juros, int qtde_parcelas,
                               int prazo_inicial, int periodo_entre_parcelas,
                               const shell::Data& hoje) {
  if (qtde_parcelas < 1) throw EZeroDivide();
  const double a = duas_casas(valor_pagamento / qtde_parcelas);
  std::vector<Parcela> parcelas;
  double juros = 0;
  for (int i = 1; i <= qtde_parcelas; ++i) {
    const int dias = prazo_inicial + periodo_entre_parcelas * (i - 1);
    Parcela p;
    p.vencimento = shell::soma_dias(hoje, dias);
    p.vlnominal = a;
    p.vl_juro = (taxa_juros / 100 * a / 30) * dias;
    juros += p.vl_juro;
    parcelas.push_back(p);
  }
  const double m = duas_casas(juros / qtde_parcelas);
  const double total = duas_casas(valor_pagamento + juros);
  // Every row is summed as it is shown, two decimals; the first one takes
  // what the rounding of a and m left over.
  long long soma = 0;
  for (Parcela& p : parcelas) {
    p.valor = duas_casas(a + m);
    soma += centavos(p.valor);
  }
  const long long diferenca = centavos(total) - soma;
  if (diferenca != 0)
    parcelas.front().valor =
        static_cast<double>(centavos(parcelas.front().valor) + diferenca) / 100;
  return parcelas;
}

void grava_venda2(shell::Tdm& dm, const std::vector<Parcela>& parcelas, const std::string& forma) {
  using shell::SqlLit;
  components::TVORTAQQuery& q = *dm.qrul;
  auto executa = [&q](const std::string& sql) {
    q.Close();
    q.SetSQLText(sql);
    q.ExecSQL();
    q.SetSQLText("");
  };
  dm.tblparcelas->Close();
  executa("delete from venda2");
  for (const Parcela& p : parcelas)
    executa("insert into venda2 (venc,valor,forma,vlnominal) values (" +
            SqlLit::date(p.vencimento) + "," + SqlLit::money(p.valor) + "," + SqlLit::text(forma) +
            "," + SqlLit::money(p.vlnominal) + ")");
  dm.tblparcelas->Open();
}

}  // namespace vortaq::orders
