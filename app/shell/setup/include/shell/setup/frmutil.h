// Tfrmutil, "Utilitários": the utilities menu. Each button opens a setup
// window or a report; the underlined letters (and H, G and Esc) are its keys.
#pragma once

#include "shell/setup/portas_setup.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tfrmutil : public ui::TForm {
 public:
  Tfrmutil(db::TComponent* Owner, Tdm& modulo, PortasSetup portas);
  std::string ClassName() const override { return "Tfrmutil"; }

  ui::TShape* fundo;
  ui::TLabel* lbltitulo;
  ui::TButton* btobjetos;
  ui::TButton* btsituacoes;
  ui::TButton* btchklst;
  ui::TButton* btfechadas;
  ui::TButton* btconfigos;
  ui::TButton* btrecibo;
  ui::TButton* btlistagem;
  ui::TButton* btrevisoes;
  ui::TButton* btvoltar;

 private:
  void Porta(const std::function<void()>& porta);
  std::string Logo() const;
  Tdm& dm_;
  PortasSetup portas_;
};

}  // namespace vortaq::shell
