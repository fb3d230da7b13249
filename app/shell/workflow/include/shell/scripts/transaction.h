// One transaction of the shop's database around a piece of work: started
// over every table, committed with the engine's flush when the work ends,
// rolled back when it raises, and the error raised again. A failed command
// therefore leaves nothing half-written and no transaction open: the
// transaction lock other workstations wait on is released at once, and the
// next transaction starts.
#pragma once

#include <functional>

namespace vortaq::components {
class TVORTAQDatabase;
}

namespace vortaq::shell {

void em_transacao(components::TVORTAQDatabase& banco, const std::function<void()>& trabalho);

}  // namespace vortaq::shell
