// Custom function definitions: loading through the host's callback and
// freeing.
#include <cstdlib>

#include "core/engine/data_engine.h"

namespace vortaq {

void TDataEngine::LoadFunctionDefinitions() {
  FreeFunctionDefinitions();
  if (FGetFunctionsCallback == nullptr) return;
  std::uint16_t count = 0;
  FGetFunctionsCallback(FGetFunctionsClientData, count, FFunctionDefinitions.data(),
                        kMaxFunctionCount - 1);
  FFunctionCount = count < kMaxFunctionCount ? count : kMaxFunctionCount;
}

void TDataEngine::FreeFunctionDefinitions() {
  for (TFunctionDefinition*& definition : FFunctionDefinitions) {
    std::free(definition);
    definition = nullptr;
  }
  FFunctionCount = 0;
}

}  // namespace vortaq
