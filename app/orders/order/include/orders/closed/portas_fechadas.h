// What the closed-orders window reaches outside the data module, as small
// interfaces: the program gives its windows and services, tests give
// recording doubles.
//   impressao   the prints of the current order of qros: this window's
//               service-order report (its own copy: print lines without
//               payments, "Encerrada em: "), the double half-page report
//               with the payments hidden, the 48-character and 80-column
//               texts (the closed-orders copy), and the print menu, shown
//               without waiting; its four items come back through
//               ControleOsFechadas::item_menu;
//   listagens   the two listings over the orders the window shows (see
//               ListaOsFechadas and ServicosOsFechadas);
//   the order window's ports for the look-ups (customer and employee
//               searches), the note, the documents (file service and
//               desktop), the check-list print, the messages and the beep;
//   acesso      the right to reverse a settlement (access 725), the
//               password window asked when needed;
//   turno_numero  the shift open on this workstation (the main window's).
#pragma once

#include <string>

#include "orders/order/estorna_os.h"
#include "orders/order/portas_os.h"

namespace vortaq::orders {

class ImpressoesFechadas {
 public:
  virtual ~ImpressoesFechadas() = default;
  virtual void relatorio() = 0;
  virtual void relatorio_duplo() = 0;
  virtual void texto48() = 0;
  virtual void texto80() = 0;
  virtual void menu() = 0;
};

// The list of orders (the list layout): dm.qros is open on sql, the rows
// the window shows, when it is called; the four totals are the window's
// texts; periodo is "Do período de <opening start> a <opening end>".
struct ListaOsFechadas {
  std::string sql;
  std::string pc, mo, desp, total;
  std::string periodo;
};

// The services listing: the labour lines (os2) of the orders of qros (open
// on sql, as above); the closing period as typed for its caption, and the
// window's services total.
struct ServicosOsFechadas {
  std::string sql;
  std::string encerramento_inicio, encerramento_fim;
  std::string mo;
};

class ListagensFechadas {
 public:
  virtual ~ListagensFechadas() = default;
  // "F5 - Listagem": previewed or printed as the workstation says.
  virtual void lista_os(const ListaOsFechadas& lista) = 0;
  // The button "..." of the services total: the listing window, modally.
  virtual void servicos(const ServicosOsFechadas& servicos) = 0;
};

struct PortasFechadas {
  shell::Mensagens* mensagens = nullptr;
  Bipe* bipe = nullptr;
  BuscasOs* buscas = nullptr;
  NotasOs* notas = nullptr;
  ArquivosOs* arquivos = nullptr;
  DesktopOs* desktop = nullptr;
  ChecklistOs* checklist = nullptr;
  ImpressoesFechadas* impressao = nullptr;
  ListagensFechadas* listagens = nullptr;
  AcessoOs* acesso = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  int turno_numero = 0;
};

}  // namespace vortaq::orders
