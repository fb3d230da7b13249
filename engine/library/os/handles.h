// The process's table of open file handles and of byte-range locks per file
// (private to the operating-system layer).
//
// A handle is the number of its file descriptor, and an entry stays in the
// table from the open to OSCloseFile. The descriptor itself is closed when
// the last user of the entry lets go, so a number is never reused while a
// call on the old handle is still running.
//
// Every handle of one file (device and inode) shares one TInodeLocks, which
// lists the ranges locked through any handle of this process, and the
// file's shared region, if one was declared (OSShareLockRegion). Locks that
// touch the shared region are kept in its shared lock table
// (shared_locks.h) through the handle's own holder, and are not listed,
// unless that holder is in system mode; then they are system locks like
// the rest (and every handle of the file in this process is in system mode
// too). Invariants, kept under TInodeLocks::mutex:
//   1. the listed ranges never overlap, and none touches the shared region
//      unless its handle's holder is in system mode;
//   2. a range is listed while its handle holds an open-file-description
//      lock on it, so other processes see it too, and also while that
//      system lock is being taken (taking) or given back (releasing): the
//      system call runs outside the mutex, so that the lock calls of the
//      process's threads do not wait for each other's system calls, and
//      meanwhile the listed range keeps every other handle of the process
//      off those bytes and its waiters waiting. Only the thread that
//      listed a range taking or releasing changes it, and only a close
//      removes it under that thread;
//   3. closing a handle marks it closed, removes its ranges, drops its
//      system locks and detaches its holder (releasing its region locks)
//      before the mutex is released; a lock call that finds the handle
//      closed takes nothing.
//   4. a waiter is listed only while its thread waits on the mutex's
//      condition; a release of a listed range wakes the waiters whose
//      range overlaps it, of those waiting for the very same range only the
//      one that came first (they cannot all take it), and a close wakes
//      them all.
// The handle table's lock, the table of files and a file's mutex are never
// held together, so they have no order to keep.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <mutex>
#include <vector>

#include "library/os/files.h"
#include "shared_locks.h"

namespace vortaq {

// Byte 2^63-1 carries the share mode of every open handle; no engine lock
// reaches it.
inline constexpr std::int64_t kShareByte = INT64_MAX;
// The byte a hold (OSHoldFile) locks: far above the largest file and below
// every lock region of the engine's layouts.
inline constexpr std::int64_t kHoldByte = kShareByte - (std::int64_t{1} << 40);

struct TLockedRange {
  enum class TState : std::uint8_t { Held, Taking, Releasing };
  std::uint64_t last;  // last byte, inclusive
  std::int32_t handle;
  TState state = TState::Held;
};

// A thread waiting for this process to release a range it holds
// (OSWaitForLockRelease); its entry lives on the waiting thread's stack.
struct TLockWaiter {
  std::uint64_t first;
  std::uint64_t last;
  std::uint64_t place;  // in the file's queue: lower came first
  bool woken = false;
  std::condition_variable released;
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
  std::vector<TLockWaiter*> waiters;
  std::uint64_t nextPlace = 1;
  // The shared region, [sharedFirst, sharedFirst + sharedLength); length 0
  // while none is declared.
  std::int64_t sharedFirst = 0;
  std::int64_t sharedLength = 0;
};

struct TOSOpenFile {
  ~TOSOpenFile();

  int fd = -1;
  bool canWrite = false;    // the handle was opened for writing
  bool fdWritable = false;  // the descriptor allows writes (and write locks)
  std::atomic<std::int64_t> position{0};
  std::shared_ptr<TInodeLocks> locks;
  bool closed = false;  // set by OSCloseFile under locks->mutex; no lock is taken after
  TOSFileIdentity opened;  // the file as it was opened or created
  bool takenBack = false;  // a parked descriptor taken up again (OSParkFile)
  // The system path of the name as given, when the descriptor was found by
  // it: what a take-back after parking looks at first.
  std::string exactPath;
  // The handle's holder in the shared region's lock table, attached at its
  // first lock there; under locks->mutex.
  std::unique_ptr<TSharedLockTable> shared;
};

// The in-process lock table of a file, created on first use.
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
// Takes the hold of the file open at fd (an exclusive lock of kHoldByte);
// false when another handle, of any process, holds it.
bool TakeHold(int fd);

// Drops every lock of a handle that is being closed (invariant 3).
void ReleaseHandleLocks(std::int32_t handle, TOSOpenFile& file);

}  // namespace vortaq
