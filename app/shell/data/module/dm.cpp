// Making the module's components from their declarations.
#include "shell/module/dm.h"

#include <map>

#include "db/classes/exceptions.h"
#include "db/datasets/application.h"
#include "module/declarations.h"
#include "shell/settings/workstation.h"

namespace vortaq::shell {

// Set by the constructor before the creation handler runs, and cleared by the destructor only
// while it still names the module being destroyed.
Tdm* dm = nullptr;

namespace {

// The members by name, so the declarations can name them.
struct Membros {
  // The maps hold the addresses of the module's pointer members, not the components, so they can
  // be filled before any component exists and are then used to assign the members. There is one
  // map per kind because a pointer to a derived-class pointer does not convert to a pointer to a
  // base-class pointer.
  std::map<std::string, TVORTAQTable**> tabelas;
  std::map<std::string, TVORTAQQuery**> consultas;
  std::map<std::string, TClientDataSet**> listas;
  std::map<std::string, TDataSource**> fontes;
};

// Ties each declared name to its member. CriaComponentes reads these maps with at(), which throws
// std::out_of_range for a name that is not here, so a new declaration needs both a member and an
// entry in the map of its own kind.
Membros MembrosDe(Tdm& m) {
  Membros r;
  r.tabelas = {
      {"tblosa", &m.tblosa},           {"tblosobjeto", &m.tblosobjeto},
      {"tblos1", &m.tblos1},           {"tblos2", &m.tblos2},
      {"tblos3", &m.tblos3},           {"tblos4", &m.tblos4},
      {"tblos5", &m.tblos5},           {"tblos7", &m.tblos7},
      {"tblos8", &m.tblos8},           {"tblos9", &m.tblos9},
      {"tblos10", &m.tblos10},         {"tblosrev1", &m.tblosrev1},
      {"tblosrev2", &m.tblosrev2},     {"tblosrev3", &m.tblosrev3},
      {"tblcli", &m.tblcli},           {"tblcli1", &m.tblcli1},
      {"tblcontatos", &m.tblcontatos}, {"tblcli2", &m.tblcli2},
      {"tblprod", &m.tblprod},         {"tblsimilar", &m.tblsimilar},
      {"tblprod1", &m.tblprod1},       {"tblprod4", &m.tblprod4},
      {"tblservicos", &m.tblservicos}, {"tblfunc", &m.tblfunc},
      {"tblsituacao", &m.tblsituacao}, {"tblid", &m.tblid},
      {"tblchklst", &m.tblchklst},     {"tblchklst1", &m.tblchklst1},
      {"tblobjetos", &m.tblobjetos},   {"tblcidades", &m.tblcidades},
      {"tblforma", &m.tblforma},       {"tblpgto", &m.tblpgto},
      {"tblsistema", &m.tblsistema},   {"tblconfigos", &m.tblconfigos},
      {"tblconfignf", &m.tblconfignf}, {"tblcaixa", &m.tblcaixa},
      {"tblcr", &m.tblcr},             {"tblficha", &m.tblficha},
      {"tblcp", &m.tblcp},             {"tblpath", &m.tblpath},
      {"tblconfigsenhas", &m.tblconfigsenhas},
      {"tbldesdobra", &m.tbldesdobra}, {"tblparcelas", &m.tblparcelas},
  };
  r.consultas = {
      {"qros", &m.qros},           {"qrosrev", &m.qrosrev}, {"qrachacli", &m.qrachacli},
      {"qrusuario", &m.qrusuario}, {"qrpdv", &m.qrpdv},     {"qrpdv1", &m.qrpdv1},
      {"qru", &m.qru},             {"qrul", &m.qrul},
  };
  r.listas = {
      {"tbllistaserv", &m.tbllistaserv},
      {"tbllistaservmo", &m.tbllistaservmo},
      {"tbllistaservfunc", &m.tbllistaservfunc},
  };
  r.fontes = {
      {"dtscli", &m.dtscli},           {"dtsprodutos", &m.dtsprodutos},
      {"dtsos", &m.dtsos},             {"dtsusuario", &m.dtsusuario},
      {"dtspgto", &m.dtspgto},         {"dtsfunc", &m.dtsfunc},
      {"dtsservicos", &m.dtsservicos}, {"dtssituacao", &m.dtssituacao},
      {"dtssimilar", &m.dtssimilar},   {"dtscidades", &m.dtscidades},
      {"dtsid", &m.dtsid},             {"dtschklst", &m.dtschklst},
      {"dtschklst1", &m.dtschklst1},   {"dtscontatos", &m.dtscontatos},
      {"dtsforma", &m.dtsforma},       {"dtsos1", &m.dtsos1},
      {"dtsos2", &m.dtsos2},           {"dtsos3", &m.dtsos3},
      {"dtsos4", &m.dtsos4},           {"dtsos5", &m.dtsos5},
      {"dtsos7", &m.dtsos7},           {"dtsos8", &m.dtsos8},
      {"dtsos9", &m.dtsos9},           {"dtsos10", &m.dtsos10},
      {"dtsdesdobra", &m.dtsdesdobra}, {"dtsparcelas", &m.dtsparcelas},
      {"dtsprod1", &m.dtsprod1},       {"dtsobjeto", &m.dtsobjeto},
      {"dtsosobjeto", &m.dtsosobjeto}, {"dtscli1", &m.dtscli1},
      {"dtscli2", &m.dtscli2},         {"dtsprod4", &m.dtsprod4},
      {"dtscp", &m.dtscp},             {"dtslistaserv", &m.dtslistaserv},
      {"dtslistaservmo", &m.dtslistaservmo},
      {"dtslistaservfunc", &m.dtslistaservfunc},
      {"dtsosrev", &m.dtsosrev},       {"dtsosrev1", &m.dtsosrev1},
      {"dtsosrev2", &m.dtsosrev2},     {"dtsosrev3", &m.dtsosrev3},
  };
  return r;
}

}  // namespace

// The order of the body matters: the components must exist before CriaCampos looks the datasets up
// by name, and DataModuleCreate, which opens things, comes last. A failure inside DataModuleCreate
// is caught there, kept in falha_inicio and passed to erro_, so the constructor still completes; a
// bad declaration throws earlier and leaves the constructor.
Tdm::Tdm(db::TComponent* Owner, TErroInicio erro) : db::TComponent(Owner), erro_(std::move(erro)) {
  SetName("dm");
  // Like the framework's form creation: the global names the module while
  // its creation handler runs.
  dm = this;
  // An empty handler is replaced here because DataModuleCreate calls erro_ without testing it.
  if (!erro_) {
    erro_ = [this](std::exception_ptr e) { db::Application().ShowException(this, e); };
  }
  // Kept as a function because the folder is worked out at each call, and the databases are not
  // set up yet at this point. The shell:: prefix is needed: inside the class the member hides the
  // free function of the same name.
  pasta_dados = [this] { return shell::pasta_dados(*this); };
  CriaComponentes();
  CriaCampos();
  LigaClienteDaOs();
  DataModuleCreate();
}

// The datasets can still be found by name here, since the base class destructor runs only after
// this body.
Tdm::~Tdm() {
  // Datasets close before their databases and sessions go.
  for (db::TDataSet* d : DataSets()) {
    // Each dataset has its own try, so one that fails to close does not keep the rest open. An
    // exception leaving a destructor would end the program.
    try {
      d->Close();
    } catch (...) {
    }
  }
  if (dm == this) dm = nullptr;
}

// Makes and links the components without opening any of them; that is left to DataModuleCreate.
// The links between sessions, databases and datasets are by name, so the strings given here must
// match those used by the declarations.
void Tdm::CriaComponentes() {
  sessao = new TVORTAQSession(this);
  sessao->SetName("sessao");
  sessao->SetSessionName("sessao");
  sessao->SetLockProtocol(vortaq::lpOptimistic);
  sessao->SetPrivateDir("temp");
  sessao->SetRemoteEncryptionPassword("brimwastoke");
  // A starting value, like the remote database name further down: for a remote shop
  // DataModuleCreate replaces both with the fields of the "path" row before the session opens.
  sessao->SetRemoteAddress("127.0.0.1");
  sessao->SetRemotePing(true);

  slocal = new TVORTAQSession(this);
  slocal->SetName("slocal");
  slocal->SetSessionName("slocal");
  slocal->SetLockProtocol(vortaq::lpOptimistic);
  slocal->SetPrivateDir("temp");
  slocal->SetRemoteEncryptionPassword("brimwastoke");
  slocal->SetRemoteAddress("127.0.0.1");

  dbdados = new TVORTAQDatabase(this);
  dbdados->SetName("dbdados");
  dbdados->SetDatabaseName("banco");
  dbdados->SetSessionName("sessao");
  dbdados->SetRemoteDatabase("tn61-k");

  dblocal = new TVORTAQDatabase(this);
  dblocal->SetName("dblocal");
  dblocal->SetDatabaseName("dblocal");
  dblocal->SetSessionName("slocal");

  // Three passes follow, because a data source needs its dataset and a detail table needs its
  // master's data source. Splitting them lets the declarations stand in any order.
  Membros membros = MembrosDe(*this);
  // Follows the pairing made above: "dblocal" belongs to the session "slocal", and every other
  // database name goes to "sessao".
  auto sessao_de = [](std::string_view banco) { return banco == "dblocal" ? "slocal" : "sessao"; };
  for (const auto& d : declaracoes::DataSets()) {
    const std::string nome(d.nome);
    switch (d.tipo) {
      case declaracoes::Tipo::Tabela: {
        // Owned by the module, which together with the name set next is what lets DataSetByName
        // find it later.
        auto* t = new TVORTAQTable(this);
        t->SetName(nome);
        t->SetSessionName(sessao_de(d.banco));
        t->SetDatabaseName(std::string(d.banco));
        t->SetTableName(std::string(d.tabela));
        // Left alone when no index is declared, so the table keeps its default order.
        if (!d.indice.empty()) t->SetIndexName(std::string(d.indice));
        if (d.somente_leitura) t->SetReadOnly(true);
        *membros.tabelas.at(nome) = t;
        break;
      }
      case declaracoes::Tipo::Consulta: {
        auto* q = new TVORTAQQuery(this);
        q->SetName(nome);
        q->SetSessionName(sessao_de(d.banco));
        q->SetDatabaseName(std::string(d.banco));
        // A query with no declared text is left without SQL here.
        if (!d.sql.empty()) q->SetSQLText(std::string(d.sql));
        *membros.consultas.at(nome) = q;
        break;
      }
      // An in-memory list takes no session or database. DataModuleCreate calls CreateDataSet on
      // the three lists once their fields have been made.
      case declaracoes::Tipo::Memoria: {
        auto* c = new TClientDataSet(this);
        c->SetName(nome);
        *membros.listas.at(nome) = c;
        break;
      }
    }
  }
  for (const auto& f : declaracoes::DataSources()) {
    auto* s = new TDataSource(this);
    s->SetName(std::string(f.nome));
    s->AutoEdit = f.auto_edit;
    s->SetDataSet(DataSetByName(std::string(f.dataset)));
    *membros.fontes.at(std::string(f.nome)) = s;
  }
  for (const auto& d : declaracoes::DataSets()) {
    if (d.mestre.empty()) continue;
    // Only a table may declare a master, since the cast gives null for a query or an in-memory
    // list.
    auto* t = dynamic_cast<TVORTAQTable*>(DataSetByName(std::string(d.nome)));
    t->SetMasterSource(*membros.fontes.at(std::string(d.mestre)));
    t->SetMasterFields(std::string(d.campos_mestre));
  }
  // The sender is dropped because the handler reads tblprod directly.
  dtsprodutos->OnDataChange = [this](db::TObject*, db::TField* campo) { dtsprodutosDataChange(campo); };
}

// Looks the datasets up again at each call, in declared order, so it is of use only after
// CriaComponentes has made them. The destructor relies on it to reach every declared dataset.
std::vector<db::TDataSet*> Tdm::DataSets() const {
  std::vector<db::TDataSet*> r;
  for (const auto& d : declaracoes::DataSets()) r.push_back(DataSetByName(std::string(d.nome)));
  return r;
}

// Null both for an unknown name and for a component that is not a dataset, such as the data source
// "dtsos".
db::TDataSet* Tdm::DataSetByName(const std::string& nome) const {
  return dynamic_cast<db::TDataSet*>(FindComponent(nome));
}

}  // namespace vortaq::shell
