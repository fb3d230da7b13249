// Tdm: the data module, the one place through which every window reaches
// the shop's data. It owns both sessions, both databases, every table and
// query of the application, the three in-memory lists and their data
// sources; other code names them by these member names.
//
// Sessions and databases:
//   sessao / dbdados ("banco")   the shop's database, local or remote as the
//                                first row of "path" says at start;
//   slocal / dblocal ("dblocal") always local: the working directory, with
//                                "path", "configs", "venda1" and "venda2".
//
// Creation runs DataModuleCreate (below); every dataset but the three
// in-memory lists is left closed, for each window opens what it uses.
// Any failure inside DataModuleCreate ends it at that step, is kept in
// falha_inicio and goes to the error port; start-up carries on with what
// was opened so far.
//
// The declared fields of the datasets (declarations.h) take their types
// and sizes from the shop's schema; display rules are attached to them
// here, and lookups find their rows in the datasets of this module.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/queries/vortaq_query.h"
#include "components/sessions/vortaq_session.h"
#include "components/tables/vortaq_table.h"
#include "db/classes/component.h"
#include "db/datasets/data_source.h"
#include "db/memory/client_data_set.h"

namespace vortaq::shell {

using components::TVORTAQDatabase;
using components::TVORTAQQuery;
using components::TVORTAQSession;
using components::TVORTAQTable;
using db::TClientDataSet;
using db::TDataSource;

// Shows a failure of the start-up; the program's is the framework's error
// box (db::Application().ShowException), tests record it.
using TErroInicio = std::function<void(std::exception_ptr erro)>;

// Reads a note file of the shop's data folder ("" when it is missing).
using TLeNota = std::function<std::string(const std::string& caminho)>;

// The table passwords registered with both sessions, in this order.
inline constexpr const char* kSenhaTabelas1 = "tufwmzr@80913368215";
inline constexpr const char* kSenhaTabelas2 = "wqb@68293415809";

class Tdm : public db::TComponent {
 public:
  // Makes the components from their declarations, all closed, then runs
  // DataModuleCreate with erro as its error box (empty: the framework's).
  explicit Tdm(db::TComponent* Owner, TErroInicio erro = {});
  ~Tdm() override;
  std::string ClassName() const override { return "Tdm"; }

  // The creation handler:
  //   1. temp folder := current folder + "/temp", made when missing; the
  //      lock waits of espera_trava() set (shell/settings/lock_waits.h)
  //      and the engine's table caches (shell/settings/table_cache.h);
  //   2. open slocal; 3. its two table passwords;
  //   4. open tblpath; 5. sessao's private folder := the temp folder;
  //   6. the kind from "path".local (only "TRUE" in any case is local);
  //   7. local: stLocal, open sessao, passwords, dbdados.Directory := dados;
  //   8. remote: stRemote, the server from ipserver, hostserver, portabanco
  //      (an integer: anything else stops here) and user, the password
  //      and the encryption settings from the workstation's secrets file
  //      (shell/settings/segredos_servidor.h; a password still in pw is
  //      used and moved there); the database's name from banco; open
  //      sessao; passwords;
  //   9. open dbdados; 10. the three in-memory lists, empty.
  // A failure at any step goes to the error port and skips the rest.
  void DataModuleCreate();

  // The folder made at step 1 (full path), "" before.
  const std::string& pasta_temp() const { return pasta_temp_; }

  // --- Sessions and databases ------------------------------------------------
  TVORTAQSession* sessao;
  TVORTAQSession* slocal;
  TVORTAQDatabase* dbdados;
  TVORTAQDatabase* dblocal;

  // --- Orders ----------------------------------------------------------------
  TVORTAQQuery* qros;
  TVORTAQTable* tblosa;
  TVORTAQTable* tblosobjeto;
  TVORTAQTable* tblos1;
  TVORTAQTable* tblos2;
  TVORTAQTable* tblos3;
  TVORTAQTable* tblos4;
  TVORTAQTable* tblos5;
  TVORTAQTable* tblos7;
  TVORTAQTable* tblos8;
  TVORTAQTable* tblos9;
  TVORTAQTable* tblos10;

  // --- Revisions ---------------------------------------------------------------
  TVORTAQQuery* qrosrev;
  TVORTAQTable* tblosrev1;
  TVORTAQTable* tblosrev2;
  TVORTAQTable* tblosrev3;

  // --- Customers, products and registers ---------------------------------------
  TVORTAQTable* tblcli;
  TVORTAQQuery* qrachacli;
  TVORTAQTable* tblcli1;
  TVORTAQTable* tblcontatos;
  TVORTAQTable* tblcli2;
  TVORTAQTable* tblprod;
  TVORTAQTable* tblsimilar;
  TVORTAQTable* tblprod1;
  TVORTAQTable* tblprod4;
  TVORTAQTable* tblservicos;
  TVORTAQTable* tblfunc;
  TVORTAQQuery* qrusuario;
  TVORTAQTable* tblsituacao;
  TVORTAQTable* tblid;
  TVORTAQTable* tblchklst;
  TVORTAQTable* tblchklst1;
  TVORTAQTable* tblobjetos;
  TVORTAQTable* tblcidades;
  TVORTAQTable* tblforma;
  TVORTAQTable* tblpgto;

  // --- Shop settings and finance -----------------------------------------------
  TVORTAQTable* tblsistema;
  TVORTAQTable* tblconfigos;
  TVORTAQTable* tblconfignf;
  TVORTAQTable* tblcaixa;
  TVORTAQTable* tblcr;
  TVORTAQTable* tblficha;
  TVORTAQTable* tblcp;
  TVORTAQQuery* qrpdv;
  TVORTAQQuery* qrpdv1;

  // --- Scratch queries and local tables ------------------------------------------
  TVORTAQQuery* qru;
  TVORTAQQuery* qrul;
  TVORTAQTable* tblpath;
  TVORTAQTable* tblconfigsenhas;
  TVORTAQTable* tbldesdobra;
  TVORTAQTable* tblparcelas;

  // --- In-memory lists ---------------------------------------------------------
  TClientDataSet* tbllistaserv;
  TClientDataSet* tbllistaservmo;
  TClientDataSet* tbllistaservfunc;

  // --- Data sources ---------------------------------------------------------------
  TDataSource* dtscli;
  TDataSource* dtsprodutos;
  TDataSource* dtsos;
  TDataSource* dtsusuario;
  TDataSource* dtspgto;
  TDataSource* dtsfunc;
  TDataSource* dtsservicos;
  TDataSource* dtssituacao;
  TDataSource* dtssimilar;
  TDataSource* dtscidades;
  TDataSource* dtsid;
  TDataSource* dtschklst;
  TDataSource* dtschklst1;
  TDataSource* dtscontatos;
  TDataSource* dtsforma;
  TDataSource* dtsos1;
  TDataSource* dtsos2;
  TDataSource* dtsos3;
  TDataSource* dtsos4;
  TDataSource* dtsos5;
  TDataSource* dtsos7;
  TDataSource* dtsos8;
  TDataSource* dtsos9;
  TDataSource* dtsos10;
  TDataSource* dtsdesdobra;
  TDataSource* dtsparcelas;
  TDataSource* dtsprod1;
  TDataSource* dtsobjeto;
  TDataSource* dtsosobjeto;
  TDataSource* dtscli1;
  TDataSource* dtscli2;
  TDataSource* dtsprod4;
  TDataSource* dtscp;
  TDataSource* dtslistaserv;
  TDataSource* dtslistaservmo;
  TDataSource* dtslistaservfunc;
  TDataSource* dtsosrev;
  TDataSource* dtsosrev1;
  TDataSource* dtsosrev2;
  TDataSource* dtsosrev3;

  // --- Public flags, all false after creation ------------------------------------
  // The product search window is open: product moves load its note.
  bool pesquisa_prod = false;
  // Cleared by the main window on every activation.
  bool pesquisa_cli = false;
  // The print lines use the extended item description.
  bool qr_descricao = false;

  // --- The product-note hook -------------------------------------------------------
  // While pesquisa_prod is true, each move of tblprod reads
  // pasta_dados() + "/documentos/obsprod_" + codigo + ".txt" through
  // le_nota and hands the text (empty for a missing note) to aplicacao, the
  // product search window's memo. pasta_dados gives the shop's data folder
  // (by default the field dados of "path").
  std::function<std::string()> pasta_dados;
  TLeNota le_nota;
  std::function<void(const std::string& texto)> aplicacao;

  // The failure that ended DataModuleCreate, or null: the main window's
  // first activation names it to the clerk.
  std::exception_ptr falha_inicio;

  // Every dataset of the module: the tables and queries, then the lists.
  std::vector<db::TDataSet*> DataSets() const;
  // The dataset of that member name, or nullptr.
  db::TDataSet* DataSetByName(const std::string& nome) const;

 private:
  void CriaComponentes();
  void CriaCampos();
  // The order list's customer fields follow the customer each order
  // carries (customer_of_order.cpp).
  void LigaClienteDaOs();
  // The display handler of a rule named in the declarations.
  db::TFieldGetTextEvent RegraDeTexto(const std::string& regra);
  void dtsprodutosDataChange(db::TField* campo);

  TErroInicio erro_;
  std::string pasta_temp_;
};

// The program's one data module; nullptr until it is made.
extern Tdm* dm;

}  // namespace vortaq::shell
