// Test helpers of the engine's files: a scratch folder per test, whole-file
// reads and writes through the system, and a probe of byte-range locks
// made from a process of its own.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "library/os/paths.h"

namespace vortaq::testing {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/vortaq_files_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  // The system path of an entry (UTF-8, "/").
  std::string System(std::string_view name = {}) const { return path_ + "/" + std::string(name); }
  // The engine path of an entry (Windows-1252, "\").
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

// Bytes that do not repeat within a block, so misplaced copies show.
inline std::string Pattern(std::size_t size, std::uint32_t seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// What another process sees of one byte range of a file: true when it can
// take a write lock on it. The probe runs in a forked child with a
// descriptor of its own, so no lock of this process is shared with it.
inline bool OtherProcessCanLock(const std::string& systemPath, std::int64_t offset,
                                std::int64_t length) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(systemPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) _exit(2);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = offset;
    probe.l_len = length;
    _exit(fcntl(fd, F_OFD_SETLK, &probe) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vortaq::testing
