// The process's table of open file handles and of byte-range locks per file
// (private to the operating-system layer).
//
// A handle is the number of its file descriptor, and an entry stays in the
// table from the open to OSCloseFile. The descriptor itself is closed when
// the last user of the entry lets go, so a number is never reused while a
// call on the old handle is still running.
//
// Every handle of one file (device and inode) shares one TInodeLocks, which
// lists the ranges locked through any handle of this process. Invariants,
// kept under TInodeLocks::mutex:
//   1. the listed ranges never overlap;
//   2. a range is listed exactly while its handle holds an open-file-
//      description lock on it, so other processes see it too;
//   3. closing a handle marks it closed, removes its ranges and drops its
//      system locks before the mutex is released; a lock call that finds the
//      handle closed takes nothing.
// The handle table's lock, the table of files and a file's mutex are never
// held together, so they have no order to keep.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vortaq {

// Byte 2^63-1 carries the share mode of every open handle; no engine lock
// reaches it.
inline constexpr std::int64_t kShareByte = INT64_MAX;

struct TLockedRange {
  std::uint64_t last;  // last byte, inclusive
  std::int32_t handle;
};

struct TInodeLocks {
  TInodeLocks(dev_t fileDevice, ino_t fileInode) : device(fileDevice), inode(fileInode) {}
  ~TInodeLocks();
  TInodeLocks(const TInodeLocks&) = delete;
  TInodeLocks& operator=(const TInodeLocks&) = delete;

  const dev_t device;
  const ino_t inode;
  std::mutex mutex;
  std::map<std::uint64_t, TLockedRange> ranges;  // by first byte
};

struct TOSOpenFile {
  ~TOSOpenFile();

  int fd = -1;
  bool canWrite = false;    // the handle was opened for writing
  bool fdWritable = false;  // the descriptor allows writes (and write locks)
  std::atomic<std::int64_t> position{0};
  std::shared_ptr<TInodeLocks> locks;
  bool closed = false;  // set by OSCloseFile under locks->mutex; no lock is taken after
};

// The shared lock table of a file, created on first use.
std::shared_ptr<TInodeLocks> InodeLocksFor(dev_t device, ino_t inode);

// Adds an open file to the handle table; its handle is its descriptor. -1
// (last error 8) when memory runs out, and the descriptor is closed.
std::int32_t RegisterOpenFile(std::shared_ptr<TOSOpenFile> file);

// The open file of a handle; nullptr (last error 6) when unknown.
std::shared_ptr<TOSOpenFile> FindOpenFile(std::int32_t handle);

// Takes a handle out of the table; nullptr (last error 6) when unknown.
std::shared_ptr<TOSOpenFile> UnregisterOpenFile(std::int32_t handle);

// Takes the share-mode lock of a new descriptor without waiting; false with
// last error 32 when another handle's mode conflicts.
bool TakeShareLock(int fd, bool exclusive, bool fdWritable);

// True when some handle, of this process or another, has the file open
// through this layer. A file that cannot be opened for the probe counts as
// not held.
bool IsFileHeld(const char* systemPath);

// Drops every lock of a handle that is being closed (invariant 3).
void ReleaseHandleLocks(std::int32_t handle, TOSOpenFile& file);

}  // namespace vortaq
