// The locks of the shared table state: record, table and semaphore locks in
// the data file, the table's read and write locks in the lock file, the
// locks kept until a transaction ends, and change detection (the rules are
// written down in core/tables/data_table.h).
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <thread>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
#include "library/os/errors.h"
#include "library/os/locks.h"

namespace vortaq {

namespace {

std::atomic<void (*)()> JournalTakenUpHook{nullptr};

bool Lean() {
  return FastPathOn(TFastPath::LeanRecordLocks);
}

// Lean lock bitmaps grow in steps of this many records, so that a
// statement locking its records in number order does not resize them at
// every new word.
constexpr std::int32_t kRecordBitsStep = 4096;

void Pause(std::uint16_t Milliseconds) {
  if (Milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

}  // namespace

void TDataTable::RaiseIfForeignLocks(std::uint16_t Code) const {
  // Another program keeps the table's record locks in a layout this one
  // cannot read: no wait helps until it closes the table, and a plain
  // refusal would read as a record somebody holds.
  if (OSGetLastError() != kOSErrorRevisionMismatch) return;
  TErrorNames names;
  names.TableName = ProperTableName();
  names.DatabaseName = ProperDataDirectoryName();
  const std::uint32_t theirs = OSForeignLockLayout();
  names.Message = "the table is in use by a program of another version, whose record locks " +
                  (theirs != 0 ? "have layout " + std::to_string(theirs)
                               : std::string("have a layout of no known version")) +
                  " (this program's: " + std::to_string(OSLockLayout()) + ")";
  FDataEngine.RaiseError(Code, names);
}

void TDataTable::SetRecordBit(TRecordsBitmap& Bitmap, std::int32_t RecordNum) const {
  if (RecordNum > Bitmap.NumOfBits()) {
    std::int32_t bits = RecordNum;
    if (Lean() && RecordNum <= INT32_MAX - kRecordBitsStep) {
      const std::int32_t step = RecordNum / kRecordBitsStep * kRecordBitsStep + kRecordBitsStep;
      const auto range = static_cast<std::int32_t>(
          std::min<std::int64_t>(FDataEngine.RecordLockRange(), INT32_MAX));
      bits = std::max(RecordNum, std::min(step, range));
    }
    Bitmap.SetNumOfBits(bits);
  }
  Bitmap.SetBit(RecordNum);
}

bool TDataTable::CheckForRecordLock(std::int32_t RecordNum) const {
  return FRecordLocks.IsBitSet(RecordNum);
}

bool TDataTable::CheckForTransactionRecordLock(std::int32_t RecordNum) const {
  return FTransactionRecordLocks.IsBitSet(RecordNum);
}

bool TDataTable::CheckForSemaphoreLock(std::int32_t SemaphoreNum) const {
  return FSemaphoreLocks.IsBitSet(SemaphoreNum);
}

bool TDataTable::RecordIsLocked(std::int32_t RecordNum) const {
  return RecordNum != 0 && CheckForRecordLock(RecordNum);
}

// --- Change detection --------------------------------------------------------------------

bool TDataTable::PerformChangeDetection() {
  if (!FDataFile->IsOpen()) return false;
  bool changed = FDataFile->CheckForChanges();
  // A journal left by a dead writer is finished before this session reads
  // or writes. A writer looks every time: it must never write over one. A
  // reader only when the stamp moved: a journal is applied data header
  // first, in one write within the file's first page, which a killed
  // process makes whole or not at all, so files touched by a journal always
  // show a moved stamp, and untouched ones are sound to read.
  if (MayHaveJournal()) {
    const TLockStates states =
        FDataTableLocks != nullptr ? FDataTableLocks->LockStates() : TLockStates();
    const bool writer = FDataTableLocks == nullptr || states.Contains(lsWriteLocked) ||
                        states.Contains(lsTransLocked);
    if ((changed || writer) && FJournal.Pending()) {
      // Replayed here or not (another process may have taken it up first),
      // the read lock made way for the write range meanwhile, and another
      // writer may have committed in that gap: the header read above is
      // no longer the table's. Reads under it would mix the blocks of two
      // commits, and keep the newer ones under the older stamp's lineage.
      RecoverJournal(FDataTableLocks);
      FDataFile->ReadHeader();
      changed = true;
    }
  }
  if (!changed) return false;
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (BlobFileInUse()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return true;
}

bool TDataTable::RecoverJournal(TDataTableLocks* Locks) {
  // Without the write range only an exclusive open proves the journal's
  // writer dead (nobody else has the files open); a table opened shared
  // without locks (marked read-only) leaves it to one that can.
  if (Locks == nullptr && !FExclusive) return false;
  const TLockStates states = Locks != nullptr ? Locks->LockStates() : TLockStates();
  if (Locks == nullptr || states.Contains(lsWriteLocked)) {
    return FJournal.Recover() == TTableJournal::TRecovery::Replayed;
  }
  // Nobody writes under a shared lock: the read lock makes way for the
  // write range and comes back after it. A failure on the way leaves
  // nothing held, as a refused read lock does.
  // Every hold goes with it: a statement may hold the read lock around
  // this read, and holds it again after.
  const bool reader = states.Contains(lsReadLocked);
  bool replayed = false;
  do {
    const std::uint32_t holds = Locks->ReleaseReadLock();
    Locks->WriteLock(false);
    try {
      // Looked at again under the lock: another process may have taken it
      // up meanwhile.
      replayed = FJournal.Recover() == TTableJournal::TRecovery::Replayed || replayed;
    } catch (...) {
      try {
        Locks->WriteUnlock(false);
      } catch (...) {
      }
      throw;
    }
    Locks->WriteUnlock(false);
    if (!reader) break;
    if (void (*hook)() = JournalTakenUpHook.load(std::memory_order_relaxed)) hook();
    Locks->RestoreReadLock(holds);
    // Between the write range and the read lock another writer may have
    // written and died: the reader reads nothing before its journal too
    // is taken up.
  } while (FJournal.Pending());
  return replayed;
}

void TDataTable::SetJournalTakenUpHookForTesting(void (*Hook)()) {
  JournalTakenUpHook.store(Hook, std::memory_order_relaxed);
}

// --- Read and write locks of the lock file ------------------------------------------------

bool TDataTable::ReadLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  // False from the slot: a read, write or transaction lock was held
  // already, and with it the view of the table.
  return FDataTableLocks->ReadLock() && PerformChangeDetection();
}

void TDataTable::ReadUnlockTable() {
  if (FDataTableLocks != nullptr && !FTableLock) FDataTableLocks->ReadUnlock();
}

bool TDataTable::HoldReadLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  return FDataTableLocks->HoldReadLock() && PerformChangeDetection();
}

void TDataTable::UnholdReadLockTable() {
  if (FDataTableLocks != nullptr) FDataTableLocks->UnholdReadLock();
}

bool TDataTable::WriteLockTable() {
  if (FDataTableLocks == nullptr || FTableLock) return false;
  return FDataTableLocks->WriteLock(!FInTransaction) && PerformChangeDetection();
}

void TDataTable::WriteUnlockTable() {
  if (FDataTableLocks != nullptr && !FTableLock) FDataTableLocks->WriteUnlock(!FInTransaction);
}

// --- Records --------------------------------------------------------------------------------

bool TDataTable::LockRecord(std::int32_t RecordToLock) {
  return LockRecord(RecordToLock, nullptr, 0);
}

bool TDataTable::LockRecord(std::int32_t RecordToLock, const std::int32_t* Ahead,
                            std::size_t AheadCount) {
  // The table lock covers every record.
  if (FTableLock || FTransactionTableLock) return false;
  if (RecordToLock < 1 || RecordToLock > FDataEngine.RecordLockRange() ||
      CheckForRecordLock(RecordToLock)) {
    RaiseTableError(VORTAQ_RECLOCKFAILED);
  }
  bool changed = false;
  // A record kept from earlier in the transaction still has its byte.
  const bool kept = CheckForTransactionRecordLock(RecordToLock);
  if (!kept && !IsRemote()) {
    TDataSession& session = FDataDirectory.DataSession();
    // Under strict change detection the cursor took the read lock and
    // tested for changes before the call.
    if (!session.StrictChangeDetection()) changed = ReadLockTable();
    std::uint32_t retries = 0;
    OSSetLastError(kOSErrorSuccess);
    bool taken = TakeRecordAhead(RecordToLock) || LockRecordBytes(RecordToLock, Ahead, AheadCount);
    while (!taken) {
      // Nobody waits for the writer while this session waits for the
      // record.
      ReadUnlockTable();
      RaiseIfForeignLocks(VORTAQ_RECLOCKFAILED);
      if (++retries > session.LockRetries()) RaiseTableError(VORTAQ_RECLOCKFAILED);
      Pause(session.LockWait());
      if (ReadLockTable()) changed = true;
      taken = FDataFile->LockRecord(RecordToLock);
    }
  }
  SetRecordBit(FRecordLocks, RecordToLock);
  // The two bitmaps never share a record (data_table.h, rule 5).
  if (kept || !Lean()) FTransactionRecordLocks.ClearBit(RecordToLock);
  return changed;
}

bool TDataTable::LockRecordBytes(std::int32_t RecordToLock, const std::int32_t* Ahead,
                                 std::size_t AheadCount) {
  if (AheadCount == 0) return FDataFile->LockRecord(RecordToLock);
  ReleaseRecordsAhead();
  constexpr std::size_t kMostAhead = 256;
  std::int32_t records[kMostAhead + 1];
  records[0] = RecordToLock;
  // A byte held already, by this table too, is refused and ends the run
  // there: the walk takes it as it would have without the run.
  const std::size_t count = 1 + std::min(AheadCount, kMostAhead);
  std::copy(Ahead, Ahead + (count - 1), records + 1);
  const std::size_t taken = FDataFile->LockRecords(records, count);
  if (taken == 0) return false;
  try {
    FRecordsAhead.assign(records + 1, records + taken);
  } catch (...) {
    std::int32_t kept[kMostAhead];
    std::copy(records + 1, records + taken, kept);
    FDataFile->UnlockRecords(kept, taken - 1);
  }
  FRecordsAheadNext = 0;
  return true;
}

bool TDataTable::TakeRecordAhead(std::int32_t RecordNum) {
  const auto from = FRecordsAhead.begin() + static_cast<std::ptrdiff_t>(FRecordsAheadNext);
  const auto found = std::find(from, FRecordsAhead.end(), RecordNum);
  if (found == FRecordsAhead.end()) return false;
  // A walk takes them in order; another cursor of the table may take any.
  if (found == from) {
    ++FRecordsAheadNext;
  } else {
    FRecordsAhead.erase(found);
  }
  return true;
}

bool TDataTable::HoldsAhead(std::int32_t RecordNum) const {
  return std::find(FRecordsAhead.begin() + static_cast<std::ptrdiff_t>(FRecordsAheadNext),
                   FRecordsAhead.end(), RecordNum) != FRecordsAhead.end();
}

std::size_t TDataTable::ReleaseRecordsAhead() noexcept {
  const std::size_t left = FRecordsAhead.size() - FRecordsAheadNext;
  if (left > 0 && FDataFile != nullptr && FDataFile->IsOpen()) {
    // One refused stays held by the handle until it closes: nothing else
    // can be done for it here.
    try {
      FDataFile->UnlockRecords(FRecordsAhead.data() + FRecordsAheadNext, left);
    } catch (...) {
    }
  }
  FRecordsAhead.clear();
  FRecordsAheadNext = 0;
  return left;
}

void TDataTable::UnlockRecord(std::int32_t RecordToUnlock) {
  if (FTableLock || FTransactionTableLock) return;
  const bool held = RecordToUnlock >= 1 && CheckForRecordLock(RecordToUnlock);
  if (RecordToUnlock < 1 || (!held && !CheckForTransactionRecordLock(RecordToUnlock))) {
    RaiseTableError(VORTAQ_UNLOCKFAILED);
  }
  const bool lean = Lean();
  if (FInTransaction) {
    SetRecordBit(FTransactionRecordLocks, RecordToUnlock);
    if (held || !lean) FRecordLocks.ClearBit(RecordToUnlock);
    return;
  }
  if (!IsRemote() && !FDataFile->UnlockRecord(RecordToUnlock)) {
    RaiseTableError(VORTAQ_UNLOCKFAILED);
  }
  // The bit is in one of the two bitmaps (rule 5).
  if (held || !lean) FRecordLocks.ClearBit(RecordToUnlock);
  if (!held || !lean) FTransactionRecordLocks.ClearBit(RecordToUnlock);
}

void TDataTable::SetLeanRecordLocks(bool On) {
  SetFastPath(TFastPath::LeanRecordLocks, On);
}

void TDataTable::SetUnlockRecordsTogether(bool On) {
  SetFastPath(TFastPath::UnlockRecordsTogether, On);
}

void TDataTable::SetCommitBookkeepingTogether(bool On) {
  SetFastPath(TFastPath::CommitBookkeepingTogether, On);
}

bool TDataTable::CommitBookkeepingTogetherOn() {
  return FastPathOn(TFastPath::CommitBookkeepingTogether);
}

void TDataTable::UnlockAll(bool TransactionLocks) {
  // Every lock is released even when one release fails: the first failure
  // is raised at the end.
  std::exception_ptr failure;
  TRecordsBitmap& records = TransactionLocks ? FTransactionRecordLocks : FRecordLocks;
  std::int32_t record = 0;
  // Where UnlockRecord would release each byte in the file, release them
  // in rounds, with UnlockRecord's bookkeeping for each released one. One
  // not released keeps its bit and goes through UnlockRecord below, which
  // tries it again and raises its error.
  if (!FTableLock && !FTransactionTableLock && !FInTransaction && !IsRemote() &&
      FastPathOn(TFastPath::UnlockRecordsTogether)) {
    constexpr std::size_t kRound = 512;
    std::int32_t round[kRound];
    std::int32_t kept[kRound];
    const bool together = FastPathOn(TFastPath::CommitBookkeepingTogether);
    bool more = true;
    while (more) {
      std::size_t taken = 0;
      if (together) {
        taken = records.TakeNextBitsSet(record, round, kRound);
        more = taken == kRound;
      } else {
        while (taken < kRound && (more = records.GetNextBitsSet(record, 1)))
          round[taken++] = record;
      }
      if (taken == 0) break;
      std::copy(round, round + taken, kept);
      const std::size_t keptCount = FDataFile->UnlockRecords(kept, taken);
      if (together && keptCount == 0 && Lean()) {
        // Every selected record from the round's first to its last is in
        // the round and released: only the bitmap walked holds them (rule 5).
        records.ClearRange(round[0], round[taken - 1]);
        continue;
      }
      // Both lists ascend (the kept ones stay in order).
      std::size_t k = 0;
      for (std::size_t n = 0; n < taken; ++n) {
        if (k < keptCount && kept[k] == round[n]) {
          ++k;
          continue;
        }
        // Only the bitmap walked holds the record (rule 5).
        if (!TransactionLocks || !Lean()) FRecordLocks.ClearBit(round[n]);
        if (TransactionLocks || !Lean()) FTransactionRecordLocks.ClearBit(round[n]);
      }
    }
    record = 0;
  }
  while (records.GetNextBitsSet(record, 1)) {
    try {
      UnlockRecord(record);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (TransactionLocks ? FTransactionTableLock : FTableLock) {
    try {
      UnlockTable();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// --- The table lock --------------------------------------------------------------------------

bool TDataTable::LockTable() {
  // Bytes held ahead would keep this very table's lock out.
  ReleaseRecordsAhead();
  if (FTableLock || FRecordLocks.GetTotalBitsSet() > 0 ||
      FTransactionRecordLocks.GetTotalBitsSet() > 0) {
    RaiseTableError(VORTAQ_LOCKED);
  }
  bool changed = false;
  if (!FTransactionTableLock && !IsRemote()) {
    const TDataSession& session = FDataDirectory.DataSession();
    std::uint32_t retries = 0;
    OSSetLastError(kOSErrorSuccess);
    while (!FDataFile->LockTable()) {
      RaiseIfForeignLocks(VORTAQ_LOCKED);
      if (++retries > session.LockRetries()) RaiseTableError(VORTAQ_LOCKED);
      Pause(session.LockWait());
    }
    // Without a lock-file lock nothing told this session of changes yet.
    if (FDataTableLocks != nullptr && FDataTableLocks->LockStates().Empty()) {
      changed = PerformChangeDetection();
    }
  }
  FTableLock = true;
  // Held again: it is the cursor's, no longer kept for the transaction.
  FTransactionTableLock = false;
  return changed;
}

void TDataTable::UnlockTable() {
  if (!FTableLock && !FTransactionTableLock) RaiseTableError(VORTAQ_UNLOCKFAILED);
  if (FInTransaction) {
    FTransactionTableLock = true;
    FTableLock = false;
    return;
  }
  if (!IsRemote() && !FDataFile->UnlockTable()) RaiseTableError(VORTAQ_UNLOCKFAILED);
  FTableLock = false;
  FTransactionTableLock = false;
}

// --- Semaphores --------------------------------------------------------------------------------

bool TDataTable::LockSemaphore(std::int32_t SemaphoreToLock) {
  if (SemaphoreToLock < 1 || SemaphoreToLock > FDataEngine.SemaphoreLockRange()) return false;
  if (!IsRemote()) {
    const TDataSession& session = FDataDirectory.DataSession();
    std::uint32_t retries = 0;
    while (!FDataFile->LockSemaphore(SemaphoreToLock)) {
      if (++retries > session.LockRetries()) return false;
      Pause(session.LockWait());
    }
  }
  FSemaphoreLocks.SetBit(SemaphoreToLock);
  return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > FDataEngine.SemaphoreLockRange()) return false;
  if (!IsRemote() && !FDataFile->UnlockSemaphore(SemaphoreToUnlock)) return false;
  FSemaphoreLocks.ClearBit(SemaphoreToUnlock);
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  std::int32_t semaphore = 0;
  while (FSemaphoreLocks.GetNextBitsSet(semaphore, 1)) UnlockSemaphore(semaphore);
}

}  // namespace vortaq
