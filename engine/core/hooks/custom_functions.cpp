// Custom function definitions: loading, freeing, look-up and the call
// bridge.
#include "core/hooks/custom_functions.h"

#include <cstdlib>
#include <cstring>

#include "library/text/locale_compare.h"

namespace vortaq {

// Keeps the engine's table of custom functions, filled by a callback, and passes calls on to
// another; TEngineFunctionServices offers the same to the expression code. Definitions and result
// buffers come from the callbacks but are released here with std::free, so they must be allocated
// with malloc. Loading first frees the old table, which leaves pointers from earlier look-ups
// dangling.
void TDataEngine::LoadFunctionDefinitions() {
  FreeFunctionDefinitions();
  if (FGetFunctionsCallback == nullptr) return;
  std::uint16_t count = 0;
  try {
    FGetFunctionsCallback(FGetFunctionsClientData, count, FFunctionDefinitions.data(),
                          kMaxFunctionCount - 1);
  } catch (...) {
    // What the callback stored before it failed is still ours to free.
    FreeFunctionDefinitions();
    throw;
  }
  // Keep, in order, the definitions that can be one; free the rest. Any
  // count beyond the array is left out.
  const std::size_t claimed = count < kMaxFunctionCount ? count : kMaxFunctionCount;
  std::uint16_t kept = 0;
  // Walks the whole array, not just the claimed part, so that entries stored beyond the count are
  // freed too. With A, null, B stored, a count of 3 keeps A and B at positions 1 and 2; a count of
  // 2 keeps A and frees B.
  for (std::size_t i = 0; i < kMaxFunctionCount; ++i) {
    TFunctionDefinition* definition = FFunctionDefinitions[i];
    FFunctionDefinitions[i] = nullptr;
    if (definition == nullptr) continue;
    if (i < claimed && definition->ParamCount <= kMaxFunctionParams) {
      FFunctionDefinitions[kept++] = definition;
    } else {
      std::free(definition);
    }
  }
  FFunctionCount = kept;
}

void TDataEngine::FreeFunctionDefinitions() {
  for (TFunctionDefinition*& definition : FFunctionDefinitions) {
    std::free(definition);
    definition = nullptr;
  }
  FFunctionCount = 0;
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByPos(
    std::uint16_t FunctionIndex) const {
  // Positions start at 1, so 0 is refused before the subtraction.
  if (FunctionIndex == 0 || FunctionIndex > FFunctionCount) return nullptr;
  return FFunctionDefinitions[FunctionIndex - 1];
}

const TFunctionDefinition* TDataEngine::GetFunctionDefinitionByName(
    std::string_view NameOfFunction) const {
  for (std::uint16_t i = 0; i < FFunctionCount; ++i) {
    const TFunctionDefinition* definition = FFunctionDefinitions[i];
    if (AnsiCompareText(definition->FunctionName.View(), NameOfFunction) == 0) return definition;
  }
  return nullptr;
}

void TDataEngine::CustomFunction(const TCustomFunctionCall& Call, std::int32_t& ResultSize,
                                 void*& ResultBuffer) {
  // Cleared first, so that null tells the caller there is no result; ResultSize stays untouched
  // without a callback.
  ResultBuffer = nullptr;
  if (FFunctionCallback == nullptr) return;
  FFunctionCallback(FFunctionClientData, Call, ResultSize, ResultBuffer);
}

// --- As the expression machinery sees it ------------------------------------------

std::string TEngineFunctionServices::DataExtension() const {
  return FEngine.DataExtension();
}

const TFunctionDefinition* TEngineFunctionServices::GetFunctionDefinitionByPos(
    std::uint16_t FunctionIndex) const {
  return FEngine.GetFunctionDefinitionByPos(FunctionIndex);
}

const TFunctionDefinition* TEngineFunctionServices::GetFunctionDefinitionByName(
    std::string_view NameOfFunction) const {
  return FEngine.GetFunctionDefinitionByName(NameOfFunction);
}

bool TEngineFunctionServices::CustomFunction(const TCustomFunctionCall& Call,
                                             std::vector<std::uint8_t>& Result) {
  Result.clear();
  std::int32_t size = 0;
  void* buffer = nullptr;
  FEngine.CustomFunction(Call, size, buffer);
  if (buffer == nullptr) return false;
  // Takes charge of the buffer before the copy, which may throw when memory runs out.
  struct Freed {
    void* p;
    ~Freed() { std::free(p); }
  } freed{buffer};
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // A size of zero or below gives an empty Result, yet still true.
  Result.assign(bytes, bytes + (size > 0 ? size : 0));
  return true;
}

}  // namespace vortaq
