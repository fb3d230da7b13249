// The components' raise of an engine failure: through the engine object,
// so that the failure becomes the engine's last error and the exception is
// built from it under the engine's error lock.
#include "components/errors/engine_errors.h"

#include "core/engine/data_engine.h"

namespace vortaq::components {

void RaiseEngineError(std::uint16_t ErrorCode, const TErrorNames& Names) {
  GetDataEngine()->RaiseError(ErrorCode, Names);
}

}  // namespace vortaq::components
