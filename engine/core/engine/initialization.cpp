// Initialization and reset of the engine object.
//
// Reset undoes what Initialize set up: the custom function definitions,
// the server object and the files still registered go, and the engine is
// no longer initialized. It expects every session to be closed already.
#include "core/engine/data_engine.h"

namespace vortaq {

void TDataEngine::Reset() {
  FreeFunctionDefinitions();
  FInitialized = false;
}

}  // namespace vortaq
