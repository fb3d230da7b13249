// The settlement posting: a finished settlement turned into the shop's
// rows, all in one transaction or none.
//
// Caller: the settlement window, once the payments cover the amount due
// and the credit rule passed. Before the call:
//   - dm.qros is on the order to settle (its current record);
//   - "venda1" (dm.tbldesdobra, local) holds the payments in table order:
//     venc, valor, forma, pgto, evento, numero (the voucher of event 5),
//     saldo (the amount typed, read for the till's cash rows);
//   - the context below carries what the main window and the workstation
//     know, and what the window read of the order when it opened
//     (orders/order/retrato_os.h), without which there is no context.
// baixa_os(contexto, desconto, percentual, juros) takes the window's
// discount amount (edtvldesconto), discount percentage (edtdesconto) and
// interest (edtvljuros) in that order.
//
// What it does, in order:
//   1. refuses an order whose stored status is 'B' (OsJaEncerrada), one
//      deleted, concluded or budgeted (shell::OsMudou: the settlement
//      admits an order in work alone), one whose customer, amounts, lines
//      or advances are no longer what the window read
//      (OsAlteradaNoFechamento, saying what changed), a voucher (event 5)
//      entered twice, unknown (no "cp" row of tipo 3 with its number) or
//      spent (baixado true) (ValeIndisponivel) and, when an instalment
//      (event 1) is present, reads the shop's filial and tolerancia as
//      integers: an empty or bad one raises EConvertError. Nothing has been
//      written yet in either case;
//   2. draws M = proximo_movimento and N = proximo_numero_cupom, then one
//      receivable number R = proximo_numero_cr per instalment, each in its
//      own short transaction (a failure later leaves these gaps, nothing
//      else);
//   3. writes the script "baixa_os_<moment>_<order padded to 9>.txt" in the
//      user's private folder of the temp folder (shell::pasta_privada,
//      mode 0600; the moment "yyyy-mm-dd-hh-mm-ss-zzz", a new file for
//      every run): the sale and its lines, the customer account when a
//      convênio is paid, the order's payment list, the cash, receivable and
//      till rows (pdv1, when the shop works with cash shifts), the vouchers
//      spent, and last the order set to 'B'. The sale's amounts and lines
//      are those read in step 1;
//   4. runs it in one transaction of the shop's database, after reading the
//      order's state, its customer, amounts, lines and advances and each
//      voucher again under the transaction lock: when another workstation
//      settled, deleted, concluded, budgeted or changed the order or spent
//      a voucher meanwhile, OsJaEncerrada, shell::OsMudou,
//      OsAlteradaNoFechamento or ValeIndisponivel and nothing written.
//      A sale therefore always covers the lines its order is closed with,
//      and a voucher is spent by one sale at most, the one its "cp" row
//      names (cupom);
//      A failing statement rolls everything back and is raised again;
//   5. after the commit, writes each receivable's note obscr_<R>.txt in the
//      data folder's "documentos" through the note port (a failed note is
//      not reported), and puts qros back on the order's record.
// Texts go into the statements through the literal builder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orders/order/portas_os.h"
#include "orders/order/recusas_baixa.h"
#include "orders/order/retrato_os.h"
#include "rules/clock.h"
#include "rules/dates.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// One row of "venda1", as the posting reads it (not the settlement
// window's PagamentoVenda: one name for two layouts in one program would
// let either's inline members serve the other).
struct PagamentoLancado {
  int registro = 0;  // its record number in "venda1", from 1
  std::optional<shell::Data> venc;
  double valor = 0;
  std::string forma;
  bool pgto = false;
  int evento = 0;
  std::string numero;  // the voucher's document (event 5)
  double saldo = 0;
};

// The payments of "venda1" in table order.
std::vector<PagamentoLancado> le_venda1(shell::Tdm& dm);

// What the posting is given. The window's reading is part of it from the
// start: a posting compares the order with the reading the clerk saw, never
// with one of its own taken later, which would pass a change made in
// between and post a sale over lines it never showed.
struct ContextoBaixa {
  ContextoBaixa(shell::Tdm& modulo, const RetratoOs& leitura) : dm(modulo), lido(leitura) {}
  // The reading must outlive the context: not a temporary.
  ContextoBaixa(shell::Tdm& modulo, RetratoOs&& leitura) = delete;

  shell::Tdm& dm;
  // The receivables' notes (none written when null).
  NotasOs* notas = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  // The main window: the logged user's code as text (empty: null), its
  // "post the convênio line by line" flag and the open shift.
  std::string quementrou;
  bool lancar_os_completa_convenio = false;
  int turno_numero = 0;
  // The workstation: its computer name and local IPv4.
  std::string nome_do_computador;
  std::string ip_local;
  // The window's amount due (edtvltotal); when unset, the order's total
  // plus the interest minus the discount, to two decimals.
  std::optional<double> vltotal;
  // What the window read of the order when it opened (le_retrato_os).
  const RetratoOs& lido;
};

struct ResultadoBaixa {
  double movimento = 0;             // M
  std::int32_t cupom = 0;           // N
  std::vector<std::int32_t> receber;  // R of each instalment, in order
  std::filesystem::path script;
};

ResultadoBaixa baixa_os(ContextoBaixa& contexto, double desconto, double percentual, double juros);

}  // namespace vortaq::orders
