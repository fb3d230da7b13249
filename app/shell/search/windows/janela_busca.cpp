// The search windows' common part (see shell/search/janela_busca.h).
#include "shell/search/janela_busca.h"

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

// Gives the search windows their common layout, keyboard handling and care of the table they
// borrow. A derived constructor calls monta, which builds the controls and wires the events. The
// first activation saves the table's filter and row and then calls abre; typed characters pass
// from the grid through muda_texto to busca. Closing calls ao_fechar, then puts the filter back
// and leaves the table on the chosen row, or on the earlier one after a cancel.
TJanelaBusca::TJanelaBusca(db::TComponent* Owner, Tdm& modulo, components::TVORTAQTable* tabela)
    : TForm(Owner), dm_(modulo), tabela_(tabela) {}

void TJanelaBusca::monta(const std::string& nome, const std::string& titulo,
                         const std::string& cabecalho, db::TDataSource* fonte, int largura,
                         int altura, int topo_grade, int altura_grade,
                         const std::string& rotulo_busca, const std::string& voltar) {
  SetName(nome);
  SetCaption(titulo);
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(largura, altura);

  lbltitulo = NewHeading(this, this, "lbltitulo", cabecalho, {0, 6, largura, 30});

  lblbusca = Rotulo("lblbusca", rotulo_busca, 8, 40);
  edtbusca = Faz<TEdit>(this, "edtbusca", 8, 60, largura - 16, 28);
  // The box only displays the text. Typing happens in the grid, whose key handler builds the
  // string.
  edtbusca->SetEnabled(false);
  TFont fb;
  fb.Size = 12;
  fb.Bold = true;
  edtbusca->SetFont(fb);

  grade = Faz<TDBGrid>(this, "grade", 8, topo_grade, largura - 16, altura_grade);
  grade->SetDataSource(fonte);
  liga_grade(grade);

  btok = Faz<TButton>(this, "btok", largura - 316, altura - 46, 150, 38);
  btok->SetCaption("ENTER - Ok");
  btvoltar = Faz<TButton>(this, "btvoltar", largura - 158, altura - 46, 150, 38);
  btvoltar->SetCaption(voltar);
  btok->OnClick = [this](TObject*) { escolhe(); };
  btvoltar->OnClick = [this](TObject*) { cancela(); };

  OnActivate = [this](TObject*) {
    // A form can be activated again, for example after a message box. Without this flag the state
    // would be saved a second time, with the search's own filter in it.
    if (entrou_) return;
    entrou_ = true;
    // The state must be saved before abre, which may close the table and change its filter.
    guarda_estado();
    abre();
  };
  OnClose = [this](TObject*, TCloseAction&) {
    ao_fechar();
    devolve_estado();
  };
}

void TJanelaBusca::guarda_estado() {
  Estado e;
  e.filtrada = tabela_->Filtered();
  e.filtro = tabela_->Filter();
  if (tabela_->Active() && !tabela_->IsEmpty()) {
    e.posicionada = true;
    // The row is remembered by its key value because abre may close and reopen the table in
    // another order.
    e.chave = tabela_->FieldByName(chave())->AsVariant();
  }
  estado_ = std::move(e);
}

void TJanelaBusca::devolve_estado() {
  if (!estado_) return;
  const Estado e = *std::move(estado_);
  // Emptying the state makes a second call return at once, so a repeated close does not disturb
  // the table.
  estado_.reset();
  const bool escolheu = ModalResult() == mrOk && tabela_->Active() && !tabela_->IsEmpty();
  // The bookmark is taken while the search filter is still in force, because changing the filter
  // can move the cursor.
  const db::TBookmark escolha = escolheu ? tabela_->GetBookmark() : db::TBookmark();
  tabela_->SetFiltered(false);
  tabela_->SetFilter(e.filtro);
  tabela_->SetFiltered(e.filtrada);
  if (!tabela_->Active()) return;
  if (escolheu) {
    // The restored filter may exclude the chosen row, so the bookmark is checked before use.
    if (tabela_->BookmarkValid(escolha)) tabela_->GotoBookmark(escolha);
  } else if (e.posicionada) {
    tabela_->Locate(chave(), e.chave, {});
  }
}

void TJanelaBusca::liga_grade(TDBGrid* g) {
  g->OnKeyDown = [this](TObject*, Word& k, TShiftState) { tecla(k); };
  g->OnKeyPress = [this](TObject* s, TKeyChar& c) { grade_tecla(s, c); };
  g->OnDblClick = [this](TObject*) { escolhe(); };
}

void TJanelaBusca::grade_tecla(TObject*, TKeyChar& c) {
  const TKeyChar typed = c;
  // The character is cleared at once, so the grid does not act on it whatever branch follows.
  c = 0;
  if (typed == 13) {
    escolhe();
  } else if (typed == 27) {
    cancela();
  } else if (typed == 8) {
    muda_texto(sem_ultimo_caractere(texto()));
  } else {
    TKeyChar aceito = typed;
    // With "AB" in the box, an accepted c gives "ABC" and Backspace then gives "AB" again; each
    // change starts a new search.
    if (aceita(aceito)) muda_texto(texto() + maiuscula_utf8(aceito));
  }
}

void TJanelaBusca::muda_texto(const std::string& novo) {
  edtbusca->SetText(novo);
  busca(novo);
}

void TJanelaBusca::escolhe() {
  SetModalResult(mrOk);
}

void TJanelaBusca::cancela() { SetModalResult(mrCancel); }

void TJanelaBusca::localiza_ou_filtra(
    const std::string& coluna, const std::string& texto,
    const std::function<std::string(const std::string& padrao)>& filtro) {
  const std::string padrao = padrao_busca(texto);
  if (padrao.empty()) {
    desfiltra(tabela_);
    return;
  }
  // A match on the start of the column, ignoring case, just moves the cursor. The filter is the
  // second resort, for text not found that way.
  if (tabela_->Locate(coluna, db::Variant(texto), {db::loPartialKey, db::loCaseInsensitive}))
    return;
  filtra(tabela_, filtro(padrao));
}

void TJanelaBusca::filtra(components::TVORTAQTable* t, const std::string& filtro) {
  // The text is set before filtering is enabled, and desfiltra goes the other way round, so the
  // table is not filtered by an outdated or blank condition in between.
  t->SetFilter(filtro);
  t->SetFiltered(true);
}

void TJanelaBusca::desfiltra(components::TVORTAQTable* t) {
  t->SetFiltered(false);
  t->SetFilter("");
}

TLabel* TJanelaBusca::Rotulo(const char* nome, const std::string& texto, int left, int top) {
  auto* l = Faz<TLabel>(this, nome, left, top, 200, 18);
  TFont f;
  f.Bold = true;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

TDBEdit* TJanelaBusca::CampoDB(const char* nome, db::TDataSource* fonte, const char* campo,
                               int left, int top, int width) {
  auto* e = Faz<TDBEdit>(this, nome, left, top, width, 26);
  e->SetDataSource(fonte);
  e->SetDataField(campo);
  // The bound fields are for display only, so the row cannot be edited through them.
  e->SetEnabled(false);
  return e;
}

TRadioGroup* TJanelaBusca::Ordem(const char* nome, const std::string& titulo,
                                 std::initializer_list<const char*> itens, int padrao, int left,
                                 int top, int width, int height) {
  auto* r = Faz<TRadioGroup>(this, nome, left, top, width, height);
  r->SetCaption(titulo);
  for (const char* item : itens) r->Items().Add(item);
  r->SetItemIndex(padrao);
  return r;
}

}  // namespace vortaq::shell
