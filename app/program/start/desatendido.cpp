// The unattended run's answers (see desatendido.h).
#include "program/start/desatendido.h"

#include <cstdio>

#include "program/access/frmsenha.h"
#include "ui/dialogs/alerts.h"
#include "ui/forms/form.h"

namespace vortaq::shell {

namespace {

void escreve_desatendido(const std::string& texto) {
  std::fprintf(stderr, "ordens-servico: %s\n", texto.c_str());
  std::fflush(stderr);
}

}  // namespace

Desatendido::Desatendido() {
  ui::TApplication& app = ui::Application();
  erro_ = app.ErrorBox;
  mensagem_ = app.MessageBox;
  app.ErrorBox = escreve_desatendido;
  app.MessageBox = escreve_desatendido;
  app.SetModalRunner(this);
}

Desatendido::~Desatendido() {
  ui::TApplication& app = ui::Application();
  app.SetModalRunner(nullptr);
  app.ErrorBox = erro_;
  app.MessageBox = mensagem_;
}

void Desatendido::Wait(ui::TForm& form) {
  // Returning without a result closes the window with mrCancel.
  if (auto* a = dynamic_cast<ui::Tfrmalerta*>(&form)) {
    // The second line is "* * *" unless the message has one.
    const std::string linha2 = a->alerta2->Caption();
    escreve_desatendido(a->alerta1->Caption() + (linha2 == "* * *" ? "" : " " + linha2));
  } else if (auto* a2 = dynamic_cast<ui::Tfrmalerta2*>(&form)) {
    escreve_desatendido(a2->alerta1->Caption() + " " + a2->alerta2->Caption());
  } else if (dynamic_cast<Tfrmsenha*>(&form) != nullptr) {
    escreve_desatendido(kLojaPedeSenha);
  } else {
    escreve_desatendido("janela \"" + form.Caption() + "\" fechada sem resposta");
  }
}

}  // namespace vortaq::shell
