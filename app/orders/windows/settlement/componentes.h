// What the settlement's windows share in building their controls: a
// control placed on its parent, a caption, an amount edit (right-aligned,
// a point typed becomes a comma, only digits, comma and Backspace), the
// digits-only filter and the bold heading.
#pragma once

#include <string>

#include "orders/windows/controles.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::orders::fechamento {

using controles::Faz;
using controles::Rotulo;

ui::TLabel* Titulo(ui::TForm* form, const std::string& texto, int largura);
// An amount edit (shell::TEditValor when editavel); editavel false
// disables it.
ui::TEdit* Valor(ui::TForm* form, ui::TWinControl* pai, const std::string& nome, int left, int top,
                 int width, bool editavel);
// The key filters.
void SoDigitos(ui::TKeyChar& c);
bool Letra(ui::TKeyChar c);

}  // namespace vortaq::orders::fechamento
