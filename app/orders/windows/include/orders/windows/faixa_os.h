// FaixaOs: the strip at the top of the order window's pages after the
// header, which repeats the order being edited, read-only: its number,
// date, customer code and name, telephone and situation on one line, the
// five identifiers with their captions on the next. It takes kAltura
// pixels; the page's own controls start below it.
//
// mostra reads the current row of the order list (qros). An order saved
// by this program carries no captions nor situation description of its
// own: the header's captions and situation stand in for empty ones.
#pragma once

#include <array>
#include <string>

#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::db {
class TDataSet;
}

namespace vortaq::orders {

class FaixaOs {
 public:
  static constexpr int kAltura = 58;

  // The strip's controls are named with sufixo, one strip a page.
  FaixaOs(ui::TForm& form, ui::TWinControl* pagina, const std::string& sufixo);

  void mostra(db::TDataSet& os, const std::array<std::string, 5>& rotulos_cabecalho,
              const std::string& situacao_cabecalho);

  ui::TEdit *edtnumero, *edtdata, *edtcodigo, *edtnome, *edtfone, *edtsituacao;
  std::array<ui::TLabel*, 5> lblid{};
  std::array<ui::TEdit*, 5> edtid{};
};

}  // namespace vortaq::orders
