// The discount window (see orders/windows/settlement/frmdetalhes.h).
#include "orders/windows/settlement/frmdetalhes.h"

#include "componentes.h"
#include "rules/texts.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using namespace fechamento;

Tfrmdetalhes::Tfrmdetalhes(db::TComponent* Owner, CamposFechamento& fechamento)
    : TForm(Owner), controle_(fechamento) {
  SetName("frmdetalhes");
  SetCaption("Descontos");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(360, 300);
  Titulo(this, "Descontos", 360);
  Rotulo(this, this, "lblvenda", "Valor Bruto R$", 20, 44, 150);
  edtvenda = Valor(this, this, "edtvenda", 180, 40, 160, false);
  Rotulo(this, this, "lbldesconto", "F2 - Desconto %", 20, 88, 150);
  edtdesconto = Valor(this, this, "edtdesconto", 180, 84, 160, true);
  Rotulo(this, this, "lblvldesconto", "Desconto R$", 20, 132, 150);
  edtvldesconto = Valor(this, this, "edtvldesconto", 180, 128, 160, true);
  Rotulo(this, this, "lblliquido", "Líquido R$", 20, 176, 150);
  edtliquido = Valor(this, this, "edtliquido", 180, 172, 160, true);
  edtdesconto->SetText("0,00");
  btok = Faz<TButton>(this, this, "btok", 32, 236, 150, 44);
  btok->SetCaption("ENTER - Ok");
  btvoltar = Faz<TButton>(this, this, "btvoltar", 190, 236, 150, 44);
  btvoltar->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject*) {
    if (entrou_) return;
    entrou_ = true;
    controle_.ativa();
    Mostra();
    edtdesconto->SetFocus();
    edtdesconto->SelectAll();
  };
  edtdesconto->OnExit = [this](TObject*) { Comando(&ControleDesconto::sai_desconto); };
  edtvldesconto->OnExit = [this](TObject*) { Comando(&ControleDesconto::sai_vldesconto); };
  edtliquido->OnExit = [this](TObject*) { Comando(&ControleDesconto::sai_liquido); };
  btok->OnClick = [this](TObject*) {
    Comando(&ControleDesconto::ok);
    SetModalResult(mrOk);
  };
  btvoltar->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  for (TEdit* e : {edtdesconto, edtvldesconto, edtliquido}) {
    e->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
      if (k == VK_RETURN && s == edtliquido) {
        k = 0;
        btok->Click();
      } else if (k == VK_RETURN || k == VK_DOWN || k == VK_UP) {
        const bool adiante = k != VK_UP;
        k = 0;
        SelectNext(dynamic_cast<TControl*>(s), adiante);
      } else if (k == VK_ESCAPE) {
        k = 0;
        btvoltar->Click();
      }
    };
  }
}

void Tfrmdetalhes::Comando(void (ControleDesconto::*comando)()) {
  if (mostrando_ || !entrou_) return;
  controle_.edtdesconto = edtdesconto->Text();
  controle_.edtvldesconto = edtvldesconto->Text();
  controle_.edtliquido = edtliquido->Text();
  (controle_.*comando)();
  Mostra();
}

void Tfrmdetalhes::Mostra() {
  mostrando_ = true;
  edtvenda->SetText(shell::Trim(controle_.edtvenda));
  edtdesconto->SetText(shell::Trim(controle_.edtdesconto));
  edtvldesconto->SetText(shell::Trim(controle_.edtvldesconto));
  edtliquido->SetText(shell::Trim(controle_.edtliquido));
  mostrando_ = false;
}

}  // namespace vortaq::orders
