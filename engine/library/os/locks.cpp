#include "library/os/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

#include "handles.h"
#include "library/os/errors.h"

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

// Where a valid range [first, last] lies against the file's shared region.
enum class TRegionPart { Outside, Byte, Whole, Partial };

TRegionPart PartOf(const TInodeLocks& locks, std::uint64_t first, std::uint64_t last) {
  if (locks.sharedLength == 0) return TRegionPart::Outside;
  const auto regionFirst = static_cast<std::uint64_t>(locks.sharedFirst);
  const std::uint64_t regionLast = regionFirst + static_cast<std::uint64_t>(locks.sharedLength) - 1;
  if (last < regionFirst || first > regionLast) return TRegionPart::Outside;
  if (first == last) return TRegionPart::Byte;
  if (first == regionFirst && last == regionLast) return TRegionPart::Whole;
  return TRegionPart::Partial;
}

// The handle's holder in the region's table, attached on first use; the
// caller holds the file's mutex. nullptr with the last error set.
TSharedLockTable* HolderOf(TOSOpenFile& file) {
  if (!file.shared) {
    file.shared = TSharedLockTable::Attach(file.locks->device, file.locks->inode,
                                           file.locks->sharedFirst, file.locks->sharedLength);
  }
  return file.shared.get();
}

// Wakes the waiters on ranges overlapping [first, last], the first of each
// range (all of them for a closed handle); the caller holds the file's
// mutex (invariant 4).
void WakeLockWaiters(TInodeLocks& locks, std::uint64_t first, std::uint64_t last, bool all) {
  for (TLockWaiter* waiter : locks.waiters) {
    if (waiter->last < first || last < waiter->first) continue;
    const bool firstOfRange =
        all || std::none_of(locks.waiters.begin(), locks.waiters.end(), [waiter](TLockWaiter* w) {
          return w->first == waiter->first && w->last == waiter->last && w->place < waiter->place;
        });
    if (!firstOfRange) continue;
    waiter->woken = true;
    waiter->released.notify_one();
  }
}

}  // namespace

bool TakeShareLock(int fd, bool exclusive, bool fdWritable) {
  const short type = exclusive && fdWritable ? F_WRLCK : F_RDLCK;
  if (SetOFDLock(fd, type, kShareByte, 1)) {
    // A held file opens for nobody: the share lock goes back, as refused.
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kHoldByte;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return true;
    SetOFDLock(fd, F_UNLCK, kShareByte, 1);
    OSSetLastError(kOSErrorSharingViolation);
    return false;
  }
  if (IsConflict(errno)) {
    OSSetLastError(kOSErrorSharingViolation);
  } else {
    OSSetLastErrorFromErrno(errno);
  }
  return false;
}

bool TakeHold(int fd) {
  if (SetOFDLock(fd, F_WRLCK, kHoldByte, 1)) return true;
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
  file.shared.reset();
  auto& ranges = file.locks->ranges;
  for (auto it = ranges.begin(); it != ranges.end();) {
    it = it->second.handle == handle ? ranges.erase(it) : std::next(it);
  }
  WakeLockWaiters(*file.locks, 0, UINT64_MAX, true);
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

  std::unique_lock<std::mutex> lock(file->locks->mutex);
  if (file->closed) {  // closed by another thread since the lookup
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  const TRegionPart part = PartOf(*file->locks, first, last);
  if (part == TRegionPart::Partial) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  if (part != TRegionPart::Outside) {
    TSharedLockTable* holder = HolderOf(*file);
    if (holder == nullptr) return false;
    if (!holder->System()) {
      return part == TRegionPart::Byte
                 ? holder->LockByte(static_cast<std::uint32_t>(offset - file->locks->sharedFirst))
                 : holder->LockRegion();
    }
    // In system mode the region's locks are system locks like the rest.
  }
  auto& ranges = file->locks->ranges;
  // Listed ranges never overlap, so only the last one starting at or before
  // our last byte can reach into ours.
  const auto next = ranges.upper_bound(last);
  if (next != ranges.begin() && std::prev(next)->second.last >= first) {
    OSSetLastError(kOSErrorLockViolation);
    return false;
  }
  std::map<std::uint64_t, TLockedRange>::iterator listed;
  try {
    listed = ranges.emplace_hint(next, first,
                                 TLockedRange{last, handle, TLockedRange::TState::Taking});
  } catch (const std::bad_alloc&) {
    OSSetLastError(kOSErrorNotEnoughMemory);
    return false;
  }
  // The system call without the mutex (invariant 2).
  lock.unlock();
  const bool taken = SetOFDLock(file->fd, file->fdWritable ? F_WRLCK : F_RDLCK, offset, length);
  const int error = errno;
  lock.lock();
  if (file->closed) {  // the close removed the listing and every system lock
    if (taken) SetOFDLock(file->fd, F_UNLCK, offset, length);
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  if (!taken) {
    ranges.erase(listed);
    WakeLockWaiters(*file->locks, first, last, false);
    OSSetLastError(IsConflict(error) ? kOSErrorLockViolation : OSErrorFromErrno(error));
    return false;
  }
  listed->second.state = TLockedRange::TState::Held;
  return true;
}

bool OSUnlockFile(std::int32_t handle, std::int64_t offset, std::int64_t length) {
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  std::unique_lock<std::mutex> lock(file->locks->mutex);
  if (offset >= 0 && length > 0 && offset <= kShareByte - length) {
    const auto first = static_cast<std::uint64_t>(offset);
    const std::uint64_t last = first + static_cast<std::uint64_t>(length) - 1;
    const TRegionPart part = PartOf(*file->locks, first, last);
    TSharedLockTable* holder = file->shared.get();
    if (part != TRegionPart::Outside && (holder == nullptr || !holder->System())) {
      // A handle that never locked in the region holds nothing there.
      if (part == TRegionPart::Byte && holder != nullptr) {
        return holder->UnlockByte(static_cast<std::uint32_t>(offset - file->locks->sharedFirst));
      }
      if (part == TRegionPart::Whole && holder != nullptr) return holder->UnlockRegion();
      OSSetLastError(kOSErrorNotLocked);
      return false;
    }
  }
  auto& ranges = file->locks->ranges;
  const auto it =
      offset < 0 || length <= 0 ? ranges.end() : ranges.find(static_cast<std::uint64_t>(offset));
  if (it == ranges.end() || it->second.handle != handle ||
      it->second.state != TLockedRange::TState::Held ||
      it->second.last - it->first != static_cast<std::uint64_t>(length) - 1) {
    OSSetLastError(kOSErrorNotLocked);
    return false;
  }
  const std::uint64_t first = it->first;
  const std::uint64_t last = it->second.last;
  it->second.state = TLockedRange::TState::Releasing;
  // The system call without the mutex (invariant 2).
  lock.unlock();
  const bool released = SetOFDLock(file->fd, F_UNLCK, offset, length);
  const int error = errno;
  lock.lock();
  if (file->closed) return true;  // the close released it with the rest
  if (!released) {
    it->second.state = TLockedRange::TState::Held;
    OSSetLastErrorFromErrno(error);
    return false;
  }
  ranges.erase(it);
  WakeLockWaiters(*file->locks, first, last, false);
  return true;
}

std::size_t OSLockFileBytes(std::int32_t handle, const std::int64_t* offsets, std::size_t count) {
  if (count == 0) return 0;
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return 0;
  // Bytes of the region go to its table in rounds, as in OSUnlockFileBytes;
  // the rest, and every byte in system mode, one by one below.
  constexpr std::size_t kRound = 512;
  std::size_t n = 0;
  {
    std::unique_lock<std::mutex> lock(file->locks->mutex);
    if (file->closed) {
      OSSetLastError(kOSErrorInvalidHandle);
      return 0;
    }
    const TInodeLocks& locks = *file->locks;
    TSharedLockTable* holder = nullptr;
    std::uint32_t indexes[kRound];
    while (n < count) {
      std::size_t taken = 0;
      while (n + taken < count && taken < kRound) {
        const std::int64_t offset = offsets[n + taken];
        if (offset < 0 || offset > kShareByte - 1 ||
            PartOf(locks, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(offset)) !=
                TRegionPart::Byte) {
          break;
        }
        indexes[taken++] = static_cast<std::uint32_t>(offset - locks.sharedFirst);
      }
      if (taken == 0) break;  // a byte outside the table: the rest one by one
      if (holder == nullptr) {
        holder = HolderOf(*file);
        if (holder == nullptr) return n;
      }
      if (holder->System()) break;
      const std::size_t got = holder->LockBytes(indexes, taken);
      n += got;
      if (got < taken) return n;
    }
  }
  while (n < count && OSLockFile(handle, offsets[n], 1)) ++n;
  return n;
}

std::size_t OSUnlockFileBytes(std::int32_t handle, std::int64_t* offsets, std::size_t count) {
  if (count == 0) return 0;
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return count;
  // Bytes of the region go to its table in rounds, so that other processes
  // wait for its mutex no longer than a round; the rest, and every byte in
  // system mode, one by one below.
  constexpr std::size_t kRound = 512;
  std::size_t kept = 0;
  std::uint32_t firstError = 0;
  std::size_t n = 0;
  {
    std::unique_lock<std::mutex> lock(file->locks->mutex);
    TSharedLockTable* holder = file->shared.get();
    const bool table = !file->closed && holder != nullptr && !holder->System();
    const TInodeLocks& locks = *file->locks;
    std::uint32_t indexes[kRound];
    while (table && n < count) {
      std::size_t taken = 0;
      while (n < count && taken < kRound) {
        const std::int64_t offset = offsets[n];
        if (offset < 0 || offset > kShareByte - 1 ||
            PartOf(locks, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(offset)) !=
                TRegionPart::Byte) {
          break;
        }
        indexes[taken++] = static_cast<std::uint32_t>(offset - locks.sharedFirst);
        ++n;
      }
      if (taken == 0) break;  // a byte outside the table: the rest one by one
      const std::size_t failed = holder->UnlockBytes(indexes, taken);
      if (failed > 0 && firstError == 0) firstError = OSGetLastError();
      // Kept ones are written back in order, never past what was read.
      for (std::size_t k = 0; k < failed; ++k) {
        offsets[kept++] = static_cast<std::int64_t>(indexes[k]) + locks.sharedFirst;
      }
    }
  }
  for (; n < count; ++n) {
    const std::int64_t offset = offsets[n];
    if (!OSUnlockFile(handle, offset, 1)) {
      if (firstError == 0) firstError = OSGetLastError();
      offsets[kept++] = offset;
    }
  }
  if (firstError != 0) OSSetLastError(firstError);
  return kept;
}

bool OSWaitForLockRelease(std::int32_t handle, std::int64_t offset, std::int64_t length,
                          std::uint32_t timeoutMs, std::uint64_t& place) {
  if (offset < 0 || length <= 0 || offset > kShareByte - length) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  TInodeLocks& locks = *file->locks;
  TLockWaiter waiter;
  waiter.first = static_cast<std::uint64_t>(offset);
  waiter.last = waiter.first + static_cast<std::uint64_t>(length) - 1;
  std::unique_lock<std::mutex> lock(locks.mutex);
  if (file->closed) {
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  // Listed ranges never overlap, so only the last one starting at or before
  // our last byte can reach into ours.
  const auto next = locks.ranges.upper_bound(waiter.last);
  if (next == locks.ranges.begin() || std::prev(next)->second.last < waiter.first) return false;
  if (place == 0) place = locks.nextPlace++;
  waiter.place = place;
  locks.waiters.push_back(&waiter);
  waiter.released.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&waiter] { return waiter.woken; });
  locks.waiters.erase(std::find(locks.waiters.begin(), locks.waiters.end(), &waiter));
  return true;
}

bool OSShareLockRegion(std::int32_t handle, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || length > TSharedLockTable::kMaxLength ||
      offset > kShareByte - length) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  const std::shared_ptr<TOSOpenFile> file = FindOpenFile(handle);
  if (!file) return false;
  TInodeLocks& locks = *file->locks;
  std::lock_guard<std::mutex> lock(locks.mutex);
  if (file->closed) {
    OSSetLastError(kOSErrorInvalidHandle);
    return false;
  }
  if (locks.sharedLength != 0) {
    if (locks.sharedFirst == offset && locks.sharedLength == length) return true;
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  // A range already locked in the system inside the region would be
  // invisible to the table (invariant 1 of handles.h).
  const auto first = static_cast<std::uint64_t>(offset);
  const std::uint64_t last = first + static_cast<std::uint64_t>(length) - 1;
  const auto next = locks.ranges.upper_bound(last);
  if (next != locks.ranges.begin() && std::prev(next)->second.last >= first) {
    OSSetLastError(kOSErrorLockViolation);
    return false;
  }
  locks.sharedFirst = offset;
  locks.sharedLength = length;
  return true;
}

bool OSCanLockInSharedRegion(const char* systemPath, std::int64_t regionOffset,
                             std::int64_t regionLength, std::int64_t offset, std::int64_t length) {
  if (regionOffset < 0 || regionLength <= 0 || regionLength > TSharedLockTable::kMaxLength ||
      regionOffset > kShareByte - regionLength || offset < regionOffset ||
      (length != 1 && (offset != regionOffset || length != regionLength)) ||
      offset - regionOffset >= regionLength) {
    OSSetLastError(kOSErrorInvalidParameter);
    return false;
  }
  struct stat info {};
  if (stat(systemPath, &info) != 0) {
    OSSetLastErrorFromErrno(errno);
    return false;
  }
  // A holder of its own, let go on return with whatever it took.
  const std::unique_ptr<TSharedLockTable> holder =
      TSharedLockTable::Attach(info.st_dev, info.st_ino, regionOffset, regionLength);
  if (!holder) return false;
  if (holder->System()) return true;  // the system's locks: not looked at
  return length == 1 ? holder->LockByte(static_cast<std::uint32_t>(offset - regionOffset))
                     : holder->LockRegion();
}

}  // namespace vortaq
