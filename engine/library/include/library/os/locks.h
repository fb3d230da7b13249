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
// Offsets run from 0 to 2^63-2; byte 2^63-1 is reserved for share modes. A
// handle opened without write access to the file can only take shared
// system locks, so against other processes its locks exclude writers'
// locks but not those of other such handles; within the process they stay
// exclusive. Local file systems only. A process made by fork must not use
// its parent's handles: the two would share, and could drop, their locks.
#pragma once

#include <cstdint>

namespace vortaq {

// Locks a byte range without waiting. False with last error 33 when any byte
// is already locked, 87 for a negative offset, an empty range or one that
// reaches byte 2^63-1, 6 for an unknown handle.
bool OSLockFile(std::int32_t handle, std::int64_t offset, std::int64_t length);

// Releases a range this handle locked with exactly this offset and length.
// False with last error 158 when there is no such lock.
bool OSUnlockFile(std::int32_t handle, std::int64_t offset, std::int64_t length);

}  // namespace vortaq
