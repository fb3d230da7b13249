// The program's implementations of the workflow's ports; the contract is
// in shell/workflow/qt_ports.h.
#include "shell/workflow/qt_ports.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "ui/dialogs/alerts.h"
#include "ui/dialogs/birthday.h"

namespace vortaq::shell {

JanelaAvisoQt::JanelaAvisoQt() = default;
JanelaAvisoQt::~JanelaAvisoQt() = default;

void JanelaAvisoQt::abre(const std::string& aviso, const std::string& linha2) {
  janela_ = std::make_unique<ui::Tfrmaviso>();
  janela_->avisar->SetCaption(aviso);
  janela_->avisar1->SetCaption(linha2);
  janela_->Show();
  if (QWidget* w = janela_->Widget()) w->repaint();
}

void JanelaAvisoQt::fecha() {
  if (janela_ == nullptr) return;
  janela_->Close();
  janela_.reset();
}

bool MensagensQt::exibe_mensagem(const std::string& texto, int tipo) {
  return ui::exibe_mensagem(texto, tipo);
}

void JanelaAniversarioQt::mostra(const std::string& texto) {
  ui::Tfrmavisoaniver janela(clientes_);
  janela.Label4->SetCaption(texto);
  janela.ShowModal();
}

void TecladoQt::pressiona(char32_t caractere) {
  QWidget* foco = QApplication::focusWidget();
  if (foco == nullptr) return;
  const QString texto = QString::fromUcs4(&caractere, 1);
  int tecla = Qt::Key_unknown;
  if (caractere == U'\r' || caractere == U'\n') {
    tecla = Qt::Key_Return;
  } else if (texto.toUpper().size() == 1) {
    tecla = texto.toUpper().at(0).unicode();
  }
  QApplication::postEvent(foco, new QKeyEvent(QEvent::KeyPress, tecla, Qt::NoModifier, texto));
}

}  // namespace vortaq::shell
