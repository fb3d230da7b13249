// An order's state as stored. The main window's list and the order window
// hold rows read earlier; another workstation may since have settled,
// deleted, concluded or budgeted the order. A command that changes an
// order or its stock reads the state again inside its own transaction
// (holding the transaction lock, so nobody changes it before the commit)
// and decides from what it reads, never from the buffered row.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace vortaq::components {
class TVORTAQQuery;
}

namespace vortaq::shell {

struct EstadoOs {
  bool existe = false;
  std::string status;     // "B": settled
  int status_baixar = 0;  // 0 (or null) in work, 1 concluded, 2 budget
  bool liquidada() const { return status == "B"; }
  bool orcamento() const { return status_baixar == 2; }
};

// Reads the order through the query (left closed, its text cleared).
EstadoOs estado_gravado(components::TVORTAQQuery& consulta, std::int64_t numero);

// A command refused because another workstation changed the order; what()
// is the clerk's message, saying what happened.
class OsMudou : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored state when it still allows a command taken on the buffered
// row: the order exists, is not settled and, when esperado is given, its
// status_baixar is still esperado. Otherwise raises OsMudou.
EstadoOs confere_estado(components::TVORTAQQuery& consulta, std::int64_t numero,
                        std::optional<int> esperado = std::nullopt);

// A line of an order (tabela: os1, os2, os5, ...) taken from the buffered
// grid: raises OsMudou when another workstation has deleted it meanwhile.
void confere_linha(components::TVORTAQQuery& consulta, const std::string& tabela,
                   std::int64_t item_absoluto);

}  // namespace vortaq::shell
