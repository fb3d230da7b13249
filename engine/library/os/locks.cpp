#include "library/os/locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "library/os/errors.h"
#include "handles.h"

namespace vortaq {

namespace {

bool SetOFDLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool IsConflict(int errnoValue) {
  return errnoValue == EAGAIN || errnoValue == EACCES;
}

}  // namespace

bool TakeShareLock(int fd, bool exclusive, bool fdWritable) {
  const short type = exclusive && fdWritable ? F_WRLCK : F_RDLCK;
  if (SetOFDLock(fd, type, kShareByte, 1)) return true;
  if (IsConflict(errno)) {
    OSSetLastError(kOSErrorSharingViolation);
  } else {
    OSSetLastErrorFromErrno(errno);
  }
  return false;
}

bool IsFileHeld(const char* systemPath) {
  const int fd = open(systemPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kShareByte;
  probe.l_len = 1;
  const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}

void ReleaseHandleLocks(std::int32_t handle, TOSOpenFile& file) {
  std::lock_guard<std::mutex> lock(file.locks->mutex);
  file.closed = true;
  auto& ranges = file.locks->ranges;
  for (auto it = ranges.begin(); it != ranges.end();) {
    it = it->second.handle == handle ? ranges.erase(it) : std::next(it);
  }
  // Length 0 reaches to the end of every possible offset: all of this
  // handle's locks, its share mode included.
  SetOFDLock(file.fd, F_UNLCK, 0, 0);
}

bool OSLockFile(std::int32_t handle, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || offset > kShareByte - length) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  const auto first = static_cast<std::uint64_t>(offset);
  const std::uint64_t last = first + static_cast<std::uint64_t>(length) - 1;

  std::lock_guard<std::mutex> lock(file->locks->mutex);
  if (file->closed) {  // closed by another thread since the lookup
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  auto& ranges = file->locks->ranges;
  // Listed ranges never overlap, so only the last one starting at or before
  // our last byte can reach into ours.
  auto next = ranges.upper_bound(last);
  if (next != ranges.begin() && std::prev(next)->second.last >= first) {
    OSSetLastError(kOSErrorLockViolation);
    return false;
  }
  if (!SetOFDLock(file->fd, file->fdWritable ? F_WRLCK : F_RDLCK, offset, length)) {
    OSSetLastError(IsConflict(errno) ? kOSErrorLockViolation : OSErrorFromErrno(errno));
    return false;
  }
  try {
    ranges.emplace_hint(next, first, TLockedRange{last, handle});
  } catch (const std::bad_alloc&) {
    SetOFDLock(file->fd, F_UNLCK, offset, length);  // keep invariant 2
    OSSetLastError(kOSErrorNotEnoughMemory);
    return false;
  }
  return true;
}

bool OSUnlockFile(std::int32_t handle, std::int64_t offset, std::int64_t length) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  std::lock_guard<std::mutex> lock(file->locks->mutex);
  auto& ranges = file->locks->ranges;
  const auto it =
      offset < 0 || length <= 0 ? ranges.end() : ranges.find(static_cast<std::uint64_t>(offset));
  if (it == ranges.end() || it->second.handle != handle ||
      it->second.last - it->first != static_cast<std::uint64_t>(length) - 1) {
    OSSetLastError(kOSErrorNotLocked);
    return false;
  }
  if (!SetOFDLock(file->fd, F_UNLCK, offset, length)) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  ranges.erase(it);
  return true;
}

}  // namespace vortaq
