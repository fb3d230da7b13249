// What the printing routines of one order reach outside the data module,
// as small interfaces: the program gives its windows and devices
// (impressao_qt.h), tests give recording doubles.
//   saida     the report's preview window (modal, or leaving the other
//             windows usable; both return when it closes) or the default
//             printer without a dialog, and whether there is one;
//   dialogo   the save dialog of the integration module: the name chosen,
//             with ".PDF" appended, or "" when none was;
//   email     the e-mail window, shown modally with what it is given;
//   notas     the order's note files through the peer file service;
//   mensagens the message window, and the beep.
#pragma once

#include <string>
#include <vector>

#include "orders/order/portas_os.h"
#include "report/report.h"
#include "rules/clock.h"
#include "shell/workflow/ports.h"

namespace vortaq::orders {

class SaidaRelatorio {
 public:
  virtual ~SaidaRelatorio() = default;
  virtual void visualiza(report::TReport& relatorio, bool modal) = 0;
  virtual void imprime(report::TReport& relatorio) = 0;
  virtual bool ha_impressora() = 0;
};

class DialogoSalvar {
 public:
  virtual ~DialogoSalvar() = default;
  virtual std::string seleciona_arquivo_salvar(const std::string& nome,
                                               const std::string& filtro) = 0;
};

// One message as the e-mail window receives it.
struct EmailOs {
  std::string cliente;  // the customer's code
  int tipo_de_email = 3;
  std::vector<std::string> anexos;
  std::vector<std::string> corpo;
  std::string assunto;
};

class JanelaEmailOs {
 public:
  virtual ~JanelaEmailOs() = default;
  virtual void mostra(const EmailOs& email) = 0;
};

struct PortasImpressao {
  shell::Mensagens* mensagens = nullptr;
  Bipe* bipe = nullptr;
  NotasOs* notas = nullptr;
  SaidaRelatorio* saida = nullptr;
  DialogoSalvar* dialogo = nullptr;
  JanelaEmailOs* email = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  // The working folder: where "logo.bmp" is looked for and the e-mail's
  // PDF is written; empty: the process's current folder.
  std::string pasta_trabalho;
};

}  // namespace vortaq::orders
