// The shared lock table of a file region (private to the operating-system
// layer): byte locks kept in memory that every process maps, instead of in
// the system's lock list, which each lock call walks whole, so that n locks
// held made every call cost n steps.
//
// A region of a file (the record bytes of a data file) declared with
// OSShareLockRegion keeps two kinds of lock here: one byte of it, and the
// whole region. They follow every rule of byte-range locks (locks.h):
// exclusive, never waiting, refused on any overlap whoever holds it (the
// same handle included), released only by the handle that took them, gone
// when that handle closes or its process dies, whichever way. A lock or
// unlock costs the same however many locks are held: a hash probe under a
// mutex, and a system call only to ask whether a holder in the way is dead.
//
// Where: one shared memory object per file and region,
// "/vortaq-locks-<device>-<inode>-<first byte>" (hexadecimal), so every
// process that reaches the file by any name reaches the same table. The
// inode cannot be reused while a holder has the file open.
//
// Holders: every handle that locks in a region attaches to its table as one
// holder: a descriptor of the object of its own, the object mapped, and a
// holder slot (0 to 1023). A holder is alive exactly while it holds the
// system write lock on its slot's liveness byte (kLiveByte + slot of the
// object), which it takes through its own descriptor; the system drops it
// when the descriptor closes, however the process ends. Its tag is
// generation << 10 | slot, a new generation each time the slot is taken.
//
// Layout of the object: a header (TSharedLockHeader in shared_locks.cpp)
// with the table's mutex, counts and holder slots, then the entry areas.
// The entries are an open-addressed hash table (linear probing) of 2^c
// 8-byte entries, c from 10 to 31; the area of class c lies at kHeaderSize
// + 8 * (2^c - 2^10), so every class has a place of its own and a table
// that grows or shrinks is built beside the one in use; the area left
// behind is given back to the system. A byte's home entry keeps its group
// of eight neighbours (index / 8) on one line of eight entries, the group
// placed by a multiplicative hash; the layout's version changes with the
// home, since every holder must probe alike. An entry is the byte's index
// in the region (high 32 bits) and its holder's tag (low 32 bits); 0 is an empty entry, tag 0 a
// deleted one. The header fields are written by the process that finds no
// other user (below) and read by the rest. A table of another layout (a
// program of another build keeps it: its mark or version is not ours) is
// never used: attaching to it fails with 1306 while its users live, and
// OSForeignLockLayout tells its version.
//
// Invariants, kept under the mutex (a process-shared robust mutex):
//  1. An entry counts ("registered") only while its tag is its slot's tag.
//     Freeing a slot (its holder closed, or was found dead) voids every
//     entry of the old tag at once, without touching them; void and deleted
//     entries are reused by later inserts and dropped by the next rebuild.
//  2. A key appears in at most one entry of the table, void or not: an
//     insert walks the key's probe run to its end before it writes.
//  3. holders[s].count is the number of registered entries of slot s;
//     used counts the entries that are not empty. used stays at most half
//     the entries, so every probe run ends at an empty entry: a fuller
//     table is rebuilt first, at most a quarter full, so a rebuild's cost
//     is spread over as many inserts as it moves entries.
//  4. regionTag is the tag of the whole region's holder, or 0. A byte lock
//     is granted only when regionTag is 0, void or dead; the region lock
//     only when no live holder has a registered entry.
//  5. A registered entry or regionTag whose holder is dead excludes nobody:
//     whoever meets it probes the liveness byte, and on finding it free
//     frees the slot (invariant 1).
//  6. Each change is a run of aligned 8- and 4-byte stores, and a rebuild
//     switches areas with one store of tableClass, so a holder killed while
//     it holds the mutex leaves entries and areas sound; only the counts
//     may be off, and the next owner of the mutex (told EOWNERDEAD)
//     recounts them from the entries.
//
// Lifetime of the object: its creator and its last user decide under the
// system write lock of kSetupByte, which is held only for the few calls of
// an attach or a detach, and is the only lock here that is waited for.
// Every attached descriptor holds a read lock of kUsersByte (or, in
// system mode, of kSystemByte). An attacher that can take kUsersByte for
// writing is alone, and (re)initialises the object whatever it held (a
// table whose users all died is thrown away), and then removes every
// other table that has no user left, as its last detacher would have; a
// detacher that can take both bytes is the last, and removes the name. An
// attacher that opened a name removed meanwhile (no links left) opens it
// again.
//
// System mode: a process that finds nobody using the table and cannot
// make it (a file-size limit below the table's size, no room in shared
// memory) keeps the region's locks as system locks instead, as every lock
// was kept before, and says so with a read lock of kSystemByte. While such
// a holder lives, every new holder does the same, so the two ways never
// meet: holders of the table and holders in system mode never coexist,
// which the setup lock keeps (an attacher chooses the table only when it
// finds holders of it, or finds neither kind and can make it). On a
// machine without shared memory everybody is in system mode. A full table
// that cannot grow refuses new byte locks.
//
// A process made by fork keeps its parent's descriptors, and with them the
// parent's holders alive, as it keeps the parent's system locks; it must
// not use its parent's handles (locks.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vortaq {

struct TSharedLockHeader;

class TSharedLockTable {
 public:
  // A new holder of the table of [first, first + length) of the file
  // (device, inode): the object opened or made, the holder slot taken.
  // nullptr with the last error set when that fails.
  static std::unique_ptr<TSharedLockTable> Attach(dev_t device, ino_t inode, std::int64_t first,
                                                  std::int64_t length);
  // Detaches: every lock of this holder is released.
  ~TSharedLockTable();
  TSharedLockTable(const TSharedLockTable&) = delete;
  TSharedLockTable& operator=(const TSharedLockTable&) = delete;

  // A holder in system mode keeps the region's locks as system locks, and
  // the calls below are not for it.
  bool System() const { return system_; }

  // Byte index of the region. False with last error 33 when held (by
  // anybody, this holder included) or the region is locked, 8 or another
  // system error when the table cannot grow.
  bool LockByte(std::uint32_t index);
  // LockByte for indexes[0], indexes[1], ... under one hold of the mutex,
  // up to the first refused (its last error set); returns how many were
  // taken, a prefix of indexes.
  std::size_t LockBytes(const std::uint32_t* indexes, std::size_t count);
  // False with last error 158 unless this holder holds the byte.
  bool UnlockByte(std::uint32_t index);
  // UnlockByte for each of count indexes under one hold of the mutex. Those
  // not released move to the front of indexes, in their order; returns
  // their number, with the last error of the first.
  std::size_t UnlockBytes(std::uint32_t* indexes, std::size_t count);
  // The whole region. False with last error 33 when any byte or the region
  // is held.
  bool LockRegion();
  bool UnlockRegion();

  // The largest region a table keeps: indexes fit the entries' 32 bits.
  static constexpr std::int64_t kMaxLength = 0xFFFFFFFEll;

 private:
  class TGuard;

  TSharedLockTable() = default;
  bool Open(dev_t device, ino_t inode, std::int64_t first, std::int64_t length);
  int Initialize(dev_t device, ino_t inode, std::int64_t first, std::int64_t length);
  int MapExisting(dev_t device, ino_t inode, std::int64_t first, std::int64_t length);
  bool HeldByOthers(std::int64_t byte) const;
  // LockByte under the mutex the caller holds.
  bool LockByteHeld(std::uint32_t index);
  bool Claim();
  bool MapArea(std::uint32_t cls);
  bool EnsureMapped();
  bool Alive(std::uint32_t slot) const;
  bool Registered(std::uint32_t tag) const;
  bool HolderLive(std::uint32_t tag);
  void FreeSlot(std::uint32_t slot);
  bool Rebuild(std::uint64_t needed);
  void Recount();

  std::string name_;
  int fd_ = -1;
  TSharedLockHeader* header_ = nullptr;
  std::uint64_t* entries_ = nullptr;
  std::uint32_t mappedClass_ = 0;
  std::uint32_t slot_ = ~0u;  // none until claimed
  std::uint32_t tag_ = 0;
  bool system_ = false;
};

}  // namespace vortaq
