// The settlement windows' shared controls (see settlement/componentes.h).
#include "componentes.h"
#include "shell/workflow/amount_edit.h"

#include <QLineEdit>

namespace vortaq::orders::fechamento {

using namespace vortaq::ui;

TLabel* Titulo(TForm* form, const std::string& texto, int largura) {
  return NewHeading(form, form, "lbltitulo", texto, {0, 6, largura, 30});
}

TEdit* Valor(TForm* form, TWinControl* pai, const std::string& nome, int left, int top, int width,
             bool editavel) {
  // Only an amount typed in is checked; the others show one.
  TEdit* e = editavel ? static_cast<TEdit*>(Faz<shell::TEditValor>(form, pai, nome, left, top, width, 28))
                      : Faz<TEdit>(form, pai, nome, left, top, width, 28);
  TFont f;
  f.Size = 12;
  f.Bold = true;
  e->SetFont(f);
  if (auto* linha = qobject_cast<QLineEdit*>(e->Widget())) linha->setAlignment(Qt::AlignRight);
  e->SetEnabled(editavel);
  return e;
}


void SoDigitos(TKeyChar& c) { controles::FiltroDigitos(nullptr, c); }

bool Letra(TKeyChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace vortaq::orders::fechamento
