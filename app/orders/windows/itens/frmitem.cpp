// The material line window (see orders/windows/frmitem.h).
#include "orders/windows/frmitem.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "shell/rules/texts.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Campo;
using linha::Faz;

Tfrmitem::Tfrmitem(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas,
                   PrincipalOs principal)
    : TForm(Owner), dm_(dm), controle_(std::make_unique<ControleItem>(dm, portas, std::move(principal))) {
  SetName("frmitem");
  SetCaption("Material da OS");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(800, 470);
  KeyPreview = true;

  lbltitulo = Faz<TLabel>(this, this, "lbltitulo", 0, 6, 800, 30);
  lbltitulo->SetAutoSize(false);
  lbltitulo->SetAlignment(taCenter);
  TFont titulo;
  titulo.Height = 20;
  titulo.Bold = true;
  titulo.Color = clNavy;
  lbltitulo->SetFont(titulo);
  lbltitulo->SetCaption("Edição de material da Ordem de Serviço");

  auto* grupo = Faz<TPanel>(this, this, "pnlos", 4, 40, 792, 100);
  painel = linha::FazPainelOs(this, grupo, 4, 792);

  auto* p = Faz<TPanel>(this, this, "pnlitem", 4, 146, 792, 262);
  edtref = Campo(this, p, "edtref", "Referência", 8, 6, 150, 20);
  btref = linha::Reticencias(this, p, "btref", 160, 6);
  edtcodigo = Campo(this, p, "edtcodigo", "Código", 200, 6, 90, 0);
  edtcodigo->SetEnabled(false);
  edtbarra = Campo(this, p, "edtbarra", "Código de Barras", 298, 6, 170, 0);
  edtbarra->SetEnabled(false);
  edtun = Campo(this, p, "edtun", "UN", 476, 6, 50, 2);
  edtun->SetReadOnly(true);
  edtdescricao = Campo(this, p, "edtdescricao", "Descrição", 8, 54, 470, 60);
  edtdescricao->SetReadOnly(true);
  edtmarca = Campo(this, p, "edtmarca", "Marca / Fábrica", 486, 54, 144, 0);
  edtmarca->SetEnabled(false);
  edtlinha = Campo(this, p, "edtlinha", "Linha / Grupo", 638, 54, 146, 0);
  edtlinha->SetEnabled(false);
  edtqtde = Campo(this, p, "edtqtde", "Qtde", 8, 102, 120, 0, ecNormal);
  edtvalor = Campo(this, p, "edtvalor", "Valor R$", 136, 102, 140, 0, ecNormal);
  edttotal = Campo(this, p, "edttotal", "Total R$", 284, 102, 140, 0, ecNormal);
  edttotal->SetEnabled(false);
  edtcusto = Faz<TEdit>(this, p, "edtcusto", 0, 0, 10, 10);
  edtcustototal = Faz<TEdit>(this, p, "edtcustototal", 0, 0, 10, 10);
  edtcusto->SetVisible(false);
  edtcustototal->SetVisible(false);
  edtserie = Campo(this, p, "edtserie", "Nro. de série do produto/Material", 8, 150, 300, 30);
  edtobs = Campo(this, p, "edtobs", "Observação", 316, 150, 468, 60);
  edtfunc = Campo(this, p, "edtfunc", "Quem entregou o material / Responsável", 8, 198, 80, 9);
  FindControl("lbledtfunc")->SetWidth(400);
  btfunc = linha::Reticencias(this, p, "btfunc", 90, 198);
  edtnomefunc = Faz<TEdit>(this, p, "edtnomefunc", 124, 216, 360, 24);
  edtnomefunc->SetEnabled(false);

  btsalva = Faz<TButton>(this, this, "btsalva", 484, 420, 150, 40);
  btsalva->SetCaption("&Salvar");
  btcancela = Faz<TButton>(this, this, "btcancela", 642, 420, 150, 40);
  btcancela->SetCaption("ESC - Cancelar");
  Liga();
}

Tfrmitem::~Tfrmitem() = default;

void Tfrmitem::Liga() {
  OnActivate = [this](TObject*) {
    if (ativado_) return;
    ativado_ = true;
    linha::MostraPainelOs(painel, resumo_da_os(dm_));
    Comando([this] { controle_->ativa(); });
  };
  OnClose = [this](TObject*, TCloseAction&) {
    dm_.tblos1->Close();
    dm_.tblos1->Open();
    dm_.tblos1->Last();
  };
  OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_ESCAPE) {
      k = 0;
      SetModalResult(mrCancel);
    }
  };
  btsalva->OnClick = [this](TObject*) {
    bool salvo = false;
    Comando([&] { salvo = controle_->salva(); });
    if (salvo) SetModalResult(mrOk);
  };
  btcancela->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  btref->OnClick = [this](TObject*) { Comando([this] { controle_->busca_produto_botao(); }); };
  btfunc->OnClick = [this](TObject*) {
    Comando([this] {
      controle_->campos.edtfunc.clear();
      controle_->funcionario_enter();
    });
  };

  auto sai = [this](TObject*) {
    if (mostrando_) return;
    Comando([this] { controle_->sai_campo(); });
  };
  auto move = [this](TObject* s, Word& k, bool enter) {
    if ((enter && k == VK_RETURN) || k == VK_DOWN || k == VK_UP) {
      const bool frente = k != VK_UP;
      k = 0;
      SelectNext(dynamic_cast<TControl*>(s), frente);
    }
  };
  edtref->OnKeyDown = [this, move](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->referencia_enter(); });
      return;
    }
    move(s, k, false);
  };
  edtref->OnKeyPress = [](TObject*, TKeyChar& c) {
    if (c == ',') c = '.';
    if (c == '\'' || c == 27 || c == '\r') c = 0;
  };
  edtfunc->OnKeyDown = [this, move](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->funcionario_enter(); });
      return;
    }
    move(s, k, false);
  };
  edtfunc->OnKeyPress = linha::FiltroDigitos;
  for (TEdit* e : {edtqtde, edtvalor, edttotal}) {
    e->OnKeyPress = [this](TObject* s, TKeyChar& c) {
      linha::FiltroValor(s, c);
      if (c != 0) controle_->digitou = true;
    };
    e->OnExit = sai;
    linha::SelecionaAoEntrar(e);
  }
  edtqtde->OnKeyDown = [move](TObject* s, Word& k, TShiftState) { move(s, k, true); };
  edtvalor->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      btsalva->SetFocus();
    }
  };
  for (TEdit* e : {edtdescricao, edtserie, edtobs}) {
    e->OnKeyDown = [move](TObject* s, Word& k, TShiftState) { move(s, k, true); };
    e->OnKeyPress = linha::FiltroTexto;
    e->OnExit = sai;
  }
}

void Tfrmitem::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
}

void Tfrmitem::ParaControle() {
  CamposItem& c = controle_->campos;
  c.edtref = edtref->Text();
  c.edtcodigo = edtcodigo->Text();
  c.edtbarra = edtbarra->Text();
  c.edtdescricao = edtdescricao->Text();
  c.edtun = edtun->Text();
  c.edtmarca = edtmarca->Text();
  c.edtlinha = edtlinha->Text();
  c.edtqtde = edtqtde->Text();
  c.edtvalor = edtvalor->Text();
  c.edttotal = edttotal->Text();
  c.edtcusto = edtcusto->Text();
  c.edtcustototal = edtcustototal->Text();
  c.edtserie = edtserie->Text();
  c.edtobs = edtobs->Text();
  c.edtfunc = edtfunc->Text();
  c.edtnomefunc = edtnomefunc->Text();
}

void Tfrmitem::DoControle() {
  mostrando_ = true;
  const CamposItem& c = controle_->campos;
  edtref->SetText(c.edtref);
  edtcodigo->SetText(c.edtcodigo);
  edtbarra->SetText(c.edtbarra);
  edtdescricao->SetText(c.edtdescricao);
  edtun->SetText(c.edtun);
  edtmarca->SetText(c.edtmarca);
  edtlinha->SetText(c.edtlinha);
  edtqtde->SetText(shell::Trim(c.edtqtde));
  edtvalor->SetText(shell::Trim(c.edtvalor));
  edttotal->SetText(shell::Trim(c.edttotal));
  edtcusto->SetText(shell::Trim(c.edtcusto));
  edtcustototal->SetText(shell::Trim(c.edtcustototal));
  edtserie->SetText(c.edtserie);
  edtobs->SetText(c.edtobs);
  edtfunc->SetText(c.edtfunc);
  edtnomefunc->SetText(c.edtnomefunc);
  if (!controle_->foco.empty()) {
    const std::string foco = controle_->foco;
    controle_->foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
  }
  mostrando_ = false;
}

}  // namespace vortaq::orders
