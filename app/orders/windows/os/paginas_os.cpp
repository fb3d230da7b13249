// The order window's payments, check-list, documents and revisions pages
// (see orders/windows/paginas_os.h).
#include "orders/windows/paginas_os.h"

#include <map>

#include "orders/windows/controles.h"
#include "orders/windows/faixa_os.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/workflow/amount_edit.h"

namespace vortaq::orders {

namespace {

using namespace vortaq::ui;

// A caption over its edit.
template <class T = TEdit>
T* CampoPaginas(TForm& form, TWinControl* pai, const std::string& nome, const std::string& rotulo,
                int left, int top, int width, int tamanho = 0) {
  // The caption sits at top and the edit 18 below it with a height of 24, so a field takes 42 in
  // all: one placed at 64 ends at 106, clear of the next row at 116.
  controles::Rotulo(&form, pai, "lbl" + nome, rotulo, left, top, width);
  auto* e = NewControl<T>(&form, pai, nome, left, top + 18, width, 24);
  // A tamanho of 0 sets no limit on the text's length.
  if (tamanho > 0) e->SetMaxLength(tamanho);
  return e;
}

// A read-only caption over its edit.
TEdit* Mostra(TForm& form, TWinControl* pai, const std::string& nome, const std::string& rotulo,
              int left, int top, int width) {
  TEdit* e = CampoPaginas(form, pai, nome, rotulo, left, top, width);
  e->SetReadOnly(true);
  return e;
}

// The height is always 32, so the side buttons placed 38 apart (4, 42, 80) have a gap of 6.
TButton* BotaoPaginas(TForm& form, TWinControl* pai, const std::string& nome,
                      const std::string& texto, int left, int top, int width = 170) {
  auto* b = NewControl<TButton>(&form, pai, nome, left, top, width, 32);
  b->SetCaption(texto);
  return b;
}

// Pages are numbered in the order of these calls. The payments and documents pages make the list
// first, so a controller's pagina of 0 is the list and 1 the edit page.
TTabSheet* AbaOs(TForm& form, TPageControl* pgc, const std::string& nome,
                 const std::string& titulo) {
  auto* p = new TTabSheet(&form);
  p->SetName(nome);
  p->SetPageControl(pgc);
  p->SetCaption(titulo);
  return p;
}

// Carries out a controller's request to focus a control by its short name, once. A name not in the
// map, or one whose control is hidden, is dropped without moving the focus.
void Foca(TForm& form, std::string& foco, const std::map<std::string, TControl*>& controles) {
  if (foco.empty()) return;
  const auto c = controles.find(foco);
  // Cleared after the lookup but before SetFocus(). Moving the focus can fire an OnExit that runs
  // a command and reaches this function again, and the empty name ends that inner call.
  foco.clear();
  if (c != controles.end() && c->second->Visible()) c->second->SetFocus();
  (void)form;
}

// Tells typed text from control keys: a blank (32) counts, while Backspace (8), ENTER (13), ESC
// (27) and 127 do not.
bool Imprimivel(TKeyChar c) { return c >= 32 && c != 127; }

}  // namespace

// --- Payments ------------------------------------------------------------------

PaginaPagamentos::PaginaPagamentos(TForm& form, TTabSheet* tab, shell::Tdm& dm,
                                   const PortasOs& portas, const PrincipalOs& principal)
    : form_(form), controle_(dm, portas, principal) {
  // The names carry "pgto" to keep them apart from the same fields on the form's other pages. This
  // top part is read-only and is filled by DoControle().
  edtnumero = Mostra(form, tab, "edtpgtonumero", "OS Nro.", 8, 4, 90);
  edtdata_os = Mostra(form, tab, "edtpgtodata_os", "Data", 106, 4, 100);
  edtcliente = Mostra(form, tab, "edtpgtocliente", "Cliente", 214, 4, 390);
  edtfone = Mostra(form, tab, "edtpgtofone", "Telefone", 612, 4, 170);
  edtsituacao = Mostra(form, tab, "edtpgtosituacao", "Situação", 790, 4, 205);
  edtidentificacao = Mostra(form, tab, "edtpgtoidentificacao", "Identificação", 8, 50, 370);
  const char* valores[] = {"Serviços R$", "Material R$", "Despesas R$", "Total R$"};
  // Addresses of the members, so the loop can fill them. The order must match the captions in
  // valores. For i = 1 the left is 390 + 152 = 542, which leaves 8 after the first field's 144.
  TEdit** campos[] = {&edtservicos, &edtmaterial, &edtdespesas, &edttotal};
  for (int i = 0; i < 4; ++i) {
    *campos[i] = Mostra(form, tab, "edtpgtovalor" + std::to_string(i), valores[i], 390 + i * 152,
                        50, 144);
  }

  pgcpgto = NewControl<TPageControl>(&form, tab, "pgcpgto", 4, 100, 998, 492);
  // The list must come first: controle_.pagina is used as the index of these two pages.
  tablista = AbaOs(form, pgcpgto, "tablistapgto", "&Pagamentos");
  tabedicao = AbaOs(form, pgcpgto, "tabedicaopgto", "&Edição do Pagamento");

  gradepgto = NewControl<TDBGrid>(&form, tablista, "gradepgto", 4, 4, 820, 450);
  gradepgto->AddColumn("data", "Data", 78);
  gradepgto->AddColumn("descricao", "Descrição", 130);
  gradepgto->AddColumn("documento", "Documento", 80);
  gradepgto->AddColumn("valor", "Valor R$", 80);
  gradepgto->AddColumn("forma", "Forma / Moeda", 100);
  gradepgto->AddColumn("data_lcto", "Dt.Lcto", 78);
  gradepgto->AddColumn("hora_lcto", "Hora Lcto.", 70);
  gradepgto->AddColumn("funcion", "Operador", 68);
  gradepgto->AddColumn("nomefunc", "Nome do Operador", 120);
  gradepgto->SetDataSource(dm.dtsos10);
  btnovo = BotaoPaginas(form, tablista, "btnovopgto", "INS - Novo", 832, 4, 154);
  btaltera = BotaoPaginas(form, tablista, "btalterapgto", "ENTER - Alterar", 832, 42, 154);
  btapaga = BotaoPaginas(form, tablista, "btapagapgto", "DEL - Apagar", 832, 80, 154);
  btvolta = BotaoPaginas(form, tablista, "btvoltapgto", "ESC - Voltar", 832, 418, 154);

  TWinControl* e = tabedicao;
  edtpagamentos = Mostra(form, e, "edtpagamentos", "Pagamentos R$", 8, 8, 150);
  edtsaldo = Mostra(form, e, "edtsaldo", "Saldo a pagar R$", 170, 8, 150);
  // The mask fixes the form of the date while it is typed; it does not check that the day exists.
  edtdata = CampoPaginas<TMaskEdit>(form, e, "edtdatapgto", "Data", 8, 64, 110);
  edtdata->SetEditMask("99/99/9999");
  edtdescricao = CampoPaginas(form, e, "edtdescricaopgto", "Descrição", 130, 64, 330, 30);
  edtdocumento = CampoPaginas(form, e, "edtdocumentopgto", "Documento", 472, 64, 160, 13);
  edtvalor = CampoPaginas<shell::TEditValor>(form, e, "edtvalorpgto", "Valor R$", 8, 116, 150, 10);
  edtforma = CampoPaginas(form, e, "edtformapgto", "F2 - Forma / Moeda", 170, 116, 250, 20);
  for (TEdit* c : {edtdescricao, edtdocumento, edtforma}) c->SetCharCase(ecUpperCase);
  btsalvar = BotaoPaginas(form, e, "btsalvapgto", "&Salvar", 8, 174, 150);
  btvoltaedicao = BotaoPaginas(form, e, "btvoltaedicaopgto", "ESC - Voltar", 170, 174, 150);
  // Last, since it attaches handlers to the controls made above.
  Liga();
}

// The controls sit on the form and can outlive this page object, and the handlers hold its
// address. These are the ones that fire just because the focus moves, which can happen while the
// window is being taken down, so they are detached first. Any new OnEnter or OnExit in Liga()
// needs the same here.
PaginaPagamentos::~PaginaPagamentos() {
  gradepgto->OnEnter = nullptr;
  for (TEdit* c : {static_cast<TEdit*>(edtdata), edtdescricao, edtdocumento, edtvalor, edtforma})
    c->OnExit = nullptr;
}

// Reads just the five fields the user can change; the other edits are read-only and only ever go
// from the controller to the screen.
void PaginaPagamentos::ParaControle() {
  CamposAdiantamento& c = controle_.campos;
  c.edtdata = edtdata->Text();
  c.edtdescricao = edtdescricao->Text();
  c.edtdocumento = edtdocumento->Text();
  c.edtvalor = edtvalor->Text();
  c.edtforma = edtforma->Text();
}

// Shows the controller's state in a fixed order: texts, then the page, then the focus. The focus
// comes last because a control on a hidden page cannot take it.
void PaginaPagamentos::DoControle() {
  // While this is set, an edit that loses the focus through the page change does not run
  // sai_campo().
  mostrando_ = true;
  const CamposAdiantamento& c = controle_.campos;
  edtnumero->SetText(c.numero);
  edtdata_os->SetText(c.data_os);
  edtcliente->SetText(c.cliente);
  edtfone->SetText(c.fone);
  edtidentificacao->SetText(c.identificacao);
  edtsituacao->SetText(c.situacao);
  edtservicos->SetText(c.servicos);
  edtmaterial->SetText(c.material);
  edtdespesas->SetText(c.despesas);
  edttotal->SetText(c.total);
  // Amounts that can come with blanks around them are trimmed for the screen.
  edtpagamentos->SetText(shell::Trim(c.edtpagamentos));
  edtsaldo->SetText(shell::Trim(c.edtsaldo));
  edtdata->SetText(c.edtdata);
  edtdescricao->SetText(c.edtdescricao);
  edtdocumento->SetText(c.edtdocumento);
  edtvalor->SetText(shell::Trim(c.edtvalor));
  edtforma->SetText(c.edtforma);
  pgcpgto->SetActivePageIndex(controle_.pagina);
  mostrando_ = false;
  // Outside the flag, so an edit left because of this focus change is still handled by
  // sai_campo(). A new focus name used by the controller must be added to this map, or Foca()
  // ignores it.
  Foca(form_, controle_.foco,
       {{"grade", gradepgto}, {"edtdata", edtdata}, {"edtvalor", edtvalor}, {"edtforma", edtforma}});
}

// Every command that uses or changes the fields goes through here: typed texts in, the command,
// then everything shown again. DoControle() overwrites the edits, so without the first step
// unsaved typing would be lost.
void PaginaPagamentos::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
}

// Goes through Comando() so that what the controller loads on entry is shown at once.
void PaginaPagamentos::Entra() { Comando([this] { controle_.entra(); }); }

void PaginaPagamentos::Liga() {
  btnovo->OnClick = [this](TObject*) { Comando([this] { controle_.novo(); }); };
  btaltera->OnClick = [this](TObject*) { Comando([this] { controle_.altera(); }); };
  btapaga->OnClick = [this](TObject*) { Comando([this] { controle_.apaga(); }); };
  btvolta->OnClick = [this](TObject*) { form_.Close(); };
  btsalvar->OnClick = [this](TObject*) { Comando([this] { controle_.salva(); }); };
  // Only changes the page and the focus. The controller's salva() is not called, so leaving this
  // way does not save.
  btvoltaedicao->OnClick = [this](TObject*) {
    Comando([this] {
      controle_.pagina = 0;
      controle_.foco = "grade";
    });
  };
  // Calls the controller directly. Foca() can be what focused the grid, and a Comando() here would
  // start a second refresh inside the first.
  gradepgto->OnEnter = [this](TObject*) { controle_.foca_grade(); };
  gradepgto->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    switch (k) {
      case VK_INSERT: Comando([this] { controle_.novo(); }); break;
      case VK_RETURN: Comando([this] { controle_.altera(); }); break;
      case VK_DELETE: Comando([this] { controle_.apaga(); }); break;
      case VK_ESCAPE: form_.Close(); break;
      // Other keys leave before k is cleared, so the arrows and the like still work in the grid.
      default: return;
    }
    k = 0;
  };
  gradepgto->OnDblClick = [this](TObject*) { Comando([this] { controle_.altera(); }); };

  auto sai = [this](TObject*) {
    // An exit caused by DoControle() itself is ignored; one made by the user lets the controller
    // look at the field and shows the result.
    if (!mostrando_) Comando([this] { controle_.sai_campo(); });
  };
  std::vector<TEdit*> campos = {edtdata, edtdescricao, edtdocumento, edtvalor, edtforma};
  for (TEdit* c : campos) {
    c->OnExit = sai;
    // c is captured by value, so each edit's handler knows which edit it belongs to after the loop
    // ends.
    c->OnKeyDown = [this, c](TObject*, Word& k, TShiftState) {
      switch (k) {
        case VK_RETURN:
          // ENTER walks through the fields and saves on the last one, edtforma.
          if (c == edtforma)
            Comando([this] { controle_.salva(); });
          else
            form_.SelectNext(c);
          break;
        case VK_DOWN: form_.SelectNext(c); break;
        case VK_UP: form_.SelectNext(c, false); break;
        // F2 works from any of the five fields, not just from edtforma.
        case VK_F2: Comando([this] { controle_.forma(); }); break;
        case VK_ESCAPE:
          // ESC closes the window from edtforma; from the other four it goes back to the list
          // without saving, as the button does.
          if (c == edtforma) {
            form_.Close();
          } else {
            Comando([this] {
              controle_.pagina = 0;
              controle_.foco = "grade";
            });
          }
          break;
        default: return;
      }
      k = 0;
    };
  }
  for (TEdit* c : {static_cast<TEdit*>(edtdata), edtdescricao, edtdocumento})
    c->OnKeyPress = [](TObject*, TKeyChar& ch) {
      // ENTER and ESC (27) were handled as keys already, so their characters are dropped. The
      // double quote is refused in these fields.
      if (ch == '\r' || ch == 27 || ch == '"') ch = 0;
    };
  // Typing a printable character here runs forma() and the character itself is thrown away, so it
  // never lands in the edit. Control characters such as Backspace leave early and keep their usual
  // effect.
  edtforma->OnKeyPress = [this](TObject*, TKeyChar& ch) {
    if (!Imprimivel(ch)) return;
    ch = 0;
    Comando([this] { controle_.forma(); });
  };
}

// --- Check-list ----------------------------------------------------------------

PaginaChecklist::PaginaChecklist(TForm& form, TTabSheet* tab, shell::Tdm& dm,
                                 const PortasOs& portas, const PrincipalOs& principal)
    : form_(form), controle_(dm, portas, principal) {
  constexpr int A = FaixaOs::kAltura;  // the order's strip above
  // Starts A lower and is A shorter, so the bottom edge stays at 590 for any height of the strip.
  gradechk = NewControl<TDBGrid>(&form, tab, "gradechk", 4, 4 + A, 800, 586 - A);
  gradechk->AddColumn("descricao", "Descrição", 220);
  gradechk->AddColumn("descstatus", "Status", 90);
  gradechk->AddColumn("data", "Data", 80);
  gradechk->AddColumn("hora", "Hora", 70);
  gradechk->AddColumn("funcion", "Func.", 50);
  gradechk->AddColumn("nomefuncion", "Nome do Funcionário", 170);
  gradechk->AddColumn("obs", "Obs.", 100);
  gradechk->SetDataSource(dm.dtsos7);
  gradechk->SelectedColor = clActiveCaption;
  gradechk->SelectedFontColor = clWhite;
  // Sets the background of unselected rows only; the selected one keeps SelectedColor, so a marked
  // row does not show its mark colour while selected.
  gradechk->OnRowColors = [this](TDBGrid*, bool selected, TColor& fundo, TColor&) {
    if (!selected) fundo = controle_.marcada() ? ControleChecklist::kCorMarcada : clWindow;
  };
  btmarca = BotaoPaginas(form, tab, "btmarcachk", "ENTER - Marcar / Desmarcar", 814, 4 + A, 186);
  btimprime = BotaoPaginas(form, tab, "btimprimechk", "F5 - Imprimir", 814, 42 + A, 186);
  // Placed from the bottom of the page, so unlike the two buttons above it does not move with the
  // strip.
  btvolta = BotaoPaginas(form, tab, "btvoltachk", "ESC - Voltar", 814, 556, 186);

  // This page has no edits to copy, so its commands call the controller directly, without the
  // Comando() step of the payments and documents pages.
  auto marca = [this] { controle_.marca(); };
  btmarca->OnClick = [marca](TObject*) { marca(); };
  btimprime->OnClick = [this](TObject*) { controle_.imprime(); };
  btvolta->OnClick = [this](TObject*) { form_.Close(); };
  gradechk->OnDblClick = [marca](TObject*) { marca(); };
  gradechk->OnKeyDown = [this, marca](TObject*, Word& k, TShiftState) {
    switch (k) {
      case VK_RETURN: marca(); break;
      case VK_F5: controle_.imprime(); break;
      case VK_ESCAPE: form_.Close(); break;
      default: return;
    }
    k = 0;
  };
  // A blank marks the item like ENTER does, and other printable characters only tell the
  // controller that a key was typed, not which one. The character is always cleared, so the one
  // that follows ENTER does nothing further.
  gradechk->OnKeyPress = [this, marca](TObject*, TKeyChar& ch) {
    if (ch == ' ')
      marca();
    else if (Imprimivel(ch))
      controle_.tecla();
    ch = 0;
  };
}

// Painting can happen with no action by the user, even while the window is being taken down, and
// this handler asks controle_ for the colour. It is detached before the controller goes.
PaginaChecklist::~PaginaChecklist() { gradechk->OnRowColors = nullptr; }

void PaginaChecklist::Entra() { controle_.entra(); }

// --- Documents -----------------------------------------------------------------

PaginaDocumentos::PaginaDocumentos(TForm& form, TTabSheet* tab, shell::Tdm& dm,
                                   const PortasOs& portas)
    : form_(form), controle_(dm, portas) {
  constexpr int A = FaixaOs::kAltura;  // the order's strip above
  // As on the check-list page, top and height offset each other, so the bottom stays at 592.
  pgcdoc = NewControl<TPageControl>(&form, tab, "pgcdoc", 4, 4 + A, 998, 588 - A);
  tablista = AbaOs(form, pgcdoc, "tablistadoc", "Documentos");
  tabedicao = AbaOs(form, pgcdoc, "tabedicaodoc", "&1 - Edição do documento");

  gradedoc = NewControl<TDBGrid>(&form, tablista, "gradedoc", 4, 4, 800, 546 - A);
  gradedoc->AddColumn("descricao", "Descrição", 420);
  gradedoc->AddColumn("arquivo_documento", "Arquivo", 350);
  gradedoc->SetDataSource(dm.dtsos4);
  btnovo = BotaoPaginas(form, tablista, "btnovodoc", "INS - Novo documento", 814, 4);
  btaltera = BotaoPaginas(form, tablista, "btalteradoc", "ENTER - Alterar", 814, 42);
  btapaga = BotaoPaginas(form, tablista, "btapagadoc", "DEL - Apagar", 814, 80);
  btver = BotaoPaginas(form, tablista, "btverdoc", "CTRL+G - Ver documento", 814, 118);
  // Ends at 518 - A + 32 = 550 - A, level with the bottom of the grid beside it.
  btvolta = BotaoPaginas(form, tablista, "btvoltadoc", "ESC - Voltar", 814, 518 - A);

  TWinControl* e = tabedicao;
  edtdescricao = CampoPaginas(form, e, "edtdescricaodoc", "Descrição", 8, 8, 600, 60);
  edtdescricao->SetCharCase(ecUpperCase);
  edtdocumento = CampoPaginas(form, e, "edtdocumentodoc", "Documento", 8, 60, 600, 60);
  // The user cannot type here; the text shown is the one DoControle() takes from the controller.
  // The edit can still have the focus, so its keys are wired in Liga().
  edtdocumento->SetReadOnly(true);
  btsalvar = BotaoPaginas(form, e, "btsalvadoc", "Salvar", 8, 118, 150);
  btcamera =
      BotaoPaginas(form, e, "btcameradoc", "CTRL+F - Capturar foto da WEB CAM", 166, 118, 260);
  btseleciona = BotaoPaginas(form, e, "btselecionadoc", "Selecionar documento", 434, 118, 174);
  btveredicao = BotaoPaginas(form, e, "btveredicaodoc", "Ver documento", 616, 118, 150);
  btvoltaedicao = BotaoPaginas(form, e, "btvoltaedicaodoc", "ESC - Voltar", 774, 118, 150);
  Liga();
}

// OnEnter is the one handler of this page that fires from a mere change of focus; the edits here
// have no OnExit to detach.
PaginaDocumentos::~PaginaDocumentos() { gradedoc->OnEnter = nullptr; }

void PaginaDocumentos::DoControle() {
  mostrando_ = true;
  edtdescricao->SetText(controle_.campos.edtdescricao);
  edtdocumento->SetText(controle_.campos.edtdocumento);
  // Before Foca(), because the control to focus must be on the page that is showing.
  pgcdoc->SetActivePageIndex(controle_.pagina);
  mostrando_ = false;
  Foca(form_, controle_.foco, {{"grade", gradedoc}, {"edtdescricao", edtdescricao}});
}

// Both edits are read before the command because DoControle() writes both afterwards; a field left
// out would lose what was typed. If the command throws, the screen is left as it was.
void PaginaDocumentos::Comando(const std::function<void()>& comando) {
  controle_.campos.edtdescricao = edtdescricao->Text();
  controle_.campos.edtdocumento = edtdocumento->Text();
  comando();
  DoControle();
}

void PaginaDocumentos::Entra() { Comando([this] { controle_.entra(); }); }

void PaginaDocumentos::Liga() {
  // One closure per command, shared by the button, the key and the double click, so that they
  // cannot drift apart.
  auto novo = [this] { Comando([this] { controle_.novo_documento(); }); };
  auto altera = [this] { Comando([this] { controle_.altera(); }); };
  auto apaga = [this] { Comando([this] { controle_.apaga(); }); };
  auto ver = [this] { Comando([this] { controle_.ver_lista(); }); };
  btnovo->OnClick = [novo](TObject*) { novo(); };
  btaltera->OnClick = [altera](TObject*) { altera(); };
  btapaga->OnClick = [apaga](TObject*) { apaga(); };
  btver->OnClick = [ver](TObject*) { ver(); };
  btvolta->OnClick = [this](TObject*) { form_.Close(); };
  // No Comando() here, since Foca() may have set this focus in the middle of a refresh.
  gradedoc->OnEnter = [this](TObject*) { controle_.foca_grade(); };
  gradedoc->OnDblClick = [altera](TObject*) { altera(); };
  gradedoc->OnKeyDown = [=, this](TObject*, Word& k, TShiftState s) {
    // The key code of a letter is its capital, so this matches with or without Shift. It is tested
    // before the switch, which does not look at Ctrl; a plain G falls to the default there and is
    // left to the grid.
    if (k == 'G' && s.Contains(ssCtrl)) {
      k = 0;
      ver();
      return;
    }
    switch (k) {
      case VK_INSERT: novo(); break;
      case VK_RETURN: altera(); break;
      case VK_DELETE: apaga(); break;
      case VK_ESCAPE: form_.Close(); break;
      default: return;
    }
    k = 0;
  };

  btsalvar->OnClick = [this](TObject*) { Comando([this] { controle_.salva(); }); };
  btcamera->OnClick = [this](TObject*) { Comando([this] { controle_.camera(); }); };
  btseleciona->OnClick = [this](TObject*) { Comando([this] { controle_.escolhe_arquivo(); }); };
  btveredicao->OnClick = [this](TObject*) { Comando([this] { controle_.ver_edicao(); }); };
  // Asks the form to close, where the same button on the payments page only returns to the list.
  btvoltaedicao->OnClick = [this](TObject*) { form_.Close(); };
  for (TEdit* c : {edtdescricao, edtdocumento}) {
    // Both edits share these keys, so CTRL+F, ENTER and ESC also work in the read-only one. ENTER
    // saves at once and does not move to the next field.
    c->OnKeyDown = [this](TObject*, Word& k, TShiftState s) {
      if (k == 'F' && s.Contains(ssCtrl)) {
        Comando([this] { controle_.camera(); });
      } else if (k == VK_RETURN) {
        Comando([this] { controle_.salva(); });
      } else if (k == VK_ESCAPE) {
        form_.Close();
      } else {
        // Leaves k as it is, so ordinary typing and cursor keys reach the edit.
        return;
      }
      k = 0;
    };
  }
}

// --- Revisions -----------------------------------------------------------------

PaginaRevisoes::PaginaRevisoes(TForm& form, TTabSheet* tab, shell::Tdm& dm,
                               const PortasOs& portas) {
  constexpr int A = FaixaOs::kAltura;  // the order's strip above
  controles::Rotulo(&form, tab, "lblrevisoes", "Revisões", 8, 4 + A, 300);
  // Only this grid gives way to the strip: it ends at 22 + 220 = 242 whatever A is, so the
  // captions at 250 and all below them keep fixed places.
  graderev = NewControl<TDBGrid>(&form, tab, "graderev", 8, 22 + A, 990, 220 - A);
  graderev->AddColumn("data", "Data", 80);
  graderev->AddColumn("codigo", "Código", 60);
  graderev->AddColumn("placa", "Placa", 100);
  graderev->AddColumn("cliente", "Cliente", 260);
  graderev->AddColumn("descricao", "Descrição", 300);
  graderev->AddColumn("nome_funcionario", "Funcionário", 170);
  graderev->SetDataSource(dm.dtsosrev);
  controles::Rotulo(&form, tab, "lblprodutosrev", "Produtos Pré definidos", 8, 250, 380);
  gradeprodutos = NewControl<TDBGrid>(&form, tab, "gradeprodutosrev", 8, 268, 380, 270);
  gradeprodutos->AddColumn("codigo", "Código", 60);
  gradeprodutos->AddColumn("ref", "Referência", 90);
  gradeprodutos->AddColumn("descricao", "Descrição", 160);
  gradeprodutos->AddColumn("qtde", "Qtde", 50);
  gradeprodutos->SetDataSource(dm.dtsosrev1);
  controles::Rotulo(&form, tab, "lblservicosrev", "Serviços Pré definidos", 396, 250, 300);
  gradeservicos = NewControl<TDBGrid>(&form, tab, "gradeservicosrev", 396, 268, 300, 270);
  gradeservicos->AddColumn("codigo", "Código", 60);
  gradeservicos->AddColumn("descricao", "Descrição", 220);
  gradeservicos->SetDataSource(dm.dtsosrev2);
  controles::Rotulo(&form, tab, "lbldespesasrev", "Despesas Pré definidas", 704, 250, 294);
  gradedespesas = NewControl<TDBGrid>(&form, tab, "gradedespesasrev", 704, 268, 294, 270);
  gradedespesas->AddColumn("descricao", "Descrição", 270);
  gradedespesas->SetDataSource(dm.dtsosrev3);

  auto* painel = NewControl<TPanel>(&form, tab, "painelrev", 8, 546, 560, 44);
  cbsemprodutos = NewControl<TCheckBox>(&form, painel, "cbsemprodutos", 8, 10, 130, 24);
  cbsemprodutos->SetCaption("Sem produtos");
  cbsemservicos = NewControl<TCheckBox>(&form, painel, "cbsemservicos", 146, 10, 130, 24);
  cbsemservicos->SetCaption("Sem Serviços");
  cbsemdespesas = NewControl<TCheckBox>(&form, painel, "cbsemdespesas", 284, 10, 130, 24);
  cbsemdespesas->SetCaption("Sem Despesas");
  btnovo = BotaoPaginas(form, painel, "btnovorev", "Novo", 430, 6, 120);
  btnovocompleto = BotaoPaginas(form, tab, "btnovocompletorev", "Novo Completo", 620, 552, 170);
  btvolta = BotaoPaginas(form, tab, "btvoltarev", "ESC - Voltar", 828, 552, 170);
  // The pointer is copied out so that the handlers do not hold portas, a reference that need not
  // last beyond this constructor. The object it points to must live as long as the buttons can be
  // clicked.
  RevisoesOs* revisoes = portas.revisoes;
  btnovo->OnClick = [revisoes](TObject*) {
    // With no revisions port given the button does nothing. The two buttons make the same call and
    // differ only in the number they pass.
    if (revisoes != nullptr) revisoes->abre(0);
  };
  btnovocompleto->OnClick = [revisoes](TObject*) {
    if (revisoes != nullptr) revisoes->abre(4);
  };
  // Captures the form itself, which is safe to hold because the button lives on it.
  btvolta->OnClick = [&form](TObject*) { form.Close(); };
}

// --- The four pages --------------------------------------------------------------

PaginasOs::PaginasOs(TForm& form, TTabSheet* pagamentos_, TTabSheet* checklist_,
                     TTabSheet* documentos_, TTabSheet* revisoes_, shell::Tdm& dm,
                     const PortasOs& portas, const PrincipalOs& principal)
    : tabpagamentos(pagamentos_),
      tabchecklist(checklist_),
      tabdocumentos(documentos_),
      tabrevisoes(revisoes_),
      pagamentos(form, pagamentos_, dm, portas, principal),
      checklist(form, checklist_, dm, portas, principal),
      documentos(form, documentos_, dm, portas),
      revisoes(form, revisoes_, dm, portas) {}

// To be called with the sheet being shown; it passes the entry on to the page built on that sheet.
// Revisions has no entry step, so its sheet, like any other tab, does nothing here.
void PaginasOs::Entra(TTabSheet* pagina) {
  if (pagina == tabpagamentos) pagamentos.Entra();
  if (pagina == tabchecklist) checklist.Entra();
  if (pagina == tabdocumentos) documentos.Entra();
}

}  // namespace vortaq::orders
