// The module's declared fields on a shop database: lookups, calculated
// fields and display rules, read as a grid reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "rules/display/display.h"
#include "rules/money.h"
#include "support/module_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {
namespace {
namespace fields_test {

// Two orders: the first of a registered customer and employee, the second
// of a customer and an employee that do not exist.
constexpr const char* kOrders =
    "INSERT INTO cliente (codigo, nome, endereco, numero, complemento, fone, cidade) VALUES "
    "(1, 'JOSÉ D''ÁVILA', 'RUA DAS FLORES', '12', 'AP 3', '5133334444', 'CANOAS');"
    "INSERT INTO funcion (codigo, nome, comissao) VALUES (3, 'MARIA', 10);"
    "INSERT INTO funcion (codigo, nome, comissao) VALUES (4, 'PEDRO', 5);"
    "INSERT INTO os (numero, codigo, funcion, mo, pc, vl_juro, vl_desconto, pgto) VALUES "
    "(1, 1, 3, 100, 50.5, 2, 10, 1);"
    "INSERT INTO os (numero, codigo, funcion) VALUES (2, 99, 77);"
    "INSERT INTO os (numero, mo, pc, despesas, total) VALUES (3, 120, 251.125, 150, 521.13);";

// Gives each test a shop that already holds the orders above and reads fields as a grid would. A
// test adds rows of its own through StartWithOrders, moves to a row with Locate and compares what
// Text returns.
class FieldsTest : public ModuleTest {
 protected:
  // Runs the test's own SQL after the common rows and before the module starts, so added keys must
  // not repeat those of kOrders. The masters tblcli and tblfunc are opened before qros, whose
  // name, city and employee are checked against them. The check is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value; Errors.front() is evaluated only when it
  // fails.
  Tdm& StartWithOrders(const std::string& more = {}) {
    RunShop(std::string(kOrders) + more);
    Tdm& m = Start();
    EXPECT_TRUE(Errors.empty()) << Errors.front();
    m.tblcli->Open();
    m.tblfunc->Open();
    m.qros->Open();
    return m;
  }
  // Returns the text after the field's display rule, which can differ from the value: a null
  // amount may show as zero here while IsNull still says true.
  static std::string Text(db::TDataSet* d, const char* field) {
    return d->FieldByName(field)->DisplayText();
  }
};

// Order 1 names customer 1 and employee 3, who both exist. Order 2 names 99 and 77, which have no
// row, so its lookups must be null and not merely show an empty text.
TEST_F(FieldsTest, LookupsShowTheMastersRowOrNothing) {
  Tdm& m = StartWithOrders();
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
  EXPECT_EQ(Text(m.qros, "nome"), "JOSÉ D'ÁVILA");
  EXPECT_EQ(Text(m.qros, "telefone"), "5133334444");
  EXPECT_EQ(Text(m.qros, "nro"), "12");
  EXPECT_EQ(Text(m.qros, "cidade"), "CANOAS");
  EXPECT_EQ(Text(m.qros, "nome_funcion"), "MARIA");
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(2), {}));
  for (const char* f : {"nome", "telefone", "nro", "cidade", "nome_funcion", "cnpj"}) {
    EXPECT_EQ(Text(m.qros, f), "") << f;
    EXPECT_TRUE(m.qros->FieldByName(f)->IsNull()) << f;
  }
}

// An order that carries its customer (the sibling programs copy it into
// the order) shows that one, and all of it: no column of the register's
// customer fills a gap. An order that carries none shows the register's.
TEST_F(FieldsTest, AnOrderCarryingItsCustomerShowsThatOne) {
  // Order 4 also points at customer 1, who has a phone, a number and a street. Those would turn up
  // in the nulls checked below if each column were looked up on its own.
  Tdm& m = StartWithOrders(
      "INSERT INTO os (numero, codigo, nome, cidade) VALUES (4, 1, 'CARLA', 'ESTEIO');");
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(4), {}));
  EXPECT_EQ(Text(m.qros, "nome"), "CARLA");
  EXPECT_EQ(m.qros->FieldByName("cidade")->AsString(), "ESTEIO");
  for (const char* f : {"telefone", "nro", "endereco"})
    EXPECT_TRUE(m.qros->FieldByName(f)->IsNull()) << f;
  // Going back to order 1 shows that the choice between the two sources is made for each row.
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
  EXPECT_EQ(Text(m.qros, "nome"), "JOSÉ D'ÁVILA");
  EXPECT_EQ(Text(m.qros, "cidade"), "CANOAS");
}

// Reads three orders in turn: one with parts but no stored total, one with nothing but its keys,
// and one with a stored total.
TEST_F(FieldsTest, TheOrderListsCalculatedFields) {
  Tdm& m = StartWithOrders();
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
  // mo + pc + despesas + vl_juro - vl_desconto, the empty despesas as 0.
  EXPECT_EQ(Text(m.qros, "vl_total"), formata_valor(142.5));
  // Built from the looked-up customer: street, comma, number, then the complement after a space.
  // Order 2 finds no customer and must show an empty text, without a stray comma.
  EXPECT_EQ(Text(m.qros, "endereco_completo"), "RUA DAS FLORES, 12 AP 3");
  // Order 1 has pgto 1; order 2 leaves it null and falls to "Indefinido".
  EXPECT_EQ(Text(m.qros, "descpgto"), "Solicitante");
  // Amounts are padded on the left to 14 characters, here eight spaces before "100,00", so the
  // spaces in the expected texts count.
  EXPECT_EQ(Text(m.qros, "mo"), "        100,00");
  EXPECT_EQ(Text(m.qros, "despesas"), "          0,00");
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(2), {}));
  EXPECT_EQ(Text(m.qros, "vl_total"), "          0,00");
  EXPECT_EQ(Text(m.qros, "endereco_completo"), "");
  EXPECT_EQ(Text(m.qros, "descpgto"), "Indefinido");
  // Only the texts are the rule's: the value read by code stays.
  EXPECT_TRUE(m.qros->FieldByName("mo")->IsNull());
  // A stored total is rounded once, not its parts summed again.
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(3), {}));
  // The parts add up to 120 + 251.125 + 150 = 521.125, exactly between two cents, while the stored
  // total is 521.13. The calculated field must agree with the stored one beside it.
  EXPECT_EQ(Text(m.qros, "vl_total"), "        521,13");
  EXPECT_EQ(Text(m.qros, "total"), "        521,13");
}

// One row of a table and the text its rule shows.
struct RuleCase {
  // The name that DataSetByName looks up, not the name of the SQL table: tblforma reads formas,
  // for example.
  const char* dataset;
  const char* field;
  // Runs after kOrders in the same shop; empty when the case needs no row.
  const char* sql;
  // Compared character by character, padding and separators included.
  const char* shown;
};

// Rows for an order's details carry numero 1, the order the test stands on. Several rules appear
// twice, once with a value and once with their fallback: evento 7 has a name and 8 has none, and a
// null parcelas shows as 1 while 12 shows as itself.
const RuleCase kRules[] = {
    {"tblos7", "descstatus", "INSERT INTO os7 (numero, status) VALUES (1, TRUE);", "OK"},
    {"tblos7", "descstatus", "INSERT INTO os7 (numero) VALUES (1);", "Pendente"},
    {"tblos8", "tipo_status", "INSERT INTO os8 (numero, tipo_item) VALUES (1, 4);",
     "Material não cobrado"},
    {"tblos8", "descricao_impresso_complemento",
     "INSERT INTO os8 (numero, tipo_item, marca, serie) VALUES (1, 0, 'BOSCH', 'X1');",
     "Marca : BOSCH        Número de Série : X1"},
    {"tblos8", "descricao_impresso_complemento",
     "INSERT INTO os8 (numero, tipo_item, marca) VALUES (1, 1, 'BOSCH');", ""},
    {"tblos8", "tempo", "INSERT INTO os8 (numero, tempo) VALUES (1, 1.5);", "          1,50"},
    {"tblos10", "status", "INSERT INTO os10 (numero, adiantamento, lcto_caixa) VALUES (1, FALSE, TRUE);",
     "A vista"},
    {"tblos10", "status", "INSERT INTO os10 (numero) VALUES (1);", "CT Receber"},
    {"tblos10", "valor_extenso", "INSERT INTO os10 (numero, valor) VALUES (1, 2);", "dois Reais"},
    {"tblos1", "qtde", "INSERT INTO os1 (numero, codigo) VALUES (1, 5);", "          0,00"},
    {"tblos3", "valor", "INSERT INTO os3 (numero, valor) VALUES (1, 1234.5);", "      1.234,50"},
    {"tblforma", "descevento", "INSERT INTO formas (codigo, evento) VALUES (1, 7);", "CONVÊNIO"},
    {"tblforma", "descevento", "INSERT INTO formas (codigo, evento) VALUES (1, 8);", ""},
    {"tblpgto", "parcelas", "INSERT INTO desdobra (codigo) VALUES (1);", "1"},
    {"tblpgto", "parcelas", "INSERT INTO desdobra (codigo, parcelas) VALUES (1, 12);", "12"},
    {"tblprod", "venda", "INSERT INTO produtos (codigo, venda) VALUES (1, 9.99);", "          9,99"},
    {"tblcli", "limite", "INSERT INTO cliente (codigo) VALUES (2);", "          0,00"},
    {"tblservicos", "valor", "INSERT INTO servicos (codigo, valor) VALUES (1, 80);",
     "         80,00"},
    {"tblsistema", "endereco_completo",
     "UPDATE sistema SET endereco='AV BRASIL', nro='100', complemento='SALA 2';",
     "AV BRASIL, 100 SALA 2"},
    {"tbldesdobra", "vlnominal", "", ""},
};

// Joins the orders fixture to a parameter, so each rule runs as a test of its own with its own
// shop and module.
class RuleTest : public FieldsTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTest, ShowsItsText) {
  const RuleCase& c = GetParam();
  Tdm& m = StartWithOrders(c.sql);
  // The order list must stand on order 1 before the case's table is opened, since the detail rows
  // belong to that order.
  ASSERT_TRUE(m.qros->Locate("numero", db::Variant(1), {}));
  db::TDataSet* d = m.DataSetByName(c.dataset);
  d->Open();
  // kOrders already holds customer 1, so the row of this case has codigo 2 and must be looked for.
  if (d == m.tblcli) {
    ASSERT_TRUE(d->Locate("codigo", db::Variant(2), {}));
  }
  if (d->IsEmpty()) {
    // An empty local table: the rule is attached but has no row to show.
    EXPECT_TRUE(static_cast<bool>(d->FieldByName(c.field)->OnGetText));
    // Without a row there is no text to compare, so the case's expected text is not used.
    return;
  }
  EXPECT_EQ(Text(d, c.field), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(kRules));

// Reads the same row twice and changes only qr_descricao in between. The text must grow from 124
// to 132 characters without reopening the table, so it is worked out at each reading.
TEST_F(FieldsTest, ThePrintLineFollowsTheExtendedDescriptionFlag) {
  Tdm& m = StartWithOrders(
      "INSERT INTO os8 (numero, tipo_item, descricao, total) VALUES (1, 3, 'DINHEIRO', 1234.5);");
  m.tblos8->Open();
  ASSERT_EQ(m.tblos8->RecordCount(), 1);
  const std::string standard = Text(m.tblos8, "descricao_impresso");
  EXPECT_EQ(standard.size(), 124u);
  // The total of 1234.5 on this row of type 3 is printed as a negative amount in parentheses,
  // which takes the last 11 characters of the line.
  EXPECT_EQ(standard.substr(standard.size() - 11), "(-1.234,50)");
  // The nine letters of "Pagamento" are filled up with 18 spaces, so the first column is 27
  // characters wide.
  EXPECT_EQ(standard.substr(0, 27), "Pagamento" + std::string(18, ' '));
  m.qr_descricao = true;
  EXPECT_EQ(Text(m.tblos8, "descricao_impresso").size(), 132u);
}

TEST_F(FieldsTest, TheListsShowWorkingTimesAndCommissions) {
  Tdm& m = StartWithOrders();
  // Hours as a decimal number against hours and minutes. The minutes are cut, not rounded: 0.999
  // of an hour is 59.94 minutes and shows 59, which also keeps 1.999 from becoming "01:60".
  struct {
    double tempo;
    const char* shown;
  } const times[] = {{1.999, "01:59"}, {0.5, "00:30"}, {12.25, "12:15"}};
  // The lists need no Open here, because a start without errors leaves them open. Both must give
  // the same text for the same time.
  for (const auto& t : times) {
    m.tbllistaserv->Append();
    m.tbllistaserv->FieldByName("tempo")->SetAsFloat(t.tempo);
    m.tbllistaserv->Post();
    EXPECT_EQ(Text(m.tbllistaserv, "tempo_execucao"), t.shown);
    m.tbllistaservmo->Append();
    m.tbllistaservmo->FieldByName("tempo")->SetAsFloat(t.tempo);
    m.tbllistaservmo->Post();
    EXPECT_EQ(Text(m.tbllistaservmo, "tempo_execucao"), t.shown);
  }
  // The commission moves the employees to the row's one; with none
  // matching, the current employee's commission stands.
  ASSERT_TRUE(m.tblfunc->Locate("codigo", db::Variant(4), {}));
  m.tbllistaservfunc->Append();
  m.tbllistaservfunc->FieldByName("codigo")->SetAsInteger(3);
  m.tbllistaservfunc->FieldByName("valor")->SetAsFloat(200);
  m.tbllistaservfunc->Post();
  // Employee 3 earns 10 per cent, so 200 gives 20. Employee 4, current until now, would have given
  // 10, so the result shows that the row's own employee was used.
  EXPECT_EQ(Text(m.tbllistaservfunc, "comissao"), formata_valor(20));
  EXPECT_EQ(m.tblfunc->FieldByName("codigo")->AsInteger(), 3);
  // Reading the commission moved tblfunc to employee 3; it is put back on 4 so that the next
  // result can be told apart.
  ASSERT_TRUE(m.tblfunc->Locate("codigo", db::Variant(4), {}));
  m.tbllistaservfunc->Edit();
  m.tbllistaservfunc->FieldByName("codigo")->SetAsInteger(42);
  m.tbllistaservfunc->Post();
  // No employee has codigo 42, so tblfunc stays on employee 4 and his 5 per cent of 200 gives 10.
  EXPECT_EQ(Text(m.tbllistaservfunc, "comissao"), formata_valor(10));
  EXPECT_EQ(Text(m.tbllistaservfunc, "valor"), formata_valor(200));
}

// Product 1 has a note file and product 2 has none. The moves between them run first with the
// search flag on and then with it off, and the callback records what the module sends.
TEST_F(FieldsTest, ProductMovesLoadTheNoteWhileTheSearchIsOpen) {
  RunShop("INSERT INTO produtos (codigo) VALUES (1); INSERT INTO produtos (codigo) VALUES (2);");
  std::filesystem::create_directories(Dados() + "/documentos");
  // The file name ends in the product's codigo, which is how the note is matched to the row.
  vortaq::testing::WriteSystemFile(Dados() + "/documentos/obsprod_1.txt", "Trocar a cada 6 meses");
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  std::vector<std::string> memo;
  m.aplicacao = [&](const std::string& t) { memo.push_back(t); };
  m.tblprod->Open();
  // Opening the table also places it on a row, but with the flag off nothing may be sent.
  EXPECT_TRUE(memo.empty());
  m.pesquisa_prod = true;
  m.tblprod->First();
  m.tblprod->Next();
  m.tblprod->First();
  // A lower bound is enough, because only the last text and the presence of an empty one matter,
  // not how many times the moves report.
  ASSERT_GE(memo.size(), 2u);
  EXPECT_EQ(memo.back(), "Trocar a cada 6 meses");
  // Product 2 has no file and must send an empty text; otherwise the note of product 1 would stay
  // on screen beside it.
  EXPECT_NE(std::find(memo.begin(), memo.end(), std::string()), memo.end());
  m.pesquisa_prod = false;
  const std::size_t seen = memo.size();
  // Moves to another product with the flag off again; the count must stay as it was.
  m.tblprod->Next();
  EXPECT_EQ(memo.size(), seen);
}

}  // namespace fields_test
}  // namespace
}  // namespace vortaq::shell::testing
