// The routines on the data module; the contract is in
// shell/workflow/module_oficina.h.
#include "shell/workflow/module_oficina.h"

#include "shell/module/dm.h"

namespace vortaq::shell {

Oficina oficina_do_dm(Tdm& modulo, const Oficina& portas) {
  Oficina o = portas;
  o.dbdados = modulo.dbdados;
  o.qru = modulo.qru;
  o.qros = modulo.qros;
  o.qrachacli = modulo.qrachacli;
  o.tblprod = modulo.tblprod;
  o.tblfunc = modulo.tblfunc;
  o.tblforma = modulo.tblforma;
  o.tblcli = modulo.tblcli;
  o.tblcidades = modulo.tblcidades;
  o.tblpath = modulo.tblpath;
  return o;
}

}  // namespace vortaq::shell
