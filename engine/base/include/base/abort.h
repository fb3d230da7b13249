// EAbort: the silent abort. Raised to end an operation without an error
// message (an error hook that answers "abort", a remote session whose user
// gives up a lost connection); every layer that reports errors to the user
// lets it pass or swallows it, and never shows it.
#pragma once

#include <exception>

namespace vortaq {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace vortaq
