// The similar products' picture in the program's image viewer: two
// products of one group with pictures of their own, F3 and the window's
// button each opening the viewer on the current one's picture; and the
// viewer opened by F3 grabbed from a real X server under Xvfb (skipped
// without Xvfb). Pictures of the viewer are kept under the build's
// artefacts folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "shell/images/frmimagem.h"
#include "program/window/janelas_programa.h"
#include "shell/module/dm.h"
#include "shell/search/frmsimilar.h"
#include "shell/search/janelas_busca.h"
#include "support/foto_produto.h"
#include "support/programa_teste.h"
#include "testing/xvfb_child.h"

namespace vortaq::shell::testing {
namespace {
namespace similar_viewer_test {

namespace fs = std::filesystem;
constexpr const char* kFilhoVisor = "VORTAQ_SIMILAR_VIEWER_XVFB_CHILD";

class VisorSimilar : public ProgramaTest {
 protected:
  // Starts the program with two products of one similar group, each with
  // a picture of its own colour.
  void Inicia() {
    ProgramaTest::Inicia();
    for (int codigo : {primeiro_, ultimo_}) {
      Sql("insert into produtos (codigo, ref, descricao, marca, produto, similar, venda, qtde) "
          "values (" +
          std::to_string(codigo) + ", 'R" + std::to_string(codigo) +
          "', 'PASTILHA DE FREIO', 'COBREQ', 'PASTILHA DE FREIO', 'VISOR', 89.9, 4)");
    }
    vermelha_ = Foto(primeiro_, QColor(200, 40, 40));
    amarela_ = Foto(ultimo_, QColor(230, 200, 30));
  }

  // The program's similar window over the first product's group.
  std::string Similar() {
    Tdm& m = programa->modulo();
    m.tblprod->Open();
    EXPECT_TRUE(m.tblprod->Locate("codigo", db::Variant(primeiro_), {}));
    return programa->janelas().buscas().similar();
  }

  static void Grava(const QImage& imagem, const std::string& arquivo) {
    const fs::path pasta = PROGRAM_ARTEFACTS;
    fs::create_directories(pasta);
    EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG"));
  }

  const int primeiro_ = 901, ultimo_ = 902;
  QImage vermelha_, amarela_;

 private:
  QImage Foto(int codigo, const QColor& cor) {
    programa->modulo().tblprod->Close();
    return FotoDoProduto(programa->modulo(), codigo, cor, QSize(160, 120));
  }
};

TEST_F(VisorSimilar, F3AndTheButtonShowTheCurrentPicture) {
  Inicia();
  Tdm& m = programa->modulo();
  std::vector<QImage> vistas;
  roteiro->janela = [&](ui::TForm& f) {
    if (auto* v = dynamic_cast<Tfrmimagem*>(&f)) {
      EXPECT_EQ(v->Caption(), "Visualização de imagem");
      vistas.push_back(v->foto->Picture().convertToFormat(QImage::Format_RGB32));
      if (vistas.size() == 1) Grava(v->Widget()->grab().toImage(), "frmimagem_similar.png");
      v->SendKey(ui::VK_ESCAPE);
      return;
    }
    auto& j = dynamic_cast<Tfrmsimilar&>(f);
    ASSERT_TRUE(m.tblsimilar->Locate("codigo", db::Variant(ultimo_), {}));
    j.SendKey(ui::VK_F3);
    ASSERT_TRUE(m.tblsimilar->Locate("codigo", db::Variant(primeiro_), {}));
    j.btampliar->Click();
    j.SendKey(ui::VK_ESCAPE);
  };
  EXPECT_EQ(Similar(), "");
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_EQ(vistas[0], amarela_);
  EXPECT_EQ(vistas[1], vermelha_);
  EXPECT_TRUE(erros.empty());
}

TEST(VisorReal, TheViewerOpenedByF3IsGrabbedUnderXvfb) {
  if (std::getenv(kFilhoVisor) != nullptr) GTEST_SKIP() << "the child shows the viewer itself";
  const fs::path pasta = PROGRAM_ARTEFACTS;
  fs::create_directories(pasta);
  fs::remove(pasta / "frmimagem_similar_xvfb.png");
  const vortaq::testing::TXvfbRun run =
      vortaq::testing::RunChildUnderXvfb("VisorRealFilho.*", kFilhoVisor, 93, "1280x1024x24");
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";
  const QImage png(QString::fromStdString((pasta / "frmimagem_similar_xvfb.png").string()));
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(800, 600));
  // The picture is stretched over the whole window.
  EXPECT_EQ(png.pixelColor(400, 300), QColor(230, 200, 30));
}

class VisorRealFilho : public VisorSimilar {};

TEST_F(VisorRealFilho, GrabsTheViewer) {
  if (std::getenv(kFilhoVisor) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  Inicia();
  Tdm& m = programa->modulo();
  roteiro->janela = [&](ui::TForm& f) {
    if (auto* v = dynamic_cast<Tfrmimagem*>(&f)) {
      QWidget* w = v->Widget();
#ifdef VORTAQ_HAVE_QTEST
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
      QTest::qWait(300);
#endif
      const QPixmap tela = QGuiApplication::primaryScreen()->grabWindow(w->winId());
      EXPECT_FALSE(tela.isNull());
      Grava(tela.toImage(), "frmimagem_similar_xvfb.png");
      v->SendKey(ui::VK_ESCAPE);
      return;
    }
    auto& j = dynamic_cast<Tfrmsimilar&>(f);
    ASSERT_TRUE(m.tblsimilar->Locate("codigo", db::Variant(ultimo_), {}));
    j.SendKey(ui::VK_F3);
    j.SendKey(ui::VK_ESCAPE);
  };
  EXPECT_EQ(Similar(), "");
  EXPECT_TRUE(erros.empty());
}

}  // namespace similar_viewer_test
}  // namespace
}  // namespace vortaq::shell::testing
