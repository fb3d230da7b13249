// How the order's line windows (material, labour) and the execution page
// build their controls on the form layer: a control placed on its parent,
// a caption over an edit, the "..." search button, the typing rules of
// their fields, and the read-only panel of the order a line belongs to.
#pragma once

#include <array>
#include <string>

#include "orders/order/resumo_os.h"
#include "orders/windows/controles.h"
#include "ui/controls/containers.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::orders::linha {

using controles::Faz;
using controles::FiltroDigitos;
using controles::FiltroValor;
using controles::Rotulo;

// A caption ("lbl" + name) over its edit.
template <class T = ui::TEdit>
T* Campo(ui::TForm* form, ui::TWinControl* pai, const std::string& nome, const std::string& rotulo,
         int left, int top, int width, int tamanho, ui::TEditCharCase caixa = ui::ecUpperCase) {
  Rotulo(form, pai, "lbl" + nome, rotulo, left, top, width + 60);
  auto* e = Faz<T>(form, pai, nome, left, top + 18, width, 24);
  if (tamanho > 0) e->SetMaxLength(tamanho);
  e->SetCharCase(caixa);
  return e;
}

ui::TButton* Reticencias(ui::TForm* form, ui::TWinControl* pai, const std::string& nome, int left,
                         int top);

// Texts: Enter, Esc and the double quote are never typed.
void FiltroTexto(ui::TObject*, ui::TKeyChar& c);
// An amount entered is selected whole, so typing replaces it.
void SelecionaAoEntrar(ui::TEdit* e);

// The order's panel at the top of a line window.
struct PainelOs {
  ui::TEdit *numero, *data, *codigo, *nome, *telefone, *situacao;
  std::array<ui::TLabel*, 5> rotulos;
  std::array<ui::TEdit*, 5> ids;
};
PainelOs FazPainelOs(ui::TForm* form, ui::TWinControl* pai, int top, int largura);
void MostraPainelOs(PainelOs& p, const ResumoOs& r);

}  // namespace vortaq::orders::linha
