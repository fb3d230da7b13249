// Scratch folders and whole files of the tests; see temp_folder.h.
#include "testing/temp_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/os/paths.h"

namespace vortaq::testing {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vortaq_test_XXXXXX";
  // mkdtemp replaces the X's inside pattern itself, so pattern then holds the real name; on
  // failure path_ stays empty, which ok() reports.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports a failed removal there instead of throwing a filesystem
  // error out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::System(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::string TempFolder::Engine(std::string_view name) const {
  // Only the folder's path is converted; name is appended as given, so it must already be in the
  // engine's form.
  return SystemPathToEnginePath(path_) + "\\" + std::string(name);
}

std::string ReadSystemFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSystemFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyFolderFiles(const TempFolder& from, const TempFolder& to) {
  for (const auto& entry : std::filesystem::directory_iterator(from.System())) {
    if (!entry.is_regular_file()) continue;
    // copy_file throws when the target exists, so the receiving folder must not yet hold files of
    // these names.
    std::filesystem::copy_file(entry.path(), to.System(entry.path().filename().string()));
  }
}

}  // namespace vortaq::testing
