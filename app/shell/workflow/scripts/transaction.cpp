// A transaction that commits whole or rolls back; the contract is in
// shell/scripts/transaction.h.
#include "shell/scripts/transaction.h"

#include "components/databases/vortaq_database.h"

namespace vortaq::shell {

void em_transacao(components::TVORTAQDatabase& banco, const std::function<void()>& trabalho) {
  banco.StartTransaction();
  try {
    trabalho();
    banco.Commit(true);
  } catch (...) {
    // A failed commit may already have ended the transaction.
    if (banco.InTransaction()) banco.Rollback();
    throw;
  }
}

}  // namespace vortaq::shell
