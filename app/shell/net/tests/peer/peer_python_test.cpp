// The client against a peer written apart in Python (tests/data), which
// logs the request texts it parsed: an independent check of the wire.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/peer/servico_arquivos.h"
#include "support/ambiente_teste.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace peer_python_test {

namespace fs = std::filesystem;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;

class PeerPython : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pasta.System("peer"));
    const std::string portaArq = pasta.System("porta");
    filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      const std::string script = std::string(SHELL_NET_DATA_DIR) + "/peer_service.py";
      ::execlp("python3", "python3", script.c_str(), pasta.System("peer").c_str(),
               portaArq.c_str(), pasta.System("log").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(portaArq); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(portaArq)) << "python3 peer did not start";
    ambiente.remota = true;
    ambiente.trabalho = pasta.System("trabalho");
    ambiente.portasTeste.arquivos = static_cast<std::uint16_t>(std::stoi(ReadSystemFile(portaArq)));
  }
  void TearDown() override {
    if (filho > 0) {
      ::kill(filho, SIGTERM);
      ::waitpid(filho, nullptr, 0);
    }
  }
  std::vector<std::string> Registro() {
    std::vector<std::string> linhas;
    std::ifstream log(pasta.System("log"));
    for (std::string linha; std::getline(log, linha);) linhas.push_back(linha);
    return linhas;
  }

  TempFolder pasta;
  pid_t filho = -1;
  testing::AmbienteTeste ambiente;
};

// Accents, "<", "&" and "</texto>" in a note and accents in a file name
// reach the peer as written (UTF-8, values escaped) and come back whole.
TEST_F(PeerPython, ReadsEveryRequestAsTheClientMeantIt) {
  ServicoArquivos servico(ambiente);
  EXPECT_TRUE(servico.servidor_ativo());
  EXPECT_TRUE(servico.pasta_existe_servidor("dados\\os"));
  EXPECT_FALSE(servico.pasta_existe_servidor("dados\\x"));
  const std::string nota = "Nota é <1> & fim</texto>\r\nação";
  EXPECT_TRUE(servico.grava_texto_servidor(nota, "dados\\os", "obs_ação.txt"));
  std::string texto;
  servico.le_texto_servidor("dados\\os", "obs_ação.txt", texto);
  EXPECT_EQ(texto, nota);
  EXPECT_TRUE(servico.recebe_arquivo_servidor("dados\\os", "obs_ação.txt"));
  EXPECT_EQ(ReadSystemFile(ambiente.trabalho + "/temp/obs_ação.txt"),
            "Nota \xe9 <1> & fim</texto>\r\na\xe7\xe3o")
      << "the peer keeps the note in the 8-bit code page";

  const std::vector<std::string> esperado = {
      R"("<wbx><req><tpreq>ATIVO</tpreq></req></wbx>")",
      R"("<wbx><req><tpreq>PATH</tpreq><pasta>dados\\os</pasta></req></wbx>")",
      R"("<wbx><req><tpreq>PATH</tpreq><pasta>dados\\x</pasta></req></wbx>")",
      R"("<wbx><req><tpreq>ENVIO</tpreq><pasta>dados\\os</pasta><arquivo>obs_ação.txt</arquivo><texto>Nota é &lt;1&gt; &amp; fim&lt;/texto&gt;\r\nação</texto></req></wbx>")",
      R"("<wbx><req><tpreq>RECTXT</tpreq><pasta>dados\\os</pasta><arquivo>obs_ação.txt</arquivo></req></wbx>")",
      R"("<wbx><req><tpreq>DOWNLOAD</tpreq><pasta>dados\\os</pasta><arquivo>obs_ação.txt</arquivo></req></wbx>")",
  };
  EXPECT_EQ(Registro(), esperado);
}

}  // namespace peer_python_test
}  // namespace
}  // namespace vortaq::shell
