// The routines' test database; see shop_db.h.
#include "support/shop_db.h"

#include "components/sessions/vortaq_session.h"

namespace vortaq::shell::testing {

// Stands in for the clerk's choice by leaving formas on one row. With escolha_forma 3 the filter
// is codigo=3; with 0 it is codigo=-999, meant to match no row. The filtro received is only
// recorded, not applied, and without a table the call just records.
void Janelas::abre(const std::string& filtro) {
  registro.push_back("busca forma:" + filtro);
  if (formas == nullptr) return;
  formas->Open();
  formas->SetFilter(escolha_forma == 0 ? "codigo=-999" : "codigo=" + std::to_string(escolha_forma));
  formas->SetFiltered(true);
  formas->First();
}

namespace {

// Run in this order, since the inserts and indexes need their tables. The one row of sistema sets
// only codigo, so its counters start out null.
const char* const kTabelas[] = {
    "CREATE TABLE sistema (codigo INTEGER, movimento FLOAT, CR_Numero_sequencial FLOAT, "
    "CLI_Numero_sequencial INTEGER, OS_Numero_sequencial INTEGER, "
    "CUPOM_Numero_sequencial INTEGER, OSREV_Numero_sequencial INTEGER)",
    "INSERT INTO sistema (codigo) VALUES (1)",
    "CREATE TABLE os (numero INTEGER, despesas FLOAT, mo FLOAT, pc FLOAT, total FLOAT, "
    "vl_recebido FLOAT, vl_saldo FLOAT, PRIMARY KEY (numero))",
    "CREATE TABLE os1 (numero INTEGER, codigo INTEGER, total FLOAT)",
    "CREATE TABLE os2 (numero INTEGER, codigomo INTEGER, total FLOAT)",
    "CREATE TABLE os5 (numero INTEGER, descricao VARCHAR(60), total FLOAT)",
    "CREATE TABLE os10 (numero INTEGER, descricao VARCHAR(40), valor FLOAT)",
    "CREATE TABLE produtos (codigo INTEGER, descricao VARCHAR(60), qtde FLOAT, "
    "data_ultima_venda DATE, data_ultima_compra DATE, data_ultima_atualizacao DATE, "
    "PRIMARY KEY (codigo))",
    "CREATE TABLE funcion (codigo INTEGER, nome VARCHAR(30), PRIMARY KEY (codigo))",
    "CREATE TABLE formas (codigo INTEGER, descricao VARCHAR(21), evento INTEGER, "
    "PRIMARY KEY (codigo))",
    "CREATE TABLE cliente (codigo INTEGER, nome VARCHAR(40), cnpj VARCHAR(20), ie VARCHAR(20), "
    "dtnascim DATE, bloqueio BOOLEAN, alerta BOOLEAN, PRIMARY KEY (codigo))",
    "CREATE INDEX cnpj ON cliente (cnpj)",
    "CREATE INDEX ie ON cliente (ie)",
    "CREATE TABLE cidades (codigo INTEGER, cidade VARCHAR(32), uf VARCHAR(2))",
    "CREATE INDEX cidade ON cidades (cidade)",
    "CREATE TABLE path (alerta_aniver VARCHAR(10))",
    "CREATE TABLE anotacao (texto VARCHAR(80))",
};


}  // namespace

// The private folder is set before the database opens, and the database is open before any
// statement runs. oficina receives the addresses of this object's own members, so it is valid only
// while this ShopDb stays alive and in place.
ShopDb::ShopDb(const std::string& folder, const std::string& privateFolder, bool criar) {
  components::GetDefaultSession()->SetPrivateDir(privateFolder);
  banco.SetDatabaseName("banco");
  banco.SetDirectory(folder);
  banco.Open();
  // Pass true once per folder: a second opener, such as a child process, passes false because the
  // tables are already there.
  if (criar)
    for (const char* t : kTabelas) Sql(t);
  // The list names the base type because it mixes queries and tables, whose pointers have no
  // single type to deduce.
  for (components::TVORTAQDBDataSet* d :
       std::initializer_list<components::TVORTAQDBDataSet*>{&qru, &qros, &qrachacli, &tblprod,
                                                           &tblfunc, &tblforma, &tblcli,
                                                           &tblcidades, &tblpath})
    d->SetDatabaseName("banco");
  qros.SetSQLText("select * from os");
  // Tables get their names but are not opened here.
  tblprod.SetTableName("produtos");
  tblfunc.SetTableName("funcion");
  tblforma.SetTableName("formas");
  tblcli.SetTableName("cliente");
  tblcidades.SetTableName("cidades");
  tblpath.SetTableName("path");
  // Without this link a payment form search would only be recorded and would select no row.
  janelas.formas = &tblforma;
  oficina.dbdados = &banco;
  oficina.qru = &qru;
  oficina.qros = &qros;
  oficina.qrachacli = &qrachacli;
  oficina.tblprod = &tblprod;
  oficina.tblfunc = &tblfunc;
  oficina.tblforma = &tblforma;
  oficina.tblcli = &tblcli;
  oficina.tblcidades = &tblcidades;
  oficina.tblpath = &tblpath;
  // One object plays all six roles, so registro keeps the order of events across the different
  // windows.
  oficina.aviso = &janelas;
  oficina.mensagens = &janelas;
  oficina.alerta_cliente = &janelas;
  oficina.aniversario = &janelas;
  oficina.busca_forma = &janelas;
  oficina.teclado = &janelas;
  oficina.relogio = &relogio;
}

// Closes the database while the queries and tables still exist; they are destroyed after this
// body, and banco last, as it was declared first.
ShopDb::~ShopDb() {
  banco.Close();
}

// A query of its own leaves the text and position of the shared qru alone. It works on "banco", so
// it takes part in a transaction already open there.
void ShopDb::Sql(const std::string& texto) {
  components::TVORTAQQuery q(nullptr);
  q.SetDatabaseName("banco");
  q.SetSQLText(texto);
  q.ExecSQL();
}

std::vector<std::string> ShopDb::Coluna(const std::string& select) {
  components::TVORTAQQuery q(nullptr);
  q.SetDatabaseName("banco");
  q.SetSQLText(select);
  q.Open();
  std::vector<std::string> valores;
  // A null becomes the text <null>, which keeps it apart from an empty string. Only the first
  // field is read, whatever else the select returns.
  for (q.First(); !q.Eof(); q.Next())
    valores.push_back(q.Fields()[0]->IsNull() ? "<null>" : q.Fields()[0]->AsString());
  return valores;
}

}  // namespace vortaq::shell::testing
