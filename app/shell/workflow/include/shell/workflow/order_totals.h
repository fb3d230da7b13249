// The totals of the current order of the order list, recomputed from its
// lines and stored: despesas (os5), mo (os2), pc (os1), total = their sum,
// vl_recebido (os10's valor) and vl_saldo = total - received, each sum 0
// when the order has no such line. The notice "Calculando OS..." /
// "Aguarde..." shows meanwhile. The update runs in a transaction of its
// own (rolled back and raised on failure); then the list is reopened and
// put back on the order. Without a current order only the notice shows.
#pragma once

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

void calcula_totais_os(Oficina& oficina);

}  // namespace vortaq::shell
