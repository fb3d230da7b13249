// Tfrmconsultacnpjcaptcha, "Consulta CNPJ": the federal company query. A
// captcha picture is loaded on activation and on "Nova CAPTCHA"; "Consultar"
// runs only with a valid CNPJ and a captcha typed, and fills the read-only
// results, which are the hand-over to the caller. Failures of the query (a
// wrong captcha, a gateway that fails) are not caught: they reach the
// error box. A workstation whose gateway is not configured, or not there,
// is told so in the window instead (aviso, over the picture and the
// captcha input), and "Consultar" waits until "Nova CAPTCHA" finds it.
// "ESC - Cancelar" clears the results (not the CNPJ, not the secondary
// activities) and closes.
#pragma once

#include "shell/company/consulta_receita.h"
#include "ui/controls/controls.h"
#include "ui/controls/mask_edit.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmconsultacnpjcaptcha : public ui::TForm {
 public:
  Tfrmconsultacnpjcaptcha(db::TComponent* Owner, CompanyQueryClient& cliente);
  std::string ClassName() const override { return "Tfrmconsultacnpjcaptcha"; }

  ui::TShape* fundo;
  ui::TLabel* titulo;
  ui::TMaskEdit* edtcnpj;
  ui::TEdit* edtcaptcha;
  ui::TImage* Imagem;
  ui::TEdit* EditTipo;
  ui::TEdit* EditRazaoSocial;
  ui::TEdit* EditPorte;
  ui::TEdit* EditAbertura;
  ui::TEdit* EditFantasia;
  ui::TEdit* EditEndereco;
  ui::TEdit* EditNumero;
  ui::TEdit* EditComplemento;
  ui::TEdit* EditBairro;
  ui::TEdit* EditCidade;
  ui::TEdit* EditUF;
  ui::TEdit* EditCEP;
  ui::TEdit* EditSituacao;
  ui::TEdit* EditCNAE1;
  ui::TListBox* ListCNAE2;
  ui::TEdit* EditEmail;
  ui::TEdit* EditTelefone;
  ui::TButton* btconsultar;
  ui::TButton* btconfirmar;
  ui::TButton* btcancelar;
  ui::TButton* btnovacaptcha;
  ui::TLabel* aviso;

  void FormActivate(ui::TObject* Sender);
  void carrega_captcha();
  void edtcnpjKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void edtcaptchaKeyDown(ui::TObject* Sender, ui::Word& Key, ui::TShiftState Shift);
  void btconsultarClick(ui::TObject* Sender);
  void btconfirmarClick(ui::TObject* Sender);
  void btcancelarClick(ui::TObject* Sender);

 private:
  std::vector<ui::TEdit*> Resultados() const;
  std::vector<ui::TControl*> CaptchaControles() const;
  // Shows texto in place of the captcha (empty: the captcha again).
  void mostra_aviso(const std::string& texto);

  CompanyQueryClient& cliente_;
  ui::TLabel* rotulo_captcha_ = nullptr;
  bool entrou_ = false;
};

}  // namespace vortaq::shell
