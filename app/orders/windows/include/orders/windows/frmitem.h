// Tfrmitem, "Material da OS": the material line window over its controller
// (orders/order/controle_item.h), which holds the rules, on the line
// windows' frame (orders/windows/janela_linha.h). The caller sets novo
// (through controle()) and shows it modally over the current order of
// qros, whose number, date, customer, identifiers and situation it shows
// read-only.
//
// Keys: Enter in "Referência" finds the product (".42" the similarity group
// 000042; empty: the product search), in the employee code the employee;
// Enter in the quantity or a text field moves on, in "Valor R$" to
// "&Salvar"; Up and Down move in the reference and employee fields; Esc
// anywhere cancels. In the reference a comma becomes a point and the
// apostrophe is never typed; the amounts take digits, the comma (a point
// becomes one) and backspace; the text fields never take Enter, Esc or the
// double quote. Leaving a field reformats the amounts and recomputes the
// totals. Closed either way, os1 is left reopened on its last row.
#pragma once

#include <memory>

#include "orders/order/controle_item.h"
#include "orders/windows/janela_linha.h"

namespace vortaq::orders {

class Tfrmitem : public JanelaLinha {
 public:
  Tfrmitem(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});
  ~Tfrmitem() override;
  std::string ClassName() const override { return "Tfrmitem"; }

  ControleItem& controle() { return *controle_; }

  ui::TEdit *edtref, *edtcodigo, *edtbarra, *edtdescricao, *edtun, *edtmarca, *edtlinha;
  ui::TEdit *edtqtde, *edtvalor, *edttotal, *edtcusto, *edtcustototal;
  ui::TEdit *edtserie, *edtobs, *edtfunc, *edtnomefunc;
  ui::TButton *btref, *btfunc;

  void ParaControle() override;

 private:
  void ativa() override { controle_->ativa(); }
  bool salva() override { return controle_->salva(); }
  std::string& foco() override { return controle_->foco; }
  void Totaliza() override { controle_->totaliza(); }
  void MostraCampos() override;
  void Liga();

  std::unique_ptr<ControleItem> controle_;
};

}  // namespace vortaq::orders
