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
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fileservice/http_wire.h"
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
 public:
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
  // The log's lines that name endereco (a refusal, a request given up)
  // but its answers, and its last n lines, to show what the service did
  // when a check fails.
  std::string FimDoLog(const std::string& endereco, std::size_t n = 60) const {
    const std::string todo = ReadSystemFile(log);
    std::string texto = "\n--- the service's log: " + endereco + " but its answers ---\n";
    std::istringstream linhas(todo);
    for (std::string l; std::getline(linhas, l);)
      if (l.find(endereco + " ") != std::string::npos && l.find(": OK") == std::string::npos)
        texto += l + "\n";
    std::size_t inicio = todo.size();
    for (std::size_t i = 0; i <= n && inicio > 0; ++i) inicio = todo.rfind('\n', inicio - 1);
    return texto + "--- its last lines ---\n" +
           todo.substr(inicio == std::string::npos ? 0 : inicio + 1);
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

// The upload ports of attacking machines: each answers the service's fetch
// "200 OK" with a large length, then sends one byte a second for as long as
// the service keeps the fetch.
class PortasLentas {
 public:
  PortasLentas(const std::vector<std::string>& enderecos, std::uint16_t porta) {
    for (const std::string& e : enderecos) {
      const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      const int on = 1;
      ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(porta);
      inet_pton(AF_INET, e.c_str(), &a.sin_addr);
      if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0) {
        ADD_FAILURE() << "cannot listen on " << e << ":" << porta;
        ::close(s);
        continue;
      }
      ouvintes_.push_back(s);
    }
    thread_ = std::thread([this] { Roda(); });
  }
  ~PortasLentas() {
    fim_ = true;
    thread_.join();
    for (const int s : ouvintes_) ::close(s);
  }
  // Fetches being held now.
  int Abertas() const { return abertas_; }

 private:
  void Roda() {
    std::vector<int> buscas;
    auto proximo = Clock::now();
    while (!fim_) {
      std::vector<pollfd> fds;
      for (const int s : ouvintes_) fds.push_back({s, POLLIN, 0});
      for (const int s : buscas) fds.push_back({s, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      std::vector<int> vivas;
      for (std::size_t i = ouvintes_.size(); i < fds.size(); ++i) {
        const int s = fds[i].fd;
        char lixo[4096];
        if (fds[i].revents != 0 && ::recv(s, lixo, sizeof lixo, MSG_DONTWAIT) <= 0) {
          ::close(s);
        } else {
          vivas.push_back(s);
        }
      }
      for (std::size_t i = 0; i < ouvintes_.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int c = ::accept4(ouvintes_[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const std::string cabeca = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
        ::send(c, cabeca.data(), cabeca.size(), MSG_NOSIGNAL);
        vivas.push_back(c);
      }
      if (Clock::now() >= proximo) {
        proximo = Clock::now() + std::chrono::seconds(1);
        for (int& s : vivas) {
          if (::send(s, "y", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
            ::close(s);
            s = -1;
          }
        }
        std::erase(vivas, -1);
      }
      buscas = std::move(vivas);
      abertas_ = static_cast<int>(buscas.size());
    }
    for (const int s : buscas) ::close(s);
  }

  std::vector<int> ouvintes_;
  std::thread thread_;
  std::atomic<bool> fim_{false};
  std::atomic<int> abertas_{0};
};

// Requests from other addresses that hold the service's places: whole
// UPLOADs whose fetch the attacking machine's upload port trickles, or a
// request's own bytes trickled one a second. Each is sent anew as soon as
// the service closes it.
class Ataque {
 public:
  enum class Tipo { kUpload, kPedidoLento };
  Ataque(std::uint16_t porta, Tipo tipo, const std::vector<std::string>& enderecos, int cada)
      : porta_(porta), tipo_(tipo) {
    for (const std::string& e : enderecos) {
      for (int i = 0; i < cada; ++i) sockets_.push_back({e, Abre(e)});
    }
    thread_ = std::thread([this] { Roda(); });
  }
  ~Ataque() {
    fim_ = true;
    thread_.join();
    for (const auto& [e, s] : sockets_) {
      if (s >= 0) ::close(s);
    }
  }
  int Renovados() const { return renovados_; }

 private:
  int Abre(const std::string& de) {
    const int s = Conecta(porta_, de.c_str());
    if (s < 0) return s;
    if (tipo_ == Tipo::kUpload) {
      vortaq::testing::SendAll(
          s, Post(shell::requisicao_upload("tn61-k\\imagens", "lenta.jpg", "/x/lenta.jpg")));
    } else {
      ::send(s, "POST / HTTP/1.1\r\nX-A: ", 22, MSG_NOSIGNAL);
    }
    return s;
  }
  void Roda() {
    auto proximo = Clock::now() + std::chrono::seconds(1);
    while (!fim_) {
      std::vector<pollfd> fds;
      for (const auto& [e, s] : sockets_) fds.push_back({s, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      const bool pinga = Clock::now() >= proximo;
      if (pinga) proximo = Clock::now() + std::chrono::seconds(1);
      for (std::size_t i = 0; i < sockets_.size(); ++i) {
        auto& [de, s] = sockets_[i];
        if (s < 0 || fds[i].revents != 0) {
          // Answered or closed: sent anew.
          if (s >= 0) ::close(s);
          s = Abre(de);
          ++renovados_;
        } else if (pinga && tipo_ == Tipo::kPedidoLento) {
          ::send(s, "x", 1, MSG_NOSIGNAL);
        }
      }
    }
  }

  std::uint16_t porta_;
  Tipo tipo_;
  std::vector<std::pair<std::string, int>> sockets_;
  std::thread thread_;
  std::atomic<bool> fim_{false};
  std::atomic<int> renovados_{0};
};

std::vector<std::string> Enderecos(int primeiro, int quantos) {
  std::vector<std::string> e;
  for (int i = 0; i < quantos; ++i) e.push_back("127.0.0." + std::to_string(primeiro + i));
  return e;
}

// Every place held by other addresses, renewed as the service drops them:
// UPLOADs whose fetch is trickled (from a few addresses, and one from each
// of many), one trickled request from each of many addresses. A newcomer's
// ATIVO is answered each time, never closed unanswered, within a generous
// bound: longer than the service lets a newcomer wait for a place
// (timeout_ms), which on a busy machine it may. The figures go to the
// output.
TEST_F(Programa, TrickledFetchesAndSlowRequestsLeaveANewcomerAnswered) {
  Inicia();  // the defaults: 32 places, 8 of them for one address
  const struct {
    const char* nome;
    Ataque::Tipo tipo;
    int enderecos;
    int cada;
  } rodadas[] = {
      {"4 addresses x 8 trickled upload fetches", Ataque::Tipo::kUpload, 4, 8},
      {"32 addresses x 1 trickled upload fetch", Ataque::Tipo::kUpload, 32, 1},
      {"32 addresses x 1 trickled request", Ataque::Tipo::kPedidoLento, 32, 1},
  };
  for (const auto& r : rodadas) {
    SCOPED_TRACE(r.nome);
    const std::vector<std::string> enderecos = Enderecos(2, r.enderecos);
    std::unique_ptr<PortasLentas> portas;
    if (r.tipo == Ataque::Tipo::kUpload) portas = std::make_unique<PortasLentas>(enderecos, uploadPort);
    Ataque ataque(porta, r.tipo, enderecos, r.cada);
    int presos = 0;
    for (int i = 0; i < 30 && portas != nullptr && portas->Abertas() < r.enderecos * r.cada; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (portas != nullptr) presos = portas->Abertas();
    int respondidos = 0;
    long long pior = 0;
    const int pedidos = 10;
    std::string falhas;
    for (int i = 0; i < pedidos; ++i) {
      const auto antes = Clock::now();
      const std::string resposta =
          Troca(porta, Post(shell::requisicao_ativo()), "127.0.0.200", 15000);
      const long long ms = Millis(Clock::now() - antes);
      pior = std::max(pior, ms);
      if (resposta.find(kOk) != std::string::npos)
        ++respondidos;
      else
        falhas += "request " + std::to_string(i) + ": " + std::to_string(resposta.size()) +
                  " bytes after " + std::to_string(ms) + " ms\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string held =
        portas != nullptr ? " (" + std::to_string(presos) + " fetches held at the start)" : "";
    std::printf(
        "[ figures ] %s%s: %d of %d ATIVO of a newcomer answered, slowest %lld ms, %d attacking "
        "requests renewed\n",
        r.nome, held.c_str(), respondidos, pedidos, pior, ataque.Renovados());
    EXPECT_EQ(respondidos, pedidos) << falhas << FimDoLog("127.0.0.200");
  }
}

// A workstation whose request comes a moment after its connection, while
// every place is taken and newcomers from 40 more addresses follow it: it
// is not given up for them before its request could arrive, and is
// answered. The 40 wait for places, or are refused, instead.
TEST_F(Programa, ANewcomerIsNotGivenUpForLaterNewcomersBeforeItsRequestArrives) {
  Inicia();  // the defaults: 32 places
  std::vector<int> outros;
  for (const std::string& e : Enderecos(2, 32)) outros.push_back(Conecta(porta, e.c_str()));
  const int estacao = Conecta(porta, "127.0.0.200");
  ASSERT_GE(estacao, 0);
  for (const std::string& e : Enderecos(50, 40)) outros.push_back(Conecta(porta, e.c_str()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  vortaq::testing::SendAll(estacao, Post(shell::requisicao_ativo()));
  const std::string resposta = LeTudo(estacao, 10000);
  ::close(estacao);
  for (const int s : outros) {
    if (s >= 0) ::close(s);
  }
  EXPECT_NE(resposta.find(kOk), std::string::npos) << resposta << FimDoLog("127.0.0.200");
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

// A DOWNLOAD of a file of tamanho bytes, read piece bytes every pausa ms
// (with a receive buffer of 4 KiB when pequeno); the bytes of the body that
// came before the service closed, or before 30 s passed.
long long BaixaDevagar(std::uint16_t porta, const std::string& arquivo, long long tamanho,
                       int piece, int pausa, bool pequeno, long long& ms) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int buffer = 4096;
  if (pequeno) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  vortaq::testing::SendAll(s, Get(shell::requisicao_download("tn61-k\\imagens", arquivo)));
  const auto antes = Clock::now();
  long long recebidos = 0;
  std::vector<char> chunk(static_cast<std::size_t>(piece));
  while (Clock::now() - antes < std::chrono::seconds(30)) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(s, chunk.data(), chunk.size(), 0);
    if (n <= 0) break;
    recebidos += n;
    std::this_thread::sleep_for(std::chrono::milliseconds(pausa));
  }
  ms = Millis(Clock::now() - antes);
  ::close(s);
  const long long cabeca = static_cast<long long>(
      ReplyHead(200, "OK", "application/octet-stream", tamanho).size());
  return recebidos - cabeca;
}

// An upload whose fetch the workstation trickles, and a download the peer
// reads slowly, both slower than min_rate, are dropped after a window of
// min_rate_ms, long before transfer_ms; a download read at a modest pace
// over several windows comes whole.
TEST_F(Programa, FetchesAndDownloadsSlowerThanTheFloorAreDropped) {
  Inicia("min_rate = 4096\nmin_rate_ms = 1000\n");  // transfer_ms stays 60 s
  PortasLentas lenta({"127.0.0.1"}, uploadPort);
  const auto antes = Clock::now();
  const std::string resposta = Troca(
      porta, Post(shell::requisicao_upload("tn61-k\\imagens", "lenta.jpg", "/x/lenta.jpg")),
      "127.0.0.1", 30000);
  const long long upload = Millis(Clock::now() - antes);
  EXPECT_NE(resposta.find(kFalha), std::string::npos) << resposta;
  EXPECT_LT(upload, 15000);
  EXPECT_FALSE(fs::exists(loja + "/imagens/lenta.jpg"));
  EXPECT_EQ(LinhasCom("slower than min_rate"), 1);

  const long long grande = 16 << 20, media = 8 << 20;
  std::string bytes(static_cast<std::size_t>(grande), 'j');
  WriteSystemFile(loja + "/imagens/grande.jpg", bytes);
  bytes.resize(static_cast<std::size_t>(media));
  WriteSystemFile(loja + "/imagens/media.jpg", bytes);
  long long devagar = 0, normal = 0;
  const long long parte = BaixaDevagar(porta, "grande.jpg", grande, 512, 250, true, devagar);
  EXPECT_LT(parte, grande) << "a download read at 2 KiB/s was not dropped";
  EXPECT_LT(devagar, 15000);
  EXPECT_EQ(LinhasCom("file sent slower than min_rate"), 1);
  const long long inteira = BaixaDevagar(porta, "media.jpg", media, 256 << 10, 100, false, normal);
  EXPECT_EQ(inteira, media) << "a download read at about 2.5 MiB/s came whole";
  std::printf(
      "[ figures ] below the floor (4096 B/s over 1000 ms): a fetch at 1 B/s dropped after %lld "
      "ms, a download read at 2 KiB/s after %lld ms (%lld of %lld bytes); 8 MiB read at "
      "about 2.5 MiB/s whole in %lld ms\n",
      upload, devagar, parte, grande, normal);
}

// Sleeps until feitos bytes are due at ritmo bytes a second from t0 (0: at
// once).
void NoRitmo(long long feitos, long long ritmo, Clock::time_point t0) {
  if (ritmo > 0) std::this_thread::sleep_until(t0 + std::chrono::milliseconds(feitos * 1000 / ritmo));
}

// A DOWNLOAD from 127.0.0.1 read at ritmo bytes a second (0: as fast as it
// comes) with the socket's usual buffers; the body's bytes that came.
long long BaixaNoRitmo(std::uint16_t porta, const std::string& arquivo, long long tamanho,
                       long long ritmo) {
  const int s = Conecta(porta, "127.0.0.1");
  if (s < 0) return -1;
  vortaq::testing::SendAll(s, Get(shell::requisicao_download("tn61-k\\imagens", arquivo)));
  const auto t0 = Clock::now();
  long long recebidos = 0;
  std::vector<char> chunk(ritmo > 0 ? std::max<long long>(1024, ritmo / 16) : 1 << 16);
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = ::recv(s, chunk.data(), chunk.size(), 0);
    if (n <= 0) break;
    recebidos += n;
    NoRitmo(recebidos, ritmo, t0);
  }
  ::close(s);
  const long long cabeca = static_cast<long long>(
      ReplyHead(200, "OK", "application/octet-stream", tamanho).size());
  return recebidos - cabeca;
}

// The workstation's upload port on 127.0.0.1: answers the service's fetch
// with bytes, sent at ritmo bytes a second (0: as fast as they go).
class EstacaoEnvia {
 public:
  EstacaoEnvia(std::uint16_t porta, std::string bytes, long long ritmo)
      : bytes_(std::move(bytes)), ritmo_(ritmo) {
    ouvinte_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(ouvinte_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(porta);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::bind(ouvinte_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(ouvinte_, 4), 0);
    thread_ = std::thread([this] { Roda(); });
  }
  ~EstacaoEnvia() {
    thread_.join();
    ::close(ouvinte_);
  }

 private:
  void Roda() {
    pollfd p{ouvinte_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return;
    const int c = ::accept(ouvinte_, nullptr, nullptr);
    if (c < 0) return;
    LeTudo(c, 200);  // the request
    const std::string cabeca =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes_.size()) + "\r\n\r\n";
    vortaq::testing::SendAll(c, cabeca);
    const auto t0 = Clock::now();
    const std::size_t pedaco = ritmo_ > 0 ? std::max<long long>(1024, ritmo_ / 16) : 1 << 16;
    for (std::size_t feitos = 0; feitos < bytes_.size();) {
      const std::size_t n = std::min(pedaco, bytes_.size() - feitos);
      if (::send(c, bytes_.data() + feitos, n, MSG_NOSIGNAL) <= 0) break;
      feitos += n;  // a blocking send takes it whole
      NoRitmo(static_cast<long long>(feitos), ritmo_, t0);
    }
    LeTudo(c, 30000);  // until the service closes
    ::close(c);
  }

  std::string bytes_;
  long long ritmo_;
  int ouvinte_ = -1;
  std::thread thread_;
};

// One honest transfer of the table below.
struct Transferencia {
  const char* nome;
  bool upload;
  long long tamanho;
  long long ritmo;  // bytes a second; 0: as fast as the loopback goes
};

// Honest transfers from 127.0.0.1, alone and beside many attacking
// addresses each renewing a request that sends a byte a second, while a
// newcomer from another address asks ATIVO now and then: every transfer
// comes whole, and every newcomer is answered. The figures go to the
// output.
void TransferenciasHonestas(Programa& t, const std::vector<Transferencia>& casos,
                            const std::vector<int>& ataques) {
  for (const int atacantes : ataques) {
    std::unique_ptr<Ataque> ataque;
    if (atacantes > 0) {
      ataque = std::make_unique<Ataque>(t.porta, Ataque::Tipo::kPedidoLento,
                                        Enderecos(2, atacantes), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    for (const Transferencia& c : casos) {
      SCOPED_TRACE(std::string(c.nome) + " beside " + std::to_string(atacantes) + " addresses");
      std::string bytes(static_cast<std::size_t>(c.tamanho), '\0');
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
      const std::string nome = std::string(c.upload ? "enviada" : "baixada") + ".jpg";
      std::atomic<bool> fim{false};
      int perguntas = 0, respostas = 0;
      long long pior = 0;
      std::thread novato([&] {
        while (!fim) {
          const auto antes = Clock::now();
          const std::string r = Troca(t.porta, Post(shell::requisicao_ativo()), "127.0.0.200", 5000);
          pior = std::max(pior, Millis(Clock::now() - antes));
          ++perguntas;
          respostas += r.find(kOk) != std::string::npos;
          for (int i = 0; i < 6 && !fim; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
      const auto antes = Clock::now();
      bool inteira = false;
      if (c.upload) {
        EstacaoEnvia estacao(t.uploadPort, bytes, c.ritmo);
        const std::string r =
            Troca(t.porta, Post(shell::requisicao_upload("tn61-k\\imagens", nome, "/x/" + nome)),
                  "127.0.0.1", 120000);
        inteira = r.find(kOk) != std::string::npos &&
                  fs::exists(t.loja + "/imagens/" + nome) &&
                  ReadSystemFile(t.loja + "/imagens/" + nome) == bytes;
      } else {
        WriteSystemFile(t.loja + "/imagens/" + nome, bytes);
        inteira = BaixaNoRitmo(t.porta, nome, c.tamanho, c.ritmo) == c.tamanho;
      }
      const long long ms = Millis(Clock::now() - antes);
      fim = true;
      novato.join();
      fs::remove(t.loja + "/imagens/" + nome);
      std::printf(
          "[ figures ] %s beside %d attacking addresses: %s in %lld ms; %d of %d ATIVO of a "
          "newcomer answered, slowest %lld ms\n",
          c.nome, atacantes, inteira ? "whole" : "CUT", ms, respostas, perguntas, pior);
      EXPECT_TRUE(inteira);
      EXPECT_EQ(respostas, perguntas);
    }
  }
  EXPECT_EQ(t.LinhasCom("127.0.0.1 transfer"), 0) << "an honest transfer was given up";
}

// The shapes above in seconds: the floor raised to 64 KiB/s over 1 s
// windows and timeout_ms to 1 s, so a download read at two and four times
// the floor is taken by the peer in steps longer apart than timeout_ms and
// than a window, as at 8 and 16 KiB/s under the defaults.
TEST_F(Programa, HonestTransfersBesideManyAddressesComeWhole) {
  Inicia("timeout_ms = 1000\nmin_rate = 65536\nmin_rate_ms = 1000\n");
  TransferenciasHonestas(*this,
                         {{"DOWNLOAD of 24 MiB at the loopback's pace", false, 24 << 20, 0},
                          {"DOWNLOAD of 1 MiB at 1 MiB/s", false, 1 << 20, 1 << 20},
                          {"DOWNLOAD of 512 KiB at 4 x min_rate", false, 512 << 10, 256 << 10},
                          {"DOWNLOAD of 256 KiB at 2 x min_rate", false, 256 << 10, 128 << 10},
                          {"UPLOAD of 24 MiB at the loopback's pace", true, 24 << 20, 0},
                          {"UPLOAD of 1 MiB at 1 MiB/s", true, 1 << 20, 1 << 20}},
                         {0, 32, 64});
}

// The same under the default settings at full size (minutes): set
// VORTAQ_LONG_TESTS to run it.
TEST_F(Programa, HonestTransfersAtFullSizeComeWhole) {
  if (std::getenv("VORTAQ_LONG_TESTS") == nullptr) GTEST_SKIP() << "set VORTAQ_LONG_TESTS";
  Inicia("transfer_ms = 3600000\n", "max_file = 67108864\n");
  TransferenciasHonestas(*this,
                         {{"DOWNLOAD of 24 MiB at the loopback's pace", false, 24 << 20, 0},
                          {"DOWNLOAD of 24 MiB at 1 MiB/s", false, 24 << 20, 1 << 20},
                          {"DOWNLOAD of 1 MiB at 16 KiB/s", false, 1 << 20, 16 << 10},
                          {"DOWNLOAD of 512 KiB at 8 KiB/s", false, 512 << 10, 8 << 10},
                          {"UPLOAD of 24 MiB at the loopback's pace", true, 24 << 20, 0},
                          {"UPLOAD of 24 MiB at 1 MiB/s", true, 24 << 20, 1 << 20},
                          {"UPLOAD of 512 KiB at 8 KiB/s", true, 512 << 10, 8 << 10}},
                         {0, 32, 64});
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
