// An unattended run (--picture): nobody is there to answer a window, so
// while a Desatendido lives every modal window, error box and message box
// is written to stderr at once and answered as a clerk giving up would
// (cancel, no). The password window says why it cannot be answered: the
// shop asks for a log-in at the start.
#pragma once

#include <functional>
#include <string>

#include "ui/forms/application.h"

namespace vortaq::shell {

// What the password window of an unattended run writes.
inline constexpr const char* kLojaPedeSenha =
    "A loja pede usuário e senha para abrir (política de senhas ligada) e ninguém "
    "responde à janela \"Segurança\" nesta execução; desligue a política com --senhas nao.";

class Desatendido final : public ui::TModalRunner {
 public:
  Desatendido();
  ~Desatendido() override;
  Desatendido(const Desatendido&) = delete;
  Desatendido& operator=(const Desatendido&) = delete;

  void Wait(ui::TForm& form) override;

 private:
  std::function<void(const std::string&)> erro_, mensagem_;
};

}  // namespace vortaq::shell
