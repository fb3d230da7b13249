// The peer file service client against a fake peer on loopback, and its
// local twins on a scratch folder.
#include "shell/peer/servico_arquivos.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "net/http_client.h"
#include "shell/peer/arquivos_texto.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/valor_da_tag.h"
#include "support/ambiente_teste.h"
#include "support/fake_peer_service.h"
#include "testing/loopback_server.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace servico_arquivos_test {

namespace fs = std::filesystem;
using net::testing::FakeHttpResponse;
using net::testing::UnusedLoopbackPort;
using shell::testing::AmbienteTeste;
using shell::testing::FakePeerFileService;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

class Remoto : public ::testing::Test {
 protected:
  Remoto() {
    ambiente.remota = true;
    ambiente.trabalho = pasta.System("trabalho");
    fs::create_directories(ambiente.trabalho);
    ambiente.portasTeste.arquivos = peer.port();
    ambiente.portasTeste.upload = UnusedLoopbackPort();
    peer.uploadPort = ambiente.portasTeste.upload;
  }

  TempFolder pasta;
  AmbienteTeste ambiente;
  FakePeerFileService peer;
  ServicoArquivos servico{ambiente};
};

TEST_F(Remoto, EachRequestIsPostedByteExactToThePeerPortWithTheClientSettings) {
  peer.PoePasta("c:\\dados\\os");
  peer.PoeArquivo("c:\\dados\\os\\n.txt", "nota");
  std::string texto;
  EXPECT_TRUE(servico.servidor_ativo());
  EXPECT_TRUE(servico.pasta_existe_servidor("c:\\dados\\os"));
  EXPECT_FALSE(servico.pasta_existe_servidor("c:\\outra"));
  EXPECT_TRUE(servico.grava_texto_servidor("linha 1\r\nlinha 2", "c:\\dados\\os", "m.txt"));
  servico.le_texto_servidor("c:\\dados\\os", "n.txt", texto);
  EXPECT_EQ(texto, "nota");

  const auto pedidos = peer.http().Requests();
  const std::string esperados[] = {
      "<wbx><req><tpreq>ATIVO</tpreq></req></wbx>",
      "<wbx><req><tpreq>PATH</tpreq><pasta>c:\\dados\\os</pasta></req></wbx>",
      "<wbx><req><tpreq>PATH</tpreq><pasta>c:\\outra</pasta></req></wbx>",
      "<wbx><req><tpreq>ENVIO</tpreq><pasta>c:\\dados\\os</pasta><arquivo>m.txt</arquivo>"
      "<texto>linha 1\r\nlinha 2</texto></req></wbx>",
      "<wbx><req><tpreq>RECTXT</tpreq><pasta>c:\\dados\\os</pasta><arquivo>n.txt</arquivo>"
      "</req></wbx>",
  };
  ASSERT_EQ(pedidos.size(), std::size(esperados));
  for (std::size_t i = 0; i < pedidos.size(); ++i) {
    const auto& p = pedidos[i];
    EXPECT_EQ(p.method, "POST");
    EXPECT_EQ(p.target, "/");
    EXPECT_EQ(p.body, esperados[i]);
    EXPECT_EQ(p.headers.at("accept"), "text/html, */*");
    EXPECT_EQ(p.headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(p.headers.at("user-agent"),
              "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
    EXPECT_EQ(p.headers.at("host"), "127.0.0.1:" + std::to_string(peer.port()));
  }
  std::string gravado;
  ASSERT_TRUE(peer.Arquivo("c:\\dados\\os\\m.txt", gravado));
  EXPECT_EQ(gravado, "linha 1\r\nlinha 2");
}

TEST_F(Remoto, EveryFailedExchangeIsAFailure) {
  struct Caso {
    const char* nome;
    FakeHttpResponse resposta;
  } casos[] = {
      {"HTTP 500", {FakeHttpResponse::Action::kAnswer, 500, "Internal Server Error", {},
                    "<wbx><resp><status>OK</status></resp></wbx>"}},
      {"no status", {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "<wbx><resp></resp></wbx>"}},
      {"ok in small letters",
       {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "<wbx><resp><status>ok</status></resp></wbx>"}},
      {"reset", {FakeHttpResponse::Action::kReset}},
      {"closed", {FakeHttpResponse::Action::kClose}},
  };
  for (const auto& c : casos) {
    peer.http().Script(c.resposta);
    EXPECT_FALSE(servico.servidor_ativo()) << c.nome;
    peer.http().Script(c.resposta);
    std::string texto = "antigo";
    servico.le_texto_servidor("p", "a", texto);
    EXPECT_EQ(texto, "") << c.nome;
  }
  peer.http().Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                      "<wbx><resp><status>OK</status></resp></wbx>"});
  EXPECT_TRUE(servico.servidor_ativo());
}

TEST_F(Remoto, APeerThatNeverAnswersFailsAfterTheReadTimeOut) {
  peer.http().Script({FakeHttpResponse::Action::kNeverAnswer});
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(servico.servidor_ativo());
  const auto passou = std::chrono::steady_clock::now() - inicio;
  EXPECT_GE(passou, std::chrono::milliseconds(4500));
  EXPECT_LT(passou, std::chrono::seconds(9));
}

TEST_F(Remoto, NothingListeningIsFalseAtOnce) {
  ambiente.portasTeste.arquivos = UnusedLoopbackPort();
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(servico.servidor_ativo());
  EXPECT_FALSE(servico.grava_texto_servidor("x", "p", "a"));
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
}

TEST_F(Remoto, NotesTravelAsUtf8WithTheirValuesEscapedAndComeBackWhole) {
  const std::string nota = "Observação: a<b & c</texto>\r\nfim";
  EXPECT_TRUE(servico.grava_texto_servidor(nota, "p", "obs_ação.txt"));
  EXPECT_EQ(peer.http().Requests().back().body,
            "<wbx><req><tpreq>ENVIO</tpreq><pasta>p</pasta><arquivo>obs_ação.txt</arquivo>"
            "<texto>Observação: a&lt;b &amp; c&lt;/texto&gt;\r\nfim</texto></req></wbx>");
  std::string texto;
  servico.le_texto_servidor("p", "obs_ação.txt", texto);
  EXPECT_EQ(texto, nota);
  // An older peer's reply: the 8-bit code page, a bare "&"; its "</texto>"
  // still ends the text.
  peer.http().Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                      "<wbx><resp><status>OK</status><texto>a & b\xe7</texto>depois</texto>"
                      "</resp></wbx>"});
  servico.le_texto_servidor("p", "c.txt", texto);
  EXPECT_EQ(texto, "a & bç");
  // OK without a texto element is an empty text.
  peer.http().Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {},
                      "<wbx><resp><status>OK</status></resp></wbx>"});
  texto = "antigo";
  servico.le_texto_servidor("p", "c.txt", texto);
  EXPECT_EQ(texto, "");
}

TEST_F(Remoto, ADownloadLandsInTempWithItsRequestAsTheEncodedQuery) {
  peer.PoeArquivo("dados\\os\\foto 1.jpg", std::string("\xff\xd8 bytes\0!", 10));
  ASSERT_TRUE(servico.recebe_arquivo_servidor("dados\\os", "foto 1.jpg"));
  EXPECT_EQ(ReadSystemFile(ambiente.trabalho + "/temp/foto 1.jpg"),
            std::string("\xff\xd8 bytes\0!", 10));
  const auto p = peer.http().Requests().back();
  EXPECT_EQ(p.method, "GET");
  EXPECT_EQ(p.target, "/?" + net::PercentEncode(requisicao_download("dados\\os", "foto 1.jpg")));
  EXPECT_EQ(p.target.find_first_of("<> \\"), std::string::npos);
  EXPECT_EQ(p.headers.at("user-agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
}

TEST_F(Remoto, AnEmptyDownloadIsFalseAndLeavesNoFile) {
  WriteSystemFile(ambiente.trabalho + "/temp-marca", "");
  peer.PoeArquivo("p\\vazio.txt", "");
  EXPECT_FALSE(servico.recebe_arquivo_servidor("p", "vazio.txt"));
  EXPECT_FALSE(fs::exists(ambiente.trabalho + "/temp/vazio.txt"));
}

TEST_F(Remoto, AFailedTransferRaisesAndLeavesTheFile) {
  peer.http().Script({FakeHttpResponse::Action::kAnswer, 500, "Internal Server Error", {}, "x"});
  EXPECT_THROW(servico.recebe_arquivo_servidor("p", "a.txt"), EFalhaDownload);
  EXPECT_TRUE(fs::exists(ambiente.trabalho + "/temp/a.txt"));
  ambiente.portasTeste.arquivos = UnusedLoopbackPort();
  EXPECT_THROW(servico.recebe_arquivo_servidor("p", "b.txt"), EFalhaDownload);
}

TEST_F(Remoto, ADownloadStaysInTempWhateverFoldersTheNameCarries) {
  peer.PoeArquivo("p\\..\\..\\fora.txt", "x");
  EXPECT_TRUE(servico.recebe_arquivo_servidor("p", "..\\..\\fora.txt"));
  EXPECT_TRUE(fs::exists(ambiente.trabalho + "/temp/fora.txt"));
  EXPECT_FALSE(fs::exists(pasta.System("fora.txt")));
}

TEST_F(Remoto, AnUploadIsFetchedBackThroughTheOneRequestServerWhichThenStops) {
  fs::create_directories(ambiente.trabalho + "/temp");
  const std::string dentro = ambiente.trabalho + "/temp/foto.jpg";
  WriteSystemFile(dentro, "imagem de dentro");
  ASSERT_TRUE(servico.envia_arquivo_servidor("dados\\os", "foto.jpg", dentro));
  std::string recebido;
  ASSERT_TRUE(peer.Arquivo("dados\\os\\foto.jpg", recebido));
  EXPECT_EQ(recebido, "imagem de dentro");
  EXPECT_EQ(peer.http().Requests().back().body,
            "<wbx><req><tpreq>UPLOAD</tpreq><pasta>dados\\os</pasta><arquivo>foto.jpg</arquivo>"
            "<origem>" + dentro + "</origem></req></wbx>");
  EXPECT_FALSE(servico.servidor_upload_ativo());
  EXPECT_FALSE(net::HttpClient().Get("http://127.0.0.1:" + std::to_string(peer.uploadPort)).status);
}

// What the upload port sends to a DOWNLOAD of arquivo asked from the
// address de ("" when it closes without a word).
std::string BuscaNaPortaUpload(std::uint16_t porta, const std::string& arquivo, const char* de) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, de, &a.sin_addr);
  const bool ligado = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  a.sin_port = htons(porta);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (!ligado || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return "(no connection)";
  }
  vortaq::testing::SendAll(s, "GET /?" + net::PercentEncode(requisicao_download("", arquivo)) +
                                  " HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string resposta;
  char bloco[4096];
  for (;;) {
    pollfd p{s, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(s, bloco, sizeof bloco, 0);
    if (n <= 0) break;
    resposta.append(bloco, static_cast<std::size_t>(n));
  }
  ::close(s);
  return resposta;
}

// The workstation's upload port answers only the file service's address
// (127.0.0.2 stands for another machine: it gets nothing, and does not use
// up the one request), only the upload's own file, and only while the
// upload runs.
TEST_F(Remoto, TheUploadPortAnswersOnlyTheServiceForTheUploadsFileWhileItRuns) {
  fs::create_directories(ambiente.trabalho + "/temp");
  const std::string foto = ambiente.trabalho + "/temp/foto.jpg";
  const std::string outro = ambiente.trabalho + "/temp/outro.jpg";
  WriteSystemFile(foto, "FOTO");
  WriteSystemFile(outro, "OUTRO");
  std::string deOutroEndereco = "?";
  std::string doServico;
  peer.aoReceberUpload = [&](const std::string& origem) {
    deOutroEndereco = BuscaNaPortaUpload(peer.uploadPort, origem, "127.0.0.2");
    doServico = BuscaNaPortaUpload(peer.uploadPort, origem, "127.0.0.1");
    return doServico.find("\r\n\r\nFOTO") != std::string::npos;
  };
  ASSERT_TRUE(servico.envia_arquivo_servidor("dados\\os", "foto.jpg", foto));
  EXPECT_EQ(deOutroEndereco, "") << "another address";
  EXPECT_NE(doServico.find("\r\n\r\nFOTO"), std::string::npos) << doServico;
  EXPECT_EQ(BuscaNaPortaUpload(peer.uploadPort, foto, "127.0.0.1").find("FOTO"), std::string::npos)
      << "after the upload";

  std::string outroArquivo = "?";
  peer.aoReceberUpload = [&](const std::string&) {
    outroArquivo = BuscaNaPortaUpload(peer.uploadPort, outro, "127.0.0.1");
    return false;
  };
  EXPECT_FALSE(servico.envia_arquivo_servidor("dados\\os", "foto.jpg", foto));
  EXPECT_EQ(outroArquivo, "") << "another file";
  EXPECT_EQ(BuscaNaPortaUpload(peer.uploadPort, foto, "127.0.0.1").find("FOTO"), std::string::npos)
      << "after the failed upload";
  EXPECT_FALSE(servico.servidor_upload_ativo());
}

TEST_F(Remoto, AFileOutsideTheProgramFolderIsOfferedThroughACopyInTemp) {
  const std::string fora = pasta.System("documento.pdf");
  WriteSystemFile(fora, "documento de fora");
  ASSERT_TRUE(servico.envia_arquivo_servidor("dados\\os", "doc.pdf", fora));
  std::string recebido;
  ASSERT_TRUE(peer.Arquivo("dados\\os\\doc.pdf", recebido));
  EXPECT_EQ(recebido, "documento de fora");
  const std::string origem = valor_da_tag("origem", peer.http().Requests().back().body);
  EXPECT_EQ(origem.rfind(ambiente.trabalho + "/temp/", 0), 0u) << origem;
  EXPECT_FALSE(fs::exists(origem));
}

TEST_F(Remoto, AnUploadThePeerNeverFetchedLeavesNoServerWaiting) {
  fs::create_directories(ambiente.trabalho + "/temp");
  WriteSystemFile(ambiente.trabalho + "/temp/f.jpg", "x");
  peer.aoReceberUpload = [](const std::string&) { return false; };
  EXPECT_FALSE(servico.envia_arquivo_servidor("p", "f.jpg", ambiente.trabalho + "/temp/f.jpg"));
  EXPECT_FALSE(servico.servidor_upload_ativo());
  const auto r = net::HttpClient().Get("http://127.0.0.1:" + std::to_string(peer.uploadPort) +
                                       "/?" + net::PercentEncode(requisicao_download(
                                                  "", ambiente.trabalho + "/temp/f.jpg")));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Remoto, AnUploadWhoseServerPortIsTakenFailsWithoutAskingThePeer) {
  std::uint16_t tomada = 0;
  const int fd = net::testing::ListenOnLoopback(tomada);
  ASSERT_GE(fd, 0);
  ambiente.portasTeste.upload = tomada;
  fs::create_directories(ambiente.trabalho + "/temp");
  WriteSystemFile(ambiente.trabalho + "/temp/f.jpg", "x");
  EXPECT_FALSE(servico.envia_arquivo_servidor("p", "f.jpg", ambiente.trabalho + "/temp/f.jpg"));
  EXPECT_TRUE(peer.http().Requests().empty());
  ::close(fd);
}

// The service names the upload port in its reply to ATIVO; the workstation
// then listens there, whatever its own setting says, and keeps its own
// setting for a reply that names none or a port that is not one.
TEST_F(Remoto, TheUploadServerListensOnThePortTheServiceNamedAtActivation) {
  std::uint16_t tomada = 0;
  const int fd = net::testing::ListenOnLoopback(tomada);
  ASSERT_GE(fd, 0);
  ambiente.portasTeste.upload = tomada;
  fs::create_directories(ambiente.trabalho + "/temp");
  const std::string origem = ambiente.trabalho + "/temp/f.jpg";
  WriteSystemFile(origem, "foto");
  EXPECT_EQ(servico.porta_upload(), tomada);
  peer.anunciaPortaUpload = true;
  ASSERT_TRUE(servico.servidor_ativo());
  EXPECT_EQ(servico.porta_upload(), peer.uploadPort);
  ASSERT_TRUE(servico.envia_arquivo_servidor("p", "f.jpg", origem));
  std::string recebido;
  ASSERT_TRUE(peer.Arquivo("p\\f.jpg", recebido));
  EXPECT_EQ(recebido, "foto");

  for (const char* resposta : {"<portaupload>0</portaupload>", "<portaupload>80x</portaupload>",
                               "<portaupload>65536</portaupload>", ""}) {
    SCOPED_TRACE(resposta);
    ServicoArquivos outro{ambiente};
    peer.http().SetHandler([resposta](const net::testing::RecordedRequest&) {
      FakeHttpResponse r;
      r.body = std::string("<wbx><resp><status>OK</status>") + resposta + "</resp></wbx>";
      return r;
    });
    ASSERT_TRUE(outro.servidor_ativo());
    EXPECT_EQ(outro.porta_upload(), tomada);
  }
  ::close(fd);
}

TEST(Local, TheTwinsWorkOnThisMachineWithoutAnyTraffic) {
  TempFolder pasta;
  AmbienteTeste ambiente;
  ambiente.host = "nome-que-nao-resolve.invalid";
  ambiente.trabalho = pasta.System("trabalho");
  const std::string dados = pasta.System("dados");
  fs::create_directories(dados + "/os");
  ServicoArquivos servico(ambiente);

  EXPECT_TRUE(servico.servidor_ativo());
  EXPECT_TRUE(servico.pasta_existe_servidor(dados + "\\os"));
  EXPECT_FALSE(servico.pasta_existe_servidor(dados + "\\nada"));

  // The note file holds the 8-bit code page; a name keeps its UTF-8.
  ASSERT_TRUE(servico.grava_texto_servidor("Observação <b> & </texto>\r\nsegunda",
                                           dados + "\\os", "obs_ação.txt"));
  EXPECT_EQ(ReadSystemFile(dados + "/os/obs_ação.txt"),
            "Observa\xe7\xe3o <b> & </texto>\r\nsegunda");
  std::string texto = "antigo";
  servico.le_texto_servidor(dados + "\\os", "obs_ação.txt", texto);
  EXPECT_EQ(texto, "Observação <b> & </texto>\nsegunda\n");
  servico.le_texto_servidor(dados + "\\os", "nenhum.txt", texto);
  EXPECT_EQ(texto, "");

  WriteSystemFile(pasta.System("origem.jpg"), "novo");
  WriteSystemFile(dados + "/os/f.jpg", "velho e maior");
  EXPECT_TRUE(servico.envia_arquivo_servidor(dados + "\\os", "f.jpg", pasta.System("origem.jpg")));
  EXPECT_EQ(ReadSystemFile(dados + "/os/f.jpg"), "novo");
  EXPECT_FALSE(servico.envia_arquivo_servidor(dados + "\\os", "g.jpg", pasta.System("nao.jpg")));

  WriteSystemFile(ambiente.trabalho + "-x", "");
  fs::create_directories(ambiente.trabalho + "/temp");
  WriteSystemFile(ambiente.trabalho + "/temp/f.jpg", "antigo e maior");
  EXPECT_TRUE(servico.recebe_arquivo_servidor(dados + "\\os", "f.jpg"));
  EXPECT_EQ(ReadSystemFile(ambiente.trabalho + "/temp/f.jpg"), "novo");
  EXPECT_FALSE(servico.recebe_arquivo_servidor(dados + "\\os", "nenhum.jpg"));
}

TEST(Local, TextFilesReadAsLinesEachFollowedByALineBreak) {
  TempFolder pasta;
  const std::string f = pasta.System("t.txt");
  struct Caso {
    const char* bytes;
    const char* texto;
  } casos[] = {{"", ""}, {"a", "a\n"}, {"a\r\nb\r\n", "a\nb\n"}, {"a\rb\nc", "a\nb\nc\n"},
               {"\n\n", "\n\n"}};
  for (const auto& c : casos) {
    WriteSystemFile(f, c.bytes);
    EXPECT_EQ(le_texto_arquivo(f), c.texto) << c.bytes;
  }
  EXPECT_EQ(le_texto_arquivo(pasta.System("nao-existe.txt")), "");
  EXPECT_THROW(salva_texto_arquivo("x", pasta.System("nao/existe.txt")), std::system_error);
}

TEST(PastaDados, IsTheServersFolderOrTheDatabasesOrTheDefault) {
  AmbienteTeste a;
  a.pastaDados = "c:\\wbx\\dados";
  a.dbdados = "\\srv\\loja\\dados";
  const ServicoArquivos servico(a);
  a.remota = true;
  EXPECT_EQ(servico.pasta_dados(), "c:\\wbx\\dados");
  a.remota = false;
  EXPECT_EQ(servico.pasta_dados(), "/srv/loja/dados");
  a.dbdados.clear();
  EXPECT_EQ(servico.pasta_dados(), "/padrao/dados");
  a.remota = true;
  a.pastaDados.clear();
  EXPECT_EQ(servico.pasta_dados(), "/padrao/dados");
}

}  // namespace servico_arquivos_test
}  // namespace
}  // namespace vortaq::shell
