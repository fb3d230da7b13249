// The upload's one-request server probed from outside with curl: only the
// DOWNLOAD of the upload's own file inside the program's folder is served,
// and the server answers one request only.
#include "shell/peer/servidor_upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "net/http_client.h"
#include "shell/peer/requisicoes.h"
#include "support/fake_http_server.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace servidor_upload_test {

namespace fs = std::filesystem;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

// curl's output (the body) and exit code for a GET of url.
struct Curl {
  std::string corpo;
  int codigo = -1;
};

Curl Pede(const std::string& url) {
  Curl r;
  const std::string comando = "curl -s -g -m 5 '" + url + "'";
  FILE* p = ::popen(comando.c_str(), "r");
  if (p == nullptr) return r;
  char bloco[4096];
  std::size_t n = 0;
  while ((n = std::fread(bloco, 1, sizeof bloco, p)) > 0) r.corpo.append(bloco, n);
  const int estado = ::pclose(p);
  r.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return r;
}

std::string Download(std::uint16_t porta, const std::string& arquivo) {
  return "http://127.0.0.1:" + std::to_string(porta) + "/?" +
         net::PercentEncode(requisicao_download("dados", arquivo));
}

class Upload : public ::testing::Test {
 protected:
  Upload() {
    raiz = fs::canonical(pasta.System()).string() + "/programa";
    fs::create_directories(raiz + "/temp");
    WriteSystemFile(raiz + "/temp/foto.jpg", "FOTO");
    WriteSystemFile(raiz + "/segredo.txt", "SEGREDO");
    WriteSystemFile(pasta.System("fora.txt"), "FORA");
    fs::create_symlink(pasta.System("fora.txt"), raiz + "/temp/elo.jpg");
  }
  // A port found free may be taken by another test process before the bind:
  // another one is tried then.
  std::uint16_t Inicia(const std::string& origem, const std::string& peer = "127.0.0.1") {
    std::string erro;
    for (int tentativa = 0; tentativa < 20; ++tentativa) {
      const std::uint16_t porta = net::testing::UnusedLoopbackPort();
      if (servidor.Inicia(porta, peer, origem, raiz, &erro)) return porta;
    }
    ADD_FAILURE() << "no port could be bound: " << erro;
    return 0;
  }

  TempFolder pasta;
  std::string raiz;
  ServidorUpload servidor;
};

TEST_F(Upload, ServesTheUploadsFileOnceAndRefusesTheNextConnection) {
  const std::string origem = raiz + "/temp/foto.jpg";
  const auto porta = Inicia(origem);
  const Curl primeiro = Pede(Download(porta, origem));
  EXPECT_EQ(primeiro.codigo, 0);
  EXPECT_EQ(primeiro.corpo, "FOTO");
  // The client may hold the whole file before the server has finished its
  // send and marked it.
  for (int i = 0; i < 500 && !servidor.Enviou(); ++i) usleep(10000);
  EXPECT_TRUE(servidor.Enviou());
  // Refused, unless another process has bound the freed port meanwhile (tests
  // run side by side): either way the file is not served again.
  const Curl segundo = Pede(Download(porta, origem));
  EXPECT_NE(segundo.corpo, "FOTO");
  if (segundo.codigo != 7) {
    EXPECT_NE(segundo.codigo, 0) << "served again";
  }
}

TEST_F(Upload, AnOrigemWrittenWithBackslashesIsTheSameFile) {
  const std::string origem = raiz + "/temp/foto.jpg";
  std::string invertido = origem;
  for (char& c : invertido) c = c == '/' ? '\\' : c;
  const auto porta = Inicia(origem);
  EXPECT_EQ(Pede(Download(porta, invertido)).corpo, "FOTO");
}

TEST_F(Upload, NoProbeGetsAnythingButTheUploadsOwnFile) {
  const std::string origem = raiz + "/temp/foto.jpg";
  struct Caso {
    const char* nome;
    std::string origem;  // of the upload under way
    std::string consulta;
  } casos[] = {
      {"another file", origem, net::PercentEncode(requisicao_download("d", raiz + "/segredo.txt"))},
      {"an absolute path elsewhere", origem, net::PercentEncode(requisicao_download("d", "/etc/passwd"))},
      {"a relative path", origem, net::PercentEncode(requisicao_download("d", "temp/foto.jpg"))},
      {"dot-dot after the origem", origem,
       net::PercentEncode(requisicao_download("d", origem + "/../../segredo.txt"))},
      {"not a DOWNLOAD", origem,
       net::PercentEncode("<wbx><req><tpreq>UPLOAD</tpreq><arquivo>" + origem + "</arquivo></req></wbx>")},
      {"without the root", origem, net::PercentEncode("<tpreq>DOWNLOAD</tpreq><arquivo>" + origem + "</arquivo>")},
      {"an origem that leaves by dot-dot", raiz + "/temp/../../fora.txt",
       net::PercentEncode(requisicao_download("d", raiz + "/temp/../../fora.txt"))},
      {"an origem that leaves by a link", raiz + "/temp/elo.jpg",
       net::PercentEncode(requisicao_download("d", raiz + "/temp/elo.jpg"))},
      {"an origem outside the folder", pasta.System("fora.txt"),
       net::PercentEncode(requisicao_download("d", pasta.System("fora.txt")))},
      {"a path in the target", origem, "x" + std::string("&/../../../../etc/passwd")},
  };
  for (const auto& c : casos) {
    const auto porta = Inicia(c.origem);
    const Curl r = Pede("http://127.0.0.1:" + std::to_string(porta) + "/?" + c.consulta);
    EXPECT_EQ(r.corpo, "") << c.nome;
    EXPECT_EQ(r.codigo, 52) << c.nome << ": an empty reply";
    EXPECT_FALSE(servidor.Enviou()) << c.nome;
  }
}

TEST_F(Upload, OnlyThePeerMayFetch) {
  const std::string origem = raiz + "/temp/foto.jpg";
  const auto porta = Inicia(origem, "10.9.8.7");
  const Curl r = Pede(Download(porta, origem));
  EXPECT_EQ(r.corpo, "");
  EXPECT_FALSE(servidor.Enviou());
  // A stranger does not use up the one request.
  EXPECT_TRUE(servidor.Ativo());
}

TEST_F(Upload, ANewStartReplacesAWaitingServer) {
  const auto primeira = Inicia(raiz + "/segredo.txt");
  const auto segunda = Inicia(raiz + "/temp/foto.jpg");
  EXPECT_EQ(Pede(Download(primeira, raiz + "/segredo.txt")).codigo, 7);
  EXPECT_EQ(Pede(Download(segunda, raiz + "/temp/foto.jpg")).corpo, "FOTO");
}

}  // namespace servidor_upload_test
}  // namespace
}  // namespace vortaq::shell
