// The main window: its controls, activation, order list and keys (see
// frmprinc.h); the commands are in commands.cpp.
#include "program/window/frmprinc.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "components/sessions/vortaq_session.h"
#include "db/values/variant.h"
#include "library/os/free_memory.h"
#include "shell/module/ambiente_dm.h"
#include "shell/module/dm.h"
#include "shell/peer/arquivos_texto.h"
#include "shell/peer/servico_arquivos.h"
#include "program/start/falha_servidor.h"
#include "program/start/programa.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"
#include "ui/controls/timer.h"
#include "ui/data/db_controls.h"
#include "ui/data/db_grid.h"
#include "ui/dialogs/alerts.h"

#ifndef VERSAO_PROGRAMA
// Builds the main window, ties it to the data module and keeps its order list. The constructor
// creates the controls and their handlers without touching data; the first activation binds them,
// checks that the shop can be reached, fills the filters and asks for the password. Filters,
// search and ordering meet in texto_lista, which writes the query that each reread of qros uses.
// Buttons and grid keys lead to the same command methods, so a rule placed in a command holds for
// both. The flag entrou separates the steps done once at the start from those repeated at each
// activation.
#define VERSAO_PROGRAMA "1.0.0.0"
#endif

namespace vortaq::shell {

using namespace ui;

// Set by the constructor and cleared by the destructor; null while no main window exists.
Tfrmprinc* frmprinc = nullptr;

namespace {

// A bare name, so the layout is read and written in the program's current folder.
constexpr const char* kLayout = "gridos.cnf";

// Creates a fixed label that no member keeps. The form owns it, while pai decides where it is
// drawn, so left and top count from the panel and not from the window.
TLabel* RotuloPrincipal(TForm* form, TWinControl* pai, const std::string& texto, int left, int top,
                        int width) {
  auto* l = new TLabel(form);
  l->SetParent(pai);
  l->SetAutoSize(false);
  l->SetBounds(left, top, width, 18);
  l->SetCaption(texto);
  return l;
}

// This computer's name as the other programs of the shop write it.
std::string nome_do_computador() {
  // Filled with zeros and one byte kept out of the call, so the text ends properly even when the
  // computer's name fills the buffer. A failed call gives an empty name.
  char nome[256] = {};
  if (gethostname(nome, sizeof nome - 1) != 0) return "";
  std::string s(nome);
  if (s.size() > 15) s.resize(15);
  // The cast to unsigned char is needed because toupper is not defined for negative values, which
  // a plain char can hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The clerk's message when the main session is local and its data folder,
// or a table file in it or in the workstation's folder, is there but cannot
// be read and written; else empty (a missing folder is the activation's own
// check). The engine would take a folder it cannot list for one without
// the table asked for, and a table it cannot open is met only when the
// list opens: checked first, the start ends with one message naming what
// to give this user.
std::string loja_local_ilegivel(const Tdm& m) {
  // A session that is not local reaches its tables through a server, so the rights of this user on
  // local folders say nothing about it.
  if (!m.sessao->Active() || m.sessao->SessionType() != components::stLocal) return {};
  // The folders are kept in the engine's form, with backslashes.
  for (const std::string& engine : {m.dbdados->Directory(), m.dblocal->Directory()}) {
    const std::string pasta = caminho_local(engine);
    std::error_code erro;
    std::error_code sem_caminho;
    // An empty folder name stands for the current folder. The error goes into erro instead of
    // being thrown, so the lines below can tell a missing folder from one that cannot be listed.
    std::filesystem::directory_iterator e(pasta.empty() ? "." : pasta, erro);
    if (erro == std::errc::no_such_file_or_directory) continue;
    if (erro) return texto_pasta_ilegivel(std::filesystem::absolute(pasta, sem_caminho).string(), erro);
    for (; !erro && e != std::filesystem::directory_iterator(); e.increment(erro)) {
      // Compared in lower case, so CLIENTE.DAT is checked like cliente.dat. Files with other
      // extensions do not stop the start.
      std::string extensao = e->path().extension().string();
      for (char& c : extensao) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (extensao != ".dat" && extensao != ".idx" && extensao != ".blb") continue;
      // Reading and writing are both required. Only a refusal of permission counts here: a file
      // that vanished between the listing and this test, for one, gives another error and is
      // passed over.
      if (access(e->path().c_str(), R_OK | W_OK) == 0 || errno != EACCES) continue;
      return texto_arquivo_ilegivel(
          std::filesystem::absolute(e->path(), sem_caminho).lexically_normal().string(),
          std::make_error_code(std::errc::permission_denied));
    }
    // The loop also ends when moving to the next entry fails, so the error is looked at once more
    // before the folder is taken as read.
    if (erro) return texto_pasta_ilegivel(std::filesystem::absolute(pasta, sem_caminho).string(), erro);
  }
  return {};
}

}  // namespace

std::string versao_do_programa() {
  // Always four numbers, however many the build gives.
  std::string v = VERSAO_PROGRAMA;
  int pontos = static_cast<int>(std::count(v.begin(), v.end(), '.'));
  for (; pontos < 3; ++pontos) v += ".0";
  return v;
}

void libera_memoria() { ReleaseFreeMemory(); }

// The global pointer is set before the controls are created, so code reached from their creation
// already finds the window. No data is read here; that waits for FormActivate.
Tfrmprinc::Tfrmprinc(db::TComponent* owner, JanelasOrdens* janelas, PortasServicos portas)
    : TForm(owner), ausentes_(std::make_unique<JanelasAusentes>()), portas_(portas) {
  define_janelas(janelas);
  frmprinc = this;
  CriaControles();
}

Tfrmprinc::~Tfrmprinc() {
  // Cleared only when it still points here, so destroying an older window does not lose a newer
  // one.
  if (frmprinc == this) frmprinc = nullptr;
}

// Places the controls by fixed positions in a client area of 1007 by 645 and ties each handler.
// Data sources are not set here: LigaDados does it later and finds the fields by the names given
// to the controls below.
void Tfrmprinc::CriaControles() {
  SetName("frmprinc");
  SetCaption("Controle de Ordem de Serviço");
  SetPosition(poDesktopCenter);
  SetClientSize(1007, 645);
  ShowHint = true;

  lbtitulo = NewControl<TLabel>(this, this, "lbtitulo", 8, 4, 600, 28);
  {
    TFont f;
    f.Height = 22;
    f.Bold = true;
    f.Color = clNavy;
    lbtitulo->SetFont(f);
    lbtitulo->SetCaption("Controle de Ordem de Serviço");
  }

  RotuloPrincipal(this, this, "Tipo de OS", 8, 36, 200);
  cbtipoos = NewControl<TComboBox>(this, this, "cbtipoos", 8, 54, 260, 26);
  cbtipoos->SetStyle(csDropDownList);
  RotuloPrincipal(this, this, "Situação da OS", 276, 36, 150);
  cborcamento = NewControl<TComboBox>(this, this, "cborcamento", 276, 54, 160, 26);
  cborcamento->SetStyle(csDropDownList);
  // The position of each item is what texto_lista switches on: 0 open, 1 concluded, 2 budgets, 3
  // no condition. Change the order here and there together.
  for (const char* s : {"OS's abertas", "OS's concluídas", "Orçamentos", "Tudo"})
    cborcamento->Items().Add(s);
  cborcamento->SetItemIndex(0);
  RotuloPrincipal(this, this, "Procurar por", 444, 36, 200);
  edtbusca = NewControl<TEdit>(this, this, "edtbusca", 444, 54, 250, 26);
  edtbusca->SetCharCase(ecUpperCase);
  edtbusca->SetMaxLength(40);
  btprocurar = NewControl<TSpeedButton>(this, this, "btprocurar", 700, 53, 100, 28);
  btprocurar->SetCaption("Procurar");

  rg_ordena = NewControl<TRadioGroup>(this, this, "rg_ordena", 8, 84, 991, 54);
  rg_ordena->SetCaption("Ordenação");
  rg_ordena->SetColumns(6);
  // Same order as kOrdens in texto_lista, which picks its "order by" with the index of the chosen
  // item.
  for (const char* s : {"Nro. Crescente", "Nro. Decrescente", "Data Crescente ", "Data Decrescente",
                        "Entrega Crescente", "Entrega Decrescente"})
    rg_ordena->Items().Add(s);

  // The grid is 991 wide from 8, so it ends at 999 and leaves the same 8 at the right of the
  // window.
  dbgridos = NewControl<TDBGrid>(this, this, "dbgridos", 8, 142, 991, 256);
  dbgridos->SelectedColor = clActiveCaption;
  dbgridos->SelectedFontColor = clWhite;
  struct Coluna {
    const char* campo;
    const char* titulo;
    int largura;
  };
  static const Coluna kColunas[] = {
      {"numero", "Número", 60},          {"data", "Data", 80},
      {"codigo", "Código", 60},          {"nome", "Nome", 240},
      {"mo", "Serviços R$", 90},         {"pc", "Material R$", 90},
      {"despesas", "Despesas R$", 90},   {"total", "Total R$", 90},
      {"vl_recebido", "Recebimentos", 95}, {"vl_saldo", "Saldo R$", 90},
      {"cnpj", "CPF / CNPJ", 130},       {"ie", "RG / IE", 100},
      {"funcion", "Responsável", 80},    {"nomefunc", "Nome do responsável", 180},
      {"emailcontato", "Email do Contato", 180}, {"descid1cl", "* * *", 90},
      {"id1cl", "* * *", 90},            {"descid2cl", "* * *", 90},
      {"id2cl", "* * *", 90},            {"descid3cl", "* * *", 90},
      {"id3cl", "* * *", 120},           {"descsituacao", "Situação", 120},
      {"data_entrega", "Data entrega", 90}, {"hora_entrega", "Hora entrega", 90}};
  // Each column is tied to its field by name; these widths hold until a saved layout is loaded in
  // FormActivate.
  for (const Coluna& c : kColunas) dbgridos->AddColumn(c.campo, c.titulo, c.largura);

  // The current order under the list.
  auto* objeto = NewControl<TGroupBox>(this, this, "gbobjeto", 8, 402, 300, 154);
  objeto->SetCaption("Objeto da OS");
  auto* cliente = NewControl<TGroupBox>(this, this, "gbcliente", 314, 402, 450, 154);
  cliente->SetCaption("Cliente da OS");
  auto* totais = NewControl<TGroupBox>(this, this, "gbtotais", 770, 402, 229, 154);
  totais->SetCaption("Totais da OS");

  // Creates a field text whose name is "db" plus the field name. LigaDados cuts those two letters
  // off to bind it, so the prefix is part of the contract, and a field can be shown only once
  // under this form.
  auto dado = [this](TWinControl* pai, const std::string& campo, int left, int top, int width,
                     bool negrito = false, TAlignment alinha = taLeftJustify) {
    auto* t = new TDBText(this);
    t->SetName("db" + campo);
    t->SetParent(pai);
    t->SetAutoSize(false);
    t->SetBounds(left, top, width, 18);
    t->SetAlignment(alinha);
    TFont f;
    f.Bold = negrito;
    f.Color = negrito ? clNavy : clWindowText;
    t->SetFont(f);
  };
  dado(objeto, "desctipoobjeto", 8, 20, 284, true);
  // Five rows of caption and value, 21 apart: row 1 is at 41 and row 5 at 125, which with its
  // height of 18 ends at 143, inside the box of 154.
  for (int i = 1; i <= 5; ++i) {
    dado(objeto, "descid" + std::to_string(i), 8, 20 + i * 21, 110);
    dado(objeto, "id" + std::to_string(i), 122, 20 + i * 21, 170, true);
  }

  dado(cliente, "nome", 8, 20, 434, true);
  dado(cliente, "endereco", 8, 56, 330);
  // The customer's captioned fields: caption at left with its width, then
  // the field at left with its width, on the row top.
  struct Par {
    const char* rotulo;
    int left, width;
    const char* campo;
    int dleft, dwidth, top;
  };
  static const Par kCliente[] = {
      {"CNPJ / CPF.:", 8, 90, "cnpj", 100, 200, 38},
      {"Nro.:", 344, 36, "nro", 382, 60, 56},
      {"Complemento:", 8, 90, "complemento", 100, 120, 74},
      {"Bairro.:", 226, 56, "bairro", 284, 158, 74},
      {"Cidade:", 8, 90, "cidade", 100, 260, 92},
      {"UF", 366, 24, "uf", 392, 40, 92},
      {"Fone.:", 8, 90, "telefone", 100, 120, 110},
      {"Contato:", 226, 56, "nomecontato", 284, 158, 110},
      {"Fone do Contato:", 8, 110, "fonecontato", 120, 200, 128}};
  for (const Par& p : kCliente) {
    RotuloPrincipal(this, cliente, p.rotulo, p.left, p.top, p.width);
    dado(cliente, p.campo, p.dleft, p.top, p.dwidth);
  }

  dado(totais, "desctipoos", 8, 20, 213, true);
  const char* kTotais[][2] = {{"Serviços R$", "mo"},     {"Material R$", "pc"},
                              {"Despesas R$", "despesas"}, {"Total R$", "total"},
                              {"Pagamentos R$", "vl_recebido"}, {"Saldo a pagar R$", "vl_saldo"}};
  // Rows are 18 apart, from 40 to 130. Indexes 3 and 5, the total and the balance to pay, are the
  // ones in bold.
  for (int i = 0; i < 6; ++i) {
    RotuloPrincipal(this, totais, kTotais[i][0], 8, 40 + i * 18, 120);
    dado(totais, kTotais[i][1], 124, 40 + i * 18, 97, i == 3 || i == 5, taRightJustify);
  }

  // The commands, in two rows.
  struct Botao {
    // Points at the form's member that will receive the button, so one loop can create the buttons
    // and fill the members. The members must be filled before the handlers are tied further down.
    TSpeedButton** alvo;
    const char* nome;
    const char* texto;
    const char* dica;
  };
  const Botao linha1[] = {
      {&btnovo, "btnovo", "INS - Novo", "Criar uma nova Ordem de Serviço"},
      {&btalterar, "btalterar", "ENTER - Alterar", "Alterar a Ordem de Serviço selecionada"},
      {&btapagar, "btapagar", "DEL - Apagar", "Excluir a Ordem de Serviço selecionada"},
      {&btencerrar, "btencerrar", "F6 - Encerrar OS", ""},
      {&btconcluir, "btconcluir", "F7 - Concluir OS", ""},
      {&btfechadas, "btfechadas", "F8 - OSs fechadas", ""},
      {&btutilitarios, "btutilitarios", "F11 - Utilitários", ""}};
  const Botao linha2[] = {
      {&btficha, "btficha", "CTRL+O - Ficha Técnica",
       "Imprimir um recibo de recebimento do objeto da OS"},
      {&btetiqueta, "btetiqueta", "CTRL+Q - Etiqueta",
       "Imprimir um recibo de recebimento do objeto da OS"},
      {&btimprimir, "btimprimir", "CTRL+P - Imprimir OS", "Imprimir a Ordem de Serviço para o cliente"},
      {&btpdf, "btpdf", "CTRL+S - exportar PDF", ""},
      {&btemail, "btemail", "CTRL+E - enviar por email", ""},
      {&btorcar, "btorcar", "Orçar / Reativar OS", ""}};
  // The count is written by hand and must follow linha1. Each button is 137 wide with a step of
  // 142, so the seventh starts at 860 and ends at 997.
  for (int i = 0; i < 7; ++i) {
    const Botao& b = linha1[i];
    *b.alvo = NewControl<TSpeedButton>(this, this, b.nome, 8 + i * 142, 562, 137, 36);
    (*b.alvo)->SetCaption(b.texto);
    (*b.alvo)->SetHint(b.dica);
  }
  // The second row's widths follow their captions, so none is cut.
  const int larguras2[] = {160, 136, 158, 162, 184, 164};
  // left grows by the previous button's width plus 5: 8, 173, 314, 477, 644 and 833, so the last
  // one ends at 997 like the row above. A button added to linha2 needs its width in larguras2 and
  // a higher count here.
  for (int i = 0, left = 8; i < 6; left += larguras2[i] + 5, ++i) {
    const Botao& b = linha2[i];
    *b.alvo = NewControl<TSpeedButton>(this, this, b.nome, left, 603, larguras2[i], 36);
    (*b.alvo)->SetCaption(b.texto);
    (*b.alvo)->SetHint(b.dica);
  }
  // The two one-off conversions, out of the way.
  btconverte_obs = NewControl<TSpeedButton>(this, this, "btconverte_obs", 955, 6, 20, 20);
  btrenumera = NewControl<TSpeedButton>(this, this, "btrenumera", 979, 6, 20, 20);
  // Without a caption they would run unseen: the tooltip says what each does.
  btconverte_obs->SetHint(kDicaConverteObs);
  btrenumera->SetHint(kDicaRenumera);

  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetInterval(5000);
  Timer->OnTimer = [](db::TObject*) { libera_memoria(); };

  OnActivate = [this](db::TObject* s) { FormActivate(s); };
  OnClose = [this](db::TObject* s, TCloseAction& a) { FormClose(s, a); };
  // The two filters and the search button share one handler, because texto_lista reads all of them
  // at each call whichever one changed.
  cbtipoos->OnChange = [this](db::TObject* s) { cbtipoosChange(s); };
  cborcamento->OnChange = [this](db::TObject* s) { cbtipoosChange(s); };
  btprocurar->OnClick = [this](db::TObject* s) { cbtipoosChange(s); };
  dbgridos->OnKeyDown = [this](db::TObject* s, Word& k, TShiftState sh) { dbgridosKeyDown(s, k, sh); };
  // A zeroed key is treated as used up, so a double quote typed in the grid goes no further.
  dbgridos->OnKeyPress = [](db::TObject*, TKeyChar& k) {
    if (k == '"') k = 0;
  };
  dbgridos->OnDblClick = [this](db::TObject* s) { btalterarClick(s); };
  edtbusca->OnKeyDown = [this](db::TObject* s, Word& k, TShiftState sh) { edtbuscaKeyDown(s, k, sh); };
  btnovo->OnClick = [this](db::TObject* s) { btnovoClick(s); };
  btalterar->OnClick = [this](db::TObject* s) { btalterarClick(s); };
  btapagar->OnClick = [this](db::TObject* s) { btapagarClick(s); };
  btencerrar->OnClick = [this](db::TObject* s) { btencerrarClick(s); };
  btconcluir->OnClick = [this](db::TObject* s) { btconcluirClick(s); };
  btorcar->OnClick = [this](db::TObject* s) { btorcarClick(s); };
  btficha->OnClick = [this](db::TObject* s) { btfichaClick(s); };
  btetiqueta->OnClick = [this](db::TObject* s) { btetiquetaClick(s); };
  btfechadas->OnClick = [this](db::TObject* s) { btfechadasClick(s); };
  btutilitarios->OnClick = [this](db::TObject* s) { btutilitariosClick(s); };
  btimprimir->OnClick = [this](db::TObject* s) { btimprimirClick(s); };
  btpdf->OnClick = [this](db::TObject* s) { btpdfClick(s); };
  btemail->OnClick = [this](db::TObject* s) { btemailClick(s); };
  CriaMenuImpressao();
  btconverte_obs->OnClick = [this](db::TObject* s) { btconverte_obsClick(s); };
  btrenumera->OnClick = [this](db::TObject* s) { btrenumeraClick(s); };
}

// Binds the controls to the data module once, however often the window is activated. While dm is
// null it returns without setting ligado_, so a later activation can still do the work.
void Tfrmprinc::LigaDados() {
  if (ligado_ || dm == nullptr) return;
  ligado_ = true;
  // A live result over "os" opens at the cost of one screen; a copied
  // result reads every order first (the orderings no index serves still
  // copy).
  dm->qros->SetRequestLive(true);
  dbgridos->SetDataSource(dm->dtsos);
  // Colors the rows by status_baixar: yellow for concluded, aqua for budgets, the grid's own color
  // for the rest. The selected row is left out so that its highlight stays visible.
  dbgridos->OnRowColors = [](TDBGrid* grade, bool selecionada, TColor& fundo, TColor&) {
    if (selecionada) return;
    db::TField* f = grade->DataSet()->FindField("status_baixar");
    if (f == nullptr) return;
    const std::string s = f->AsString();
    if (s == "1") fundo = clYellow;
    if (s == "2") fundo = clAqua;
  };
  // Goes through the form's components and binds the field texts only. The field is read from the
  // control's name: "dbcidade" gives "cidade".
  for (int i = 0; i < ComponentCount(); ++i)
    if (auto* t = dynamic_cast<TDBText*>(Components(i))) {
      const std::string campo = t->Name().substr(2);
      t->SetDataSource(dm->dtsos);
      t->SetDataField(campo);
    }
}

// Created at the first use, not in the constructor, because it needs dm. The environment comes
// first since the service is built over it.
ServicoArquivos& Tfrmprinc::arquivos() {
  if (!arquivos_) {
    ambiente_ = std::make_unique<AmbienteDm>(*dm, portas_);
    arquivos_ = std::make_unique<ServicoArquivos>(*ambiente_);
  }
  return *arquivos_;
}

// Runs at each activation of the window, not only at the start. Checks go from the widest to the
// narrowest: server, local folders, opening the shop, file service, data folder. At the start a
// failed check leaves a nonzero exit code and ends the program, so that later steps can count on
// the earlier ones.
void Tfrmprinc::FormActivate(db::TObject*) {
  Tdm& m = *dm;
  LigaDados();
  // 1.
  m.pesquisa_cli = false;
  m.pesquisa_prod = false;
  revisaonro = 0;
  // A start over a server that did not reach the shop says which end
  // failed, once: every check below would only fail again after it.
  if (!entrou) {
    if (const MensagemFalha falha = mensagem_falha_servidor(m); !falha.vazia()) {
      Application().Beep();
      confirma_alerta(falha.linha1, falha.linha2, std::nullopt, 0);
      codigo_saida = 1;
      Application().Terminate();
      return;
    }
  }
  // 2. A shop that cannot be opened is reported, and the checks below say
  //    why the program ends. At the start, a local shop whose folder or
  //    tables this user cannot read ends it at once, before any of them
  //    is opened.
  if (!entrou) {
    if (const std::string ilegivel = loja_local_ilegivel(m); !ilegivel.empty()) {
      Application().Beep();
      exibe_mensagem(ilegivel, 0);
      codigo_saida = 1;
      Application().Terminate();
      return;
    }
  }
  // A failure to open is remembered and not acted on at once: the file service and the data folder
  // are checked next, as they may explain it.
  bool aberta = true;
  try {
    m.tblsistema->Close();
    m.tblsistema->Open();
  } catch (...) {
    // A local shop's folder that cannot be read is named as such: the
    // engine takes it for a table that is not there.
    if (const std::string ilegivel = loja_local_ilegivel(m); !ilegivel.empty()) {
      Application().Beep();
      exibe_mensagem(ilegivel, 0);
    } else {
      Application().HandleException(std::current_exception());
    }
    aberta = false;
  }
  // 3-4. The folder is asked of the file service: when the service is
  //      silent its answer says nothing, so one message only. The rest of
  //      the activation is of no use then.
  bool encerra = false;
  if (!arquivos().servidor_ativo()) {
    Application().Beep();
    exibe_mensagem("O servidor de arquivos não está ativo !", 0);
    encerra = true;
  } else if (!arquivos().pasta_existe_servidor(arquivos().pasta_dados())) {
    Application().Beep();
    exibe_mensagem("A pasta de dados não existe no servidor !", 0);
    encerra = true;
  }
  if (encerra) {
    codigo_saida = 1;
    Application().Terminate();
    return;
  }
  if (!aberta) {
    // At the start nothing of the shop could be shown: the message said
    // why, and the program ends rather than stand empty.
    if (!entrou) {
      codigo_saida = 1;
      Application().Terminate();
    }
    // On a later activation the window stays open with what it has, and the remaining steps are
    // skipped because they need the shop's tables.
    return;
  }
  // 5.
  m.tblchklst->Close();
  m.tblchklst->Open();
  cbtipoos->Items().Clear();
  cbtipoos->Items().Add("00 - Tudo");
  // The code is written in front with two digits, as in "03 Name", because texto_lista reads it
  // back from the item's text. "00 - Tudo" keeps position 0, which means no condition on the type.
  for (m.tblchklst->First(); !m.tblchklst->Eof(); m.tblchklst->Next())
    cbtipoos->Items().Add(zeros_esquerda(m.tblchklst->FieldByName("codigo")->AsInteger(), 2) +
                          " " + m.tblchklst->FieldByName("Descricao")->AsString());
  cbtipoos->SetItemIndex(0);
  // 6-7.
  SetCaption("Controle de Ordem de Serviço v. " + versao_do_programa());
  // The form of exists that takes an error code does not throw, so a layout that cannot be looked
  // up counts as absent and the built-in columns stay.
  if (std::error_code erro; std::filesystem::exists(kLayout, erro)) dbgridos->LoadLayout(kLayout);
  // 8.
  if (!entrou) {
    // Set before the list is read and the password asked, so an activation that arrives while the
    // password window is up does not run the start a second time.
    entrou = true;
    cbtipoosChange(this);
    m.tblconfigsenhas->Open();
    // The password is asked unless a row for "OS" is found and its senha field says no; a missing
    // row therefore keeps the question.
    usuarios.pedirsenha = true;
    if (m.tblconfigsenhas->Locate("programa", db::Variant(std::string("OS")), {}) &&
        !texto_para_booleano(m.tblconfigsenhas->FieldByName("senha")->AsString()))
      usuarios.pedirsenha = false;
    if (pede_senha(m, usuarios, 700, usuarios.pedirsenha)) {
      // The user who came in is recorded both as the one who entered and as the one who acts; this
      // happens only after pede_senha accepts.
      usuarios.quemfez = usuarios.quementrou = usuarios.quem;
      usuarios.nomequemfez = usuarios.nomequementrou = usuarios.nomequem;
    } else {
      Application().Beep();
      exibe_mensagem("Usuário não autorizado a realizar a operação !", 0);
      codigo_saida = 1;
      Close();
      return;
    }
    m.tblconfigos->Close();
    m.tblconfigos->Open();
    // Left open on purpose: btconverte_obsClick reads the data folder from it without opening it.
    if (!m.tblpath->Active()) m.tblpath->Open();
    lancar_os_completa_convenio =
        texto_para_booleano(m.tblconfigos->FieldByName("lancar_os_completa_convenio")->AsString());
    dbgridos->SetFocus();
  }
  // 9.
  if (!m.tblconfigos->Active()) m.tblconfigos->Open();
  if (texto_para_booleano(m.tblconfigos->FieldByName("pdv")->AsString())) {
    turno_informacoes();
    if (!turno_aberto) {
      exibe_mensagem("Turno está fechado, favor abrir o Vendas e o Turno.", 0);
      codigo_saida = 1;
      Close();
      return;
    }
  }
  // 10.
  janelas_->lembrete_revisoes();
}

// Keeps the columns as the clerk left them, for the next LoadLayout, and stops the timer so that
// it does not fire on a window being closed.
void Tfrmprinc::FormClose(db::TObject*, TCloseAction&) {
  dbgridos->SaveLayout(kLayout);
  Timer->SetEnabled(false);
}

// Writes the list's query from the controls as they stand. Conditions are collected first and
// joined afterwards, so any of them may be absent. Concluded orders of type 3 searched by ABC give
// "where status_baixar=1 and tipoos=3 and (...)"; with no condition there is no "where" at all.
std::string Tfrmprinc::texto_lista() const {
  std::vector<std::string> condicoes;
  switch (cborcamento->ItemIndex()) {
    case 0:  // every order not yet settled
      condicoes.push_back("status<>'B'");
      break;
    case 1:
      condicoes.push_back("status_baixar=1");
      break;
    case 2:
      condicoes.push_back("status_baixar=2");
      break;
    default:
      break;
  }
  if (cbtipoos->ItemIndex() > 0) {
    const std::string item = cbtipoos->Items()[cbtipoos->ItemIndex()];
    // atoi stops at the first character that is not a digit, so "03 Name" gives 3 and the
    // description never enters the query.
    condicoes.push_back("tipoos=" + std::to_string(std::atoi(item.c_str())));
  }
  const std::string busca = Trim(edtbusca->Text());
  if (!busca.empty()) {
    const std::string padrao = SqlLit::text("%" + busca + "%");
    // The search box turns its text to upper case, so the fields are compared through upper. The
    // parentheses close the alternatives together; without them an "or" would let rows past the
    // state and type conditions.
    std::string c = "(upper(id1) like " + padrao +
                    " or codigo in (select codigo from cliente where upper(nome) like " + padrao + ")";
    // A number is looked for as an order number too, in addition to the texts. At most nine digits
    // are accepted, so the largest value, 999999999, still fits a 32-bit integer.
    if (e_numerico(busca) && busca.size() < 10) c += " or numero=" + busca;
    condicoes.push_back(c + ")");
  }
  std::string sql = "select * from os";
  for (std::size_t i = 0; i < condicoes.size(); ++i)
    sql += (i == 0 ? " where " : " and ") + condicoes[i];
  static const char* kOrdens[] = {" order by numero asc",
                                  " order by numero desc",
                                  " order by data asc",
                                  " order by data desc",
                                  " order by data_entrega, hora_entrega",
                                  " order by data_entrega desc, hora_entrega desc"};
  const int ordem = rg_ordena->ItemIndex();
  // With nothing chosen the index is -1 and the query goes without an "order by".
  if (ordem >= 0 && ordem < 6) sql += kOrdens[ordem];
  return sql;
}

// Common path of the filters, the search button, a new order and the start: opens the look-up
// tables, then rereads the list around its present position. They are opened first because the
// list's rows need them as soon as it opens.
void Tfrmprinc::cbtipoosChange(db::TObject*) {
  // The list's look-ups read these.
  for (db::TDataSet* d : {static_cast<db::TDataSet*>(dm->tblcli), static_cast<db::TDataSet*>(dm->tblfunc)})
    if (!d->Active()) d->Open();
  rele_lista(posicao_qros(*dm->qros));
  // Asked first because this also runs while the window is being activated, when the grid may not
  // yet take the focus.
  if (dbgridos->CanFocus()) dbgridos->SetFocus();
}

// Looks for a shift not yet closed on this computer, which is known by the name nome_do_computador
// gives. The callers use it only when the pdv setting is on. It works through the shared qru,
// closed at both ends so that the next user finds it free.
void Tfrmprinc::turno_informacoes() {
  Tdm& m = *dm;
  m.qru->Close();
  m.qru->SetSQLText("select * from pdv where terminal=" + SqlLit::text(nome_do_computador()) +
                    " and fechou<>true");
  m.qru->Open();
  // A row counts as an open shift only when it has a number; the number, who opened it and its
  // date and time are then copied, since the query is closed below.
  if (!m.qru->IsEmpty() && !m.qru->FieldByName("numero")->AsString().empty()) {
    turno_numero = m.qru->FieldByName("numero")->AsInteger();
    turno_quemabriu = m.qru->FieldByName("codigo")->AsInteger();
    turno_aberto = true;
    turno_hora = m.qru->FieldByName("hi")->AsString();
    turno_data = m.qru->FieldByName("dti")->AsString();
  }
  m.qru->Close();
}

// Sends the grid's keys to the same methods as the buttons, so checks and questions are the same
// by keyboard and by mouse. The letters act only together with Ctrl.
void Tfrmprinc::dbgridosKeyDown(db::TObject* s, Word& key, TShiftState shift) {
  const bool ctrl = shift.Contains(ssCtrl);
  if (key == VK_RETURN) {
    btalterarClick(s);
  } else if (key == VK_INSERT) {
    btnovoClick(s);
  } else if (key == VK_DELETE) {
    btapagarClick(s);
  } else if (key == VK_F6) {
    btencerrarClick(s);
  } else if (key == VK_F7) {
    btconcluirClick(s);
  } else if (key == VK_F11) {
    btutilitariosClick(s);
  } else if (ctrl && key == 'O') {
    btfichaClick(s);
  } else if (ctrl && key == 'P') {
    btimprimirClick(s);
  } else if (key == VK_F8) {
    // The buttons name these keys in their captions: they answer to them
    // as well as to the mouse.
    btfechadasClick(s);
  } else if (ctrl && key == 'Q') {
    btetiquetaClick(s);
  } else if (ctrl && key == 'S') {
    btpdfClick(s);
  } else if (ctrl && key == 'E') {
    btemailClick(s);
  } else {
    // A key that is not a command leaves before the zeroing below, so the grid still gets its
    // arrows and paging.
    return;
  }
  // Marks the key as used, so the grid does not also act on Enter, Insert or Delete after the
  // command has run.
  key = 0;
}

// Enter goes through the button's click, and so through the same reread as the mouse; Escape
// empties the text and returns to the grid. Both zero the key so that the edit box does not handle
// it again.
void Tfrmprinc::edtbuscaKeyDown(db::TObject* s, Word& key, TShiftState) {
  if (key == VK_RETURN) {
    btprocurar->Click();
    key = 0;
  } else if (key == VK_ESCAPE) {
    edtbusca->Clear();
    dbgridos->SetFocus();
    key = 0;
  }
  (void)s;
}

}  // namespace vortaq::shell
