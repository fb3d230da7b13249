#include "support/server_engine.h"

#include "core/engine/data_server.h"

namespace vortaq::components::testing {

void AimServerEngine(TVORTAQEngine& Engine, const std::string& ConfigFile) {
  Engine.SetEngineType(etServer);
  Engine.SetServerMainAddress("127.0.0.1");
  Engine.SetServerAdminAddress("127.0.0.1");
  Engine.SetServerMainPort(0);
  Engine.SetServerAdminPort(0);
  Engine.SetServerConfigFileName(ConfigFile);
}

void StartServerEngine(TVORTAQEngine& Engine) {
  const TDataServerFactory previous = GetDataServerFactory();
  RegisterDataServer();
  try {
    Engine.SetActive(true);
  } catch (...) {
    SetDataServerFactory(previous);
    throw;
  }
  SetDataServerFactory(previous);
}

}  // namespace vortaq::components::testing
