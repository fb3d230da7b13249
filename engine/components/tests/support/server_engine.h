// The components' engine made a server engine on loopback for the tests
// of an engine component that hosts a server: its configuration file where
// the test says, both ports chosen by the system, the in-process server
// made when it is activated.
#pragma once

#include <string>

#include "components/engine/vortaq_engine.h"

namespace vortaq::components::testing {

// Settings only; the engine stays inactive.
void AimServerEngine(TVORTAQEngine& Engine, const std::string& ConfigFile);
// Activates it with this process's server (the server factory is put back
// afterwards, so other engines stay without one).
void StartServerEngine(TVORTAQEngine& Engine);

}  // namespace vortaq::components::testing
