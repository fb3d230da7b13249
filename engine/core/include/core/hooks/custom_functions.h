// Custom functions: the engine's registry of the application's own
// functions for filters and SQL, as the expression machinery uses it.
//
// The engine keeps up to 1024 TFunctionDefinition records (260 bytes: name
// of at most 128 characters, result type and sub-type, at most 64
// parameter type pairs), loaded through the get-custom-functions callback
// when the engine is initialized and freed when it is reset, and addressed
// by position 1 .. FunctionCount. Definitions are written only while no
// session runs and read without a lock.
//
// TEngineFunctionServices presents an engine object to the expression
// machinery (TExpEngineServices): the data file extension, the look-ups by
// position and name, and the call bridge, which copies a result block into
// the evaluator's buffer and frees it. The process's engine registers one
// for itself when it is made and removes it when it is freed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/expression/exp_host.h"

namespace vortaq {

static_assert(TDataEngine::kMaxFunctionCount == kMaxFunctionDefinitions);

class TEngineFunctionServices : public TExpEngineServices {
 public:
  explicit TEngineFunctionServices(TDataEngine& Engine) : FEngine(Engine) {}

  std::string DataExtension() const override;
  const TFunctionDefinition* GetFunctionDefinitionByPos(std::uint16_t FunctionIndex) const override;
  const TFunctionDefinition* GetFunctionDefinitionByName(
      std::string_view NameOfFunction) const override;
  bool CustomFunction(const TCustomFunctionCall& Call, std::vector<std::uint8_t>& Result) override;

 private:
  TDataEngine& FEngine;
};

}  // namespace vortaq
