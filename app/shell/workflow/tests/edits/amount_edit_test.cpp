// The amount edit in a window driven as a clerk does: entered by a key or
// by a click it is selected whole, so what is typed replaces the amount; a
// text that is no amount is refused with a message when it is left, and
// the edit gets back what it held, before the window's own leave handler
// reads it.
#include "shell/workflow/amount_edit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <string>
#include <vector>

#include "support/qt_app.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/new_control.h"
#include "ui/forms/scripted_runner.h"

namespace vortaq::shell {
namespace {
namespace amount_edit_test {

using namespace vortaq::ui;

// A click as Qt delivers it: the focus first, then the press that places
// the cursor, then the release.
void Clica(TEdit& e) {
  e.SetFocus();
  auto* linha = static_cast<QLineEdit*>(e.Widget());
  const QPointF ponto(4, linha->height() / 2.0);
  QMouseEvent aperta(QEvent::MouseButtonPress, ponto, linha->mapToGlobal(ponto), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(linha, &aperta);
  QMouseEvent solta(QEvent::MouseButtonRelease, ponto, linha->mapToGlobal(ponto), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(linha, &solta);
}

std::string Selecionado(TEdit& e) {
  return static_cast<QLineEdit*>(e.Widget())->selectedText().toStdString();
}

class EditValor : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::GaranteAplicacao();
    janela = std::make_unique<TForm>(nullptr);
    valor = NewControl<TEditValor>(janela.get(), janela.get(), "edtvalor", 8, 8, 120, 24);
    outro = NewControl<TEdit>(janela.get(), janela.get(), "edtoutro", 8, 40, 120, 24);
    // The window's own leave handler sees only amounts.
    valor->OnExit = [this](TObject*) { lidos.push_back(valor->Text()); };
  }

  // Runs the script in the shown window; the message windows it opens are
  // answered in turn, their texts kept in mensagens.
  void Mostra(const std::function<void()>& script, int avisos = 0) {
    ScriptedModalRunner janelas;
    janelas.Expect([&](TForm&) { script(); });
    for (int i = 0; i < avisos; ++i)
      janelas.Expect([&](TForm& f) {
        auto& a = dynamic_cast<Tfrmalerta&>(f);
        mensagens.push_back(a.alerta1->Caption());
        a.btcancela->Click();
      });
    janela->ShowModal();
    EXPECT_TRUE(janelas.Failures.empty()) << janelas.Failures.front();
    EXPECT_EQ(janelas.Pending(), 0);
  }

  std::unique_ptr<TForm> janela;
  TEditValor* valor = nullptr;
  TEdit* outro = nullptr;
  std::vector<std::string> lidos;
  std::vector<std::string> mensagens;
};

TEST_F(EditValor, EnteredByAKeyOrAClickItIsSelectedAndTypingReplacesIt) {
  Mostra([&] {
    valor->SetText("0,00");
    Clica(*valor);
    EXPECT_EQ(Selecionado(*valor), "0,00");
    janela->SendText("1000");
    EXPECT_EQ(valor->Text(), "1000");
    outro->SetFocus();
    valor->SetText("12,50");
    janela->SelectNext(outro, false);  // back by the keyboard
    ASSERT_EQ(janela->ActiveControl(), valor);
    EXPECT_EQ(Selecionado(*valor), "12,50");
    janela->SendText("7.5");  // the point is the comma
    EXPECT_EQ(valor->Text(), "7,5");
    janela->Close();
  });
  EXPECT_EQ(lidos, (std::vector<std::string>{"1000"}));
  EXPECT_TRUE(mensagens.empty());
}

TEST_F(EditValor, OnlyNumeralsAndTheCommaAreTyped) {
  Mostra([&] {
    valor->SetFocus();
    janela->SendText("R$ 1a2-3,4x");
    EXPECT_EQ(valor->Text(), "123,4");
    janela->Close();
  });
}

TEST_F(EditValor, ATextThatIsNoAmountIsRefusedAndNeverBecomesZero) {
  const struct {
    const char* digitado;  // put in as a paste would
    const char* depois;
  } casos[] = {
      {"1,2,3", "250,00"},
      {"abc", "250,00"},
      {",", "250,00"},
      {"1.000,5", "1.000,5"},  // an amount: it stays as typed
      {"", ""},                 // empty is nothing owed
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.digitado);
    lidos.clear();
    mensagens.clear();
    const bool invalido = std::string(c.depois) == "250,00";
    Mostra(
        [&] {
          valor->SetText("250,00");
          valor->SetFocus();
          valor->SetText(c.digitado);
          outro->SetFocus();
          EXPECT_EQ(valor->Text(), c.depois);
          EXPECT_EQ(janela->ActiveControl(), outro);
          janela->Close();
        },
        invalido ? 1 : 0);
    EXPECT_EQ(lidos, std::vector<std::string>{c.depois});
    EXPECT_EQ(mensagens, invalido ? std::vector<std::string>{TEditValor::mensagem_invalido(c.digitado)}
                                  : std::vector<std::string>{});
  }
}

}  // namespace amount_edit_test
}  // namespace
}  // namespace vortaq::shell
