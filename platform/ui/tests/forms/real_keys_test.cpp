// Alt with a caption's letter on a real X server: the test runs this
// program again on Xvfb with the xcb platform, where Qt would otherwise make
// shortcuts of its own of the captions' "&" letters. The button's click must
// run at once, with what the focused control holds, before the next key (an
// Escape that closes the window) is read; and the window's key preview sees
// the stroke. The same cases run offscreen in the parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "support/ui_test_app.h"
#include "testing/xvfb_child.h"
#include "ui/controls/containers.h"
#include "ui/controls/lists.h"
#include "ui/controls/standard.h"
#include "ui/forms/form.h"
#include "ui/forms/keys.h"

namespace vortaq::ui {
namespace {
namespace real_keys_test {

constexpr const char* kChildFlag = "VORTAQ_REAL_KEYS_CHILD";

// A window with an edit, a list-only combo, a check box "&Ativo" and a
// button "&Salvar" whose click notes what the edit, the combo and the box
// hold at that moment; Escape closes it through the key preview.
struct Janela {
  Janela() {
    form.SetCaption("Teclas");
    form.SetClientSize(420, 160);
    form.KeyPreview = true;
    edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(8, 8, 200, 24);
    combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(8, 40, 200, 24);
    combo->SetStyle(csDropDownList);
    for (const char* s : {"001 ABERTA", "002 ANDAMENTO", "003 PRONTO"}) combo->Items().Add(s);
    combo->SetItemIndex(0);
    box = new TCheckBox(&form);
    box->SetParent(&form);
    box->SetBounds(8, 72, 200, 24);
    box->SetCaption("&Ativo");
    salva = new TButton(&form);
    salva->SetParent(&form);
    salva->SetBounds(220, 8, 150, 40);
    salva->SetCaption("&Salvar");
    salva->OnClick = [this](TObject*) {
      gravado = edit->Text() + "|" + combo->Text() + "|" + (box->Checked() ? "on" : "off");
    };
    form.OnKeyDown = [this](TObject*, Word& k, TShiftState s) {
      if (k == 'S' && s == TShiftState{ssAlt}) ++vistas;
      if (k == VK_ESCAPE) {
        k = 0;
        form.Close();
      }
    };
  }

  void Mostra() {
    form.Show();
#ifdef VORTAQ_HAVE_QTEST
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    form.Widget()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
#else
    for (int i = 0; i < 20; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
#endif
  }

  TForm form;
  TEdit* edit;
  TComboBox* combo;
  TCheckBox* box;
  TButton* salva;
  std::string gravado;
  int vistas = 0;
};

// Each case changes one control, presses Alt+S and at once Escape, and
// expects the save to have seen the change.
void CasosDeTeclas() {
  test::EnsureApp();
  struct Caso {
    const char* nome;
    std::function<void(Janela&)> muda;
    const char* gravado;
  };
  const Caso casos[] = {
      {"the combo moved by the arrow",
       [](Janela& j) {
         j.combo->SetFocus();
         j.form.SendKey(VK_DOWN);
         j.form.SendKey(VK_DOWN);
       },
       "|003 PRONTO|off"},
      {"the edit typed",
       [](Janela& j) {
         j.edit->SetFocus();
         j.form.SendText("rec-77");
       },
       "rec-77|001 ABERTA|off"},
      {"the box ticked by its own letter",
       [](Janela& j) {
         j.edit->SetFocus();
         j.form.SendKey('A', {ssAlt});
       },
       "|001 ABERTA|on"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Janela j;
    j.Mostra();
    c.muda(j);
    j.form.SendKey('S', {ssAlt});
    EXPECT_EQ(j.gravado, c.gravado) << "the click ran when the keys were pressed";
    EXPECT_EQ(j.vistas, 1) << "the window's key preview saw Alt+S";
    j.form.SendKey(VK_ESCAPE);
    EXPECT_FALSE(j.form.IsShowing());
    // Whatever Qt would still run later changes nothing.
    for (int i = 0; i < 15; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(j.gravado, c.gravado);
  }

  // A letter no control takes is left to the window's tabs.
  Janela j;
  auto* paginas = new TPageControl(&j.form);
  paginas->SetParent(&j.form);
  paginas->SetBounds(220, 60, 190, 90);
  TTabSheet* abas[2];
  for (int i = 0; i < 2; ++i) {
    abas[i] = new TTabSheet(&j.form);
    abas[i]->SetPageControl(paginas);
    abas[i]->SetCaption(i == 0 ? "&Um" : "&Dois");
  }
  j.Mostra();
  j.edit->SetFocus();
  j.form.SendKey('D', {ssAlt});
  EXPECT_EQ(j.gravado, "");
  EXPECT_EQ(paginas->ActivePage(), abas[1]) << "Alt+D chose the tab \"&Dois\"";
}

TEST(RealWindowKeys, AnAltLetterPressesItsControlAtOnce) {
  if (std::getenv(kChildFlag) != nullptr) GTEST_SKIP() << "the child runs the cases itself";
  {
    SCOPED_TRACE("offscreen");
    CasosDeTeclas();
  }
  const testing::TXvfbRun run =
      testing::RunChildUnderXvfb("RealWindowKeysChild.*", kChildFlag, 97, "1024x768x24");
  if (run.Server.empty()) GTEST_SKIP() << "Xvfb is not installed: the keys ran offscreen only";
  ASSERT_FALSE(run.Display.empty()) << "no free display";
  ASSERT_TRUE(run.Up) << "Xvfb did not start on " << run.Display;
  EXPECT_EQ(run.ExitCode, 0) << "the keys failed on the X server";
}

// The child's side, on the X server.
TEST(RealWindowKeysChild, OnTheXServer) {
  if (std::getenv(kChildFlag) == nullptr) GTEST_SKIP() << "runs inside the Xvfb test only";
  test::EnsureApp();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  CasosDeTeclas();
}

}  // namespace real_keys_test
}  // namespace
}  // namespace vortaq::ui
