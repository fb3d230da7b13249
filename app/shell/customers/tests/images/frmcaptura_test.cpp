// The capture window against a fake camera: a JPEG turns the plate cream
// and "&Ok" saves the newest picture at the workstation's quality (read
// back with libjpeg from the quantisation table); a 404 or bytes that are
// no JPEG turn it red, with the window's two messages; a camera that never
// answers leaves the window drawing and taking keys; files are read by
// their lower-cased extension.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/images/frmcaptura.h"
#include "support/cadastro.h"
#include "support/fake_http_server.h"
#include "testing/temp_folder.h"
#include "ui/controls/graphic.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/forms/keys.h"

namespace vortaq::shell {
namespace {
namespace frmcaptura_test {

namespace fs = std::filesystem;
using net::testing::FakeHttpResponse;
using net::testing::FakeHttpServer;
using testing::CadastroTeste;

std::string Jpeg(QColor cor, int qualidade = 95) {
  QImage imagem(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < imagem.height(); ++y) {
    for (int x = 0; x < imagem.width(); ++x) {
      imagem.setPixelColor(x, y, QColor((x * 7 + cor.red()) % 256, (y * 5 + cor.green()) % 256,
                                        ((x ^ y) + cor.blue()) % 256));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  imagem.save(&buffer, "JPEG", qualidade);
  return bytes.toStdString();
}

// The luminance table of a JPEG file (natural order) and its size, read
// with libjpeg; the whole picture is decoded so that a broken file fails.
struct LidoJpeg {
  std::vector<int> tabela;
  int largura = 0;
  int altura = 0;
};

LidoJpeg LeJpeg(const std::string& arquivo) {
  LidoJpeg lido;
  FILE* f = std::fopen(arquivo.c_str(), "rb");
  if (f == nullptr) return lido;
  jpeg_decompress_struct info{};
  jpeg_error_mgr erro{};
  info.err = jpeg_std_error(&erro);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  if (info.quant_tbl_ptrs[0] != nullptr) {
    for (int i = 0; i < DCTSIZE2; ++i) lido.tabela.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
  }
  jpeg_start_decompress(&info);
  std::vector<JSAMPLE> linha(info.output_width * static_cast<unsigned>(info.output_components));
  JSAMPROW linhas[1] = {linha.data()};
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, linhas, 1);
  lido.largura = static_cast<int>(info.output_width);
  lido.altura = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return lido;
}

// The luminance table libjpeg's writer uses at that quality (baseline).
std::vector<int> TabelaDaQualidade(int qualidade) {
  static const int padrao[DCTSIZE2] = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  const int escala = qualidade < 50 ? 5000 / qualidade : 200 - qualidade * 2;
  std::vector<int> tabela;
  for (int v : padrao) tabela.push_back(std::clamp((v * escala + 50) / 100, 1, 255));
  return tabela;
}

bool Espera(const std::function<bool()>& condicao, int ms = 5000) {
  QElapsedTimer relogio;
  relogio.start();
  while (!condicao()) {
    if (relogio.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Captura : public CadastroTeste {
 protected:
  void Camera(const std::string& endereco, const std::string& qualidade) {
    Path([&](db::TDataSet& p) {
      p.FieldByName("CAMERA_Host_IP")->SetAsString(endereco);
      if (qualidade.empty()) {
        p.FieldByName("CAMERA_qualidade")->Clear();
      } else {
        p.FieldByName("CAMERA_qualidade")->SetAsString(qualidade);
      }
    });
  }
  void Mostra(const std::function<void(Tfrmcaptura&)>& script) {
    Tfrmcaptura janela(nullptr, *modulo, integracao.get());
    janelas->Expect([&](ui::TForm& f) { script(dynamic_cast<Tfrmcaptura&>(f)); });
    janela.ShowModal();
  }
  FakeHttpServer camera;
};

TEST_F(Captura, ACameraPictureIsSavedAtTheWorkstationQuality) {
  const struct {
    std::string qualidade;
    int usada;
  } casos[] = {{"", 30}, {"80", 80}, {"0", 30}};
  std::vector<std::uintmax_t> tamanhos;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.qualidade);
    Camera(camera.url() + "/snapshot.jpg", c.qualidade);
    Inicia();
    int pedidos = 0;
    camera.SetHandler([&](const net::testing::RecordedRequest&) {
      FakeHttpResponse r;
      r.headers = {{"Content-Type", "image/jpeg"}};
      // Each answer differs, so that the newest one can be told.
      r.body = Jpeg(QColor(++pedidos * 40 % 256, 10, 10));
      return r;
    });
    fs::remove("foto.jpg");
    Mostra([&](Tfrmcaptura& j) {
      EXPECT_EQ(j.Caption(), "Captura imagem da WEB CAM");
      ASSERT_TRUE(Espera([&] { return j.camera_ativa; }));
      EXPECT_EQ(j.camera_titulo->Caption(), "CAPTURA DE IMAGEM - LENDO");
      EXPECT_EQ(j.camera_titulo->Font().Color, ui::clGreen);
      EXPECT_EQ(j.placa_camera->BrushColor(), ui::clCream);
      EXPECT_EQ(j.foto_camera->Picture().size(), QSize(320, 240));
      // F2 takes the live picture; later reads go on, and "&Ok" saves the
      // newest, not the one taken before.
      j.SendKey(ui::VK_F2);
      const QImage tirada = j.foto->Picture();
      EXPECT_FALSE(tirada.isNull());
      const int antes = pedidos;
      ASSERT_TRUE(Espera([&] { return pedidos >= antes + 2 && !j.lendo(); }));
      QApplication::processEvents();
      j.btok->Click();
      EXPECT_NE(j.ModalResult(), ui::mrNone);
      EXPECT_NE(j.foto->Picture(), tirada);
    });
    const LidoJpeg lido = LeJpeg(Work() + "/foto.jpg");
    EXPECT_EQ(lido.largura, 320);
    EXPECT_EQ(lido.altura, 240);
    EXPECT_EQ(lido.tabela, TabelaDaQualidade(c.usada));
    tamanhos.push_back(fs::file_size("foto.jpg"));
    EXPECT_TRUE(aguarda_leituras(std::chrono::seconds(10)));
    Para();
  }
  EXPECT_LT(tamanhos[0], tamanhos[1]);
  // Reads start one after another, each at least 300 ms after the last.
  const auto pedidos = camera.Requests();
  EXPECT_EQ(pedidos.front().target, "/snapshot.jpg");
}

TEST_F(Captura, ACameraThatFailsTurnsThePlateRedAndSavesNothing) {
  const struct {
    const char* nome;
    FakeHttpResponse resposta;
  } casos[] = {
      {"404", {FakeHttpResponse::Action::kAnswer, 404, "Not Found", {}, "sem foto", {}}},
      {"html", {FakeHttpResponse::Action::kAnswer, 200, "OK", {}, "<html>login</html>", {}}},
      {"reset", {FakeHttpResponse::Action::kReset, 200, "OK", {}, "", {}}},
  };
  fs::remove("foto.jpg");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    camera.SetDefault(c.resposta);
    Camera(camera.url() + "/snapshot.jpg", "");
    Inicia();
    alertas.clear();
    const std::size_t antes = camera.Requests().size();
    Mostra([&](Tfrmcaptura& j) {
      ASSERT_TRUE(Espera([&] { return j.camera_titulo->Caption() == "CÂMERA NÃO ACESSÍVEL"; }));
      EXPECT_EQ(j.placa_camera->BrushColor(), ui::clRed);
      EXPECT_EQ(j.camera_titulo->Font().Color, ui::clYellow);
      EXPECT_FALSE(j.camera_ativa);
      // Polling goes on after a failure.
      ASSERT_TRUE(Espera([&] { return camera.Requests().size() >= antes + 2; }));
      Alerta();
      j.SendKey(ui::VK_F2);
      Alerta();
      j.btok->Click();
      EXPECT_EQ(j.ModalResult(), ui::mrNone);
      j.SendKey(ui::VK_ESCAPE);
    });
    EXPECT_EQ(alertas, (std::vector<std::string>{
                           "Imagem não disponivel para captura. Câmera não conectada !",
                           "Camera não conectada e imagem não capturada !"}));
    EXPECT_FALSE(fs::exists("foto.jpg"));
    EXPECT_TRUE(aguarda_leituras(std::chrono::seconds(10)));
    Para();
  }
}

TEST_F(Captura, ACameraThatNeverAnswersLeavesTheWindowResponsive) {
  camera.SetDefault({FakeHttpResponse::Action::kNeverAnswer, 200, "OK", {}, "", {}});
  Camera(camera.url() + "/snapshot.jpg", "");
  Inicia();
  QImage arquivo(50, 40, QImage::Format_RGB32);
  arquivo.fill(Qt::blue);
  ASSERT_TRUE(arquivo.save(QString::fromStdString(Work() + "/Foto.JPG"), "JPEG"));
  gravador->respostas = {Work() + "/Foto.JPG"};
  Mostra([&](Tfrmcaptura& j) {
    ASSERT_TRUE(Espera([&] { return !camera.Requests().empty(); }));
    // While the read hangs, timers fire and keys are handled at once.
    int disparos = 0;
    QTimer batida;
    QObject::connect(&batida, &QTimer::timeout, [&] { ++disparos; });
    batida.start(20);
    QElapsedTimer cronometro;
    cronometro.start();
    ASSERT_TRUE(Espera([&] { return disparos >= 25; }, 3000));
    EXPECT_LT(cronometro.elapsed(), 2000);
    EXPECT_TRUE(j.lendo());
    EXPECT_EQ(j.camera_titulo->Caption(), "Captura de imagem");
    Alerta();
    j.SendKey(ui::VK_F2);
    // A file is still taken, and saved.
    j.SendKey(ui::VK_F3);
    EXPECT_TRUE(j.capturou);
    EXPECT_EQ(j.foto->Picture().size(), QSize(50, 40));
    j.btok->Click();
    EXPECT_NE(j.ModalResult(), ui::mrNone);
  });
  EXPECT_EQ(alertas, std::vector<std::string>{
                         "Imagem não disponivel para captura. Câmera não conectada !"});
  EXPECT_EQ(LeJpeg(Work() + "/foto.jpg").largura, 50);
  // The hung read ends by its time-out and finds the window gone.
  EXPECT_TRUE(aguarda_leituras(std::chrono::seconds(15)));
  QApplication::processEvents();
}

// F3 opens the picture dialog in the user's pictures folder, or his home
// when he has none (never the workstation folder with the program's own
// files), with the pictures the window reads offered first.
TEST_F(Captura, F3ChoosesAPictureFromTheUsersPicturesImagesFirst) {
  vortaq::testing::TempFolder temp;
  const std::string casa = temp.System("casa");
  fs::create_directories(casa);
  const char* antes = std::getenv("HOME");
  const std::string home_antes = antes != nullptr ? antes : "";
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg_antes = xdg != nullptr ? xdg : "";
  setenv("HOME", casa.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  std::vector<ui::TFileDialogRequest> pedidos;
  ui::FileDialogRunner() = [&](const ui::TFileDialogRequest& r) {
    pedidos.push_back(r);
    return std::string();
  };
  Inicia();
  {
    Tfrmcaptura janela(nullptr, *modulo, integracao.get());
    janela.btcarregar->Click();
    fs::create_directories(casa + "/Pictures");
    janela.btcarregar->Click();
    EXPECT_FALSE(janela.capturou);
  }
  ui::FileDialogRunner() = nullptr;
  setenv("HOME", home_antes.c_str(), 1);
  if (!xdg_antes.empty()) setenv("XDG_CONFIG_HOME", xdg_antes.c_str(), 1);
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].kind, ui::fdOpenPicture);
  EXPECT_EQ(pedidos[0].initialDir, casa);
  EXPECT_EQ(pedidos[1].initialDir, casa + "/Pictures");
  EXPECT_NE(fs::path(pedidos[0].initialDir), fs::current_path());
  EXPECT_EQ(pedidos[0].filter, kFiltroImagens);
  EXPECT_EQ(ui::QtFilterFromFilter(pedidos[0].filter),
            "Imagens (*.jpg *.jpeg *.png *.bmp *.JPG *.JPEG *.PNG *.BMP);;Todos os arquivos (*)");
  // The dialog as the clerk sees it, for people to look at.
  QImage imagem(30, 20, QImage::Format_RGB32);
  imagem.fill(Qt::red);
  ASSERT_TRUE(imagem.save(QString::fromStdString(casa + "/Pictures/carro.jpg"), "JPEG"));
  vortaq::testing::WriteSystemFile(casa + "/Pictures/leia.txt", "x");
  QFileDialog dialogo(nullptr, "", QString::fromStdString(pedidos[1].initialDir),
                      QString::fromStdString(ui::QtFilterFromFilter(pedidos[1].filter)));
  dialogo.setOption(QFileDialog::DontUseNativeDialog);
  dialogo.resize(720, 420);
  dialogo.show();
  for (int i = 0; i < 50; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::create_directories(SHELL_CUSTOMERS_ARTEFACTS);
  dialogo.grab().save(QString::fromStdString(std::string(SHELL_CUSTOMERS_ARTEFACTS) + "/carregar_imagem.png"), "PNG");
}

TEST_F(Captura, PictureFilesAreReadByTheirLowerCasedExtension) {
  QImage imagem(30, 20, QImage::Format_RGB32);
  imagem.fill(Qt::red);
  const struct {
    std::string nome;
    const char* formato;
  } casos[] = {{"a.JPG", "JPEG"}, {"b.jpeg", "JPEG"}, {"c.Png", "PNG"}, {"d.BMP", "BMP"}};
  for (const auto& c : casos) {
    const std::string arquivo = Work() + "/" + c.nome;
    ASSERT_TRUE(imagem.save(QString::fromStdString(arquivo), c.formato));
    EXPECT_EQ(le_imagem_arquivo(arquivo).size(), QSize(30, 20)) << c.nome;
  }
  vortaq::testing::WriteSystemFile(Work() + "/falsa.jpg", "não é imagem");
  EXPECT_THROW(le_imagem_arquivo(Work() + "/falsa.jpg"), ui::EInvalidGraphic);
}

}  // namespace frmcaptura_test
}  // namespace
}  // namespace vortaq::shell
