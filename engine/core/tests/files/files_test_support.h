// Test helpers of the engine's files: bytes that show misplaced copies, and
// a probe of byte-range locks made from a process of its own. Scratch
// folders and whole files come from testing/temp_folder.h.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/engine/lock_layout.h"
#include "library/os/locks.h"

namespace vortaq::testing {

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
// descriptor of its own, so no lock of this process is shared with it. A
// record byte or the whole record range of either lock layout is asked of
// the table's shared lock table too, where data files keep those locks.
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
    if (fcntl(fd, F_OFD_SETLK, &probe) != 0) _exit(1);
    for (const bool large : {false, true}) {
      const TLockLayout layout = ComputeLockLayout(large);
      const std::int64_t first = layout.RecordLockByte - layout.RecordLockRange;
      const bool byte = length == 1 && offset >= first && offset < layout.RecordLockByte;
      const bool whole = offset == first && length == layout.RecordLockRange;
      if ((byte || whole) && !OSCanLockInSharedRegion(systemPath.c_str(), first,
                                                      layout.RecordLockRange, offset, length)) {
        _exit(1);
      }
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vortaq::testing
