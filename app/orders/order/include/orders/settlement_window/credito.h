// The customer's credit, as the settlement weighs the part paid on credit.
//
// somas_credito: what the customer owes, each sum 0 when there are no rows:
//   receber   Σ cr.valor of his open receivables (baixado not true; the
//             engine counts a null baixado as not true);
//   debito, credito, desconto   Σ debito, Σ credito and Σ debito × desconto
//             ÷ 100 over his open rows of the account "ficha".
// The account's balance is debito − credito − desconto.
//
// limite_cobre_valor(codigo, valor): the customer's limit and its flag
// "limitar" (from the register when localiza_cliente finds him, else from
// his row read by code, which is also the case of a blocked customer);
// without the flag the limit does not apply and the answer is true,
// otherwise limite − balance − receber − valor ≥ 0.
// credito_disponivel(codigo): 0 when localiza_cliente does not find him,
// else limite − balance − receber, whatever the flag.
// localiza_cliente shows the customer's alert and the blocked notice.
#pragma once

#include <cstdint>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct SomasCredito {
  double receber = 0;
  double debito = 0;
  double credito = 0;
  double desconto = 0;
  double saldo_ficha() const { return debito - credito - desconto; }
};

SomasCredito somas_credito(shell::Tdm& dm, std::int32_t codigo);
bool limite_cobre_valor(shell::Tdm& dm, shell::Oficina& oficina, std::int32_t codigo,
                        double valor);
double credito_disponivel(shell::Tdm& dm, shell::Oficina& oficina, std::int32_t codigo);

}  // namespace vortaq::orders
