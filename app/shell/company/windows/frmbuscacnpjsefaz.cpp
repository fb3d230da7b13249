// The SEFAZ query window (see shell/company/frmbuscacnpjsefaz.h).
#include "shell/company/frmbuscacnpjsefaz.h"

#include "rules/documents/cpf_cnpj.h"
#include "rules/texts.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

namespace {

using namespace vortaq::ui;

TEdit* CampoConsulta(TForm* form, const char* nome, const char* rotulo, int left, int top,
                     int width, int tamanho, bool resultado = true) {
  auto* l = NewControl<TLabel>(form, (std::string("lbl") + nome).c_str(), left, top, width, 18);
  TFont f;
  f.Bold = true;
  l->SetFont(f);
  l->SetCaption(rotulo);
  auto* e = NewControl<TEdit>(form, nome, left, top + 20, width, 28);
  e->SetCharCase(ecUpperCase);
  if (tamanho > 0) e->SetMaxLength(tamanho);
  if (resultado) e->SetReadOnly(true);
  return e;
}

}  // namespace

Tfrmbuscacnpjsefaz::Tfrmbuscacnpjsefaz(db::TComponent* Owner, TaxpayerRegisterClient& cliente,
                                       std::function<void()> configura)
    : TForm(Owner), cliente_(cliente), configura_(std::move(configura)) {
  SetName("frmbuscacnpjsefaz");
  SetCaption("Consulta CNPJ na SEFAZ");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(660, 404);

  fundo = NewControl<TShape>(this, "fundo", 0, 0, 660, 404);
  fundo->SetBrushColor(clWhite);
  fundo->SetPenColor(clNavy);
  fundo->SetPenWidth(2);
  titulo = NewHeading(this, this, "titulo", "Consulta CNPJ na SEFAZ", {0, 10, 660, 30});

  edtcnpj = CampoConsulta(this, "edtcnpj", "CNPJ", 16, 48, 220, 20, false);
  edtcnpj->SetCharCase(ecNormal);
  edtuf = CampoConsulta(this, "edtuf", "UF", 248, 48, 60, 2, false);
  edtie = CampoConsulta(this, "edtie", "Inscrição estadual", 320, 48, 324, 0);
  edtnome = CampoConsulta(this, "edtnome", "Razão social", 16, 104, 628, 80);
  edtfantasia = CampoConsulta(this, "edtfantasia", "Nome fantasia", 16, 160, 480, 40);
  edtcep = CampoConsulta(this, "edtcep", "CEP", 508, 160, 136, 9);
  edtendereco = CampoConsulta(this, "edtendereco", "Endereço", 16, 216, 480, 50);
  edtnumero = CampoConsulta(this, "edtnumero", "Número", 508, 216, 136, 8);
  edtcomplemento = CampoConsulta(this, "edtcomplemento", "Complemento", 16, 272, 150, 10);
  edtbairro = CampoConsulta(this, "edtbairro", "Bairro", 178, 272, 220, 30);
  edtcidade = CampoConsulta(this, "edtcidade", "Cidade", 410, 272, 234, 0);

  btconsultar = NewControl<TButton>(this, "btconsultar", 16, 346, 150, 40);
  btconsultar->SetCaption("Consultar");
  btconfirmar = NewControl<TButton>(this, "btconfirmar", 336, 346, 150, 40);
  btconfirmar->SetCaption("Confirmar");
  btcancelar = NewControl<TButton>(this, "btcancelar", 494, 346, 150, 40);
  btcancelar->SetCaption("ESC - Cancelar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  edtcnpj->OnKeyPress = [this](TObject* s, TKeyChar& k) { edtcnpjKeyPress(s, k); };
  edtcnpj->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { edtcnpjKeyDown(s, k, sh); };
  edtuf->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { edtufKeyDown(s, k, sh); };
  btconsultar->OnClick = [this](TObject* s) { btconsultarClick(s); };
  btconfirmar->OnClick = [this](TObject* s) { btconfirmarClick(s); };
  btcancelar->OnClick = [this](TObject* s) { btcancelarClick(s); };
}

void Tfrmbuscacnpjsefaz::FormActivate(TObject*) {
  fundo->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

void Tfrmbuscacnpjsefaz::edtcnpjKeyPress(TObject*, TKeyChar& Key) {
  if (!(Key >= U'0' && Key <= U'9') && Key != U'\b') Key = 0;
}

void Tfrmbuscacnpjsefaz::edtcnpjKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    edtuf->SetFocus();
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  }
}

void Tfrmbuscacnpjsefaz::edtufKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    btconsultar->Click();
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  }
}

void Tfrmbuscacnpjsefaz::LimpaResultado() {
  for (TEdit* e : {edtnome, edtfantasia, edtcep, edtendereco, edtnumero, edtcomplemento,
                   edtbairro, edtcidade, edtie}) {
    e->Clear();
  }
}

void Tfrmbuscacnpjsefaz::btconsultarClick(TObject*) {
  const std::string cnpj = edtcnpj->Text();
  const std::string uf = edtuf->Text();
  if (!cnpj.empty() && !uf.empty() && documento_valido(cnpj)) {
    try {
      if (configura_) configura_();
      const std::vector<Contribuinte> lista = cliente_.query(uf, somente_numeros(cnpj));
      if (!lista.empty()) {
        const Contribuinte& c = lista.front();
        edtie->SetText(c.ie_atual.empty() ? c.ie : c.ie_atual);
        edtnome->SetText(c.nome);
        edtfantasia->SetText(c.fantasia);
        // Eight digits: a CEP of São Paulo begins with 0.
        edtcep->SetText(c.cep > 0 ? zeros_esquerda(c.cep, 8) : std::string());
        edtendereco->SetText(c.endereco);
        edtnumero->SetText(c.numero);
        edtcomplemento->SetText(c.complemento);
        edtbairro->SetText(c.bairro);
        edtcidade->SetText(c.cidade);
      }
    } catch (const std::exception& e) {
      MessageBeep();
      confirma_alerta("Não foi possível consultar o CNPJ na SEFAZ !", "* * *",
                      std::vector<std::string>{e.what()}, 0);
      LimpaResultado();
    }
    return;
  }
  MessageBeep();
  if (!cnpj.empty() && !uf.empty()) {
    exibe_mensagem("O CNPJ digitado é inválido !", 0);
  } else {
    exibe_mensagem("Falta dados para efetuar a consulta !", 0);
  }
  edtcnpj->SelectAll();
  edtcnpj->SetFocus();
}

void Tfrmbuscacnpjsefaz::btconfirmarClick(TObject*) {
  if (edtnome->Text().empty()) {
    MessageBeep();
    exibe_mensagem("Não foi realizada nenhuma consulta !", 0);
    edtcnpj->SetFocus();
    return;
  }
  SetModalResult(mrOk);
}

void Tfrmbuscacnpjsefaz::btcancelarClick(TObject*) {
  LimpaResultado();
  edtuf->Clear();
  Close();
}

}  // namespace vortaq::shell
