// The file service in the test's process on free loopback ports, driven by
// the workstations' own client (all six requests, the upload's call back
// through the client's one-request server), and by raw requests that it
// must refuse without writing anything outside its folders.
#include "fileservice/file_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <vector>

#include "net/http_client.h"
#include "net/one_request_server.h"
#include "shell/peer/arquivos_texto.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/servico_arquivos.h"
#include "support/ambiente_teste.h"
#include "testing/loopback_server.h"
#include "testing/temp_folder.h"

namespace vortaq::fileservice {
namespace {
namespace file_service_test {

namespace fs = std::filesystem;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::ReservedLoopbackPort;
using vortaq::testing::WriteSystemFile;

// Every file under folder, as "relative path" (links as they are).
std::vector<std::string> Conteudo(const std::string& folder) {
  std::vector<std::string> nomes;
  // The default iterator lists a link to a folder but does not enter it, so loja's atalho is one
  // entry and files behind it in fora don't appear under loja.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    nomes.push_back(e.path().lexically_relative(folder).string());
  // The iteration order is unspecified; sorting lets the tests compare the result with a fixed
  // list.
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// The whole reply to raw bytes sent from the address de ("" when the
// service closed without a word).
std::string Troca(std::uint16_t porta, const std::string& bytes, const char* de = "127.0.0.1") {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // One address structure is used twice. For bind it holds de and port 0, so the system picks a
  // free source port; it is then overwritten with the service's port and address for connect.
  a.sin_family = AF_INET;
  inet_pton(AF_INET, de, &a.sin_addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  a.sin_port = htons(porta);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    // Kept different from "" so that a test expecting a silent close cannot pass because the
    // connection itself failed.
    return "(no connection)";
  }
  vortaq::testing::SendAll(s, bytes);
  std::string resposta;
  char chunk[4096];
  // Reads until the peer closes, an error comes or ten seconds pass with nothing to read. The wait
  // starts again after each chunk, and whatever arrived before the end is returned.
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    resposta.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(s);
  return resposta;
}

// The length is counted in bytes, not letters: "ação" counts 6 as UTF-8 and 4 in the 8-bit code
// page. Cases that need a wrong or missing length write their request by hand instead.
std::string Post(const std::string& corpo) {
  return "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(corpo.size()) +
         "\r\n\r\n" + corpo;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folders and
// running service. The database tn61-k is the folder loja, with os and imagens in it; fora lies
// beside loja and must stay untouched by requests.
class Servico : public ::testing::Test {
 protected:
  Servico() {
    fs::create_directories(loja + "/os");
    fs::create_directories(loja + "/imagens");
    fs::create_directories(fora);
    fs::create_directories(estacao.trabalho + "/temp");
    // A link inside the served folder that leads out of it. A check of the path's text alone would
    // accept tn61-k\atalho, so the refusal tests need it.
    fs::create_directory_symlink(fora, loja + "/atalho");
    settings.address = "127.0.0.1";
    // Port 0 lets the system choose, so the real port is known only after Start; estacao therefore
    // gets it from port() at the end of this constructor.
    settings.port = 0;
    settings.uploadPort = reservada.Port();
    // The two bounds are far apart on purpose: a 70000 byte photo is over maxRequest but under
    // maxFile, so it passes only because an upload's content is not counted as request text.
    settings.maxRequest = 8192;
    settings.maxFile = 100000;
    settings.databases = {{"tn61-k", loja}};
    // Each log line gets a "W " or "I " prefix, which a test later matches at the start of the
    // line. The lock is needed because the service may log while the test's thread reads log.
    servico = std::make_unique<FileService>(settings, [this](bool aviso, const std::string& t) {
      std::lock_guard lock(mutex);
      log.push_back((aviso ? "W " : "I ") + t);
    });
    std::string erro;
    // A fatal ASSERT cannot be used in a constructor, so a failed start is recorded here and the
    // test body still runs.
    EXPECT_TRUE(servico->Start(erro)) << erro;
    estacao.remota = true;
    estacao.pastaDados = "tn61-k";
    estacao.portasTeste.arquivos = servico->port();
  }

  // Must stay the first member: loja, fora and estacao call it in their initialisers, which run in
  // declaration order. It is also destroyed last, after the service that uses its folders.
  TempFolder temp;
  // Kept from other programs until the client's upload server binds it.
  ReservedLoopbackPort reservada;
  const std::string loja = temp.System("loja");
  const std::string fora = temp.System("fora");
  // Built by a lambda called on the spot, so trabalho is set before the constructor's body creates
  // the temp folder under it.
  shell::testing::AmbienteTeste estacao = [this] {
    shell::testing::AmbienteTeste a;
    a.trabalho = temp.System("estacao");
    return a;
  }();
  FileServiceSettings settings;
  std::unique_ptr<FileService> servico;
  std::mutex mutex;
  std::vector<std::string> log;
};

TEST_F(Servico, TheWorkstationsClientGetsEveryRequestDone) {
  shell::ServicoArquivos cliente(estacao);
  ASSERT_TRUE(cliente.servidor_ativo());
  EXPECT_EQ(cliente.porta_upload(), settings.uploadPort) << "named in the reply to ATIVO";
  const std::string dados = cliente.pasta_dados();
  EXPECT_EQ(dados, "tn61-k");
  EXPECT_TRUE(cliente.pasta_existe_servidor(dados));
  EXPECT_TRUE(cliente.pasta_existe_servidor(dados + "\\os"));
  EXPECT_TRUE(cliente.pasta_existe_servidor(loja + "\\os")) << "by the absolute path too";
  EXPECT_FALSE(cliente.pasta_existe_servidor(dados + "\\nada"));
  // The folder is created first, so the refusal below cannot come from its absence.
  fs::create_directories(loja + "/backup");
  EXPECT_FALSE(cliente.pasta_existe_servidor(dados + "\\backup")) << "not a document folder";

  EXPECT_TRUE(cliente.grava_texto_servidor("Troca da tela\r\nGarantia 90 dias", dados + "\\os",
                                           "os_obs_7.txt"));
  EXPECT_EQ(ReadSystemFile(loja + "/os/os_obs_7.txt"), "Troca da tela\r\nGarantia 90 dias");
  std::string texto;
  cliente.le_texto_servidor(dados + "\\os", "os_obs_7.txt", texto);
  EXPECT_EQ(texto, "Troca da tela\r\nGarantia 90 dias");
  // texto still holds the note read before, so the empty result also shows that a missing file
  // clears the old value.
  cliente.le_texto_servidor(dados + "\\os", "os_obs_8.txt", texto);
  EXPECT_EQ(texto, "");

  // The bytes step by 7 modulo 256 and so take every value, among them zero, CR and LF: index 37
  // gives 259, stored as 3. Any text handling on the way would change the photo.
  std::string foto(70000, '\0');
  for (std::size_t i = 0; i < foto.size(); ++i) foto[i] = static_cast<char>(i * 7);
  const std::string origem = temp.System("foto de fora.jpg");
  WriteSystemFile(origem, foto);
  ASSERT_TRUE(cliente.envia_arquivo_servidor(dados + "\\imagens", "cli20261214.jpg", origem));
  EXPECT_EQ(ReadSystemFile(loja + "/imagens/cli20261214.jpg"), foto);
  EXPECT_FALSE(cliente.servidor_upload_ativo());

  ASSERT_TRUE(cliente.recebe_arquivo_servidor(dados + "\\imagens", "cli20261214.jpg"));
  EXPECT_EQ(ReadSystemFile(estacao.trabalho + "/temp/cli20261214.jpg"), foto);
  EXPECT_FALSE(cliente.recebe_arquivo_servidor(dados + "\\imagens", "nao-ha.jpg"))
      << "a missing file is an empty reply, not a failure";
  EXPECT_FALSE(fs::exists(estacao.trabalho + "/temp/nao-ha.jpg"));
  EXPECT_EQ(Conteudo(fora), std::vector<std::string>{});
}

// A note with accents, markup and a line break comes back whole; its file
// holds the 8-bit code page as the local twin writes it, so the same folder
// reads the same in local and in remote mode. Names with accents (and "&")
// reach the disk as UTF-8.
TEST_F(Servico, NotesAndNamesWithAccentsAndMarkupComeBackWhole) {
  shell::ServicoArquivos cliente(estacao);
  ASSERT_TRUE(cliente.servidor_ativo());
  // The markup is chosen to break careless escaping: a bare "</texto>" would end the field early,
  // and a second unescaping would turn the literal "&amp;" into "&".
  const std::string nota = "Observação da estação: a<b & c</texto> &amp;\r\nfim €";
  // The same note in the 8-bit code page: ç is the one byte E7 and € is 80. A hex escape takes in
  // every hex digit after it, so a letter from a to f may not directly follow one.
  const std::string bytes = "Observa\xe7\xe3o da esta\xe7\xe3o: a<b & c</texto> &amp;\r\nfim \x80";
  ASSERT_TRUE(cliente.grava_texto_servidor(nota, "tn61-k\\os", "obs_ação.txt"));
  EXPECT_EQ(ReadSystemFile(loja + "/os/obs_ação.txt"), bytes);
  std::string texto;
  cliente.le_texto_servidor("tn61-k\\os", "obs_ação.txt", texto);
  EXPECT_EQ(texto, nota);
  // The local reader gives each line back ended by a single "\n", the last one too, so its result
  // differs from nota in line ends only.
  EXPECT_EQ(shell::le_texto_arquivo(loja + "/os/obs_ação.txt"),
            "Observação da estação: a<b & c</texto> &amp;\nfim €\n")
      << "the local twin reads the served file";
  shell::salva_texto_arquivo(nota, loja + "/os/local.txt");
  cliente.le_texto_servidor("tn61-k\\os", "local.txt", texto);
  EXPECT_EQ(texto, nota) << "the service reads the local twin's file";

  const std::string origem = estacao.trabalho + "/temp/foto ação & cia.jpg";
  WriteSystemFile(origem, "imagem com acento");
  ASSERT_TRUE(cliente.envia_arquivo_servidor("tn61-k\\imagens", "cliente_joão.jpg", origem));
  EXPECT_EQ(ReadSystemFile(loja + "/imagens/cliente_joão.jpg"), "imagem com acento");
  ASSERT_TRUE(cliente.recebe_arquivo_servidor("tn61-k\\imagens", "cliente_joão.jpg"));
  EXPECT_EQ(ReadSystemFile(estacao.trabalho + "/temp/cliente_joão.jpg"), "imagem com acento");
}

// An older client sends plain text: "?" for accents, "<" and "&" bare, or
// the 8-bit code page. It is served as it meant it.
TEST_F(Servico, AnOlderClientsPlainRequestIsStillServed) {
  // Joins the fields without any escaping, as the older client does; shell::requisicao_envio is
  // not used because the bare characters are the point here.
  const auto envio = [](const std::string& arquivo, const std::string& texto) {
    return "<wbx><req><tpreq>ENVIO</tpreq><pasta>tn61-k\\os</pasta><arquivo>" + arquivo +
           "</arquivo><texto>" + texto + "</texto></req></wbx>";
  };
  // The file must hold exactly the bytes sent, while the reply is escaped UTF-8. In the second
  // case the 4 bytes sent are stored as they are and come back as the 6 bytes of "ação".
  const struct {
    const char* arquivo;
    std::string texto;     // as sent
    std::string gravado;   // the file's bytes
    std::string lido;      // RECTXT's texto, as sent back
  } casos[] = {
      {"ascii.txt", "Nota da esta??o: a<b & c;\r\nR&D", "Nota da esta??o: a<b & c;\r\nR&D",
       "Nota da esta??o: a&lt;b &amp; c;\r\nR&amp;D"},
      {"cp1252.txt", "a\xe7\xe3o", "a\xe7\xe3o", "ação"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    const std::string resposta = Troca(servico->port(), Post(envio(c.arquivo, c.texto)));
    EXPECT_NE(resposta.find("<status>OK</status>"), std::string::npos) << resposta;
    EXPECT_EQ(ReadSystemFile(loja + "/os/" + c.arquivo), c.gravado);
    // Read back raw, not through the client, so that the escaped form in the reply can be seen.
    const std::string lido = Troca(servico->port(),
                                   Post(shell::requisicao_rectxt("tn61-k\\os", c.arquivo)));
    EXPECT_NE(lido.find("<texto>" + c.lido + "</texto>"), std::string::npos) << lido;
  }
}

TEST_F(Servico, AnUploadLargerThanTheBoundIsRefusedAndLeavesNothing) {
  shell::ServicoArquivos cliente(estacao);
  ASSERT_TRUE(cliente.servidor_ativo());
  const std::string origem = estacao.trabalho + "/temp/grande.pdf";
  // One byte over the bound, 100001 here.
  WriteSystemFile(origem, std::string(settings.maxFile + 1, 'x'));
  EXPECT_FALSE(cliente.envia_arquivo_servidor("tn61-k\\os", "grande.pdf", origem));
  // Comparing the whole listing also catches a partial file left under some other name.
  EXPECT_EQ(Conteudo(loja), (std::vector<std::string>{"atalho", "imagens", "os"}));
}

// The call back goes to the address the UPLOAD came from, never to another
// one: an UPLOAD sent from 127.0.0.2 is not fetched from the workstation
// listening on 127.0.0.1.
TEST_F(Servico, AnUploadIsFetchedOnlyFromTheAddressItCameFrom) {
  const std::string origem = estacao.trabalho + "/temp/doc.pdf";
  WriteSystemFile(origem, "documento");
  net::OneRequestServer outra;
  net::OneRequestServerOptions opcoes;
  opcoes.port = static_cast<std::uint16_t>(settings.uploadPort);
  opcoes.bindAddress = "127.0.0.1";
  opcoes.policy.onlyFile = origem;
  ASSERT_TRUE(outra.Start(opcoes, [&](const net::ServedRequest&) { return origem; }));
  const std::string pedido = shell::requisicao_upload("tn61-k\\os", "doc.pdf", origem);
  // The wrong address has to go first: outra serves a single request, and it must still be waiting
  // when the second, rightful one comes.
  const std::string resposta = Troca(servico->port(), Post(pedido), "127.0.0.2");
  EXPECT_NE(resposta.find("<status>FALHA</status>"), std::string::npos) << resposta;
  EXPECT_TRUE(outra.Active()) << "the other address was never asked";
  EXPECT_FALSE(fs::exists(loja + "/os/doc.pdf"));

  // The same request text now succeeds, so the source address alone decided the first refusal.
  const std::string certa = Troca(servico->port(), Post(pedido), "127.0.0.1");
  EXPECT_NE(certa.find("<status>OK</status>"), std::string::npos) << certa;
  EXPECT_EQ(ReadSystemFile(loja + "/os/doc.pdf"), "documento");
}

TEST_F(Servico, RequestsItCannotUseAreRefusedAndWriteNothing) {
  using shell::requisicao_envio;
  const std::string falha = "<wbx><resp><status>FALHA</status></resp></wbx>";
  const std::string download = "GET /?" +
                               net::PercentEncode(shell::requisicao_download("tn61-k\\atalho",
                                                                             "x")) +
                               " HTTP/1.1\r\n\r\n";
  // The file exists, so the download through the link is refused for its path and not for a
  // missing file.
  WriteSystemFile(fora + "/x", "segredo");
  // The expected reply takes three forms: falha must be the whole start of the body, an "HTTP/1.1
  // ..." text must open the reply, and "" means closed without a byte. The case with the huge
  // length sends no body, so its 413 has to come from the header alone.
  const struct {
    const char* nome;
    std::string pedido;
    std::string resposta;  // the start of the reply; "" none at all
  } casos[] = {
      {"dot-dot", Post(requisicao_envio("tn61-k\\..\\fora", "a.txt", "x")), falha},
      {"dot-dot in the name", Post(requisicao_envio("tn61-k\\os", "..\\..\\fora\\a.txt", "x")), falha},
      {"absolute elsewhere", Post(requisicao_envio(fora, "a.txt", "x")), falha},
      {"through a link", Post(requisicao_envio("tn61-k\\atalho", "a.txt", "x")), falha},
      {"unknown database", Post(requisicao_envio("outra\\os", "a.txt", "x")), falha},
      {"unknown request", Post("<wbx><req><tpreq>APAGA</tpreq><pasta>tn61-k</pasta></req></wbx>"), falha},
      {"no request tags", Post("<tpreq>ENVIO</tpreq><pasta>tn61-k</pasta><arquivo>a</arquivo>"), falha},
      {"upload without origin", Post(shell::requisicao_upload("tn61-k\\os", "a.txt", "")), falha},
      {"body over the bound", Post(requisicao_envio("tn61-k\\os", "a.txt", std::string(9000, 'x'))),
       "HTTP/1.1 413"},
      {"length over the bound", "POST / HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
       "HTTP/1.1 413"},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n\r\n",
       "HTTP/1.1 400"},
      {"not HTTP", "ENVIO tn61-k a.txt\r\n\r\n", "HTTP/1.1 400"},
      {"bad length", "POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n", "HTTP/1.1 400"},
      {"a line without end", "POST / HTTP/1.1\r\n" + std::string(20000, 'a'), ""},
      {"too many header lines", [] {
         std::string p = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 150; ++i) p += "X-A: b\r\n";
         return p + "\r\n";
       }(), "HTTP/1.1 413"},
      {"download through a link", download, ""},
      {"GET of another request", "GET /?" + net::PercentEncode(shell::requisicao_ativo()) + " HTTP/1.1\r\n\r\n", ""},
      {"GET without a query", "GET / HTTP/1.1\r\n\r\n", ""},
      {"another method", "DELETE /?x HTTP/1.1\r\n\r\n", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string resposta = Troca(servico->port(), c.pedido);
    if (c.resposta.empty()) {
      EXPECT_EQ(resposta, "");
    } else if (c.resposta == falha) {
      EXPECT_NE(resposta.find("\r\n\r\n" + falha), std::string::npos) << resposta;
    } else {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(resposta.rfind(c.resposta, 0), 0u) << resposta;
    }
  }
  // Checked once after all the cases: a write by any of them would show up in one of the two
  // listings.
  EXPECT_EQ(Conteudo(loja), (std::vector<std::string>{"atalho", "imagens", "os"}));
  EXPECT_EQ(Conteudo(fora), std::vector<std::string>{"x"});
  EXPECT_EQ(ReadSystemFile(fora + "/x"), "segredo");
  std::lock_guard lock(mutex);
  bool avisou = false;
  for (const std::string& l : log) avisou = avisou || l.find("W 127.0.0.1 ENVIO tn61-k\\..\\fora") == 0;
  EXPECT_TRUE(avisou) << "a refused path is logged as a warning";
}

// Connections beyond max_connections are closed at once, while the ones
// being served go on; the service stops at once even with silent peers.
// When every place is taken, each address holding one, a newcomer from one
// of them is closed, while one from an address holding none takes the
// place of the oldest silent request.
TEST_F(Servico, ConnectionsBeyondTheBoundAreClosedAndStopIsPrompt) {
  // The fixture's service is stopped first, and a new one is built with the changed settings. Its
  // port may differ, which is why mudo asks for it at each call.
  servico->Stop();
  settings.maxConnections = 3;
  // Both limits are a minute, far beyond the test's own waits, so a close seen below comes from
  // the bound and not from a timeout.
  settings.timeoutMs = 60000;
  settings.requestMs = 60000;
  servico = std::make_unique<FileService>(settings, nullptr);
  std::string erro;
  ASSERT_TRUE(servico->Start(erro)) << erro;
  // Opens a connection from de that sends a request line and never ends the headers, so it keeps
  // its place. The caller owns the socket; the short pause lets the service take it in before the
  // next one.
  const auto mudo = [this](const char* de) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, de, &a.sin_addr);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    a.sin_port = htons(servico->port());
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    vortaq::testing::SendAll(s, "POST / HTTP/1.1\r\n");
    ::usleep(50000);
    return s;
  };
  // A braced list is evaluated from left to right, so mudos[0] is the oldest connection. The three
  // fill every place.
  std::vector<int> mudos = {mudo("127.0.0.2"), mudo("127.0.0.3"), mudo("127.0.0.5")};
  ::usleep(200000);
  EXPECT_EQ(Troca(servico->port(), Post(shell::requisicao_ativo()), "127.0.0.3"), "");
  // Whether the service closed s within espera ms.
  const auto fechado = [](int s, int espera) {
    // Readable with zero bytes means the peer closed. No event within the wait, or actual data,
    // counts as still open.
    pollfd p{s, POLLIN, 0};
    char c;
    return ::poll(&p, 1, espera) > 0 && ::recv(s, &c, 1, MSG_DONTWAIT) == 0;
  };
  for (const int s : mudos) EXPECT_FALSE(fechado(s, 0)) << "no place was given up";
  EXPECT_NE(Troca(servico->port(), Post(shell::requisicao_ativo()), "127.0.0.4")
                .find("<status>OK</status>"),
            std::string::npos);
  // The close may reach this socket a little after the newcomer's reply, hence the wait; the two
  // checks after it look at the present state only.
  EXPECT_TRUE(fechado(mudos[0], 5000)) << "the oldest gave way";
  EXPECT_FALSE(fechado(mudos[1], 0));
  EXPECT_FALSE(fechado(mudos[2], 0));
  // Takes the freed place, so Stop has three silent peers to end.
  mudos.push_back(mudo("127.0.0.6"));
  const auto antes = std::chrono::steady_clock::now();
  servico->Stop();
  // Three seconds against limits of sixty: Stop passes only if it breaks off the pending reads.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(3));
  // Closed only now, so that the peers were still connected while Stop ran. The socket the service
  // dropped needs closing on this side too.
  for (const int s : mudos) ::close(s);
}

}  // namespace file_service_test
}  // namespace
}  // namespace vortaq::fileservice
