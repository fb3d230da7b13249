// The closed-orders window (see orders/windows/closed/frmosb.h).
#include "orders/windows/closed/frmosb.h"

#include "orders/order/controle_checklist.h"
#include "orders/windows/colunas_os.h"
#include "orders/windows/controles.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "ui/controls/standard.h"
#include "ui/data/db_controls.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using controles::Faz;
using controles::Rotulo;

namespace {

using colunas::Coluna;

// Columns appear in the order of the list given, each with its field, title and width in pixels.
// The grid is read-only and follows the source's current record, so grids and fields on the same
// source show the same order.
TDBGrid* GradeFechadas(TForm* f, TWinControl* pai, const std::string& nome, db::TDataSource* fonte,
                       int left, int top, int width, int height,
                       const std::vector<Coluna>& colunas) {
  auto* g = Faz<TDBGrid>(f, pai, nome, left, top, width, height);
  g->ReadOnly = true;
  g->SetDataSource(fonte);
  for (const Coluna& c : colunas) g->AddColumn(c.campo, c.titulo, c.largura);
  return g;
}

// The caption takes the field's name with its first three letters replaced, so edtbairro gets
// lblbairro; a name shorter than three characters would make substr throw. The box sits 18 pixels
// under the caption's top, and maximo 0 leaves the length unset.
TEdit* CampoFechadas(TForm* f, TWinControl* pai, const std::string& nome, const std::string& rotulo,
                     int left, int top, int width, int maximo = 0) {
  Rotulo(f, pai, "lbl" + nome.substr(3), rotulo, left, top, width);
  auto* e = Faz<TEdit>(f, pai, nome, left, top + 18, width, 26);
  if (maximo > 0) e->SetMaxLength(maximo);
  return e;
}

// The mask keeps its separators in the text, so the controller receives the field as the mask
// shows it and not as bare digits.
TMaskEdit* DataFiltro(TForm* f, TWinControl* pai, const std::string& nome, const std::string& rotulo,
                int left, int top) {
  Rotulo(f, pai, "lbl" + nome.substr(3), rotulo, left, top, 110);
  auto* e = Faz<TMaskEdit>(f, pai, nome, left, top + 18, 110, 26);
  e->SetEditMask("99/99/9999");
  return e;
}

// Totals are 120 wide, so a button beside one starts 122 to the right of its left edge and 18
// below its top: edtmaterial at 4, 400 has btpc at 126, 418.
TEdit* Total(TForm* f, TWinControl* pai, const std::string& nome, const std::string& rotulo,
             int left, int top) {
  TEdit* e = CampoFechadas(f, pai, nome, rotulo, left, top, 120);
  e->SetReadOnly(true);
  return e;
}

TButton* BotaoFechadas(TForm* f, TWinControl* pai, const std::string& nome,
                       const std::string& titulo, int left, int top, int width, int height = 36) {
  auto* b = Faz<TButton>(f, pai, nome, left, top, width, height);
  b->SetCaption(titulo);
  return b;
}

// Pages stand in the order of these calls, because each one joins the end of its page control.
TTabSheet* AbaFechadas(TForm* f, TPageControl* pgc, const std::string& nome,
                       const std::string& titulo) {
  auto* p = new TTabSheet(f);
  p->SetName(nome);
  p->SetPageControl(pgc);
  p->SetCaption(titulo);
  return p;
}

// The index is set last, since clearing the items drops the selection and an index means nothing
// until its item is there. The update bracket spares the combo a refresh for each item.
void ListaFechadas(TComboBox* c, const ListaOs& l) {
  c->Items().BeginUpdate();
  c->Items().Clear();
  for (const std::string& i : l.itens) c->Items().Add(i);
  c->Items().EndUpdate();
  c->SetItemIndex(l.indice);
}

// The order's fields on "Dados da OS", read-only over the list.
struct CampoDados {
  // campo does double duty: it is the field read from the source and the ending of the control's
  // name, so it has to be unique within the table.
  const char* campo;
  const char* titulo;
  int left, top, width;
};

// The ports come in by value, so only the controller's copy has its prints replaced. The window's
// own ambiente_ keeps the ones it was given, and Impressoes forwards to those; replacing them
// there too would make it call itself for ever.
PortasFechadas ComImpressoes(PortasFechadas p, ImpressoesFechadas* i) {
  p.impressao = i;
  return p;
}

}  // namespace

// The prints go to the ones given; the menu is this window's, 750 pixels
// right of and 200 below the main window's top left corner.
class Tfrmosb::Impressoes final : public ImpressoesFechadas {
 public:
  explicit Impressoes(Tfrmosb& j) : j_(j) {}
  void relatorio() override { dada()->relatorio(); }
  void relatorio_duplo() override { dada()->relatorio_duplo(); }
  void texto48() override { dada()->texto48(); }
  void texto80() override { dada()->texto80(); }
  void menu() override {
    // With no canto_principal the corner is 0, 0 and the menu opens at 750, 200 on the screen;
    // with the main window at 100, 50 it opens at 850, 250.
    const QPoint canto = j_.ambiente_.canto_principal ? j_.ambiente_.canto_principal() : QPoint();
    j_.menuimpressao->Popup(canto.x() + 750, canto.y() + 200);
  }

 private:
  // The pointer is looked up on each call and used without a check, so the ports given to the
  // window need an impressao before anything is printed.
  ImpressoesFechadas* dada() { return j_.ambiente_.portas.impressao; }
  Tfrmosb& j_;
};

// The controller receives the address of impressoes_, so that member has to be declared ahead of
// controle_ in the class: members are built in the order of their declaration, whatever the order
// written here, and destroyed in reverse, which keeps the prints alive as long as the controller.
Tfrmosb::Tfrmosb(db::TComponent* Owner, shell::Tdm& dm, const AmbienteOsFechadas& ambiente)
    : TForm(Owner), ambiente_(ambiente), impressoes_(std::make_unique<Impressoes>(*this)),
      controle_(std::make_unique<ControleOsFechadas>(
          dm, ComImpressoes(ambiente.portas, impressoes_.get()))) {
  SetName("frmosb");
  SetCaption("Ordens de Serviço fechadas");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  // The outer page control leaves a margin of 4 on every side: 4 + 1002 + 4 is 1010, and 4 + 652 +
  // 4 is 660. A change to either size needs the other changed too.
  SetClientSize(1010, 660);
  KeyPreview = true;

  pgcos = Faz<TPageControl>(this, this, "pgcos", 4, 4, 1002, 652);
  tablista = AbaFechadas(this, pgcos, "tablista", "Ordens de Serviço");
  tabdados = AbaFechadas(this, pgcos, "tabdados", "Dados da OS");
  tabexecucao = AbaFechadas(this, pgcos, "tabexecucao", "Execução");
  tabchecklist = AbaFechadas(this, pgcos, "tabchecklist", "CheckList");
  tabdocumentos = AbaFechadas(this, pgcos, "tabdocumentos", "Documentos");
  tabfinanceiro = AbaFechadas(this, pgcos, "tabfinanceiro", "Financeiro");
  tabfiltro = AbaFechadas(this, pgcos, "tabfiltro", "Filtargem");

  // The list.
  pgclista = Faz<TPageControl>(this, tablista, "pgclista", 4, 4, 988, 610);
  tabgrade = AbaFechadas(this, pgclista, "tabgrade", "Ordens de Serviço");
  TWinControl* p = tabgrade;
  // The list moves dm.dtsos, the same source that the fields on tabdados are bound to, so choosing
  // a row here also chooses the order shown there.
  dbgridos = GradeFechadas(this, p, "dbgridos", dm.dtsos, 4, 4, 972, 390,
                           {{"numero", "Número", 60},
                            {"data", "Data", 80},
                            {"dtbaixa", "Dt.Baixa", 80},
                            {"codigo", "Código", 60},
                            {"nome", "Nome", 240},
                            {"mo", "Serviços R$", 90},
                            {"pc", "Material R$", 90},
                            {"despesas", "Despesas R$", 90},
                            {"total", "Total R$", 90},
                            {"vl_desconto", "Vl.Desc. R$", 90},
                            {"vl_total", "Líquido R$", 90},
                            {"cnpj", "CPF / CNPJ", 130},
                            {"ie", "RG / IE", 110},
                            {"funcion", "Responsável", 90},
                            {"nomefunc", "Nome do responsável", 200},
                            {"emailcontato", "Email do Contato", 180},
                            {"descid1cl", "* * *", 100},
                            {"id1cl", "* * *", 100},
                            {"descid2cl", "* * *", 100},
                            {"id2cl", "* * *", 100},
                            {"descid3cl", "* * *", 100},
                            {"id3cl", "* * *", 100}});
  edtmaterial = Total(this, p, "edtmaterial", "Material R$", 4, 400);
  btpc = BotaoFechadas(this, p, "btpc", "...", 126, 418, 28, 26);
  edtservicos = Total(this, p, "edtservicos", "Serviços R$", 164, 400);
  btmo = BotaoFechadas(this, p, "btmo", "...", 286, 418, 28, 26);
  edtdespesas = Total(this, p, "edtdespesas", "Despesas R$", 324, 400);
  btdesp = BotaoFechadas(this, p, "btdesp", "...", 446, 418, 28, 26);
  edtdescontos = Total(this, p, "edtdescontos", "Descontos R$", 484, 400);
  edtencargos = Total(this, p, "edtencargos", "Encargos R$", 614, 400);
  edttotal = Total(this, p, "edttotal", "Total R$", 744, 400);
  for (TButton* b : {btpc, btdesp}) {
    b->SetEnabled(false);
    b->SetHint("Função Momentâneamente Indisponível");
  }
  rgordem = Faz<TRadioGroup>(this, p, "rgordem", 4, 452, 660, 56);
  rgordem->SetCaption("Ordenação");
  rgordem->SetColumns(4);
  // The position of an item is the value kept in the controller's ordenacao, and the grid's keys
  // set it by number: F7 is 0, F8 is 1, F9 is 2 and F11 is 3. Reordering these captions means
  // changing the key handler and whatever reads ordenacao.
  for (const char* i : {"F7 - Número", "F8 - Data Abertura", "F9 - Data encerramento",
                        "F11 - Identificador primário"})
    rgordem->Items().Add(i);
  lblvazia = Rotulo(this, p, "lblvazia", "", 676, 452, 300);
  lblvazia->SetHeight(60);
  lblvazia->SetWordWrap(true);
  // The font is copied, changed and set back, so its face and size stay those the label already
  // had.
  TFont aviso = lblvazia->Font();
  aviso.Bold = true;
  aviso.Color = clMaroon;
  lblvazia->SetFont(aviso);
  btestornar = BotaoFechadas(this, p, "btestornar", "F6 - Estornar", 4, 524, 150);
  btimprimir = BotaoFechadas(this, p, "btimprimir", "CTRL+P - Imprimir", 160, 524, 170);
  btcsv = BotaoFechadas(this, p, "btcsv", "E - Exportar CSV (Excel)", 336, 524, 210);
  btlistagem = BotaoFechadas(this, p, "btlistagem", "F5 - Listagem", 552, 524, 150);
  btvoltar = BotaoFechadas(this, p, "btvoltar", "ESC - Voltar", 826, 524, 150);

  menuimpressao = new TPopupMenu(this);
  const char* itens[] = {"&1 - Mini Impressora 40 colunas", "&2 - Impressora matricial 80 colunas",
                         "&3 - Impressão pelo WINDOWS", "&4 - Impressão pelo WINDOWS (Dupla)"};
  // i is captured by value, so each item keeps its own number after the loop ends. The controller
  // counts from 1, as the captions do: the item for 80 columns has i = 1 and calls item_menu(2).
  for (int i = 0; i < 4; ++i) {
    auto* item = new TMenuItem(this);
    item->SetCaption(itens[i]);
    item->OnClick = [this, i](TObject*) { Comando([this, i] { controle_->item_menu(i + 1); }); };
    menuimpressao->Add(item);
  }

  // The order's data.
  p = tabdados;
  // Rows are 50 apart. A caption at 56 has its box from 74 to 100, which leaves 6 pixels before
  // the next row at 106. The last row, at 356, ends at 400, just above the notes' caption at 406.
  const CampoDados dados[] = {
      {"numero", "Número", 8, 6, 90},           {"data", "Abertura", 106, 6, 100},
      {"funcion", "Responsável", 214, 6, 80},   {"nomefunc", "Nome do responsável", 302, 6, 260},
      {"descsituacao", "Situação", 570, 6, 200}, {"desctipoobjeto", "Tipo de objeto", 778, 6, 210},
      {"id1", "1º Identificador", 8, 56, 190},  {"id2", "2º Identificador", 206, 56, 190},
      {"id3", "3º Identificador", 404, 56, 190}, {"id4", "4º Identificador", 602, 56, 190},
      {"id5", "5º Identificador", 800, 56, 188}, {"codigo", "Cliente", 8, 106, 80},
      {"nome", "Nome", 96, 106, 360},           {"cnpj", "CPF / CNPJ", 464, 106, 170},
      {"ie", "RG / IE", 642, 106, 160},         {"telefone", "Telefone", 810, 106, 178},
      {"endereco", "Endereço", 8, 156, 360},    {"nro", "Nro.", 376, 156, 70},
      {"bairro", "Bairro", 454, 156, 200},      {"cidade", "Cidade", 662, 156, 260},
      {"uf", "UF", 930, 156, 58},               {"nomecontato", "Contato", 8, 206, 260},
      {"fonecontato", "Fone do contato", 276, 206, 160},
      {"emailcontato", "Email do contato", 444, 206, 300},
      {"desctipoos", "Tipo de OS", 752, 206, 236}, {"id1cl", "Identificador 1", 8, 256, 200},
      {"id2cl", "Identificador 2", 216, 256, 200}, {"id3cl", "Identificador 3", 424, 256, 200},
      {"obs", "Serviço solicitado", 8, 306, 980}, {"mo", "Serviços R$", 8, 356, 110},
      {"pc", "Material R$", 126, 356, 110},     {"despesas", "Despesas R$", 244, 356, 110},
      {"total", "Total R$", 362, 356, 110},     {"vl_desconto", "Desconto R$", 480, 356, 110},
      {"vl_juro", "Encargos R$", 598, 356, 110}, {"vl_total", "Total líquido R$", 716, 356, 130},
      {"dtbaixa", "Encerrada em", 854, 356, 134}};
  // The lbldados_ prefix keeps these captions apart from the filter's: the customer's name gets
  // lbldados_nome here, while edtnome on the filter page gets lblnome. FindComponent looks
  // controls up by name, so names must not collide.
  for (const CampoDados& c : dados) {
    Rotulo(this, p, std::string("lbldados_") + c.campo, c.titulo, c.left, c.top, c.width);
    auto* e = Faz<TDBEdit>(this, p, std::string("dbedt") + c.campo, c.left, c.top + 18, c.width, 26);
    e->SetDataSource(dm.dtsos);
    e->SetDataField(c.campo);
    e->SetReadOnly(true);
  }
  Rotulo(this, p, "lblobs", "Observações", 8, 406, 200);
  // The notes are not bound to a source like the fields above; their text is fetched from the
  // controller when the page is opened.
  memoobs = Faz<TMemo>(this, p, "memoobs", 8, 424, 980, 190);
  memoobs->SetReadOnly(true);

  // The order's lines.
  p = tabexecucao;
  pgcexecucao = Faz<TPageControl>(this, p, "pgcexecucao", 4, 4, 988, 610);
  tabservicos = AbaFechadas(this, pgcexecucao, "tabservicos", "Ser&viços");
  tabmaterial = AbaFechadas(this, pgcexecucao, "tabmaterial", "&Material");
  tabdespesas = AbaFechadas(this, pgcexecucao, "tabdespesas", "&Despesas");
  tabhistorico = AbaFechadas(this, pgcexecucao, "tabhistorico", "&Histórico");
  // The column lists come from colunas and are not spelled out here, so a change to one of them
  // reaches whatever else uses it.
  gridmo = GradeFechadas(this, tabservicos, "gridmo", dm.dtsos2, 4, 4, 972, 520, colunas::servicos);
  gridpc = GradeFechadas(this, tabmaterial, "gridpc", dm.dtsos1, 4, 4, 972, 520, colunas::material);
  griddesp =
      GradeFechadas(this, tabdespesas, "griddesp", dm.dtsos5, 4, 4, 972, 520, colunas::despesas);
  gridhistorico = GradeFechadas(this, tabhistorico, "gridhistorico", dm.dtsos9, 4, 4, 972, 570,
                                colunas::historico);
  btcsvmo = BotaoFechadas(this, tabservicos, "btcsvmo", "Exportar CSV (Excel)", 4, 532, 210);
  btcsvpc = BotaoFechadas(this, tabmaterial, "btcsvpc", "Exportar CSV (Excel)", 4, 532, 210);
  btcsvdesp = BotaoFechadas(this, tabdespesas, "btcsvdesp", "Exportar CSV (Excel)", 4, 532, 210);

  // Check-list, documents and instalments.
  gridchklst = GradeFechadas(this, tabchecklist, "gridchklst", dm.dtsos7, 4, 4, 988, 560,
                             {{"descricao", "Descrição", 300},
                              {"descstatus", "Status", 90},
                              {"data", "Data", 90},
                              {"hora", "Hora", 70},
                              {"funcion", "Func.", 60},
                              {"nomefuncion", "Nome do Funcionário", 200},
                              {"obs", "Obs.", 150}});
  gridchklst->SelectedColor = clActiveCaption;
  gridchklst->SelectedFontColor = clWhite;
  // The selected row returns early and keeps the two selection colours set above. For other rows a
  // missing or null status counts as unmarked, so such a line gets the plain window colour. The
  // handler holds on to dm, which must outlive the grid's painting.
  gridchklst->OnRowColors = [this, &dm](TDBGrid*, bool selected, TColor& fundo, TColor&) {
    if (selected) return;
    db::TField* f = dm.tblos7->FindField("status");
    const bool marcada = f != nullptr && !f->IsNull() && f->AsBoolean();
    fundo = marcada ? ControleChecklist::kCorMarcada : clWindow;
  };
  btimprimechk = BotaoFechadas(this, tabchecklist, "btimprimechk", "F5 - Imprimir", 4, 572, 150);
  btvoltachk = BotaoFechadas(this, tabchecklist, "btvoltachk", "ESC - Voltar", 842, 572, 150);
  griddoc = GradeFechadas(this, tabdocumentos, "griddoc", dm.dtsos4, 4, 4, 988, 560,
                          {{"descricao", "Descrição do documento", 480},
                           {"arquivo_documento", "Nome do arquivo", 480}});
  btverdoc = BotaoFechadas(this, tabdocumentos, "btverdoc", "CTRL+G - Ver documento", 4, 572, 220);
  btvoltadoc = BotaoFechadas(this, tabdocumentos, "btvoltadoc", "ESC - Voltar", 842, 572, 150);
  gridpgto = GradeFechadas(this, tabfinanceiro, "gridpgto", dm.dtsos3, 4, 4, 988, 600,
                           {{"dup", "Duplicata / Doc.", 200},
                            {"venc", "Vencimento", 120},
                            {"valor", "Valor R$", 120},
                            {"forma", "Forma", 260}});

  // The filter.
  p = tabfiltro;
  Rotulo(this, p, "lblabertura", "Data de abertura", 8, 6, 220);
  edtdata1 = DataFiltro(this, p, "edtdata1", "Dt.Inícial", 8, 26);
  edtdata2 = DataFiltro(this, p, "edtdata2", "Dt.Final", 126, 26);
  Rotulo(this, p, "lblencerramento", "Data de encerramento", 260, 6, 220);
  edtdata3 = DataFiltro(this, p, "edtdata3", "Dt.Inícial", 260, 26);
  edtdata4 = DataFiltro(this, p, "edtdata4", "Dt.Final", 378, 26);
  edtcodigo = CampoFechadas(this, p, "edtcodigo", "Cliente", 8, 82, 90, 9);
  btcliente = BotaoFechadas(this, p, "btcliente", "...", 102, 100, 30, 26);
  edtnome = CampoFechadas(this, p, "edtnome", "Nome do cliente", 138, 82, 400);
  edtnome->SetReadOnly(true);
  edtcontato = CampoFechadas(this, p, "edtcontato", "Nome de Contato", 546, 82, 300, 30);
  edtservico = CampoFechadas(this, p, "edtservico", "Serviço solicitado", 8, 136, 530, 60);
  edtbairro = CampoFechadas(this, p, "edtbairro", "Bairro", 546, 136, 220, 30);
  edtcidade = CampoFechadas(this, p, "edtcidade", "Cidade", 774, 136, 220, 30);
  Rotulo(this, p, "lbltipoobjeto", "Tipo de objeto da OS", 8, 190, 300);
  cbtipoobjeto = Faz<TComboBox>(this, p, "cbtipoobjeto", 8, 208, 300, 26);
  // Each step is 198 for a width of 190, so the boxes start at 8, 206, 404, 602 and 800, and the
  // last ends at 990. Array index 0 is named edtid1; the names matter because the controller can
  // ask for the focus by name.
  for (int i = 0; i < 5; ++i)
    edtid[i] = CampoFechadas(this, p, "edtid" + std::to_string(i + 1),
                             std::to_string(i + 1) + "º Identificador", 8 + 198 * i, 244, 190, 30);
  Rotulo(this, p, "lbltipoos", "Tipo de OS - Objetivo", 8, 298, 300);
  cbtipoos = Faz<TComboBox>(this, p, "cbtipoos", 8, 316, 300, 26);
  // The ending cl tells these names from the five above: index 0 here is edtid1cl, not edtid1.
  for (int i = 0; i < 3; ++i)
    edtidcl[i] = CampoFechadas(this, p, "edtid" + std::to_string(i + 1) + "cl",
                               "Identificador do cliente " + std::to_string(i + 1), 8 + 250 * i,
                               352, 240, 30);
  edtfunc = CampoFechadas(this, p, "edtfunc", "Funcionário responsável pela OS", 8, 406, 240, 9);
  btfunc = BotaoFechadas(this, p, "btfunc", "...", 252, 424, 30, 26);
  edtnomefunc = CampoFechadas(this, p, "edtnomefunc", "Nome do funcionário", 288, 406, 400);
  edtnomefunc->SetReadOnly(true);
  btaplicar = BotaoFechadas(this, p, "btaplicar", "&Aplicar", 8, 470, 150);
  btvoltafiltro = BotaoFechadas(this, p, "btvoltafiltro", "ESC - Voltar", 166, 470, 150);

  // The controller sets its state first, DoControle then shows it, and Liga comes last, so filling
  // the fields and combos runs none of the handlers that Liga installs.
  controle_->cria();
  DoControle();
  Liga();
}

// The row handler captures this window and the data module. It is taken off before the members and
// the base class are torn down, so a late repaint of the grid cannot call into a half-destroyed
// window.
Tfrmosb::~Tfrmosb() { gridchklst->OnRowColors = nullptr; }

// Commands that need the controller pass through here: the typed filter goes in, the command runs,
// and its result comes back to the screen. Calling the controller directly would let it work on
// old field values and leave the window showing the previous state.
void Tfrmosb::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
}

// Only what the user can edit is copied. The two names and the totals are the controller's own
// results and travel the other way only.
void Tfrmosb::ParaControle() {
  // While DoControle is filling the window some fields still hold old text; copying them back now
  // would overwrite the controller's new values.
  if (mostrando_) return;
  CamposOsFechadas& c = controle_->campos;
  c.edtdata1 = edtdata1->Text();
  c.edtdata2 = edtdata2->Text();
  c.edtdata3 = edtdata3->Text();
  c.edtdata4 = edtdata4->Text();
  c.edtcodigo = edtcodigo->Text();
  c.edtcontato = edtcontato->Text();
  c.edtservico = edtservico->Text();
  c.edtbairro = edtbairro->Text();
  c.edtcidade = edtcidade->Text();
  for (int i = 0; i < 5; ++i) c.id[static_cast<std::size_t>(i)] = edtid[i]->Text();
  for (int i = 0; i < 3; ++i) c.idcl[static_cast<std::size_t>(i)] = edtidcl[i]->Text();
  c.edtfunc = edtfunc->Text();
  controle_->tipoobjeto.indice = cbtipoobjeto->ItemIndex();
  controle_->tipoos.indice = cbtipoos->ItemIndex();
}

// mostrando_ stays set until the focus has moved as well, so an exit event fired by that move
// changes the field's colour but does not start another command.
void Tfrmosb::DoControle() {
  mostrando_ = true;
  const CamposOsFechadas& c = controle_->campos;
  edtdata1->SetText(c.edtdata1);
  edtdata2->SetText(c.edtdata2);
  edtdata3->SetText(c.edtdata3);
  edtdata4->SetText(c.edtdata4);
  edtcodigo->SetText(c.edtcodigo);
  edtnome->SetText(c.edtnome);
  edtfunc->SetText(c.edtfunc);
  edtnomefunc->SetText(c.edtnomefunc);
  edtmaterial->SetText(shell::Trim(c.edtmaterial));
  edtservicos->SetText(shell::Trim(c.edtservicos));
  edtdespesas->SetText(shell::Trim(c.edtdespesas));
  edtdescontos->SetText(shell::Trim(c.edtdescontos));
  edtencargos->SetText(shell::Trim(c.edtencargos));
  edttotal->SetText(shell::Trim(c.edttotal));
  lblvazia->SetCaption(controle_->aviso);
  // A list is loaded again only when its number of items differs from the combo's. With equal
  // counts the combo is left alone, and the choice made by the user stays.
  if (cbtipoobjeto->Items().Count() != static_cast<int>(controle_->tipoobjeto.itens.size()))
    ListaFechadas(cbtipoobjeto, controle_->tipoobjeto);
  if (cbtipoos->Items().Count() != static_cast<int>(controle_->tipoos.itens.size()))
    ListaFechadas(cbtipoos, controle_->tipoos);
  rgordem->SetItemIndex(controle_->ordenacao);
  // The request is taken and cleared at once, so it is served a single time; left in place, it
  // would pull the focus back after every later command.
  const std::string foco = controle_->foco;
  controle_->foco.clear();
  // The word grade is not a control's name: it asks for the list, with the inner page controls put
  // back on their first pages. Other values are looked up as component names, so edtfunc would
  // focus that field.
  if (foco == "grade") {
    pgcos->SetActivePage(tablista);
    pgclista->SetActivePage(tabgrade);
    pgcexecucao->SetActivePage(tabservicos);
    SetActiveControl(dbgridos);
  } else if (!foco.empty()) {
    // An unknown name, or a component that is not a control, gives a null pointer here and leaves
    // the focus where it was.
    if (auto* alvo = dynamic_cast<TControl*>(FindComponent(foco))) SetActiveControl(alvo);
  }
  mostrando_ = false;
}

// The check-list and documents pages go back to the list this way, whereas Escape on the list or
// in the filter closes the window.
void Tfrmosb::Volta() {
  pgcos->SetActivePage(tablista);
  SetActiveControl(dbgridos);
}

void Tfrmosb::Liga() {
  // A window can be activated many times, for instance after a dialog above it closes. The test on
  // entrou keeps ativa, and the reload of the fields around it, from running again once the
  // controller has entered.
  OnActivate = [this](TObject*) {
    if (!controle_->entrou) Comando([this] { controle_->ativa(); });
  };
  // Each button gets a handler holding its own grid pointer. The port is tested at the click, so
  // without an exporter the button does nothing. The export needs no filter values and changes
  // none, so it stays outside Comando.
  auto exporta = [this](TDBGrid* g) {
    return [this, g](TObject*) {
      if (ambiente_.exporta_csv) ambiente_.exporta_csv(*g);
    };
  };
  btcsv->OnClick = exporta(dbgridos);
  btcsvmo->OnClick = exporta(gridmo);
  btcsvpc->OnClick = exporta(gridpc);
  btcsvdesp->OnClick = exporta(griddesp);
  btestornar->OnClick = [this](TObject*) { Comando([this] { controle_->estorna(); }); };
  btimprimir->OnClick = [this](TObject*) { Comando([this] { controle_->imprime(); }); };
  btlistagem->OnClick = [this](TObject*) { Comando([this] { controle_->lista_os(); }); };
  btmo->OnClick = [this](TObject*) { Comando([this] { controle_->servicos(); }); };
  btvoltar->OnClick = [this](TObject*) { Close(); };
  btvoltafiltro->OnClick = [this](TObject*) { Close(); };
  btvoltachk->OnClick = [this](TObject*) { Volta(); };
  btvoltadoc->OnClick = [this](TObject*) { Volta(); };
  btimprimechk->OnClick = [this](TObject*) { Comando([this] { controle_->imprime_checklist(); }); };
  btverdoc->OnClick = [this](TObject*) { Comando([this] { controle_->ver_documento(); }); };
  btaplicar->OnClick = [this](TObject*) { Comando([this] { controle_->aplica(); }); };
  btcliente->OnClick = [this](TObject*) { Comando([this] { controle_->busca_cliente(); }); };
  btfunc->OnClick = [this](TObject*) { Comando([this] { controle_->busca_funcionario(); }); };
  // The note is asked for as the page comes up, so it belongs to the order selected in the list at
  // that moment.
  pgcos->OnChange = [this](TObject*) {
    if (pgcos->ActivePage() == tabdados) memoobs->SetText(controle_->nota());
  };

  dbgridos->OnKeyDown = [this](TObject*, Word& k, TShiftState s) {
    // The key is cleared before the work starts, because a command may open another window or
    // close this one. A key with no command here is put back by the last branch, so a plain P or
    // an arrow still reaches the grid.
    const Word tecla = k;
    k = 0;
    if (tecla == VK_ESCAPE) Close();
    else if (tecla == VK_F6) btestornar->Click();
    else if (tecla == VK_F5) btlistagem->Click();
    else if (tecla == VK_F7) rgordem->SetItemIndex(0);
    else if (tecla == VK_F8) rgordem->SetItemIndex(1);
    else if (tecla == VK_F9) rgordem->SetItemIndex(2);
    else if (tecla == VK_F11) rgordem->SetItemIndex(3);
    else if (tecla == 'P' && s.Contains(ssCtrl)) btimprimir->Click();
    else k = tecla;
  };
  // Both cases of the letter start the export, and the character is swallowed so that the grid
  // does not treat it as typing.
  dbgridos->OnKeyPress = [this](TObject*, TKeyChar& c) {
    if (c == U'E' || c == U'e') {
      c = 0;
      btcsv->Click();
    }
  };
  // The choice goes straight to the controller; DoControle writes the same value back to the group
  // after each command.
  rgordem->OnClick = [this](TObject*) { controle_->ordenacao = rgordem->ItemIndex(); };
  gridchklst->OnKeyDown = [this](TObject*, Word& k, TShiftState) {
    if (k == VK_F5) {
      k = 0;
      btimprimechk->Click();
    } else if (k == VK_ESCAPE) {
      k = 0;
      Volta();
    }
  };
  // G counts only together with Ctrl; other keys keep their value and go on to the grid for moving
  // between rows.
  griddoc->OnKeyDown = [this](TObject*, Word& k, TShiftState s) {
    if (k == 'G' && s.Contains(ssCtrl)) {
      k = 0;
      btverdoc->Click();
    } else if (k == VK_ESCAPE) {
      k = 0;
      Volta();
    }
  };
  // White marks the grid that has the focus, and the border colour one that has lost it; the
  // filter's fields below follow the same scheme.
  for (TDBGrid* g : {dbgridos, gridchklst, griddoc}) {
    g->OnEnter = [g](TObject*) { g->SetColor(clWindow); };
    g->OnExit = [g](TObject*) { g->SetColor(clInactiveBorder); };
  }

  // The filter's fields, in their order.
  std::vector<TControl*> filtro = {edtdata1, edtdata2, edtdata3, edtdata4, edtcodigo, edtcontato,
                                   edtservico, edtbairro, edtcidade, cbtipoobjeto};
  for (TEdit* e : edtid) filtro.push_back(e);
  filtro.push_back(cbtipoos);
  for (TEdit* e : edtidcl) filtro.push_back(e);
  filtro.push_back(edtfunc);
  filtro.push_back(btaplicar);
  // The loop stops one short of the end because each field needs a next one. btaplicar is
  // therefore only a target: Enter on edtfunc's predecessor leads to edtfunc, and the button keeps
  // its own key handling. A new field has to be inserted at its place in this list to join the
  // chain.
  for (std::size_t i = 0; i + 1 < filtro.size(); ++i) {
    TControl* c = filtro[i];
    TControl* proximo = filtro[i + 1];
    // The first field is its own predecessor, so Up on edtdata1 stays there, while at i = 1 it
    // goes back to index 0.
    TControl* anterior = filtro[i == 0 ? 0 : i - 1];
    c->OnEnter = [c](TObject*) { c->SetColor(clWindow); };
    // Leaving a field hands the whole filter to the controller, not just this field. The colour is
    // changed before the test, so it is right even when DoControle itself moved the focus.
    c->OnExit = [this, c](TObject*) {
      c->SetColor(clInactiveBorder);
      if (mostrando_) return;
      Comando([this] { controle_->sai_filtro(); });
    };
    // Quotes never enter the filter's text. The characters of Enter and Escape are dropped too,
    // because those keys have already been dealt with in OnKeyDown.
    c->OnKeyPress = [](TObject*, TKeyChar& k) {
      if (k == U'"' || k == U'\'' || k == U'\r' || k == U'\x1b') k = 0;
    };
    // Combos keep Up and Down for choosing an item, so only Enter moves on from them.
    const bool lista = dynamic_cast<TComboBox*>(c) != nullptr;
    // The order of the tests matters: Enter on the customer and employee codes must be caught
    // before the general Enter. Those two run a controller command, and the focus then moves only
    // where the controller's foco says.
    c->OnKeyDown = [this, c, proximo, anterior, lista](TObject*, Word& k, TShiftState) {
      if (k == VK_RETURN && c == edtcodigo) {
        k = 0;
        Comando([this] { controle_->cliente_enter(); });
      } else if (k == VK_RETURN && c == edtfunc) {
        k = 0;
        Comando([this] { controle_->funcionario_enter(); });
      } else if (k == VK_RETURN || (k == VK_DOWN && !lista)) {
        k = 0;
        SetActiveControl(proximo);
      } else if (k == VK_UP && !lista) {
        k = 0;
        SetActiveControl(anterior);
      } else if (k == VK_ESCAPE) {
        k = 0;
        Close();
      }
    };
  }
  // This has to follow the loop, because the assignment replaces the quote filter that the loop
  // gave these two code fields with the digit filter.
  for (TEdit* e : {edtcodigo, edtfunc})
    e->OnKeyPress = [](TObject* s, TKeyChar& k) { controles::FiltroDigitos(s, k); };
}

}  // namespace vortaq::orders
