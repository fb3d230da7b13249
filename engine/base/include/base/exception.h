// Exception and EDatabaseError: the roots of the errors that reach the
// application.
//
// Exception is the base of every error class of the dataset framework and
// of the engine exception; it carries its message as what(). EDatabaseError
// is the error of the databases: the framework raises it for a misused
// component, and the engine exception derives from it, so a handler of
// database errors (the datasets' edit, post and delete error events) sees
// engine failures too, as the components expect. They live here, below
// both the engine and the framework, so that one class can be both an
// engine error and a database error without two std::exception bases.
#pragma once

#include <stdexcept>
#include <string>

namespace vortaq {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vortaq
