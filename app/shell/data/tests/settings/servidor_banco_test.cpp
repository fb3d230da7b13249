// The workstation pointed at a server: the "path" row the remote start
// reads, the secrets file beside it, and the server's address as the
// command line gives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "shell/settings/segredos_servidor.h"
#include "shell/settings/servidor_banco.h"
#include "shop/schema/shop_database.h"
#include "support/module_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {
namespace {
namespace servidor_banco_test {

using ServidorBancoTest = ModuleTest;

// The passwords go to the secrets file, which only the owner may read, and
// appear nowhere in the workstation's tables.
TEST_F(ServidorBancoTest, WritesTheConnectionFieldsAndKeepsThePasswordsOutOfTheRow) {
  ServidorBanco s;
  s.endereco = "192.168.0.10";
  s.host = "servidor";
  s.porta = 12010;
  s.usuario = "caixa";
  // The apostrophe here and the equals sign in the encryption password are characters that SQL
  // text or a line of the form name=value could mishandle; both must come back unchanged below.
  s.senha = "d'água secreta";
  s.banco = "tn61-k";
  s.senha_criptografia = "chave=da loja";
  s.criptografar = true;
  aponta_servidor(Work(), s);
  {
    shop::ShopDatabase local(Work());
    // The pw column must be null, not empty. The folder is still the one from before, because
    // s.dados was not set for this call.
    EXPECT_EQ(local.Dump("SELECT local, ipserver, hostserver, portabanco, user, pw, banco, dados FROM path"),
              "False|192.168.0.10|servidor|12010|caixa|NULL|tn61-k|" + Dados() + "\n");
  }
  // The data folder as the file service names it, when given.
  s.dados = "tn61-k";
  aponta_servidor(Work(), s);
  EXPECT_EQ(shop::ShopDatabase(Work()).Dump("SELECT dados FROM path"), "tn61-k\n");
  for (const auto& arquivo : std::filesystem::directory_iterator(Work())) {
    // The secrets file is the one place where the passwords belong, so it is left out of the
    // search.
    if (arquivo.path().filename().string().starts_with("servidor.senhas")) continue;
    if (!arquivo.is_regular_file()) continue;
    // The raw bytes are searched instead of the rows, so a password left behind in a table's file
    // would be found even if no query returned it.
    const std::string bytes = vortaq::testing::ReadSystemFile(arquivo.path().string());
    EXPECT_EQ(bytes.find("secreta"), std::string::npos) << arquivo.path();
    EXPECT_EQ(bytes.find("da loja"), std::string::npos) << arquivo.path();
  }
  struct stat st {};
  ASSERT_EQ(::stat(arquivo_segredos(Work()).c_str(), &st), 0);
  // The mask keeps only the permission bits; 0600 is reading and writing for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  SegredosServidor lido;
  ASSERT_TRUE(le_segredos(Work(), lido));
  EXPECT_EQ(lido.senha, "d'água secreta");
  EXPECT_EQ(lido.senha_criptografia, "chave=da loja");
  EXPECT_TRUE(lido.criptografar);
}

TEST_F(ServidorBancoTest, SecretsFileRefusesLineBreaksAndTightensItsMode) {
  // A password with a line break must be refused before anything is written, which is why the file
  // may not exist afterwards.
  EXPECT_THROW(grava_segredos(Work(), {"uma\nsenha", "", false}), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(arquivo_segredos(Work())));
  // Filled beforehand to show that a failed reading returns false and leaves the caller's values
  // as they were.
  SegredosServidor nenhum{"antes", "", false};
  EXPECT_FALSE(le_segredos(Work(), nenhum));
  EXPECT_EQ(nenhum.senha, "antes");

  grava_segredos(Work(), {"senha", "", false});
  ::chmod(arquivo_segredos(Work()).c_str(), 0644);
  SegredosServidor lido;
  // The reading itself restores the mode that was just loosened to 0644, so the permissions are
  // checked after it and not before.
  ASSERT_TRUE(le_segredos(Work(), lido));
  struct stat st {};
  ASSERT_EQ(::stat(arquivo_segredos(Work()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lido.senha, "senha");
  EXPECT_FALSE(lido.criptografar);
}

TEST(LeEnderecoServidor, TakesTheAddressAndAnOptionalPort) {
  struct Caso {
    const char* texto;
    bool aceito;
    const char* endereco;
    int porta;
  };
  // Accepted ports run from 1 to 65535, so 0 and 65536 are the nearest refusals. An empty host, a
  // colon without a port and letters after the digits are refused too.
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
    // A new value for each case: after a refusal it must still hold its defaults, with no address
    // taken from the part that could be read.
    ServidorBanco s;
    EXPECT_EQ(le_endereco_servidor(c.texto, s), c.aceito);
    EXPECT_EQ(s.endereco, c.endereco);
    EXPECT_EQ(s.porta, c.porta);
  }
}

}  // namespace servidor_banco_test
}  // namespace
}  // namespace vortaq::shell::testing
