// The voucher window (see orders/windows/settlement/frmpgtovale.h).
#include "orders/windows/settlement/frmpgtovale.h"

#include "componentes.h"
#include "rules/texts.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using namespace fechamento;

Tfrmpgtovale::Tfrmpgtovale(db::TComponent* Owner, shell::Tdm& dm, const PortasFechamento& portas,
                           CamposFechamento& fechamento)
    : TForm(Owner), controle_(dm, portas, fechamento) {
  SetName("frmpgtovale");
  SetCaption("Pagamento com VALE COMPRAS");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(520, 300);
  Titulo(this, "Pagamento com VALE COMPRAS", 520);
  Rotulo(this, this, "lblvale", "Vale Nro.", 16, 44, 150);
  edtvale = Faz<TEdit>(this, this, "edtvale", 16, 62, 170, 28);
  edtvale->SetMaxLength(13);
  edtvale->SetCharCase(ecUpperCase);
  Rotulo(this, this, "lblcliente", "Cliente", 16, 98, 150);
  edtcodigo = Faz<TEdit>(this, this, "edtcodigo", 16, 116, 70, 28);
  edtnome = Faz<TEdit>(this, this, "edtnome", 92, 116, 412, 28);
  Rotulo(this, this, "lbldata", "Dt.Emissão", 16, 152, 150);
  edtdata = Faz<TEdit>(this, this, "edtdata", 16, 170, 110, 28);
  Rotulo(this, this, "lblvalor", "Valor R$", 140, 152, 150);
  edtvalor = Valor(this, this, "edtvalor", 140, 170, 140, false);
  Rotulo(this, this, "lblforma", "Forma", 294, 152, 150);
  edtforma = Faz<TEdit>(this, this, "edtforma", 294, 170, 210, 28);
  for (TEdit* e : {edtcodigo, edtnome, edtdata, edtforma}) e->SetEnabled(false);
  btsalva = Faz<TButton>(this, this, "btsalva", 196, 240, 150, 44);
  btsalva->SetCaption("&Ok");
  btvoltar = Faz<TButton>(this, this, "btvoltar", 354, 240, 150, 44);
  btvoltar->SetCaption("ESC - Voltar");

  OnActivate = [this](TObject*) {
    if (entrou_) return;
    entrou_ = true;
    controle_.ativa();
    Mostra();
  };
  edtvale->OnKeyPress = [](TObject*, TKeyChar& c) { SoDigitos(c); };
  edtvale->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      controle_.edtvale = edtvale->Text();
      controle_.vale_enter();
      Mostra();
    } else if (k == VK_ESCAPE) {
      k = 0;
      btvoltar->Click();
    }
  };
  btsalva->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_ESCAPE) {
      k = 0;
      btvoltar->Click();
    }
  };
  btsalva->OnClick = [this](TObject*) {
    if (controle_.ok()) SetModalResult(mrOk);
    Mostra();
  };
  btvoltar->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
}

void Tfrmpgtovale::Mostra() {
  edtvale->SetText(controle_.edtvale);
  edtcodigo->SetText(controle_.edtcodigo);
  edtnome->SetText(controle_.edtnome);
  edtdata->SetText(controle_.edtdata);
  edtvalor->SetText(shell::Trim(controle_.edtvalor));
  edtforma->SetText(controle_.edtforma);
  if (!controle_.foco.empty() && ModalResult() == mrNone) {
    const std::string foco = controle_.foco;
    controle_.foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
  }
}

}  // namespace vortaq::orders
