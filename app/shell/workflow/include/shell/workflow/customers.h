// Customer look-ups.
//   localiza_cliente: the customer by document, unfiltered: its CNPJ/CPF
//   (index "cnpj"), else its state registration (index "ie"), else, for a
//   text of one to five numerals, its code. Found: its alert (if any) is
//   shown; a blocked customer gives "O cadastro está bloqueado para
//   operacões comerciais !" and false. The customers are left on it.
//   alerta_cliente: the customer alert window when the customer's alerta
//   is set: with procurar, the customer codigo searched on the primary key
//   (no alert when missing); otherwise the current customer. Always true.
//   cidade_ambigua: true when more than one city has the name; the
//   cities stay filtered on it (the name written as a literal, so an
//   apostrophe is part of the name).
#pragma once

#include <cstdint>
#include <string>

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

bool localiza_cliente(Oficina& oficina, const std::string& documento);
bool alerta_cliente(Oficina& oficina, std::int32_t codigo, bool procurar);
bool cidade_ambigua(Oficina& oficina, const std::string& cidade);

}  // namespace vortaq::shell
