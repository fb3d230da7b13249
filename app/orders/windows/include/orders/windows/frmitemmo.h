// Tfrmitemmo, "Serviços": the labour line window over its controller
// (orders/order/controle_itemmo.h), which holds the rules, on the line
// windows' frame (orders/windows/janela_linha.h). The caller sets novo
// (through controle()) and shows it modally over the current order of
// qros, whose number, date, customer, identifiers and situation it shows
// read-only.
//
// Keys: Enter in the employee or service code looks it up (empty: the
// search window); Enter and Down move on and Up back in the other fields;
// F2 anywhere goes to the notes, where Ctrl+W goes to "Salvar"; Esc
// cancels. The codes take digits and backspace; quantity, value and time
// take digits, the comma (a point becomes one) and backspace; the hours
// field is masked "99:99"; description and unit never take Enter, Esc or
// the double quote. Leaving a field recomputes the total and shows the
// time as hours; leaving the hours field sets the time from them. Closed
// either way, os2 is left reopened on its last row.
#pragma once

#include <memory>

#include "orders/order/controle_itemmo.h"
#include "orders/windows/janela_linha.h"
#include "ui/controls/mask_edit.h"

namespace vortaq::orders {

class Tfrmitemmo : public JanelaLinha {
 public:
  Tfrmitemmo(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas);
  ~Tfrmitemmo() override;
  std::string ClassName() const override { return "Tfrmitemmo"; }

  ControleItemMo& controle() { return *controle_; }

  ui::TEdit *edtcodigo, *edtnome, *edtmo, *edtdescricao, *edtun;
  ui::TEdit *edtqtde, *edtvalor, *edttotal, *edttempo;
  ui::TMaskEdit* edthora;
  ui::TMemo* edtobs;
  ui::TButton *btfunc, *btservico;

  void ParaControle() override;

 private:
  void ativa() override { controle_->ativa(); }
  bool salva() override { return controle_->salva(); }
  std::string& foco() override { return controle_->foco; }
  void Totaliza() override { controle_->totaliza(); }
  void MostraCampos() override;
  bool Tecla(ui::Word& k, ui::TShiftState sh) override;
  void Liga();

  std::unique_ptr<ControleItemMo> controle_;
};

}  // namespace vortaq::orders
