// vortaq-fileservice run as a process of its own on free loopback ports,
// attacked from other loopback addresses (127.0.0.2 and on stand for other
// machines of the network): the database's own table files are neither
// read nor replaced; an address outside allow gets nothing and is logged
// once; slow peers cannot keep another address from being answered; a
// flood of refused long paths leaves the log small; writes stop below the
// disk's margin; a trickled upload ends within transfer_ms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "shell/peer/requisicoes.h"
#include "testing/loopback_server.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace vortaq::fileservice {
namespace {
namespace vortaq_fileservice_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::UnusedLoopbackPort;
using vortaq::testing::WriteSystemFile;

const std::string kFalha = "<status>FALHA</status>";
const std::string kOk = "<status>OK</status>";

long long Millis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A socket from the address de connected to 127.0.0.1:porta (-1: none).
int Conecta(std::uint16_t porta, const char* de) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, de, &a.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  a.sin_port = htons(porta);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Everything the peer sends on s until it closes, or until espera ms pass.
std::string LeTudo(int s, int espera) {
  std::string resposta;
  const auto fim = Clock::now() + std::chrono::milliseconds(espera);
  char chunk[4096];
  for (;;) {
    const long long resta = Millis(fim - Clock::now());
    pollfd p{s, POLLIN, 0};
    if (resta <= 0 || ::poll(&p, 1, static_cast<int>(resta)) <= 0) break;
    const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    resposta.append(chunk, static_cast<std::size_t>(n));
  }
  return resposta;
}

// The whole reply to bytes sent from de ("" when closed without a word).
std::string Troca(std::uint16_t porta, const std::string& bytes, const char* de = "127.0.0.1",
                  int espera = 10000) {
  const int s = Conecta(porta, de);
  if (s < 0) return "(no connection)";
  vortaq::testing::SendAll(s, bytes);
  std::string resposta = LeTudo(s, espera);
  ::close(s);
  return resposta;
}

std::string Post(const std::string& corpo) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(corpo.size()) +
         "\r\n\r\n" + corpo;
}

std::string Get(const std::string& pedido) {
  return "GET /?" + net::PercentEncode(pedido) + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// The service as a child process, over a shop folder holding a database's
// tables beside its document folders.
class Programa : public ::testing::Test {
 protected:
  Programa() {
    for (const char* pasta : {"os", "documentos", "imagens", "backup"})
      fs::create_directories(loja + "/" + pasta);
    WriteSystemFile(loja + "/cidades.dat", "tabela de cidades");
    WriteSystemFile(loja + "/funcion.dat", "senhas dos funcionários");
    WriteSystemFile(loja + "/backup/funcion.dat", "cópia das senhas");
    WriteSystemFile(loja + "/os/os_obs_1.txt", "nota da ordem 1");
  }
  ~Programa() override { Para(); }

  // Starts the program with these lines added to [service] and [limits].
  void Inicia(const std::string& service = "", const std::string& limits = "") {
    WriteSystemFile(ini, "[service]\naddress = 127.0.0.1\nport = 0\nupload_port = " +
                             std::to_string(uploadPort) + "\n" + service + "[limits]\n" + limits +
                             "[log]\ntext = " + log + "\n[databases]\ntn61-k = " + loja + "\n");
    std::vector<std::string> args = {FILESERVICE_PROGRAM, "--settings", ini};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&acoes, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, FILESERVICE_PROGRAM, &acoes, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&acoes);
    const std::string marca = "Listening: file port 127.0.0.1:";
    for (int i = 0; i < 600 && porta == 0; ++i) {
      const std::string texto = fs::exists(log) ? ReadSystemFile(log) : "";
      const auto onde = texto.find(marca);
      if (onde != std::string::npos)
        porta = static_cast<std::uint16_t>(std::stoi(texto.substr(onde + marca.size())));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(porta, 0) << ReadSystemFile(saida);
  }
  void Para() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ADD_FAILURE() << "the service did not stop on SIGTERM";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
    // A clean stop, and no report of a sanitizer the program was built with.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadSystemFile(saida).find("Sanitizer"), std::string::npos) << ReadSystemFile(saida);
  }
  long long TamanhoDoLog() const {
    struct stat st {};
    return ::stat(log.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  // The log's lines that hold texto.
  int LinhasCom(const std::string& texto) const {
    const std::string todo = ReadSystemFile(log);
    int n = 0;
    for (std::size_t at = todo.find(texto); at != std::string::npos; at = todo.find(texto, at + 1))
      ++n;
    return n;
  }

  TempFolder temp;
  const std::string loja = temp.System("tn61-k");
  const std::string ini = temp.System("fileservice.ini");
  const std::string log = temp.System("fileservice.log");
  const std::string saida = temp.System("saida.txt");
  const std::uint16_t uploadPort = UnusedLoopbackPort();
  pid_t pid = -1;
  std::uint16_t porta = 0;
};

// A DOWNLOAD of the database's folder, a RECTXT of its tables, an ENVIO or
// UPLOAD over a table: every way to reach the tables is refused; the
// document folders are served as before.
TEST_F(Programa, TheDatabasesOwnFilesAreNeitherReadNorReplaced) {
  Inicia();
  using namespace shell;
  const std::string absoluta = loja;
  const struct {
    const char* nome;
    std::string pedido;
    std::string resposta;  // in the reply; "" none at all
  } casos[] = {
      {"download of a table", Get(requisicao_download("tn61-k", "funcion.dat")), ""},
      {"download by the absolute path", Get(requisicao_download(absoluta, "cidades.dat")), ""},
      {"download from a dot folder", Get(requisicao_download("tn61-k\\.", "funcion.dat")), ""},
      {"download from another folder", Get(requisicao_download("tn61-k\\backup", "funcion.dat")),
       ""},
      {"download through dot-dot", Get(requisicao_download("tn61-k\\os\\..", "funcion.dat")), ""},
      {"rectxt of a table", Post(requisicao_rectxt("tn61-k", "funcion.dat")), kFalha},
      {"envio over a table", Post(requisicao_envio("tn61-k", "cidades.dat", "not a table")),
       kFalha},
      {"envio by the absolute path", Post(requisicao_envio(absoluta + "/", "cidades.dat", "x")),
       kFalha},
      {"envio into another folder", Post(requisicao_envio("tn61-k\\backup", "funcion.dat", "x")),
       kFalha},
      {"upload over a table", Post(requisicao_upload("tn61-k", "cidades.dat", "/etc/hostname")),
       kFalha},
      {"path of another folder", Post(requisicao_path("tn61-k\\backup")), kFalha},
      {"path of the data folder", Post(requisicao_path("tn61-k")), kOk},
      {"path of a document folder", Post(requisicao_path("tn61-k\\imagens")), kOk},
      {"rectxt of a note", Post(requisicao_rectxt("tn61-k\\os", "os_obs_1.txt")),
       "nota da ordem 1"},
      {"envio of a note", Post(requisicao_envio("tn61-k\\documentos", "obscli_1.txt", "cliente")),
       kOk},
      {"download of a note", Get(requisicao_download("tn61-k\\os", "os_obs_1.txt")),
       "nota da ordem 1"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string resposta = Troca(porta, c.pedido);
    if (c.resposta.empty()) {
      EXPECT_EQ(resposta, "");
    } else {
      EXPECT_NE(resposta.find(c.resposta), std::string::npos) << resposta;
    }
  }
  EXPECT_EQ(ReadSystemFile(loja + "/cidades.dat"), "tabela de cidades");
  EXPECT_EQ(ReadSystemFile(loja + "/funcion.dat"), "senhas dos funcionários");
  EXPECT_EQ(ReadSystemFile(loja + "/backup/funcion.dat"), "cópia das senhas");
  EXPECT_EQ(ReadSystemFile(loja + "/documentos/obscli_1.txt"), "cliente");
}

// An address outside allow gets no reply to anything, and one log line
// whatever it tries; an allowed one is served.
TEST_F(Programa, AnAddressOutsideAllowGetsNothingAndIsLoggedOnce) {
  Inicia("allow = 127.0.0.1, 127.0.0.8/30\n");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.2"), "");
    EXPECT_EQ(
        Troca(porta, Get(shell::requisicao_download("tn61-k\\os", "os_obs_1.txt")), "127.0.0.3"),
        "");
  }
  EXPECT_NE(Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.1").find(kOk),
            std::string::npos);
  EXPECT_NE(Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.10").find(kOk),
            std::string::npos);
  EXPECT_EQ(Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.12"), "");
  EXPECT_EQ(LinhasCom("127.0.0.2 "), 1);
  EXPECT_EQ(LinhasCom("127.0.0.3 "), 1);
  EXPECT_EQ(LinhasCom("127.0.0.12 "), 1);
  EXPECT_EQ(LinhasCom("allowed 127.0.0.1/32, 127.0.0.8/30"), 1) << "the start names the list";
}

// Sockets that send a header byte now and then, from one address and from
// several, reopened as soon as they are dropped, while another address asks
// ATIVO: each of its requests is answered. The figures go to the output.
TEST_F(Programa, SlowHeaderFloodsLeaveAnotherAddressAnswered) {
  Inicia();  // the defaults: 32 places, 8 of them for one address
  struct Ataque {
    const char* de;
    int sockets;
  };
  for (const auto& rodada :
       {std::vector<Ataque>{{"127.0.0.2", 32}},
        std::vector<Ataque>{
            {"127.0.0.2", 12}, {"127.0.0.3", 12}, {"127.0.0.4", 12}, {"127.0.0.5", 12}}}) {
    std::atomic<bool> fim{false};
    std::atomic<int> reabertos{0};
    std::thread atacante([&] {
      std::vector<std::pair<const char*, int>> abertos;
      for (const Ataque& a : rodada) {
        for (int i = 0; i < a.sockets; ++i) abertos.emplace_back(a.de, Conecta(porta, a.de));
      }
      for (int volta = 0; volta < 400 && !fim; ++volta) {
        for (auto& [de, s] : abertos) {
          // A socket the service closed is opened anew.
          pollfd p{s, POLLIN, 0};
          if (s < 0 || ::poll(&p, 1, 0) > 0) {
            if (s >= 0) ::close(s);
            s = Conecta(porta, de);
            ++reabertos;
          }
          if (s >= 0) ::send(s, volta == 0 ? "P" : "x", 1, MSG_NOSIGNAL);
        }
        for (int i = 0; i < 10 && !fim; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      for (auto& [de, s] : abertos) {
        if (s >= 0) ::close(s);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int respondidos = 0;
    long long pior = 0;
    const int pedidos = 10;
    for (int i = 0; i < pedidos; ++i) {
      const auto antes = Clock::now();
      const std::string r = Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.1", 5000);
      pior = std::max(pior, Millis(Clock::now() - antes));
      if (r.find(kOk) != std::string::npos) ++respondidos;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    fim = true;
    atacante.join();
    std::printf(
        "[ figures ] %zu attacking address(es): %d of %d ATIVO answered, slowest %lld ms, "
        "%d attacking sockets reopened\n",
        rodada.size(), respondidos, pedidos, pior, reabertos.load());
    EXPECT_EQ(respondidos, pedidos) << rodada.size() << " attacking address(es)";
  }
}

// A request trickled a byte at a time, each within timeout_ms, is dropped
// once request_ms has passed; so is an upload the workstation trickles,
// once transfer_ms has passed; neither leaves a file.
TEST_F(Programa, TrickledRequestsAndUploadsEndAtTheirDeadlines) {
  Inicia("timeout_ms = 5000\nrequest_ms = 1500\ntransfer_ms = 2000\n");
  const int s = Conecta(porta, "127.0.0.2");
  ASSERT_GE(s, 0);
  const std::string pedido = Post(shell::requisicao_envio("tn61-k\\os", "lenta.txt", "x"));
  const auto antes = Clock::now();
  bool fechou = false;
  for (std::size_t i = 0; i < pedido.size() && Clock::now() - antes < std::chrono::seconds(30);
       ++i) {
    if (::send(s, &pedido[i], 1, MSG_NOSIGNAL) != 1) {
      fechou = true;
      break;
    }
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 400) > 0) {
      fechou = true;
      break;
    }
  }
  const long long trickle = Millis(Clock::now() - antes);
  ::close(s);
  EXPECT_TRUE(fechou) << "the trickled request was served";
  EXPECT_LT(trickle, 15000);
  std::printf("[ figures ] a request trickled a byte every 400 ms dropped after %lld ms\n",
              trickle);
  EXPECT_FALSE(fs::exists(loja + "/os/lenta.txt"));

  // The workstation's side of an upload, sending its file a byte every 300 ms.
  const int ouvinte = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(ouvinte, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uploadPort);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ouvinte, 4), 0);
  std::atomic<long long> enviados{0};
  std::thread estacao([&] {
    pollfd p{ouvinte, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return;
    const int c = ::accept(ouvinte, nullptr, nullptr);
    if (c < 0) return;
    const std::string cabeca = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    ::send(c, cabeca.data(), cabeca.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 100; ++i) {
      if (::send(c, "y", 1, MSG_NOSIGNAL) != 1) break;
      ++enviados;
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 300) > 0) {
        char lixo[4096];
        if (::recv(c, lixo, sizeof lixo, 0) <= 0) break;
      }
    }
    ::close(c);
  });
  const auto inicio = Clock::now();
  const std::string resposta =
      Troca(porta, Post(shell::requisicao_upload("tn61-k\\imagens", "lenta.jpg", "/x/lenta.jpg")),
            "127.0.0.1", 60000);
  const long long upload = Millis(Clock::now() - inicio);
  estacao.join();
  ::close(ouvinte);
  EXPECT_NE(resposta.find(kFalha), std::string::npos) << resposta;
  EXPECT_LT(upload, 15000);
  EXPECT_LT(enviados.load(), 100) << "the fetch was not cut short";
  std::printf(
      "[ figures ] an upload trickled a byte every 300 ms ended after %lld ms (%lld bytes)\n",
      upload, enviados.load());
  EXPECT_FALSE(fs::exists(loja + "/imagens/lenta.jpg"));
  EXPECT_EQ(LinhasCom("within transfer_ms"), 1);
}

// Refused requests with paths of 1 MiB of control bytes, and hundreds of
// shorter ones: each log line is cut short with the path's length, and the
// refusals of one address are rate-bounded, so the log stays small.
TEST_F(Programa, AFloodOfRefusedLongPathsLeavesTheLogSmall) {
  Inicia("", "max_request = 4194304\n");
  const long long antes = TamanhoDoLog();
  int falhas = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string r =
        Troca(porta, Post(shell::requisicao_path(std::string(1 << 20, '\x01'))), "127.0.0.2");
    falhas += r.find(kFalha) != std::string::npos;
  }
  for (int i = 0; i < 300; ++i) {
    const std::string r = Troca(
        porta, Post(shell::requisicao_envio("tn61-k\\..\\" + std::string(8000, '\x02'), "a", "x")),
        "127.0.0.2");
    falhas += r.find(kFalha) != std::string::npos;
  }
  const long long cresceu = TamanhoDoLog() - antes;
  std::printf("[ figures ] 320 refused long paths grew the log by %lld bytes\n", cresceu);
  EXPECT_EQ(falhas, 320) << "every one is still answered FALHA";
  EXPECT_LT(cresceu, 128 * 1024);
  EXPECT_GE(LinhasCom("(1048576 bytes)"), 1) << "a cut path names its length";
  // Another address's lines are not held back by the flood.
  EXPECT_NE(Troca(porta, Post(shell::requisicao_path("tn61-k\\nada")), "127.0.0.3").find(kFalha),
            std::string::npos);
  EXPECT_EQ(LinhasCom("127.0.0.3 PATH tn61-k\\nada"), 1);
}

// Below the disk's margin every write answers FALHA and writes nothing;
// reading goes on.
TEST_F(Programa, WritesStopBelowTheDisksMargin) {
  Inicia("", "min_free_disk = 1125899906842624\n");
  EXPECT_NE(Troca(porta, Post(shell::requisicao_envio("tn61-k\\os", "nova.txt", "x"))).find(kFalha),
            std::string::npos);
  EXPECT_NE(
      Troca(porta, Post(shell::requisicao_envio("tn61-k\\os", "os_obs_1.txt", "x"))).find(kFalha),
      std::string::npos);
  EXPECT_NE(Troca(porta, Post(shell::requisicao_rectxt("tn61-k\\os", "os_obs_1.txt")))
                .find("nota da ordem 1"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(loja + "/os/nova.txt"));
  EXPECT_EQ(ReadSystemFile(loja + "/os/os_obs_1.txt"), "nota da ordem 1");
  EXPECT_EQ(LinhasCom("below min_free_disk"), 2);
}

}  // namespace vortaq_fileservice_test
}  // namespace
}  // namespace vortaq::fileservice
