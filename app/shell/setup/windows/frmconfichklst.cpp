// The order types and check-lists window (see shell/setup/frmconfichklst.h).
#include "shell/setup/frmconfichklst.h"

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "controles.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;
using namespace setup;

namespace {

TTabSheet* Pagina(TForm* form, TPageControl* pgc, const char* nome, const char* texto) {
  auto* p = new TTabSheet(form);
  p->SetName(nome);
  p->SetPageControl(pgc);
  p->SetCaption(texto);
  return p;
}

// Enter, Insert, Delete and Esc of a list.
void TeclasLista(TDBGrid* grade, std::function<void()> altera, std::function<void()> novo,
                 std::function<void()> apaga, std::function<void()> volta) {
  grade->OnDblClick = [altera](TObject*) { altera(); };
  grade->OnKeyDown = [=](TObject*, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: altera(); break;
      case VK_INSERT: novo(); break;
      case VK_DELETE: apaga(); break;
      case VK_ESCAPE: volta(); break;
      default: return;
    }
    key = 0;
  };
}

}  // namespace

Tfrmconfichklst::Tfrmconfichklst(db::TComponent* Owner, Tdm& modulo) : TForm(Owner), dm_(modulo) {
  SetName("frmconfichklst");
  SetCaption("Configuração de CHECK-List");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(820, 560);
  fundo = Fundo(this, 820, 560);
  pgc = NewControl<TPageControl>(this, this, "pgc", 10, 10, 800, 540);
  tabtipos = Pagina(this, pgc, "tabtipos", "&0 - Tipos de OS");
  tabedicao = Pagina(this, pgc, "tabedicao", "&1 - Edição de tipos de OS");
  CriaTipos();
  CriaEdicao();
  CriaItens();
  pgc->SetActivePage(tabtipos);
  pgcedicao->SetActivePage(tabtipo);
  pgcchk->SetActivePage(tablista);
  OnActivate = [this](TObject*) {
    dm_.tblchklst->Close();
    dm_.tblchklst->Open();
    dm_.tblchklst1->Close();
    dm_.tblchklst1->Open();
    dbgridtipos->SetFocus();
  };
}

void Tfrmconfichklst::CriaTipos() {
  dbgridtipos = NewControl<TDBGrid>(this, tabtipos, "dbgridtipos", 6, 6, 590, 490);
  dbgridtipos->AddColumn("codigo", "Código", 70);
  dbgridtipos->AddColumn("Descricao", "Descrição", 480);
  dbgridtipos->SetDataSource(dm_.dtschklst);
  btnovo = Botao(this, tabtipos, "btnovo", "INS - Novo", 606, 6, 180);
  btaltera = Botao(this, tabtipos, "btaltera", "ENTER - Alterar", 606, 42, 180);
  btapaga = Botao(this, tabtipos, "btapaga", "DEL - Apagar", 606, 78, 180);
  btvoltar = Botao(this, tabtipos, "btvoltar", "ESC - Voltar", 606, 114, 180);
  btnovo->OnClick = [this](TObject*) { MostraTipo(true); };
  btaltera->OnClick = [this](TObject*) { MostraTipo(false); };
  btapaga->OnClick = [this](TObject*) { ApagaTipo(); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  dbgridtipos->OnEnter = [this](TObject*) { novo = false; };
  TeclasLista(
      dbgridtipos, [this] { MostraTipo(false); }, [this] { MostraTipo(true); },
      [this] { ApagaTipo(); }, [this] { Close(); });
}

void Tfrmconfichklst::CriaEdicao() {
  pgcedicao = NewControl<TPageControl>(this, tabedicao, "pgcedicao", 4, 4, 784, 496);
  tabtipo = Pagina(this, pgcedicao, "tabtipo", "&2 - Edição do tipo de OS");
  tabchk = Pagina(this, pgcedicao, "tabchk", "&3 - Check List");
  edtcodigo = Edit(this, tabtipo, "edtcodigo", "Código", 8, 6, 60, 2, ecNormal);
  edtcodigo->SetReadOnly(true);
  edtdescricao = Edit(this, tabtipo, "edtdescricao", "Descrição", 80, 6, 480, 40);
  edtid1 = Edit(this, tabtipo, "edtid1", "1º Identificador", 8, 56, 240, 20, ecNormal);
  edtid2 = Edit(this, tabtipo, "edtid2", "2º Identificador", 258, 56, 240, 20, ecNormal);
  edtid3 = Edit(this, tabtipo, "edtid3", "3º Identificador", 508, 56, 240, 20, ecNormal);
  Rotulo(this, tabtipo, "Texto do termo de garantia", 8, 106);
  memotermo = NewControl<TMemo>(this, tabtipo, "memotermo", 8, 125, 740, 250);
  btsalvar = Botao(this, tabtipo, "btsalvar", "&Salvar", 440, 390, 150);
  btcancela = Botao(this, tabtipo, "btcancela", "ESC - Cancelar", 598, 390, 150);
  btsalvar->OnClick = [this](TObject*) { SalvaTipo(); };
  btcancela->OnClick = [this](TObject*) { VoltaTipos(); };
  const std::vector<TEdit*> edits = {edtdescricao, edtid1, edtid2, edtid3};
  for (TEdit* e : edits) {
    SemAspas(e);
    e->OnKeyDown = [this, e](TObject*, Word& key, TShiftState) {
      if (key == VK_RETURN || key == VK_DOWN) {
        SelectNext(e);
      } else if (key == VK_UP) {
        SelectNext(e, false);
      } else if (key == VK_ESCAPE) {
        btcancela->Click();
      } else {
        return;
      }
      key = 0;
    };
  }
}

void Tfrmconfichklst::CriaItens() {
  pgcchk = NewControl<TPageControl>(this, tabchk, "pgcchk", 4, 4, 770, 456);
  tablista = Pagina(this, pgcchk, "tablista", "&4 - Check List");
  tabitem = Pagina(this, pgcchk, "tabitem", "&5 - Edição do Check List");
  dbgriditens = NewControl<TDBGrid>(this, tablista, "dbgriditens", 6, 6, 560, 410);
  dbgriditens->AddColumn("descricao", "Descrição", 520);
  dbgriditens->SetDataSource(dm_.dtschklst1);
  btnovoitem = Botao(this, tablista, "btnovoitem", "INS - Novo", 576, 6, 180);
  btalteraitem = Botao(this, tablista, "btalteraitem", "ENTER - Alterar", 576, 42, 180);
  btapagaitem = Botao(this, tablista, "btapagaitem", "DEL - Apagar", 576, 78, 180);
  btcancelaitens = Botao(this, tablista, "btcancelaitens", "ESC - Cancelar", 576, 114, 180);
  btnovoitem->OnClick = [this](TObject*) { MostraItem(true); };
  btalteraitem->OnClick = [this](TObject*) { MostraItem(false); };
  btapagaitem->OnClick = [this](TObject*) { ApagaItem(); };
  btcancelaitens->OnClick = [this](TObject*) { VoltaTipos(); };
  dbgriditens->OnEnter = [this](TObject*) { novoitem = false; };
  TeclasLista(
      dbgriditens, [this] { MostraItem(false); }, [this] { MostraItem(true); },
      [this] { ApagaItem(); }, [this] { VoltaTipos(); });

  edtitem = Edit(this, tabitem, "edtitem", "Descrição", 8, 6, 480, 40);
  SemAspas(edtitem);
  btsalvaritem = Botao(this, tabitem, "btsalvaritem", "&Salvar", 440, 60, 150);
  btcancelaitem = Botao(this, tabitem, "btcancelaitem", "ESC - Cancelar", 598, 60, 150);
  btsalvaritem->OnClick = [this](TObject*) { SalvaItem(); };
  btcancelaitem->OnClick = [this](TObject*) { VoltaItens(); };
  edtitem->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_RETURN) {
      btsalvaritem->Click();
    } else if (key == VK_DOWN || key == VK_UP) {
      SelectNext(edtitem, key == VK_DOWN);
    } else if (key == VK_ESCAPE) {
      VoltaTipos();
    } else {
      return;
    }
    key = 0;
  };
}

void Tfrmconfichklst::MostraTipo(bool novo_tipo) {
  novo = novo_tipo;
  pgc->SetActivePage(tabedicao);
  pgcedicao->SetActivePage(tabtipo);
  const components::TVORTAQTable& t = *dm_.tblchklst;
  const bool copia = !novo && t.Active() && !t.IsEmpty();
  auto campo = [&](const char* nome) {
    return copia ? Trim(t.FieldByName(nome)->AsString()) : std::string();
  };
  edtcodigo->SetText(campo("codigo"));
  edtdescricao->SetText(campo("Descricao"));
  edtid1->SetText(campo("id1"));
  edtid2->SetText(campo("id2"));
  edtid3->SetText(campo("id3"));
  memotermo->SetText(copia ? t.FieldByName("termo_de_garantia")->AsString() : std::string());
  edtdescricao->SelectAll();
  edtdescricao->SetFocus();
}

void Tfrmconfichklst::VoltaTipos() {
  pgc->SetActivePage(tabtipos);
  pgcchk->SetActivePage(tablista);
  dbgridtipos->SetFocus();
}

void Tfrmconfichklst::VoltaItens() {
  pgcchk->SetActivePage(tablista);
  dbgriditens->SetFocus();
}

void Tfrmconfichklst::SalvaTipo() {
  components::TVORTAQTable& t = *dm_.tblchklst;
  grava_linha(*dm_.dbdados, t, [&] {
    const std::string codigo = Trim(edtcodigo->Text());
    if (!codigo.empty() && t.Locate("codigo", db::Variant(std::stoi(codigo)), {})) {
      t.Edit();
    } else {
      t.Append();
    }
    t.FieldByName("Descricao")->SetAsString(edtdescricao->Text());
    t.FieldByName("id1")->SetAsString(edtid1->Text());
    t.FieldByName("id2")->SetAsString(edtid2->Text());
    t.FieldByName("id3")->SetAsString(edtid3->Text());
    t.FieldByName("termo_de_garantia")->SetAsString(memotermo->Text());
    t.Post();
  });
  edtcodigo->SetText(t.FieldByName("codigo")->AsString());
  novo = false;
  pgcedicao->SetActivePage(tabchk);
  VoltaItens();
}

void Tfrmconfichklst::ApagaTipo() {
  components::TVORTAQTable& t = *dm_.tblchklst;
  if (!t.Active() || t.IsEmpty()) {
    MessageBeep();
    exibe_mensagem("Não é possível excluir o item selecionado !!", 0);
    return;
  }
  MessageBeep();
  if (!exibe_mensagem("O item selecionado será excluído ?!", 1)) return;
  const std::string codigo = std::to_string(t.FieldByName("codigo")->AsInteger());
  grava_linha(*dm_.dbdados, t, [&] {
    dm_.qru->Close();
    dm_.qru->SQL()->SetText("delete from chklst1 where codigo=" + codigo);
    dm_.qru->ExecSQL();
    t.Delete();
  });
  dm_.tblchklst1->Refresh();
}

void Tfrmconfichklst::MostraItem(bool novo_item) {
  novoitem = novo_item;
  pgcchk->SetActivePage(tabitem);
  const components::TVORTAQTable& i = *dm_.tblchklst1;
  const bool copia = !novoitem && i.Active() && !i.IsEmpty();
  edtitem->SetText(copia ? Trim(i.FieldByName("descricao")->AsString()) : std::string());
  edtitem->SelectAll();
  edtitem->SetFocus();
}

void Tfrmconfichklst::SalvaItem() {
  components::TVORTAQTable& i = *dm_.tblchklst1;
  grava_linha(*dm_.dbdados, i, [&] {
    if (novoitem || i.IsEmpty()) {
      i.Append();
    } else {
      i.Edit();
    }
    i.FieldByName("descricao")->SetAsString(edtitem->Text());
    i.Post();
  });
  novoitem = false;
  VoltaItens();
}

void Tfrmconfichklst::ApagaItem() {
  components::TVORTAQTable& i = *dm_.tblchklst1;
  if (!i.Active() || i.IsEmpty() || i.FieldByName("codigo")->IsNull()) {
    MessageBeep();
    exibe_mensagem("Não é possível excluir o item selecionado !!", 0);
    return;
  }
  MessageBeep();
  if (!exibe_mensagem("O item selecionado será excluído ?!", 1)) return;
  grava_linha(*dm_.dbdados, i, [&] { i.Delete(); });
}

}  // namespace vortaq::shell
