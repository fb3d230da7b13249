// One transaction of the shop's database around some work: started
// over every table, committed with the engine's flush when the work ends,
// rolled back when it raises, and the error raised again. A failed command
// therefore leaves nothing half-written and no transaction open: the
// transaction lock other workstations wait on is released at once, and the
// next transaction starts.
// Another workstation's transaction is waited for only as long as the
// program's lock wait (shell/settings/lock_waits.h); then the waiting window
// shows until the transaction can start or the clerk gives up, which raises
// EDadosEmUso before the work runs (shell/scripts/lock_wait.h). A lock
// failure inside the work rolls back and raises EDadosEmUso too.
#pragma once

#include <functional>

namespace vortaq::components {
class TVORTAQDatabase;
}

namespace vortaq::shell {

void em_transacao(components::TVORTAQDatabase& banco, const std::function<void()>& trabalho);

}  // namespace vortaq::shell
