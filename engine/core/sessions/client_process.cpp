/*
 * Builds the text that names this client process, the computer name, '#' and the process ID, and
 * takes such a text apart again.
 */
#include "core/sessions/client_process.h"

#include <algorithm>

#include "library/os/process.h"

namespace vortaq {

namespace {
constexpr char kProcessSeparator = '#';
}

std::string ClientComputerName() {
  std::string name = OSGetComputerName().substr(0, 15);
  std::replace(name.begin(), name.end(), kProcessSeparator, '_');
  return name;
}

std::string ClientProcessText() {
  return ClientComputerName() + kProcessSeparator + std::to_string(OSGetCurrentProcessID());
}

bool SplitProcessText(const std::string& Process, std::string& Computer, std::string& ProcessID) {
  // Searching from the right leaves an earlier '#' in the computer part: "A#B#12" gives "A#B" and
  // "12". Both outputs stay untouched on failure.
  const std::size_t separator = Process.rfind(kProcessSeparator);
  if (separator == std::string::npos || separator + 1 == Process.size()) return false;
  for (std::size_t i = separator + 1; i < Process.size(); ++i) {
    if (Process[i] < '0' || Process[i] > '9') return false;
  }
  Computer = Process.substr(0, separator);
  ProcessID = Process.substr(separator + 1);
  return true;
}

}  // namespace vortaq
