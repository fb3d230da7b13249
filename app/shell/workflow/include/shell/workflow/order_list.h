// The order list qros read again. Every place that closes and reopens the
// list (a command that changed orders, a save, a window that replaced the
// list's query, a new filter or ordering) goes through reposiciona_qros,
// so that the clerk's next command acts on the order he had selected and
// never silently on another one.
//
// Where the list lands, the first that applies:
//   1. the order of the position (by its numero), when it is still listed;
//   2. the list read with the query the position was taken on: the record
//      that took the order's place (the same record number), or the last
//      record when the list is now shorter (a deleted or settled order);
//   3. a list of another query (a new filter, search or ordering): its
//      first record, a record number of another list meaning nothing here.
// An empty list stays empty; a list that was not open lands on its first.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::shell {

// Where the list stands: its query, its current order (0: none) and that
// order's record number (0: none).
struct PosicaoQros {
  std::string texto;
  std::int32_t numero = 0;
  int registro = 0;
};

PosicaoQros posicao_qros(components::TVORTAQQuery& qros);

// Closes qros, gives it texto and opens it on p as above.
void reposiciona_qros(components::TVORTAQQuery& qros, const PosicaoQros& p,
                      const std::string& texto);
// The same with its own query, on the order current now.
void reposiciona_qros(components::TVORTAQQuery& qros);

}  // namespace vortaq::shell
