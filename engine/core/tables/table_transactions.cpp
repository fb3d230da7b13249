// A table's part in its directory's transactions: joining, writing at
// commit, dropping at rollback. The directory decides the order and holds
// the whole-directory locks (core/directories/transactions.cpp).
#include <exception>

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

void TDataTable::CommitTransaction(TTransactionKind Kind, bool ForceFlush, bool ReleaseLocks) {
  if (FReadOnly || !FInTransaction) return;
  // Out of the transaction, so that the writes below reach the files.
  FInTransaction = false;
  if (!IsRemote()) {
    TDataTableLocks* const ownLocks =
        Kind == TTransactionKind::Restricted ? FDataTableLocks : nullptr;
    if (ownLocks != nullptr) {
      try {
        ownLocks->WriteLock(false);
      } catch (...) {
        FInTransaction = true;
        throw;
      }
    }
    auto release = [&] {
      if (ownLocks == nullptr) return;
      ReleaseAll([&] { ownLocks->WriteUnlock(false); },
                 [&] {
                   if (ReleaseLocks) ownLocks->TransUnlock();
                 });
    };
    try {
      FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
    } catch (...) {
      // The table is out of the transaction (or, keeping its locks, still
      // in it); either way nothing stays locked that the state does not
      // say.
      try {
        release();
      } catch (...) {
      }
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
    if (!ReleaseLocks) FInTransaction = true;
    release();
  } else if (!ReleaseLocks) {
    FInTransaction = true;
  }
  UnlockAll(true);
}

void TDataTable::RollbackTransaction(TTransactionKind Kind) {
  if (FReadOnly || !FInTransaction) return;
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
