// An advance: a payment made on an order before its settlement. It is one
// row of os10 (the order's payments) and one cash-in row of caixa (id 37,
// status "INCLUSÃO", origin "OS"), both carrying the same movement number,
// by which the two are found and undone together.
//
//   lanca_adiantamento    writes both rows through a script file
//                         "os_adiantamento_..." of the temp folder, in one
//                         transaction; os10 is then reopened on its last row.
//   estorna_adiantamento  deletes the order's os10 row of the movement and
//                         every caixa row of the movement, in one
//                         transaction; always true.
//   altera_adiantamento   a change: the undo and the new posting under the
//                         same movement number in ONE script and ONE
//                         transaction, so a posting that fails leaves the old
//                         advance whole.
// Each reads the order again inside its transaction, under the
// transaction lock: an order deleted or settled on another workstation
// (whose sale has counted its advances already) raises shell::OsMudou
// ("A OS N já foi encerrada em outra estação.") and nothing is written;
// so does a change of an advance another workstation has undone. Each
// stores the order's received amount and balance (vl_recebido, vl_saldo)
// from its lines and advances in the same transaction. After a posting
// os10 is reopened, on its last row when it went through.
// A failure of the engine rolls its transaction back and is raised; no
// transaction stays open.
//
// Every text goes through SqlLit; the amount through valor_sql; the movement
// in general number form (345, never 345.00000).
#pragma once

#include <cstdint>
#include <string>

#include "orders/order/portas_paginas_os.h"
#include "rules/clock.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct TOS_Adiantamento {
  std::int32_t numero = 0;  // the order
  shell::Data data;         // the day of the payment
  shell::Hora hora;         // the time of posting
  std::string descricao;
  std::string documento;
  double valor = 0;
  std::string forma;  // a payment form's description
  double movimento = 0;
  std::int32_t conta = 0;  // cash account
  std::int32_t cc = 0;     // cost centre
  std::int32_t operador = 0;
  std::string obs;  // the cash book's note
};

// The two statements, one line each. terminal and serial: the computer's
// name and address; lancamento: when the os10 row is posted.
std::string insert_caixa_adiantamento(const TOS_Adiantamento& a, const std::string& terminal,
                                      const std::string& serial);
std::string insert_os10_adiantamento(const TOS_Adiantamento& a, const shell::Instante& lancamento);

// "delete from os10 where numero=N and movimento=M", a line break and
// ";delete from caixa where movimento=M".
std::string sql_estorno_adiantamento(std::int32_t numero, double movimento);

void lanca_adiantamento(shell::Tdm& dm, const TOS_Adiantamento& a, const HostInfo& maquina,
                        const shell::Relogio& relogio);
bool estorna_adiantamento(shell::Tdm& dm, std::int32_t numero, double movimento);
// a.movimento is the movement of the advance changed.
void altera_adiantamento(shell::Tdm& dm, const TOS_Adiantamento& a, const HostInfo& maquina,
                         const shell::Relogio& relogio);

}  // namespace vortaq::orders
