// The lock waits of the shop's session; the contract is in
// shell/settings/lock_waits.h.
#include "shell/settings/lock_waits.h"

#include <algorithm>
#include <cstdint>

#include "base/engine_error.h"
#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "components/sessions/vortaq_session.h"
#include "core/engine/data_engine.h"

namespace vortaq::shell {

namespace {

std::uint16_t tentativas_de(int total_ms, int pausa_ms, int maximo) {
  return static_cast<std::uint16_t>(std::clamp(total_ms / std::max(pausa_ms, 1), 0, maximo));
}

}  // namespace

EsperaTrava& espera_trava() {
  static EsperaTrava programa;
  return programa;
}

void aplica_espera_trava(components::TVORTAQSession& sessao, const EsperaTrava& espera) {
  components::TVORTAQEngine* motor = components::GetEngineComponent();
  if (motor != nullptr) {
    const std::uint16_t tentativas =
        tentativas_de(espera.tentativa_ms, motor->TableTransLockWaitTime(), 65535);
    // The component takes lock settings only while inactive; an engine
    // another part of the program started already gets them directly, as
    // its locks read them at every attempt.
    if (motor->Active()) {
      motor->Handle()->SetTransLockRetries(tentativas);
    } else {
      motor->SetTableTransLockRetryCount(tentativas);
    }
  }
  // The session's budget is (retries + 1) * wait.
  const int pausa = std::clamp(espera.tentativa_ms, 1, 100);
  sessao.SetLockWaitTime(static_cast<std::uint16_t>(pausa));
  sessao.SetLockRetryCount(static_cast<std::uint8_t>(
      std::max(0, tentativas_de(espera.tentativa_ms, pausa, 256) - 1)));
}

bool e_falha_de_trava(const std::exception& erro) {
  const auto* motor = dynamic_cast<const EVORTAQEngineError*>(&erro);
  if (motor == nullptr) return false;
  const std::uint16_t c = motor->ErrorCode();
  return (c >= VORTAQ_LOCKREADLOCK && c <= VORTAQ_TRANSUNLOCK) || c == VORTAQ_LOCKED ||
         c == VORTAQ_RECLOCKFAILED;
}

}  // namespace vortaq::shell
