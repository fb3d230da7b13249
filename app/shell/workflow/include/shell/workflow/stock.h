// The stock movement of a product: one update of "produtos" run at once
// through the shared query, inside whatever transaction the caller has
// started (it starts none). With Q the quantity as an SQL amount and D the
// date:
//   operacao 0, marca 0      qtde=qtde-Q, data_ultima_venda='D'
//   operacao 0, other marca  qtde=qtde-Q
//   operacao 1, marca 1      qtde=qtde+Q, data_ultima_compra='D'
//   operacao 1, other marca  qtde=qtde+Q
//   operacao 2 or 3          qtde=Q, data_ultima_atualizacao='D'
//   other operacao           nothing
// movimenta_estoque_produto moves only a product that exists (looked up
// by its primary key in the products table, unfiltered).
#pragma once

#include <cstdint>
#include <string>

#include "rules/dates.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {

// The statement of the table above; empty for an operacao that moves
// nothing.
std::string instrucao_estoque(std::int32_t codigo, int operacao, int marca, double quantidade,
                              const Data& data);

void movimenta_estoque(Oficina& oficina, std::int32_t codigo, int operacao, int marca,
                       double quantidade, const Data& data);
void movimenta_estoque_produto(Oficina& oficina, std::int32_t codigo, int operacao, int marca,
                               double quantidade, const Data& data);

}  // namespace vortaq::shell
