// Stock movements; the contract is in shell/workflow/stock.h.
#include "shell/workflow/stock.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "rules/sql/sql_lit.h"

namespace vortaq::shell {

std::string instrucao_estoque(std::int32_t codigo, int operacao, int marca, double quantidade,
                              const Data& data) {
  const std::string c = std::to_string(codigo);
  const std::string q = SqlLit::money(quantidade);
  const std::string d = SqlLit::date(data);
  switch (operacao) {
    case 0:
      if (marca == 0)
        return "update produtos set qtde=qtde-" + q + ",data_ultima_venda=" + d +
               " where codigo=" + c;
      return "update produtos set qtde=qtde-" + q + " where codigo=" + c;
    case 1:
      if (marca == 1)
        return "update produtos set qtde=qtde+" + q + ",data_ultima_compra=" + d +
               " where codigo=" + c;
      return "update produtos set qtde=qtde+" + q + " where codigo=" + c;
    case 2:
    case 3:
      return "update produtos set qtde=" + q + ",data_ultima_atualizacao=" + d +
             " where codigo=" + c;
    default:
      return {};
  }
}

void movimenta_estoque(Oficina& oficina, std::int32_t codigo, int operacao, int marca,
                       double quantidade, const Data& data) {
  const std::string instrucao = instrucao_estoque(codigo, operacao, marca, quantidade, data);
  if (instrucao.empty()) return;
  oficina.qru->SetSQLText(instrucao);
  oficina.qru->ExecSQL();
}

void movimenta_estoque_produto(Oficina& oficina, std::int32_t codigo, int operacao, int marca,
                               double quantidade, const Data& data) {
  components::TVORTAQTable& produtos = *oficina.tblprod;
  produtos.SetIndexName("");
  produtos.SetFilter("");
  produtos.SetFiltered(false);
  produtos.Open();
  if (produtos.FindKey({db::Variant(codigo)}))
    movimenta_estoque(oficina, codigo, operacao, marca, quantidade, data);
}

}  // namespace vortaq::shell
