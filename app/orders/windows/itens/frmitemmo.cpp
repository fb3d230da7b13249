// The labour line window (see orders/windows/frmitemmo.h).
#include "orders/windows/frmitemmo.h"

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/workflow/amount_edit.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Campo;
using linha::Faz;

Tfrmitemmo::Tfrmitemmo(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas)
    : JanelaLinha(Owner, dm, *dm.tblos2,
                  {"frmitemmo", "Serviços", "Edição de item de serviço", "Salvar", 520, 316}),
      controle_(std::make_unique<ControleItemMo>(dm, portas)) {
  auto* p = pnlitem;
  edtcodigo = Campo(this, p, "edtcodigo", "Funcionário executor", 8, 6, 80, 9);
  btfunc = linha::Reticencias(this, p, "btfunc", 90, 6);
  edtnome = Faz<TEdit>(this, p, "edtnome", 124, 24, 300, 24);
  edtnome->SetEnabled(false);
  edtmo = Campo(this, p, "edtmo", "Serviço", 436, 6, 80, 9);
  btservico = linha::Reticencias(this, p, "btservico", 518, 6);
  edtdescricao = Campo(this, p, "edtdescricao", "Descrição do serviço", 8, 54, 700, 100);
  edtun = Campo(this, p, "edtun", "UN", 716, 54, 68, 2);
  edtqtde = Campo<shell::TEditValor>(this, p, "edtqtde", "Qtde", 8, 102, 110, 0, ecNormal);
  edtvalor = Campo<shell::TEditValor>(this, p, "edtvalor", "Valor R$", 126, 102, 140, 0, ecNormal);
  edttotal = Campo<shell::TEditValor>(this, p, "edttotal", "Total R$", 274, 102, 140, 0, ecNormal);
  edttotal->SetEnabled(false);
  edttempo = Campo<shell::TEditValor>(this, p, "edttempo", "Tempo trabalhado  ( horas )", 422, 102, 110, 0, ecNormal);
  FindControl("lbledttempo")->SetWidth(250);
  edthora = Faz<TMaskEdit>(this, p, "edthora", 540, 120, 70, 24);
  edthora->SetEditMask("99:99");
  linha::Rotulo(this, p, "lblobs", "F2 - Observações complementares", 8, 150, 400);
  edtobs = Faz<TMemo>(this, p, "edtobs", 8, 168, 776, 140);
  Liga();
}

Tfrmitemmo::~Tfrmitemmo() = default;

bool Tfrmitemmo::Tecla(Word& k, TShiftState sh) {
  if (k == VK_F2) {
    edtobs->SetFocus();
    return true;
  }
  if (k == 'W' && sh.Contains(ssCtrl) && ActiveControl() == edtobs) {
    btsalva->SetFocus();
    return true;
  }
  return false;
}

void Tfrmitemmo::Liga() {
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

  const auto sai = [this] { controle_->sai_campo(); };
  BuscaComEnter(edtcodigo, [this] { controle_->funcionario_enter(); });
  BuscaComEnter(edtmo, [this] { controle_->servico_enter(); });
  for (TEdit* e : {edtcodigo, edtmo}) e->OnKeyPress = linha::FiltroDigitos;
  for (TEdit* e : {edtdescricao, edtun}) {
    AvancaComEnter(e);
    e->OnKeyPress = linha::FiltroTexto;
    SaiComando(e, sai);
  }
  for (TEdit* e : {edtqtde, edtvalor, edttotal, edttempo}) {
    AvancaComEnter(e);
    SaiComando(e, sai);
  }
  AvancaComEnter(edthora);
  edthora->OnKeyPress = linha::FiltroValor;
  linha::SelecionaAoEntrar(edthora);
  SaiComando(edthora, [this] { controle_->sai_hora(); });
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

void Tfrmitemmo::MostraCampos() {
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
}

}  // namespace vortaq::orders
