/*
 * Compares a folder's modification and change times with the coarse real-time clock, about every
 * millisecond, until both lie behind it.
 */
#include "testing/folder_stamps.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace vortaq::testing {

bool FolderStampsSettled(const std::string& Folder) {
  const auto before = [](const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  };
  for (int wait = 0; wait < 10000; ++wait) {
    struct stat info {};
    timespec now {};
    if (stat(Folder.c_str(), &info) != 0 || clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
      return false;
    }
    // Strictly earlier, because a change within the current tick could still get an equal stamp.
    if (before(info.st_mtim, now) && before(info.st_ctim, now)) return true;
    usleep(1000);
  }
  return false;
}

}  // namespace vortaq::testing
