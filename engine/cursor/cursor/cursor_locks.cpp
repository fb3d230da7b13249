// The cursor's side of the table's locks and of flushing: when to take
// which lock, and the re-synchronization after a lock that found the table
// changed. Exclusive cursors and tables marked read-only take no locks.
#include <algorithm>

#include "core/sessions/data_session.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {

// The lock comes first and the position is rebuilt under it. PerformChangeDetection is asked only
// when the lock itself reported no change.
void TDataCursor::ReadLockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  const bool changed = Table().ReadLockTable();
  // A callback filter may answer differently each time: it is asked again.
  if (changed || PerformChangeDetection() || HasActiveCallbackFilter()) Resynchronize();
}

// The guard matches the one in ReadLockTable, so a cursor that took no lock releases none.
void TDataCursor::ReadUnlockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  Table().ReadUnlockTable();
}

// The caller owes an UnholdReadLockTable only after a normal return; when Resynchronize throws,
// the hold is given back here before the exception goes on.
void TDataCursor::HoldReadLockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  const bool changed = Table().HoldReadLockTable();
  try {
    if (changed || PerformChangeDetection() || HasActiveCallbackFilter()) Resynchronize();
  } catch (...) {
    // A failed hold holds nothing.
    Table().UnholdReadLockTable();
    throw;
  }
}

void TDataCursor::UnholdReadLockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  Table().UnholdReadLockTable();
}

// Unlike the read locks, an active callback filter alone does not cause a resynchronization here.
void TDataCursor::WriteLockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  const bool changed = Table().WriteLockTable();
  if (changed || PerformChangeDetection()) Resynchronize();
}

void TDataCursor::WriteUnlockTable() {
  if (IsRemote() || TakesNoLocks()) return;
  Table().WriteUnlockTable();
}

// Takes the read lock but leaves any resynchronization to the caller. False means either no change
// or that no lock was needed; ReadUnlockTable applies the same guard, so it pairs with this call
// in both cases.
bool TDataCursor::ReadLockTableChanged() {
  if (IsRemote() || TakesNoLocks()) return false;
  return Table().ReadLockTable();
}

// For a local cursor, 0 stands for the current record. A remote cursor passes the number on as
// given and never resynchronizes here.
void TDataCursor::LockRecord(std::int32_t RecordToLock) {
  if (TakesNoLocks()) return;
  const bool remote = IsRemote();
  if (!remote && RecordToLock == 0) RecordToLock = FCurRecordNumber;
  // A remote cursor only records the lock: the server locks for its own
  // cursors.
  const bool changed =
      FLocksAhead && !remote ? LockRecordAhead(RecordToLock) : Table().LockRecord(RecordToLock);
  if (!remote && (changed || PerformChangeDetection())) Resynchronize();
}

// The server is asked first, so if the exchange throws, the local entry for the lock stays.
// NoRemoteCall drops only that local entry.
void TDataCursor::UnlockRecord(std::int32_t RecordToUnlock, bool NoRemoteCall) {
  if (TakesNoLocks()) return;
  if (IsRemote() && !NoRemoteCall) {
    TCursorRequest request(*this, REQUEST_UNLOCKRECORD);
    request.PackPosition();
    request.PackInt32(RecordToUnlock);
    request.Exchange();
  }
  Table().UnlockRecord(RecordToUnlock);
}

// A local cursor takes the number from the current record's buffer and answers false when it has
// no record; a remote one uses FCurRecordNumber.
bool TDataCursor::RecordIsLocked() const {
  if (TakesNoLocks() || FDataTable == nullptr) return false;
  if (IsRemote()) return FDataTable->RecordIsLocked(FCurRecordNumber);
  if (FCurrentRecord == nullptr) return false;
  return FDataTable->RecordIsLocked(vortaq::GetRecordNo(FCurrentRecord->Buffer()));
}

// For a remote cursor the server must grant the lock before the local table records it. The inner
// braces end the request before that local step.
void TDataCursor::LockTable() {
  if (TakesNoLocks()) return;
  if (IsRemote()) {
    {
      TCursorRequest request(*this, REQUEST_LOCKTABLE);
      request.Exchange();
      request.UnpackCursorInfo();
    }
    Table().LockTable();
    return;
  }
  const bool changed = Table().LockTable();
  if (changed || PerformChangeDetection()) Resynchronize();
}

void TDataCursor::UnlockTable() {
  if (TakesNoLocks()) return;
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_UNLOCKTABLE);
    request.Exchange();
  }
  Table().UnlockTable();
}

bool TDataCursor::TableIsLocked() const {
  if (TakesNoLocks() || FDataTable == nullptr) return false;
  return FDataTable->TableIsLocked();
}

bool TDataCursor::LockSemaphore(std::int32_t SemaphoreToLock) {
  // Nobody else can hold a semaphore of a table opened exclusively.
  if (TakesNoLocks()) return true;
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_LOCKSEMAPHORE);
    request.PackInt32(SemaphoreToLock);
    request.Exchange();
    // A refusal by the server returns before the local table records a semaphore that was not
    // granted.
    if (!request.UnpackBoolean()) return false;
  }
  return Table().LockSemaphore(SemaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  if (TakesNoLocks()) return true;
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_UNLOCKSEMAPHORE);
    request.PackInt32(SemaphoreToUnlock);
    request.Exchange();
    const bool unlocked = request.UnpackBoolean();
    // The local entry is dropped whatever the server answered, but the caller gets the server's
    // answer.
    Table().UnlockSemaphore(SemaphoreToUnlock);
    return unlocked;
  }
  return Table().UnlockSemaphore(SemaphoreToUnlock);
}

// A shared cursor, or a forced flush, writes the table's buffers out. An exclusive cursor without
// ForceFlush normally just moves the header stamps and keeps its changes cached, until
// CachesOvergrown reports that they take too much room.
void TDataCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                               bool ForceIndexHeader, bool ForceBlobHeader) {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_FLUSHBUFFERS);
    // The server reads the flags by position, so this order is part of the request's format.
    for (bool flag : {ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader}) {
      request.PackBoolean(flag);
    }
    request.Exchange();
    return;
  }
  TDataTable& table = Table();
  if (table.InTransaction() && !table.ReadOnly() && TDataTable::CommitBookkeepingTogetherOn()) {
    // In a transaction every way below only moves the stamps: the writes
    // wait for the commit.
    table.UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    SynchLastUpdateStamps();
    return;
  }
  if (!FExclusive || ForceFlush) {
    table.FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
  } else if (table.CachesOvergrown(GatheredWordBytes())) {
    // The operation is whole here: what the caches held for it and before
    // goes out through the journal, and they shrink back.
    table.FlushBuffers(true, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
  } else {
    table.UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  }
  // Each way above has moved the table's stamps, so the cursor's own copy has to follow before
  // returning.
  SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_FLUSHOSBUFFERS);
    request.Exchange();
    return;
  }
  Table().FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  if (IsRemote()) return;
  Table().FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

// A closed table counts as 0. A remote cursor gets the sum in one request, since the three part
// sizes below can be asked only of a local cursor.
std::int64_t TDataCursor::TableSize() {
  if (!FIsOpen) return 0;
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_TABLESIZE);
    request.Exchange();
    return request.UnpackInt64();
  }
  return DataFileSize() + IndexFileSize() + BlobFileSize();
}

std::int64_t TDataCursor::DataFileSize() const {
  RequireLocal();
  return Table().DataFileSize();
}

std::int64_t TDataCursor::IndexFileSize() const {
  RequireLocal();
  return Table().IndexFileSize();
}

std::int64_t TDataCursor::BlobFileSize() const {
  RequireLocal();
  return Table().BlobFileSize();
}

// The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order. With
// FReadAheadBlocks at 8, a ReadAheadBuffers of 4 gives 4, and 0 gives 1.
std::int32_t TDataCursor::GetBlobReadAheadCount(std::int32_t ReadAheadBuffers) {
  return std::clamp(FReadAheadBlocks, 1, std::max(ReadAheadBuffers, 1));
}

}  // namespace vortaq
