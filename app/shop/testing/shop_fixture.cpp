// The shop fixture's tables and builders.
#include "shop/testing/shop_fixture.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/sql_values.h"
#include "shop/testing/made_once.h"

namespace vortaq::shop::testing {
namespace {

using sql::Bool;
using sql::Text;

// An amount as the application writes it.
std::string Amount(double Value) {
  char text[64];
  // The five decimals are fixed, so 12.5 becomes "12.50000" and a zero is written out as
  // "0.00000".
  std::snprintf(text, sizeof text, "%.5f", Value);
  return text;
}

// An empty string becomes the bare keyword NULL, so an optional column left unset in a spec is
// stored as null and not as empty text.
std::string TextOrNull(const std::string& Value) { return Value.empty() ? "NULL" : Text(Value); }

// Rounds to cents, with halves going away from zero: 1.5 * 0.25 = 0.375 becomes 37.5, then 38,
// then 0.38.
double Round2(double Value) { return std::round(Value * 100) / 100; }

}  // namespace

// The shop's tables are copied from a model that MakeOnce keeps for each kind, so the two starts
// need different kind names or one would receive the other's model. The workstation's tables are
// made afresh for each fixture, because they are given data_, a folder of this fixture's own.
ShopFixture::ShopFixture(Start What) {
  if (!dataFolder_.ok() || !localFolder_.ok()) throw std::runtime_error("No temporary folder");
  data_ = dataFolder_.System();
  local_ = localFolder_.System();
  MakeOnce(What == Start::Demo ? "fixture's demo shop" : "fixture's shop", data_, [What](const std::string& Folder) {
    // Folder is where the model is being made, not data_. This database closes when the lambda
    // returns, before MakeOnce copies the files.
    ShopDatabase shop(Folder);
    CreateShopDatabase(shop);
    if (What == Start::Demo) FillDemoShop(shop, {});
  });
  CreateLocalTables(local_, data_);
}

// The body runs before the members are destroyed, so both databases are closed before the
// temporary folders go, whatever the order of the members.
ShopFixture::~ShopFixture() { Close(); }

// Opened at the first call and kept until Close(). A later call opens the same folder again.
ShopDatabase& ShopFixture::Shop() {
  if (!shop_) shop_ = std::make_unique<ShopDatabase>(data_);
  return *shop_;
}

ShopDatabase& ShopFixture::Local() {
  if (!localDb_) localDb_ = std::make_unique<ShopDatabase>(local_);
  return *localDb_;
}

// References handed out earlier by Shop() and Local() dangle after this call, so fetch them again.
void ShopFixture::Close() {
  shop_.reset();
  localDb_.reset();
}

// One past the highest code in use: 7 gives 8. Nothing is reserved, so the caller has to insert
// its row before asking again. Both names go into the SQL unquoted and must be plain identifiers.
int ShopFixture::NextCode(const std::string& Table, const std::string& Column) {
  return static_cast<int>(Shop().Number("SELECT MAX(" + Column + ") FROM " + Table)) + 1;
}

// The UPDATE has no WHERE and adds no row: it relies on the row already in sistema, and overwrites
// each listed column, also those the caller left at the spec's defaults.
void ShopFixture::ShopRow(const ShopRowSpec& S) {
  Shop().Run("UPDATE sistema SET fantasia=" + Text(S.Fantasia) + ",razao=" + Text(S.Razao) +
             ",cnpj=" + Text(S.Cnpj) + ",cidade=" + Text(S.Cidade) + ",uf=" + Text(S.Uf) +
             ",filial=" + std::to_string(S.Filial) + ",juro=" + Amount(S.Juro) +
             ",multa=" + Amount(S.Multa) + ",tolerancia=" + std::to_string(S.Tolerancia) +
             ",contacaixa=" + std::to_string(S.ContaCaixa) + ",ccvenda=" +
             std::to_string(S.CcVenda) + ";");
}

// Order() adds one before it uses the OS counter, so Os = 100 makes the next order 101. Customer()
// ignores the CLI counter and numbers from the highest codigo.
void ShopFixture::Counters(const CountersSpec& S) {
  Shop().Run("UPDATE sistema SET OS_Numero_sequencial=" + std::to_string(S.Os) +
             ",OSREV_Numero_sequencial=" + std::to_string(S.OsRev) +
             ",CR_Numero_sequencial=" + Amount(S.Cr) +
             ",CUPOM_Numero_sequencial=" + std::to_string(S.Cupom) +
             ",CLI_Numero_sequencial=" + std::to_string(S.Cli) +
             ",movimento=" + std::to_string(S.Movimento) + ";");
}

// Only cnpj, ie and dtnascim turn null when empty; the other texts are written as given. The row
// is always flagged as a customer and not as a supplier.
int ShopFixture::Customer(const CustomerSpec& S) {
  const int code = NextCode("cliente", "codigo");
  Shop().Run("INSERT INTO cliente (codigo,nome,cnpj,ie,cidade,uf,bloqueio,alerta,limitar,limite,"
             "dtnascim,cliente,fornecedor) VALUES (" +
             std::to_string(code) + "," + Text(S.Nome) + "," + TextOrNull(S.Cnpj) + "," +
             TextOrNull(S.Ie) + "," + Text(S.Cidade) + "," + Text(S.Uf) + "," + Bool(S.Bloqueio) +
             "," + Bool(S.Alerta) + "," + Bool(S.Limitar) + "," + Amount(S.Limite) + "," +
             TextOrNull(S.DtNascim) + ",TRUE,FALSE);");
  return code;
}

int ShopFixture::Product(const ProductSpec& S) {
  const int code = NextCode("produtos", "codigo");
  Shop().Run("INSERT INTO produtos (codigo,descricao,ref,barra,un,custo,venda,qtde,similar) "
             "VALUES (" +
             std::to_string(code) + "," + Text(S.Descricao) + "," + TextOrNull(S.Ref) + "," +
             TextOrNull(S.Barra) + "," + Text(S.Un) + "," + Amount(S.Custo) + "," +
             Amount(S.Venda) + "," + Amount(S.Qtde) + "," + TextOrNull(S.Similar) + ");");
  return code;
}

// A kit is itself a product, with no stock of its own, plus one prod1 row per part. There, produto
// holds the kit's code and codigo the part's: kit 12 with two of product 5 gives (12, 5, 2.00000).
int ShopFixture::Kit(const std::string& Descricao, const std::vector<KitPart>& Parts) {
  ProductSpec kit;
  kit.Descricao = Descricao;
  kit.Un = "KT";
  kit.Qtde = 0;
  const int code = Product(kit);
  for (const auto& part : Parts)
    Shop().Run("INSERT INTO prod1 (produto,codigo,qtde) VALUES (" + std::to_string(code) + "," +
               std::to_string(part.Product) + "," + Amount(part.Qtde) + ");");
  return code;
}

int ShopFixture::Employee(const std::string& Nome, const std::string& Login,
                          const std::string& Senha, const std::vector<int>& Rights) {
  const int code = NextCode("funcion", "codigo");
  std::string sql = "INSERT INTO funcion (codigo,nome,codenome,senha,comissao) VALUES (" +
                    std::to_string(code) + "," + Text(Nome) + "," + Text(Login) + "," +
                    Text(Senha) + ",0);\n";
  // One acessos row per right, sent in the same script as the employee. An empty list leaves an
  // employee without rights.
  for (int right : Rights)
    sql += "INSERT INTO acessos (codigo,acesso) VALUES (" + std::to_string(code) + "," +
           std::to_string(right) + ");\n";
  Shop().Run(sql);
  return code;
}

int ShopFixture::PaymentForm(const std::string& Descricao, int Evento, const std::string& Atalho) {
  const int code = NextCode("formas", "codigo");
  Shop().Run("INSERT INTO formas (codigo,descricao,evento,atalho,imprimeadicional,imprimecarne) "
             "VALUES (" +
             std::to_string(code) + "," + Text(Descricao) + "," + std::to_string(Evento) + "," +
             Text(Atalho) + ",FALSE,FALSE);");
  return code;
}

void ShopFixture::StandardPaymentForms() {
  const struct {
    const char* Name;
    const char* Letter;
  } forms[] = {{"DINHEIRO", "D"},     {"CREDIÁRIO", "C"},    {"CARTÃO CRÉDITO", "T"},
               {"CARTÃO BANRISUL", "B"}, {"CARTÃO HIPER", "H"}, {"VALE COMPRAS", "V"},
               {"CHEQUE", "Q"},       {"CONVÊNIO", "N"}};
  // The evento of each form is its position in the list, from 0 for DINHEIRO to 7 for CONVÊNIO, so
  // a form inserted in the middle would renumber those after it.
  int event = 0;
  for (const auto& form : forms) PaymentForm(form.Name, event++, form.Letter);
}

int ShopFixture::Plan(const std::string& Descricao, int Parcelas, int Periodo, int Partida) {
  const int code = NextCode("desdobra", "codigo");
  Shop().Run("INSERT INTO desdobra (codigo,descricao,parcelas,periodo,partida) VALUES (" +
             std::to_string(code) + "," + Text(Descricao) + "," + std::to_string(Parcelas) + "," +
             std::to_string(Periodo) + "," + std::to_string(Partida) + ");");
  return code;
}

// Builds the order's rows as one script while adding up their totals, then writes them in a single
// transaction. With materials of 20, services of 75, expenses of 5 and an advance of 30, the os
// row gets total 100, vl_recebido 30 and vl_saldo 70. The stock in produtos is not changed.
int ShopFixture::Order(const OrderSpec& S) {
  // The counter moves before the transaction below, so a number stays used even when the order's
  // rows fail to go in.
  Shop().Run("UPDATE sistema SET OS_Numero_sequencial=OS_Numero_sequencial+1;");
  const int number = static_cast<int>(Shop().Number("SELECT OS_Numero_sequencial FROM sistema"));
  const std::string n = std::to_string(number);
  // Employee 0 stands for none and is written as NULL in the os row and in its material, service
  // and expense rows.
  const std::string employee = S.Employee == 0 ? "NULL" : std::to_string(S.Employee);
  std::string sql;
  double pc = 0, mo = 0, despesas = 0, received = 0;
  for (const auto& m : S.Materials) {
    // Each line is rounded before it is added, so pc equals the sum of the stored totals: three
    // lines of 0.375 give 3 * 0.38 = 1.14, not 1.125.
    const double total = Round2(m.Qtde * m.Valor);
    pc += total;
    sql += "INSERT INTO os1 (numero,codigo,qtde,valor,total,funcion) VALUES (" + n + "," +
           std::to_string(m.Product) + "," + Amount(m.Qtde) + "," + Amount(m.Valor) + "," +
           Amount(total) + "," + employee + ");\n";
  }
  for (const auto& s : S.Services) {
    const double total = Round2(s.Qtde * s.Valor);
    mo += total;
    // In os2 the employee goes into codigo, unlike os1 and os5, where the column is funcion.
    sql += "INSERT INTO os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo) VALUES (" + n +
           ",1," + Text(s.Descricao) + ",'HR'," + Amount(s.Qtde) + "," + Amount(s.Valor) + "," +
           Amount(total) + "," + employee + ");\n";
  }
  for (const auto& e : S.Expenses) {
    // An expense has a fixed quantity of 1, so its value is also its total and is not rounded to
    // cents.
    despesas += e.Valor;
    sql += "INSERT INTO os5 (numero,descricao,un,qtde,valor,total,funcion) VALUES (" + n + "," +
           Text(e.Descricao) + ",'UN',1," + Amount(e.Valor) + "," + Amount(e.Valor) + "," +
           employee + ");\n";
  }
  for (double advance : S.Advances) {
    received += advance;
    sql += "INSERT INTO os10 (numero,data,descricao,valor,forma,adiantamento,lcto_caixa) VALUES (" +
           n + ",'2024-05-06','ADIANTAMENTO'," + Amount(advance) + ",'DINHEIRO',TRUE,TRUE);\n";
  }
  const double total = pc + mo + despesas;
  // The os row comes last in the script because its sums are known only after the loops. vl_saldo
  // goes negative when the advances exceed the total.
  sql += "INSERT INTO os (numero,data,filial,status,status_baixar,codigo,funcion,despesas,mo,pc,"
         "total,vl_recebido,vl_saldo) VALUES (" +
         n + ",'2024-05-06',1," + Text(S.Status) + "," + std::to_string(S.StatusBaixar) + "," +
         std::to_string(S.Customer) + "," + employee + "," + Amount(despesas) + "," + Amount(mo) +
         "," + Amount(pc) + "," + Amount(total) + "," + Amount(received) + "," +
         Amount(total - received) + ");\n";
  Shop().RunInTransaction(sql);
  return number;
}

// Joins the dumps in the order of the names given, so two snapshots compare only when taken with
// the same list. The schema tells which of the two databases holds each table, and an unknown name
// throws instead of being skipped.
std::string ShopFixture::Snapshot(const std::vector<std::string>& Tables) {
  std::string out;
  for (const auto& name : Tables) {
    const ShopTable* table = FindShopTable(name);
    if (table == nullptr) throw std::invalid_argument("No table " + name + " in the shop");
    out += DumpTable(table->Place == TablePlace::Shop ? Shop() : Local(), name);
  }
  return out;
}

}  // namespace vortaq::shop::testing
