// Pictures of the register's windows for people to look at, under the
// build's artefacts folder: the register new and with a customer loaded,
// the capture, description and viewer windows; and the register with a
// customer grabbed from a real X server under Xvfb (skipped without Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "components/tables/vortaq_table.h"
#include "shell/images/frmcaptura.h"
#include "shell/images/frmedtfoto.h"
#include "shell/images/frmimagem.h"
#include "support/cadastro.h"
#include "testing/xvfb_child.h"

namespace vortaq::shell {
namespace {
namespace janelas_test {

namespace fs = std::filesystem;
using testing::CadastroTeste;
constexpr const char* kFilho = "VORTAQ_CADASTRO_XVFB_CHILD";

void Grava(ui::TForm& f, const std::string& arquivo) {
  const fs::path pasta = SHELL_CUSTOMERS_ARTEFACTS;
  fs::create_directories(pasta);
  const QImage imagem = f.Widget()->grab().toImage();
  EXPECT_EQ(imagem.width(), f.ClientWidth());
  EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
}

QImage Quadro() {
  QImage imagem(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) imagem.setPixelColor(x, y, QColor(x % 256, y, (x + y) % 256));
  }
  return imagem;
}

class Janelas : public CadastroTeste {};

TEST_F(Janelas, PicturesOfTheWindowsAreKept) {
  Inicia();
  Mostra(true, [&](Tfrmcadcli& j) {
    Grava(j, "frmcadcli_novo.png");
    j.btcancela->Click();
  });
  modulo->tblcli->Open();
  ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(2), {}));
  Mostra(false, [&](Tfrmcadcli& j) {
    Grava(j, "frmcadcli_cliente.png");
    j.MostraPagina(j.tabimagens);
    Grava(j, "frmcadcli_imagens.png");
    j.MostraPagina(j.tabedicao);
    Grava(j, "frmcadcli_contato.png");
    j.btcancela->Click();
  });
  {
    Tfrmcaptura captura(nullptr, *modulo, integracao.get());
    janelas->Expect([](ui::TForm& f) {
      auto& c = dynamic_cast<Tfrmcaptura&>(f);
      c.Timer->SetEnabled(false);
      c.foto_camera->SetPicture(Quadro());
      c.foto->SetPicture(Quadro());
      Grava(c, "frmcaptura.png");
      c.btcancelar->Click();
    });
    captura.ShowModal();
  }
  Loja("insert into cliente2 (codigo, descricao, arquivo) values (2, 'FACHADA', '');");
  modulo->tblcli2->Open();
  {
    Tfrmedtfoto descricao(nullptr, *modulo, arquivos.get());
    janelas->Expect([](ui::TForm& f) {
      auto& d = dynamic_cast<Tfrmedtfoto&>(f);
      d.foto->SetPicture(Quadro());
      Grava(d, "frmedtfoto.png");
      d.btcancelar->Click();
    });
    descricao.ShowModal();
  }
  Tfrmimagem visor(nullptr);
  visor.foto->SetPicture(Quadro());
  janelas->Expect([](ui::TForm& f) {
    Grava(f, "frmimagem.png");
    f.Close();
  });
  visor.ShowModal();
}

TEST(JanelaReal, TheRegisterWithACustomerIsGrabbedUnderXvfb) {
  if (std::getenv(kFilho) != nullptr) GTEST_SKIP() << "the child shows the window itself";
  const fs::path pasta = SHELL_CUSTOMERS_ARTEFACTS;
  fs::create_directories(pasta);
  fs::remove(pasta / "frmcadcli_xvfb.png");
  const vortaq::testing::TXvfbRun run =
      vortaq::testing::RunChildUnderXvfb("JanelaRealFilho.*", kFilho, 97, "1280x1024x24");
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_FALSE(run.Display.empty()) << "no free display";
  ASSERT_TRUE(run.Up);
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";
  const QImage png(QString::fromStdString((pasta / "frmcadcli_xvfb.png").string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(1000, 760));
}

class JanelaRealFilho : public CadastroTeste {};

TEST_F(JanelaRealFilho, GrabsTheRegister) {
  if (std::getenv(kFilho) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Inicia();
  modulo->tblcli->Open();
  ASSERT_TRUE(modulo->tblcli->Locate("codigo", db::Variant(2), {}));
  Tfrmcadcli janela(nullptr, *modulo, Portas());
  janela.novo = false;
  janela.Show();
  for (int i = 0; i < 40; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const QPixmap tela = QGuiApplication::primaryScreen()->grabWindow(janela.Widget()->winId());
  ASSERT_FALSE(tela.isNull());
  const fs::path pasta = SHELL_CUSTOMERS_ARTEFACTS;
  ASSERT_TRUE(tela.save(QString::fromStdString((pasta / "frmcadcli_xvfb.png").string()), "PNG"));
  EXPECT_FALSE(janela.edtnome->Text().empty());
  janela.Close();
}

}  // namespace janelas_test
}  // namespace
}  // namespace vortaq::shell
