// What the order window's controller reaches outside the data module, as
// small interfaces: the program gives its windows and services
// (orders/windows), tests give recording doubles.
//   messages    the message window (a notice, or a question: true is yes)
//               and the beep;
//   searches    the search windows of the registers, each shown modally; a
//               choice is left as the current row of the dataset it browses
//               (tblcli, tblcontatos, tblfunc, tblobjetos, tblcidades) and
//               the call says whether one was made;
//   notes       the order's note file, through the peer file service;
//   clock       today and now.
// The main window's part: the revision a new order starts from, and the
// number it repositions its list by after an order was saved.
#pragma once

#include <functional>
#include <string>

#include "orders/order/portas_paginas_os.h"
#include "rules/clock.h"
#include "shell/workflow/ports.h"

namespace vortaq::orders {

class Bipe {
 public:
  virtual ~Bipe() = default;
  virtual void bipe() = 0;
};

class BuscasOs {
 public:
  virtual ~BuscasOs() = default;
  virtual bool cliente() = 0;
  // filtro: the contacts' filter ("codigo=" and the customer's code).
  virtual bool contato(const std::string& filtro) = 0;
  virtual bool funcionario() = 0;
  // Over tblobjetos as the controller filtered it.
  virtual bool objeto() = 0;
  // filtro: the cities of one name ("cidade='...'").
  virtual bool cidade(const std::string& filtro) = 0;
  // The line windows' searches: products (tblprod), the similar products
  // of a group (tblsimilar, leaving tblprod on the product chosen) and
  // services (tblservicos). None is made unless the program gives them.
  virtual bool produto() { return false; }
  virtual bool similar(const std::string& grupo) {
    (void)grupo;
    return false;
  }
  virtual bool servico() { return false; }
};

// The password window for one access of the logged user; true when it was
// granted.
class SenhaOs {
 public:
  virtual ~SenhaOs() = default;
  virtual bool pede_senha(int acesso) = 0;
};

// The material and labour line windows, shown modally over the current
// order (novo: a new line, else the current row of os1 / os2).
class JanelasLinhaOs {
 public:
  virtual ~JanelasLinhaOs() = default;
  virtual void material(bool novo) = 0;
  virtual void servico(bool novo) = 0;
};

class NotasOs {
 public:
  virtual ~NotasOs() = default;
  // The shop's data folder as the file service names it.
  virtual std::string pasta_dados() const = 0;
  // The file's text, empty when it is missing or cannot be read.
  virtual std::string le_texto(const std::string& pasta, const std::string& arquivo) = 0;
  // False when it could not be written (nobody is told).
  virtual bool grava_texto(const std::string& texto, const std::string& pasta,
                           const std::string& arquivo) = 0;
};

struct PortasOs {
  shell::Mensagens* mensagens = nullptr;
  Bipe* bipe = nullptr;
  BuscasOs* buscas = nullptr;
  NotasOs* notas = nullptr;
  // The totals' notice, and the customer alert and birthday windows.
  shell::JanelaAviso* aviso = nullptr;
  shell::JanelaAlertaCliente* alerta_cliente = nullptr;
  shell::JanelaAniversario* aniversario = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  SenhaOs* senha = nullptr;
  JanelasLinhaOs* linhas = nullptr;
  // The pages of payments, check-list, documents and revisions (see
  // portas_paginas_os.h); busca_forma is the payment-form search.
  HostInfo* maquina = nullptr;
  ArquivosOs* arquivos = nullptr;
  DesktopOs* desktop = nullptr;
  CameraOs* camera = nullptr;
  DialogoArquivoOs* dialogo = nullptr;
  ChecklistOs* checklist = nullptr;
  RevisoesOs* revisoes = nullptr;
  shell::BuscaFormaPagamento* busca_forma = nullptr;
};

struct PrincipalOs {
  // A new order is filled from this revision (0: none).
  int revisaonro = 0;
  // The logged user: his employee code as text.
  std::string quementrou;
  // Told the number of an existing order once it is saved.
  std::function<void(const std::string& numero)> numero_da_os_em_edicao;
  // Told the number of a new order once it is saved.
  std::function<void(const std::string& numero)> os_nova_gravada;
};

}  // namespace vortaq::orders
