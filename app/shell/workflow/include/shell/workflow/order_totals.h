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
//
// le_totais_os reads the same sums without writing them: what a window
// shows as the order's totals, balance or proposed payment is read so at
// the moment it is shown, never taken from a list row read earlier.
#pragma once

#include <cstdint>

#include "shell/workflow/oficina.h"

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::shell {

void calcula_totais_os(Oficina& oficina);

// An order's amounts as its lines make them now.
struct SomasOs {
  double mo = 0;          // labour (os2)
  double pc = 0;          // material (os1)
  double despesas = 0;    // expenses (os5)
  double total = 0;       // mo + pc + despesas
  double recebido = 0;    // payments received (os10)
  double saldo = 0;       // total - recebido
};

// Reads the sums through the query (its text cleared).
SomasOs le_totais_os(components::TVORTAQQuery& qru, std::int64_t numero);

// Reads the sums through the query and writes them (its text cleared).
void grava_totais_os(components::TVORTAQQuery& qru, std::int64_t numero);

}  // namespace vortaq::shell
