// What a settlement decides on: the order as stored (its customer and
// amounts), its material, labour and expense lines and its advances, each
// list in table order. The settlement window reads it when it opens and
// shows its amounts from it; the posting builds the sale from it and reads
// it again inside its transaction, under the transaction lock. When the
// two readings differ, another workstation changed the order while the
// window was open: nothing is posted, and OsAlteradaNoFechamento says
// what changed.
//
// Read through the data module: the order's row by its number (qru, left
// closed with its text cleared), the lines and advances through the detail
// tables of qros, which must be on the order. Amounts are compared as
// stored, to the last bit: both readings come from the same columns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/workflow/order_state.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct MaterialLido {
  std::int64_t item = 0;  // item_absoluto
  std::string codigo;     // the product, as text ("" when null)
  double qtde = 0, valor = 0, custo = 0, custototal = 0, total = 0;
  bool operator==(const MaterialLido&) const = default;
};

struct ServicoLido {
  std::int64_t item = 0;
  std::string codigomo, descricao, un, codigo;  // codigo: the employee
  double qtde = 0, valor = 0, total = 0;
  bool operator==(const ServicoLido&) const = default;
};

struct DespesaLida {
  std::int64_t item = 0;
  std::string descricao, un, funcion;
  double qtde = 0, valor = 0, total = 0;
  bool operator==(const DespesaLida&) const = default;
};

struct AdiantamentoLido {
  std::string data, forma;  // data as the short date ("" when null)
  double valor = 0, movimento = 0;
  bool operator==(const AdiantamentoLido&) const = default;
};

struct RetratoOs {
  std::int64_t numero = 0;
  std::string codigo;  // the customer, as text
  double pc = 0, mo = 0, despesas = 0, total = 0;
  std::vector<MaterialLido> materiais;
  std::vector<ServicoLido> servicos;
  std::vector<DespesaLida> linhas_despesa;
  std::vector<AdiantamentoLido> adiantamentos;

  // The advances' sum, and what is still due after them.
  double recebido() const;
  double saldo() const { return total - recebido(); }
  bool operator==(const RetratoOs&) const = default;
};

RetratoOs le_retrato_os(shell::Tdm& dm, std::int64_t numero);

// What changed from antes to depois, in the clerk's words, the pieces
// separated by "; " ("1 material incluído; total de R$ 71,00 para R$
// 81,00"); "" when they are equal.
std::string mudancas_retrato(const RetratoOs& antes, const RetratoOs& depois);

// The order changed on another workstation while the settlement window
// was open; what() begins "A OS N foi alterada em outra estação enquanto o
// fechamento estava aberto: " and says what changed.
class OsAlteradaNoFechamento : public shell::OsMudou {
 public:
  OsAlteradaNoFechamento(std::int64_t numero, const std::string& mudancas);
};

// Raises OsAlteradaNoFechamento when agora differs from lido.
void confere_retrato(const RetratoOs& lido, const RetratoOs& agora);

}  // namespace vortaq::orders
