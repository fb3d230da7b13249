// ControleFechamento: the settlement window of the current order of qros
// without its window. It holds the texts of the window's fields (amounts
// as formata_valor writes them); the window copies them in before a
// command and shows them after it, focusing the field named by foco.
//
// Opening (ativa, first time): an order already settled (status 'B') is
// refused ("Esta operação não é permitida em item que não é OS !") and the
// window closes, as is one that the stored order shows another workstation
// has settled, deleted, concluded or budgeted (shell/workflow/order_state.h,
// its message); otherwise the order is read as stored (its amounts, lines
// and advances: orders/order/retrato_os.h, never the list's older row),
// "venda1" is emptied and takes one paid row per advance read (event 6),
// and the amounts come from that reading: due = total, payments = the
// advances' sum, the payment proposed = the balance.
//
// A payment (pgto_enter, or a shortcut letter with a positive amount):
// the form is asked for when none is chosen (TEF forms are reached only
// by their letters); event 1 opens the instalment panel, 2..4 (TEF) is
// refused while a payment of event 2 or above exists, 5 opens the voucher
// window, any other event is recorded as paid. Payments reaching the
// amount due leave a change and move to "Encerrar operação"; otherwise the
// balance is proposed.
//
// The instalment panel (edtjuro .. edtpartida): Enter in "Início" splits
// the payment (desdobramento.h) into "venda1" rows of event 1 and adds
// the plan's interest to the interest already charged.
//
// Finish (encerra): payments below the amount due are refused; the part
// on credit (events 1 and 7) must fit the customer's limit, or a password
// for access 237 lets it exceed it; then the posting, the question
// "Imprimir a OS ?!" and the print of the workstation's model; the window
// closes (fechar) and the main window's list is reloaded. A voucher the
// posting refuses (spent meanwhile by another sale) leaves the payments
// with a message, and the balance is proposed again: the window stays
// open for another form. An order the posting finds settled, deleted,
// concluded or budgeted meanwhile is refused with its message, and the
// window closes with the list reloaded. An order whose lines, amounts,
// customer or advances another workstation changed while the window was
// open is refused with what changed, and the window reads the order again
// as on its first opening (the payments entered are dropped).
#pragma once

#include <optional>
#include <string>

#include "orders/order/retrato_os.h"
#include "orders/settlement_window/portas_fechamento.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposFechamento {
  std::string edtvltotal, edtpgto, edtpagamento, edttroco;
  std::string edtvenda, edtvljuros, edtvldesconto, edtdesconto, edtliquido, edtsaldo;
  std::string edtformapgto;
  // The instalment panel.
  std::string edtjuro, edtdesdobra, edtqtde = "0", edtperiodo = "0", edtpartida = "0";
};

class ControleFechamento {
 public:
  ControleFechamento(shell::Tdm& dm, const PortasFechamento& portas);

  bool entrou = false;
  CamposFechamento campos;
  std::string foco;
  bool painel = false;    // the instalment panel is shown
  bool detalhes = false;  // the detail strip (gross, interest, discount)
  bool fechar = false;    // the window is to close

  void ativa();
  void pgto_enter();
  // A letter typed in the payment amount.
  void atalho(char letra);
  void sai_pgto();
  // F5 - Descontos.
  void descontos();
  // "Encerrar operação".
  void encerra();
  // "ESC - Cancelar": nothing is written; the list is reloaded.
  void cancela();

  // The panel's commands.
  void desdobra_enter();
  void busca_plano();
  void partida_enter();
  void painel_esc();
  void sai_painel();
  // Entering the payment amount or the finish button hides the panel.
  void entra_pgto() { painel = false; }

  shell::Oficina& oficina() { return oficina_; }

 private:
  void registra(double valor, int evento, bool tef);
  void compara(bool tef);
  void mostra_detalhes();
  void preenche_plano();
  void reseta_painel();
  // The opening again, as the first time.
  void reabre();
  void imprime(const std::string& numero);
  std::string forma_por_atalho(char letra);
  void bipe();
  bool mensagem(const std::string& texto, int tipo = 0);
  shell::Data hoje() const;

  shell::Tdm& dm_;
  PortasFechamento portas_;
  shell::Oficina oficina_;
  // The order as read at the opening: what the amounts shown and the
  // posting stand on.
  std::optional<RetratoOs> lido_;
};

}  // namespace vortaq::orders
