// The reversal of a settlement: what baixa_os wrote for an order taken
// away again, in one transaction, and the order reopened.
//
// Caller: the closed-orders window, with the selected order's number
// (empty text: no order selected). In order:
//   1. no order: beep, "Não é possível realizar a operação !";
//   2. beep and the question "A OS selecionada será estornada ?!"; no: end;
//   3. the access 725 through the access port; refused: beep, "Usuário não
//      autorizado a efetuar a operação !";
//   4. in a shop with cash shifts (configos.pdv), the shift of the order's
//      till rows (the first pdv1 row of the order, 0 with none) must be the
//      shift open on this workstation, else "Movimentação Impossível,
//      Estorno de OS da qual o turno já se encontra encerrado";
//   5. under one transaction: the order read again (only a settled order,
//      status 'B', is reversed; else "Não é possível realizar a operação !"
//      and nothing written), then the statements: the vouchers its sale
//      spent freed (cp.baixado false), save one another settlement
//      still counts: another order's os3 holds it, or cp.cupom names
//      another sale that exists (none freed without a sale number), the
//      sale and its lines deleted by the sale number, the account, cash and receivable
//      rows by the movement number, the payment list (os3), the till rows
//      when the shop has shifts, and the order's status set to 'O'.
//      The order keeps its other settlement fields; advances (os10 and
//      their cash rows, movements of their own) stay. A failure rolls back
//      and is raised again;
//   6. after the commit, the log line "Número da OS estornada= <N>
//      movimentação efetuada pelo(a) funcionário(a)=<name>" of whoever
//      authorised, in a new file "estorno_os_<moment>.txt" of the temp
//      folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "orders/order/portas_os.h"
#include "rules/clock.h"
#include "shell/workflow/ports.h"

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

// The right to a guarded operation, the password window asked when the
// logged user lacks it: the code of the employee who authorised, nothing
// when refused.
class AcessoOs {
 public:
  virtual ~AcessoOs() = default;
  virtual std::optional<int> verifica_acesso(int acesso) = 0;
};

inline constexpr int kAcessoEstorno = 725;

struct ContextoEstorno {
  explicit ContextoEstorno(shell::Tdm& modulo) : dm(modulo) {}

  shell::Tdm& dm;
  shell::Mensagens* mensagens = nullptr;
  Bipe* bipe = nullptr;
  AcessoOs* acesso = nullptr;
  const shell::Relogio* relogio = &shell::relogio_do_sistema();
  // The shift open on this workstation (the main window's).
  int turno_numero = 0;
};

struct ResultadoEstorno {
  bool estornada = false;
  std::filesystem::path log;  // empty when nothing ran
};

ResultadoEstorno estorna_os(ContextoEstorno& contexto, const std::string& numero);

}  // namespace vortaq::orders
