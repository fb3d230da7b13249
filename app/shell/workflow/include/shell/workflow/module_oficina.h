// The routines' Oficina on the data module: its shop database, shared
// query, order list, customer query and tables, with the ports given.
#pragma once

#include "shell/workflow/oficina.h"

namespace vortaq::shell {

class Tdm;

// The datasets of the module; the ports and clock are copied from portas.
Oficina oficina_do_dm(Tdm& modulo, const Oficina& portas = {});

}  // namespace vortaq::shell
