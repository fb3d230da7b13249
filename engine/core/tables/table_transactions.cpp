// A table's part in its directory's transactions: joining, gathering its
// writes for the commit and ending it, dropping them at rollback. The
// directory decides the order, holds the write ranges and commits the
// tables' journals as one (core/directories/transactions.cpp).
#include <exception>

#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"

namespace vortaq {

namespace {

// Runs every release, passing the first failure on after all of them.
template <class... TRelease>
void ReleaseAll(TRelease&&... Release) {
  std::exception_ptr failure;
  auto run = [&](auto& Step) {
    try {
      Step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  (run(Release), ...);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TDataTable::StartTransaction(TTransactionKind Kind) {
  if (FReadOnly || FInTransaction) return;
  if (!IsRemote()) {
    // Nothing of an exclusive table may wait in its caches across the start.
    if (FExclusive) FlushBuffers(false, false, false, false, false);
    if (FDataTableLocks != nullptr) {
      // In a full transaction the directory's lock already holds the byte.
      const bool newLock = Kind == TTransactionKind::Full || FDataTableLocks->TransLock();
      if (newLock) PerformChangeDetection();
    }
  }
  FInTransaction = true;
}

TTableJournal* TDataTable::GatherCommit() {
  if (FReadOnly || !FInTransaction || IsRemote()) return nullptr;
  DoHeldBackWords();
  if (!JournalWanted()) return nullptr;
  GatherWrites(false, false, false);
  return FJournal.ImageCount() > 0 ? &FJournal : nullptr;
}

void TDataTable::EndCommit(bool ForceFlush, bool ReleaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  // Out of the transaction, so that the writes below reach the files.
  FInTransaction = false;
  if (!IsRemote()) {
    try {
      // A table without a journal (in memory, temporary) writes now.
      if (!JournalWanted()) {
        WriteFiles(false, false, false,
                   ForceFlush || FDataDirectory.DataSession().ForceBufferFlush());
      } else {
        // The group's journals are applied (EndCommit follows them).
        FDataFile->HeaderCommitted();
      }
      if (ReleaseLocks) {
        if (FDataFile->IsOpen()) FDataFile->AdjustBuffers();
        if (FIndexFile->IsOpen()) FIndexFile->AdjustBuffers();
        if (BlobFileInUse()) FBlobFile->AdjustBuffers();
      }
    } catch (...) {
      if (ReleaseLocks) {
        try {
          UnlockAll(true);
        } catch (...) {
        }
      } else {
        FInTransaction = true;
      }
      throw;
    }
  }
  if (!ReleaseLocks) FInTransaction = true;
  UnlockAll(true);
}

void TDataTable::RollbackTransaction(TTransactionKind Kind) {
  if (FReadOnly || !FInTransaction) return;
  DropHeldBackWords();
  FInTransaction = false;
  if (IsRemote()) {
    UnlockAll(true);
    return;
  }
  TDataTableLocks* const ownLocks =
      Kind == TTransactionKind::Restricted ? FDataTableLocks : nullptr;
  ReleaseAll([&] { FreeBuffers(true, true, false); }, [&] { UnlockAll(true); },
             [&] {
               if (ownLocks != nullptr) ownLocks->TransUnlock();
             });
}

}  // namespace vortaq
