// ControleItem: the material line window without its window. It holds the
// texts of the window's fields; the window copies them in before a command
// and shows them after it, focusing the field named by foco.
//
// The line belongs to the current order of qros; novo (set before ativa)
// adds a line, otherwise the current row of os1 is changed.
//
// Save (salva): the line's statements go into a script file "item_os_..."
// of the temp folder (a new file for every save, also within one second)
// and run in one transaction: for a changed line the old line given back
// and deleted, then the new line inserted and its stock taken (see
// orders/order/estoque_os.h; an order that is a budget, status_baixar 2,
// moves nothing), then the order's totals written from its lines. The
// statements are written inside the transaction from the stored order and
// the stored old line: an order settled or deleted, or a changed line
// deleted, on another workstation raises shell::OsMudou. A failure rolls everything back and is raised.
#pragma once

#include <string>

#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposItem {
  std::string edtref, edtcodigo, edtbarra, edtdescricao, edtun, edtmarca, edtlinha;
  std::string edtqtde, edtvalor, edttotal, edtcusto, edtcustototal;
  std::string edtserie, edtobs, edtfunc, edtnomefunc;
};

class ControleItem {
 public:
  ControleItem(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});

  bool novo = true;
  bool digitou = false;
  CamposItem campos;
  std::string foco;

  void ativa();
  // Enter in the reference field; the button beside it.
  void referencia_enter();
  void busca_produto_botao();
  // True when a product became current in tblprod (low-stock warning given).
  bool busca_produto(std::string texto, bool similar);
  void funcionario_enter();
  // The totals (sale and cost) from the quantity, price and cost as they
  // stand; the window runs it after every command, so that what a search
  // fills counts as typed.
  void totaliza();
  // Leaving a field: amounts reformatted, totals recomputed.
  void sai_campo();
  // True when the line was written (the window closes); the totals written
  // are recomputed, never the fields'.
  bool salva();

 private:
  void copia_produto(bool un_padrao);
  void aviso_sugestao_valor();
  void bipe();
  bool mensagem(const std::string& texto, int tipo);

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
  shell::Oficina oficina_;
};

// The current os1 row given back to stock as stored (unless the stored
// order is a budget) and deleted, and the order's totals written, in one
// transaction; an order settled or deleted, or the line deleted, on another
// workstation raises shell::OsMudou.
void apaga_linha_material(shell::Tdm& dm);

}  // namespace vortaq::orders
