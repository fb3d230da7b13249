// The fixed English messages of the components' own errors (misuse of a
// component, raised as the framework's EDatabaseError). "%s" placeholders
// are filled by DatabaseErrorFmt. Engine failures carry the engine's
// messages instead (base/engine_error.h).
#pragma once

#include <string_view>

namespace vortaq::components::msg {

// The engine component.
inline constexpr std::string_view kEngineExists = "An engine component already exists";
inline constexpr std::string_view kEngineActive =
    "Cannot perform this operation when the engine is active";
inline constexpr std::string_view kEngineNotActive =
    "Cannot perform this operation when the engine is not active";
inline constexpr std::string_view kNoEngine = "No engine component exists";
inline constexpr std::string_view kInvalidSessionName = "Session name '%s' is not valid";
inline constexpr std::string_view kEmptyExtension = "A file extension cannot be empty";

// Custom function declarations.
inline constexpr std::string_view kFunctionNotFound = "Function '%s' not found";
inline constexpr std::string_view kNoFunctionResultType =
    "No function result type for function '%s'";
inline constexpr std::string_view kFunctionParamTypeMissing =
    "Function parameter data type missing for function '%s'";
inline constexpr std::string_view kTooManyFunctionParams =
    "Too many parameters for function '%s': at most %s are allowed";
inline constexpr std::string_view kTooManyFunctions =
    "Too many custom functions: at most %s can be declared";

}  // namespace vortaq::components::msg
