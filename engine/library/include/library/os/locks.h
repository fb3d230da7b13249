// Byte-range locks on files, with Windows semantics on Linux.
//
// A lock covers [Offset, Offset + Length) of a file and is exclusive: it is
// refused, at once and never after a wait, when any byte of it is locked by
// another process, by another handle of this process, or by the same handle
// (the engine keeps one handle per file per process and relies on that). An
// unlock must name exactly a range its handle locked before. Locks vanish
// when their handle closes, and when their process dies, whichever way.
//
// Locks are Linux open-file-description locks, seen by every process, plus a
// table per file (device and inode) in this process that refuses overlaps
// before the system is asked and keeps the same-handle rule. Classic POSIX
// record locks are never used: they merge within a process and vanish when
// any descriptor of the file closes.
//
// The system walks every lock of a file on every lock call, so a file that
// holds many single-byte locks (the record bytes of a table) declares their
// region shared (OSShareLockRegion): its locks are then kept in a lock table
// that every process of the machine maps, where a call costs the same
// however many are held, with the same rules (the design is in
// os/shared_locks.h). In that region a lock is one byte or the whole
// region; those are exclusive for read-only handles too. A process that
// finds no table and cannot make one (a file-size limit, no shared memory)
// keeps the region's locks as system locks, and so does every other one
// until it is gone: the two ways never meet.
//
// Offsets run from 0 to 2^63-2; byte 2^63-1 is reserved for share modes. A
// handle opened without write access to the file can only take shared
// system locks, so against other processes its locks exclude writers'
// locks but not those of other such handles; within the process they stay
// exclusive. Local file systems only. A process made by fork must not use
// its parent's handles: the two would share, and could drop, their locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vortaq {

// Locks a byte range without waiting. False with last error 33 when any byte
// is already locked, 87 for a negative offset, an empty range or one that
// reaches byte 2^63-1, 6 for an unknown handle.
bool OSLockFile(std::int32_t handle, std::int64_t offset, std::int64_t length);

// Releases a range this handle locked with exactly this offset and length.
// False with last error 158 when there is no such lock.
bool OSUnlockFile(std::int32_t handle, std::int64_t offset, std::int64_t length);

// Locks count single bytes for this handle, offsets[0], offsets[1], ...,
// as OSLockFile(handle, offsets[i], 1) would one by one, up to the first
// refused, but bytes of the shared region in few rounds of its table.
// Returns how many were taken, a prefix of offsets; fewer than count with
// the last error of the refused one.
std::size_t OSLockFileBytes(std::int32_t handle, const std::int64_t* offsets, std::size_t count);

// Releases count single-byte locks of this handle, offsets[i] each, as
// OSUnlockFile(handle, offsets[i], 1) would one by one, but bytes of the
// shared region in few rounds of its table. Every byte is tried; those not
// released are moved to the front of offsets, in their order, and their
// number returned (0: all released), with the last error of the first.
std::size_t OSUnlockFileBytes(std::int32_t handle, std::int64_t* offsets, std::size_t count);

// Waits, at most timeoutMs, while a range that overlaps [offset, offset +
// length) is held through a handle of this process outside the shared
// region: woken by the release of such a range, not by others. Of the
// threads waiting for the same range, a release wakes the one with the
// lowest place, so a lock that many want goes round in turn: place is 0
// for a first wait, which draws it, and the caller keeps it for its next
// waits for the range (and tries the lock after every wait, or the turn
// would stop with it). True when it found such a range held (whether
// released or timed out); false, at once, when none is held in this
// process, so a refusal came from another process, which cannot wake this
// one: the caller polls. Takes nothing.
bool OSWaitForLockRelease(std::int32_t handle, std::int64_t offset, std::int64_t length,
                          std::uint32_t timeoutMs, std::uint64_t& place);

// Declares [offset, offset + length) of the handle's file a shared region,
// for every handle of the file in this process, before any lock is taken
// in it. Every process that locks there must declare the same region. From
// then on a lock there is one byte or exactly the whole region (any other
// range touching the region: last error 87), kept in the region's shared
// table; a first lock there attaches the handle to the table, and fails
// with the system's error when that cannot be done (1306 when another
// program keeps the table in another layout: see OSForeignLockLayout).
// True again for the same region; false with last error 87 for a bad or
// different region (at most 2^32-2 bytes), 33 when this process already
// holds a lock in it, 6 for an unknown handle.
bool OSShareLockRegion(std::int32_t handle, std::int64_t offset, std::int64_t length);

// The layout of the shared lock tables this program keeps, and the one the
// table had that the calling thread's last lock refused with 1306 found
// (0 when it is not a table of any layout known by its mark).
std::uint32_t OSLockLayout();
std::uint32_t OSForeignLockLayout();
// Tests only: the layout this process makes and expects from now on, as a
// program of another build would (0: its own again).
void OSSetLockLayoutForTesting(std::uint32_t layout);

// Whether a new holder could take [offset, offset + length), a byte or the
// whole of the shared region [regionOffset, regionOffset + regionLength) of
// the file at systemPath, now: the lock is tried and let go again. System
// locks are not looked at (true while the region is kept by the system).
// It needs no handle of the file, so it sees past an exclusive open; for
// tests and diagnostics. False with the last error set when it cannot tell
// (87 for a range that is neither).
bool OSCanLockInSharedRegion(const char* systemPath, std::int64_t regionOffset,
                             std::int64_t regionLength, std::int64_t offset,
                             std::int64_t length);

}  // namespace vortaq
