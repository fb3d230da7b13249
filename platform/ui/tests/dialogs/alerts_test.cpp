// The message windows: captions, buttons, the key rules by tipo, the answer
// of exibe_mensagem and confirma_alerta, the narrow layout, the notice
// window. Keys are real key events sent to the window.
#include "ui/dialogs/alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <filesystem>
#ifdef VORTAQ_HAVE_QTEST
#include <QTest>
#endif

#include "support/ui_test_app.h"

namespace vortaq::ui {
namespace {
namespace alerts_test {

// Checks the modal windows from inside: a test queues a lambda in the scripted runner, then calls
// the function that opens the window. The lambda runs while the window is up, looks at its
// controls and leaves a modal result by key or click, and the answer is checked once the call
// returns. Expect therefore has to come before the call. The screen size is state shared through
// Application(), set before a window is built because it decides the layout. Without QTest, Press
// sends Return as Return and whatever else it is given as Escape.
void Press(TForm& f, Qt::Key key) {
#ifdef VORTAQ_HAVE_QTEST
  QTest::keyClick(f.Widget(), key);
#else
  f.SendKey(key == Qt::Key_Return ? VK_RETURN : VK_ESCAPE);
#endif
}

// Tests run on a 1366 pixel screen unless they set another size, which is the narrowest width
// tested that still gets the wide layout.
class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    Application().Screen().SetSize(1366, 768);
  }
  void TearDown() override {
    // The screen size belongs to the application and outlives the fixture, so 1366x768 would
    // otherwise reach the tests that follow.
    Application().Screen().SetSize(0, 0);
    // The text after << is evaluated when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(runner.Failures.empty()) << runner.Failures.front();
  }
  test::UiRecorder recorder;
  ScriptedModalRunner runner;
};

TEST_F(AlertsTest, TheMessageWindowAsDesigned) {
  runner.Expect([](TForm& f) {
    auto& a = static_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.Caption(), "Atenção");
    EXPECT_EQ(a.ClientWidth(), 1247);
    EXPECT_EQ(a.ClientHeight(), 203);
    EXPECT_EQ(a.alerta1->Caption(), "Cliente sem CPF !");
    EXPECT_EQ(a.alerta2->Caption(), "* * *");
    EXPECT_EQ(a.btok->Caption(), "ENTER - OK");
    EXPECT_EQ(a.btcancela->Caption(), "ESC - Voltar");
    EXPECT_EQ(a.alerta1->Font().Height, 20);
    EXPECT_TRUE(a.alerta1->Font().Bold);
    EXPECT_FALSE(a.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
    // With no control focused, Return and Escape go to the window's own key handling and not to a
    // button.
    EXPECT_EQ(a.ActiveControl(), nullptr);
    // The script has to end the modal run; leaving through the cancel button is what makes
    // exibe_mensagem answer false.
    a.btcancela->Click();
  });
  EXPECT_FALSE(exibe_mensagem("Cliente sem CPF !", 0));
}

// tipo, key, whether OK shows, whether the key closes, the answer
struct KeyCase {
  int tipo;
  Qt::Key key;
  bool okShown;
  // Tells whether ModalResult has left mrNone right after the key, before anything else is tried.
  bool closes;
  // The function's answer at the very end; for a key that does not close, it is the answer after
  // the Escape that follows.
  bool answer;
};

// Just one row answers true: Return with tipo 1. Tipo 0 closes on both keys but answers false, and
// from tipo 2 on Return is ignored, leaving Escape as the way out.
TEST_F(AlertsTest, KeysOfTheMessageWindowByTipo) {
  const KeyCase cases[] = {
      {0, Qt::Key_Return, false, true, false},  {0, Qt::Key_Escape, false, true, false},
      {1, Qt::Key_Return, true, true, true},    {1, Qt::Key_Escape, true, true, false},
      {2, Qt::Key_Return, false, false, false}, {2, Qt::Key_Escape, false, true, false},
      {3, Qt::Key_Return, false, false, false},
  };
  for (const KeyCase& c : cases) {
    // Capturing c by reference holds because exibe_mensagem runs the script before this round of
    // the loop ends.
    runner.Expect([&](TForm& f) {
      auto& a = static_cast<Tfrmalerta&>(f);
      EXPECT_EQ(a.btok->Visible(), c.okShown) << c.tipo;
      EXPECT_TRUE(a.btcancela->Visible());
      Press(f, c.key);
      EXPECT_EQ(f.ModalResult() != mrNone, c.closes) << c.tipo << " " << c.key;
      if (!c.closes) {
        a.btok->Click();  // OK does nothing from tipo 2 on
        EXPECT_EQ(f.ModalResult(), mrNone);
        // Return left the window open, so Escape has to end the modal run before the answer can be
        // checked.
        Press(f, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(exibe_mensagem("Confirma ?!", c.tipo), c.answer) << c.tipo << " " << c.key;
  }
}

TEST_F(AlertsTest, TwoLinesWithoutAMemoUseTheMessageWindow) {
  runner.Expect([](TForm& f) {
    // A dynamic_cast to a reference throws std::bad_cast for another class, so this line also
    // proves which window opened; the missing memo (std::nullopt) is what selects it.
    auto& a = dynamic_cast<Tfrmalerta&>(f);
    EXPECT_EQ(a.alerta1->Caption(), "Linha um");
    EXPECT_EQ(a.alerta2->Caption(), "Linha dois");
    Press(f, Qt::Key_Return);
  });
  EXPECT_TRUE(confirma_alerta("Linha um", "Linha dois", std::nullopt, 1));
}

// Tipo 2 differs from the message window: here OK is shown and Return closes, yet the answer is
// still false.
TEST_F(AlertsTest, KeysOfTheMemoWindowByTipo) {
  const KeyCase cases[] = {
      {0, Qt::Key_Return, false, true, false}, {0, Qt::Key_Escape, false, true, false},
      {1, Qt::Key_Return, true, true, true},   {1, Qt::Key_Escape, true, true, false},
      {2, Qt::Key_Return, true, true, false},
  };
  for (const KeyCase& c : cases) {
    runner.Expect([&](TForm& f) {
      auto& a = dynamic_cast<Tfrmalerta2&>(f);
      EXPECT_EQ(a.Caption(), "Atenção");
      EXPECT_EQ(a.BorderStyle(), bsNone);
      EXPECT_EQ(a.btok->Caption(), "Enter - Ok");
      EXPECT_EQ(a.btok->Visible(), c.okShown);
      EXPECT_FALSE(a.obs->Enabled());
      // The memo lines are joined by a newline between them, with none after the last.
      EXPECT_EQ(a.obs->Text(), "Parcela 1: 10,00\nParcela 2: 20,00");
      EXPECT_EQ(a.fundo->Width(), a.ClientWidth());
      Press(f, c.key);
      EXPECT_EQ(f.ModalResult() != mrNone, c.closes);
    });
    EXPECT_EQ(
        confirma_alerta("Crédito excedido", "Confirma ?!",
                        std::vector<std::string>{"Parcela 1: 10,00", "Parcela 2: 20,00"}, c.tipo),
        c.answer)
        << c.tipo;
  }
}

// A message wider than the window wraps instead of losing both ends: the
// window grows down by the lines it adds, the buttons with it, on either
// layout; its picture is kept for people to look at.
TEST_F(AlertsTest, ALongMessageWrapsAndTheWindowGrowsDown) {
  const std::string longa =
      "O programa já está aberto nesta estação (pasta /home/balcao/.local/share/ordens-servico). "
      "Use o que está aberto ou feche-o antes de abrir outro.";
  // One width for each layout, since the label is narrower on the 1024 pixel screen and its font
  // differs.
  for (const int tela : {1366, 1024}) {
    SCOPED_TRACE(tela);
    Application().Screen().SetSize(tela, 768);
    runner.Expect([&](TForm& f) {
      auto& a = static_cast<Tfrmalerta&>(f);
      // Measured with the font the label really uses, because the layouts set different fonts.
      const QFontMetrics m(a.alerta1->Widget()->font());
      // Precondition of the test: on one line the text would not fit, otherwise the growth checked
      // below would prove nothing.
      EXPECT_GT(m.horizontalAdvance(QString::fromStdString(longa)), a.alerta1->Width());
      EXPECT_GE(a.alerta1->Height(), 2 * m.lineSpacing());
      // Growth is counted from a label height of 36, and the positions below are the ungrown ones
      // plus that amount. A label 72 high gives 36, so the window is 239 high, alerta2 sits at 110
      // and btcancela at 176.
      const int grown = a.alerta1->Height() - 36;
      EXPECT_EQ(a.ClientHeight(), 203 + grown);
      EXPECT_EQ(a.alerta2->Top(), 74 + grown);
      EXPECT_EQ(a.alerta2->Caption(), "* * *");
      EXPECT_EQ(a.btcancela->Top(), 140 + grown);
      EXPECT_EQ(a.painel->Height(), a.ClientHeight());
      EXPECT_LE(a.btcancela->Top() + a.btcancela->Height(), a.ClientHeight());
      EXPECT_TRUE(static_cast<QLabel*>(a.alerta1->Widget())->wordWrap());
      const std::filesystem::path pasta = VORTAQ_UI_ARTEFACTS;
      // Saving a picture does not create its folder, so the save would fail on a fresh build tree;
      // an existing folder is left alone.
      std::filesystem::create_directories(pasta);
      EXPECT_TRUE(a.Widget()->grab().save(
          QString::fromStdString((pasta / ("frmalerta_longa_" + std::to_string(tela) + ".png")).string()),
          "PNG"));
      a.btcancela->Click();
    });
    EXPECT_FALSE(exibe_mensagem(longa, 0));
  }
}

// A long line breaks at blanks only, never after a hyphen: an option such
// as "--servidor" stays whole on one line. The caption keeps the message as
// given; what the label shows, its lines joined again, is the same text.
TEST_F(AlertsTest, ALongLineBreaksAtBlanksOnly) {
  // The second text is nearly all hyphenated options, so a break after a hyphen would be hard to
  // miss.
  const std::string linhas[] = {
      "Dê a senha com ORDENS_SERVICO_SENHA_BANCO=<senha> ou --senha-arquivo <arquivo>, junto "
      "com --servidor. (erro 11287)",
      "Use --senha-criptografia-arquivo --senha-arquivo --servidor --banco --usuario "
      "--criptografia --pasta --picture --senhas --senha-criptografia-arquivo --servidor-de-teste "
      "--pasta-de-dados-da-estacao-do-balcao",
  };
  for (const int tela : {1366, 1024}) {
    Application().Screen().SetSize(tela, 768);
    for (const std::string& linha : linhas) {
      SCOPED_TRACE(std::to_string(tela) + ": " + linha);
      runner.Expect([&](TForm& f) {
        auto& a = static_cast<Tfrmalerta&>(f);
        EXPECT_EQ(a.alerta2->Caption(), linha);
        const auto* rotulo = static_cast<QLabel*>(a.alerta2->Widget());
        const QFontMetrics m(rotulo->font());
        // The window puts its own newlines into the label's text while Caption keeps the message,
        // so the shown lines can be split here.
        const QStringList partes = rotulo->text().split(QLatin1Char('\n'));
        // With a single line the checks on the breaks would pass without testing anything.
        EXPECT_GE(partes.size(), 2);
        // Joining with one blank gives the message back, so a break replaces exactly one blank and
        // no character is lost.
        EXPECT_EQ(partes.join(QLatin1Char(' ')).toStdString(), linha);
        for (const QString& p : partes) {
          EXPECT_LE(m.horizontalAdvance(p), a.alerta2->Width()) << p.toStdString();
          // Lays the piece out again with Qt's word wrap in the label's width; a height of one
          // line means Qt, which may also break after a hyphen, finds nothing left to break.
          EXPECT_EQ(m.boundingRect(QRect(0, 0, a.alerta2->Width(), 100000), Qt::TextWordWrap, p)
                        .height(),
                    m.height())
              << "Qt would break it again: " << p.toStdString();
        }
        EXPECT_GE(a.alerta2->Height(), partes.size() * m.lineSpacing());
        // Comparing addresses picks the first text, which works because linha is a reference into
        // the array; one picture per layout is enough.
        if (&linha == &linhas[0]) {
          const std::filesystem::path pasta = VORTAQ_UI_ARTEFACTS;
          std::filesystem::create_directories(pasta);
          EXPECT_TRUE(a.Widget()->grab().save(
              QString::fromStdString(
                  (pasta / ("frmalerta_opcoes_" + std::to_string(tela) + ".png")).string()),
              "PNG"));
        }
        a.btcancela->Click();
      });
      EXPECT_FALSE(confirma_alerta("Atenção", linha, std::nullopt, 0));
    }
  }
}

TEST_F(AlertsTest, TheNarrowLayoutStartsAt1365Pixels) {
  struct Case {
    int screen;
    int width;
    int labelWidth;
    int okLeft;
    int fontSize;
  };
  // The first two rows are one pixel apart and pin the limit: 1366 is still wide, 1365 already
  // narrow, and 1024 gives the same layout as 1365.
  const Case cases[] = {
      {1366, 1247, 1215, 853, 0}, {1365, 990, 952, 590, 12}, {1024, 990, 952, 590, 12}};
  for (const Case& c : cases) {
    Application().Screen().SetSize(c.screen, 768);
    // The window is not shown; its layout is settled once it is built, so the screen size has to
    // be set first.
    Tfrmalerta a;
    EXPECT_EQ(a.ClientWidth(), c.width) << c.screen;
    EXPECT_EQ(a.alerta1->Width(), c.labelWidth) << c.screen;
    EXPECT_EQ(a.alerta2->Width(), c.labelWidth) << c.screen;
    // In the narrow layout the panel is 984 wide, 6 less than the window; in the wide one they are
    // equal.
    EXPECT_EQ(a.painel->Width(), c.width == 990 ? 1247 - 263 : 1247) << c.screen;
    EXPECT_EQ(a.btok->Left(), c.okLeft) << c.screen;
    // The distance between the buttons does not change with the layout: 853 + 193 = 1046 when
    // wide, 590 + 193 = 783 when narrow.
    EXPECT_EQ(a.btcancela->Left(), c.okLeft + 193) << c.screen;
    EXPECT_EQ(a.alerta1->Font().Size, c.fontSize) << c.screen;
  }
}

TEST_F(AlertsTest, TheNoticeIsShownWithoutModalityAndGivesTheFocusBack) {
  TForm main;
  int mainActivations = 0;
  main.OnActivate = [&](TObject*) { ++mainActivations; };
  main.Show();
  {
    Tfrmaviso aviso;
    EXPECT_EQ(aviso.Caption(), "A  T  E  N  Ç  Ã  O");
    EXPECT_EQ(aviso.titulo->Text(), "A T E N Ç Ã O");
    EXPECT_FALSE(aviso.titulo->Enabled());
    EXPECT_EQ(aviso.Aviso->Caption(), "Aviso");
    EXPECT_EQ(aviso.Aviso->Font().Color, clRed);
    EXPECT_EQ(aviso.ClientWidth(), 909);
    EXPECT_EQ(aviso.ClientHeight(), 270);
    aviso.avisar->SetCaption("Aguarde...");
    aviso.Show();
    EXPECT_FALSE(aviso.Modal());
    EXPECT_TRUE(aviso.IsShowing());
    EXPECT_EQ(Application().ActiveForm(), &aviso);
    aviso.Close();
  }
  // One activation from the first Show and one from closing the notice, which a modal window would
  // not have caused.
  EXPECT_EQ(mainActivations, 2);
  // The notice did not pass through the modal runner, so no script was needed for it.
  EXPECT_TRUE(runner.Shown.empty());
  main.Close();
}

}  // namespace alerts_test
}  // namespace
}  // namespace vortaq::ui
