// One program per workstation folder, proven with real processes: a
// second start on the folder is refused while the program lives, and goes
// through once the program is killed.
#include "program/start/pasta_ocupada.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/workflow/ports.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::shell::testing {
namespace {
namespace pasta_ocupada_test {

struct MensagensGravadas final : Mensagens {
  bool exibe_mensagem(const std::string& texto, int) override {
    textos.push_back(texto);
    return true;
  }
  std::vector<std::string> textos;
};

constexpr const char* kJaAberto = "O programa já está aberto nesta estação";

// A start in a child of its own: 0 when it took the folder, 3 when it was
// refused with the clerk's message, 4 when refused otherwise.
pid_t Inicio(const std::string& pasta) {
  return vortaq::testing::StartChild([pasta] {
    MensagensGravadas m;
    if (ocupa_pasta(pasta, m)) return m.textos.empty() ? 0 : 4;
    return m.textos.size() == 1 && m.textos[0].starts_with(kJaAberto) ? 3 : 4;
  });
}

// The first is the program itself, over the demo shop it makes on the
// folder.
TEST(PastaOcupada, ASecondStartIsRefusedWhileTheProgramLivesAndGoesThroughOnceItIsKilled) {
  vortaq::testing::TempFolder temp;
  ASSERT_TRUE(temp.ok());
  const std::string pasta = temp.System("estacao");
  std::vector<std::string> ambiente =
      vortaq::testing::ChildEnvironment({"QT_QPA_PLATFORM=offscreen"});
  std::vector<char*> envp;
  for (std::string& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programa = ORDENS_SERVICO, opcao = "--pasta", p = pasta;
  char* argv[] = {programa.data(), opcao.data(), p.data(), nullptr};
  pid_t primeiro = 0;
  ASSERT_EQ(posix_spawn(&primeiro, argv[0], nullptr, nullptr, argv, envp.data()), 0);
  // The lock file names the program once it holds the folder.
  const std::string trava = pasta + "/" + kArquivoTrava;
  const std::string nome = std::to_string(primeiro) + "\n";
  for (int i = 0; i < 3000 && vortaq::testing::ReadSystemFile(trava) != nome; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(vortaq::testing::ReadSystemFile(trava), nome) << "the program did not take the folder";
  int estado = 0;
  ASSERT_EQ(waitpid(primeiro, &estado, WNOHANG), 0) << "the program ended";

  EXPECT_EQ(vortaq::testing::FinishChild(Inicio(pasta)), 3);
  std::string motivo;
  EXPECT_EQ(PastaOcupada::ocupa(pasta, motivo), nullptr) << "in this process too";
  EXPECT_TRUE(motivo.starts_with(kJaAberto)) << motivo;

  kill(primeiro, SIGKILL);
  ASSERT_EQ(waitpid(primeiro, &estado, 0), primeiro);
  EXPECT_TRUE(WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL);
  EXPECT_EQ(vortaq::testing::FinishChild(Inicio(pasta)), 0);
  // A start that ends by itself gives the folder back as well.
  EXPECT_EQ(vortaq::testing::FinishChild(Inicio(pasta)), 0);
}

// The program on a folder it cannot use, under the C locale, unattended:
// the reason reads in Portuguese, system error included, and is written
// once.
TEST(PastaOcupada, AFolderItCannotUseIsRefusedOnceInPortugueseUnderTheCLocale) {
  vortaq::testing::TempFolder temp;
  vortaq::testing::WriteSystemFile(temp.System("arquivo"), "x");
  const std::string pasta = temp.System("arquivo/estacao");
  const std::string saida = temp.System("stderr.txt");
  std::vector<std::string> ambiente = vortaq::testing::ChildEnvironment(
      {"QT_QPA_PLATFORM=offscreen", "LC_ALL=C", "LANG=C", "LANGUAGE=C"});
  std::vector<char*> envp;
  for (std::string& e : ambiente) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programa = ORDENS_SERVICO, opcao = "--pasta", p = pasta, retrato = "--picture",
              arquivo = temp.System("lista.png");
  char* argv[] = {programa.data(), opcao.data(), p.data(), retrato.data(), arquivo.data(), nullptr};
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 2, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t filho = 0;
  ASSERT_EQ(posix_spawn(&filho, argv[0], &acoes, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&acoes);
  int estado = 0;
  ASSERT_EQ(waitpid(filho, &estado, 0), filho);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 1);
  const std::string texto = vortaq::testing::ReadSystemFile(saida);
  // The folder named, not the lock file inside it, and what to do.
  const std::string motivo = "Não foi possível usar a pasta " + pasta +
                             ": uma parte do caminho não é uma pasta. Indique com --pasta uma "
                             "pasta desta estação (a que ainda não existe é criada).";
  const std::size_t primeira = texto.find(motivo);
  EXPECT_NE(primeira, std::string::npos) << texto;
  EXPECT_EQ(texto.find(motivo, primeira + 1), std::string::npos) << "written twice:\n" << texto;
  EXPECT_EQ(texto.find("Not a directory"), std::string::npos) << texto;
}

// A folder that cannot hold the lock is refused, never run unguarded.
TEST(PastaOcupada, AFolderThatCannotBeLockedIsRefused) {
  vortaq::testing::TempFolder temp;
  vortaq::testing::WriteSystemFile(temp.System("arquivo"), "x");
  MensagensGravadas m;
  EXPECT_EQ(ocupa_pasta(temp.System("arquivo/estacao"), m), nullptr);
  ASSERT_EQ(m.textos.size(), 1u);
  EXPECT_TRUE(m.textos[0].starts_with("Não foi possível")) << m.textos[0];
  EXPECT_TRUE(m.textos[0].ends_with(": uma parte do caminho não é uma pasta. Indique com --pasta "
                                    "uma pasta desta estação (a que ainda não existe é criada)."))
      << m.textos[0];
  EXPECT_EQ(m.textos[0].find(kArquivoTrava), std::string::npos) << m.textos[0];
  // A file named as the folder is called a file.
  EXPECT_EQ(ocupa_pasta(temp.System("arquivo"), m), nullptr);
  ASSERT_EQ(m.textos.size(), 2u);
  EXPECT_EQ(m.textos[1], temp.System("arquivo") +
                             " é um arquivo, não uma pasta. Indique com --pasta uma pasta desta "
                             "estação (a que ainda não existe é criada).");
}

}  // namespace pasta_ocupada_test
}  // namespace
}  // namespace vortaq::shell::testing
