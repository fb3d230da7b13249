// ControleItemMo: the labour line window without its window. The line
// belongs to the current order of qros; novo (set before ativa) adds a
// line to os2, otherwise the current row of os2 is changed. Labour moves
// no stock. The time is kept both as decimal hours (edttempo) and as
// "hh:mm" (edthora), converted as orders/order/horas_os.h says.
#pragma once

#include <string>

#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposItemMo {
  std::string edtcodigo, edtnome, edtmo, edtdescricao, edtun;
  std::string edtqtde, edtvalor, edttotal, edttempo, edthora, edtobs;
};

class ControleItemMo {
 public:
  ControleItemMo(shell::Tdm& dm, const PortasOs& portas);

  bool novo = true;
  CamposItemMo campos;
  std::string foco;

  void ativa();
  void funcionario_enter();
  void servico_enter();
  // The total from the quantity and the price as they stand; the window
  // runs it after every command, so that a price or quantity filled by a
  // search counts as one typed.
  void totaliza();
  // Leaving any field but the notes and the hours field: the amounts in
  // their form, and the total.
  void sai_campo();
  // Leaving the hours field.
  void sai_hora();
  // True when the line was written (the window closes); the total written
  // is the quantity times the price, never the field's. Written with the
  // order's totals in one transaction, after the stored order is read
  // again: an order deleted or settled, or a changed line deleted, on
  // another workstation raises shell::OsMudou and writes nothing.
  bool salva();

 private:
  void bipe();
  void mensagem(const std::string& texto);

  shell::Tdm& dm_;
  PortasOs portas_;
};

}  // namespace vortaq::orders
