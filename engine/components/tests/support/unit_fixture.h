// A test with the components unit started for its own length: a fresh
// engine component (settings at their defaults, engine inactive) with its
// "Default" session, and a fresh engine object, ended after the test; and
// what the tests ask of a failing action.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>

#include "components/engine/engine_unit.h"
#include "components/errors/engine_errors.h"

namespace vortaq::components::testing {

class UnitTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeComponentsUnit(); }
  void TearDown() override { FinalizeComponentsUnit(); }

  TVORTAQEngine& Engine() const { return *GetEngineComponent(); }
};

// The message of the error Action raises; empty when none.
template <class F>
std::string ErrorOf(F&& Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The engine error code Action raises; 0 when none.
template <class F>
std::uint16_t EngineErrorOf(F&& Action) {
  try {
    Action();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace vortaq::components::testing
