// Tfrmavisoaniver: the birthday notice (caption "Atenção Aniversário
// Próximo", centred on the screen, 690 x 288). Its activation shows the
// current row of the customer dataset it is given (the data module's
// customers): "Data de nascimento é: " and the text of dtnascim, codigo and
// nome. "ESC - Voltar" (the button or Esc) closes it.
#pragma once

#include <string>

#include "db/datasets/data_set.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::ui {

class Tfrmavisoaniver : public TForm {
 public:
  // cliente: the customers, on the customer to show; kept, not owned.
  explicit Tfrmavisoaniver(db::TDataSet* cliente, TComponent* owner = nullptr);
  std::string ClassName() const override { return "Tfrmavisoaniver"; }

  TShape* Shape1;
  TShape* Shape2;
  TShape* Shape3;
  TLabel* titulo;
  TLabel* lbcodigo;
  TLabel* lbnome;
  TEdit* Edit1;
  TEdit* Edit2;
  TPanel* Panel1;
  TLabel* Label1;
  TLabel* Label4;
  TSpeedButton* btvolta;

  void FormActivate(TObject* sender);
  void FormKeyDown(TObject* sender, Word& key, TShiftState shift);
  void btvoltaClick(TObject* sender);

 private:
  db::TDataSet* cliente_;
};

}  // namespace vortaq::ui
