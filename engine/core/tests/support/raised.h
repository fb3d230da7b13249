// What an operation raised: the engine error's code with the table and
// database it names, or code 0 when the operation ran through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/engine_error.h"

namespace vortaq::testing {

struct TRaised {
  std::uint16_t code = 0;
  std::string table, database;
};

// Runs Operation and catches the engine error it throws; other exceptions
// pass through.
inline TRaised Raised(const std::function<void()>& Operation) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    return {e.ErrorCode(), e.TableName(), e.DatabaseName()};
  }
  return {};
}

// The code alone: 0 when Operation ran through.
inline std::uint16_t ErrorOf(const std::function<void()>& Operation) {
  return Raised(Operation).code;
}

}  // namespace vortaq::testing
