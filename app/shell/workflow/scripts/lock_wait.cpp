// The window that waits for data another workstation holds; the contract
// is in shell/scripts/lock_wait.h.
#include "shell/scripts/lock_wait.h"

#include <memory>

#include "shell/settings/lock_waits.h"

namespace vortaq::shell {

namespace {

template <class T>
T* PoeControle(ui::TForm* form, const char* name, int left, int top, int width, int height) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetParent(form);
  c->SetBounds(left, top, width, height);
  return c;
}

ui::TLabel* LinhaCentrada(ui::TForm* form, const char* name, int top, int altura, bool negrito) {
  auto* l = PoeControle<ui::TLabel>(form, name, 16, top, 608, 30);
  l->SetAutoSize(false);
  l->SetAlignment(ui::taCenter);
  ui::TFont f;
  f.Height = altura;
  f.Bold = negrito;
  l->SetFont(f);
  return l;
}

}  // namespace

Tfrmesperatrava::Tfrmesperatrava(std::function<bool()> tenta, ui::TComponent* owner)
    : ui::TForm(owner), tenta_(std::move(tenta)) {
  SetName("frmesperatrava");
  SetCaption("Atenção");
  SetBorderStyle(ui::bsSingle);
  SetBorderIcons({});
  SetPosition(ui::poMainFormCenter);
  SetClientSize(640, 200);

  painel = PoeControle<ui::TShape>(this, "painel", 0, 0, 640, 200);
  painel->SetBrushColor(ui::clCream);
  aviso1 = LinhaCentrada(this, "aviso1", 32, 20, true);
  aviso1->SetCaption("Os dados estão sendo usados por outra estação.");
  aviso2 = LinhaCentrada(this, "aviso2", 76, 18, false);
  aviso2->SetCaption("Aguardando a liberação para salvar...");
  btdesiste = PoeControle<ui::TSpeedButton>(this, "btdesiste", 439, 140, 185, 41);
  btdesiste->SetCaption("ESC - Desistir");
  tentativas = new ui::TTimer(this);
  tentativas->SetName("tentativas");
  tentativas->SetInterval(espera_trava().pausa_ms);

  OnKeyDown = [this](ui::TObject* s, ui::Word& key, ui::TShiftState shift) { FormKeyDown(s, key, shift); };
  btdesiste->OnClick = [this](ui::TObject* s) { btdesisteClick(s); };
  tentativas->OnTimer = [this](ui::TObject* s) { tentativasTimer(s); };
}

void Tfrmesperatrava::tentativasTimer(ui::TObject*) {
  if (ModalResult() != ui::mrNone) return;
  // No tick while an attempt waits inside the engine.
  tentativas->SetEnabled(false);
  try {
    if (tenta_()) {
      SetModalResult(ui::mrOk);
      return;
    }
  } catch (...) {
    falha = std::current_exception();
    SetModalResult(ui::mrAbort);
    return;
  }
  tentativas->SetEnabled(true);
}

void Tfrmesperatrava::btdesisteClick(ui::TObject*) {
  tentativas->SetEnabled(false);
  SetModalResult(ui::mrCancel);
}

void Tfrmesperatrava::FormKeyDown(ui::TObject*, ui::Word& key, ui::TShiftState) {
  if (key == ui::VK_ESCAPE) btdesiste->Click();
}

bool aguarda_trava(const std::function<bool()>& tenta) {
  auto janela = std::make_unique<Tfrmesperatrava>(tenta);
  const ui::TModalResult r = janela->ShowModal();
  if (janela->falha) std::rethrow_exception(janela->falha);
  return r == ui::mrOk;
}

}  // namespace vortaq::shell
