// The labour line window (see orders/windows/frmitemmo.h).
#include "orders/windows/frmitemmo.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "shell/rules/texts.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Campo;
using linha::Faz;

Tfrmitemmo::Tfrmitemmo(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas)
    : TForm(Owner), dm_(dm), controle_(std::make_unique<ControleItemMo>(dm, portas)) {
  SetName("frmitemmo");
  SetCaption("Serviços");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(800, 520);
  KeyPreview = true;

  lbltitulo = Faz<TLabel>(this, this, "lbltitulo", 0, 6, 800, 30);
  lbltitulo->SetAutoSize(false);
  lbltitulo->SetAlignment(taCenter);
  TFont titulo;
  titulo.Height = 20;
  titulo.Bold = true;
  titulo.Color = clNavy;
  lbltitulo->SetFont(titulo);
  lbltitulo->SetCaption("Edição de ítem de serviço");

  auto* grupo = Faz<TPanel>(this, this, "pnlos", 4, 40, 792, 100);
  painel = linha::FazPainelOs(this, grupo, 4, 792);

  auto* p = Faz<TPanel>(this, this, "pnlitem", 4, 146, 792, 316);
  edtcodigo = Campo(this, p, "edtcodigo", "Funcionário executor", 8, 6, 80, 9);
  btfunc = linha::Reticencias(this, p, "btfunc", 90, 6);
  edtnome = Faz<TEdit>(this, p, "edtnome", 124, 24, 300, 24);
  edtnome->SetEnabled(false);
  edtmo = Campo(this, p, "edtmo", "Serviço", 436, 6, 80, 9);
  btservico = linha::Reticencias(this, p, "btservico", 518, 6);
  edtdescricao = Campo(this, p, "edtdescricao", "Descrição do serviço", 8, 54, 700, 100);
  edtun = Campo(this, p, "edtun", "UN", 716, 54, 68, 2);
  edtqtde = Campo(this, p, "edtqtde", "Qtde", 8, 102, 110, 0, ecNormal);
  edtvalor = Campo(this, p, "edtvalor", "Valor R$", 126, 102, 140, 0, ecNormal);
  edttotal = Campo(this, p, "edttotal", "Total R$", 274, 102, 140, 0, ecNormal);
  edttotal->SetEnabled(false);
  edttempo = Campo(this, p, "edttempo", "Tempo trabalhado  ( horas )", 422, 102, 110, 0, ecNormal);
  FindControl("lbledttempo")->SetWidth(250);
  edthora = Faz<TMaskEdit>(this, p, "edthora", 540, 120, 70, 24);
  edthora->SetEditMask("99:99");
  linha::Rotulo(this, p, "lblobs", "F2 - Observações complementares", 8, 150, 400);
  edtobs = Faz<TMemo>(this, p, "edtobs", 8, 168, 776, 140);

  btsalva = Faz<TButton>(this, this, "btsalva", 484, 470, 150, 40);
  btsalva->SetCaption("Salvar");
  btcancela = Faz<TButton>(this, this, "btcancela", 642, 470, 150, 40);
  btcancela->SetCaption("ESC - Cancelar");
  Liga();
}

Tfrmitemmo::~Tfrmitemmo() = default;

void Tfrmitemmo::Liga() {
  OnActivate = [this](TObject*) {
    if (ativado_) return;
    ativado_ = true;
    linha::MostraPainelOs(painel, resumo_da_os(dm_));
    Comando([this] { controle_->ativa(); });
  };
  OnClose = [this](TObject*, TCloseAction&) {
    dm_.tblos2->Close();
    dm_.tblos2->Open();
    dm_.tblos2->Last();
  };
  OnKeyDown = [this](TObject*, Word& k, TShiftState sh) {
    if (k == VK_ESCAPE) {
      k = 0;
      SetModalResult(mrCancel);
    } else if (k == VK_F2) {
      k = 0;
      edtobs->SetFocus();
    } else if (k == 'W' && sh.Contains(ssCtrl) && ActiveControl() == edtobs) {
      k = 0;
      btsalva->SetFocus();
    }
  };
  btsalva->OnClick = [this](TObject*) {
    bool salvo = false;
    Comando([&] { salvo = controle_->salva(); });
    if (salvo) SetModalResult(mrOk);
  };
  btcancela->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  btfunc->OnClick = [this](TObject*) {
    Comando([this] {
      controle_->campos.edtcodigo.clear();
      controle_->funcionario_enter();
    });
  };
  btservico->OnClick = [this](TObject*) {
    Comando([this] {
      const std::string foco = controle_->foco;
      controle_->campos.edtmo.clear();
      controle_->servico_enter();
      controle_->foco = foco;
    });
  };

  auto move = [this](TObject* s, Word& k, bool enter) {
    if ((enter && k == VK_RETURN) || k == VK_DOWN || k == VK_UP) {
      const bool frente = k != VK_UP;
      k = 0;
      SelectNext(dynamic_cast<TControl*>(s), frente);
    }
  };
  auto sai = [this](TObject*) {
    if (mostrando_) return;
    Comando([this] { controle_->sai_campo(); });
  };
  edtcodigo->OnKeyDown = [this, move](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->funcionario_enter(); });
      return;
    }
    move(s, k, false);
  };
  edtmo->OnKeyDown = [this, move](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->servico_enter(); });
      return;
    }
    move(s, k, false);
  };
  for (TEdit* e : {edtcodigo, edtmo}) e->OnKeyPress = linha::FiltroDigitos;
  for (TEdit* e : {edtdescricao, edtun}) {
    e->OnKeyDown = [move](TObject* s, Word& k, TShiftState) { move(s, k, true); };
    e->OnKeyPress = linha::FiltroTexto;
    e->OnExit = sai;
  }
  for (TEdit* e : {edtqtde, edtvalor, edttotal, edttempo}) {
    e->OnKeyDown = [move](TObject* s, Word& k, TShiftState) { move(s, k, true); };
    e->OnKeyPress = linha::FiltroValor;
    e->OnExit = sai;
    linha::SelecionaAoEntrar(e);
  }
  edthora->OnKeyDown = [move](TObject* s, Word& k, TShiftState) { move(s, k, true); };
  edthora->OnKeyPress = linha::FiltroValor;
  linha::SelecionaAoEntrar(edthora);
  edthora->OnExit = [this](TObject*) {
    if (mostrando_) return;
    Comando([this] { controle_->sai_hora(); });
  };
}

void Tfrmitemmo::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
}

void Tfrmitemmo::ParaControle() {
  CamposItemMo& c = controle_->campos;
  c.edtcodigo = edtcodigo->Text();
  c.edtnome = edtnome->Text();
  c.edtmo = edtmo->Text();
  c.edtdescricao = edtdescricao->Text();
  c.edtun = edtun->Text();
  c.edtqtde = edtqtde->Text();
  c.edtvalor = edtvalor->Text();
  c.edttotal = edttotal->Text();
  c.edttempo = edttempo->Text();
  c.edthora = edthora->Text();
  c.edtobs = edtobs->Text();
}

void Tfrmitemmo::DoControle() {
  mostrando_ = true;
  const CamposItemMo& c = controle_->campos;
  edtcodigo->SetText(c.edtcodigo);
  edtnome->SetText(c.edtnome);
  edtmo->SetText(c.edtmo);
  edtdescricao->SetText(c.edtdescricao);
  edtun->SetText(c.edtun);
  edtqtde->SetText(shell::Trim(c.edtqtde));
  edtvalor->SetText(shell::Trim(c.edtvalor));
  edttotal->SetText(shell::Trim(c.edttotal));
  edttempo->SetText(shell::Trim(c.edttempo));
  edthora->SetText(c.edthora);
  if (edtobs->Text() != c.edtobs) edtobs->SetText(c.edtobs);
  if (!controle_->foco.empty()) {
    const std::string foco = controle_->foco;
    controle_->foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
  }
  mostrando_ = false;
}

}  // namespace vortaq::orders
