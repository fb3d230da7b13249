// The data module's remote start against a database server serving the
// workstation's shop: the shop's rows read and written through the server,
// and the errors a workstation shows when the server cannot be used.
#include <gtest/gtest.h>

#include <string>

#include "components/tables/vortaq_table.h"
#include "shell/settings/servidor_banco.h"
#include "shell/testing/servidor_loja.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {

class RemoteStartTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    servidor = std::make_unique<ServidorLoja>();
  }
  void TearDown() override {
    ModuleTest::TearDown();
    servidor.reset();
  }
  std::unique_ptr<ServidorLoja> servidor;
};

TEST_F(RemoteStartTest, ReadsAndWritesTheShopThroughTheServer) {
  RunShop("INSERT INTO cliente (codigo, nome) VALUES (7, 'JOÃO D''ÁVILA');");
  aponta_servidor(Work(), servidor->serve(Dados()));
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(m.sessao->SessionType(), components::stRemote);
  EXPECT_TRUE(m.sessao->Active());
  EXPECT_TRUE(m.dbdados->Connected());
  EXPECT_TRUE(m.tbllistaserv->Active());

  m.tblcli->Open();
  ASSERT_TRUE(m.tblcli->Locate("codigo", db::Variant(7), {}));
  EXPECT_EQ(m.tblcli->FieldByName("nome")->AsString(), "JOÃO D'ÁVILA");
  m.tblcli->Edit();
  m.tblcli->FieldByName("nome")->SetAsString("JOÃO DE ÁVILA");
  m.tblcli->Post();
  Stop();

  // On disk, as a local session reads the folder.
  shop::ShopDatabase loja(Dados());
  EXPECT_EQ(loja.Dump("SELECT codigo, nome FROM cliente"), "7|JOÃO DE ÁVILA\n");
}

// Each way the server can refuse the workstation ends the start at the
// session's opening with the engine's error naming the server; the program
// goes on with the main session closed.
TEST_F(RemoteStartTest, ARefusedStartShowsTheServersError) {
  struct Caso {
    const char* nome;
    int codigo;
    void (*muda)(ServidorBanco& s, ServidorLoja& servidor);
  };
  const Caso casos[] = {
      {"servidor fora do ar", 11280, [](ServidorBanco&, ServidorLoja& v) { v.para(); }},
      {"senha errada", 11287, [](ServidorBanco& s, ServidorLoja&) { s.senha = "outra"; }},
      {"usuário desconhecido", 11287, [](ServidorBanco& s, ServidorLoja&) { s.usuario = "ninguem"; }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor = std::make_unique<ServidorLoja>();
    ServidorBanco s = servidor->serve(Dados());
    c.muda(s, *servidor);
    aponta_servidor(Work(), s);
    Errors.clear();
    Raised.clear();
    Tdm& m = Start();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(FirstEngineCode(), c.codigo) << Errors.front();
    EXPECT_NE(Errors.front().find("127.0.0.1"), std::string::npos) << Errors.front();
    EXPECT_EQ(m.sessao->SessionType(), components::stRemote);
    EXPECT_FALSE(m.sessao->Active());
    EXPECT_FALSE(m.dbdados->Connected());
    EXPECT_FALSE(m.tbllistaserv->Active());
    Stop();
  }
}

// A database the server does not serve fails at the database's opening,
// after the session logged in.
TEST_F(RemoteStartTest, AnUnknownDatabaseFailsAtItsOpening) {
  ServidorBanco s = servidor->serve(Dados());
  s.banco = "outra-loja";
  aponta_servidor(Work(), s);
  Tdm& m = Start();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(FirstEngineCode(), 0) << Errors.front();
  EXPECT_NE(Errors.front().find("outra-loja"), std::string::npos) << Errors.front();
  EXPECT_TRUE(m.sessao->Active());
  EXPECT_FALSE(m.dbdados->Connected());
}

}  // namespace
}  // namespace vortaq::shell::testing
