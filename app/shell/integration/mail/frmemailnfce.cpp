// The e-mail window (see shell/mail/frmemailnfce.h).
#include "shell/mail/frmemailnfce.h"

#include "components/tables/vortaq_table.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

namespace {

using namespace vortaq::ui;

TLabel* Rotulo(TForm* form, const char* nome, const char* texto, int left, int top) {
  auto* l = NewControl<TLabel>(form, form, nome, left, top, 200, 18);
  TFont f;
  f.Bold = true;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

// Shows one field of the current row of fonte. The top is fixed at 72, which lines the three
// fields up under their labels at 52; without automatic sizing each keeps the width given here.
TDBText* Campo(TForm* form, const char* nome, const char* campo, int left, int width,
               db::TDataSource* fonte) {
  auto* t = NewControl<TDBText>(form, form, nome, left, 72, width, 22);
  t->SetAutoSize(false);
  TFont f;
  f.Size = 11;
  f.Color = clNavy;
  t->SetFont(f);
  t->SetDataSource(fonte);
  t->SetDataField(campo);
  return t;
}

}  // namespace

// Only builds the controls and connects their events. The caller sets the message's members after
// construction, so their values are put on screen by FormActivate.
Tfrmemailnfce::Tfrmemailnfce(db::TComponent* Owner, Tdm& modulo, Tdmacbr& integracao)
    : TForm(Owner), dm_(modulo), integracao_(integracao) {
  SetName("frmemailnfce");
  SetCaption("Envio de email");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(800, 604);

  lbltitulo = NewHeading(this, this, "lbltitulo", "", {0, 8, 800, 32}, 22);

  lblcodigo = Rotulo(this, "lblcodigo", "Código", 16, 52);
  lblnome = Rotulo(this, "lblnome", "Nome", 120, 52);
  lblfantasia = Rotulo(this, "lblfantasia", "Fantasia", 510, 52);
  dbcodigo = Campo(this, "dbcodigo", "codigo", 16, 96, dm_.dtscli);
  dbnome = Campo(this, "dbnome", "nome", 120, 380, dm_.dtscli);
  dbfantasia = Campo(this, "dbfantasia", "fantasia", 510, 274, dm_.dtscli);
  // Spans 46 to 100 down the form, which covers the customer labels at 52 and the fields from 72
  // to 94. It stays hidden unless FormActivate finds cliente empty.
  painel = NewControl<TPanel>(this, this, "painel", 8, 46, 784, 54);
  painel->SetCaption("ENVIO DE EMAIL");
  TFont fp;
  fp.Height = 20;
  fp.Bold = true;
  painel->SetFont(fp);
  painel->SetVisible(false);

  lblemail = Rotulo(this, "lblemail", "Email do destinatário", 16, 108);
  edtemail = NewControl<TEdit>(this, this, "edtemail", 16, 128, 520, 28);
  edtemail->SetCharCase(ecLowerCase);
  edtemail->SetMaxLength(60);
  lblassunto = Rotulo(this, "lblassunto", "Assunto", 16, 166);
  edtassunto = NewControl<TEdit>(this, this, "edtassunto", 16, 186, 768, 28);
  lblcorpo = Rotulo(this, "lblcorpo", "Mensagem", 16, 224);
  edtcorpo = NewControl<TMemo>(this, this, "edtcorpo", 16, 244, 768, 150);
  lblanexos = Rotulo(this, "lblanexos", "Anexos", 16, 404);
  anexos = NewControl<TListBox>(this, this, "anexos", 16, 424, 640, 92);
  btadicionar = NewControl<TButton>(this, this, "btadicionar", 668, 424, 116, 40);
  btadicionar->SetCaption("Adicionar");
  btremover = NewControl<TButton>(this, this, "btremover", 668, 476, 116, 40);
  btremover->SetCaption("Remover");
  cbsalvar = NewControl<TCheckBox>(this, this, "cbsalvar", 16, 526, 640, 24);
  cbsalvar->SetCaption("F2 - Salvar email no cadastro ( Somente para cliente cadastrado )");
  btenviar = NewControl<TButton>(this, this, "btenviar", 476, 556, 150, 38);
  btenviar->SetCaption("&Enviar");
  btcancelar = NewControl<TButton>(this, this, "btcancelar", 634, 556, 150, 38);
  btcancelar->SetCaption("ESC - Cancelar");

  OnActivate = [this](TObject* s) { FormActivate(s); };
  edtemail->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { edtemailKeyDown(s, k, sh); };
  edtassunto->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) {
    edtassuntoKeyDown(s, k, sh);
  };
  btadicionar->OnClick = [this](TObject* s) { btadicionarClick(s); };
  btremover->OnClick = [this](TObject* s) { btremoverClick(s); };
  btenviar->OnClick = [this](TObject* s) { btenviarClick(s); };
  btcancelar->OnClick = [this](TObject* s) { btcancelarClick(s); };
}

// Returns the shared tblcli to its default order, unfiltered and on its first row, for an
// activation that has located no customer.
void Tfrmemailnfce::ReiniciaClientes() {
  dm_.tblcli->SetIndexName("");
  dm_.tblcli->SetFiltered(false);
  dm_.tblcli->First();
}

void Tfrmemailnfce::FormActivate(TObject*) {
  // A window can be activated again while it is open. Without this flag the attachments would be
  // added twice and the user's edits to the subject and address overwritten.
  if (entrou) return;
  entrou = true;
  // Closing and reopening reads the customers and the mail settings afresh.
  dm_.tblcli->Close();
  dm_.tblcli->Open();
  dm_.tblconfignf->Close();
  dm_.tblconfignf->Open();
  lbltitulo->SetCaption("Envio de Email");
  anexos->Items().BeginUpdate();
  for (const std::string& a : arquivos_anexo) anexos->Items().Add(a);
  anexos->Items().EndUpdate();
  edtassunto->SetText(assunto);
  if (!corpo.empty()) {
    edtcorpo->Lines().BeginUpdate();
    for (const std::string& l : corpo) edtcorpo->Lines().Add(l);
    edtcorpo->Lines().EndUpdate();
  }
  if (cliente.empty()) {
    painel->SetVisible(true);
    ReiniciaClientes();
    edtemail->Clear();
    return;
  }
  // The tests run left to right and guard std::stoi: the text must be numeric and of at most nine
  // characters, so the largest value is 999999999, which fits a 32-bit int. A ten-digit code
  // counts as not found instead of throwing.
  const bool achou = e_numerico(cliente) && cliente.size() < 10 &&
                     dm_.tblcli->Locate("codigo", db::Variant(std::stoi(cliente)), {});
  if (!achou) {
    ReiniciaClientes();
    edtemail->Clear();
    return;
  }
  const std::string email_nfe = Trim(dm_.tblcli->FieldByName("email_nfe")->AsString());
  const std::string email = Trim(dm_.tblcli->FieldByName("email")->AsString());
  // email_nfe comes first and email is the fallback; with both blank the box is left as it is.
  if (!email_nfe.empty()) {
    edtemail->SetText(email_nfe);
  } else if (!email.empty()) {
    edtemail->SetText(email);
  }
}

// Enter only moves on to the next control here, while in the subject box it sends.
void Tfrmemailnfce::edtemailKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    SelectNext(edtemail);
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  } else if (Key == VK_F2) {
    cbsalvar->Toggle();
  }
}

void Tfrmemailnfce::edtassuntoKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_RETURN) {
    // Goes through the button's Click, so the keyboard and the mouse share one sending path.
    btenviar->Click();
  } else if (Key == VK_ESCAPE) {
    btcancelar->Click();
  } else if (Key == VK_F2) {
    cbsalvar->Toggle();
  }
}

void Tfrmemailnfce::btadicionarClick(TObject*) {
  const std::string arquivo = integracao_.seleciona_arquivo_abrir("");
  // An empty name means the dialog was cancelled, and nothing is added.
  if (!arquivo.empty()) anexos->Items().Add(arquivo);
}

void Tfrmemailnfce::btremoverClick(TObject*) {
  MessageBeep();
  if (anexos->Count() == 0) {
    exibe_mensagem("A lista de anexos está vazia!", 0);
    return;
  }
  // ItemIndex is below 0 when no row is selected, so a confirmed question then deletes nothing and
  // Delete never receives a negative index.
  if (exibe_mensagem("O item do anexo será excluído ?!", 1) && anexos->ItemIndex() >= 0) {
    anexos->Items().Delete(anexos->ItemIndex());
  }
}

void Tfrmemailnfce::btenviarClick(TObject*) {
  const std::string endereco = edtemail->Text();
  if (endereco.empty()) {
    MessageBeep();
    exibe_mensagem("Não foi informado email do destinatário !!", 0);
    edtemail->SetFocus();
    return;
  }
  std::vector<std::string> arquivos;
  // Taken from the list as the user left it, not from arquivos_anexo, which holds only what the
  // caller proposed.
  for (int i = 0; i < anexos->Count(); ++i) arquivos.push_back(anexos->Items()[i]);
  // Rebuilt from the memo at every attempt. envia_email_html appends "<br>" to these lines, so
  // reusing them after a failed send would double the breaks.
  corpo.clear();
  for (int i = 0; i < edtcorpo->Lines().Count(); ++i) corpo.push_back(edtcorpo->Lines()[i]);
  if (!integracao_.envia_email_html(edtassunto->Text(), endereco, arquivos, corpo)) {
    MessageBeep();
    exibe_mensagem("Não foi possível enviar o email !!!", 0);
    return;
  }
  db::TDataSet& cli = *dm_.tblcli;
  // A closed table gives an empty code, which skips the save below just as code 1 does.
  const std::string codigo = cli.Active() ? Trim(cli.FieldByName("codigo")->AsString()) : "";
  if (cbsalvar->Checked() && !codigo.empty() && codigo != "1") {
    try {
      // Both address fields are posted as one edit inside the transaction, so they are stored
      // together or not at all.
      em_transacao(*dm_.dbdados, [&] {
        cli.Edit();
        // An address already in email is kept; only email_nfe is always replaced.
        if (Trim(cli.FieldByName("email")->AsString()).empty()) {
          cli.FieldByName("email")->SetAsString(endereco);
        }
        cli.FieldByName("email_nfe")->SetAsString(endereco);
        cli.Post();
      });
    } catch (...) {
      // The row keeps what the database holds; the error box tells why.
      if (cli.State() == db::dsEdit) cli.Cancel();
      // Passing the error on skips the Click below, so the window stays open although the message
      // has already been sent.
      throw;
    }
  }
  // Reached only after a successful send, with the address saved or no save due.
  btcancelar->Click();
}

void Tfrmemailnfce::btcancelarClick(TObject*) { Close(); }

}  // namespace vortaq::shell
