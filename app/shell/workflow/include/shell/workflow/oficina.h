// What the shared routines of the order workflow work on: the data
// module's database, shared query and datasets, the windows they open and
// the clock. Every pointer is kept, not owned; a routine needs only those
// it names.
#pragma once

#include "rules/clock.h"
#include "shell/workflow/ports.h"

namespace vortaq::components {
class TVORTAQDatabase;
class TVORTAQQuery;
class TVORTAQTable;
}  // namespace vortaq::components

namespace vortaq::shell {

struct Oficina {
  components::TVORTAQDatabase* dbdados = nullptr;  // the shop's database
  components::TVORTAQQuery* qru = nullptr;         // the shared query on it
  components::TVORTAQQuery* qros = nullptr;        // the order list
  components::TVORTAQQuery* qrachacli = nullptr;   // customer reads
  components::TVORTAQTable* tblprod = nullptr;     // "produtos"
  components::TVORTAQTable* tblfunc = nullptr;     // "funcion"
  components::TVORTAQTable* tblforma = nullptr;    // "formas"
  components::TVORTAQTable* tblcli = nullptr;      // "cliente"
  components::TVORTAQTable* tblcidades = nullptr;  // "cidades"
  components::TVORTAQTable* tblpath = nullptr;     // the workstation's "path"

  JanelaAviso* aviso = nullptr;
  Mensagens* mensagens = nullptr;
  JanelaAlertaCliente* alerta_cliente = nullptr;
  JanelaAniversario* aniversario = nullptr;
  BuscaFormaPagamento* busca_forma = nullptr;
  Teclado* teclado = nullptr;
  const Relogio* relogio = &relogio_do_sistema();
};

}  // namespace vortaq::shell
