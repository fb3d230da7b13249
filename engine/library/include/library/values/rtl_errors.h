// The run-time library's exceptions that the engine library raises and
// catches: the conversion error of text conversions, and the arithmetic
// errors that stand in for the floating-point unit's traps.
//
// They are not the engine exception: callers that must report an engine
// error turn them into one. Messages are the library's fixed English texts.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vortaq {

// A text did not convert to a value, or a value to a text.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Arithmetic that the floating-point unit would have trapped.
class EMathError : public std::runtime_error {
 public:
  explicit EMathError(const std::string& message) : std::runtime_error(message) {}
};

class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};

// The conversion messages.
inline constexpr std::string_view kInvalidDate = "'%s' is not a valid date";
inline constexpr std::string_view kInvalidTime = "'%s' is not a valid time";
inline constexpr std::string_view kInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view kInvalidBoolean = "'%s' is not a valid boolean";
inline constexpr std::string_view kInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view kInvalidFloat = "'%s' is not a valid floating point value";
inline constexpr std::string_view kInvalidDateTimeValue = "Invalid date and time value";

// Replaces each "%s" of format, in order, by the next argument ("%%" is a
// single "%"); placeholders beyond the arguments become empty.
std::string FormatMessageText(std::string_view format,
                              std::initializer_list<std::string_view> args);

// Raises the conversion error with the formatted message.
[[noreturn]] void RaiseConvertError(std::string_view format,
                                    std::initializer_list<std::string_view> args);

}  // namespace vortaq
