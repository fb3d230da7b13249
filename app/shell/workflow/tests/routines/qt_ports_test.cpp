// The program's ports: the text typed reaches the widget with the focus,
// one key press per character; the notice window shows while the work
// runs; the birthday window shows its notice over the current customer.
#include "shell/workflow/qt_ports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "shell/workflow/keys.h"
#include "support/qt_app.h"
#include "support/shop_test.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/birthday.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell {
namespace {
namespace qt_ports_test {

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

// The visible top-level windows with the title.
int Visiveis(const QString& titulo) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == titulo) ++n;
  return n;
}

TEST(QtNotice, ShowsWhileOpenAndGoesWhenClosed) {
  testing::GaranteAplicacao();
  const QString titulo = QString::fromUtf8("A  T  E  N  Ç  Ã  O");
  JanelaAvisoQt aviso;
  aviso.abre("Calculando OS...", "Aguarde...");
  EXPECT_EQ(Visiveis(titulo), 1);
  aviso.fecha();
  QApplication::processEvents();
  EXPECT_EQ(Visiveis(titulo), 0);
  aviso.fecha();  // closing twice is harmless
}

class QtBirthday : public testing::ShopTest {};

TEST_F(QtBirthday, TheNoticeShowsOverTheCurrentCustomer) {
  testing::GaranteAplicacao();
  loja->Sql("insert into cliente (codigo,nome,dtnascim) values (5,'D''ÁVILA','1990-05-02')");
  loja->tblcli.Open();
  ui::ScriptedModalRunner runner;
  std::string aviso, codigo, nome;
  runner.Expect([&](ui::TForm& form) {
    auto& janela = dynamic_cast<ui::Tfrmavisoaniver&>(form);
    aviso = janela.Label4->Caption();
    codigo = janela.Edit1->Text();
    nome = janela.Edit2->Text();
    janela.btvoltaClick(nullptr);
  });
  JanelaAniversarioQt(&loja->tblcli).mostra("Aniversário do Cliente está próximo");
  EXPECT_TRUE(runner.Failures.empty());
  EXPECT_EQ(runner.Pending(), 0);
  EXPECT_EQ(aviso, "Aniversário do Cliente está próximo");
  EXPECT_EQ(codigo, "5");
  EXPECT_EQ(nome, "D'ÁVILA");
}

}  // namespace qt_ports_test
}  // namespace
}  // namespace vortaq::shell
