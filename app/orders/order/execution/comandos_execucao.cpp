// The execution page's statements; the contract is in
// orders/order/comandos_execucao.h.
#include "orders/order/comandos_execucao.h"

#include "rules/texts.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::orders {

namespace {

using shell::SqlLit;

std::string num_execucao(std::int64_t v) {
  return std::to_string(v);
}
std::string val(double v) { return SqlLit::money(v); }

}  // namespace

std::string insert_os1(const LinhaMaterial& l) {
  return "insert into os1 (numero,codigo,obs_pc,qtde,valor,custo,custototal,total,serie,funcion) "
         "values(" +
         num_execucao(l.numero) + "," + num_execucao(l.codigo) + "," + SqlLit::text(l.obs_pc) +
         "," + val(l.qtde) + "," + val(l.valor) + "," + val(l.custo) + "," + val(l.custototal) +
         "," + val(l.total) + "," + SqlLit::text(l.serie) + "," + SqlLit::intOrNull(l.funcion) +
         ");";
}

std::string insert_os2(const LinhaServico& l) {
  return "insert into os2 (numero,codigomo,descricao,qtde,valor,total,tempo,codigo,obs) values(" +
         num_execucao(l.numero) + "," + num_execucao(l.codigomo) + "," + SqlLit::text(l.descricao) +
         "," + val(l.qtde) + "," + val(l.valor) + "," + val(l.total) + "," + val(l.tempo) + "," +
         num_execucao(l.codigo) + "," + SqlLit::text(l.obs) + ");";
}

std::string update_os2(const LinhaServico& l, std::int64_t item_absoluto) {
  return "update os2 set codigomo=" + num_execucao(l.codigomo) +
         ",descricao=" + SqlLit::text(l.descricao) + ",qtde=" + val(l.qtde) +
         ",valor=" + val(l.valor) + ",total=" + val(l.total) + ",tempo=" + val(l.tempo) +
         ",codigo=" + num_execucao(l.codigo) + ",obs=" + SqlLit::text(l.obs) +
         " where item_absoluto=" + num_execucao(item_absoluto);
}

std::string notas_servico(std::string_view memo) {
  std::string s = shell::remove_acentos(memo);
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ',' || c == '"' || c == '\n' || c == '\r') c = ' ';
  return s;
}

std::string insert_os5(const Despesa& d) {
  return "insert into os5 (numero,descricao,un,qtde,valor,total,funcion) values(" +
         num_execucao(d.numero) + "," + SqlLit::text(d.descricao) + "," + SqlLit::text(d.un) + "," +
         val(d.qtde) + "," + val(d.valor) + "," + val(d.total) + "," + num_execucao(d.funcion) +
         ");";
}

std::string update_os5(const Despesa& d, std::int64_t item_absoluto) {
  return "update os5 set descricao=" + SqlLit::text(d.descricao) + ",un=" + SqlLit::text(d.un) +
         ",qtde=" + val(d.qtde) + ",valor=" + val(d.valor) + ",total=" + val(d.total) +
         ",funcion=" + num_execucao(d.funcion) +
         " where item_absoluto=" + num_execucao(item_absoluto);
}

std::string insert_os9(std::int64_t numero, const shell::Data& data, const shell::Hora& hora,
                       std::string_view descricao, std::int64_t funcion) {
  return "insert into os9 (numero,data,hora,descricao,funcion) values (" + num_execucao(numero) +
         "," + SqlLit::date(data) + "," + SqlLit::time(hora) + "," + SqlLit::text(descricao) + "," +
         num_execucao(funcion) + ");";
}

}  // namespace vortaq::orders
