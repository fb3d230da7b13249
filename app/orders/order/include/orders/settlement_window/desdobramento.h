// The split of an amount paid on receivables into instalments.
//
// desdobrar(V, j, n, s, p, hoje): n instalments of a = V ÷ n rounded to two
// decimals (ABNT); instalment i falls due d = s + p × (i − 1) days after
// hoje and earns the simple daily interest (j ÷ 100 × a ÷ 30) × d. The
// interest J of all of them is spread evenly: each row is worth a + m with
// m = J ÷ n rounded to two decimals, and the first row takes the
// difference between the total V + J (rounded) and the sum of the rows as
// shown, so the rows always add up to that total. A count below one raises
// EZeroDivide: no instalment exists then.
//
// grava_venda2 writes the rows into the local scratch table "venda2"
// (emptied first) with the payment form's description.
#pragma once

#include <string>
#include <vector>

#include "rules/dates.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct Parcela {
  shell::Data vencimento;
  double valor = 0;      // with its share of the interest
  double vlnominal = 0;  // without interest: a
  double vl_juro = 0;    // the interest it earned itself
};

std::vector<Parcela> desdobrar(double valor_pagamento, double taxa_juros, int qtde_parcelas,
                               int prazo_inicial, int periodo_entre_parcelas,
                               const shell::Data& hoje);

void grava_venda2(shell::Tdm& dm, const std::vector<Parcela>& parcelas, const std::string& forma);

}  // namespace vortaq::orders
