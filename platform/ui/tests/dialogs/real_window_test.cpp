// Real windows on a real X server: the test starts Xvfb on display :99 (or
// a free one when :99 is taken), runs this program again on it with the
// xcb platform, and the child opens the message window and a list window,
// lets them be exposed and grabs them from the screen to PNG files under
// the build tree (artefacts/), for people to look at. Without Xvfb the test
// is skipped with a message.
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
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "db/datasets/data_source.h"
#include "support/rows_data_set.h"
#include "support/ui_test_app.h"
#include "testing/xvfb_child.h"
#include "ui/data/db_grid.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::ui {
namespace {
namespace real_window_test {

namespace fs = std::filesystem;
constexpr const char* kChildFlag = "VORTAQ_REAL_WINDOW_CHILD";

TEST(RealWindow, OpensUnderXvfbAndIsGrabbedToPng) {
  if (std::getenv(kChildFlag) != nullptr) GTEST_SKIP() << "the child runs the window itself";
  const fs::path out = fs::path(VORTAQ_UI_ARTEFACTS);
  fs::create_directories(out);
  fs::remove(out / "frmalerta.png");
  fs::remove(out / "dbgrid.png");
  const testing::TXvfbRun run =
      testing::RunChildUnderXvfb("RealWindowChild.*", kChildFlag, 99, "1366x768x24");
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: no real window tested";
  ASSERT_FALSE(run.Display.empty()) << "no free display";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  ASSERT_EQ(run.ExitCode, 0) << "the child failed";

  for (const char* file : {"frmalerta.png", "dbgrid.png"}) {
    const QImage png((out / file).string().c_str());
    ASSERT_FALSE(png.isNull()) << file;
  }
  const QImage alert((out / "frmalerta.png").string().c_str());
  EXPECT_EQ(alert.size(), QSize(1247, 203));
}

// The child's side, on the X server.
TEST(RealWindowChild, GrabsTheWindowsFromTheScreen) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  test::EnsureApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  test::UiRecorder recorder;
  Application().Screen().SetSize(1366, 768);
  const fs::path out = fs::path(VORTAQ_UI_ARTEFACTS);

  auto exposeAndGrab = [&](TForm& f, const char* file) {
    f.Show();
#ifdef VORTAQ_HAVE_QTEST
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.Widget()));
    QTest::qWait(200);
#else
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
#endif
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(f.Widget()->winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString((out / file).string()), "PNG"));
  };

  Tfrmalerta alert;
  alert.alerta1->SetCaption("Confirma o encerramento da OS ?!");
  alert.tipo = 1;
  exposeAndGrab(alert, "frmalerta.png");
  EXPECT_TRUE(alert.btok->Visible());
  alert.Close();

  test::TRowsDataSet data(nullptr);
  data.FieldDefs().Add("numero", db::ftInteger);
  data.FieldDefs().Add("nome", db::ftString, 40);
  data.FieldDefs().Add("status_baixar", db::ftString, 1);
  data.Open();
  for (int i = 1; i <= 40; ++i) {
    data.AppendRecord({db::Variant(i), db::Variant("Cliente " + std::to_string(i)),
                       db::Variant(std::string(i % 4 == 0 ? "1" : (i % 5 == 0 ? "2" : "0")))});
  }
  data.First();
  db::TDataSource source(nullptr);
  source.SetDataSet(&data);
  TForm list;
  list.SetCaption("Controle de Ordem de Serviço");
  list.SetClientSize(640, 360);
  auto* grid = new TDBGrid(&list);
  grid->SetParent(&list);
  grid->SetBounds(8, 8, 624, 344);
  grid->AddColumn("numero", "Numero", 80);
  grid->AddColumn("nome", "Nome", 300);
  grid->SelectedColor = clActiveCaption;
  grid->SelectedFontColor = clWhite;
  grid->OnRowColors = [&](TDBGrid*, bool selected, TColor& background, TColor&) {
    const std::string s = data.FieldByName("status_baixar")->AsString();
    if (!selected && s == "1") background = clYellow;
    if (!selected && s == "2") background = clAqua;
  };
  grid->SetDataSource(&source);
  data.MoveBy(2);
  exposeAndGrab(list, "dbgrid.png");
  list.Close();
  EXPECT_TRUE(recorder.errors.empty());
}

}  // namespace real_window_test
}  // namespace
}  // namespace vortaq::ui
