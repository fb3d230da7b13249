// The workstation pointed at a server: the "path" row the remote start
// reads, and the server's address as the command line gives it.
#include <gtest/gtest.h>

#include "shell/settings/servidor_banco.h"
#include "shop/schema/shop_database.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {

using ServidorBancoTest = ModuleTest;

TEST_F(ServidorBancoTest, WritesTheConnectionFieldsAndKeepsTheRest) {
  ServidorBanco s;
  s.endereco = "192.168.0.10";
  s.host = "servidor";
  s.porta = 12010;
  s.usuario = "caixa";
  s.senha = "d'água";
  s.banco = "tn61-k";
  aponta_servidor(Work(), s);
  shop::ShopDatabase local(Work());
  EXPECT_EQ(local.Dump("SELECT local, ipserver, hostserver, portabanco, user, pw, banco, dados FROM path"),
            "False|192.168.0.10|servidor|12010|caixa|d'água|tn61-k|" + Dados() + "\n");

  // The data folder as the file service names it, when given.
  s.dados = "tn61-k";
  aponta_servidor(Work(), s);
  EXPECT_EQ(local.Dump("SELECT dados FROM path"), "tn61-k\n");
}

TEST(LeEnderecoServidor, TakesTheAddressAndAnOptionalPort) {
  struct Caso {
    const char* texto;
    bool aceito;
    const char* endereco;
    int porta;
  };
  const Caso casos[] = {
      {"10.0.0.5", true, "10.0.0.5", 12005},
      {"10.0.0.5:12010", true, "10.0.0.5", 12010},
      {"servidor:1", true, "servidor", 1},
      {"", false, "127.0.0.1", 12005},
      {":12005", false, "127.0.0.1", 12005},
      {"10.0.0.5:", false, "127.0.0.1", 12005},
      {"10.0.0.5:0", false, "127.0.0.1", 12005},
      {"10.0.0.5:65536", false, "127.0.0.1", 12005},
      {"10.0.0.5:12x", false, "127.0.0.1", 12005},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    ServidorBanco s;
    EXPECT_EQ(le_endereco_servidor(c.texto, s), c.aceito);
    EXPECT_EQ(s.endereco, c.endereco);
    EXPECT_EQ(s.porta, c.porta);
  }
}

}  // namespace
}  // namespace vortaq::shell::testing
