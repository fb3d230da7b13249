// The settlement's two searches without their windows; each leaves its
// choice as the current row of the table it browses.
//
// ControleBuscaForma (payment forms, tblforma): opening filters the forms
// by the caller's condition followed by " and descricao<>null" (only
// "descricao<>null" without one); a cancel sets the filter "codigo=-999",
// which no form meets, so the caller reads an empty description; a typed
// character chooses the form whose shortcut ("atalho") is that character
// upper-cased, or goes back to the row it was on with "Sem associação para
// este atalho !".
//
// ControleBuscaPlano (payment plans, tblpgto): opening shows every plan;
// a cancel sets "codigo=-999999", so the caller finds no plan.
#pragma once

#include <string>

#include "orders/order/portas_os.h"
#include "shell/workflow/ports.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

class ControleBuscaForma {
 public:
  ControleBuscaForma(shell::Tdm& dm, shell::Mensagens& mensagens, Bipe* bipe);

  std::string filtro;

  void ativa();
  void cancela();
  // True when a form was chosen (the window closes as with Enter).
  bool tecla(char caractere);

 private:
  shell::Tdm& dm_;
  shell::Mensagens& mensagens_;
  Bipe* bipe_;
};

class ControleBuscaPlano {
 public:
  explicit ControleBuscaPlano(shell::Tdm& dm) : dm_(dm) {}
  void ativa();
  void cancela();

 private:
  shell::Tdm& dm_;
};

}  // namespace vortaq::orders
