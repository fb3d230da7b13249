// Tfrmdetalhes, "Descontos": the settlement's discount window over its
// controller (orders/settlement_window/controle_desconto.h). Leaving the
// percentage, the discount amount or the net recomputes the other two;
// "ENTER - Ok" (or Enter in the net) writes them back to the settlement
// (modal result mrOk), "ESC - Voltar" or Esc leaves it as it was.
// Enter and Down move on, Up back; a point typed becomes a comma and
// only digits, comma and Backspace are taken.
#pragma once

#include "orders/settlement_window/controle_desconto.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

class Tfrmdetalhes : public ui::TForm {
 public:
  Tfrmdetalhes(db::TComponent* Owner, CamposFechamento& fechamento);
  std::string ClassName() const override { return "Tfrmdetalhes"; }

  ui::TEdit *edtvenda, *edtdesconto, *edtvldesconto, *edtliquido;
  ui::TButton *btok, *btvoltar;

 private:
  void Comando(void (ControleDesconto::*comando)());
  void Mostra();

  ControleDesconto controle_;
  bool mostrando_ = false;
  bool entrou_ = false;
};

}  // namespace vortaq::orders
