// Tfrmfimg, "Fechamento de venda": the settlement window of the current
// order over its controller (orders/settlement_window/controle_fechamento.h),
// which holds the rules; the window copies its fields into the controller
// before each command and shows the controller's fields, panel, detail
// strip and focus after it, and closes when the controller says so.
//
// Keys: in "Valor R$" Enter enters the payment, a letter picks the form of
// that shortcut (and with an amount enters it at once), F5 the discounts,
// Esc cancels, Up/Down move; a point typed becomes a comma and only
// digits, comma and Backspace are taken. On "Encerrar operação" Enter and
// Down move on, Up back, F5 and Esc as above; Space or a click finishes.
// In the instalment panel Enter moves on ("Parcelamento" looks its plan
// up, "Início" adds the instalments), Up/Down move from field to field
// (past the plan's "..." button), Esc resets it.
#pragma once

#include <memory>

#include "orders/settlement_window/controle_fechamento.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::orders {

class Tfrmfimg : public ui::TForm {
 public:
  Tfrmfimg(db::TComponent* Owner, shell::Tdm& dm, const PortasFechamento& portas);
  ~Tfrmfimg() override;
  std::string ClassName() const override { return "Tfrmfimg"; }

  ControleFechamento& controle() { return *controle_; }

  ui::TLabel* lbltitulo;
  ui::TDBGrid* dbgridpgto;
  ui::TEdit *edtvltotal, *edtpagamento, *edttroco, *edtpgto;
  ui::TEdit* edtformapgto;
  ui::TPanel* pn1;
  ui::TLabel *t1, *t2, *t3;
  ui::TEdit *edtvenda, *edtvljuros, *edtvldesconto;
  ui::TEdit *edtdesconto, *edtliquido, *edtsaldo;
  ui::TPanel* painel;
  ui::TEdit *edtjuro, *edtdesdobra, *edtqtde, *edtperiodo, *edtpartida;
  ui::TButton* btbuscapgto;
  ui::TButton *btok, *btdetalhes, *btcancela;

  void ParaControle();
  void DoControle();

 private:
  void Comando(const std::function<void()>& comando);
  void Liga();

  std::unique_ptr<ControleFechamento> controle_;
  bool mostrando_ = false;
};

}  // namespace vortaq::orders
