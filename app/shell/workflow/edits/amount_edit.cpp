// The amount edit; the contract is in shell/workflow/amount_edit.h.
#include "shell/workflow/amount_edit.h"

#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <exception>

#include "rules/money.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/application.h"

namespace vortaq::shell {

namespace {

bool e_valor(const std::string& texto) {
  try {
    valor_de_texto(texto);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A click that gives the edit the focus places the cursor when the button
// is pressed, undoing the selection made on entering: the selection is
// made again when that button is released.
class CliqueSeleciona final : public QObject {
 public:
  CliqueSeleciona(QLineEdit* linha, bool& entrou) : QObject(linha), linha_(linha), entrou_(entrou) {}

  bool eventFilter(QObject*, QEvent* evento) override {
    switch (evento->type()) {
      case QEvent::MouseButtonPress:
        clicando_ = entrou_;
        break;
      case QEvent::MouseButtonRelease:
        if (clicando_) linha_->selectAll();
        clicando_ = false;
        entrou_ = false;
        break;
      case QEvent::KeyPress:
        entrou_ = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QLineEdit* linha_;
  bool& entrou_;
  bool clicando_ = false;
};

}  // namespace

TEditValor::TEditValor(db::TComponent* owner) : ui::TEdit(owner) {
  Line()->installEventFilter(new CliqueSeleciona(Line(), entrou_));
}

std::string TEditValor::mensagem_invalido(const std::string& texto) {
  return "Valor inválido: \"" + texto + "\". Digite só números e uma vírgula, como 1.234,56.";
}

void TEditValor::Entering() {
  ao_entrar_ = Text();
  entrou_ = true;
  SelectAll();
}

void TEditValor::FilterChar(ui::TKeyChar& ch) {
  if (ch == '.') ch = ',';
  if (ch >= ' ' && ch != ',' && !(ch >= '0' && ch <= '9')) ch = 0;
  ui::TEdit::FilterChar(ch);
}

void TEditValor::Exiting() {
  const std::string digitado = Text();
  if (e_valor(digitado)) return;
  SetText(e_valor(ao_entrar_) ? ao_entrar_ : std::string());
  ui::MessageBeep();
  ui::exibe_mensagem(mensagem_invalido(digitado), 0);
}

}  // namespace vortaq::shell
