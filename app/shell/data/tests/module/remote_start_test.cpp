// The data module's remote start against a database server serving the
// workstation's shop: the shop's rows read and written through the server,
// and the errors a workstation shows when the server cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "components/tables/vortaq_table.h"
#include "shell/settings/segredos_servidor.h"
#include "shell/settings/servidor_banco.h"
#include "shop/schema/shop_database.h"
#include "shell/testing/servidor_loja.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {
namespace remote_start_test {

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

// A server enciphering with a password of its own serves a workstation
// that knows it, and refuses one that does not with the engine's error.
TEST_F(RemoteStartTest, AServersOwnEncryptionPasswordMustBeKnown) {
  struct Caso {
    const char* nome;
    const char* senha_criptografia;
    bool criptografar;
    int codigo;
  };
  const Caso casos[] = {
      {"a senha do servidor", "chave da oficina", false, 0},
      {"a senha do servidor, tudo cifrado", "chave da oficina", true, 0},
      {"a senha padrão", "", false, 11287},
      {"outra senha", "chave de outra loja", false, 11287},
      {"outra senha, tudo cifrado", "chave de outra loja", true, 15002},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    servidor = std::make_unique<ServidorLoja>("chave da oficina");
    ServidorBanco s = servidor->serve(Dados());
    s.senha_criptografia = c.senha_criptografia;
    s.criptografar = c.criptografar;
    aponta_servidor(Work(), s);
    Errors.clear();
    Raised.clear();
    Tdm& m = Start();
    EXPECT_EQ(m.sessao->RemoteEncryption(), c.criptografar);
    if (c.codigo == 0) {
      EXPECT_TRUE(Errors.empty()) << Errors.front();
      EXPECT_TRUE(m.dbdados->Connected());
    } else {
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_EQ(FirstEngineCode(), c.codigo) << Errors.front();
      EXPECT_FALSE(m.sessao->Active());
    }
    Stop();
  }
}

// A row written before the password left "path" still logs in, and its
// password moves to the secrets file.
TEST_F(RemoteStartTest, APlainPasswordInTheRowIsUsedAndMovedOut) {
  const ServidorBanco s = servidor->serve(Dados());
  aponta_servidor(Work(), s);
  std::filesystem::remove(arquivo_segredos(Work()));
  EditPath([&](db::TDataSet& path) { path.FieldByName("pw")->SetAsString(s.senha); });
  Tdm& m = Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_TRUE(m.dbdados->Connected());
  Stop();
  shop::ShopDatabase local(Work());
  EXPECT_EQ(local.Dump("SELECT pw FROM path"), "NULL\n");
  SegredosServidor lido;
  ASSERT_TRUE(le_segredos(Work(), lido));
  EXPECT_EQ(lido.senha, s.senha);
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

}  // namespace remote_start_test
}  // namespace
}  // namespace vortaq::shell::testing
