// A scratch folder per test, removed with its contents afterwards, and
// whole-file reads and writes through the system.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "library/os/paths.h"

namespace vortaq::testing {

class TTempFolder {
 public:
  TTempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vortaq_cursor_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The system path of an entry (UTF-8, "/").
  std::string System(std::string_view name = {}) const { return path_ + "/" + std::string(name); }
  // The engine path of an entry (Windows-1252, "\"); the folder itself
  // with its trailing "\" for an empty name.
  std::string Engine(std::string_view name = {}) const {
    return SystemPathToEnginePath(path_) + "\\" + std::string(name);
  }

 private:
  std::string path_;
};

inline std::string ReadSystemFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteSystemFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vortaq::testing
