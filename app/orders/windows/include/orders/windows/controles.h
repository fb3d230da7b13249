// What the order subsystem's windows share in building their controls on
// the form layer: a control placed on its parent, a caption, and the
// typing rules of amount and code fields, and the run of a command over a
// window's controller.
#pragma once

#include <functional>
#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::orders::controles {

// The windows' short name for ui::NewControl (ui/forms/new_control.h).
template <class T>
T* Faz(ui::TForm* form, ui::TWinControl* pai, const std::string& nome, int left, int top,
       int width, int height) {
  return ui::NewControl<T>(form, pai, nome, left, top, width, height);
}

ui::TLabel* Rotulo(ui::TForm* form, ui::TWinControl* pai, const std::string& nome,
                   const std::string& texto, int left, int top, int width);

// Amounts: a point becomes a comma; only digits, the comma and backspace.
void FiltroValor(ui::TObject*, ui::TKeyChar& c);
// Codes: only digits and backspace.
void FiltroDigitos(ui::TObject*, ui::TKeyChar& c);

// A window's command over its controller: the fields copied in (para), the
// command run, the controller's state shown again (de) even when the
// command fails, whose error then goes to the program's error box.
void Comando(const std::function<void()>& para, const std::function<void()>& comando,
             const std::function<void()>& de);

}  // namespace vortaq::orders::controles
