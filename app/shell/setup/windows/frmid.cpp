// The object identifiers register (see shell/setup/frmid.h).
#include "shell/setup/frmid.h"

#include "components/tables/vortaq_table.h"
#include "controles.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;
using namespace setup;

namespace {
const char* const kIds[7] = {"id1", "id2", "id3", "id4", "id5", "id6", "id7"};
const char* const kEdits[7] = {"edtid1", "edtid2", "edtid3", "edtid4",
                               "edtid5", "edtid6", "edtid7"};
std::string Ordinal(int i) { return std::to_string(i + 1) + "º Identificador"; }
}  // namespace

Tfrmid::Tfrmid(db::TComponent* Owner, Tdm& modulo) : TForm(Owner), dm_(modulo) {
  SetName("frmid");
  SetCaption("Identificadore de objetos para OS");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(900, 520);
  fundo = Fundo(this, 900, 520);
  lbltitulo = Titulo(this, this, "Identificadores de objetos para OS", 8, 900);
  pgc = NewControl<TPageControl>(this, this, "pgc", 10, 44, 880, 466);
  tablista = new TTabSheet(this);
  tablista->SetName("tablista");
  tablista->SetPageControl(pgc);
  tablista->SetCaption("&0 - Identificadores");
  tabedicao = new TTabSheet(this);
  tabedicao->SetName("tabedicao");
  tabedicao->SetPageControl(pgc);
  tabedicao->SetCaption("&1 - Edição dos identificadores");

  dbgridid = NewControl<TDBGrid>(this, tablista, "dbgridid", 6, 6, 670, 420);
  dbgridid->AddColumn("codigo", "Código", 60);
  dbgridid->AddColumn("descricao", "Descrição", 200);
  for (int i = 0; i < 7; ++i) dbgridid->AddColumn(kIds[i], Ordinal(i), 130);
  dbgridid->SetDataSource(dm_.dtsid);
  btnovo = Botao(this, tablista, "btnovo", "INS - Novo", 686, 6, 180);
  btaltera = Botao(this, tablista, "btaltera", "ENTER - Alterar", 686, 42, 180);
  btapaga = Botao(this, tablista, "btapaga", "DEL - Apagar", 686, 78, 180);
  btvoltar = Botao(this, tablista, "btvoltar", "ESC - Voltar", 686, 114, 180);

  edtcodigo = Edit(this, tabedicao, "edtcodigo", "Código", 8, 6, 80, 10, ecNormal);
  edtcodigo->SetEnabled(false);
  edtdescricao = Edit(this, tabedicao, "edtdescricao", "Descrição", 100, 6, 480, 40);
  for (int i = 0; i < 7; ++i)
    edtid[i] = Edit(this, tabedicao, kEdits[i], Ordinal(i), 8 + (i % 4) * 210, 60 + (i / 4) * 54,
                    200, 15, ecNormal);
  btsalvar = Botao(this, tabedicao, "btsalvar", "&Salvar", 530, 390, 160);
  btvoltaredicao = Botao(this, tabedicao, "btvoltaredicao", "ESC - Voltar", 700, 390, 160);

  btnovo->OnClick = [this](TObject*) { Novo(); };
  btaltera->OnClick = [this](TObject*) { Altera(); };
  btapaga->OnClick = [this](TObject*) { Apagar(); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  btsalvar->OnClick = [this](TObject*) { Salvar(); };
  btvoltaredicao->OnClick = [this](TObject*) { VoltaLista(); };
  dbgridid->OnEnter = [this](TObject*) { novo = false; };
  dbgridid->OnDblClick = [this](TObject*) { Altera(); };
  dbgridid->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: Altera(); break;
      case VK_INSERT: Novo(); break;
      case VK_DELETE: Apagar(); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    key = 0;
  };
  std::vector<TEdit*> edits = {edtdescricao};
  edits.insert(edits.end(), edtid.begin(), edtid.end());
  for (TEdit* e : edits) {
    e->OnKeyPress = [](TObject*, TKeyChar& ch) {
      if (ch == 13 || ch == 27 || ch == '"') ch = 0;
    };
    e->OnKeyDown = [this, e](TObject*, Word& key, TShiftState) {
      if (key == VK_RETURN || key == VK_DOWN) {
        SelectNext(e);
      } else if (key == VK_UP) {
        SelectNext(e, false);
      } else if (key == VK_ESCAPE) {
        VoltaLista();
      } else {
        return;
      }
      key = 0;
    };
  }
  pgc->OnChange = [this](TObject*) {
    if (pgc->ActivePage() == tabedicao) MostraEdicao();
  };
  OnActivate = [this](TObject*) {
    fundo->SetVisible(true);
    dm_.tblid->Close();
    dm_.tblid->Open();
    pgc->SetActivePage(tablista);
    dbgridid->SetFocus();
  };
}

void Tfrmid::MostraEdicao() {
  const components::TVORTAQTable& t = *dm_.tblid;
  const bool copia = !novo && t.Active() && !t.IsEmpty();
  auto campo = [&](const char* nome) {
    return copia ? Trim(t.FieldByName(nome)->AsString()) : std::string();
  };
  edtcodigo->SetText(campo("codigo"));
  edtdescricao->SetText(campo("descricao"));
  for (int i = 0; i < 7; ++i) edtid[i]->SetText(campo(kIds[i]));
  edtdescricao->SetFocus();
}

void Tfrmid::Novo() {
  novo = true;
  pgc->SetActivePage(tabedicao);
  MostraEdicao();
}

void Tfrmid::Altera() {
  novo = !dm_.tblid->Active() || dm_.tblid->IsEmpty();
  pgc->SetActivePage(tabedicao);
  MostraEdicao();
}

void Tfrmid::VoltaLista() {
  pgc->SetActivePage(tablista);
  dbgridid->SetFocus();
}

void Tfrmid::Salvar() {
  components::TVORTAQTable& t = *dm_.tblid;
  grava_linha(*dm_.dbdados, t, [&] {
    const std::string codigo = Trim(edtcodigo->Text());
    if (!codigo.empty() && t.Locate("codigo", db::Variant(std::stoi(codigo)), {})) {
      t.Edit();
    } else {
      t.Append();
    }
    t.FieldByName("descricao")->SetAsString(edtdescricao->Text());
    for (int i = 0; i < 7; ++i) t.FieldByName(kIds[i])->SetAsString(edtid[i]->Text());
    t.Post();
  });
  VoltaLista();
}

void Tfrmid::Apagar() {
  components::TVORTAQTable& t = *dm_.tblid;
  MessageBeep();
  if (!t.Active() || t.IsEmpty()) {
    exibe_mensagem("Não existe cadastro para apagar !", 0);
    return;
  }
  if (t.FieldByName("codigo")->AsInteger() == 1) {
    exibe_mensagem("O cadastro selecionado não pode ser excluído !", 0);
    return;
  }
  if (!exibe_mensagem("O identificador selecionado será excluído ?!", 1)) return;
  grava_linha(*dm_.dbdados, t, [&] { t.Delete(); });
}

}  // namespace vortaq::shell
