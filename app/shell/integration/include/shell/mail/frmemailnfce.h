// Tfrmemailnfce, "Envio de email": the user checks the address, subject,
// text and attachments of a message before it is sent, and may store the
// address in the customer's register.
//
// The caller sets assunto, arquivos_anexo, cliente (the customer's codigo,
// or "" for no registered customer), tipo_de_email and corpo, then shows it
// modally. The first activation (entrou) fills the window: the customer is
// located in the data module's tblcli, whose current row the customer
// fields show, and the address proposed is its email_nfe, else its email.
// Without a customer a panel covers those fields.
//
// Sending: an empty address is refused; a failed send shows its message
// and the window stays open; after a successful send, with "F2" checked,
// a registered customer other than code 1 gets the address in email_nfe,
// and in email when that was empty, in one transaction of dbdados; then
// the window closes.
#pragma once

#include <string>
#include <vector>

#include "ui/controls/controls.h"
#include "ui/data/db_controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;
class Tdmacbr;

class Tfrmemailnfce : public ui::TForm {
 public:
  Tfrmemailnfce(db::TComponent* Owner, Tdm& modulo, Tdmacbr& integracao);
  std::string ClassName() const override { return "Tfrmemailnfce"; }

  std::string assunto;
  std::vector<std::string> arquivos_anexo;
  std::string cliente;
  int tipo_de_email = 0;
  std::vector<std::string> corpo;
  bool entrou = false;

  ui::TLabel* lbltitulo;
  ui::TLabel* lblemail;
  ui::TEdit* edtemail;
  ui::TLabel* lblcodigo;
  ui::TLabel* lblnome;
  ui::TLabel* lblfantasia;
  ui::TDBText* dbcodigo;
  ui::TDBText* dbnome;
  ui::TDBText* dbfantasia;
  ui::TPanel* painel;
  ui::TLabel* lblassunto;
  ui::TEdit* edtassunto;
  ui::TLabel* lblcorpo;
  ui::TMemo* edtcorpo;
  ui::TLabel* lblanexos;
  ui::TListBox* anexos;
  ui::TButton* btadicionar;
  ui::TButton* btremover;
  ui::TCheckBox* cbsalvar;
  ui::TButton* btenviar;
  ui::TButton* btcancelar;

  void FormActivate(ui::TObject* Sender);
  void edtemailKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void edtassuntoKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void btadicionarClick(ui::TObject* Sender);
  void btremoverClick(ui::TObject* Sender);
  void btenviarClick(ui::TObject* Sender);
  void btcancelarClick(ui::TObject* Sender);

 private:
  void ReiniciaClientes();

  Tdm& dm_;
  Tdmacbr& integracao_;
};

}  // namespace vortaq::shell
