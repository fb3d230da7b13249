// Tfrmsenha, the password window "Segurança": a log-in name and a password
// (both typed in capitals, the password shown as "*"), or a badge: a code
// typed or scanned into the name that starts "56" and is a valid GTIN
// names the employee by his badge ("id") and logs him in at once.
//
// Enter in the name moves to the password, in the password presses
// "ENTER - Ok"; Esc closes; Up and Down move between the edits and the
// buttons. Enter, Esc and the double quote never reach the edits.
// "ENTER - Ok" checks the credential for acesso (usuarios.h) and closes
// the window whatever the answer: a refusal shows nothing of its own.
#pragma once

#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;

class Tfrmsenha : public ui::TForm {
 public:
  Tfrmsenha(db::TComponent* owner, Tdm& m);
  std::string ClassName() const override { return "Tfrmsenha"; }

  ui::TShape* fundo;
  ui::TShape* Shape1;
  ui::TLabel* Label1;  // the heading
  ui::TLabel* Label2;
  ui::TLabel* Label3;
  ui::TEdit* edtuser;
  ui::TEdit* edtsenha;
  ui::TSpeedButton* btok;
  ui::TSpeedButton* btcancela;

  int acesso = 0;
  bool autorizado = false;
  int quem = 0;
  std::string nomequem;

  void FormActivate(db::TObject* sender);
  void EditKeyDown(ui::TEdit* edit, ui::Word& key);
  void EditKeyPress(ui::TKeyChar& key);
  void btokClick(db::TObject* sender);
  void btcancelaClick(db::TObject* sender);

 private:
  // The badge test of an Enter: true when it ran (found or not).
  bool Cracha();
  Tdm& m_;
};

}  // namespace vortaq::shell
