// The folder test, through the operating-system layer's path translation.
#include "components/engine/engine_folders.h"

#include <sys/stat.h>

#include <string>

#include "library/os/paths.h"

namespace vortaq::components {

bool FolderExists(std::string_view EnginePath) {
  if (EnginePath.empty()) return true;
  std::string system;
  if (!EnginePathToSystemPath(EnginePath, system)) return false;
  struct stat facts {};
  return ::stat(system.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

}  // namespace vortaq::components
