// The lock file of a database: the permanent slot number of every table,
// and the byte ranges on which sessions and processes lock tables and the
// database.
//
// Each open database folder of each session has one TDataDirectoryLocks.
// It owns the folder's lock file, a hidden file named by the engine's
// LockFileName ("vortaq.lck") in the folder, or in the in-memory registry
// for the in-memory database. The file holds the list of table names; a
// table's slot number is its entry's position, from 1. TDataTableLocks is
// one slot with the locks this directory object holds on that table.
//
// Layout of the lock file (integers little-endian, nothing aligned):
//
//   offset  size            contents
//   0       4               update count (signed): changed by every rewrite
//                           of the list, + 1, and 2147483647 followed by 1
//   4       4               list size: 4 + the bytes of the entries
//   8       list size - 4   one entry per slot, slot 1 first: a length
//                           byte n and the n characters of the table name
//
// A new lock file has update count 1 and one entry per table that the
// folder holds when it is made, in the order the folder lists them.
// Entries are only ever appended, at most 4096: a table keeps its slot for
// the life of the lock file, also after it is deleted or renamed (the new
// name gets a new slot). The one reader of the list is
// TDataDirectoryLocks::ReadDataTableList, the one writer WriteDataTableList
// (lock_file.cpp). The engine never deletes a lock file.
//
// Locks. All are byte-range locks on this file, far above its contents
// (positions: core/engine/lock_layout.h; T = the table's slot, s = a read
// slot drawn at random from 1 to 65534 for each read lock):
//
//   lock                         bytes                          retries, wait   fails with
//   lock-file read               FileLockByte - 65535 + s - 1   32768, 3 ms     10221 / 10222
//   lock-file write              the 65535 bytes below          32768, 3 ms     10223 / 10224
//                                FileLockByte
//   table read                   ReadLockByte - T * 65535       ReadLock...     10225 / 10226
//                                + s - 1
//   table write                  the 65535 bytes from           WriteLock...    10227 / 10228
//                                ReadLockByte - T * 65535
//   table transaction            TransLockByte - T              TransLock...    10229 / 10230
//   database transaction         the 4096 bytes below           TransLock...    10229 / 10230
//                                TransLockByte
//   database transaction write   every table's range            WriteLock...    10229 / 10230
//
// (WriteLock takes a table's transaction byte with the write settings and
// fails with 10227.) A session the server runs for a client waits for
// another session's transaction (the database's transaction region, a
// table's transaction byte) no longer than its own LockRetries and LockWait
// allow: at most (LockRetries + 1) * LockWait milliseconds. Slot locks draw
// a new slot after each refusal; range locks try the same range again.
// Between attempts both pause for the wait's milliseconds, at most retries
// * wait milliseconds in all; a pause for a holder in this process ends
// early when a lock overlapping the refused bytes is released (which wakes
// only those bytes' waiters, and of those waiting for the same bytes the
// first, so sessions of this process mostly take a database's transaction
// lock in turn). With a wait of 0 they make retries + 1 attempts. While a session of this process waits for a write
// range (a table's, or the database's transaction write region), a table
// read lock of a session that holds nothing in the database waits behind
// it, looking again every wait: readers that come and go without a gap
// would keep the writer waiting for good. A release unlocks exactly what
// was locked.
//
// Rules kept here:
//  1. The lock-file region is a readers/writer lock on the list: a reader
//     holds one slot byte of it while it reads the list, AddDataTable holds
//     the whole region while it re-reads, appends and writes. Within the
//     process every read and write of the list also holds the file's
//     section lock (all sessions share the file's one position).
//  2. A slot's LockStates are exactly what this directory object holds on
//     the table: lsReadLocked its read slot byte; lsWriteLocked its write
//     range or the database's transaction write region; lsTransLocked its
//     transaction byte or the database's transaction region. While a
//     database-wide lock is held, every slot object carries its state, also
//     one appended meanwhile.
//  3. ReadLock takes nothing while the table carries any state (a reader's
//     byte would fall inside the table's own write range), so taking it
//     again takes nothing and one ReadUnlock releases it; but while holds
//     are counted on it (HoldReadLock, a statement reading a table from one
//     view) ReadUnlock leaves it, and it goes with the last hold, released
//     in any order with the plain locks and unlocks inside. WriteLock takes
//     the transaction byte before the write range and nothing is left half
//     locked: a failed WriteLock releases the transaction byte it took.
//  4. Read-only mode (the file cannot be made or opened for writing, or
//     carries the read-only attribute): no lock is taken and every lock
//     succeeds; the file is neither read nor written. The directory then
//     treats the database as read-only.
//
// A directory lock object, its slots and their states belong to one
// session, which uses them from one thread at a time; between sessions and
// processes only the byte locks count (two sessions of one process share
// the file object and conflict like two processes).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/engine_file.h"
#include "core/locks/owning_directory.h"

namespace vortaq {

class TDataEngine;
class TDataDirectoryLocks;

// The locks that a directory holds on one table.
enum TLockState : std::uint8_t { lsReadLocked, lsWriteLocked, lsTransLocked };

class TLockStates {
 public:
  constexpr TLockStates() = default;
  constexpr TLockStates(std::initializer_list<TLockState> States) {
    for (TLockState s : States) Include(s);
  }
  constexpr bool Contains(TLockState State) const { return (FBits & Bit(State)) != 0; }
  constexpr void Include(TLockState State) {
    FBits = static_cast<std::uint8_t>(FBits | Bit(State));
  }
  constexpr void Exclude(TLockState State) {
    FBits = static_cast<std::uint8_t>(FBits & ~Bit(State));
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TLockStates&) const = default;

 private:
  static constexpr std::uint8_t Bit(TLockState State) {
    return static_cast<std::uint8_t>(1u << State);
  }
  std::uint8_t FBits = 0;
};

// Limits of the list.
inline constexpr std::int32_t kMaxLockFileSlots = 4096;
inline constexpr std::int32_t kLockFileHeaderSize = 8;
// The longest list a lock file can hold: 4096 entries of 255 characters.
inline constexpr std::int32_t kMaxLockFileListSize = 4 + kMaxLockFileSlots * 256;

// One table's slot in the lock file.
class TDataTableLocks {
 public:
  explicit TDataTableLocks(TDataDirectoryLocks& Owner);

  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  TDataDirectoryLocks& DataDirectoryLocks() const { return FDataDirectoryLocks; }
  TLockStates LockStates() const { return FLockStates; }
  std::string ProperDataDirectoryName() const;
  // The slot number, from 1.
  std::int32_t TableID() const { return FTableID; }
  void SetTableID(std::int32_t Value) { FTableID = Value; }
  // The name as the lock file stores it (at most 255 characters).
  const std::string& TableName() const { return FTableName; }
  void SetTableName(std::string_view Value);
  // The read slot drawn for the current (or last) read lock, 1 to 65534.
  std::uint16_t ReadLockSlot() const { return FReadLockSlot; }

  // The table's entry in the list: its size, the entry read from Buffer
  // (which holds Available bytes; the bytes taken, or 0 when the entry runs
  // past them), and the entry written to Buffer (EntrySize bytes).
  std::int32_t EntrySize() const;
  std::int32_t Read(const std::uint8_t* Buffer, std::int32_t Available);
  void Write(std::uint8_t* Buffer) const;

  // Takes the table's read lock (a random slot byte of its range): false,
  // taking nothing, when the table already carries any state; 10225 when
  // refused after the retries.
  bool ReadLock();
  // Releases it when held and no hold keeps it; 10226 when the release is
  // refused.
  void ReadUnlock();
  // One more hold on the read lock, taken first when the table carries no
  // state: true exactly when this call took it (as ReadLock). Holds are
  // counted only while the read lock is held.
  bool HoldReadLock();
  // One hold less; the read lock goes with the last. 10226 when refused.
  void UnholdReadLock();
  // Releases the read lock whatever its holds, which it answers, for
  // RestoreReadLock to take back. 10226 when refused.
  std::uint32_t ReleaseReadLock();
  // Takes the read lock again (ReadLock) with Holds holds on it.
  void RestoreReadLock(std::uint32_t Holds);
  std::uint32_t ReadLockHolds() const { return FReadLockHolds; }

  // Takes the table's write lock (its whole range), with its transaction
  // byte first when TransLock is set and the table does not carry
  // lsTransLocked: false, taking nothing, when lsWriteLocked is held; else
  // true exactly when this call took the transaction byte. 10227 when
  // either is refused after the retries.
  bool WriteLock(bool TransLock);
  // Releases the write range when held, then the transaction byte when
  // TransUnlock is set and it is held; 10228 when a release is refused.
  void WriteUnlock(bool TransUnlock);
  // The table's transaction byte: false when already held; 10229 when
  // refused after the retries. TransUnlock releases it when held; 10230
  // when refused.
  bool TransLock();
  void TransUnlock();

 private:
  friend class TDataDirectoryLocks;

  [[noreturn]] void RaiseTableError(std::uint16_t Code) const;
  // The first byte of the table's read/write range.
  std::int64_t RangeStart() const;
  std::int64_t TransByte() const;

  TDataDirectoryLocks& FDataDirectoryLocks;
  std::int32_t FTableID = 0;
  std::string FTableName;
  TLockStates FLockStates;
  std::uint16_t FReadLockSlot = 0;
  // Holds on the read lock; 0 whenever lsReadLocked is not held.
  std::uint32_t FReadLockHolds = 0;
};

// The lock file of one open database of one session.
class TDataDirectoryLocks {
 public:
  // Makes the lock-file object (closed) and the empty slot list; the
  // engine is the directory session's.
  explicit TDataDirectoryLocks(TOwningDirectory& Owner);
  // Releases whatever locks its slots and the database still hold, frees
  // the slots and closes the lock file.
  ~TDataDirectoryLocks();

  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  TOwningDirectory& DataDirectory() const { return FDataDirectory; }
  TDataEngine& DataEngine() const { return FDataEngine; }
  TEngineFile& LockFile() { return FLockFile; }
  // One slot object per slot, in slot order (slot n at index n - 1).
  const std::vector<std::unique_ptr<TDataTableLocks>>& DataTableLocksList() const {
    return FDataTableLocksList;
  }
  bool ReadOnly() const { return FReadOnly; }
  // Why the database is read-only when its lock file is there but was
  // refused (a link, which is never followed, or not a plain file): one
  // sentence naming the file; empty otherwise.
  const std::string& ReadOnlyReason() const { return FReadOnlyReason; }
  std::string ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
  // The update count of the list as last read or written.
  std::int32_t UpdateCount() const { return FUpdateCount; }
  // The database-wide locks held by this object.
  bool TransLocked() const { return FTransLocked; }
  bool TransWriteLocked() const { return FTransWriteLocked; }

  // Opens the lock file, making it when the folder has none, and loads the
  // slot list. Never raises: a lock file that cannot be made or opened
  // leaves the object in read-only mode. Opening retries up to 11 times,
  // 100 ms apart, while another process is making the file.
  void Open();
  // 9480 (the database name) when the list holds 4096 slots.
  void CheckTableLimit();
  // The index of the slot named TableName, ignoring case; -1 when none is.
  std::int32_t FindDataTable(std::string_view TableName) const;
  // The table's slot, appended to the lock file when it has none yet (under
  // the lock-file write lock, after reading what other processes
  // appended).
  TDataTableLocks* AddDataTable(std::string_view TableName);

  // The database's transaction lock (every table's transaction byte):
  // 10229 when refused, 10230 when the release is. While held, every slot
  // carries lsTransLocked.
  void TransLockDataDirectory();
  void TransUnlockDataDirectory();
  // The database's transaction write lock (every table's range): the same
  // errors; while held, every slot carries lsWriteLocked.
  void TransWriteLockDataDirectory();
  void TransWriteUnlockDataDirectory();

 private:
  friend class TDataTableLocks;

  // Slot and range locks with their retries; true in read-only mode. A
  // slot lock BehindWriters (a table's read lock) waits while
  // WriterWaitsFirst; a Writer's range lock (a write range) is counted
  // while it waits.
  bool LockSlot(std::int64_t RegionStart, std::uint32_t Retries, std::uint16_t Wait,
                std::uint16_t& Slot, bool BehindWriters = false);
  bool LockRange(std::int64_t Start, std::int64_t Length, std::uint32_t Retries,
                 std::uint16_t Wait, bool Writer = false);
  // A session of this process waits for a write range of the file and this
  // object holds nothing in it: a new reader would keep the writer waiting
  // (readers come and go without a gap), so it lets the writer go first.
  bool WriterWaitsFirst() const;
  bool UnlockRange(std::int64_t Start, std::int64_t Length);
  // The retries of a wait for another session's transaction (see above).
  std::uint32_t TransactionRetries(std::uint32_t EngineRetries, std::uint16_t Wait) const;

  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();

  // Makes the lock file with one slot per table of the folder; raises when
  // it cannot. Another process making it first is no failure: the slots
  // built here are then dropped and the file is read like any other.
  void CreateLockFile();
  // One open attempt: opens the file and, when the slot list is still
  // empty, reads it under the lock-file read lock.
  void OpenAttempt();
  // The list's one reader and one writer (see the layout above).
  void ReadDataTableList();
  void WriteDataTableList(TEngineFile& File);
  TDataTableLocks* AppendSlot(std::string_view TableName);
  // Adds (Include) or removes a state in every slot object.
  void MarkAllSlots(TLockState State, bool Include);
  [[noreturn]] void RaiseDatabaseError(std::uint16_t Code) const;
  // Best-effort release of every lock still held (never raises).
  void ReleaseAll() noexcept;

  TOwningDirectory& FDataDirectory;
  TDataEngine& FDataEngine;
  TEngineFile FLockFile;
  std::vector<std::uint8_t> FLockFileBuffer;
  std::int32_t FUpdateCount = 0;
  std::uint16_t FLockSlot = 0;
  std::vector<std::unique_ptr<TDataTableLocks>> FDataTableLocksList;
  bool FReadOnly = false;
  std::string FReadOnlyReason;
  bool FTransLocked = false;
  bool FTransWriteLocked = false;
};

}  // namespace vortaq
