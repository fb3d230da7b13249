// Tfrmbuscacnpjsefaz, "Consulta CNPJ na SEFAZ": the taxpayer register asked
// for a CNPJ in a federation unit; the first taxpayer of the answer fills
// the read-only result fields, which are the hand-over to the caller.
//
// "Consultar" applies the invoice settings (configura) and runs the query;
// any failure of either beeps, shows confirma_alerta with "* * *" and the
// message in its memo, and clears the results. An answer without taxpayers
// changes nothing. The CEP is shown with its eight digits, a leading zero
// kept. "ESC - Cancelar" clears every result (the CNPJ stays) and closes.
#pragma once

#include <functional>

#include "shell/company/cadastro_sefaz.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmbuscacnpjsefaz : public ui::TForm {
 public:
  Tfrmbuscacnpjsefaz(db::TComponent* Owner, TaxpayerRegisterClient& cliente,
                     std::function<void()> configura);
  std::string ClassName() const override { return "Tfrmbuscacnpjsefaz"; }

  ui::TShape* fundo;
  ui::TLabel* titulo;
  ui::TEdit* edtcnpj;
  ui::TEdit* edtuf;
  ui::TEdit* edtnome;
  ui::TEdit* edtfantasia;
  ui::TEdit* edtcep;
  ui::TEdit* edtendereco;
  ui::TEdit* edtnumero;
  ui::TEdit* edtcomplemento;
  ui::TEdit* edtbairro;
  ui::TEdit* edtcidade;
  ui::TEdit* edtie;
  ui::TButton* btconsultar;
  ui::TButton* btconfirmar;
  ui::TButton* btcancelar;

  void FormActivate(ui::TObject* Sender);
  void edtcnpjKeyPress(ui::TObject* Sender, ui::TKeyChar& Key);
  void edtcnpjKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void edtufKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void btconsultarClick(ui::TObject* Sender);
  void btconfirmarClick(ui::TObject* Sender);
  void btcancelarClick(ui::TObject* Sender);

 private:
  void LimpaResultado();

  TaxpayerRegisterClient& cliente_;
  std::function<void()> configura_;
};

}  // namespace vortaq::shell
