// The program ordens-servico run as a process: its command line (help with
// every variable, each bad argument named) and, in an unattended picture
// run, the start that cannot reach the shop, has no password for the server
// or must ask for a log-in: one message on stderr naming what failed and
// the exit code 1, at once; and what a server's workstation makes in its
// folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/engine/engine_unit.h"
#include "program/start/desatendido.h"
#include "shell/testing/servidor_loja.h"
#include "shop/schema/shop_database.h"
#include "program/start/programa.h"
#include "shop/testing/shop_fixture.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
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
  // env first: it may hold "-u NAME", which env takes only before NAME=VALUE.
  const std::string linha = "env " + env + " QT_QPA_PLATFORM=offscreen timeout 120 " +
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

// The help names every option and every environment variable the program
// reads (the passwords' among them: nothing else tells a clerk of them).
TEST(LinhaDeComando, HelpPrintsTheUsageAndEveryVariableAndSucceeds) {
  for (const char* ajuda : {"--help", "-h", "--pasta /tmp --help"}) {
    const SaidaPrograma s = ExecutaPrograma(ajuda);
    EXPECT_EQ(s.codigo, 0) << ajuda;
    EXPECT_TRUE(s.texto.starts_with("uso: ordens-servico [--pasta <pasta>]")) << s.texto;
  }
  const SaidaPrograma s = ExecutaPrograma("--help");
  for (const char* nome :
       {"--senhas", "--picture", "--servidor", "--banco", "--usuario", "--senha-arquivo",
        "--senha-criptografia-arquivo", "--criptografia", "ORDENS_SERVICO_PASTA", "XDG_DATA_HOME",
        "HOME", "ORDENS_SERVICO_SENHA_BANCO", "ORDENS_SERVICO_SENHA_CRIPTOGRAFIA",
        "ORDENS_SERVICO_PORTA_ARQUIVOS", "ORDENS_SERVICO_CACHE_MB", "ORDENS_SERVICO_ESPERA_SERVIDOR",
        "TMPDIR"}) {
    EXPECT_NE(s.texto.find(nome), std::string::npos) << nome << "\n" << s.texto;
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
      {"--servidor 10.0.0.1 --criptografia talvez",
       "--criptografia aceita sim ou nao, não \"talvez\""},
      {"--servidor 10.0.0.1 --senha-criptografia-arquivo /nao/existe",
       "não foi possível ler /nao/existe"},
      {"--senha-arquivo /nao/existe", "--senha-arquivo só vale com --servidor"},
      {"--servidor 10.0.0.1 --senha-arquivo /nao/existe", "não foi possível ler /nao/existe"},
      {"--servidor 10.0.0.1 --senha-arquivo /dev/null", "não foi possível ler /dev/null"},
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
  // more options when given; the user's password in the environment unless
  // senha_no_ambiente is false.
  SaidaPrograma SobreServidor(const ServidorBanco& s, const std::string& mais = {},
                              bool senha_no_ambiente = true) {
    return ExecutaPrograma("--pasta " + temp.System("estacao") + " --servidor " + s.endereco + ":" +
                               std::to_string(s.porta) + " --banco " + s.banco + " --usuario " +
                               s.usuario + " --picture " + temp.System("retrato.png") + " " + mais,
                           senha_no_ambiente ? "ORDENS_SERVICO_SENHA_BANCO='" + s.senha + "'"
                                             : std::string("-u ORDENS_SERVICO_SENHA_BANCO"));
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

// A server that accepts and never answers, and an address that never
// answers the connect (its packets dropped): the start gives up after
// ORDENS_SERVICO_ESPERA_SERVIDOR seconds (not the session's minutes, nor
// the system's for a connect), with the one message of a server out of
// reach.
TEST_F(InicioDesatendido, AServerThatNeverAnswersEndsTheStartWithinTheWait) {
  const int mudo = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(mudo, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(mudo, 8), 0);  // the kernel accepts; nobody answers
  socklen_t n = sizeof a;
  getsockname(mudo, reinterpret_cast<sockaddr*>(&a), &n);
  const vortaq::testing::UnansweredLoopbackPort semResposta;
  ASSERT_NE(semResposta.Port(), 0) << "no loopback port whose connects go unanswered";
  struct Caso {
    const char* nome;
    std::uint16_t porta;
    const char* erro;
  };
  const Caso casos[] = {{"accepts, never answers", ntohs(a.sin_port), "(erro 11276)"},
                        {"connect never answered", semResposta.Port(), "(erro 11280)"}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const auto antes = std::chrono::steady_clock::now();
    const SaidaPrograma saida = ExecutaPrograma(
        "--pasta " + temp.System("estacao") + " --servidor 127.0.0.1:" + std::to_string(caso.porta) +
            " --usuario oficina --picture " + temp.System("retrato.png"),
        "ORDENS_SERVICO_SENHA_BANCO=x ORDENS_SERVICO_ESPERA_SERVIDOR=2");
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - antes);
    EXPECT_EQ(saida.codigo, 1) << saida.texto;
    EXPECT_EQ(Ocorrencias(saida.texto, "ordens-servico: Não foi possível conectar com o servidor de "
                                       "banco de dados 127.0.0.1:" + std::to_string(caso.porta) + ". "),
              1u)
        << saida.texto;
    EXPECT_NE(saida.texto.find(caso.erro), std::string::npos) << saida.texto;
    EXPECT_LT(segundos.count(), 60) << "the wait was not bounded by the setting";
  }
  close(mudo);
  const SaidaPrograma errada = ExecutaPrograma("--pasta " + temp.System("estacao") + " --servidor 127.0.0.1:" +
                                                   std::to_string(ntohs(a.sin_port)),
                                               "ORDENS_SERVICO_ESPERA_SERVIDOR=0");
  EXPECT_EQ(errada.codigo, 2) << errada.texto;
  EXPECT_NE(errada.texto.find("ORDENS_SERVICO_ESPERA_SERVIDOR inválida: \"0\""), std::string::npos)
      << errada.texto;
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
  // Readable by others: taken, with one warning.
  ASSERT_EQ(chmod(chave.c_str(), 0644), 0);
  const SaidaPrograma com = SobreServidor(s, "--senha-criptografia-arquivo " + chave);
  EXPECT_EQ(Ocorrencias(com.texto, "ordens-servico (aviso): " + chave +
                                       ", com a senha de criptografia, pode ser lido por outros "
                                       "usuários; deixe-o só para você: chmod 600 " + chave + "\n"),
            1u)
      << com.texto;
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

// Started without the user's password the log-in is refused as a wrong
// one would be, but the clerk is told that none was given and how to give
// it; given in a file, it logs in.
TEST_F(InicioDesatendido, ALogInWithoutAPasswordSaysNoneWasGivenAndHowToGiveOne) {
  ServidorLoja servidor;
  const ServidorBanco s = servidor.serve(loja->DataFolder());
  const SaidaPrograma sem = SobreServidor(s, {}, false);
  EXPECT_EQ(sem.codigo, 1) << sem.texto;
  EXPECT_EQ(Ocorrencias(sem.texto, "ordens-servico: O servidor de banco de dados " + s.endereco +
                                       ":" + std::to_string(s.porta) +
                                       " recusou a entrada do usuário \"" + s.usuario +
                                       "\": nenhuma senha foi dada. Dê a senha com "
                                       "ORDENS_SERVICO_SENHA_BANCO=<senha> ou --senha-arquivo "
                                       "<arquivo>, junto com --servidor. (erro 11287)\n"),
            1u)
      << sem.texto;
  EXPECT_EQ(Ocorrencias(sem.texto, "ordens-servico: "), 1u) << sem.texto;

  const std::string arquivo = temp.System("senha.txt");
  vortaq::testing::WriteSystemFile(arquivo, s.senha + "\r\n");
  const SaidaPrograma com = SobreServidor(s, "--senha-arquivo " + arquivo, false);
  EXPECT_EQ(Ocorrencias(com.texto, "recusou"), 0u) << com.texto;
  EXPECT_TRUE(com.codigo == 0 ||
              Ocorrencias(com.texto, "O servidor de arquivos não está ativo !") == 1)
      << com.texto;
}

// A workstation of a server keeps the shop there: its folder gets its own
// tables, its scratch folder and its secrets, and neither the shop's tables
// nor the folders of its notes and pictures.
TEST_F(InicioDesatendido, AWorkstationOfAServerMakesOnlyWhatItUses) {
  ServidorLoja servidor;
  const ServidorBanco s = servidor.serve(loja->DataFolder());
  const SaidaPrograma saida = SobreServidor(s);
  EXPECT_TRUE(saida.codigo == 0 ||
              Ocorrencias(saida.texto, "O servidor de arquivos não está ativo !") == 1)
      << saida.texto;
  EXPECT_EQ(Ocorrencias(saida.texto, "Loja de demonstração"), 0u) << saida.texto;
  std::vector<std::string> da_loja;
  std::set<std::string> tabelas;
  for (const auto& e : std::filesystem::directory_iterator(temp.System("estacao"))) {
    const std::string nome = e.path().filename().string();
    const std::string extensao = e.path().extension().string();
    if (extensao == ".dat" || extensao == ".idx" || extensao == ".blb") {
      tabelas.insert(e.path().stem().string());
    } else if (nome == "dados" || nome == "os" || nome == "documentos" || nome == "imagens") {
      da_loja.push_back(nome);
    }
  }
  EXPECT_EQ(da_loja, std::vector<std::string>{});
  EXPECT_EQ(tabelas, (std::set<std::string>{"configs", "path", "venda1", "venda2"}));
  EXPECT_TRUE(std::filesystem::is_directory(temp.System("estacao/temp")));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.System("estacao/servidor.senhas")));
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

// The program as an ordinary user: a test run as root runs it as nobody
// (65534), for root reads what no one may; any other runs it as itself.
constexpr uid_t kNinguem = 65534;

// Gives the tree at pasta to that user.
void Entrega(const std::filesystem::path& pasta) {
  if (geteuid() != 0) return;
  (void)!chown(pasta.c_str(), kNinguem, kNinguem);
  for (const auto& e : std::filesystem::recursive_directory_iterator(pasta))
    (void)!lchown(e.path().c_str(), kNinguem, kNinguem);
}

// Runs the program with args as that user, offscreen and without
// XDG_RUNTIME_DIR (as from a bare terminal), the variables mais added;
// killed after two minutes.
SaidaPrograma ExecutaComoUsuarioComum(const std::vector<std::string>& args,
                                      const std::string& saida,
                                      std::vector<std::string> mais = {}) {
  std::vector<std::string> ambiente;
  mais.push_back("QT_QPA_PLATFORM=offscreen");
  for (std::string& e : vortaq::testing::ChildEnvironment(mais))
    if (!e.starts_with("XDG_RUNTIME_DIR=")) ambiente.push_back(std::move(e));
  std::vector<std::string> linha{ORDENS_SERVICO};
  linha.insert(linha.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : linha) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int fd = open(saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  SaidaPrograma s;
  if (fd < 0) return s;
  std::fflush(nullptr);
  const pid_t filho = fork();
  if (filho == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNinguem) != 0 ||
                           setuid(kNinguem) != 0))
      _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fd);
  int estado = 0;
  pid_t fim = 0;
  for (int i = 0; i < 1200 && (fim = waitpid(filho, &estado, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (fim == 0) {
    kill(filho, SIGKILL);
    waitpid(filho, &estado, 0);
  }
  s.codigo = fim == filho && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  s.texto = vortaq::testing::ReadSystemFile(saida);
  return s;
}

// A folder, a "dados" or a workstation table the user cannot read: an
// unattended start says so once, in Portuguese, naming the folder where it
// can, and ends with 1; Qt's note about XDG_RUNTIME_DIR is not printed.
TEST_F(InicioDesatendido, WhatTheUserCannotReadEndsTheStartWithOneMessage) {
  namespace fs = std::filesystem;
  const std::string raiz = temp.System("r");
  fs::create_directories(raiz);
  Entrega(temp.System(""));
  struct Caso {
    const char* nome;
    std::function<void(const std::string& pasta)> prepara;  // the folder exists
    const char* trancado;  // under the folder, given the mode below
    mode_t modo;
    std::string mensagem;  // the one line that starts the output
  };
  const std::string ilegivel = ": permissão negada. Dê a este usuário permissão de leitura e "
                               "gravação nela ou use outra pasta com --pasta.\n";
  // A workstation with its demo shop.
  const auto estacao = [](const std::string& pasta) { ASSERT_TRUE(prepara_pasta(pasta)); };
  const auto dados = [](const std::string& p) { fs::create_directories(p + "/dados"); };
  const Caso casos[] = {
      {"a fresh folder whose dados cannot be read", dados, "dados", 0,
       "Não foi possível ler a pasta {}/dados" + ilegivel},
      // Its lock cannot be made: the folder is named, not the lock file.
      {"a folder at mode 000", [](const std::string&) {}, "", 0,
       "Não foi possível usar a pasta {}" + ilegivel},
      // Only writable and passable: its lock can be taken.
      {"a folder that cannot be listed", [](const std::string&) {}, "", 0300,
       "Não foi possível ler a pasta {}" + ilegivel},
      {"an empty dados where the demo shop cannot be made", dados, "dados", 0555,
       "Não foi possível criar a loja de demonstração em {}/dados. Dê a este usuário permissão "
       "de leitura e gravação nela ou use outra pasta com --pasta.\n"},
      {"a workstation whose dados cannot be read", estacao, "dados", 0,
       "Não foi possível ler a pasta {}/dados" + ilegivel},
      {"a workstation whose path cannot be read", estacao, "path.dat", 0,
       "Sem permissão para usar os arquivos de dados. Chame o suporte.\n"},
      // Its tables open by their names as given; the list cannot be read.
      {"a workstation whose dados cannot be listed", estacao, "dados", 0300,
       "Não foi possível ler a pasta {}/dados" + ilegivel},
      {"a workstation whose orders table cannot be read", estacao, "dados/os.dat", 0,
       "Não foi possível ler o arquivo {}/dados/os.dat: permissão negada. Dê a este usuário "
       "permissão de leitura e gravação nele ou use outra pasta com --pasta.\n"},
      {"a workstation whose own table of sales cannot be read", estacao, "venda1.dat", 0,
       "Não foi possível ler o arquivo {}/venda1.dat: permissão negada. Dê a este usuário "
       "permissão de leitura e gravação nele ou use outra pasta com --pasta.\n"},
  };
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pasta = raiz + "/estacao" + std::to_string(++n);
    fs::create_directories(pasta);
    c.prepara(pasta);
    Entrega(pasta);
    const std::string trancado = std::string(c.trancado).empty() ? pasta : pasta + "/" + c.trancado;
    ASSERT_EQ(chmod(trancado.c_str(), c.modo), 0);
    std::string mensagem = c.mensagem;
    if (const auto p = mensagem.find("{}"); p != std::string::npos) mensagem.replace(p, 2, pasta);
    const SaidaPrograma s = ExecutaComoUsuarioComum(
        {"--pasta", pasta, "--picture", raiz + "/retrato.png"}, raiz + "/saida.txt");
    chmod(trancado.c_str(), 0755);
    EXPECT_EQ(s.codigo, 1) << s.texto;
    const std::string primeira = "ordens-servico: " + mensagem;
    ASSERT_TRUE(s.texto.starts_with(primeira)) << s.texto;
    // The engine's line for support may follow the one message, nothing
    // else.
    const std::string resto = s.texto.substr(primeira.size());
    EXPECT_TRUE(resto.empty() || (resto.starts_with("\nPara o suporte: ") && Ocorrencias(resto, "\n") == 2))
        << s.texto;
    for (const char* estranho : {"XDG_RUNTIME_DIR", "filesystem", "sistema"})
      EXPECT_EQ(s.texto.find(estranho), std::string::npos) << estranho << "\n" << s.texto;
    EXPECT_FALSE(fs::exists(raiz + "/retrato.png"));
  }
}

// Only Qt's note about XDG_RUNTIME_DIR is kept off the output: another of
// its warnings (here, a bad rounding policy in the environment) still
// reaches it.
TEST_F(InicioDesatendido, QtsOtherWarningsStillReachTheOutput) {
  const std::string pasta = temp.System("estacao");
  std::filesystem::create_directories(pasta + "/dados");
  Entrega(temp.System(""));
  ASSERT_EQ(chmod((pasta + "/dados").c_str(), 0), 0);
  const SaidaPrograma s =
      ExecutaComoUsuarioComum({"--pasta", pasta, "--picture", temp.System("retrato.png")},
                              temp.System("saida.txt"), {"QT_SCALE_FACTOR_ROUNDING_POLICY=errada"});
  chmod((pasta + "/dados").c_str(), 0755);
  EXPECT_EQ(s.codigo, 1) << s.texto;
  EXPECT_NE(s.texto.find("rounding policy: errada"), std::string::npos) << s.texto;
  EXPECT_EQ(s.texto.find("XDG_RUNTIME_DIR"), std::string::npos) << s.texto;
}

}  // namespace command_line_test
}  // namespace
}  // namespace vortaq::shell::testing
