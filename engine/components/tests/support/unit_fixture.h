// A test with the components unit started for its own length: a fresh
// engine component (settings at their defaults, engine inactive) with its
// "Default" session, and a fresh engine object, ended after the test.
#pragma once

#include <gtest/gtest.h>

#include "components/engine/engine_unit.h"

namespace vortaq::components::testing {

class UnitTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeComponentsUnit(); }
  void TearDown() override { FinalizeComponentsUnit(); }

  TVORTAQEngine& Engine() const { return *GetEngineComponent(); }
};

}  // namespace vortaq::components::testing
