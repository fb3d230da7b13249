// The one registration point of the engine services (exp_host.h).
#include "library/expression/exp_host.h"

#include <atomic>

namespace vortaq {

namespace {
// The pointer is stored with release and loaded with acquire, so a thread that sees it also sees
// what was written to the object before it was registered.
std::atomic<TExpEngineServices*> gEngineServices{nullptr};
}  // namespace

TExpEngineServices* GetExpEngineServices() {
  return gEngineServices.load(std::memory_order_acquire);
}

void SetExpEngineServices(TExpEngineServices* Services) {
  gEngineServices.store(Services, std::memory_order_release);
}

std::string ExpDataExtension() {
  // Loaded once into a local, so the test and the call use the same pointer.
  TExpEngineServices* services = GetExpEngineServices();
  return services != nullptr ? services->DataExtension() : std::string(".dat");
}

const TFunctionDefinition* FindFunctionDefinition(std::string_view NameOfFunction) {
  TExpEngineServices* services = GetExpEngineServices();
  return services != nullptr ? services->GetFunctionDefinitionByName(NameOfFunction) : nullptr;
}

}  // namespace vortaq
