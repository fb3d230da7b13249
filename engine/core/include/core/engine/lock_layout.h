// The byte-range lock layout: where every lock between sessions and
// processes lies, and the size limits of table files that keep the locks
// clear of stored data.
//
// All locks are byte-range locks on files: on the lock file of a database
// and on the data file of each table. Every lock byte lies above the
// largest file the engine allows in the same mode, at the top of the 32-bit
// range, or of the 63-bit range with large-file support, so a lock never
// covers stored data. Byte 2^63-1 itself is never locked: it carries the
// share modes of the operating-system layer.
//
// A table may hold a record lock for every record it changes in one
// transaction, hundreds of thousands of them, so the record bytes of a data
// file are a shared lock region of the operating-system layer
// (OSShareLockRegion, library/os/locks.h): record and table locks are kept
// in a lock table that every process maps, where a lock costs the same
// however many are held, and not in the system's lock list, which every
// lock call walks whole. They keep every rule of byte-range locks. Every
// other lock (the lock file's, the semaphores) is a system lock.
//
// Lock file of a database (T = a table's slot, 1 to 4096; s = a read slot,
// 1 to 65534):
//
//   region              first byte                     bytes      used for
//   lock-file region    FileLockByte - 65535            65535     read lock of the lock file:
//                                                                 first byte + s - 1; write
//                                                                 lock: the whole region
//   transaction bytes   TransLockByte - 4096            4096      transaction lock of table T:
//                                                                 TransLockByte - T; of the
//                                                                 database: the whole region
//   table T's range     ReadLockByte - T * 65535        65535     read lock of T: first byte +
//                                                                 s - 1; write lock: the range
//   all tables' ranges  WriteLockByte - 268431360       268431360 the database's transaction
//                                                                 write lock
//
// Data file of a table (N = a record number, 1 to MaximumNumRecords; S = a
// semaphore, 1 to 1024):
//
//   record bytes        RecordLockByte - MaximumNumRecords        lock of record N:
//                                                                 RecordLockByte - N; table
//                                                                 lock: the whole region
//   semaphore bytes     SemaphoreLockByte - 1024         1024     semaphore S:
//                                                                 SemaphoreLockByte - S
//
// What the rest of the engine relies on (checked below at compile time):
//  1. A table's read slots and its write lock share one 65535-byte range,
//     so a writer and any reader of the table exclude each other, and
//     readers only meet when they draw the same slot.
//  2. The database's transaction write lock covers every table's range; its
//     transaction lock covers every table's transaction byte.
//  3. A table lock covers every record byte; the semaphores lie just below
//     the record bytes and conflict with neither.
//  4. The lowest lock byte of either file lies above the largest file size.
#pragma once

#include <cstdint>

namespace vortaq {

struct TLockLayout {
  std::int64_t MaximumFileSize;
  std::int32_t MaximumNumRecords;
  std::int64_t FileLockByte;
  std::int64_t RecordLockByte;
  std::int64_t FileLockRange;
  std::int64_t TransLockRange;
  std::int64_t ReadLockRange;
  std::int64_t WriteLockRange;
  std::int64_t TransWriteLockRange;
  std::int64_t RecordLockRange;
  std::int64_t TransLockByte;
  std::int64_t ReadLockByte;
  std::int64_t WriteLockByte;
  std::int64_t TransWriteLockByte;
  std::int64_t SemaphoreLockByte;
  std::int64_t SemaphoreLockRange;
};

// Slots of a lock file: tables and read slots.
inline constexpr std::int64_t kMaxLockFileTables = 4096;
inline constexpr std::int64_t kMaxReadLockSlots = 65534;

constexpr TLockLayout ComputeLockLayout(bool LargeFileSupport) {
  TLockLayout layout{};
  layout.MaximumFileSize = LargeFileSupport ? 128000000000 : 4000000000;
  layout.MaximumNumRecords = LargeFileSupport ? 1000000000 : 200000000;
  layout.FileLockByte = LargeFileSupport ? INT64_MAX : 4294967295;
  layout.RecordLockByte = layout.FileLockByte;
  layout.FileLockRange = 65535;
  layout.TransLockRange = kMaxLockFileTables;
  layout.ReadLockRange = 65535;
  layout.WriteLockRange = 65535;
  layout.TransWriteLockRange = kMaxLockFileTables * layout.WriteLockRange;
  layout.RecordLockRange = layout.MaximumNumRecords;
  layout.TransLockByte = layout.FileLockByte - layout.FileLockRange;
  layout.ReadLockByte = layout.TransLockByte - layout.TransLockRange;
  layout.WriteLockByte = layout.ReadLockByte;
  layout.TransWriteLockByte = layout.ReadLockByte;
  layout.SemaphoreLockByte = layout.RecordLockByte - layout.RecordLockRange;
  layout.SemaphoreLockRange = 1024;
  return layout;
}

namespace lock_layout_checks {

constexpr bool Holds(const TLockLayout& l) {
  // 1: the write lock of table T is exactly the range of its read slots.
  const bool readAndWriteShareRanges = l.ReadLockRange == l.WriteLockRange &&
                                       l.ReadLockRange > kMaxReadLockSlots &&
                                       l.ReadLockByte == l.WriteLockByte;
  // 2: the transaction write lock spans the ranges of tables 1 to 4096.
  const bool transWriteCoversTables =
      l.TransWriteLockByte == l.WriteLockByte &&
      l.TransWriteLockRange == kMaxLockFileTables * l.WriteLockRange;
  // Regions of the lock file, from the top down, never overlap.
  const bool lockFileRegionsApart = l.TransLockByte == l.FileLockByte - l.FileLockRange &&
                                    l.ReadLockByte == l.TransLockByte - l.TransLockRange;
  // 3: semaphores just below the record bytes.
  const bool semaphoresBelowRecords = l.SemaphoreLockByte == l.RecordLockByte - l.RecordLockRange;
  // 4: the lowest lock byte of either file above the largest file, and the
  // highest one below the share-mode byte.
  const bool aboveData = l.ReadLockByte - l.TransWriteLockRange > l.MaximumFileSize &&
                         l.SemaphoreLockByte - l.SemaphoreLockRange > l.MaximumFileSize;
  const bool belowShareByte = l.FileLockByte - 1 < INT64_MAX && l.RecordLockByte - 1 < INT64_MAX;
  return readAndWriteShareRanges && transWriteCoversTables && lockFileRegionsApart &&
         semaphoresBelowRecords && aboveData && belowShareByte;
}

static_assert(Holds(ComputeLockLayout(false)));
static_assert(Holds(ComputeLockLayout(true)));
static_assert(ComputeLockLayout(false).TransLockByte == 4294901760);
static_assert(ComputeLockLayout(false).ReadLockByte == 4294897664);
static_assert(ComputeLockLayout(false).SemaphoreLockByte == 4094967295);

}  // namespace lock_layout_checks

}  // namespace vortaq
