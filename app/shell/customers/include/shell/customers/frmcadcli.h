// Tfrmcadcli, "Cadastro de Cliente / Fornecedor": registers a customer or
// supplier in "cliente", with its contact persons ("cliente1") and its
// pictures ("cliente2") on the tab set below the record.
//
// The opener sets novo (true for a new register) and shows it modally; with
// novo false the window shows the current row of the data module's tblcli.
// The search box finds a registered customer by CPF/CNPJ (formatted first,
// then bare digits) and loads it; a customer loaded that way is the one the
// register updates from then on (novo becomes false), never a new row
// beside it. Without a hit the look-up service fills the company data.
//
// Save writes the whole record with one statement of the shared query
// inside one transaction of dbdados (rolled back and raised again when it
// fails): every typed text goes in as an escaped literal; a new customer
// takes its code from proximo_numero_cliente and its EAN-13 identifier
// "54" + branch (2) + code (8) + check digit. The note text is written as
// "obscli_<code>.txt" in the data folder's "documentos" before the
// transaction. After a save tblcli is open, unfiltered and on the saved
// customer. The first save of a new register shows the tab set on
// "Contatos"; a later one closes the window.
//
// What the register needs of the rest of the program comes in PortasCadastro:
// the peer file service, the look-up service, the file dialogs, the access
// check and the search windows of cities, services and employees (each
// leaves its dataset on the row chosen, or returns false when nothing was).
#pragma once

#include <functional>
#include <string>

#include "rules/clock.h"
#include "ui/controls/controls.h"
#include "ui/data/db_grid.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;
class Tdmacbr;
class ServicoArquivos;
class ServicoConsulta;
struct TCadastro_cliente;

struct PortasCadastro {
  ServicoArquivos* arquivos = nullptr;
  const ServicoConsulta* consulta = nullptr;  // none: the search looks nothing up
  Tdmacbr* integracao = nullptr;              // the save dialog of the picture export
  // The access check of a command by its number; none allows everything.
  std::function<bool(int acesso)> verifica_acesso;
  // The company queries of the two buttons; none leaves the edits as they are.
  std::function<TCadastro_cliente(const std::string& cnpj, const std::string& uf)> consulta_sefaz;
  std::function<TCadastro_cliente(const std::string& cnpj)> consulta_receita;
  // The search windows; filtro is a filter text for tblcidades ("" none).
  // True when the user chose a row, on which the dataset is left.
  std::function<bool(const std::string& filtro)> busca_cidade;
  std::function<bool()> busca_servico;
  std::function<bool()> busca_funcionario;
  const Relogio* relogio = &relogio_do_sistema();
};

class Tfrmcadcli : public ui::TForm {
 public:
  Tfrmcadcli(db::TComponent* Owner, Tdm& modulo, PortasCadastro portas);
  ~Tfrmcadcli() override;
  std::string ClassName() const override { return "Tfrmcadcli"; }

  bool novo = false;
  bool salvou = false;
  bool novocontato = false;

  // --- Record ------------------------------------------------------------------
  ui::TShape* fundo;
  ui::TLabel* lbltitulo;
  ui::TEdit* edtbuscacnpj;
  ui::TButton* btbuscacli;
  ui::TEdit* edtcodigo;
  ui::TEdit* edtidcli;
  ui::TEdit* edtnome;
  ui::TEdit* edtfantasia;
  ui::TEdit* edtcnpj;
  ui::TEdit* edtie;
  ui::TButton* btbuscacnpj;
  ui::TButton* btbuscacnpjrfb;
  ui::TEdit* edtcep;
  ui::TButton* btbuscacep;
  ui::TEdit* edtendereco;
  ui::TEdit* edtnumero;
  ui::TEdit* edtcomplemento;
  ui::TEdit* edtbairro;
  ui::TEdit* edtcidade;
  ui::TButton* btbuscacidade;
  ui::TEdit* edtuf;
  ui::TEdit* edtfone;
  ui::TEdit* edtcontato;
  ui::TEdit* edtemail;
  ui::TEdit* edtemailnfe;
  ui::TEdit* edtemail_cobranca;
  ui::TEdit* edtreferencia;
  ui::TEdit* edtpagina;
  ui::TEdit* edtcod_representante;
  ui::TButton* btbuscarepresentante;
  ui::TEdit* edtnome_representante;
  ui::TMaskEdit* edtdtcad;
  ui::TMaskEdit* edtdtnascim;
  ui::TEdit* edtpai;
  ui::TEdit* edtmae;
  ui::TEdit* edtconjuge;
  ui::TEdit* edtnaturalidade;
  ui::TEdit* edtservico;
  ui::TButton* btbuscaserv;
  ui::TEdit* edtdescserv;
  ui::TEdit* edtvalor;
  ui::TEdit* edtlimite;
  ui::TMemo* edtobs;
  ui::TCheckBox* cbserv;
  ui::TCheckBox* cbbloqueio;
  ui::TCheckBox* cblimite;
  ui::TCheckBox* cbcliente;
  ui::TCheckBox* cbfornece;
  ui::TCheckBox* cbalerta;
  ui::TButton* btsalva;
  ui::TButton* btcancela;

  // --- Contacts and pictures (contatos.cpp, imagens.cpp) -------------------------
  ui::TPageControl* pgc;
  ui::TTabSheet* tabcontatos;
  ui::TTabSheet* tabedicao;
  ui::TTabSheet* tabimagens;
  ui::TDBGrid* dbgridcli;
  ui::TButton* btnovocontato;
  ui::TButton* btalteracontato;
  ui::TButton* btapagacontato;
  ui::TEdit* edtnomecontato;
  ui::TEdit* edtdescricaocontato;
  ui::TEdit* edtfonecontato;
  ui::TEdit* edtemailcontato;
  ui::TButton* Btsalvacontato;
  ui::TButton* btcancelacontato;
  ui::TDBGrid* dbgridimagens;
  ui::TButton* btnovaimagem;
  ui::TButton* btverimagem;
  ui::TButton* btapagaimagem;
  ui::TButton* bteditadescricao;
  ui::TButton* btexportaimagem;

  // --- Commands ------------------------------------------------------------------
  void FormShow(ui::TObject* Sender);
  void btbuscacliClick(ui::TObject* Sender);
  void btbuscacnpjClick(ui::TObject* Sender);
  void btbuscacnpjrfbClick(ui::TObject* Sender);
  void btbuscacepClick(ui::TObject* Sender);
  void btbuscacidadeClick(ui::TObject* Sender);
  void btbuscaservClick(ui::TObject* Sender);
  void btbuscarepresentanteClick(ui::TObject* Sender);
  void btsalvaClick(ui::TObject* Sender);
  void btcancelaClick(ui::TObject* Sender);
  // Enter in the city, service and representative edits.
  void procura_cidade();
  void procura_servico();
  void procura_representante();
  // On leaving any edit of the record.
  void normaliza();
  void valida_cnpj();
  void valida_ie();

  void salvacli();
  // The current row of tblcli into the window.
  void carrega_cliente();

  void btnovocontatoClick(ui::TObject* Sender);
  void btalteracontatoClick(ui::TObject* Sender);
  void btapagacontatoClick(ui::TObject* Sender);
  void BtsalvacontatoClick(ui::TObject* Sender);
  void btcancelacontatoClick(ui::TObject* Sender);
  void btnovaimagemClick(ui::TObject* Sender);
  void btverimagemClick(ui::TObject* Sender);
  void btapagaimagemClick(ui::TObject* Sender);
  void bteditadescricaoClick(ui::TObject* Sender);
  void btexportaimagemClick(ui::TObject* Sender);
  // Selects a page of the tab set and does what showing it does, as a
  // click on its tab.
  void MostraPagina(ui::TTabSheet* pagina);

 private:
  void CriaRegistro();
  void CriaContatos();
  void CriaImagens();
  void LigaTeclas();
  void pgcChange();
  void MostraEdicaoContato();
  void EntraGrade();
  std::string PastaImagens() const;
  std::string PastaDocumentos() const;
  void CopiaEmpresa(const TCadastro_cliente& c, bool fone, bool email);
  // Says once a run that nothing answers at the look-up service's address.
  void AvisaConsultaSemResposta();
  bool acesso(int numero) const;

  Tdm& dm_;
  PortasCadastro portas_;
  bool abriu_ = false;
};

// What the customer search's "INS - Novo" (and any other opener) calls:
// the register made, with novo as given, shown modally and released; true
// when it saved at least once. tblcli is then on the saved customer.
bool abre_cadastro_cliente(Tdm& modulo, const PortasCadastro& portas, bool novo);

// The customer identifier: "54", the branch in 2 digits, the code in 8 and
// the EAN-13 check digit of those twelve.
std::string id_cliente(std::int64_t filial, std::int64_t codigo);

// True when tblcli (index "cnpj", no filter) has a customer with exactly
// that cnpj whose code differs from codigo; the table is left on it.
bool cnpj_de_outro_cliente(Tdm& modulo, const std::string& codigo, const std::string& cnpj);

}  // namespace vortaq::shell
