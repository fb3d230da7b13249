// The program ordens-servico run as a process: its command line (help,
// each bad argument named) and, in an unattended picture run, the start
// that cannot reach the shop or must ask for a log-in: one message on
// stderr naming what failed and the exit code 1, at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "components/engine/engine_unit.h"
#include "program/start/desatendido.h"
#include "shell/testing/servidor_loja.h"
#include "shop/schema/shop_database.h"
#include "shop/testing/shop_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {
namespace {
namespace command_line_test {

struct SaidaPrograma {
  int codigo = -1;
  std::string texto;  // stdout and stderr
};

// Runs the program offscreen with env before it; ends it after two minutes.
SaidaPrograma ExecutaPrograma(const std::string& argumentos, const std::string& env = {}) {
  const std::string linha = "env QT_QPA_PLATFORM=offscreen " + env + " timeout 120 " +
                            ORDENS_SERVICO + " " + argumentos + " 2>&1";
  SaidaPrograma s;
  FILE* p = popen(linha.c_str(), "r");
  if (p == nullptr) return s;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p) != nullptr) s.texto += buf.data();
  const int estado = pclose(p);
  s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return s;
}

std::size_t Ocorrencias(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (std::size_t i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// A loopback port: free (nobody listens) or, when taken, 0.
std::uint16_t PortaLivre(std::uint16_t desejada = 0) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(desejada);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return 0;
  }
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

TEST(LinhaDeComando, HelpPrintsTheUsageAndSucceeds) {
  for (const char* ajuda : {"--help", "-h", "--pasta /tmp --help"}) {
    const SaidaPrograma s = ExecutaPrograma(ajuda);
    EXPECT_EQ(s.codigo, 0) << ajuda;
    EXPECT_TRUE(s.texto.starts_with("uso: ordens-servico [--pasta <pasta>]")) << s.texto;
  }
}

TEST(LinhaDeComando, ABadArgumentIsNamedWithTheUsage) {
  const std::pair<const char*, const char*> casos[] = {
      {"--pastas /tmp", "argumento desconhecido: --pastas"},
      {"/tmp", "argumento desconhecido: /tmp"},
      {"--pasta", "--pasta precisa de um valor"},
      {"--senhas talvez", "--senhas aceita sim ou nao, não \"talvez\""},
      {"--servidor 10.0.0.1:porta", "endereço de servidor inválido: \"10.0.0.1:porta\""},
      {"--usuario ana", "--usuario só vale com --servidor"},
      {"--banco tn61-k", "--banco só vale com --servidor"},
      {"--criptografia sim", "--criptografia só vale com --servidor"},
      {"--servidor 10.0.0.1 --criptografia talvez", "--criptografia aceita sim ou nao, não \"talvez\""},
      {"--servidor 10.0.0.1 --senha-criptografia-arquivo /nao/existe",
       "não foi possível ler /nao/existe"},
  };
  for (const auto& [argumentos, motivo] : casos) {
    SCOPED_TRACE(argumentos);
    const SaidaPrograma s = ExecutaPrograma(argumentos);
    EXPECT_EQ(s.codigo, 2);
    EXPECT_TRUE(s.texto.starts_with(std::string("ordens-servico: ") + motivo + "\nuso: "))
        << s.texto;
  }
}

class InicioDesatendido : public ::testing::Test {
 protected:
  void SetUp() override {
    components::InitializeComponentsUnit();
    loja = std::make_unique<shop::testing::ShopFixture>();
    loja->ShopRow();
    loja->Close();
    ASSERT_TRUE(temp.ok());
  }
  void TearDown() override {
    loja.reset();
    components::FinalizeComponentsUnit();
  }
  // A picture run over the server s from a fresh workstation folder, with
  // more options when given.
  SaidaPrograma SobreServidor(const ServidorBanco& s, const std::string& mais = {}) {
    return ExecutaPrograma("--pasta " + temp.System("estacao") + " --servidor " + s.endereco + ":" +
                       std::to_string(s.porta) + " --banco " + s.banco + " --usuario " +
                       s.usuario + " --picture " + temp.System("retrato.png") + " " + mais,
                   "ORDENS_SERVICO_SENHA_BANCO='" + s.senha + "'");
  }
  vortaq::testing::TempFolder temp;
  std::unique_ptr<shop::testing::ShopFixture> loja;
};

TEST_F(InicioDesatendido, AServerThatIsDownEndsTheStartWithOneMessage) {
  ServidorBanco s;
  s.porta = PortaLivre();
  s.usuario = "oficina";
  s.senha = "x";
  const SaidaPrograma saida = SobreServidor(s);
  EXPECT_EQ(saida.codigo, 1) << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "ordens-servico: Não foi possível conectar com o servidor de "
                               "banco de dados 127.0.0.1:" + std::to_string(s.porta) + ". "),
            1u)
      << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "A pasta de dados"), 0u) << saida.texto;
}

TEST_F(InicioDesatendido, ARefusedLogInEndsTheStartWithOneMessage) {
  ServidorLoja servidor;
  ServidorBanco s = servidor.serve(loja->DataFolder());
  s.senha = "errada";
  const SaidaPrograma saida = SobreServidor(s);
  EXPECT_EQ(saida.codigo, 1) << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "recusou a entrada do usuário \"" + s.usuario +
                                   "\". Usuário, senha ou senha de criptografia incorretos. (erro 11287)"),
            1u)
      << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "ordens-servico: "), 1u) << saida.texto;
}

// A server enciphering with a password of its own: the program started
// without it is refused at the log-in; given it in a file, it logs in and
// goes on (as far as the file service, which no test runs here). Neither
// password is left in the workstation's tables.
TEST_F(InicioDesatendido, AServersOwnEncryptionPasswordComesFromAFile) {
  ServidorLoja servidor("chave da oficina");
  const ServidorBanco s = servidor.serve(loja->DataFolder());
  const SaidaPrograma sem = SobreServidor(s);
  EXPECT_EQ(sem.codigo, 1) << sem.texto;
  EXPECT_EQ(Ocorrencias(sem.texto, "recusou a entrada do usuário \"" + s.usuario + "\"."), 1u)
      << sem.texto;

  const std::string chave = temp.System("chave.txt");
  vortaq::testing::WriteSystemFile(chave, "chave da oficina\n");
  const SaidaPrograma com = SobreServidor(s, "--senha-criptografia-arquivo " + chave);
  EXPECT_EQ(Ocorrencias(com.texto, "recusou"), 0u) << com.texto;
  EXPECT_EQ(Ocorrencias(com.texto, "Não foi possível conectar"), 0u) << com.texto;
  EXPECT_TRUE(com.codigo == 0 || Ocorrencias(com.texto, "O servidor de arquivos não está ativo !") == 1)
      << com.texto;

  {
    shop::ShopDatabase estacao(temp.System("estacao"));
    EXPECT_EQ(estacao.Dump("SELECT user, pw, banco FROM path"), s.usuario + "|NULL|" + s.banco + "\n");
  }
  for (const auto& arquivo : std::filesystem::recursive_directory_iterator(temp.System("estacao"))) {
    if (!arquivo.is_regular_file() || arquivo.path().filename() == "servidor.senhas") continue;
    const std::string bytes = vortaq::testing::ReadSystemFile(arquivo.path().string());
    EXPECT_EQ(bytes.find(s.senha), std::string::npos) << arquivo.path();
    EXPECT_EQ(bytes.find("chave da oficina"), std::string::npos) << arquivo.path();
  }
}

// The program asks the file service on its fixed port.
TEST_F(InicioDesatendido, AFileServiceThatDoesNotAnswerEndsTheStartWithOneMessage) {
  if (PortaLivre(12003) == 0) GTEST_SKIP() << "something listens on the file service's port";
  ServidorLoja servidor;
  const ServidorBanco s = servidor.serve(loja->DataFolder());
  const SaidaPrograma saida = SobreServidor(s);
  EXPECT_EQ(saida.codigo, 1) << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "ordens-servico: O servidor de arquivos não está ativo !\n"), 1u)
      << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "ordens-servico: "), 1u) << saida.texto;
}

TEST_F(InicioDesatendido, AShopThatAsksForALogInSaysSoAtOnce) {
  const SaidaPrograma saida = ExecutaPrograma("--pasta " + temp.System("estacao") + " --senhas sim --picture " +
                              temp.System("retrato.png"));
  EXPECT_EQ(saida.codigo, 1) << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, std::string("ordens-servico: ") + kLojaPedeSenha), 1u)
      << saida.texto;
}

}  // namespace command_line_test
}  // namespace
}  // namespace vortaq::shell::testing
