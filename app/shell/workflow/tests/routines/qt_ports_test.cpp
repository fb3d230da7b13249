// The program's keyboard: the text typed reaches the widget with the
// focus, one key press per character.
#include "shell/workflow/qt_ports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "shell/workflow/keys.h"
#include "support/qt_app.h"

namespace vortaq::shell {
namespace {

TEST(QtKeyboard, TypedTextReachesTheFocusedWidget) {
  testing::GaranteAplicacao();
  QLineEdit edit;
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  QApplication::processEvents();
  if (QApplication::focusWidget() != &edit) GTEST_SKIP() << "no focus on this platform";
  TecladoQt teclado;
  Oficina oficina;
  oficina.teclado = &teclado;
  digita_teclas(oficina, "Zé 10,5");
  QApplication::processEvents();
  EXPECT_EQ(edit.text().toStdString(), "Zé 10,5");
}

}  // namespace
}  // namespace vortaq::shell
