// The whole program over the demo shop: the main window's first activation
// reminds a revision due this week, and the list's "F7" opens the order
// window on a new order filled from it.
#include <gtest/gtest.h>

#include "orders/windows/frmos.h"
#include "orders/windows/revisions/frmrevisoes.h"
#include "program/window/frmprinc.h"
#include "program/window/janelas_programa.h"
#include "shell/module/dm.h"
#include "program/start/programa.h"
#include "rules/dates.h"
#include "rules/sql/sql_lit.h"
#include "support/oficina_os.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/keys.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::orders::testing {
namespace {
namespace programa_revisoes_test {

using namespace vortaq::ui;

class ProgramaRevisoesTeste : public OrdemTeste {};

TEST_F(ProgramaRevisoesTeste, TheFirstActivationRemindsAndF7OpensTheOrderFromTheRevision) {
  // A remote workstation's main window asks the peer file service on the
  // server's machine first, which these tests do not run.
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  const shell::Data hoje = shell::hoje();
  Sql("update configos set alerta_revisao=2,osrev_sempre=false,dt_ultima_abert_os=null");
  Sql("update osrev set data=" + shell::SqlLit::date(shell::soma_dias(hoje, 3)) + " where nro=2");
  std::string objeto = Consulta("select objeto from osrev where nro=2");
  objeto.pop_back();
  std::string placa = Consulta("select id1 from objeto where codigo=" + objeto);
  placa.pop_back();
  ASSERT_FALSE(placa.empty());
  Para();
  loja->Close();
  shell::define_senhas(loja->LocalFolder(), false);
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmrevisoes&>(f);
    EXPECT_FALSE(j.cbparar->Visible());
    EXPECT_EQ(j.graderevisoes->CellText(0, 3), "REVISÃO DOS 10.000 KM");
    EXPECT_EQ(j.graderevisoes->CellText(1, 3), "");
    // The plate is looked up before any revision window was opened.
    EXPECT_EQ(j.graderevisoes->CellText(0, 2), placa);
    ASSERT_EQ(j.ActiveControl(), j.graderevisoes);
    j.SendKey(VK_F7);
  });
  roteiro.Expect([&](TForm& f) {
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "Deseja excluir a revisão após terminada a edição da OS");
    a.btok->Click();
  });
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmos&>(f);
    EXPECT_EQ(j.edtnumero->Text(), "");
    EXPECT_EQ(j.edtcodigo->Text(), "3");
    j.btvolta->Click();
  });
  shell::OpcoesPrograma opcoes;
  auto programa = std::make_unique<shell::Programa>(opcoes);
  programa->mostra();
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  EXPECT_TRUE(programa->principal().apagarev);
  programa->principal().Close();
  programa.reset();
  EXPECT_EQ(Consulta("select dt_ultima_abert_os from configos"), shell::texto_data(hoje) + "\n");
  // No order was saved: the revision stays although its deletion was asked.
  EXPECT_EQ(Consulta("select count(*) from osrev where nro=2"), "1\n");
}

// Asked to go once the order is edited, the revision goes when the new order
// is saved, with its lines.
TEST_F(ProgramaRevisoesTeste, TheRevisionAskedToGoIsDeletedOnceTheNewOrderIsSaved) {
  // A remote workstation's main window asks the peer file service on the
  // server's machine first, which these tests do not run.
  if (servidor) GTEST_SKIP() << "the whole program over a server needs the peer file service";
  const shell::Data hoje = shell::hoje();
  Sql("update configos set alerta_revisao=2,osrev_sempre=false,dt_ultima_abert_os=null");
  Sql("update osrev set data=" + shell::SqlLit::date(shell::soma_dias(hoje, 3)) + " where nro=2");
  Sql("insert into osrev1 (nro,codigo,qtde) values (2,9001,1)");
  const std::string ordens = Consulta("select count(*) from os");
  Para();
  loja->Close();
  shell::define_senhas(loja->LocalFolder(), false);
  ScriptedModalRunner roteiro;
  roteiro.Expect([&](TForm& f) { dynamic_cast<Tfrmrevisoes&>(f).SendKey(VK_F7); });
  roteiro.Expect([&](TForm& f) { dynamic_cast<Tfrmalerta&>(f).btok->Click(); });
  roteiro.Expect([&](TForm& f) {
    auto& j = dynamic_cast<Tfrmos&>(f);
    EXPECT_EQ(j.edtcodigo->Text(), "3");
    j.btsalva->Click();
    EXPECT_NE(j.edtnumero->Text(), "");
    j.btvolta->Click();
  });
  shell::OpcoesPrograma opcoes;
  auto programa = std::make_unique<shell::Programa>(opcoes);
  programa->mostra();
  EXPECT_TRUE(roteiro.Failures.empty()) << roteiro.Failures.front();
  EXPECT_EQ(roteiro.Pending(), 0);
  programa->principal().Close();
  programa.reset();
  EXPECT_NE(Consulta("select count(*) from os"), ordens);
  EXPECT_EQ(Consulta("select count(*) from osrev where nro=2"), "0\n");
  EXPECT_EQ(Consulta("select count(*) from osrev1 where nro=2"), "0\n");
}

}  // namespace programa_revisoes_test
}  // namespace
}  // namespace vortaq::orders::testing
