// The revisions list over the demo shop (its searches, filters, deletes and
// the new order from a revision) and the reminder rule: the due period
// against Python's datetime over a grid of days, and the activations of the
// main window in both reminder modes.
#include "orders/order/controle_revisoes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "components/databases/vortaq_database.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "rules/sql/sql_lit.h"
#include "support/revisoes_teste.h"

namespace vortaq::orders::testing {
namespace {
namespace controle_revisoes_test {

// Runs the revisions list and the reminder that opens it, with this recorder standing in for the
// windows they would show, so that a test compares plain text such as "revisao:2:3". The first
// fixture builds and activates the list over the demo shop and reads its result from the module's
// query. The reminder fixture builds on it, dating the revisions around a fixed today and calling
// the activation as the main window would. The due period itself is compared with the output of a
// Python script.
struct JanelasGravadas final : JanelasRevisoes, LembreteRevisoes {
  void revisao(int modo, int nro) override {
    registro.push_back("revisao:" + std::to_string(modo) + ":" + std::to_string(nro));
  }
  void nova_os(int nro, bool apagarev) override {
    registro.push_back("nova os:" + std::to_string(nro) + (apagarev ? ":apagar" : ":manter"));
  }
  void abre_lista(bool sempre) override {
    registro.push_back(std::string("lista") + (sempre ? ":sempre" : ""));
  }
  std::vector<std::string> registro;
};

class RevisoesTeste : public RevisaoTeste {
 protected:
  // The two reminder fields are set before ativa, which reads them to decide whether to load every
  // revision or keep the caller's list, and whether the stop box shows.
  ControleRevisoes& Lista(int alerta = 0, bool sempre = false) {
    shell::Tdm& dm = Abre(0);
    lista = std::make_unique<ControleRevisoes>(dm, PortasRevisao(), janelas);
    lista->alerta_revisao = alerta;
    lista->alerta_sempre = sempre;
    lista->ativa();
    return *lista;
  }
  // The numbers of the revisions listed, in order.
  std::string Listadas() {
    std::string r;
    db::TDataSet& q = *modulo->qrosrev;
    // The walk leaves the query at its end, so a test that then acts on the current revision has
    // to locate it again.
    for (q.First(); !q.Eof(); q.Next()) r += q.FieldByName("nro")->AsString() + " ";
    return r;
  }
  void TearDown() override {
    // The list works on the module owned by the base fixture, so it goes first.
    lista.reset();
    RevisaoTeste::TearDown();
  }
  // Declared before the list, which is handed this object, and therefore destroyed after it.
  JanelasGravadas janelas;
  std::unique_ptr<ControleRevisoes> lista;
};

TEST_F(RevisoesTeste, FromTheUtilitiesEveryRevisionIsListedByDate) {
  // Moving revision 3 to January makes the order by date differ from the order by number.
  Sql("update osrev set data='2024-01-10' where nro=3");
  ControleRevisoes& l = Lista();
  EXPECT_EQ(Listadas(), "3 1 2 ");
  EXPECT_FALSE(l.parar_visivel);
  EXPECT_EQ(l.campos.edtde, "01/01/1800");
  EXPECT_EQ(l.campos.edtate, "31/12/2099");
}

TEST_F(RevisoesTeste, AsAReminderTheListKeepsWhatTheCallerLoaded) {
  shell::Tdm& dm = Abre(0);
  dm.qrosrev->SetSQLText("select * from osrev where nro=2");
  dm.qrosrev->Open();
  for (bool sempre : {false, true}) {
    lista = std::make_unique<ControleRevisoes>(dm, PortasRevisao(), janelas);
    lista->alerta_revisao = 1;
    lista->alerta_sempre = sempre;
    // A customer left over from an earlier search must not survive the activation, which sets it
    // back to 0.
    lista->codigocli = 9;
    lista->ativa();
    EXPECT_EQ(Listadas(), "2 ");
    EXPECT_EQ(lista->parar_visivel, sempre);
    EXPECT_EQ(lista->codigocli, 0);
    // The product lines follow the listed revision: revision 2 has one.
    EXPECT_EQ(modulo->tblosrev1->RecordCount(), 1);
  }
}

// Customer 3 owns revision 2; customer 2 revision 1.
TEST_F(RevisoesTeste, ASearchByCustomerIsForgottenByTheNextSearch) {
  ControleRevisoes& l = Lista();
  buscas.cliente_ = 3;
  l.escolhe_cliente();
  EXPECT_EQ(l.codigocli, 3);
  EXPECT_EQ(l.campos.edtcodcli, "3");
  l.campos.edtde = "01/07/2024";
  l.campos.edtate = "21/07/2024";
  // The typed dates become year-first literals, and both ends of the period count. The text is
  // compared exactly, line breaks and the missing space before "order" included.
  EXPECT_EQ(l.sql_busca(),
            "select * from osrev where\n codigo=3\n and data>='2024-07-01' and "
            "data<='2024-07-21'order by data");
  l.buscar();
  EXPECT_EQ(Listadas(), "2 ");
  // The search uses up the customer's code but leaves the name on display, so the next statement
  // has no customer condition even though the field is still filled.
  EXPECT_EQ(l.codigocli, 0);
  EXPECT_FALSE(l.campos.edtnomecli.empty());
  EXPECT_EQ(l.sql_busca(),
            "select * from osrev where data>='2024-07-01' and data<='2024-07-21'order by data");
  l.buscar();
  // The same period without the customer also brings revision 1, of 20/07; revision 3, of 22/07,
  // falls after its end.
  EXPECT_EQ(Listadas(), "1 2 ");
  // A bad date is the conversion error; the list stays.
  l.campos.edtde = "32/07/2024";
  EXPECT_ANY_THROW(l.buscar());
  EXPECT_EQ(Listadas(), "1 2 ");
}

TEST_F(RevisoesTeste, ClearingTheFiltersListsEverything) {
  ControleRevisoes& l = Lista();
  buscas.cliente_ = 3;
  l.escolhe_cliente();
  l.campos.edtde = "21/07/2024";
  l.buscar();
  l.limpar_filtros();
  EXPECT_EQ(l.codigocli, 0);
  EXPECT_EQ(l.campos.edtcodcli, "");
  EXPECT_EQ(l.campos.edtnomecli, "");
  // Clearing does not empty the dates but sets them to a very wide period, which keeps them valid
  // for the search made below.
  EXPECT_EQ(l.campos.edtde, "31/12/1899");
  EXPECT_EQ(l.campos.edtate, "31/12/9999");
  EXPECT_EQ(shell::Trim(modulo->qrosrev->SQL()->Text()), "select * from osrev order by data");
  EXPECT_EQ(Listadas(), "1 2 3 ");
  // The widest period still searches.
  l.buscar();
  EXPECT_EQ(Listadas(), "1 2 3 ");
}

TEST_F(RevisoesTeste, DeletingARevisionTakesItsLinesInOneTransaction) {
  const std::vector<std::string> tabelas = {"osrev", "osrev1", "osrev2", "osrev3"};
  const std::string antes = Foto(tabelas);
  ControleRevisoes& l = Lista();
  modulo->qrosrev->Locate("nro", db::Variant(2), {});
  portas.respostas = {false};
  l.apagar();
  EXPECT_EQ(Listadas(), "1 2 3 ");
  // Listing the numbers moved the query to its end, so revision 2 is made current again before the
  // delete is confirmed.
  modulo->qrosrev->Locate("nro", db::Variant(2), {});
  portas.respostas = {true};
  l.apagar();
  EXPECT_EQ(Listadas(), "1 3 ");
  EXPECT_FALSE(modulo->dbdados->InTransaction());
  EXPECT_EQ(portas.registro.back(), "mensagem1:Deseja deletar a revisão selecionada ?");
  lista.reset();
  // One row goes from each table: here the service, the product, the revision and the expense, all
  // of revision 2. Nothing is added and the other revisions keep their lines.
  EXPECT_EQ(Diferenca(antes, Foto(tabelas)),
            (std::vector<std::string>{"-2|1|TROCA DE ÓLEO E FILTRO",
                                      "-2|3|1|PASTILHA DE FREIO DIANTEIRA",
                                      "-2|3|3|21/07/2024|REVISÃO DOS 10.000 KM|2", "-2|LAVAGEM"}));
}

// The services table gone: the delete of the revision is undone as well.
TEST_F(RevisoesTeste, AFailedDeleteLeavesTheRevisionWhole) {
  // The services table is missing from the picture because it is dropped next.
  const std::vector<std::string> tabelas = {"osrev", "osrev1", "osrev3"};
  const std::string antes = Foto(tabelas);
  Sql("drop table osrev2");
  shell::Tdm& dm = Abre(0);
  // The list is built without being activated and its query is loaded by hand, so that the error
  // comes from the delete itself.
  lista = std::make_unique<ControleRevisoes>(dm, PortasRevisao(), janelas);
  dm.qrosrev->SetSQLText("select * from osrev where nro=1");
  dm.qrosrev->Open();
  portas.respostas = {true};
  EXPECT_ANY_THROW(lista->apagar());
  EXPECT_FALSE(dm.dbdados->InTransaction());
  lista.reset();
  EXPECT_EQ(Foto(tabelas), antes);
}

TEST_F(RevisoesTeste, TheButtonsOpenTheRevisionWindowAndTheNewOrder) {
  ControleRevisoes& l = Lista();
  modulo->qrosrev->Locate("nro", db::Variant(3), {});
  // A new revision opens in mode 1 with number 0, whatever line is current; changing and contact
  // pass the current number, 3, in modes 2 and 3.
  l.novo();
  l.alterar();
  l.contato();
  portas.respostas = {true};
  l.nova_os();
  EXPECT_TRUE(l.fechar);
  // Answering no still opens the new order. The answer decides just whether the revision is to be
  // deleted afterwards.
  portas.respostas = {false};
  l.nova_os();
  EXPECT_EQ(janelas.registro,
            (std::vector<std::string>{"revisao:1:0", "revisao:2:3", "revisao:3:3",
                                      "nova os:3:apagar", "nova os:3:manter"}));
  EXPECT_EQ(portas.registro.back(),
            "mensagem1:Deseja excluir a revisão após terminada a edição da OS");
}

TEST_F(RevisoesTeste, StoppingTheRemindersStoresTodayOnlyWhenTicked) {
  struct Caso {
    bool sempre, marcado;
    const char* dia;
  };
  // The day is stored when the list was opened in the "always" mode and the box is ticked. The
  // first two cases lack one of the two conditions and must leave the field null.
  for (const Caso& c : {Caso{true, false, "NULL"}, Caso{false, true, "NULL"},
                        Caso{true, true, "02/05/2024"}}) {
    Sql("update configos set dt_ultima_abert_os=null");
    ControleRevisoes& l = Lista(1, c.sempre);
    l.campos.cbparar = c.marcado;
    l.fecha();
    lista.reset();
    EXPECT_EQ(Consulta("select dt_ultima_abert_os from configos"), std::string(c.dia) + "\n");
  }
}

// --- The reminder --------------------------------------------------------------

std::string Iso(const shell::Data& d) { return shell::SqlLit::dateText(d); }

TEST(PeriodoLembrete, TheDuePeriodAndStatementMatchPythonsCalendar) {
  // The quotes keep a path with spaces as one argument for the shell.
  const std::string comando =
      "python3 '" +
      (std::filesystem::path(ORDERS_TESTS_DIR) / "revisions" / "lembrete_revisoes.py").string() +
      "'";
  FILE* p = popen(comando.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string saida;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) saida += buffer;
  // A script that fails ends the test here with its output, before half a list of cases could pass
  // for a whole one.
  ASSERT_EQ(pclose(p), 0) << saida;
  std::istringstream linhas(saida);
  int casos = 0;
  for (std::string l; std::getline(linhas, l); ++casos) {
    std::istringstream c(l);
    std::string campo[5];
    // A line has five fields split by semicolons: today, the setting, the first and last day due,
    // and the statement.
    for (std::string& s : campo) std::getline(c, s, ';');
    const shell::Data hoje{std::stoi(campo[0].substr(0, 4)), std::stoi(campo[0].substr(5, 2)),
                           std::stoi(campo[0].substr(8, 2))};
    const int alerta = std::stoi(campo[1]);
    const auto periodo = periodo_lembrete(alerta, hoje);
    // A dash marks a setting without a period: there must be neither a period nor a statement.
    if (campo[2] == "-") {
      EXPECT_FALSE(periodo) << l;
      EXPECT_EQ(sql_lembrete(alerta, hoje), "") << l;
      continue;
    }
    ASSERT_TRUE(periodo) << l;
    EXPECT_EQ(Iso(periodo->first), campo[2]) << l;
    EXPECT_EQ(Iso(periodo->second), campo[3]) << l;
    EXPECT_EQ(sql_lembrete(alerta, hoje), campo[4]) << l;
  }
  // An empty output would pass through the loop without a single check.
  EXPECT_GT(casos, 0);
}

class LembreteTeste : public RevisoesTeste {
 protected:
  // One activation of the main window; what it opened, then cleared.
  std::vector<std::string> Ativa() {
    // A module already open is used again, so calls in a row act as several activations of one
    // running program.
    shell::Tdm& dm = modulo ? *modulo : Abre(0);
    janelas.registro.clear();
    lembra_revisoes(dm, portas.relogio, janelas);
    return janelas.registro;
  }
  std::string Ultimo() {
    return Consulta("select dt_ultima_abert_os from configos");
  }
  // Today is 02/05/2024: revisions on today - 1, today + 6 and today + 7.
  void SetUp() override {
    // With the dates below, revision 1 is overdue by a day, revision 2 falls on the sixth day
    // after today and revision 3 on the seventh.
    RevisoesTeste::SetUp();
    Sql("update osrev set data='2024-05-01' where nro=1");
    Sql("update osrev set data='2024-05-08' where nro=2");
    Sql("update osrev set data='2024-05-09' where nro=3");
  }
  // The last day is put into the statement as it stands, so a date must bring its own quotes,
  // while null goes without.
  void Configura(int alerta, bool sempre, const std::string& ultimo = "null") {
    Sql("update configos set alerta_revisao=" + std::to_string(alerta) +
        ",osrev_sempre=" + (sempre ? "true" : "false") + ",dt_ultima_abert_os=" + ultimo);
  }
};

TEST_F(LembreteTeste, TheWeekEndsOnTheSixthDayAfterToday) {
  struct Caso {
    int alerta;
    const char* listadas;
  };
  // Setting 2 stops at 08/05 and leaves out revision 3, of 09/05; settings 3 and 4 reach further
  // and include it. Revision 1, already past, is not listed by any of them.
  for (const Caso& c : {Caso{2, "2 "}, Caso{3, "2 3 "}, Caso{4, "2 3 "}}) {
    Configura(c.alerta, true);
    EXPECT_EQ(Ativa(), (std::vector<std::string>{"lista:sempre"}));
    EXPECT_EQ(Listadas(), c.listadas);
    Para();
  }
  Configura(1, true);
  EXPECT_EQ(Ativa(), (std::vector<std::string>{}));
  Para();
  // With setting 1 nothing was due while revision 1 was dated yesterday; moved to today, it is
  // listed.
  Sql("update osrev set data='2024-05-02' where nro=1");
  Configura(1, true);
  EXPECT_EQ(Ativa(), (std::vector<std::string>{"lista:sempre"}));
  EXPECT_EQ(Listadas(), "1 ");
}

TEST_F(LembreteTeste, OnceADayTheFirstActivationStoresTheDayEvenWithNothingDue) {
  Configura(1, false);
  EXPECT_EQ(Ativa(), (std::vector<std::string>{}));
  Para();
  EXPECT_EQ(Ultimo(), "02/05/2024\n");

  // The last reminder was yesterday, so the first activation opens the list and stores today; the
  // following two find today stored and stay quiet.
  Configura(2, false, "'2024-05-01'");
  EXPECT_EQ(Ativa(), (std::vector<std::string>{"lista"}));
  EXPECT_EQ(Ativa(), (std::vector<std::string>{}));
  EXPECT_EQ(Ativa(), (std::vector<std::string>{}));
  Para();
  EXPECT_EQ(Ultimo(), "02/05/2024\n");
}

TEST_F(LembreteTeste, EveryActivationRemindsUntilTheListIsClosedWithStopTicked) {
  Configura(2, true, "'2024-05-01'");
  EXPECT_EQ(Ativa(), (std::vector<std::string>{"lista:sempre"}));
  // In this mode opening the list does not store the day, so the second activation reminds again.
  EXPECT_EQ(Ativa(), (std::vector<std::string>{"lista:sempre"}));
  // The list as the reminder opens it, closed with the box ticked.
  lista = std::make_unique<ControleRevisoes>(*modulo, PortasRevisao(), janelas);
  lista->alerta_revisao = 1;
  lista->alerta_sempre = true;
  lista->ativa();
  lista->campos.cbparar = true;
  lista->fecha();
  lista.reset();
  // Closing with the box ticked stored today, and that silences even the "always" mode for the
  // rest of the day.
  EXPECT_EQ(Ativa(), (std::vector<std::string>{}));
  Para();
  EXPECT_EQ(Ultimo(), "02/05/2024\n");
}

TEST_F(LembreteTeste, NoSettingNeverRemindsNorStoresTheDay) {
  // These values lie outside the settings 1 to 4 used above. In both modes they open nothing, and
  // unlike setting 1 with nothing due they leave the day null.
  for (int alerta : {0, 5, 180}) {
    for (bool sempre : {false, true}) {
      Configura(alerta, sempre);
      EXPECT_EQ(Ativa(), (std::vector<std::string>{})) << alerta;
      Para();
      EXPECT_EQ(Ultimo(), "NULL\n");
    }
  }
}

}  // namespace controle_revisoes_test
}  // namespace
}  // namespace vortaq::orders::testing
