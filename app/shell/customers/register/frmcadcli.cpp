// The customer register's record page (see shell/customers/frmcadcli.h);
// the contacts and pictures pages are in contatos.cpp and imagens.cpp.
#include "shell/customers/frmcadcli.h"

#include <filesystem>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "shell/customers/texto_cliente.h"
#include "rules/documents/cep.h"
#include "rules/documents/cpf_cnpj.h"
#include "rules/documents/state_registration.h"
#include "shell/lookup/registros.h"
#include "shell/lookup/servico_consulta.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/dates.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/customers.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/sequences.h"
#include "ui/dialogs/alerts.h"
#include "shell/workflow/amount_edit.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {

// Read once in the constructor and written back on close, so the contacts grid keeps its layout
// between windows. Both ends must use the same name.
constexpr const char* kArquivoGrade = "gridcontatoscadcli.cnf";

// The label box is 18 high and Edit places its control 19 below the same top, so the two stay one
// pixel apart. Controls made without Edit follow the same spacing by hand: a label at 344 goes
// with a box at 363.
TLabel* Rotulo(TForm* form, TWinControl* pai, const char* texto, int left, int top) {
  auto* l = NewControl<TLabel>(form, pai, "", left, top, 100, 18);
  TFont f;
  f.Bold = true;
  f.Color = clNavy;
  l->SetFont(f);
  l->SetCaption(texto);
  return l;
}

// An edit with its label above it.
TEdit* Edit(TForm* form, TWinControl* pai, const char* nome, const char* rotulo, int left, int top,
            int width, int tamanho, TEditCharCase caixa = ecUpperCase) {
  // A null caption skips the label but keeps the 19 pixel drop, so an unlabelled box still lines
  // up with a labelled neighbour given the same top.
  if (rotulo != nullptr) Rotulo(form, pai, rotulo, left, top);
  auto* e = NewControl<TEdit>(form, pai, nome, left, top + 19, width, 26);
  e->SetMaxLength(tamanho);
  e->SetCharCase(caixa);
  return e;
}

// Filters typing one character at a time: setting ch to 0 swallows the key. Code 8 is Backspace,
// which has to pass or the user could not correct a number.
void SomenteNumeros(TEdit* e) {
  e->OnKeyPress = [](TObject*, TKeyChar& ch) {
    if (!((ch >= '0' && ch <= '9') || ch == 8)) ch = 0;
  };
}

// A field absent from the dataset reads as an empty string instead of failing, so the loader can
// go through its whole list without checking each name.
std::string Texto(const db::TDataSet& t, const char* campo) {
  const db::TField* f = t.FindField(campo);
  return f == nullptr ? std::string() : f->DisplayText();
}

}  // namespace

// Builds twelve digits, the prefix 54, two for the branch and eight for the customer code, then
// appends the EAN-13 check digit. Branch 1 and code 123 give 540100000123; the weighted sum is 34,
// so the check digit is 6 and the identifier is 5401000001236. The same branch and code give the
// same result each time, which lets salvacli rebuild an identifier that is blank.
std::string id_cliente(std::int64_t filial, std::int64_t codigo) {
  const std::string doze = "54" + zeros_esquerda(filial, 2) + zeros_esquerda(codigo, 8);
  return doze + digito_ean13(doze);
}

// Tells whether the document belongs to a customer other than codigo. Filters are dropped first so
// that no row is hidden from the search, and the index is switched because FindKey searches the
// current one. On a hit the table stays on the row found; salvacli depends on that to read the
// code of the customer to update. For a new record codigo is empty, so a stored customer with a
// code counts as another one.
bool cnpj_de_outro_cliente(Tdm& m, const std::string& codigo, const std::string& cnpj) {
  TVORTAQTable& cli = *m.tblcli;
  cli.SetFilter("");
  cli.SetFiltered(false);
  cli.Open();
  cli.SetIndexName("cnpj");
  if (!cli.FindKey({db::Variant(cnpj)})) return false;
  return Trim(cli.FieldByName("codigo")->AsString()) != Trim(codigo);
}

// Runs the window modally and reports whether something was saved while it was open. The flag novo
// is set between construction and ShowModal, which is why the constructor must not depend on it.
// To edit, the caller has to leave dm's tblcli on the wanted customer beforehand, since the window
// loads the current row.
bool abre_cadastro_cliente(Tdm& modulo, const PortasCadastro& portas, bool novo) {
  Tfrmcadcli janela(nullptr, modulo, portas);
  janela.novo = novo;
  janela.ShowModal();
  return janela.salvou;
}

// The order matters: the three Cria methods make the controls, LigaTeclas then captures their
// pointers in its handlers, and the grid has to exist before its layout is loaded.
Tfrmcadcli::Tfrmcadcli(db::TComponent* Owner, Tdm& modulo, PortasCadastro portas)
    : TForm(Owner), dm_(modulo), portas_(std::move(portas)) {
  SetName("frmcadcli");
  SetCaption("Cadastro de Cliente / Fornecedor");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(1000, 760);
  CriaRegistro();
  CriaContatos();
  CriaImagens();
  LigaTeclas();
  dbgridcli->LoadLayout(kArquivoGrade);
  pgc->SetActivePageIndex(0);
  // Loading waits for OnShow because novo is still unset by the caller at this point.
  OnShow = [this](TObject* s) { FormShow(s); };
  OnClose = [this](TObject*, TCloseAction&) { dbgridcli->SaveLayout(kArquivoGrade); };
}

Tfrmcadcli::~Tfrmcadcli() = default;

// Creates the controls of the record page and connects the buttons last, when all the targets
// exist. Inserting a control in the middle changes the order in which the keyboard walks the page,
// so a new field belongs where the user should reach it.
void Tfrmcadcli::CriaRegistro() {
  fundo = NewControl<TShape>(this, this, "fundo", 0, 0, 1000, 760);
  fundo->SetBrushColor(clCream);
  fundo->SetPenColor(clNavy);
  fundo->SetPenWidth(2);
  lbltitulo = NewHeading(this, this, "lbltitulo", "Edição de cadastro de Cliente / Fornecedor",
                         {0, 8, 1000, 30}, 22);

  // In reading order, which is the order Enter walks.
  edtbuscacnpj = Edit(this, this, "edtbuscacnpj", "Procurar CNPJ / CPF", 16, 44, 200, 20);
  btbuscacli = NewControl<TButton>(this, this, "btbuscacli", 220, 63, 30, 26);
  btbuscacli->SetCaption("...");
  btbuscacli->SetHint("Procurar cadastro");
  edtcodigo = Edit(this, this, "edtcodigo", "Código", 270, 44, 100, 50, ecNormal);
  // Not for typing: the code is filled by carrega_cliente, by salvacli when it adopts an existing
  // customer, and by salvacli after a new one is stored.
  edtcodigo->SetEnabled(false);
  edtidcli = Edit(this, this, "edtidcli", "ID - Código EAN13", 380, 44, 160, 40, ecNormal);
  edtidcli->SetReadOnly(true);
  btbuscacnpj = NewControl<TButton>(this, this, "btbuscacnpj", 600, 60, 185, 30);
  btbuscacnpj->SetCaption("Consultar CNPJ SEFAZ");
  btbuscacnpjrfb = NewControl<TButton>(this, this, "btbuscacnpjrfb", 795, 60, 185, 30);
  btbuscacnpjrfb->SetCaption("Consultar CNPJ RFB");

  edtnome = Edit(this, this, "edtnome", "Nome", 16, 94, 480, 80);
  edtfantasia = Edit(this, this, "edtfantasia", "Nome fantasia / Apelido", 506, 94, 474, 60);

  edtcnpj = Edit(this, this, "edtcnpj", "CPF/CNPJ", 16, 144, 180, 20);
  edtie = Edit(this, this, "edtie", "RG/Insc.Estadual", 206, 144, 170, 20);
  edtcep = Edit(this, this, "edtcep", "CEP", 386, 144, 110, 9);
  btbuscacep = NewControl<TButton>(this, this, "btbuscacep", 500, 163, 30, 26);
  btbuscacep->SetCaption("...");
  btbuscacep->SetHint("Pesquisar o CEP no site de CEP LIVRE");
  edtendereco = Edit(this, this, "edtendereco", "Endereço", 540, 144, 346, 50);
  edtnumero = Edit(this, this, "edtnumero", "Número", 896, 144, 84, 8);
  SomenteNumeros(edtnumero);

  edtcomplemento = Edit(this, this, "edtcomplemento", "Complemento", 16, 194, 130, 10);
  edtbairro = Edit(this, this, "edtbairro", "Bairro", 156, 194, 250, 30);
  edtcidade = Edit(this, this, "edtcidade", "Cidade", 416, 194, 250, 30);
  btbuscacidade = NewControl<TButton>(this, this, "btbuscacidade", 670, 213, 30, 26);
  btbuscacidade->SetCaption("...");
  btbuscacidade->SetHint("Consulta cidade na base de dado local");
  edtuf = Edit(this, this, "edtuf", "UF", 710, 194, 46, 2);
  edtfone = Edit(this, this, "edtfone", "Telefone(s)", 766, 194, 214, 40);

  edtcontato = Edit(this, this, "edtcontato", "Contato", 16, 244, 250, 40);
  edtemail = Edit(this, this, "edtemail", "E-mail", 276, 244, 340, 60, ecLowerCase);
  edtemailnfe = Edit(this, this, "edtemailnfe", "E-mail para receber XML da NFE", 626, 244, 354, 60,
                     ecLowerCase);

  edtemail_cobranca =
      Edit(this, this, "edtemail_cobranca", "E-mail de cobrança", 16, 294, 340, 60, ecLowerCase);
  edtreferencia = Edit(this, this, "edtreferencia", "Referência  do endereço", 366, 294, 300, 40);
  edtpagina = Edit(this, this, "edtpagina", "Página da internet", 676, 294, 304, 40, ecLowerCase);

  edtcod_representante =
      Edit(this, this, "edtcod_representante", "Representante", 16, 344, 90, 9, ecNormal);
  SomenteNumeros(edtcod_representante);
  btbuscarepresentante = NewControl<TButton>(this, this, "btbuscarepresentante", 110, 363, 30, 26);
  btbuscarepresentante->SetCaption("...");
  edtnome_representante = Edit(this, this, "edtnome_representante", nullptr, 146, 344, 290, 50);
  // Display only. The name follows the representative code and is replaced or cleared together
  // with it; salvacli stores just the code.
  edtnome_representante->SetEnabled(false);
  Rotulo(this, this, "Dt. Cadastro", 446, 344);
  edtdtcad = NewControl<TMaskEdit>(this, this, "edtdtcad", 446, 363, 110, 26);
  edtdtcad->SetEditMask("99/99/9999");
  Rotulo(this, this, "Dt. Nascim.", 566, 344);
  edtdtnascim = NewControl<TMaskEdit>(this, this, "edtdtnascim", 566, 363, 110, 26);
  edtdtnascim->SetEditMask("99/99/9999");
  Rotulo(this, this, "Limite de Crédito R$", 686, 344);
  edtlimite = NewControl<TEditValor>(this, this, "edtlimite", 686, 363, 160, 26);
  edtlimite->SetMaxLength(9);

  Rotulo(this, this, "Serviço pré definido para este cliente ( Frete / Taxa de Tele entrega )", 16,
         394);
  edtservico = NewControl<TEdit>(this, this, "edtservico", 16, 413, 90, 26);
  edtservico->SetMaxLength(9);
  SomenteNumeros(edtservico);
  btbuscaserv = NewControl<TButton>(this, this, "btbuscaserv", 110, 413, 30, 26);
  btbuscaserv->SetCaption("...");
  edtdescserv = NewControl<TEdit>(this, this, "edtdescserv", 146, 413, 340, 26);
  edtdescserv->SetMaxLength(50);
  // Description and value are copies from the service's own row, shown for information. Only the
  // service code goes into the saved record.
  edtdescserv->SetEnabled(false);
  Rotulo(this, this, "Valor", 506, 394);
  edtvalor = NewControl<TEdit>(this, this, "edtvalor", 506, 413, 110, 26);
  edtvalor->SetMaxLength(9);
  edtvalor->SetEnabled(false);

  cbserv = NewControl<TCheckBox>(this, this, "cbserv", 16, 450, 250, 24);
  cbserv->SetCaption("F7 - Adicionar taxa na venda.");
  cbbloqueio = NewControl<TCheckBox>(this, this, "cbbloqueio", 276, 450, 170, 24);
  cbbloqueio->SetCaption("F3 - Bloquear crédito");
  cblimite = NewControl<TCheckBox>(this, this, "cblimite", 456, 450, 170, 24);
  cblimite->SetCaption("F2 - Limitar crédito");
  cbcliente = NewControl<TCheckBox>(this, this, "cbcliente", 16, 476, 250, 24);
  cbcliente->SetCaption("F5 - Cliente");
  cbfornece = NewControl<TCheckBox>(this, this, "cbfornece", 276, 476, 170, 24);
  cbfornece->SetCaption("F6 - Fornecedor");
  cbalerta = NewControl<TCheckBox>(this, this, "cbalerta", 456, 476, 170, 24);
  cbalerta->SetCaption("CTRL+A - Lembrete");

  Rotulo(this, this, "F2 - Observações e informações complementares", 630, 394);
  edtobs = NewControl<TMemo>(this, this, "edtobs", 630, 413, 350, 88);

  // Kept unchanged between load and save; nobody sees them.
  edtpai = Edit(this, this, "edtpai", nullptr, 0, 0, 10, 40);
  edtmae = Edit(this, this, "edtmae", nullptr, 0, 0, 10, 40);
  edtconjuge = Edit(this, this, "edtconjuge", nullptr, 0, 0, 10, 40);
  edtnaturalidade = Edit(this, this, "edtnaturalidade", nullptr, 0, 0, 10, 40);
  for (TEdit* e : {edtpai, edtmae, edtconjuge, edtnaturalidade}) e->SetVisible(false);

  btsalva = NewControl<TButton>(this, this, "btsalva", 664, 712, 150, 36);
  btsalva->SetCaption("&Salvar");
  btcancela = NewControl<TButton>(this, this, "btcancela", 824, 712, 156, 36);
  btcancela->SetCaption("ESC - Cancelar");

  // Starting marks for a new record. When an existing customer is loaded, carrega_cliente
  // overwrites them with the stored values.
  cbserv->SetChecked(true);
  cbcliente->SetChecked(true);
  cbfornece->SetChecked(true);

  btbuscacli->OnClick = [this](TObject* s) { btbuscacliClick(s); };
  btbuscacnpj->OnClick = [this](TObject* s) { btbuscacnpjClick(s); };
  btbuscacnpjrfb->OnClick = [this](TObject* s) { btbuscacnpjrfbClick(s); };
  btbuscacep->OnClick = [this](TObject* s) { btbuscacepClick(s); };
  btbuscacidade->OnClick = [this](TObject* s) { btbuscacidadeClick(s); };
  btbuscaserv->OnClick = [this](TObject* s) { btbuscaservClick(s); };
  btbuscarepresentante->OnClick = [this](TObject* s) { btbuscarepresentanteClick(s); };
  btsalva->OnClick = [this](TObject* s) { btsalvaClick(s); };
  btcancela->OnClick = [this](TObject* s) { btcancelaClick(s); };
}

// Gives the listed controls a shared key handler and, for the edits among them, a shared exit
// handler. Must run after CriaRegistro, since the pointers are copied into the list and into the
// lambdas. A field left out of the list gets no shortcuts, no Enter handling and no check on exit.
void Tfrmcadcli::LigaTeclas() {
  const std::vector<TControl*> campos = {
      edtbuscacnpj, edtnome,      edtfantasia,   edtcnpj,     edtie,
      edtcep,       edtendereco,  edtnumero,     edtcomplemento, edtbairro,
      edtcidade,    edtuf,        edtfone,       edtcontato,  edtemail,
      edtemailnfe,  edtemail_cobranca, edtreferencia, edtpagina, edtcod_representante,
      edtdtcad,     edtdtnascim,  edtlimite,     edtservico,  cbserv,
      cbbloqueio,   cblimite,     cbcliente,     cbfornece,   cbalerta};
  for (TControl* c : campos) {
    c->OnKeyDown = [this, c](TObject*, Word& key, TShiftState) {
      switch (key) {
        case VK_RETURN:
          // On these five fields Enter runs a look-up instead of just moving on. Except for the
          // postal code, the look-up methods decide themselves where the focus goes, and some
          // paths leave it where it is.
          if (c == edtbuscacnpj) {
            btbuscacliClick(c);
          } else if (c == edtcep) {
            btbuscacepClick(c);
            // The look-up returns silently when it finds nothing, so the focus moves to the
            // address in either case and the user can type it.
            edtendereco->SetFocus();
          } else if (c == edtcidade) {
            procura_cidade();
          } else if (c == edtservico) {
            procura_servico();
          } else if (c == edtcod_representante) {
            procura_representante();
          } else {
            SelectNext(c);
          }
          break;
        case VK_DOWN: SelectNext(c); break;
        case VK_UP: SelectNext(c, false); break;
        // Returns at once, without the key reset that the handled keys below share.
        case VK_ESCAPE: Close(); return;
        case VK_F2: cblimite->Toggle(); break;
        case VK_F3: cbbloqueio->Toggle(); break;
        case VK_F5: cbcliente->Toggle(); break;
        case VK_F6: cbfornece->Toggle(); break;
        case VK_F7: cbserv->Toggle(); break;
        // Leaves ordinary typing alone. Falling through to the reset below would swallow each
        // character.
        default: return;
      }
      // A zero key marks the stroke as handled, so it is not processed again by the control or the
      // form.
      key = 0;
    };
    // The search box is left out because btbuscacliClick does its own checking. Check boxes fail
    // the cast and so get no exit handler.
    if (c != edtbuscacnpj && dynamic_cast<TEdit*>(c) != nullptr) {
      c->OnExit = [this, c](TObject*) {
        if (c == edtcnpj) valida_cnpj();
        if (c == edtie) valida_ie();
        // The amount is normalised before it is read, so the mark follows the formatted value: a
        // limit above zero ticks the credit limit box and zero unticks it. F2 can still change the
        // mark afterwards.
        if (c == edtlimite) {
          normaliza();
          cblimite->SetChecked(valor_de_texto(edtlimite->Text()) > 0);
        }
        // The main address fills the other two only while they are blank, so an address typed for
        // invoices or billing is not overwritten.
        if (c == edtemail) {
          const std::string email = Trim(edtemail->Text());
          if (!email.empty() && Trim(edtemailnfe->Text()).empty()) edtemailnfe->SetText(email);
          if (!email.empty() && Trim(edtemail_cobranca->Text()).empty()) {
            edtemail_cobranca->SetText(email);
          }
        }
        normaliza();
      };
    }
  }
  // Only Escape is taken here. Enter and the arrows must keep their meaning inside a text of
  // several lines, so this box stays out of the shared list.
  edtobs->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_ESCAPE) Close();
  };
}

void Tfrmcadcli::FormShow(TObject*) {
  // OnShow can fire more than once in a window's life. Without this guard a second showing would
  // reload the record over what the user has typed.
  if (abriu_) return;
  abriu_ = true;
  dm_.tblcli1->Open();
  // The extra pages hang on a stored customer, so they stay hidden until salvacli has written one.
  // Their visibility is also what salvacli later uses to tell a first save from an edit.
  if (novo) {
    pgc->SetVisible(false);
    edtcodigo->Clear();
    edtbuscacnpj->SetFocus();
  } else {
    carrega_cliente();
    edtnome->SetFocus();
    edtnome->SelectAll();
  }
}

// Called as the edits are left. An invalid or unfinished birth date is cleared, since it may be
// unknown, while an invalid registration date becomes today's date from the injected clock. The
// credit limit is rewritten in its money format.
void Tfrmcadcli::normaliza() {
  if (!data_valida(edtdtnascim->Text())) edtdtnascim->Clear();
  if (!data_valida(edtdtcad->Text())) edtdtcad->SetText(texto_data(portas_.relogio->agora().data));
  try {
    edtlimite->SetText(Trim(formata_texto_valor(edtlimite->Text())));
  } catch (const std::exception&) {
    // Left as typed: the edit itself refuses it when it is left.
  }
}

// Copies the current row of tblcli to the screen. It neither opens nor moves the table, so the
// caller has to position it first: abre_cadastro_cliente's caller for an edit, btbuscacliClick for
// a search hit.
void Tfrmcadcli::carrega_cliente() {
  const db::TDataSet& t = *dm_.tblcli;
  const std::vector<std::pair<TEdit*, const char*>> campos = {
      {edtcodigo, "codigo"}, {edtidcli, "id"}, {edtnome, "nome"}, {edtfantasia, "fantasia"},
      {edtcep, "cep"}, {edtendereco, "endereco"}, {edtnumero, "numero"},
      {edtcomplemento, "complemento"}, {edtbairro, "bairro"}, {edtcidade, "cidade"},
      {edtuf, "uf"}, {edtcnpj, "cnpj"}, {edtie, "ie"}, {edtfone, "fone"},
      {edtcontato, "contato"}, {edtemail, "email"}, {edtemailnfe, "email_nfe"},
      {edtemail_cobranca, "email_financeiro"}, {edtreferencia, "referencia"},
      {edtpagina, "pagina"}, {edtcod_representante, "codigo_representante"},
      {edtnome_representante, "nome_representante"}, {edtdtcad, "datacadastro"},
      {edtdtnascim, "dtnascim"}, {edtpai, "pai"}, {edtmae, "mae"}, {edtconjuge, "conjuge"},
      {edtnaturalidade, "naturalidade"}, {edtservico, "servico_codigo"},
      {edtdescserv, "servico_descricao"}, {edtvalor, "servico_valor"}};
  // To show another column as text, add it to the list above; salvacli needs the matching
  // assignment or the edit will not be stored.
  for (const auto& [edit, campo] : campos) edit->SetText(Trim(Texto(t, campo)));
  // Read as a number and formatted, unlike the texts above. A missing field counts as 0.
  const db::TField* limite = t.FindField("limite");
  edtlimite->SetText(Trim(formata_valor(limite == nullptr ? 0 : limite->AsFloat())));
  const std::vector<std::pair<TCheckBox*, const char*>> marcas = {
      {cbserv, "servico_cobrar_taxa"}, {cbbloqueio, "bloqueio"}, {cblimite, "limitar"},
      {cbcliente, "cliente"}, {cbfornece, "fornecedor"}, {cbalerta, "alerta"}};
  for (const auto& [caixa, campo] : marcas) {
    caixa->SetChecked(texto_para_booleano(Texto(t, campo)));
  }
  // The notes live in a text file named after the customer code, such as obscli_12.txt for code
  // 12, not in the table. The code box must therefore be filled before this point. The text starts
  // empty so that, without a file service, the notes of a customer shown earlier do not remain on
  // screen.
  std::string nota;
  if (portas_.arquivos != nullptr) {
    portas_.arquivos->le_texto_servidor(PastaDocumentos(), "obscli_" + edtcodigo->Text() + ".txt",
                                        nota);
  }
  edtobs->SetText(nota);
}

// Folder of the notes files, below the data folder of the file service. Loading and saving both
// take the path from here, so they cannot drift apart, and both test the service for null before
// using it.
std::string Tfrmcadcli::PastaDocumentos() const {
  return (portas_.arquivos != nullptr ? portas_.arquivos->pasta_dados() : std::string()) +
         "\\documentos";
}

std::string Tfrmcadcli::PastaImagens() const {
  return (portas_.arquivos != nullptr ? portas_.arquivos->pasta_dados() : std::string()) +
         "\\imagens";
}

// The check is an optional port: when none was supplied the answer is true, otherwise the port
// decides for the given number.
bool Tfrmcadcli::acesso(int numero) const {
  return !portas_.verifica_acesso || portas_.verifica_acesso(numero);
}

// Overwrites the boxes with what a look-up returned, blanks included. The two flags protect
// contact data the caller does not want replaced: the participant search passes phone only, the
// SEFAZ query neither, and the RFB query both.
void Tfrmcadcli::CopiaEmpresa(const TCadastro_cliente& c, bool fone, bool email) {
  edtnome->SetText(c.nome);
  edtfantasia->SetText(c.fantasia);
  edtendereco->SetText(c.endereco);
  edtnumero->SetText(c.numero);
  edtcomplemento->SetText(c.complemento);
  edtbairro->SetText(c.bairro);
  edtcep->SetText(c.cep);
  edtcidade->SetText(c.cidade);
  edtuf->SetText(c.uf);
  edtcnpj->SetText(c.cnpj);
  edtie->SetText(c.ie);
  if (fone) edtfone->SetText(c.fone);
  if (email) edtemail->SetText(c.email);
}

// Searches the local register first and asks the outside service only if nothing was found there.
// A local hit turns the window into an edit of that customer; an outside hit merely fills in the
// boxes of the record being typed. An empty box means the user skips the search, so the focus goes
// straight to the name.
void Tfrmcadcli::btbuscacliClick(TObject*) {
  if (edtbuscacnpj->Text().empty()) {
    edtnome->SetFocus();
    return;
  }
  const std::string numeros = somente_numeros(edtbuscacnpj->Text());
  edtbuscacnpj->SetText(numeros);
  std::string codigo;
  if (numeros.size() == 14 || numeros.size() == 11) {
    const std::string formatado = numeros.size() == 14 ? formata_cnpj(numeros) : formata_cpf(numeros);
    TVORTAQQuery& qru = *dm_.qru;
    // Stored documents may carry punctuation or not, so both spellings are tried and the first hit
    // wins. For 12345678909 the query looks for 123.456.789-09 and then for the bare digits.
    for (const std::string& cnpj : {formatado, numeros}) {
      qru.Close();
      qru.SetSQLText("select codigo from cliente where cnpj=" + SqlLit::text(cnpj) + ";");
      qru.Open();
      if (!qru.IsEmpty()) codigo = Trim(qru.Fields()[0]->AsString());
      qru.Close();
      if (!codigo.empty()) break;
    }
  }
  bool achou = false;
  if (!codigo.empty()) {
    TVORTAQTable& cli = *dm_.tblcli;
    // A filter left on the shared table could hide the customer the query has just found, and
    // Locate would miss it.
    cli.SetFilter("");
    cli.SetFiltered(false);
    cli.Open();
    if (cli.Locate("codigo", db::Variant(std::stoi(codigo)), {})) {
      carrega_cliente();
      // The register now holds that customer: saving updates it.
      novo = false;
      achou = true;
    }
  }
  if (!achou && portas_.consulta != nullptr) {
    TCadastro_cliente c;
    portas_.consulta->consulta_participante(numeros, c);
    AvisaConsultaSemResposta();
    // An empty document in the answer means nothing was found, and the form is left as it is.
    if (!c.cnpj.empty()) {
      CopiaEmpresa(c, true, false);
      // The mask of a state registration depends on the state, so formatting needs both values.
      if (!c.uf.empty() && !c.ie.empty()) {
        try {
          edtie->SetText(formata_ie(c.ie, c.uf));
        } catch (const std::exception&) {
          // A registration without a mask for the unit stays as read.
        }
      }
    }
  }
  if (!documento_valido(numeros)) {
    MessageBeep();
    exibe_mensagem("O conteúdo digitado não é um CNPJ ou CPF válido !", 0);
    edtbuscacnpj->Clear();
    edtbuscacnpj->SetFocus();
    return;
  }
  if (numeros.size() == 14) edtbuscacnpj->SetText(formata_cnpj(numeros));
  if (numeros.size() == 11) edtbuscacnpj->SetText(formata_cpf(numeros));
  // The formatted search text becomes the record's document, so the user does not type it twice.
  edtcnpj->SetText(edtbuscacnpj->Text());
  edtnome->SetFocus();
}

void Tfrmcadcli::AvisaConsultaSemResposta() {
  // The service ships with nothing: without a word every look-up would just
  // find nothing.
  if (portas_.consulta != nullptr && portas_.consulta->avisa_sem_resposta())
    exibe_mensagem(kConsultaNaoResponde, 0);
}

// Passes the state along with the document, unlike the RFB query. If consultou comes back false
// the form is not touched, so a failed query loses no typing.
void Tfrmcadcli::btbuscacnpjClick(TObject*) {
  if (!portas_.consulta_sefaz) return;
  const TCadastro_cliente c = portas_.consulta_sefaz(edtcnpj->Text(), edtuf->Text());
  if (c.consultou) CopiaEmpresa(c, false, false);
}

void Tfrmcadcli::btbuscacnpjrfbClick(TObject*) {
  if (!portas_.consulta_receita) return;
  const TCadastro_cliente c = portas_.consulta_receita(edtcnpj->Text());
  if (c.consultou) CopiaEmpresa(c, true, true);
}

// Does nothing when the postal code is empty or invalid or there is no service. A defined answer
// replaces the whole address block, including number and complement; anything else leaves it as
// typed.
void Tfrmcadcli::btbuscacepClick(TObject*) {
  if (edtcep->Text().empty() || !cep_valido(edtcep->Text()) || portas_.consulta == nullptr) return;
  TEndereco e;
  portas_.consulta->consulta_cep(edtcep->Text(), edtuf->Text(), e);
  AvisaConsultaSemResposta();
  if (!e.definido) return;
  edtcep->SetText(e.cep);
  edtendereco->SetText(e.logradouro);
  edtnumero->SetText(e.numero);
  edtcomplemento->SetText(e.complemento);
  edtbairro->SetText(e.bairro);
  edtcidade->SetText(e.cidade);
  edtuf->SetText(e.uf);
}

// The picker and this form share tblcidades: the port returns true once a row is chosen, and the
// choice is read from the table's current row. The empty argument asks for an unfiltered list.
void Tfrmcadcli::btbuscacidadeClick(TObject*) {
  if (!portas_.busca_cidade || !portas_.busca_cidade("")) return;
  TVORTAQTable& cidades = *dm_.tblcidades;
  if (!cidades.Active() || cidades.IsEmpty()) return;
  edtcidade->SetText(Trim(cidades.FieldByName("cidade")->AsString()));
  edtuf->SetText(Trim(cidades.FieldByName("uf")->AsString()));
}

// Resolves the typed city against the local table to fill in its state. A name not found there is
// left as typed, so cities outside the table can still be entered.
void Tfrmcadcli::procura_cidade() {
  const std::string cidade = edtcidade->Text();
  if (cidade.empty()) return;
  TVORTAQTable& cidades = *dm_.tblcidades;
  cidades.SetFilter("");
  cidades.SetFiltered(false);
  cidades.Open();
  // FindKey searches by the current index, so this has to come before it.
  cidades.SetIndexName("cidade");
  if (!cidades.FindKey({db::Variant(cidade)})) return;
  Oficina oficina = oficina_do_dm(dm_);
  // When the name alone does not settle the city, the picker opens restricted to that name and the
  // user chooses. Cancelling leaves both boxes unchanged, rather than taking the state of
  // whichever row FindKey hit.
  if (cidade_ambigua(oficina, cidade)) {
    if (portas_.busca_cidade && portas_.busca_cidade("cidade=" + SqlLit::text(cidade)) &&
        !cidades.IsEmpty()) {
      edtcidade->SetText(Trim(cidades.FieldByName("cidade")->AsString()));
      edtuf->SetText(Trim(cidades.FieldByName("uf")->AsString()));
    }
    return;
  }
  edtcidade->SetText(Trim(cidades.FieldByName("cidade")->AsString()));
  edtuf->SetText(Trim(cidades.FieldByName("uf")->AsString()));
  edtcnpj->SetFocus();
}

// Handles three inputs: empty moves on, "0" opens the picker, and another number is looked up
// directly by code. Cancelling the picker counts as not found, so it ends in the message and the
// clearing below.
void Tfrmcadcli::procura_servico() {
  const std::string texto = edtservico->Text();
  if (texto.empty()) {
    cbcliente->SetFocus();
    return;
  }
  TVORTAQTable& servicos = *dm_.tblservicos;
  bool achou = false;
  if (texto == "0") {
    achou = portas_.busca_servico && portas_.busca_servico() && servicos.Active() &&
            !servicos.FieldByName("codigo")->AsString().empty();
  } else {
    // The table may come back from a picker with a filter or another index. It is closed and reset
    // so that FindKey searches by code, the default key.
    servicos.Close();
    servicos.SetFilter("");
    servicos.SetFiltered(false);
    servicos.SetIndexName("");
    servicos.Open();
    // The leading zero keeps stoi from throwing if the text does not begin with a digit; "15"
    // becomes "015" and still reads as 15.
    achou = servicos.FindKey({db::Variant(std::stoi("0" + texto))});
  }
  if (achou) {
    edtservico->SetText(Trim(servicos.FieldByName("codigo")->AsString()));
    edtdescserv->SetText(Trim(servicos.FieldByName("descricao")->AsString()));
    edtvalor->SetText(Trim(formata_valor(servicos.FieldByName("valor")->AsFloat())));
    // Choosing a service by code also turns on its charge in sales; the miss below turns it off,
    // so the mark does not outlive the service.
    cbserv->SetChecked(true);
    return;
  }
  MessageBeep();
  exibe_mensagem("O cadastro solicitado não foi encontrado !", 0);
  edtservico->Clear();
  edtdescserv->Clear();
  edtvalor->SetText(Trim(formata_valor(0)));
  cbserv->SetChecked(false);
  cbcliente->SetFocus();
}

// Unlike procura_servico, cancelling here changes nothing and shows no message, and a choice
// leaves the charge mark as it was.
void Tfrmcadcli::btbuscaservClick(TObject*) {
  if (!portas_.busca_servico || !portas_.busca_servico()) return;
  TVORTAQTable& servicos = *dm_.tblservicos;
  if (!servicos.Active() || servicos.FieldByName("codigo")->AsString().empty()) return;
  edtservico->SetText(Trim(servicos.FieldByName("codigo")->AsString()));
  edtdescserv->SetText(Trim(servicos.FieldByName("descricao")->AsString()));
  edtvalor->SetText(Trim(formata_valor(servicos.FieldByName("valor")->AsFloat())));
}

// Works like procura_servico, with "0" for the picker and other numbers searched by code. Locate
// names its column, so no index has to be selected first.
void Tfrmcadcli::procura_representante() {
  const std::string texto = edtcod_representante->Text();
  if (texto.empty()) {
    edtdtnascim->SetFocus();
    return;
  }
  TVORTAQTable& func = *dm_.tblfunc;
  bool achou = false;
  if (texto == "0") {
    achou = portas_.busca_funcionario && portas_.busca_funcionario() && func.Active() &&
            !func.FieldByName("codigo")->AsString().empty();
  } else {
    func.SetFilter("");
    func.SetFiltered(false);
    func.Open();
    achou = func.Locate("codigo", db::Variant(std::stoi("0" + texto)), {});
  }
  if (achou) {
    edtcod_representante->SetText(Trim(func.FieldByName("codigo")->AsString()));
    edtnome_representante->SetText(Trim(func.FieldByName("nome")->AsString()));
    edtdtnascim->SetFocus();
    return;
  }
  MessageBeep();
  exibe_mensagem("O cadastro solicitado não foi encontrado !", 0);
  edtcod_representante->Clear();
  edtnome_representante->Clear();
  cbcliente->SetFocus();
}

// The row picked in tblfunc supplies both code and name. A cancelled search keeps the
// representative already shown.
void Tfrmcadcli::btbuscarepresentanteClick(TObject*) {
  if (!portas_.busca_funcionario || !portas_.busca_funcionario()) return;
  TVORTAQTable& func = *dm_.tblfunc;
  if (!func.Active() || func.FieldByName("codigo")->AsString().empty()) return;
  edtcod_representante->SetText(Trim(func.FieldByName("codigo")->AsString()));
  edtnome_representante->SetText(Trim(func.FieldByName("nome")->AsString()));
}

// The number of digits decides which rule applies: 11 for a CPF, 14 for a CNPJ, and another length
// is refused. Punctuation is ignored for the check and put back in standard form on success. An
// empty box is accepted, so the document is optional; a refused one is cleared.
void Tfrmcadcli::valida_cnpj() {
  const std::string texto = edtcnpj->Text();
  if (texto.empty()) return;
  const std::string n = somente_numeros(texto);
  if (n.size() == 11 && cpf_valido(n)) {
    edtcnpj->SetText(formata_cpf(n));
  } else if (n.size() == 14 && cnpj_valido(n)) {
    edtcnpj->SetText(formata_cnpj(n));
  } else {
    MessageBeep();
    exibe_mensagem("CNPJ / CPF inválido !!", 0);
    edtcnpj->Clear();
  }
}

// Applies only when the document has 14 digits. With a CPF the box holds an identity card number,
// which has no state rule to check against.
void Tfrmcadcli::valida_ie() {
  const std::string ie = edtie->Text();
  if (ie.empty() || somente_numeros(edtcnpj->Text()).size() != 14) return;
  const std::string uf = edtuf->Text();
  if (!uf.empty() && ie_valida(ie, uf)) {
    try {
      edtie->SetText(formata_ie(ie, uf));
      return;
    } catch (const std::exception&) {
      // Valid but without a mask: refused below like any other.
    }
  }
  MessageBeep();
  exibe_mensagem("Inscrição estadual inválida para a UF !", 0);
  edtie->Clear();
}

void Tfrmcadcli::btsalvaClick(TObject*) { salvacli(); }

void Tfrmcadcli::btcancelaClick(TObject*) { Close(); }

// Decides between insert and update, gathers the boxes into one DadosCliente, writes the notes and
// the row, then puts the table back on the saved customer. A first save keeps the window open for
// the other pages; later saves close it.
void Tfrmcadcli::salvacli() {
  TVORTAQTable& cli = *dm_.tblcli;
  // The table is shared with other screens, so its index and filters are reset before any search.
  cli.Close();
  cli.SetIndexName("");
  cli.SetFilter("");
  cli.SetFiltered(false);
  cli.Open();
  bool confirmou = false;
  // Customers without a document are skipped, otherwise blank documents would match one another.
  if (!somente_numeros(edtcnpj->Text()).empty() &&
      cnpj_de_outro_cliente(dm_, edtcodigo->Text(), edtcnpj->Text())) {
    MessageBeep();
    if (!exibe_mensagem("Cliente já cadastrado. Atualizar dados ?!", 1)) {
      edtnome->SetFocus();
      return;
    }
    // The duplicate check left the table on the customer that owns the document. Taking over its
    // code makes this save update that customer instead of creating a second one.
    edtcodigo->SetText(Trim(cli.FieldByName("codigo")->AsString()));
    confirmou = true;
  }
  const Instante agora = portas_.relogio->agora();
  // Example: a new record whose document is already registered, once the user agrees, has novo
  // true and confirmou true, so it is written as an update.
  const bool inserir = novo && !confirmou;
  DadosCliente d;
  if (inserir) {
    Oficina oficina = oficina_do_dm(dm_);
    // The number comes first because the identifier is built from it.
    d.codigo = proximo_numero_cliente(oficina);
    dm_.tblsistema->Open();
    const std::int64_t filial =
        dm_.tblsistema->IsEmpty() ? 0 : dm_.tblsistema->FieldByName("filial")->AsInteger();
    d.id = id_cliente(filial, d.codigo);
  } else {
    // The leading zero lets an empty code box convert to 0 instead of throwing.
    d.codigo = std::stoll("0" + somente_numeros(edtcodigo->Text()));
    d.id = edtidcli->Text();
    // A customer stored before identifiers were given gets one now.
    if (d.id.empty()) {
      dm_.tblsistema->Open();
      d.id = id_cliente(
          dm_.tblsistema->IsEmpty() ? 0 : dm_.tblsistema->FieldByName("filial")->AsInteger(),
          d.codigo);
    }
  }
  // Values are handed over as the text on screen, dates and amounts included; turning them into
  // SQL is left to texto_grava_cliente. A new column needs a line here as well as one in
  // carrega_cliente.
  d.nome = edtnome->Text();
  d.fantasia = edtfantasia->Text();
  d.endereco = edtendereco->Text();
  d.numero = edtnumero->Text();
  d.complemento = edtcomplemento->Text();
  d.bairro = edtbairro->Text();
  d.referencia = edtreferencia->Text();
  d.cep = edtcep->Text();
  d.cidade = edtcidade->Text();
  d.uf = edtuf->Text();
  d.cnpj = edtcnpj->Text();
  d.ie = edtie->Text();
  d.fone = edtfone->Text();
  d.email = edtemail->Text();
  d.email_nfe = edtemailnfe->Text();
  d.email_financeiro = edtemail_cobranca->Text();
  d.contato = edtcontato->Text();
  d.pagina = edtpagina->Text();
  d.pai = edtpai->Text();
  d.mae = edtmae->Text();
  d.conjuge = edtconjuge->Text();
  d.naturalidade = edtnaturalidade->Text();
  d.datacadastro = edtdtcad->Text();
  d.dtnascim = edtdtnascim->Text();
  d.limite = edtlimite->Text();
  d.servico_codigo = edtservico->Text();
  d.codigo_representante = edtcod_representante->Text();
  d.servico_cobrar_taxa = cbserv->Checked();
  d.limitar = cblimite->Checked();
  d.cliente = cbcliente->Checked();
  d.fornecedor = cbfornece->Checked();
  d.alerta = cbalerta->Checked();
  d.bloqueio = cbbloqueio->Checked();
  const std::string texto = texto_grava_cliente(d, inserir, agora);
  // Named from d.codigo, not from the code box, which is still empty when a new customer is being
  // inserted.
  if (portas_.arquivos != nullptr) {
    portas_.arquivos->grava_texto_servidor(edtobs->Text(), PastaDocumentos(),
                                           "obscli_" + std::to_string(d.codigo) + ".txt");
  }
  TVORTAQQuery& qru = *dm_.qru;
  qru.Close();
  // The text is run inside one transaction. The shared query is closed beforehand because its SQL
  // is about to be replaced.
  em_transacao(*dm_.dbdados, [&] {
    qru.SetSQLText(texto);
    qru.ExecSQL();
  });
  qru.SetSQLText("");
  // Reopening lets the table see the row just written through the query, and Locate makes it
  // current again for the contacts and pictures pages and for the caller.
  cli.Close();
  cli.Open();
  cli.Locate("codigo", db::Variant(static_cast<std::int32_t>(d.codigo)), {});
  // The tab set is hidden only while the register holds no saved customer;
  // a search hit saved from there ends in the same saved state.
  const bool estado_novo = !pgc->Visible();
  pgc->SetVisible(true);
  salvou = true;
  if (!estado_novo) {
    Close();
    return;
  }
  // After a first save the window becomes an edit of the stored customer: with the code filled and
  // novo false, a second save updates the row instead of inserting it again. The user is taken to
  // the contacts grid to go on.
  edtcodigo->SetText(std::to_string(d.codigo));
  edtidcli->SetText(d.id);
  novo = false;
  MostraPagina(tabcontatos);
  dbgridcli->SetFocus();
}

}  // namespace vortaq::shell
