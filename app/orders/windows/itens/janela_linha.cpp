// The line windows' frame and command loop (see orders/windows/janela_linha.h).
#include "orders/windows/janela_linha.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Faz;

JanelaLinha::JanelaLinha(db::TComponent* Owner, shell::Tdm& dm, db::TDataSet& linhas,
                         const Moldura& m)
    : TForm(Owner), dm_(dm) {
  SetName(m.nome);
  SetCaption(m.legenda);
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(800, m.altura);
  KeyPreview = true;

  lbltitulo = NewHeading(this, this, "lbltitulo", m.titulo, {0, 6, 800, 30});

  auto* grupo = Faz<TPanel>(this, this, "pnlos", 4, 40, 792, 100);
  painel = linha::FazPainelOs(this, grupo, 4, 792);
  pnlitem = Faz<TPanel>(this, this, "pnlitem", 4, 146, 792, m.altura_item);

  btsalva = Faz<TButton>(this, this, "btsalva", 484, m.altura - 50, 150, 40);
  btsalva->SetCaption(m.salvar);
  btcancela = Faz<TButton>(this, this, "btcancela", 642, m.altura - 50, 150, 40);
  btcancela->SetCaption("ESC - Cancelar");

  OnActivate = [this](TObject*) {
    if (ativado_) return;
    ativado_ = true;
    linha::MostraPainelOs(painel, resumo_da_os(dm_));
    Comando([this] { ativa(); });
  };
  OnClose = [&linhas](TObject*, TCloseAction&) {
    linhas.Close();
    linhas.Open();
    linhas.Last();
  };
  OnKeyDown = [this](TObject*, Word& k, TShiftState sh) {
    if (k == VK_ESCAPE) {
      k = 0;
      SetModalResult(mrCancel);
    } else if (Tecla(k, sh)) {
      k = 0;
    }
  };
  btsalva->OnClick = [this](TObject*) {
    bool salvo = false;
    Comando([&] { salvo = salva(); });
    if (salvo) SetModalResult(mrOk);
  };
  btcancela->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
}

void JanelaLinha::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  Totaliza();
  DoControle();
}

void JanelaLinha::DoControle() {
  mostrando_ = true;
  MostraCampos();
  std::string& f = foco();
  if (!f.empty()) {
    const std::string alvo = f;
    f.clear();
    if (auto* c = dynamic_cast<TControl*>(FindControl(alvo))) c->SetFocus();
  }
  mostrando_ = false;
}

void JanelaLinha::Move(TObject* s, Word& k, bool enter) {
  if ((enter && k == VK_RETURN) || k == VK_DOWN || k == VK_UP) {
    const bool frente = k != VK_UP;
    k = 0;
    SelectNext(dynamic_cast<TControl*>(s), frente);
  }
}

void JanelaLinha::BuscaComEnter(TEdit* e, std::function<void()> busca) {
  e->OnKeyDown = [this, busca = std::move(busca)](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando(busca);
      return;
    }
    Move(s, k, false);
  };
}

void JanelaLinha::AvancaComEnter(TControl* e) {
  e->OnKeyDown = [this](TObject* s, Word& k, TShiftState) { Move(s, k, true); };
}

void JanelaLinha::SaiComando(TControl* e, std::function<void()> sai) {
  e->OnExit = [this, sai = std::move(sai)](TObject*) {
    if (mostrando_) return;
    Comando(sai);
  };
}

}  // namespace vortaq::orders
