// The totals of the current order of the order list, recomputed from its
// lines and stored: despesas (os5), mo (os2), pc (os1), total = their sum,
// vl_recebido (os10's valor) and vl_saldo = total - received, each sum 0
// when the order has no such line. The notice "Calculando OS..." /
// "Aguarde..." shows meanwhile. The update runs in a transaction of its
// own (rolled back and raised on failure); then the list is reopened and
// put back on the order. Without a current order only the notice shows.
//
// grava_totais_os is the same recomputation for an order by its number,
// inside the caller's transaction: every command that writes a material,
// labour or expense line runs it before its commit, so the stored totals
// never disagree with the lines, whatever kills the program afterwards.
#pragma once

#include <cstdint>

#include "shell/workflow/oficina.h"

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::shell {

void calcula_totais_os(Oficina& oficina);

// Reads the sums through the query and writes them (its text cleared).
void grava_totais_os(components::TVORTAQQuery& qru, std::int64_t numero);

}  // namespace vortaq::shell
