// ControleAdiantamentos: the payments page of the order window ("&5 -
// Pagamentos - Adiantamentos") without its window. The advances listed are
// the os10 rows of the current order of qros (tblos10, a detail of it).
// The page has two sub-pages: 0 the list, 1 the edit page; novo_pgto tells
// the edit page whether it adds an advance or changes the current row.
//
//   entra        the page is shown: the order's summary and the list.
//   novo         "INS - Novo": the edit page proposes today, the order's
//                open balance (its lines less its payments as they stand
//                now, as are the summary's amounts) and the workstation's
//                advance form
//                (TA_formatroco of "path"). On an empty list "ENTER -
//                Alterar" does the same (there is no row to change).
//   altera       "ENTER - Alterar": the edit page shows the current row.
//   salva        an amount not above 0 is refused ("O valor para a operação
//                não foi definida !"); a new advance takes the next movement
//                number, a changed one keeps its own and is undone and
//                posted again in one transaction (see adiantamento.h).
//   apaga        "DEL - Apagar": the password of access 750 is asked ALWAYS,
//                even of a user who holds it; then the confirmation; the row
//                and every cash row of its movement go in one transaction,
//                with the order's stored received amount and balance.
// salva and apaga read the order again inside their transaction: one
// settled (or deleted) on another workstation, or an advance changed or
// undone there, raises shell::OsMudou with the clerk's message and writes
// nothing; the list shows the advances as they are now.
//   forma        F2: the payment-form search fills the form field.
//   sai_campo    leaving a field of the edit page: the amount reformatted,
//                a date that is no date replaced by today.
#pragma once

#include <string>

#include "orders/order/portas_os.h"
#include "shell/workflow/oficina.h"
#include "shell/workflow/order_totals.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct CamposAdiantamento {
  // The order's summary.
  std::string numero, data_os, cliente, fone, identificacao, situacao;
  std::string servicos, material, despesas, total;
  // The edit page.
  std::string edtpagamentos, edtsaldo;  // read-only
  std::string edtdata, edtdescricao, edtdocumento, edtvalor, edtforma;
};

class ControleAdiantamentos {
 public:
  ControleAdiantamentos(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal = {});

  bool novo_pgto = false;
  CamposAdiantamento campos;
  // 0 the list, 1 the edit page.
  int pagina = 0;
  // The control to focus after a command ("" none): "grade", or a field.
  std::string foco;

  void entra();
  void novo();
  void altera();
  void foca_grade();
  bool salva();
  void apaga();
  void forma();
  void sai_campo();

 private:
  void resumo();
  void saldos();
  shell::SomasOs somas();
  void bipe();
  bool mensagem(const std::string& texto, int tipo);

  shell::Tdm& dm_;
  PortasOs portas_;
  PrincipalOs principal_;
  shell::Oficina oficina_;
};

}  // namespace vortaq::orders
