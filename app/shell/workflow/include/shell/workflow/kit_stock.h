// Where an order's material lines move stock. A line of a product takes
// its quantity from that product; a line of a kit (a product with rows in
// prod1) takes quantity x parts-per-kit from each part and leaves the
// kit's own stock alone. Giving a line back (a changed or deleted line, a
// deleted order, an order turned into a budget) goes through the same
// expansion, by the kit's current composition, so the stock always equals
// the initial stock minus the expanded lines of the orders that are not
// budgets (status_baixar 2). A product whose stock is null counts from 0.
//
// The statements run inside the caller's transaction (or script), except
// apaga_os and muda_orcamento, which run their own and decide from the
// order's state read inside it (shell/workflow/order_state.h): a list row
// another workstation changed can neither give material back twice nor
// take it twice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortaq::components {
class TVORTAQQuery;
class TVORTAQDatabase;
}  // namespace vortaq::components

namespace vortaq::shell {

class ScriptFile;

// A part of a kit: its code (0 when null) and its count per kit (0 when
// null).
struct ParteKit {
  std::int64_t codigo = 0;
  double qtde = 0;
};

// The parts of a product, in the order the query returns them; empty when
// it is no kit. Runs "select produto,codigo,qtde from prod1 where
// produto=" on the query (left closed).
std::vector<ParteKit> partes_do_produto(components::TVORTAQQuery& consulta, std::int64_t produto);

// sinal -1 takes, +1 gives back: for each product moved, the null guard
// and the update, two statements.
std::vector<std::string> movimento_linha(std::int64_t produto, double qtde,
                                         const std::vector<ParteKit>& partes, int sinal);

// The statements giving back (sinal +1) or taking (-1) every material line
// of an order, each through its product's expansion.
std::vector<std::string> movimento_da_os(components::TVORTAQQuery& consulta, std::int64_t numero,
                                         int sinal);

// Deleting an order: its material given back (unless it is a budget), then
// its detail rows (os1 to os10) and the order itself.
std::vector<std::string> apaga_os_instrucoes(components::TVORTAQQuery& consulta,
                                             std::int64_t numero, bool orcamento);

// Deleting an order through script, in one transaction: its stored state
// says whether its material goes back. A settled or vanished order raises
// OsMudou, nothing written.
void apaga_os(const ScriptFile& script, components::TVORTAQDatabase& banco,
              components::TVORTAQQuery& consulta, std::int64_t numero);

// Turning an order into a budget (orcamento true: its material given back)
// or a budget into an order (its material taken), with its status_baixar
// (2 or 0), in one transaction. Unless the stored order is still in the
// state the change starts from (0, or 2), raises OsMudou, nothing written.
void muda_orcamento(components::TVORTAQDatabase& banco, components::TVORTAQQuery& consulta,
                    std::int64_t numero, bool orcamento);

}  // namespace vortaq::shell
