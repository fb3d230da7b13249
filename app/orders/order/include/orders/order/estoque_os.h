// Where an order's material lines move stock. A line of a product takes
// its quantity from that product; a line of a kit (a product with rows in
// prod1) takes quantity x parts-per-kit from each part and leaves the
// kit's own stock alone. Giving a line back (a changed or deleted line, a
// deleted order, an order turned into a budget) goes through the same
// expansion, by the kit's current composition, so the stock always equals
// the initial stock minus the expanded lines of the orders that are not
// budgets. A product whose stock is null counts from 0.
//
// The statements run inside the caller's transaction (or script).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::orders {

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

}  // namespace vortaq::orders
