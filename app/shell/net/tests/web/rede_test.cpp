// The network helpers against a fake web server on loopback.
#include "shell/web/rede.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <filesystem>

#include "support/fake_http_server.h"
#include "testing/temp_folder.h"

namespace vortaq::shell {
namespace {
namespace rede_test {

namespace fs = std::filesystem;
using net::testing::FakeHttpResponse;
using net::testing::FakeHttpServer;
using vortaq::testing::ReadSystemFile;
using vortaq::testing::TempFolder;
using vortaq::testing::WriteSystemFile;

TEST(BaixaArquivoHttp, FetchesWithItsOwnClientAndKeepsOnlyWhatArrived) {
  FakeHttpServer web;
  TempFolder pasta;
  const std::string destino = pasta.System("baixado.bin");
  // What a followed redirect would get.
  web.SetDefault({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "seguiu"});
  struct Caso {
    const char* nome;
    FakeHttpResponse resposta;
    bool resultado;
    const char* conteudo;  // nullptr: no file left
  } casos[] = {
      {"bytes", {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "conteudo"}, true, "conteudo"},
      {"empty", {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, ""}, false, nullptr},
      {"500", {FakeHttpResponse::Action::kAnswer, 500, "Internal Server Error", {}, "erro"}, false,
       nullptr},
      {"redirect not followed",
       {FakeHttpResponse::Action::kAnswer, 302, "Found", {{"Location", web.url() + "/outro"}}, ""},
       false, nullptr},
      {"reset", {FakeHttpResponse::Action::kReset}, false, nullptr},
  };
  for (const auto& c : casos) {
    WriteSystemFile(destino, "antigo");
    web.Script(c.resposta);
    EXPECT_EQ(baixa_arquivo_http(web.url() + "/foto.jpg", destino), c.resultado) << c.nome;
    if (c.conteudo == nullptr) {
      EXPECT_FALSE(fs::exists(destino)) << c.nome;
    } else {
      EXPECT_EQ(ReadSystemFile(destino), c.conteudo) << c.nome;
    }
    EXPECT_EQ(web.Requests().back().headers.at("user-agent"),
              "Mozilla/4.0, Indy Library (Windows; en-US)");
  }
  EXPECT_FALSE(baixa_arquivo_http(web.url(), pasta.System("nao/existe/arquivo")));
}

TEST(CarregaImagemUrl, GivesTheJpegOrAnEmptyPicture) {
  FakeHttpServer web;
  TempFolder pasta;
  QImage original(4, 3, QImage::Format_RGB32);
  original.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(original.save(&buffer, "JPEG"));

  web.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, jpeg.toStdString()});
  const QImage imagem = carrega_imagem_url(web.url() + "/camera.jpg", pasta.System());
  EXPECT_EQ(imagem.size(), QSize(4, 3));
  EXPECT_TRUE(fs::exists(pasta.System("imagem.tmp")));

  web.Script({FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "nao e uma imagem"});
  EXPECT_TRUE(carrega_imagem_url(web.url() + "/x.jpg", pasta.System()).isNull());
  web.Script({FakeHttpResponse::Action::kAnswer, 404, "Not Found", {}, ""});
  EXPECT_TRUE(carrega_imagem_url(web.url() + "/x.jpg", pasta.System()).isNull());
  const auto pedidos = web.Requests().size();
  EXPECT_TRUE(carrega_imagem_url("", pasta.System()).isNull());
  EXPECT_EQ(web.Requests().size(), pedidos);
}

TEST(Enderecos, AreDottedIpv4Texts) {
  EXPECT_EQ(ip_do_host("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ip_do_host("localhost"), "127.0.0.1");
  const std::string local = ip_local();
  EXPECT_NE(local.rfind("127.", 0), 0u) << local;
}

}  // namespace rede_test
}  // namespace
}  // namespace vortaq::shell
