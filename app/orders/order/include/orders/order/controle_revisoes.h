// ControleRevisoes: the revisions list ("Revisões/Manutenção Preventiva")
// without its window, and the reminder rule the main window runs at each of
// its activations.
//
// The list is the content of qrosrev with the detail tables of its current
// revision. Opened from the utilities it lists every revision by date;
// opened as a reminder (alerta_revisao not 0) it reads qrosrev again with
// the statement the caller left in it, and with alerta_sempre it offers "Parar de alertar Hoje":
// closing with it ticked stores today as the day of the last reminder.
//   buscar          the revisions in the period "De".."Até", of the customer
//                   chosen since the last search (codigocli) or of every
//                   customer; codigocli is cleared after each search;
//   limpar_filtros  every revision by date, the filters emptied;
//   apagar          "Deseja deletar a revisão selecionada ?"; the revision
//                   and its products, services and expenses go in one
//                   transaction; then limpar_filtros;
//   novo / alterar / contato
//                   the revision window in mode 1, 2 or 3 (2 and 3 on the
//                   current revision);
//   nova_os         "Deseja excluir a revisão após terminada a edição da
//                   OS" answered, the main window opens a new order filled
//                   from the current revision; the list closes after it.
// Failures of the engine are raised to the caller's error box.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "orders/order/portas_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// What the list opens: the revision window (mode, revision number), and the
// main window's new order from a revision (apagarev: the answer whether the
// revision is to go once the order has been edited).
class JanelasRevisoes {
 public:
  virtual ~JanelasRevisoes() = default;
  virtual void revisao(int modo, int nro) = 0;
  virtual void nova_os(int nro, bool apagarev) = 0;
};

struct CamposRevisoes {
  std::string edtcodcli, edtnomecli;
  std::string edtde = "01/01/1800", edtate = "31/12/2099";
  bool cbparar = false;
};

class ControleRevisoes {
 public:
  ControleRevisoes(shell::Tdm& dm, const PortasOs& portas, JanelasRevisoes& janelas);

  int alerta_revisao = 0;
  bool alerta_sempre = false;
  int codigocli = 0;
  CamposRevisoes campos;
  // "Parar de alertar Hoje" shown.
  bool parar_visivel = false;
  // Set by nova_os: the window is to close.
  bool fechar = false;

  void ativa();
  void escolhe_cliente();
  void buscar();
  void limpar_filtros();
  void novo();
  void alterar();
  void contato();
  void apagar();
  void nova_os();
  // The window closes.
  void fecha();

  // The statement of "Buscar" for the fields as they stand.
  std::string sql_busca() const;

 private:
  int nro_atual() const;
  void reabre(bool com_revisoes);

  shell::Tdm& dm_;
  PortasOs portas_;
  JanelasRevisoes& janelas_;
};

// Deletes revision nro with its products, services and expenses, in one
// transaction (the list's "DEL - Apagar", and a revision the user chose to
// drop once the order made from it has been saved).
void apaga_revisao(shell::Tdm& dm, int nro);

// The reminder's period for the setting alerta_revisao on day hoje: 1 that
// day, 2 a week (to hoje + 6), 3 a fortnight (+ 14), 4 a month (+ 30);
// none for any other value.
std::optional<std::pair<shell::Data, shell::Data>> periodo_lembrete(int alerta_revisao,
                                                                    const shell::Data& hoje);
// Its statement ("" none).
std::string sql_lembrete(int alerta_revisao, const shell::Data& hoje);

// The reminder of one activation of the main window: by alerta_revisao,
// osrev_sempre and dt_ultima_abert_os of "configos" it loads the due
// revisions into qrosrev and, when one is due, calls abre_lista (sempre:
// with "Parar de alertar Hoje"). In the once-a-day mode the first
// activation of a day stores the day even when nothing is due; in the
// every-activation mode the day is stored only by the list.
class LembreteRevisoes {
 public:
  virtual ~LembreteRevisoes() = default;
  virtual void abre_lista(bool sempre) = 0;
};
void lembra_revisoes(shell::Tdm& dm, const shell::Relogio& relogio, LembreteRevisoes& lista);

}  // namespace vortaq::orders
