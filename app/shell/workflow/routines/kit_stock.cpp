// Stock of material lines; the contract is in shell/workflow/kit_stock.h.
#include "shell/workflow/kit_stock.h"

#include <utility>

#include "components/queries/vortaq_query.h"
#include "rules/money.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/script_runner.h"
#include "shell/scripts/transaction.h"
#include "shell/workflow/order_state.h"

namespace vortaq::shell {

std::vector<ParteKit> partes_do_produto(components::TVORTAQQuery& consulta, std::int64_t produto) {
  std::vector<ParteKit> partes;
  consulta.Close();
  consulta.SetSQLText("select produto,codigo,qtde from prod1 where produto=" +
                      std::to_string(produto) + ";");
  consulta.Open();
  for (consulta.First(); !consulta.Eof(); consulta.Next()) {
    ParteKit p;
    if (!consulta.FieldByName("codigo")->IsNull()) p.codigo = consulta.FieldByName("codigo")->AsInteger();
    if (!consulta.FieldByName("qtde")->IsNull()) p.qtde = consulta.FieldByName("qtde")->AsFloat();
    partes.push_back(p);
  }
  consulta.Close();
  consulta.SetSQLText("");
  return partes;
}

std::vector<std::string> movimento_linha(std::int64_t produto, double qtde,
                                         const std::vector<ParteKit>& partes, int sinal) {
  std::vector<std::string> s;
  const std::string op = sinal < 0 ? "-" : "+";
  auto move = [&](std::int64_t codigo, double q) {
    const std::string c = std::to_string(codigo);
    s.push_back("update produtos set qtde=0 where codigo=" + c + " and qtde is null;");
    s.push_back("update produtos set qtde=qtde" + op + valor_sql(q) + " where codigo=" + c + ";");
  };
  if (partes.empty()) move(produto, qtde);
  for (const ParteKit& p : partes) move(p.codigo, qtde * p.qtde);
  return s;
}

std::vector<std::string> movimento_da_os(components::TVORTAQQuery& consulta, std::int64_t numero,
                                         int sinal) {
  std::vector<std::pair<std::int64_t, double>> linhas;
  consulta.Close();
  consulta.SetSQLText("select codigo,qtde from os1 where numero=" + std::to_string(numero) + ";");
  consulta.Open();
  for (consulta.First(); !consulta.Eof(); consulta.Next()) {
    if (consulta.FieldByName("codigo")->IsNull()) continue;
    const double q = consulta.FieldByName("qtde")->IsNull() ? 0 : consulta.FieldByName("qtde")->AsFloat();
    linhas.emplace_back(consulta.FieldByName("codigo")->AsInteger(), q);
  }
  consulta.Close();
  std::vector<std::string> s;
  for (const auto& [codigo, q] : linhas) {
    auto m = movimento_linha(codigo, q, partes_do_produto(consulta, codigo), sinal);
    s.insert(s.end(), m.begin(), m.end());
  }
  consulta.SetSQLText("");
  return s;
}

std::vector<std::string> apaga_os_instrucoes(components::TVORTAQQuery& consulta,
                                             std::int64_t numero, bool orcamento) {
  std::vector<std::string> s;
  if (!orcamento) s = movimento_da_os(consulta, numero, +1);
  const std::string n = std::to_string(numero);
  for (const char* t : {"os1", "os2", "os3", "os4", "os5", "os7", "os8", "os9", "os10"})
    s.push_back(std::string("delete from ") + t + " where numero=" + n + ";");
  s.push_back("delete from os where numero=" + n + ";");
  return s;
}

void apaga_os(const ScriptFile& script, components::TVORTAQDatabase& banco,
              components::TVORTAQQuery& consulta, std::int64_t numero) {
  executa_script(script, banco, consulta, [&] {
    const EstadoOs e = confere_estado(consulta, numero);
    for (const std::string& i : apaga_os_instrucoes(consulta, numero, e.orcamento()))
      script.grava(i);
  });
}

void muda_orcamento(components::TVORTAQDatabase& banco, components::TVORTAQQuery& consulta,
                    std::int64_t numero, bool orcamento) {
  try {
    em_transacao(banco, [&] {
      confere_estado(consulta, numero, orcamento ? 0 : 2);
      std::string sql;
      for (const auto& s : movimento_da_os(consulta, numero, orcamento ? +1 : -1)) sql += s + "\n";
      sql += "update os set status_baixar=" + std::string(orcamento ? "2" : "0") +
             " where numero=" + std::to_string(numero) + ";";
      consulta.SetSQLText(sql);
      consulta.ExecSQL();
    });
  } catch (...) {
    consulta.SetSQLText("");
    throw;
  }
  consulta.SetSQLText("");
}

}  // namespace vortaq::shell
