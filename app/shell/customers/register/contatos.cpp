// The register's contacts: the "Contatos" grid and the "Edição de Contato"
// page over tblcli1, the contacts of tblcli's current customer.
#include "components/tables/vortaq_table.h"
#include "shell/customers/frmcadcli.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {

TEdit* EditContato(TForm* form, TWinControl* pai, const char* nome, const char* rotulo, int left,
                   int top, int width, int tamanho, TEditCharCase caixa) {
  auto* l = new TLabel(form);
  l->SetParent(pai);
  l->SetBounds(left, top, width, 18);
  TFont f;
  f.Bold = true;
  f.Color = clNavy;
  l->SetFont(f);
  l->SetCaption(rotulo);
  auto* e = new TEdit(form);
  e->SetName(nome);
  e->SetParent(pai);
  e->SetBounds(left, top + 19, width, 26);
  e->SetMaxLength(tamanho);
  e->SetCharCase(caixa);
  return e;
}

TButton* BotaoContatos(TForm* form, TWinControl* pai, const char* nome, const char* texto, int left,
                       int top, int width) {
  auto* b = new TButton(form);
  b->SetName(nome);
  b->SetParent(pai);
  b->SetBounds(left, top, width, 30);
  b->SetCaption(texto);
  return b;
}

}  // namespace

void Tfrmcadcli::CriaContatos() {
  pgc = new TPageControl(this);
  pgc->SetName("pgc");
  pgc->SetParent(this);
  pgc->SetBounds(16, 508, 964, 196);
  tabcontatos = new TTabSheet(this);
  tabcontatos->SetName("tabcontatos");
  tabcontatos->SetPageControl(pgc);
  tabcontatos->SetCaption("Contatos");
  tabedicao = new TTabSheet(this);
  tabedicao->SetName("tabedicao");
  tabedicao->SetPageControl(pgc);
  tabedicao->SetCaption("Edição de Contato");

  dbgridcli = new TDBGrid(this);
  dbgridcli->SetName("dbgridcli");
  dbgridcli->SetParent(tabcontatos);
  dbgridcli->SetBounds(4, 4, 770, 152);
  dbgridcli->AddColumn("nome", "Nome do contato", 260);
  dbgridcli->AddColumn("telefone", "Telefone", 130);
  dbgridcli->AddColumn("email", "Email", 200);
  dbgridcli->AddColumn("descricao", "Descrição", 160);
  dbgridcli->SetDataSource(dm_.dtscli1);
  btnovocontato = BotaoContatos(this, tabcontatos, "btnovocontato", "INS - Novo", 784, 4, 168);
  btalteracontato =
      BotaoContatos(this, tabcontatos, "btalteracontato", "ENTER - Alterar", 784, 40, 168);
  btapagacontato = BotaoContatos(this, tabcontatos, "btapagacontato", "DEL - Apagar", 784, 76, 168);

  edtnomecontato =
      EditContato(this, tabedicao, "edtnomecontato", "Nome", 8, 4, 470, 80, ecUpperCase);
  edtdescricaocontato = EditContato(this, tabedicao, "edtdescricaocontato",
                                    "Descrição do contato", 488, 4, 290, 40, ecUpperCase);
  edtfonecontato =
      EditContato(this, tabedicao, "edtfonecontato", "Telefone", 8, 56, 200, 15, ecUpperCase);
  edtemailcontato =
      EditContato(this, tabedicao, "edtemailcontato", "Email", 218, 56, 470, 60, ecLowerCase);
  Btsalvacontato = BotaoContatos(this, tabedicao, "Btsalvacontato", "&Salvar", 784, 4, 168);
  btcancelacontato =
      BotaoContatos(this, tabedicao, "btcancelacontato", "ESC - Cancelar", 784, 40, 168);

  btnovocontato->OnClick = [this](TObject* s) { btnovocontatoClick(s); };
  btalteracontato->OnClick = [this](TObject* s) { btalteracontatoClick(s); };
  btapagacontato->OnClick = [this](TObject* s) { btapagacontatoClick(s); };
  Btsalvacontato->OnClick = [this](TObject* s) { BtsalvacontatoClick(s); };
  btcancelacontato->OnClick = [this](TObject* s) { btcancelacontatoClick(s); };
  dbgridcli->OnEnter = [this](TObject*) { EntraGrade(); };
  dbgridcli->OnDblClick = [this](TObject* s) { btalteracontatoClick(s); };
  dbgridcli->OnKeyDown = [this](TObject* s, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: btalteracontatoClick(s); break;
      case VK_INSERT: btnovocontatoClick(s); break;
      case VK_DELETE: btapagacontatoClick(s); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    key = 0;
  };
  const std::vector<TEdit*> edits = {edtnomecontato, edtdescricaocontato, edtfonecontato,
                                     edtemailcontato};
  for (TEdit* e : edits) {
    e->OnKeyDown = [this, e](TObject* s, Word& key, TShiftState) {
      if (key == VK_RETURN && e == edtemailcontato) {
        BtsalvacontatoClick(s);
      } else if (key == VK_RETURN || key == VK_DOWN) {
        SelectNext(e);
      } else if (key == VK_UP) {
        SelectNext(e, false);
      } else if (key == VK_ESCAPE) {
        btcancelacontatoClick(s);
      } else {
        return;
      }
      key = 0;
    };
  }
  pgc->OnChange = [this](TObject*) { pgcChange(); };
}

void Tfrmcadcli::EntraGrade() {
  edtnomecontato->Clear();
  edtdescricaocontato->Clear();
  edtfonecontato->Clear();
  edtemailcontato->Clear();
  novocontato = false;
}

void Tfrmcadcli::pgcChange() {
  if (pgc->ActivePage() == tabedicao) {
    MostraEdicaoContato();
  } else if (pgc->ActivePage() == tabimagens) {
    dm_.tblcli2->Close();
    dm_.tblcli2->Open();
    dbgridimagens->SetFocus();
  }
}

void Tfrmcadcli::MostraPagina(TTabSheet* pagina) {
  pgc->SetActivePage(pagina);
  pgcChange();
}

void Tfrmcadcli::MostraEdicaoContato() {
  const TVORTAQTable& c = *dm_.tblcli1;
  const bool copia = !novocontato && c.Active() && !c.IsEmpty();
  edtnomecontato->SetText(copia ? Trim(c.FieldByName("nome")->AsString()) : "");
  edtdescricaocontato->SetText(copia ? Trim(c.FieldByName("descricao")->AsString()) : "");
  edtfonecontato->SetText(copia ? Trim(c.FieldByName("telefone")->AsString()) : "");
  edtemailcontato->SetText(copia ? Trim(c.FieldByName("email")->AsString()) : "");
  edtnomecontato->SetFocus();
}

void Tfrmcadcli::btnovocontatoClick(TObject*) {
  novocontato = true;
  MostraPagina(tabedicao);
}

void Tfrmcadcli::btalteracontatoClick(TObject*) {
  novocontato = false;
  MostraPagina(tabedicao);
}

void Tfrmcadcli::BtsalvacontatoClick(TObject*) {
  if (edtnomecontato->Text().empty() && edtfonecontato->Text().empty()) {
    MessageBeep();
    exibe_mensagem("Falta dados para salvar o registro !!", 0);
    edtnomecontato->SetFocus();
    return;
  }
  TVORTAQTable& c = *dm_.tblcli1;
  const std::string codigo = somente_numeros(edtcodigo->Text());
  try {
    em_transacao(*dm_.dbdados, [&] {
      if (novocontato || c.IsEmpty()) {
        c.Append();
        c.FieldByName("codigo")->SetAsInteger(std::stoi("0" + codigo));
      } else {
        c.Edit();
      }
      c.FieldByName("nome")->SetAsString(edtnomecontato->Text());
      c.FieldByName("descricao")->SetAsString(edtdescricaocontato->Text());
      c.FieldByName("telefone")->SetAsString(edtfonecontato->Text());
      c.FieldByName("email")->SetAsString(edtemailcontato->Text());
      c.Post();
    });
  } catch (...) {
    if (c.State() == db::dsEdit || c.State() == db::dsInsert) c.Cancel();
    throw;
  }
  MostraPagina(tabcontatos);
}

void Tfrmcadcli::btcancelacontatoClick(TObject*) {
  novocontato = false;
  MostraPagina(tabcontatos);
}

void Tfrmcadcli::btapagacontatoClick(TObject*) {
  if (!acesso(100)) {
    MessageBeep();
    exibe_mensagem("Usuário não autorizado a realizar a operação !!", 0);
    return;
  }
  TVORTAQTable& c = *dm_.tblcli1;
  if (!c.Active() || c.IsEmpty()) return;
  MessageBeep();
  if (!exibe_mensagem("O cadastro selecionado será excluído ?!", 1)) return;
  em_transacao(*dm_.dbdados, [&] { c.Delete(); });
}

}  // namespace vortaq::shell
