// The material line window (see orders/windows/frmitem.h).
#include "orders/windows/frmitem.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/workflow/amount_edit.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Campo;
using linha::Faz;

Tfrmitem::Tfrmitem(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas,
                   PrincipalOs principal)
    : JanelaLinha(Owner, dm, *dm.tblos1,
                  {"frmitem", "Material da OS", "Edição de material da Ordem de Serviço", "&Salvar",
                   470, 262}),
      controle_(std::make_unique<ControleItem>(dm, portas, std::move(principal))) {
  auto* p = pnlitem;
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
  edtqtde = Campo<shell::TEditValor>(this, p, "edtqtde", "Qtde", 8, 102, 120, 0, ecNormal);
  edtvalor = Campo<shell::TEditValor>(this, p, "edtvalor", "Valor R$", 136, 102, 140, 0, ecNormal);
  edttotal = Campo<shell::TEditValor>(this, p, "edttotal", "Total R$", 284, 102, 140, 0, ecNormal);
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
  Liga();
}

Tfrmitem::~Tfrmitem() = default;

void Tfrmitem::Liga() {
  btref->OnClick = [this](TObject*) { Comando([this] { controle_->busca_produto_botao(); }); };
  btfunc->OnClick = [this](TObject*) {
    Comando([this] {
      controle_->campos.edtfunc.clear();
      controle_->funcionario_enter();
    });
  };

  const auto sai = [this] { controle_->sai_campo(); };
  BuscaComEnter(edtref, [this] { controle_->referencia_enter(); });
  edtref->OnKeyPress = [](TObject*, TKeyChar& c) {
    if (c == ',') c = '.';
    if (c == '\'' || c == 27 || c == '\r') c = 0;
  };
  BuscaComEnter(edtfunc, [this] { controle_->funcionario_enter(); });
  edtfunc->OnKeyPress = linha::FiltroDigitos;
  for (TEdit* e : {edtqtde, edtvalor, edttotal}) {
    e->OnKeyPress = [this](TObject* s, TKeyChar& c) {
      linha::FiltroValor(s, c);
      if (c != 0) controle_->digitou = true;
    };
    SaiComando(e, sai);
  }
  AvancaComEnter(edtqtde);
  edtvalor->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      btsalva->SetFocus();
    }
  };
  for (TEdit* e : {edtdescricao, edtserie, edtobs}) {
    AvancaComEnter(e);
    e->OnKeyPress = linha::FiltroTexto;
    SaiComando(e, sai);
  }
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

void Tfrmitem::MostraCampos() {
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
}

}  // namespace vortaq::orders
