// The check-list page's controller; the contract is in
// orders/order/controle_checklist.h.
#include "orders/order/controle_checklist.h"

#include "components/tables/vortaq_table.h"
#include "db/values/time_stamp.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"

namespace vortaq::orders {

ControleChecklist::ControleChecklist(shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
    : dm_(dm), portas_(portas), principal_(std::move(principal)) {}

void ControleChecklist::entra() {
  components::TVORTAQTable& os7 = *dm_.tblos7;
  if (!os7.Active()) os7.Open();
}

void ControleChecklist::recusa() {
  if (portas_.bipe != nullptr) portas_.bipe->bipe();
  portas_.mensagens->exibe_mensagem("Não é possível realizar a operação !!", 0);
}

void ControleChecklist::tecla() {
  components::TVORTAQTable& os7 = *dm_.tblos7;
  if (!os7.Active() || os7.IsEmpty()) recusa();
}

bool ControleChecklist::marcada() const {
  components::TVORTAQTable& os7 = *dm_.tblos7;
  if (!os7.Active() || os7.IsEmpty()) return false;
  auto* s = os7.FieldByName("status");
  return !s->IsNull() && s->AsBoolean();
}

void ControleChecklist::marca() {
  components::TVORTAQTable& os7 = *dm_.tblos7;
  if (!os7.Active()) os7.Open();
  if (os7.IsEmpty()) {
    recusa();
    return;
  }
  const bool marcar = !marcada();
  const shell::Instante agora = portas_.relogio->agora();
  const std::string quem = shell::Trim(principal_.quementrou);
  try {
    shell::em_transacao(*dm_.dbdados, [&] {
      os7.Edit();
      os7.FieldByName("status")->SetAsBoolean(marcar);
      auto* funcion = os7.FieldByName("funcion");
      auto* data = os7.FieldByName("data");
      auto* hora = os7.FieldByName("hora");
      if (marcar) {
        if (!quem.empty() && quem.size() <= 9 && shell::e_numerico(quem))
          funcion->SetAsInteger(std::stoi(quem));
        else
          funcion->Clear();
        data->SetAsDateTime(db::EncodeDate(agora.data.ano, agora.data.mes, agora.data.dia));
        hora->SetAsDateTime(db::EncodeTime(agora.hora.hora, agora.hora.minuto, agora.hora.segundo, 0));
      } else {
        funcion->Clear();
        data->Clear();
        hora->Clear();
      }
      os7.Post();
    });
  } catch (...) {
    // The row shows again what the database kept.
    if (os7.State() == db::dsEdit) os7.Cancel();
    os7.Refresh();
    throw;
  }
}

void ControleChecklist::imprime() {
  if (portas_.checklist != nullptr) portas_.checklist->imprime();
}

}  // namespace vortaq::orders
