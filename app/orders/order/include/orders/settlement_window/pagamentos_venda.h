// The payments of the settlement being entered, kept in the workstation's
// scratch table "venda1" (local database), one row per payment in the
// order entered; the settlement window empties it when it opens, and the
// posting reads it. Rows are only added, never changed or removed while
// the window is open, but for a voucher the posting refused.
//   total_pagamentos      Σ valor (0 for none);
//   existe_pagamento_tef  a row of event 2 or above exists (a TEF payment,
//                         voucher, advance or convênio);
//   total_a_prazo         Σ valor of the rows of events 1 and 7, the part
//                         paid on credit;
//   vale_lancado          a voucher row (event 5) of that number exists.
#pragma once

#include <optional>
#include <string>

#include "rules/dates.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct PagamentoVenda {
  std::optional<shell::Data> venc;  // none: null
  double valor = 0;
  bool pgto = false;
  std::string forma;
  int evento = 0;
  std::string numero;
  std::optional<double> vlnominal, saldo, valortroco;
  std::optional<bool> abatertroco, imprimeadicional, imprimecarne;
};

// Empties "venda1" (the dataset tbldesdobra reopened on it).
void esvazia_venda1(shell::Tdm& dm);
// Appends the row; tbldesdobra is reopened on its last row.
void insere_pagamento(shell::Tdm& dm, const PagamentoVenda& p);

double total_pagamentos(shell::Tdm& dm);
bool existe_pagamento_tef(shell::Tdm& dm);
double total_a_prazo(shell::Tdm& dm);
bool vale_lancado(shell::Tdm& dm, const std::string& numero);
// Removes the voucher rows (event 5) of that number.
void retira_vale(shell::Tdm& dm, const std::string& numero);

}  // namespace vortaq::orders
