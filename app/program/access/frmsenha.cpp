// The password window (see frmsenha.h).
#include "program/access/frmsenha.h"

#include "components/tables/vortaq_table.h"
#include "db/values/variant.h"
#include "program/access/usuarios.h"
#include "rules/documents/gtin.h"
#include "shell/module/dm.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace ui;

namespace {

TLabel* Rotulo(TForm* form, const char* nome, const char* texto, int left, int top, int altura,
               bool negrito) {
  auto* l = NewControl<TLabel>(form, nome, left, top, 200, altura + 6);
  TFont f;
  f.Height = altura;
  f.Bold = negrito;
  f.Color = clNavy;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

}  // namespace

Tfrmsenha::Tfrmsenha(db::TComponent* owner, Tdm& m) : TForm(owner), m_(m) {
  SetName("frmsenha");
  SetCaption("Segurança");
  SetBorderStyle(bsNone);
  SetBorderIcons({});
  SetPosition(poDesktopCenter);
  SetClientSize(362, 254);

  fundo = NewControl<TShape>(this, "fundo", 0, 0, 362, 254);
  fundo->SetBrushColor(clCream);
  fundo->SetPenColor(clNavy);
  Shape1 = NewControl<TShape>(this, "Shape1", 0, 0, 362, 44);
  Shape1->SetBrushColor(clSkyBlue);
  Shape1->SetPenColor(clNavy);
  Label1 = Rotulo(this, "Label1", "Usuário", 16, 8, 22, true);
  Label2 = Rotulo(this, "Label2", "Usuário", 24, 62, 15, true);
  edtuser = NewControl<TEdit>(this, "edtuser", 24, 82, 314, 30);
  Label3 = Rotulo(this, "Label3", "Senha", 24, 124, 15, true);
  edtsenha = NewControl<TEdit>(this, "edtsenha", 24, 144, 314, 30);
  for (TEdit* e : {edtuser, edtsenha}) {
    e->SetCharCase(ecUpperCase);
    e->SetMaxLength(40);
    TFont f;
    f.Height = 16;
    e->SetFont(f);
  }
  edtsenha->SetPasswordChar('*');
  btok = NewControl<TSpeedButton>(this, "btok", 24, 196, 150, 38);
  btok->SetCaption("ENTER - Ok");
  btcancela = NewControl<TSpeedButton>(this, "btcancela", 188, 196, 150, 38);
  btcancela->SetCaption("Cancelar");

  OnActivate = [this](db::TObject* s) { FormActivate(s); };
  for (TEdit* e : {edtuser, edtsenha}) {
    e->OnKeyDown = [this, e](db::TObject*, Word& key, TShiftState) { EditKeyDown(e, key); };
    e->OnKeyPress = [this](db::TObject*, TKeyChar& key) { EditKeyPress(key); };
  }
  btok->OnClick = [this](db::TObject* s) { btokClick(s); };
  btcancela->OnClick = [this](db::TObject* s) { btcancelaClick(s); };
  SetActiveControl(edtuser);
}

void Tfrmsenha::FormActivate(db::TObject*) { fundo->SetBounds(0, 0, ClientWidth(), ClientHeight()); }

void Tfrmsenha::EditKeyDown(TEdit* edit, Word& key) {
  // The buttons take no focus: Up and Down move between the two edits.
  if (key == VK_RETURN) {
    if (edit == edtuser) {
      edtsenha->SetFocus();
    } else {
      btok->Click();
    }
  } else if (key == VK_ESCAPE) {
    Close();
  } else if (key == VK_UP || key == VK_DOWN) {
    (edit == edtuser ? edtsenha : edtuser)->SetFocus();
  }
}

void Tfrmsenha::EditKeyPress(TKeyChar& key) {
  if (key == 13) {
    Cracha();
    key = 0;
  } else if (key == 27 || key == '"') {
    key = 0;
  }
}

bool Tfrmsenha::Cracha() {
  const std::string codigo = edtuser->Text();
  if (codigo.size() < 2 || codigo.compare(0, 2, "56") != 0 || !gtin_valido(codigo)) return false;
  m_.tblfunc->Close();
  m_.tblfunc->SetFilter("");
  m_.tblfunc->SetFiltered(false);
  m_.tblfunc->Open();
  if (m_.tblfunc->Locate("id", db::Variant(codigo), {})) {
    edtuser->SetText(m_.tblfunc->FieldByName("codenome")->AsString());
    edtsenha->SetText(m_.tblfunc->FieldByName("senha")->AsString());
    btok->Click();
  } else {
    Application().Beep();
    exibe_mensagem("Usuário não encontrado !", 0);
    edtuser->Clear();
    edtsenha->Clear();
  }
  return true;
}

void Tfrmsenha::btokClick(db::TObject*) {
  if (autorizado) return;  // a badge's Enter may press it twice
  if (!edtuser->Text().empty() && !edtsenha->Text().empty()) {
    if (auto c = confere_credencial(m_, edtuser->Text(), edtsenha->Text(), acesso)) {
      autorizado = true;
      quem = c->codigo;
      nomequem = c->nome;
    }
  }
  Close();
}

void Tfrmsenha::btcancelaClick(db::TObject*) { Close(); }

}  // namespace vortaq::shell
