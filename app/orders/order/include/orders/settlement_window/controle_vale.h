// ControleVale: the voucher window ("Pagamento com VALE COMPRAS") of the
// settlement without its window. A voucher is a row of "cp" of tipo 3
// that is not spent (baixado not true), found by its number on the index
// "documento"; its whole value pays. A voucher already entered in this
// settlement is refused like an unknown one ("Documento não encontrado
// !!"): it stays unspent until the posting, so taking it twice would pay
// twice.
// ok appends its "venda1" row (event 5, not paid yet, numero = the
// voucher), clears the settlement's form and sets its payment amount to
// 0,00; true when it did (the window closes), otherwise "Falta dados para
// realizar a operação !!".
#pragma once

#include <string>

#include "orders/settlement_window/portas_fechamento.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class ControleVale {
 public:
  ControleVale(shell::Tdm& dm, const PortasFechamento& portas, CamposFechamento& fechamento);

  std::string edtvale, edtcodigo, edtnome, edtdata, edtvalor, edtforma;
  std::string foco;

  void ativa();
  void vale_enter();
  bool ok();

 private:
  void bipe();

  std::string achado_;  // the number of the voucher found

  shell::Tdm& dm_;
  PortasFechamento portas_;
  CamposFechamento& fechamento_;
};

}  // namespace vortaq::orders
