/*
 * Builds the labels, buttons, edits and background of the setup windows with one look, and saves
 * dataset rows. The makers take the form first and the visual parent second, and return the
 * pointer that the windows keep. grava_linha runs the caller's work in a transaction and passes a
 * failure on after dropping the pending edit.
 */
#include "controles.h"

#include "shell/scripts/transaction.h"

namespace vortaq::shell::setup {

using namespace vortaq::ui;

TLabel* Rotulo(TForm* form, TWinControl* pai, const std::string& texto, int left, int top) {
  auto* l = NewControl<TLabel>(form, pai, "", left, top, 100, 18);
  TFont f;
  f.Bold = true;
  f.Color = clNavy;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

TButton* Botao(TForm* form, TWinControl* pai, const char* nome, const std::string& texto,
               int left, int top, int width) {
  auto* b = NewControl<TButton>(form, pai, nome, left, top, width, 30);
  b->SetCaption(texto);
  return b;
}

TEdit* Edit(TForm* form, TWinControl* pai, const char* nome, const std::string& rotulo, int left,
            int top, int width, int tamanho, TEditCharCase caixa) {
  // The label takes the given top and the edit goes 19 below it: with top 22 the edit spans 41 to
  // 67.
  if (!rotulo.empty()) Rotulo(form, pai, rotulo, left, top);
  auto* e = NewControl<TEdit>(form, pai, nome, left, top + 19, width, 26);
  e->SetMaxLength(tamanho);
  e->SetCharCase(caixa);
  return e;
}

TShape* Fundo(TForm* form, int width, int height) {
  auto* fundo = NewControl<TShape>(form, form, "fundo", 0, 0, width, height);
  fundo->SetBrushColor(clCream);
  fundo->SetPenColor(clNavy);
  fundo->SetPenWidth(2);
  return fundo;
}

TLabel* Titulo(TForm* form, TWinControl* pai, const std::string& texto, int top, int width) {
  return NewHeading(form, pai, "lbltitulo", texto, {0, top, width, 30});
}

// Takes the edit's single OnKeyPress slot, replacing a handler set earlier. Enter (13) and Esc
// (27) are dropped as characters too.
void SemAspas(TEdit* e) {
  e->OnKeyPress = [](TObject*, TKeyChar& ch) {
    if (ch == '\'' || ch == '"' || ch == 13 || ch == 27) ch = 0;
  };
}

void grava_linha(components::TVORTAQDatabase& banco, components::TVORTAQTable& tabela,
                 const std::function<void()>& trabalho) {
  try {
    em_transacao(banco, trabalho);
  } catch (...) {
    // The work may fail before Edit or Append, or after Post, when there is no pending edit to
    // cancel, so the state is checked first.
    if (tabela.State() == db::dsEdit || tabela.State() == db::dsInsert) tabela.Cancel();
    throw;
  }
}

}  // namespace vortaq::shell::setup
