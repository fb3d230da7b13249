// The product search (see shell/search/frmbuscaprod.h).
#include "shell/search/frmbuscaprod.h"

#include <filesystem>

#include "shell/module/dm.h"
#include "shell/search/padrao_busca.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {
// The radio group's items in order: the index and the located column.
const char* const kIndices[] = {"descricao", "ref", "marca"};
}  // namespace

// Finds products by description, reference or brand and shows the current product's similar ones
// and its application note. The radio group picks both the table's index and the column that busca
// looks in, so the two stay in step through kIndices. The note arrives through a callback that
// abre installs in the data module and that must be removed before the window goes. A choice can
// come from either grid, but it always ends with tblprod on the chosen row. Closing saves both
// grids' layouts.
Tfrmbuscaprod::Tfrmbuscaprod(db::TComponent* Owner, Tdm& modulo)
    : TJanelaBusca(Owner, modulo, modulo.tblprod) {
  monta("frmbuscaprod", "Pesquisa de produtos", "Pesquisa de produtos", dm_.dtsprodutos, 1000, 740,
        96, 330, "Procurar por (F12 - Limpar )", "ESC - Voltar");
  const struct {
    const char* campo;
    const char* titulo;
    int largura;
  } colunas[] = {
      {"qtde", "Qtde", 60},
      {"codigo", "Código", 60},
      {"ref", "Referência", 110},
      {"descricao", "Descrição da aplicação do produto", 330},
      {"venda", "Preço R$", 80},
      {"prateleira", "Prateleira", 80},
      {"box", "Box", 60},
      {"barra", "Cod. Barras", 110},
      {"vendal", "Preço minimo", 90},
      {"desc_tipo_produto", "Tipo de Produto", 120},
      {"ref1", "Referência", 100},
      {"ref2", "Referência", 100},
      {"ref3", "Referência", 100},
      {"ref4", "Referência", 100},
      {"marca", "Fábrica/Marca", 120},
      {"linha", "Linha / Grupo", 120},
      {"custo", "* * *", 70},
      {"similar", "Cd.Similar", 80},
      {"data_ultima_compra", "Ult.Compra", 90},
      {"data_ultima_venda", "Ult.Venda", 90},
  };
  for (const auto& c : colunas) grade->AddColumn(c.campo, c.titulo, c.largura);

  lblsimilar = Rotulo("lblsimilar", "F6 - FPRODUTOS SIMILARES", 8, 432);
  // Rotulo makes labels 200 wide, so this one is widened for its longer caption.
  lblsimilar->SetWidth(300);
  gradesimilar = Faz<TDBGrid>(this, "gradesimilar", 8, 452, 640, 188);
  gradesimilar->SetDataSource(dm_.dtssimilar);
  const struct {
    const char* campo;
    const char* titulo;
    int largura;
  } similares[] = {
      {"codigo", "Código", 60},
      {"ref", "Referência", 100},
      {"venda", "Preço R$", 80},
      {"marca", "Fábrica/Marca", 110},
      {"descricao", "Descrição do Produto", 280},
      {"linha", "Linha / Grupo", 110},
      {"barra", "Cod. Barras", 110},
      {"prateleira", "Prateleira", 80},
      {"box", "Box", 60},
      {"similar", "Cd.Similar", 80},
      {"data_ultima_compra", "Ult.Compra", 90},
      {"data_ultima_venda", "Ult.Venda", 90},
  };
  for (const auto& c : similares) gradesimilar->AddColumn(c.campo, c.titulo, c.largura);
  // The similar grid gets its own handler because Enter and Esc mean something else here than in
  // the main grid.
  gradesimilar->OnKeyPress = [this](TObject* s, TKeyChar& c) { similarTecla(s, c); };
  gradesimilar->OnDblClick = [this](TObject* s) {
    // A double click is passed on as the Enter character, so both ways of choosing share the same
    // steps.
    TKeyChar enter = 13;
    similarTecla(s, enter);
  };

  Rotulo("lblaplicacao", "Aplicação", 656, 432);
  aplicacao = Faz<TMemo>(this, "aplicacao", 656, 452, 336, 188);
  aplicacao->SetReadOnly(true);
  aplicacao->SetWordWrap(true);

  rgordem = Ordem("rgordem", "Ordenação", {"F8 - Descrição", "F7 - Referência", "F9 - Marca"}, 0, 8,
                  650, 480, 80);
  rgordem->SetColumns(3);
  // The handler is attached after Ordem has set the first choice, so building the group does not
  // start a search. Later it switches the index and repeats the current search, because the same
  // text must now be matched against another column.
  rgordem->OnClick = [this](TObject*) {
    const int i = rgordem->ItemIndex();
    if (i < 0 || i > 2) return;
    dm_.tblprod->SetIndexName(kIndices[i]);
    if (dm_.tblprod->Active()) busca(texto());
  };
  bthistorico = Faz<TButton>(this, "bthistorico", 496, 694, 180, 38);
  bthistorico->SetCaption("CTRL+I - Histórico");
  grade->OnKeyPress = [this](TObject* s, TKeyChar& c) {
    if (c != 9) return grade_tecla(s, c);
    c = 0;
    bthistorico->Click();
  };

  if (std::filesystem::exists(kLayoutProdutos)) grade->LoadLayout(kLayoutProdutos);
  if (std::filesystem::exists(kLayoutSimilares)) gradesimilar->LoadLayout(kLayoutSimilares);
}

Tfrmbuscaprod::~Tfrmbuscaprod() {
  // A window released without closing must not leave the hook behind.
  if (dm_.aplicacao && !fechado_) {
    dm_.pesquisa_prod = false;
    dm_.aplicacao = nullptr;
  }
}

void Tfrmbuscaprod::ao_fechar() {
  // The flag tells the destructor that the callback is already gone, so it does not clear the data
  // module's fields a second time.
  fechado_ = true;
  grade->SaveLayout(kLayoutProdutos);
  gradesimilar->SaveLayout(kLayoutSimilares);
  dm_.pesquisa_prod = false;
  dm_.aplicacao = nullptr;
}

void Tfrmbuscaprod::abre() {
  auto* p = dm_.tblprod;
  p->Close();
  const int i = rgordem->ItemIndex();
  // An index outside 0 to 2, such as -1 for no selection, falls back to item 0, the description.
  p->SetIndexName(kIndices[i < 0 || i > 2 ? 0 : i]);
  desfiltra(p);
  // The callback captures this window and is set before the table opens, so a row change raised by
  // opening can already fill the note.
  dm_.aplicacao = [this](const std::string& texto) { aplicacao->SetText(texto); };
  dm_.pesquisa_prod = true;
  p->Open();
  desfiltra(dm_.tblsimilar);
  dm_.tblsimilar->Open();
  grade->SetFocus();
}

void Tfrmbuscaprod::busca(const std::string& texto) {
  const int i = rgordem->ItemIndex();
  // The base drops the filter for an empty pattern, tries a partial match on the ordered column,
  // and builds this filter only when that match fails.
  localiza_ou_filtra(kIndices[i < 0 || i > 2 ? 0 : i], texto,
                     [](const std::string& padrao) { return filtro_busca_produtos(padrao); });
}

void Tfrmbuscaprod::tecla(Word& key) {
  // The item numbers follow kIndices, not the key order: F7 sets item 1 (ref), F8 item 0
  // (descricao) and F9 item 2 (marca).
  switch (key) {
    case VK_F6:
      gradesimilar->SetFocus();
      break;
    case VK_F7:
      rgordem->SetItemIndex(1);
      break;
    case VK_F8:
      rgordem->SetItemIndex(0);
      break;
    case VK_F9:
      rgordem->SetItemIndex(2);
      break;
    case VK_F12:
      muda_texto("");
      break;
    default:
      return;
  }
  key = 0;
}

void Tfrmbuscaprod::similarTecla(TObject* sender, TKeyChar& c) {
  if (c == 9) {
    c = 0;
    bthistorico->Click();
  } else if (c == 13) {
    c = 0;
    if (dm_.tblsimilar->Active() && !dm_.tblsimilar->IsEmpty()) {
      // The choice is read from tblprod, so it is moved to the similar product first. With code 57
      // selected here, tblprod goes to 57, and the base then keeps that row when the window
      // closes.
      dm_.tblprod->Locate("codigo", db::Variant(dm_.tblsimilar->FieldByName("codigo")->AsInteger()),
                          {});
    }
    escolhe();
  } else if (c == 27) {
    c = 0;
    // Esc only goes back to the product grid; a second Esc there cancels the window.
    grade->SetFocus();
  } else {
    grade_tecla(sender, c);
  }
}

}  // namespace vortaq::shell
