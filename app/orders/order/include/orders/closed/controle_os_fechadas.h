// ControleOsFechadas: the closed-orders window ("Ordens de Serviço
// fechadas") without its window. It replaces the statement of the data
// module's order list qros with the settled orders its filter chooses
// (sql_os_fechadas.h); the detail tables (tblos1 .. tblos10) follow the
// current row. It holds the texts of the window's fields; the window copies
// them in before a command and shows them after it, focusing foco.
//
//   cria        the two lists filled from the order types (chklst) and the
//               object types (id), each item "NNN descricao", then "999
//               Tudo", chosen; the opening period = the current month.
//   ativa       the first time: opening period 01/01/1800 to 31/12/2099,
//               closing period = the current month, then aplica.
//   aplica      "&Aplicar": the statement built (a date or code that is not
//               one raises EConvertError, and the list keeps its rows),
//               qros opened on it, the totals summed over its rows from
//               their two-decimal texts (Total = services + material +
//               expenses + charges - discounts), the first pages shown,
//               "F9 - Data encerramento" chosen, the last row (the latest
//               closed order) current and the grid focused. An empty
//               list says why in aviso: no order closed in the closing
//               period passes the filter ("" when the list has rows).
//   sai_filtro  leaving a filter field: an opening date that is not one
//               becomes the first (start) or last (end) day of the month.
//   cliente_enter / busca_cliente, funcionario_enter / busca_funcionario
//               the look-ups of the customer and employee codes.
//   imprime     "CTRL+P - Imprimir": the workstation's print model (the
//               settings read again): 0 the report, 1 and 2 the texts, 3
//               the print menu, any other nothing. item_menu runs the
//               menu's items 1 to 4.
//   lista_os, servicos   the two listings of the current list.
//   estorna     "F6 - Estornar": estorna_os of the current order; when it
//               was reversed the filter is applied again.
//   nota        the note of the current order for "Dados da OS".
//   ver_documento  "CTRL+G - Ver documento".
//   imprime_checklist  F5 in the check-list grid.
#pragma once

#include <array>
#include <string>

#include "orders/closed/portas_fechadas.h"
#include "orders/closed/sql_os_fechadas.h"
#include "orders/order/controle_os.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposOsFechadas {
  // The filter page.
  std::string edtdata1, edtdata2;  // opening period
  std::string edtdata3, edtdata4;  // closing period
  std::string edtcodigo, edtnome, edtcontato, edtservico, edtbairro, edtcidade;
  std::array<std::string, 5> id;
  std::array<std::string, 3> idcl;
  std::string edtfunc, edtnomefunc;
  // The totals of the list.
  std::string edtmaterial, edtservicos, edtdespesas, edtdescontos, edtencargos, edttotal;
};

class ControleOsFechadas {
 public:
  // Ordering items: "F7 - Número" .. "F11 - Identificador primário".
  enum Ordenacao { kNumero = 0, kDataAbertura = 1, kDataEncerramento = 2, kIdentificador = 3 };

  ControleOsFechadas(shell::Tdm& dm, const PortasFechadas& portas);

  CamposOsFechadas campos;
  ListaOs tipoobjeto, tipoos;
  int ordenacao = kDataEncerramento;
  // The page of the outer tabs to show (0 the list); the control to focus.
  int pagina = 0;
  std::string foco;
  bool entrou = false;
  // The statement the list was last opened on ("" before the first).
  std::string sql;
  // Why the list is empty, for the clerk; "" while it has rows.
  std::string aviso;

  void cria();
  void ativa();
  void aplica();
  void sai_filtro();
  void cliente_enter();
  void busca_cliente();
  void funcionario_enter();
  void busca_funcionario();

  void imprime();
  void item_menu(int item);
  void lista_os();
  void servicos();
  void estorna();
  std::string nota();
  void ver_documento();
  void imprime_checklist();

  // The filter as the fields hold it.
  FiltroFechadas filtro() const;

 private:
  void soma_totais();
  void bipe();
  void mensagem(const std::string& texto);
  shell::Data hoje() const;

  shell::Tdm& dm_;
  PortasFechadas portas_;
};

}  // namespace vortaq::orders
