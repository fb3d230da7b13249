/*
 * Swaps the operating-system layer's pwrite for one that fails with a stored errno, until the
 * destructor clears the hook.
 */
#include "testing/refused_writes.h"

#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "library/os/files.h"

namespace vortaq::testing {
namespace {

std::atomic<int> gRefusal{0};

ssize_t RefusingPwrite(int, const void*, size_t, off_t) {
  errno = gRefusal.load();
  return -1;
}

}  // namespace

TRefusedWrites::TRefusedWrites(int Errno) {
  // Stored first, so even the first refused write finds its errno.
  gRefusal.store(Errno);
  OSSetPwriteForTesting(RefusingPwrite);
}

TRefusedWrites::~TRefusedWrites() {
  OSSetPwriteForTesting(nullptr);
}

}  // namespace vortaq::testing
