// A transaction that commits whole or rolls back; the contract is in
// shell/scripts/transaction.h.
#include "shell/scripts/transaction.h"

#include "components/databases/vortaq_database.h"
#include "shell/scripts/lock_wait.h"
#include "shell/settings/lock_waits.h"

namespace vortaq::shell {

namespace {

// One attempt at the transaction: false when another workstation holds it.
bool tenta_iniciar(components::TVORTAQDatabase& banco) {
  try {
    banco.StartTransaction();
    return true;
  } catch (const std::exception& e) {
    if (!e_falha_de_trava(e)) throw;
    return false;
  }
}

}  // namespace

void em_transacao(components::TVORTAQDatabase& banco, const std::function<void()>& trabalho) {
  if (!tenta_iniciar(banco) && !aguarda_trava([&] { return tenta_iniciar(banco); })) {
    throw EDadosEmUso();
  }
  try {
    trabalho();
    banco.Commit(true);
  } catch (const std::exception& e) {
    // A failed commit may already have ended the transaction.
    if (banco.InTransaction()) banco.Rollback();
    if (e_falha_de_trava(e)) throw EDadosEmUso();
    throw;
  } catch (...) {
    if (banco.InTransaction()) banco.Rollback();
    throw;
  }
}

}  // namespace vortaq::shell
