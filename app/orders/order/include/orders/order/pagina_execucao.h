// PaginaExecucao: the order window's page "&2 - Execução" without its
// window. The page shows the current order of qros through its detail
// tables: labour (tblos2), material (tblos1), expenses (tblos5) and history
// (tblos9). Labour and material lines are edited in their own windows (the
// line windows port); expenses and history on the page itself, whose
// fields this controller holds. The window copies the fields in before a
// command and shows them, the sub-page and the focus after it.
//
// numero is the order's number as the header shows it, empty while the
// order has none (a new order not saved yet): nothing is then written.
// The logged user (PrincipalOs::quementrou) is written as funcion.
//
// Every check is a beep and a notice, writing nothing. A delete asks
// first; deleting a material line gives its stock back through the kits'
// expansion unless the order is a budget, in one transaction with the
// delete. Every write of a labour, material or expense line writes the
// order's totals from its lines in its own transaction. Each such write,
// and each delete of a labour or expense line, first reads the order and
// the line again in that transaction: an order deleted or settled, or a
// line deleted, on another workstation raises shell::OsMudou and writes
// nothing; so does deleting a labour or expense line that another
// workstation changed since the grid read it ("O item foi alterado em
// outra estação."), and the sub-page's table is read again. Deleting a history entry always asks the password of access
// 740, even of a user who holds it. Engine failures roll back and are
// raised.
#pragma once

#include <cstdint>
#include <string>

#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// The expense edit page's fields.
struct CamposDespesa {
  std::string edtdescricao, edtun, edtqtde, edtvalor, edttotal;
};

class PaginaExecucao {
 public:
  enum Subpagina { kServicos = 0, kMaterial = 1, kDespesas = 2, kHistorico = 3 };

  PaginaExecucao(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});

  std::string numero;
  int subpagina = kServicos;
  // The expense sub-page shows its edit page (else its list).
  bool editando_despesa = false;
  // The edit page holds a new expense (else the current row of os5).
  bool novadespesa = false;
  CamposDespesa despesa;
  std::string edthistorico;
  // The field to focus after a command ("" none), by the window's names:
  // "gridmo", "gridpc", "griddesp", "edtdescricaodesp", "edthistorico".
  std::string foco;
  // "ESC - Voltar": the order window closes.
  bool fechar = false;

  // Entering the page: the labour sub-page, its grid focused.
  void entra();
  // The user shows a sub-page: its table reopened on its last row (the
  // history's moved to it) and its grid or field focused. True when the
  // order's totals were recalculated (the settings ask so), after which the
  // order window's activation fills them again.
  bool mostra_subpagina(int s);
  // "Calcular Valores".
  void calcula_valores();

  void servico_novo();
  void servico_altera();
  void servico_apaga();
  void material_novo();
  void material_altera();
  void material_apaga();

  void despesa_nova();
  void despesa_altera();
  // Leaving a field of the edit page: amounts reformatted, a quantity of 0
  // becomes "1,00", the total quantity x value.
  void despesa_sai_campo();
  // True when the expense was written (the list page shows again).
  bool despesa_salva();
  void despesa_cancela();
  void despesa_apaga();

  // True when the entry was written.
  bool historico_salva();
  void historico_apaga();

  void volta() { fechar = true; }

 private:
  void abre_subpagina(int s);
  bool tem_numero() const;
  std::int64_t numero_os() const;
  std::int64_t usuario() const;
  void relocaliza_os();
  void recusa(const std::string& texto);
  bool pergunta(const std::string& texto);
  // totais: the line counts in the order's totals, written in the same
  // transaction after the order and the line are read again (tabela names
  // the line's table).
  void apaga_linha(components::TVORTAQTable& tabela, const std::string& nome, bool totais);
  // item: the stored line the statement changes (0: a new line).
  void executa(const std::string& sql, bool totais, std::int64_t item = 0);
  static void reabre(components::TVORTAQTable& tabela);

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
  shell::Oficina oficina_;
};

}  // namespace vortaq::orders
