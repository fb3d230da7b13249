// The program's windows and keyboard behind the workflow's ports: the
// notice and message windows and the birthday window of the form layer,
// and key presses posted to the focused widget. The customer alert window
// and the payment-form search are the registers' and the settlement's,
// given to the Oficina by them.
#pragma once

#include <memory>

#include "shell/workflow/ports.h"

namespace vortaq::db {
class TDataSet;
}
namespace vortaq::ui {
class Tfrmaviso;
}

namespace vortaq::shell {

class JanelaAvisoQt final : public JanelaAviso {
 public:
  JanelaAvisoQt();
  ~JanelaAvisoQt() override;
  void abre(const std::string& aviso, const std::string& linha2) override;
  void fecha() override;

 private:
  std::unique_ptr<ui::Tfrmaviso> janela_;
};

class MensagensQt final : public Mensagens {
 public:
  bool exibe_mensagem(const std::string& texto, int tipo) override;
};

class JanelaAniversarioQt final : public JanelaAniversario {
 public:
  // clientes: the data module's customers, kept, not owned.
  explicit JanelaAniversarioQt(db::TDataSet* clientes) : clientes_(clientes) {}
  void mostra(const std::string& texto) override;

 private:
  db::TDataSet* clientes_;
};

// Each character a key press (key and text) posted to the widget that has
// the focus; nothing when none has it.
class TecladoQt final : public Teclado {
 public:
  void pressiona(char32_t caractere) override;
};

}  // namespace vortaq::shell
