// TEditValor: the edit of an amount (money, quantity, hours) in every
// window of the program.
//
// - Entering it, by key or by a click, selects its whole text: what is
//   typed replaces the amount shown, never adds to it ("0,00" and 1000
//   typed give "1000", not "0,001000").
// - Typing: a point becomes the comma; numerals, the comma and the
//   control keys get in, anything else is dropped.
// - Leaving it with a text that is no amount (valor_de_texto refuses it:
//   two commas, a pasted word): a beep and the message "Valor inválido:
//   ..." say so, and the edit gets back the text it had when
//   it was entered, before the window's own leave handler (OnExit) reads
//   it. A text is never turned into 0 behind the clerk's back.
//
// The window's handlers (OnEnter, OnExit, OnKeyPress) keep working: the
// selection and the check are the edit's own, not handlers it installs.
#pragma once

#include <string>

#include "ui/controls/standard.h"

namespace vortaq::shell {

class TEditValor : public ui::TEdit {
 public:
  explicit TEditValor(db::TComponent* owner);
  std::string ClassName() const override { return "TEditValor"; }

  void FilterChar(ui::TKeyChar& ch) override;
  void Entering() override;
  void Exiting() override;

  // The message shown for a text that is no amount.
  static std::string mensagem_invalido(const std::string& texto);

 private:
  std::string ao_entrar_;
  // Set on entering, until a key or a click.
  bool entrou_ = false;
};

}  // namespace vortaq::shell
