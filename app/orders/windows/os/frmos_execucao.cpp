// The order window's execution page (see orders/windows/frmos.h): its
// controls, keys and the copy of its fields to and from its controller.
#include "components/tables/vortaq_table.h"
#include "orders/windows/colunas_os.h"
#include "orders/windows/faixa_os.h"
#include "orders/windows/campos_linha.h"
#include "orders/windows/frmos.h"
#include "orders/windows/paginas_os.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/workflow/amount_edit.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using linha::Campo;
using linha::Faz;

namespace {

// Pages are numbered in the order these calls are made, and the rest of the page relies on those
// numbers: DoPagina() shows the expense list as 0 and its edit page as 1, and the index of an
// outer page goes to mostra_subpagina().
TTabSheet* AbaExecucao(TForm* form, TPageControl* pgc, const std::string& nome,
                       const std::string& titulo) {
  auto* p = new TTabSheet(form);
  p->SetName(nome);
  p->SetPageControl(pgc);
  p->SetCaption(titulo);
  return p;
}

using colunas::Coluna;

// The columns appear in the order of the list given. Position and width are fixed for the outer
// pages; a grid on a narrower page must be resized by the caller, as griddesp is.
TDBGrid* GradeExecucao(TForm* form, TWinControl* pai, const std::string& nome,
                       db::TDataSource* fonte, const std::vector<Coluna>& colunas, int altura) {
  auto* g = Faz<TDBGrid>(form, pai, nome, 4, 4, 978, altura);
  g->SetDataSource(fonte);
  for (const Coluna& c : colunas) g->AddColumn(c.campo, c.titulo, c.largura);
  return g;
}

// The buttons under a list: INS, ENTER, DEL and (n 4) ESC.
std::array<TButton*, 4> Botoes(TForm* form, TWinControl* pai, const std::string& sufixo, int top,
                               int n = 4) {
  const char* nomes[] = {"btnovo", "btaltera", "btapaga", "btvolta"};
  const char* titulos[] = {"INS - Novo", "ENTER - Alterar", "DEL - Apagar", "ESC - Voltar"};
  // Starts with four nulls, so with n 3 the last entry stays null and the caller can test for it.
  std::array<TButton*, 4> b{};
  for (int i = 0; i < n; ++i) {
    // The suffix completes the name, so "btnovo" with "mo" gives "btnovomo". The step of 160
    // leaves 10 between buttons 150 wide: the third, i = 2, starts at 4 + 320 = 324.
    b[i] = Faz<TButton>(form, pai, nomes[i] + sufixo, 4 + i * 160, top, 150, 36);
    b[i]->SetCaption(titulos[i]);
  }
  return b;
}

}  // namespace

// Needs tabexecucao to exist already, and must run before LigaExecucao(), DoPagina() and
// Layouts(), which use these controls without testing them.
void Tfrmos::CriaExecucao(shell::Tdm& dm) {
  // Below the order's strip: every list is the strip's height shorter.
  constexpr int A = FaixaOs::kAltura;
  // The top grows by A and the height shrinks by A, so the bottom edge stays at 594 whatever the
  // strip's height.
  pgcexecucao = Faz<TPageControl>(this, tabexecucao, "pgcexecucao", 4, 52 + A, 1000, 542 - A);
  tabservicos = AbaExecucao(this, pgcexecucao, "tabservicos", "Ser&viços");
  tabmaterial = AbaExecucao(this, pgcexecucao, "tabmaterial", "&Material");
  tabdespesas = AbaExecucao(this, pgcexecucao, "tabdespesas", "&Despesas");
  tabhistorico = AbaExecucao(this, pgcexecucao, "tabhistorico", "&Histórico");

  // The grid starts at 4 and ends at 448 - A, which leaves 8 above the buttons at 456 - A. Change
  // the two numbers together.
  gridmo = GradeExecucao(this, tabservicos, "gridmo", dm.dtsos2, colunas::servicos, 444 - A);
  auto b = Botoes(this, tabservicos, "mo", 456 - A);
  btnovomo = b[0], btalteramo = b[1], btapagamo = b[2], btvoltamo = b[3];

  gridpc = GradeExecucao(this, tabmaterial, "gridpc", dm.dtsos1, colunas::material, 444 - A);
  b = Botoes(this, tabmaterial, "pc", 456 - A);
  btnovopc = b[0], btalterapc = b[1], btapagapc = b[2], btvoltapc = b[3];

  pgcdespesas = Faz<TPageControl>(this, tabdespesas, "pgcdespesas", 2, 2, 990, 508 - A);
  tablistadesp = AbaExecucao(this, pgcdespesas, "tablistadesp", "D&espesas");
  tabeditadesp = AbaExecucao(this, pgcdespesas, "tabeditadesp", "Ediçã&o de despesa");
  griddesp = GradeExecucao(this, tablistadesp, "griddesp", dm.dtsos5, colunas::despesas, 410 - A);
  // This grid sits one page control deeper, so the standard width of 978 is cut down to fit.
  griddesp->SetWidth(968);
  // Three buttons only: this list has no ESC button, and LigaExecucao() puts a null in its place.
  b = Botoes(this, tablistadesp, "desp", 422 - A, 3);
  btnovodesp = b[0], btalteradesp = b[1], btapagadesp = b[2];
  TWinControl* e = tabeditadesp;
  edtdescricaodesp = Campo(this, e, "edtdescricaodesp", "Descrição", 8, 8, 700, 100);
  edtundesp = Campo(this, e, "edtundesp", "UN", 716, 8, 100, 100);
  edtqtdedesp = Campo<shell::TEditValor>(this, e, "edtqtdedesp", "Qtde", 8, 56, 120, 0, ecNormal);
  edtvalordesp = Campo<shell::TEditValor>(this, e, "edtvalordesp", "Valor R$", 136, 56, 140, 0, ecNormal);
  edttotaldesp = Campo<shell::TEditValor>(this, e, "edttotaldesp", "Total R$", 284, 56, 140, 0, ecNormal);
  // Disabled, so the user cannot enter it. Its text comes from the controller through DoPagina().
  edttotaldesp->SetEnabled(false);
  btsalvadesp = Faz<TButton>(this, e, "btsalvadesp", 8, 112, 150, 36);
  btsalvadesp->SetCaption("&Salvar");
  btcanceladesp = Faz<TButton>(this, e, "btcanceladesp", 166, 112, 150, 36);
  btcanceladesp->SetCaption("ESC - Cancelar");

  gridhistorico =
      GradeExecucao(this, tabhistorico, "gridhistorico", dm.dtsos9, colunas::historico, 400 - A);
  edthistorico = Campo(this, tabhistorico, "edthistorico", "Histórico", 4, 410 - A, 640, 60);
  btsalvahist = Faz<TButton>(this, tabhistorico, "btsalvahist", 652, 428 - A, 150, 32);
  btsalvahist->SetCaption("&Salvar");
  btvoltahist = Faz<TButton>(this, tabhistorico, "btvoltahist", 810, 428 - A, 150, 32);
  btvoltahist->SetCaption("ESC - Voltar");
}

// Loading and saving both walk this one list, so a grid added here gets both. The file name ties a
// grid to its stored layout, and changing it leaves the stored one behind. Two of the grids belong
// to paginas_, which must exist by the time this is called.
std::vector<std::pair<TDBGrid*, std::string>> Tfrmos::Layouts() const {
  return {{gridmo, "gridmo.cnf"},
          {gridpc, "gridpc.cnf"},
          {griddesp, "griddesp.cnf"},
          {gridhistorico, "gridhistorico.cnf"},
          {paginas_->checklist.gradechk, "gridchklst.cnf"},
          {paginas_->pagamentos.gradepgto, "gridpgto.cnf"}};
}

void Tfrmos::CarregaLayouts() {
  for (const auto& [grade, arquivo] : Layouts()) grade->LoadLayout(arquivo);
}

void Tfrmos::SalvaLayouts() {
  for (const auto& [grade, arquivo] : Layouts()) {
    // The try is inside the loop, so one grid that fails does not keep the others from being
    // saved.
    try {
      grade->SaveLayout(arquivo);
    } catch (const std::exception&) {
      // A layout that cannot be written is not worth stopping the close.
    }
  }
}

void Tfrmos::LigaExecucao() {
  pgcexecucao->OnChange = [this](TObject*) {
    // DoPagina() sets the active page itself; the flag keeps that from being taken for a click by
    // the user.
    if (mostrando_) return;
    // Read before the command, because DoPagina() then sets the page to pagina_->subpagina. The
    // controller so has the last word on which page stays open.
    const int s = pgcexecucao->ActivePageIndex();
    ComandoPagina([this, s] {
      if (pagina_->mostra_subpagina(s)) controle_->ativa();
    });
  };
  btcalcular->OnClick = [this](TObject*) {
    ComandoPagina([this] {
      pagina_->calcula_valores();
      controle_->ativa();
    });
  };

  // The labour and material lists.
  struct Lista {
    TDBGrid* grade;
    // In the order of Botoes(): INS, ENTER, DEL, ESC. The last may be null.
    std::array<TButton*, 4> botoes;
    void (PaginaExecucao::*novo)();
    void (PaginaExecucao::*altera)();
    void (PaginaExecucao::*apaga)();
  };
  const Lista listas[] = {
      {gridmo, {btnovomo, btalteramo, btapagamo, btvoltamo}, &PaginaExecucao::servico_novo,
       &PaginaExecucao::servico_altera, &PaginaExecucao::servico_apaga},
      {gridpc, {btnovopc, btalterapc, btapagapc, btvoltapc}, &PaginaExecucao::material_novo,
       &PaginaExecucao::material_altera, &PaginaExecucao::material_apaga},
      {griddesp, {btnovodesp, btalteradesp, btapagadesp, nullptr},
       &PaginaExecucao::despesa_nova, &PaginaExecucao::despesa_altera,
       &PaginaExecucao::despesa_apaga},
  };
  for (const Lista& l : listas) {
    // Turns a controller method into a handler that runs it through ComandoPagina(). The method
    // pointer is captured by value, since the table it comes from is gone when this function
    // returns.
    auto faz = [this](void (PaginaExecucao::*c)()) {
      return [this, c] { ComandoPagina([this, c] { (pagina_.get()->*c)(); }); };
    };
    auto novo = faz(l.novo), altera = faz(l.altera), apaga = faz(l.apaga);
    auto volta = faz(&PaginaExecucao::volta);
    l.botoes[0]->OnClick = [novo](TObject*) { novo(); };
    l.botoes[1]->OnClick = [altera](TObject*) { altera(); };
    l.botoes[2]->OnClick = [apaga](TObject*) { apaga(); };
    if (l.botoes[3] != nullptr) l.botoes[3]->OnClick = [volta](TObject*) { volta(); };
    l.grade->OnDblClick = [altera](TObject*) { altera(); };
    // Worked out here so that the key handler copies a bool and does not hold l, which dies with
    // the table.
    const bool com_volta = l.botoes[3] != nullptr;
    l.grade->OnKeyDown = [=](TObject*, Word& k, TShiftState) {
      // Keeps the key, because k is cleared before the command runs. On the expense list ESC is
      // not cleared and goes on to whoever handles it next.
      const Word tecla = k;
      if (tecla == VK_INSERT || tecla == VK_RETURN || tecla == VK_DELETE ||
          (tecla == VK_ESCAPE && com_volta))
        k = 0;
      if (tecla == VK_INSERT) novo();
      if (tecla == VK_RETURN) altera();
      if (tecla == VK_DELETE) apaga();
      if (tecla == VK_ESCAPE && com_volta) volta();
    };
  }
  // Sets the flag directly, not through ComandoPagina(): the focus may have come from DoPagina()
  // itself, and a command here would start the whole refresh again.
  griddesp->OnEnter = [this](TObject*) { pagina_->novadespesa = false; };

  // The expense edit page.
  auto sai = [this](TObject*) {
    // Changing pages or texts in DoPagina() must not count as the user leaving a field.
    if (mostrando_) return;
    ComandoPagina([this] { pagina_->despesa_sai_campo(); });
  };
  auto cancela = [this] { ComandoPagina([this] { pagina_->despesa_cancela(); }); };
  auto move = [this, cancela](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN || k == VK_DOWN || k == VK_UP) {
      // ENTER and DOWN go to the next control, UP to the previous one.
      const bool frente = k != VK_UP;
      k = 0;
      SelectNext(dynamic_cast<TControl*>(s), frente);
    } else if (k == VK_ESCAPE) {
      k = 0;
      cancela();
    }
  };
  for (TEdit* e : {edtdescricaodesp, edtundesp}) {
    e->OnKeyDown = move;
    e->OnKeyPress = [](TObject*, TKeyChar& c) {
      // ENTER and ESC (27) were already dealt with in the key-down handler, so their characters
      // are dropped. The single quote is refused in these two texts.
      if (c == '\r' || c == 27 || c == '\'') c = 0;
    };
    e->OnExit = sai;
  }
  for (TEdit* e : {edtqtdedesp, edtvalordesp, edttotaldesp}) {
    e->OnKeyDown = move;
    e->OnExit = sai;
  }
  btsalvadesp->OnClick = [this](TObject*) { ComandoPagina([this] { pagina_->despesa_salva(); }); };
  btcanceladesp->OnClick = [cancela](TObject*) { cancela(); };
  // With the focus on the save button ESC still cancels, as it does in the fields.
  btsalvadesp->OnKeyDown = [cancela](TObject*, Word& k, TShiftState) {
    if (k == VK_ESCAPE) {
      k = 0;
      cancela();
    }
  };

  // The history.
  auto salva_hist = [this] { ComandoPagina([this] { pagina_->historico_salva(); }); };
  auto volta = [this] { ComandoPagina([this] { pagina_->volta(); }); };
  edthistorico->OnKeyDown = [salva_hist, volta](TObject*, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      salva_hist();
    } else if (k == VK_ESCAPE) {
      k = 0;
      volta();
    }
  };
  edthistorico->OnKeyPress = linha::FiltroTexto;
  btsalvahist->OnClick = [salva_hist](TObject*) { salva_hist(); };
  btvoltahist->OnClick = [volta](TObject*) { volta(); };
  gridhistorico->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_DELETE) {
      k = 0;
      ComandoPagina([this] { pagina_->historico_apaga(); });
    } else if (k == VK_RETURN || k == VK_ESCAPE || k == VK_INSERT) {
      k = 0;
      // From the list these keys lead to the edit, not out of the page: ESC here moves the focus,
      // and a second ESC in the edit calls volta().
      edthistorico->SetFocus();
    }
  };
  gridhistorico->OnDblClick = [this](TObject*) { edthistorico->SetFocus(); };
}

// The round trip behind the page's commands: typed texts go to the controllers, the command works
// on them, and the results are shown again. Handlers should call pagina_ through here, or the
// command sees old texts and its changes stay off the screen. If the command throws, nothing is
// copied back.
void Tfrmos::ComandoPagina(const std::function<void()>& comando) {
  ParaControle();
  pagina_->numero = edtnumero->Text();
  // DoPagina() writes all of these back, so each must be read here first, even the disabled total,
  // or typed text would be overwritten with an older copy.
  CamposDespesa& d = pagina_->despesa;
  d.edtdescricao = edtdescricaodesp->Text();
  d.edtun = edtundesp->Text();
  d.edtqtde = edtqtdedesp->Text();
  d.edtvalor = edtvalordesp->Text();
  d.edttotal = edttotaldesp->Text();
  pagina_->edthistorico = edthistorico->Text();
  comando();
  // A line written or deleted changes the order's amounts shown above.
  controle_->mostra_valores();
  DoControle();
  // Last, because it may move the focus and even end in Volta().
  DoPagina();
}

void Tfrmos::DoPagina() {
  mostrando_ = true;
  pgcexecucao->SetActivePageIndex(pagina_->subpagina);
  pgcdespesas->SetActivePageIndex(pagina_->editando_despesa ? 1 : 0);
  const CamposDespesa& d = pagina_->despesa;
  edtdescricaodesp->SetText(d.edtdescricao);
  edtundesp->SetText(d.edtun);
  // The amounts are shown without the blanks around them.
  edtqtdedesp->SetText(shell::Trim(d.edtqtde));
  edtvalordesp->SetText(shell::Trim(d.edtvalor));
  edttotaldesp->SetText(shell::Trim(d.edttotal));
  edthistorico->SetText(pagina_->edthistorico);
  mostrando_ = false;
  if (!pagina_->foco.empty()) {
    // The name is copied and cleared before SetFocus(), because leaving an expense field can run
    // ComandoPagina() and come back here. That inner pass then finds no name and stops.
    const std::string foco = pagina_->foco;
    pagina_->foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
  }
  if (pagina_->fechar) {
    // Cleared before Volta(), so one request closes once even if closing leads back here.
    pagina_->fechar = false;
    Volta();
  }
}

}  // namespace vortaq::orders
