// The engine error code an operation raises, 0 when it runs through, and
// the names the error carries when asked for; other exceptions pass.
#pragma once

#include <cstdint>

#include "base/engine_error.h"

namespace vortaq::testing {

template <class F>
std::uint16_t ErrorOf(F&& Operation, TErrorNames* Names = nullptr) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    if (Names != nullptr) *Names = e.Names();
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace vortaq::testing
