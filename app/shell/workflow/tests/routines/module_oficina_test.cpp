// The routines on the data module over the shop's real tables: a
// workstation in a scratch folder with a local shop, the module started,
// the routines given its datasets.
#include "shell/workflow/module_oficina.h"

#include <gtest/gtest.h>

#include "components/engine/engine_unit.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "shell/scripts/script_file.h"
#include "shell/scripts/script_runner.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/birthday.h"
#include "shell/workflow/customers.h"
#include "shell/workflow/order_totals.h"
#include "shell/workflow/sequences.h"
#include "shell/workflow/stock.h"
#include "shop/demo/demo_shop.h"
#include "shop/schema/create_shop.h"
#include "shop/schema/shop_database.h"
#include "support/shop_db.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace module_oficina_test {

// Runs the workflow routines against a real data module instead of the lighter shop fixture. SetUp
// builds the shop's tables in a scratch folder, lets Prepara add rows, makes that folder the
// current directory, and only then creates the module and the Oficina that hands its datasets to
// the routines. TearDown undoes this in reverse: the module goes first, then the directory is put
// back and the components unit is finalized. Sql and Valor share the module's qru query and leave
// its text empty.
class OnTheDataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    components::InitializeComponentsUnit();
    ASSERT_TRUE(pasta.ok());
    shop::CreateShopDatabase(pasta.System("dados"));
    shop::CreateLocalTables(pasta.System(), pasta.System("dados"));
    Prepara();
    // Remembered because the current directory belongs to the whole process and TearDown must
    // restore it.
    antes = std::filesystem::current_path();
    std::filesystem::current_path(pasta.System());
    // An exception handed to the module's handler is thrown again, so that it reaches the test
    // instead of being swallowed.
    dm = std::make_unique<Tdm>(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
    Oficina portas;
    // One recorder stands behind four ports, so registro gathers the calls of all of them in a
    // single list.
    portas.aviso = &janelas;
    portas.mensagens = &janelas;
    portas.alerta_cliente = &janelas;
    portas.aniversario = &janelas;
    portas.relogio = &relogio;
    oficina = oficina_do_dm(*dm, portas);
  }
  // What the test adds to the shop before the module opens it.
  virtual void Prepara() {}

  void TearDown() override {
    // The module must be gone before the components unit it relies on is finalized.
    dm.reset();
    std::filesystem::current_path(antes);
    components::FinalizeComponentsUnit();
  }

  void Sql(const std::string& texto) {
    dm->qru->SetSQLText(texto);
    dm->qru->ExecSQL();
    dm->qru->SetSQLText("");
  }
  std::string Valor(const std::string& select) {
    dm->qru->SetSQLText(select);
    dm->qru->Open();
    // The first column of the row is taken as text before the query's text is replaced.
    const std::string v = dm->qru->Fields()[0]->AsString();
    dm->qru->SetSQLText("");
    return v;
  }

  ::vortaq::testing::TempFolder pasta;
  std::filesystem::path antes;
  std::unique_ptr<Tdm> dm;
  testing::Janelas janelas;
  testing::RelogioFixo relogio;
  Oficina oficina;
};

TEST_F(OnTheDataModule, TheRoutinesRunOnTheShopsTables) {
  // The counters the schema tool leaves at 0, and none empty.
  EXPECT_EQ(proximo_numero_os(oficina), 1);
  // Each sequence has its own counter: taking an order number does not move the others, and the
  // second order number below is 2.
  EXPECT_EQ(proximo_numero_osrev(oficina), 1);
  EXPECT_EQ(proximo_numero_cr(oficina), 1);
  EXPECT_EQ(proximo_numero_cupom(oficina), 1);
  EXPECT_EQ(proximo_numero_cliente(oficina), 1);
  EXPECT_EQ(proximo_movimento(oficina), 1);
  EXPECT_EQ(proximo_numero_os(oficina), 2);

  // A script of the temp folder the module made, with a difficult text.
  const std::string dificil = "D'Ávila \"Zé\" 50%";
  const ScriptFile script =
      ScriptFile::cria(std::filesystem::path(dm->pasta_temp()), "item_os_", relogio);
  script.grava("insert into os (numero,status) values (9,'O');");
  // The line total is written by hand as 2 x 1500000 = 3000000, and the order's total is later
  // built from it.
  script.grava("insert into os1 (numero,codigo,qtde,valor,total) values (9,1,2,1500000,3000000);");
  script.grava("insert into os2 (numero,codigomo,descricao,total) values (9,1," +
               SqlLit::text(dificil) + ",10.5);");
  script.grava("insert into os10 (numero,descricao,valor) values (9," + SqlLit::text(dificil) +
               ",1000);");
  script.grava("insert into produtos (codigo,descricao,qtde) values (1," + SqlLit::text(dificil) +
               ",5);");
  ASSERT_TRUE(executa_script(script, *dm->dbdados, *dm->qru));
  EXPECT_EQ(Valor("select descricao from os2 where numero=9"), dificil);

  dm->qros->SetSQLText("select * from os");
  dm->qros->Open();
  // calcula_totais_os works on the order that qros stands on, so order 9 has to be current first.
  ASSERT_TRUE(dm->qros->Locate("numero", db::Variant(9), {}));
  calcula_totais_os(oficina);
  EXPECT_EQ(Valor("select total from os where numero=9"), "3000010,5");
  EXPECT_EQ(Valor("select vl_saldo from os where numero=9"), "2999010,5");

  // Operation 0 with mark 0 is a sale: 5 - 2 leaves 3, and the day given becomes the date of the
  // last sale.
  movimenta_estoque_produto(oficina, 1, 0, 0, 2, {2024, 5, 6});
  EXPECT_EQ(Valor("select qtde from produtos where codigo=1"), "3");
  EXPECT_EQ(Valor("select data_ultima_venda from produtos where codigo=1"), "06/05/2024");

  Sql("insert into cidades (cidade,uf) values (" + SqlLit::text("PAU D'ARCO") + ",'PA')");
  Sql("insert into cidades (cidade,uf) values (" + SqlLit::text("PAU D'ARCO") + ",'TO')");
  // The same city name stands under two states, and its apostrophe has to survive the look-up.
  EXPECT_TRUE(cidade_ambigua(oficina, "PAU D'ARCO"));

  // The birthday falls on the day of the fixed clock, so mode 1, set below, must open the notice
  // for today.
  Sql("insert into cliente (codigo,nome,cnpj,dtnascim,bloqueio,alerta) values (5," +
      SqlLit::text(dificil) + ",'11.222.333/0001-81','1990-05-02',false,false)");
  EXPECT_TRUE(localiza_cliente(oficina, "11.222.333/0001-81"));
  dm->tblpath->Open();
  dm->tblpath->Edit();
  dm->tblpath->FieldByName("alerta_aniver")->SetAsString("1");
  dm->tblpath->Post();
  alerta_aniversario(oficina, 5);
  EXPECT_EQ(janelas.registro.back(), "aniversario:O Aniversário do cliente é hoje!");
}

// Fills the shop with the demo data in place of an empty one. The base SetUp calls Prepara before
// it creates the module, and loja is local, so it is destroyed before the module opens the same
// tables.
class OnTheDemoShop : public OnTheDataModule {
 protected:
  void Prepara() override {
    shop::ShopDatabase loja(pasta.System("dados"));
    resumo = shop::FillDemoShop(loja, {});
    // The totals are to be recomputed, not kept.
    loja.Run("update os set despesas=0,mo=0,pc=0,total=0,vl_recebido=0,vl_saldo=0;");
  }
  shop::DemoSummary resumo;
};

TEST_F(OnTheDemoShop, TotalsOfEveryOrderEqualAnIndependentSumOfTheExportedLines) {
  // Without orders both sides of the final comparison would be empty and the test would prove
  // nothing.
  ASSERT_GT(resumo.Orders, 0);
  dm->qros->SetSQLText("select * from os");
  dm->qros->Open();
  int recalculadas = 0;
  for (dm->qros->First(); !dm->qros->Eof(); dm->qros->Next()) {
    calcula_totais_os(oficina);
    ++recalculadas;
  }
  // A recalculation that moved the cursor of qros would make the loop skip or repeat orders, and
  // this count would differ.
  EXPECT_EQ(recalculadas, resumo.Orders);
  ::vortaq::testing::TempFolder exportados;
  // The tables are exported after the recalculation, one CSV each, named after the table in the
  // folder passed to the script.
  for (const char* nome : {"os", "os1", "os2", "os5", "os10"}) {
    components::TVORTAQTable tabela(nullptr);
    tabela.SetSessionName("sessao");
    tabela.SetDatabaseName("banco");
    tabela.SetTableName(nome);
    tabela.ExportTable(exportados.System(std::string(nome) + ".csv"));
  }
  const std::string comando =
      "python3 " TEST_DATA_DIR "/sum_order_totals.py " + exportados.System();
  FILE* saida = popen(comando.c_str(), "r");
  ASSERT_NE(saida, nullptr);
  std::string esperado;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, saida) != nullptr) esperado += buffer;
  // pclose waits for the script and returns its status; if it fails, whatever it had printed is
  // shown with the failure.
  ASSERT_EQ(pclose(saida), 0) << esperado;
  dm->qru->SetSQLText(
      "select numero,despesas,mo,pc,total,vl_recebido,vl_saldo from os order by numero");
  dm->qru->Open();
  std::string guardado;
  int comValor = 0;
  // Each order becomes one line in the script's format: the number, then six amounts, each after a
  // tab. The order by numero matters because the two texts are compared whole.
  for (dm->qru->First(); !dm->qru->Eof(); dm->qru->Next()) {
    guardado += dm->qru->Fields()[0]->AsString();
    for (int c = 1; c < 7; ++c) guardado += "\t" + valor_sql(dm->qru->Fields()[c]->AsFloat());
    guardado += "\n";
    // Column 4 is the total; counting those that are not zero keeps a shop full of zeros from
    // passing.
    if (dm->qru->Fields()[4]->AsFloat() != 0) ++comValor;
  }
  EXPECT_EQ(guardado, esperado);
  EXPECT_GT(comValor, 0);
}

}  // namespace module_oficina_test
}  // namespace
}  // namespace vortaq::shell
