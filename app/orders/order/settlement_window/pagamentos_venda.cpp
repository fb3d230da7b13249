// The settlement's payments in "venda1"; the contract is in
// orders/settlement_window/pagamentos_venda.h.
#include "orders/settlement_window/pagamentos_venda.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

using shell::SqlLit;

namespace {

void executa(shell::Tdm& dm, const std::string& sql) {
  components::TVORTAQQuery& q = *dm.qrul;
  q.Close();
  q.SetSQLText(sql);
  q.ExecSQL();
  q.SetSQLText("");
}

// The first column of the first row of a select on the local tables.
db::Variant primeiro(shell::Tdm& dm, const std::string& select, bool& vazio) {
  components::TVORTAQQuery& q = *dm.qrul;
  q.Close();
  q.SetSQLText(select);
  q.Open();
  vazio = q.IsEmpty() || q.Fields()[0]->IsNull();
  db::Variant v = vazio ? db::Variant() : q.Fields()[0]->AsVariant();
  q.Close();
  return v;
}

double soma(shell::Tdm& dm, const std::string& select) {
  components::TVORTAQQuery& q = *dm.qrul;
  q.Close();
  q.SetSQLText(select);
  q.Open();
  const double total = q.IsEmpty() || q.Fields()[0]->IsNull() ? 0.0 : q.Fields()[0]->AsFloat();
  q.Close();
  return total;
}

template <class T, class F>
std::string ou_nulo(const std::optional<T>& v, F f) {
  return v ? f(*v) : std::string("null");
}

}  // namespace

void esvazia_venda1(shell::Tdm& dm) {
  dm.tbldesdobra->Close();
  executa(dm, "delete from venda1");
  dm.tbldesdobra->Open();
}

void insere_pagamento(shell::Tdm& dm, const PagamentoVenda& p) {
  dm.tbldesdobra->Close();
  executa(dm,
          "insert into venda1 (venc,valor,pgto,forma,evento,numero,vlnominal,abatertroco,"
          "valortroco,saldo,imprimeadicional,imprimecarne) values (" +
              ou_nulo(p.venc, SqlLit::date) + "," + SqlLit::money(p.valor) + "," + SqlLit::boolean(p.pgto) +
              "," + SqlLit::text(p.forma) + "," + std::to_string(p.evento) + "," +
              (p.numero.empty() ? std::string("null") : SqlLit::text(p.numero)) + "," +
              ou_nulo(p.vlnominal, SqlLit::money) + "," + ou_nulo(p.abatertroco, SqlLit::boolean) +
              "," + ou_nulo(p.valortroco, SqlLit::money) + "," + ou_nulo(p.saldo, SqlLit::money) +
              "," + ou_nulo(p.imprimeadicional, SqlLit::boolean) + "," +
              ou_nulo(p.imprimecarne, SqlLit::boolean) + ")");
  dm.tbldesdobra->Open();
  dm.tbldesdobra->Last();
}

double total_pagamentos(shell::Tdm& dm) { return soma(dm, "select sum(valor) total from venda1"); }

bool existe_pagamento_tef(shell::Tdm& dm) {
  bool vazio = true;
  primeiro(dm, "select * from venda1 where evento>=2", vazio);
  return !vazio;
}

double total_a_prazo(shell::Tdm& dm) {
  return soma(dm, "select sum(valor) total from venda1 where evento=1 or evento=7");
}

bool vale_lancado(shell::Tdm& dm, const std::string& numero) {
  bool vazio = true;
  primeiro(dm, "select evento from venda1 where evento=5 and numero=" + SqlLit::text(numero),
           vazio);
  return !vazio;
}

void retira_vale(shell::Tdm& dm, const std::string& numero) {
  dm.tbldesdobra->Close();
  executa(dm, "delete from venda1 where evento=5 and numero=" + SqlLit::text(numero));
  dm.tbldesdobra->Open();
}

}  // namespace vortaq::orders
