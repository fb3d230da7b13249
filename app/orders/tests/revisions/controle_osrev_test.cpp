// The revision window's controller over the demo shop: each opening mode
// and what its "Salvar" writes (checked by SQL), the products, services and
// expenses, the messages, the distance calculation and the failures.
#include "orders/order/controle_osrev.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "components/databases/vortaq_database.h"
#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "library/values/rtl_errors.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/lock_wait.h"
#include "support/revisoes_teste.h"
#include "support/sinal.h"
#include "testing/child_process.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace controle_osrev_test {

// Drives the revision window's controller as a clerk would: the fixture opens it in a mode, the
// test sets what the searches will return and how the questions will be answered, calls the button
// methods, and reads the tables back with SQL. The fields in campos carry the typed and displayed
// text, while the module's datasets hold the records that the saves draw on. Consulta gives its
// rows as text, with fields split by a bar and a newline after each row, so an empty string means
// no row. The last fixture runs the same window against a database server to test waiting on
// another workstation's transaction.
class OsrevTeste : public RevisaoTeste {};

// Order 2: customer 13 with object 13 (plate HRH1T98), employee 2.
TEST_F(OsrevTeste, ModeZeroTakesTheOrdersCustomerObjectAndEmployeeAndSavesThem) {
  ControleOsrev& j = Janela(0);
  EXPECT_EQ(j.campos.edtcodigo, "13");
  EXPECT_EQ(j.campos.edtplaca, "HRH1T98");
  EXPECT_EQ(j.campos.edtfuncionario, "CARLOS ALBERTO PEÇANHA");
  EXPECT_EQ(j.campos.edtdata, "02/05/2024");
  EXPECT_FALSE(j.btcliente || j.btobjeto || j.btfuncionario);
  EXPECT_FALSE(j.setas_dados);
  EXPECT_EQ(j.pagina, pgdados);
  // The flags are indexed by the page constants, as visivel[pgcalculo] further down shows. Mode 0
  // hides the last two pages, and the last of all is the one that mode 3 shows alone.
  EXPECT_EQ(j.visivel, (std::array<bool, 6>{true, true, true, true, false, false}));
  // The tabs do not move the page outside mode 2.
  EXPECT_FALSE(j.troca_pagina(pgprodutos));
  EXPECT_EQ(j.pagina, pgdados);

  // The apostrophe checks that the description is quoted when it goes into the statement; left as
  // it is, it would end the SQL literal early.
  j.campos.edtdescricao = "TROCA D'ÓLEO";
  j.salva();
  EXPECT_EQ(j.pagina, pgprodutos);
  // The demo shop holds revisions 1 to 3, so the new one is 4, and the query must stand on it for
  // the products page that opens next.
  EXPECT_EQ(modulo->qrosrev->FieldByName("nro")->AsInteger(), 4);
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  // A second save makes a further revision.
  j.salva();
  janela.reset();
  EXPECT_EQ(Consulta("select nro,codigo,objeto,data,descricao,funcionario from osrev where nro>3"),
            "4|13|13|02/05/2024|TROCA D'ÓLEO|2\n5|13|13|02/05/2024|TROCA D'ÓLEO|2\n");
}

TEST_F(OsrevTeste, ModeOneStartsEmptyAndTakesTheUsersChoices) {
  ControleOsrev& j = Janela(1);
  EXPECT_EQ(j.campos.edtcodigo, "");
  EXPECT_EQ(j.campos.edtplaca, "");
  EXPECT_EQ(j.campos.edtfuncionario, "");
  EXPECT_TRUE(j.btcliente && j.btobjeto && j.btfuncionario);
  buscas.objeto_ = 5;
  // Choosing the object is enough to fill the customer as well: object 5 brings its plate and the
  // code of customer 5.
  j.escolhe_objeto();
  EXPECT_EQ(j.campos.edtplaca, "TOI7Z32");
  EXPECT_EQ(j.campos.edtcodigo, "5");
  // With car and customer both there, the customer search does not open.
  j.escolhe_cliente();
  buscas.funcionario_ = 4;
  j.escolhe_funcionario();
  EXPECT_EQ(j.campos.edtfuncionario, "LUCIANA FERRÃO");
  j.campos.edtdata = "15/06/2024";
  j.campos.edtdescricao = "ALINHAMENTO";
  j.salva();
  // The register holds the searches and messages in the order they came. The missing "busca
  // cliente" is the proof that the refused choice never reached the search.
  EXPECT_EQ(portas.registro, (std::vector<std::string>{"busca objeto",
                                                       "mensagem1:Carro e cliente já definidos!",
                                                       "busca funcionario"}));
  janela.reset();
  EXPECT_EQ(Consulta("select * from osrev where nro=4"), "4|5|5|15/06/2024|ALINHAMENTO|4\n");
}

TEST_F(OsrevTeste, TheCustomerSearchSkipsCustomerOneAndFillsCodeAndName) {
  ControleOsrev& j = Janela(1);
  buscas.cliente_ = 1;
  j.escolhe_cliente();
  EXPECT_EQ(j.campos.edtcodigo, "");
  // The refused choice must leave nothing behind: a second search on the same window takes
  // customer 7 normally.
  buscas.cliente_ = 7;
  j.escolhe_cliente();
  EXPECT_EQ(j.campos.edtcodigo, "7");
  EXPECT_FALSE(j.campos.edtnome.empty());
}

// An empty object or employee leaves a hole in the statement: the engine's
// error is raised and nothing is written.
TEST_F(OsrevTeste, AnEmptyObjectOrEmployeeIsRefusedByTheEngineAndNothingIsWritten) {
  for (const char* falta : {"objeto", "funcionario"}) {
    SCOPED_TRACE(falta);
    const std::string antes = Foto({"osrev"});
    ControleOsrev& j = Janela(1);
    buscas.objeto_ = 5;
    j.escolhe_objeto();
    buscas.funcionario_ = 4;
    j.escolhe_funcionario();
    // Both choices were made above, so closing one table takes away just that value and each pass
    // tests a single gap. The save reads the object and the employee from these tables, not from
    // the text still in the fields.
    components::TVORTAQTable& t =
        std::string(falta) == "objeto" ? *modulo->tblobjetos : *modulo->tblfunc;
    t.Close();
    j.campos.edtdescricao = "X";
    EXPECT_ANY_THROW(j.salva());
    EXPECT_FALSE(modulo->dbdados->InTransaction());
    // A successful save moves on to pgprodutos, so staying on pgdados shows that the window did
    // not go ahead after the error.
    EXPECT_EQ(j.pagina, pgdados);
    janela.reset();
    EXPECT_EQ(Foto({"osrev"}), antes);
  }
}

TEST_F(OsrevTeste, ModeTwoShowsTheRevisionAndUpdatesItWithTheStatementRunTogether) {
  ControleOsrev& j = Janela(2, 2);
  EXPECT_EQ(j.campos.edtdata, "21/07/2024");
  EXPECT_EQ(j.campos.edtcodigo, "3");
  EXPECT_EQ(j.campos.edtplaca, "XZI0Z02");
  EXPECT_EQ(j.campos.edtfuncionario, "CARLOS ALBERTO PEÇANHA");
  EXPECT_EQ(j.campos.edtdescricao, "REVISÃO DOS 10.000 KM");
  EXPECT_FALSE(j.btcliente || j.btobjeto);
  EXPECT_TRUE(j.btfuncionario);
  EXPECT_TRUE(j.setas_dados);
  EXPECT_TRUE(j.troca_pagina(pgservicos));
  EXPECT_EQ(j.pagina, pgservicos);
  // Even in mode 2, where the tabs work, the contact page stays out of reach.
  EXPECT_FALSE(j.troca_pagina(pgcontato));
  buscas.funcionario_ = 6;
  j.escolhe_funcionario();
  j.campos.edtdata = "01/08/2024";
  j.campos.edtdescricao = "REVISÃO 'GERAL'";
  j.salva();
  // After the update the query is narrowed to the saved revision, hence the single record. Trim
  // keeps any line break around the statement's text out of the comparison.
  EXPECT_EQ(shell::Trim(modulo->qrosrev->SQL()->Text()), "select * from osrev where nro=2");
  EXPECT_EQ(modulo->qrosrev->RecordCount(), 1);
  janela.reset();
  // Revisions 1 and 3 come back as they were, so the update is limited to number 2. In that row
  // the date, description and employee change, while customer 3 and object 3 stay.
  EXPECT_EQ(Consulta("select * from osrev"),
            "1|2|2|20/07/2024|REVISÃO DOS 10.000 KM|2\n"
            "2|3|3|01/08/2024|REVISÃO 'GERAL'|6\n"
            "3|4|4|22/07/2024|REVISÃO DOS 10.000 KM|2\n");
}

TEST_F(OsrevTeste, ModeThreeShowsOnlyTheCustomersContact) {
  // Customer 3 is the one on revision 2, which the window opens below; the contact is set here so
  // that the expected phone and e-mail are known.
  Sql("update cliente set fone='(81) 3333-4444',email='c3@exemplo.com.br' where codigo=3");
  ControleOsrev& j = Janela(3, 2);
  EXPECT_EQ(j.visivel, (std::array<bool, 6>{false, false, false, false, false, true}));
  EXPECT_EQ(j.pagina, pgcontato);
  EXPECT_FALSE(j.campos.edtcontatonome.empty());
  EXPECT_EQ(j.campos.edtcontatofone, "(81) 3333-4444");
  EXPECT_EQ(j.campos.edtcontatoemail, "c3@exemplo.com.br");
  EXPECT_FALSE(j.troca_pagina(pgdados));
}

// Order 2 arranged with two material lines, one labour line and no expense.
TEST_F(OsrevTeste, ModeFourCopiesTheOrdersLinesIntoTheNewRevision) {
  Sql("delete from os1 where numero=2");
  Sql("delete from os2 where numero=2");
  Sql("delete from os5 where numero=2");
  // The doubled apostrophe is SQL's way of storing one. The copy reads PASTILHA D'AGUA back from
  // the table and has to quote it again for its own insert.
  Sql("update produtos set descricao='PASTILHA D''AGUA' where codigo=3");
  // A fractional quantity checks that 2.5 survives the copy with its decimal part.
  Sql("insert into os1 (numero,codigo,qtde) values(2,3,2.5)");
  Sql("insert into os1 (numero,codigo,qtde) values(2,4,4)");
  Sql("insert into os2 (numero,codigomo,descricao) values(2,5,'TROCA DE PASTILHAS')");
  ControleOsrev& j = Janela(4);
  j.campos.edtdescricao = "COMPLETA";
  j.salva();
  // osrev1 also holds the lines of older revisions, so a count of two means that the table shows
  // just those of the new one.
  EXPECT_EQ(modulo->tblosrev1->RecordCount(), 2);
  janela.reset();
  // The lines put into os1 had no description, so these texts come from the products table. The
  // labour line below keeps the text stored in os2.
  EXPECT_EQ(Consulta("select * from osrev1 where nro=4"),
            "4|3|2.5|PASTILHA D'AGUA\n4|4|4|VELA DE IGNIÇÃO\n");
  EXPECT_EQ(Consulta("select * from osrev2 where nro=4"), "4|5|TROCA DE PASTILHAS\n");
  EXPECT_EQ(Consulta("select * from osrev3 where nro=4"), "");
}

// The expenses table gone: the copy fails after the products and services
// were written, and neither they nor the revision remain.
TEST_F(OsrevTeste, AFailureInTheMiddleOfModeFoursCopyLeavesNothingCopied) {
  // osrev3 is left out of the picture because it is dropped on the next line and could not be read
  // afterwards.
  const std::string antes = Foto({"osrev", "osrev1", "osrev2"});
  Sql("drop table osrev3");
  shell::Tdm& dm = Abre(9);
  // The controller is built by hand and never activated, so the date and the open tables that the
  // save needs have to be supplied here.
  janela = std::make_unique<ControleOsrev>(dm, PortasRevisao());
  janela->tipoabertura = 4;
  // The window's activation reopens the expenses, which are gone; the lines
  // are what matter here.
  janela->campos.edtdata = "02/05/2024";
  dm.tblobjetos->Open();
  dm.tblfunc->Open();
  // The order must have a line of all three kinds. Without an expense there would be nothing to
  // write to the dropped table, and the test would not reach the failure it is about.
  for (components::TVORTAQTable* t : {dm.tblos1, dm.tblos2, dm.tblos5}) {
    t->Open();
    ASSERT_FALSE(t->IsEmpty());
  }
  EXPECT_ANY_THROW(janela->salva());
  EXPECT_FALSE(dm.dbdados->InTransaction());
  janela.reset();
  EXPECT_EQ(Foto({"osrev", "osrev1", "osrev2"}), antes);
}

TEST_F(OsrevTeste, ProductsAreAddedAndADeleteRemovesEveryLineOfTheProduct) {
  ControleOsrev& j = Janela(2, 1);
  buscas.produto_ = 3;
  j.novo_produto();
  EXPECT_EQ(j.campos.edtqtde, "1,00");
  EXPECT_FALSE(j.campos.edtdescprod.empty());
  // The field takes a decimal comma, and the table below must show 2.5.
  j.campos.edtqtde = "2,5";
  j.salva_produto();
  EXPECT_EQ(j.campos.edtref, "");
  EXPECT_EQ(j.campos.edtqtde, "");
  // The search still returns product 3, so this adds the same product again with the default
  // quantity. The result is a second line, not a larger quantity on the first.
  j.novo_produto();
  j.salva_produto();
  EXPECT_EQ(Consulta("select codigo,qtde from osrev1 where nro=1"), "2|1\n3|2.5\n3|1\n");

  ControleOsrev& k = Janela(2, 1);
  // The delete works from the current line, so the cursor is put on product 3 first. It stands on
  // one of that product's two lines, yet both are gone afterwards.
  modulo->tblosrev1->Locate("codigo", db::Variant(3), {});
  // The answers are used up in order: the first call gets no, the second yes.
  portas.respostas = {false, true};
  k.apaga_produto();  // no: nothing goes
  k.apaga_produto();
  janela.reset();
  EXPECT_EQ(Consulta("select codigo,qtde from osrev1 where nro=1"), "2|1\n");
  EXPECT_EQ(portas.registro.back(), "mensagem1:Deseja excluir o produto?");
}

TEST_F(OsrevTeste, DeletingFromAnEmptyListSaysThereIsNothingToDelete) {
  Sql("delete from osrev1");
  Sql("delete from osrev2");
  Sql("delete from osrev3");
  ControleOsrev& j = Janela(2, 1);
  // The question comes before the check for an empty list, so each delete needs a yes before its
  // "nothing to delete" message can appear.
  portas.respostas = {true, true, true};
  j.apaga_produto();
  j.apaga_servico();
  j.apaga_despesa();
  EXPECT_EQ(portas.registro,
            (std::vector<std::string>{
                "mensagem1:Deseja excluir o produto?", "mensagem0:Não há produto para deletar!",
                "mensagem1:Deseja excluir o serviço?", "mensagem0:Não há serviço para deletar!",
                "mensagem1:Deseja excluir despesa?", "mensagem0:Não há despesa para deletar!"}));
}

TEST_F(OsrevTeste, ServicesAndExpensesAreAddedAndDeleted) {
  ControleOsrev& j = Janela(2, 3);
  j.salva_servico();  // nothing chosen: nothing written
  buscas.servico_ = 9;
  j.novo_servico();
  EXPECT_EQ(j.campos.edtcodserv, "9");
  j.salva_servico();
  EXPECT_EQ(j.campos.edtcodserv, "");
  // The expense field is open just between nova_despesa and salva_despesa, and the save closes it
  // again.
  EXPECT_FALSE(j.campos.despesa_habilitada);
  j.nova_despesa();
  EXPECT_TRUE(j.campos.despesa_habilitada);
  j.campos.edtdespesa = "GUINCHO D'ÁGUA";
  j.salva_despesa();
  EXPECT_FALSE(j.campos.despesa_habilitada);
  // The first row was there already. One new row, and no more, also confirms that the save with
  // nothing chosen wrote nothing.
  EXPECT_EQ(Consulta("select codigo,descricao from osrev2 where nro=3"),
            "1|TROCA DE ÓLEO E FILTRO\n9|TROCA DE CORREIA DENTADA\n");
  EXPECT_EQ(Consulta("select descricao from osrev3 where nro=3"), "LAVAGEM\nGUINCHO D'ÁGUA\n");

  ControleOsrev& k = Janela(2, 3);
  modulo->tblosrev2->Locate("codigo", db::Variant(9), {});
  modulo->tblosrev3->Locate("descricao", db::Variant(std::string("GUINCHO D'ÁGUA")), {});
  portas.respostas = {true, true};
  k.apaga_servico();
  k.apaga_despesa();
  janela.reset();
  EXPECT_EQ(Consulta("select codigo from osrev2 where nro=3"), "1\n");
  EXPECT_EQ(Consulta("select descricao from osrev3 where nro=3"), "LAVAGEM\n");
}

// The clock stands at 02/05/2024 14:03:09.
TEST_F(OsrevTeste, TheDistanceCalculationGivesTheDaysAndTheDate) {
  // Period 0 counts the distance per day, 1 per week and 2 per month of 30 days. So 700 a week is
  // 100 a day, and 1000 km take 10 days, from 02/05 to 12/05.
  struct Caso {
    int periodo;
    const char *km, *revisao;
    double soma;
    const char* dia;
  };
  // The days are added to the clock's date and time, and 14:03:09 is about 0.585 of a day. Adding
  // 0.15 gives 0.735, still the same day; adding 0.45 gives 1.035, the next day. The last case is
  // 20000 / 50.017 = 399.87 days, which with the time passes 400 and lands on 06/06/2025.
  const Caso casos[] = {
      {0, "100", "1000", 10, "12/05/2024"},
      {1, "700", "1000", 10, "12/05/2024"},
      {2, "3000", "1000", 10, "12/05/2024"},
      {1, "70", "1,5", 0.15, "02/05/2024"},
      // Beyond midnight by the time of day.
      {0, "1000", "450", 0.45, "03/05/2024"},
      {2, "1500,5", "20000", 20000 / (1500.5 / 30), "06/06/2025"},
  };
  ControleOsrev& j = Janela(1);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.km);
    // Opening the calculation again must clear the previous result, so the label is checked on
    // each pass before anything is typed.
    j.calculo_km();
    EXPECT_EQ(j.pagina, pgcalculo);
    EXPECT_TRUE(j.visivel[pgcalculo]);
    EXPECT_EQ(j.campos.lblresultado, "A ser definido");
    j.escolhe_periodo(c.periodo);
    j.campos.edtkm = c.km;
    j.campos.edtkmrevisao = c.revisao;
    j.calcula();
    EXPECT_NEAR(j.soma, c.soma, 1e-9);
    EXPECT_EQ(j.campos.lblresultado, c.dia);
    // Taking the date also closes the calculation: the page is hidden and the window returns to
    // the data page.
    j.usa_data_calculada();
    EXPECT_EQ(j.campos.edtdata, c.dia);
    EXPECT_EQ(j.pagina, pgdados);
    EXPECT_FALSE(j.visivel[pgcalculo]);
  }
  EXPECT_EQ(j.campos.lblkm, "KMs por mês");
}

TEST_F(OsrevTeste, BadDistancesRaiseAndKeepTheEarlierDate) {
  ControleOsrev& j = Janela(1);
  j.calculo_km();
  j.calcula();  // no choice: nothing computed
  EXPECT_EQ(j.campos.lblresultado, "A ser definido");
  j.escolhe_periodo(1);
  j.campos.edtkm = "700";
  j.campos.edtkmrevisao = "1000";
  j.calcula();
  const double data = j.data;
  struct Caso {
    const char *km, *revisao;
  };
  // In order: an empty distance, letters O in place of zeros, a zero that would be divided by, and
  // a revision distance that is no number.
  for (const Caso& c : {Caso{"", "1000"}, Caso{"7OO", "1000"}, Caso{"0", "1000"},
                        Caso{"700", "abc"}}) {
    SCOPED_TRACE(c.km);
    j.campos.edtkm = c.km;
    j.campos.edtkmrevisao = c.revisao;
    EXPECT_THROW(j.calcula(), std::runtime_error);
    EXPECT_EQ(j.data, data);
  }
  // The earlier good calculation gave 10 days, that is 12/05/2024; choosing a date replaces it
  // with 02/05/2024.
  j.escolhe_data();
  EXPECT_EQ(j.campos.edtdata, "02/05/2024");
}

TEST(DiasDeData, DayCountsRoundTripAndMatchTheCalendar) {
  // Day 0 is 30/12/1899, as in Delphi's TDateTime, so 31/12/1899 is 1 and 01/01/1900 is 2.
  EXPECT_EQ(dias_de_data({1899, 12, 30}), 0);
  EXPECT_EQ(dias_de_data({1900, 1, 1}), 2);
  EXPECT_EQ(dias_de_data({2024, 5, 2}), 45414);
  // The range runs from before year 1 to past year 9999. The added 0.75 must be dropped downwards
  // on both sides of zero: -699999.25 belongs to day -700000, while cutting towards zero would
  // give -699999.
  for (double d = -700000; d < 3000000; d += 997) {
    const shell::Data x = data_de_dias(d + 0.75);
    EXPECT_EQ(dias_de_data(x), d);
  }
}

// The same shop reached through a database server, whatever the
// environment asks.
class OsrevServidaTeste : public RevisaoTeste {
 protected:
  void SetUp() override {
    const char* antes = std::getenv("VORTAQ_APP_SOBRE_SERVIDOR");
    // The value is copied because setenv may invalidate the pointer that getenv returned. An
    // absent variable is kept apart from an empty one, so that it can be unset again.
    const std::optional<std::string> valor =
        antes != nullptr ? std::optional<std::string>(antes) : std::nullopt;
    // This has to come before the base SetUp, which prepares the shop, and it is put back straight
    // after so that other tests see the environment they were started with.
    setenv("VORTAQ_APP_SOBRE_SERVIDOR", "1", 1);
    RevisaoTeste::SetUp();
    if (valor) {
      setenv("VORTAQ_APP_SOBRE_SERVIDOR", valor->c_str(), 1);
    } else {
      unsetenv("VORTAQ_APP_SOBRE_SERVIDOR");
    }
  }
};

// Another workstation holds the shop's transaction (its change to a line
// of revision 1 not yet committed) while this one adds a product to that
// revision: the add waits only briefly, the waiting window shows, and
// giving up ends it at once with the clerk's Portuguese message, nothing
// written and no transaction left open.
TEST_F(OsrevServidaTeste,
       AProductAddedWhileAnotherWorkstationHoldsTheDataEndsPromptlyInPortuguese) {
  ASSERT_NE(servidor, nullptr);
  // The shop and the components are shut down before the child starts, and each process then
  // initialises its own, so that no connection is shared between them.
  Para();
  loja->Close();
  components::FinalizeComponentsUnit();
  Sinal segura, solta;
  const pid_t outra = vortaq::testing::StartChild([&] {
    components::InitializeComponentsUnit();
    {
      shell::Tdm m(nullptr, [](std::exception_ptr e) { std::rethrow_exception(e); });
      m.dbdados->StartTransaction();
      m.qru->SetSQLText("update osrev1 set qtde=9 where nro=1");
      m.qru->ExecSQL();
      // The signal goes out after the update has run, when the transaction already holds the line;
      // the child then keeps it open until the parent has made its checks.
      segura.da();
      solta.espera();
      m.dbdados->Commit(true);
    }
    components::FinalizeComponentsUnit();
    return 0;
  });
  // Without this wait the parent could add its product before the other transaction exists, and
  // there would be nothing to wait for.
  segura.espera();
  components::InitializeComponentsUnit();
  ControleOsrev& j = Janela(2, 1);
  buscas.produto_ = 3;
  j.novo_produto();
  ui::ScriptedModalRunner janelas;
  // The script expects the waiting window and presses its give-up button. Any other window would
  // make the reference cast throw.
  janelas.Expect([](ui::TForm& f) { dynamic_cast<shell::Tfrmesperatrava&>(f).btdesiste->Click(); });
  const auto inicio = std::chrono::steady_clock::now();
  try {
    j.salva_produto();
    ADD_FAILURE() << "the product was added";
  } catch (const shell::EDadosEmUso& e) {
    EXPECT_STREQ(e.what(), shell::kDadosEmUso);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  EXPECT_EQ(janelas.Shown, std::vector<std::string>{"frmesperatrava"});
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  // The other transaction is released only now, so the add above cannot have ended because the
  // lock went away.
  solta.da();
  EXPECT_EQ(vortaq::testing::FinishChild(outra), 0);
  janela.reset();
  // The 9 is the other workstation's change, committed after the release; product 3 is absent
  // because the add was given up.
  EXPECT_EQ(Consulta("select codigo,qtde from osrev1 where nro=1"), "2|9\n");
}

}  // namespace controle_osrev_test
}  // namespace
}  // namespace vortaq::orders::testing
