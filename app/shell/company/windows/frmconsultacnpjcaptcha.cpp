// The captcha company query window (see
// shell/company/frmconsultacnpjcaptcha.h).
#include "shell/company/frmconsultacnpjcaptcha.h"

#include <QImage>

#include "rules/documents/cpf_cnpj.h"
#include "rules/texts.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

namespace {

using namespace vortaq::ui;

TLabel* Rotulo(TForm* form, const std::string& nome, const char* texto, int left, int top,
               int width) {
  auto* l = NewControl<TLabel>(form, ("lbl" + nome).c_str(), left, top, width, 18);
  TFont f;
  f.Bold = true;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

TEdit* Resultado(TForm* form, const char* nome, const char* rotulo, int left, int top,
                 int width) {
  Rotulo(form, nome, rotulo, left, top, width);
  auto* e = NewControl<TEdit>(form, nome, left, top + 20, width, 28);
  e->SetReadOnly(true);
  return e;
}

// The service pads some texts with repeated blanks.
std::string SemEspacosDuplos(std::string texto) {
  std::string::size_type i;
  while ((i = texto.find("  ")) != std::string::npos) texto.erase(i, 1);
  return texto;
}

}  // namespace

Tfrmconsultacnpjcaptcha::Tfrmconsultacnpjcaptcha(db::TComponent* Owner,
                                                 CompanyQueryClient& cliente)
    : TForm(Owner), cliente_(cliente) {
  SetName("frmconsultacnpjcaptcha");
  SetCaption("Consulta CNPJ");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(820, 560);

  fundo = NewControl<TShape>(this, "fundo", 0, 0, 820, 560);
  fundo->SetBrushColor(clWhite);
  fundo->SetPenColor(clNavy);
  fundo->SetPenWidth(2);
  titulo = NewHeading(this, this, "titulo", "Consulta CNPJ", {0, 10, 820, 30});

  Rotulo(this, "edtcnpj", "CNPJ", 16, 48, 200);
  edtcnpj = NewControl<TMaskEdit>(this, "edtcnpj", 16, 68, 200, 28);
  edtcnpj->SetEditMask("00.000.000/0000-00;1;_");
  edtcnpj->SetMaxLength(18);
  Imagem = NewControl<TImage>(this, "Imagem", 232, 48, 240, 70);
  Imagem->Stretch = true;
  Imagem->Proportional = true;
  rotulo_captcha_ = Rotulo(this, "edtcaptcha", "Digite os caracteres da imagem", 488, 48, 316);
  edtcaptcha = NewControl<TEdit>(this, "edtcaptcha", 488, 68, 160, 28);
  edtcaptcha->SetCharCase(ecUpperCase);
  btnovacaptcha = NewControl<TButton>(this, "btnovacaptcha", 660, 62, 144, 38);
  btnovacaptcha->SetCaption("Nova CAPTCHA");
  // Over the picture and the captcha input while the query cannot run.
  aviso = NewControl<TLabel>(this, "aviso", 232, 48, 416, 70);
  aviso->SetWordWrap(true);
  TFont fonte_aviso;
  fonte_aviso.Bold = true;
  fonte_aviso.Color = clMaroon;
  aviso->SetFont(fonte_aviso);
  aviso->SetVisible(false);

  EditTipo = Resultado(this, "EditTipo", "Tipo de Empresa", 16, 124, 180);
  EditRazaoSocial = Resultado(this, "EditRazaoSocial", "Razão Social", 208, 124, 596);
  EditPorte = Resultado(this, "EditPorte", "Porte", 16, 180, 180);
  EditAbertura = Resultado(this, "EditAbertura", "Abertura", 208, 180, 120);
  EditFantasia = Resultado(this, "EditFantasia", "Nome Fantasia", 340, 180, 464);
  EditEndereco = Resultado(this, "EditEndereco", "Endereço", 16, 236, 500);
  EditNumero = Resultado(this, "EditNumero", "Número", 528, 236, 100);
  EditComplemento = Resultado(this, "EditComplemento", "Complemento", 640, 236, 164);
  EditBairro = Resultado(this, "EditBairro", "Bairro", 16, 292, 260);
  EditCidade = Resultado(this, "EditCidade", "Cidade", 288, 292, 300);
  EditUF = Resultado(this, "EditUF", "UF", 600, 292, 60);
  EditCEP = Resultado(this, "EditCEP", "CEP", 672, 292, 132);
  EditSituacao = Resultado(this, "EditSituacao", "Situação", 16, 348, 260);
  EditCNAE1 = Resultado(this, "EditCNAE1", "CNAE Principal", 288, 348, 516);
  EditEmail = Resultado(this, "EditEmail", "Endereço Eletrônico", 16, 404, 380);
  EditTelefone = Resultado(this, "EditTelefone", "Telefone", 408, 404, 396);
  Rotulo(this, "ListCNAE2", "CNAE Secundário(s)", 16, 460, 380);
  ListCNAE2 = NewControl<TListBox>(this, "ListCNAE2", 16, 480, 380, 66);

  btconsultar = NewControl<TButton>(this, "btconsultar", 408, 506, 124, 40);
  btconsultar->SetCaption("Consultar");
  btconfirmar = NewControl<TButton>(this, "btconfirmar", 544, 506, 124, 40);
  btconfirmar->SetCaption("Confirmar");
  btcancelar = NewControl<TButton>(this, "btcancelar", 680, 506, 124, 40);
  btcancelar->SetCaption("ESC - Cancelar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  edtcnpj->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { edtcnpjKeyDown(s, k, sh); };
  edtcaptcha->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) {
    edtcaptchaKeyDown(s, k, sh);
  };
  btnovacaptcha->OnClick = [this](TObject*) { carrega_captcha(); };
  btconsultar->OnClick = [this](TObject* s) { btconsultarClick(s); };
  btconfirmar->OnClick = [this](TObject* s) { btconfirmarClick(s); };
  btcancelar->OnClick = [this](TObject* s) { btcancelarClick(s); };
}

std::vector<TEdit*> Tfrmconsultacnpjcaptcha::Resultados() const {
  return {EditTipo,     EditRazaoSocial, EditPorte,  EditAbertura, EditFantasia, EditEndereco,
          EditNumero,   EditComplemento, EditBairro, EditCidade,   EditUF,       EditCEP,
          EditSituacao, EditCNAE1,       EditEmail,  EditTelefone};
}

void Tfrmconsultacnpjcaptcha::FormActivate(TObject*) {
  if (entrou_) return;
  entrou_ = true;
  carrega_captcha();
}

void Tfrmconsultacnpjcaptcha::mostra_aviso(const std::string& texto) {
  aviso->SetCaption(texto);
  for (TControl* c : CaptchaControles()) c->SetVisible(texto.empty());
  aviso->SetVisible(!texto.empty());
  btconsultar->SetEnabled(texto.empty());
}

std::vector<TControl*> Tfrmconsultacnpjcaptcha::CaptchaControles() const {
  return {Imagem, edtcaptcha, rotulo_captcha_};
}

void Tfrmconsultacnpjcaptcha::carrega_captcha() {
  std::string png;
  try {
    png = cliente_.captcha();
  } catch (const ConsultaCnpjNaoConfigurada& e) {
    mostra_aviso(e.what());
    edtcnpj->SetFocus();
    return;
  }
  mostra_aviso("");
  QImage imagem;
  imagem.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()),
                      "PNG");
  Imagem->SetPicture(imagem);
  edtcaptcha->Clear();
  edtcnpj->SelectAll();
  edtcnpj->SetFocus();
}

void Tfrmconsultacnpjcaptcha::edtcnpjKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    edtcaptcha->SetFocus();
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  }
}

void Tfrmconsultacnpjcaptcha::edtcaptchaKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    btconsultar->Click();
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  }
}

void Tfrmconsultacnpjcaptcha::btconsultarClick(TObject*) {
  const std::string cnpj = edtcnpj->Text();
  if (somente_numeros(cnpj).empty() || !documento_valido(cnpj) || edtcaptcha->Text().empty()) {
    return;
  }
  EmpresaReceita e;
  try {
    e = cliente_.query(cnpj, edtcaptcha->Text());
  } catch (const ConsultaCnpjNaoConfigurada& falha) {
    mostra_aviso(falha.what());
    return;
  }
  const std::pair<TEdit*, const std::string*> campos[] = {
      {EditTipo, &e.tipo},         {EditRazaoSocial, &e.razao_social},
      {EditPorte, &e.porte},       {EditAbertura, &e.abertura},
      {EditFantasia, &e.fantasia}, {EditEndereco, &e.endereco},
      {EditNumero, &e.numero},     {EditComplemento, &e.complemento},
      {EditBairro, &e.bairro},     {EditCidade, &e.cidade},
      {EditUF, &e.uf},             {EditCEP, &e.cep},
      {EditSituacao, &e.situacao}, {EditCNAE1, &e.cnae1},
      {EditEmail, &e.email},       {EditTelefone, &e.telefone},
  };
  for (const auto& [edit, valor] : campos) edit->SetText(SemEspacosDuplos(*valor));
  ListCNAE2->Items().BeginUpdate();
  ListCNAE2->Items().Clear();
  for (const std::string& c : e.cnae2) ListCNAE2->Items().Add(SemEspacosDuplos(c));
  ListCNAE2->Items().EndUpdate();
}

void Tfrmconsultacnpjcaptcha::btconfirmarClick(TObject*) {
  if (EditRazaoSocial->Text().empty()) {
    MessageBeep();
    exibe_mensagem("Não foi realizada nenhuma consulta !", 0);
    return;
  }
  SetModalResult(mrOk);
}

void Tfrmconsultacnpjcaptcha::btcancelarClick(TObject*) {
  for (TEdit* e : Resultados()) e->Clear();
  Close();
}

}  // namespace vortaq::shell
