// Transactions of a database directory and of its tables. The rules (T1 to
// T10) stand in data_directory.h.
//
// States of a directory:
//
//   idle --Start(list)--> restricted --Commit(release) / Rollback--> idle
//   idle --Start()------> full ------Commit(release) / Rollback--> idle
//   a transaction --Commit(keep locks)--> the same transaction
//   a transaction --Start--> unchanged;   idle --Commit / Rollback--> idle
//   a transaction --Commit that fails--> idle, CommitFailed until the
//   next Start or Rollback (T9)
//
// A table joins at the directory's start (or, in a full transaction, when
// it is opened) and leaves at its commit or rollback.
#include <algorithm>
#include <exception>
#include <utility>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/locks/lock_file.h"
#include "core/sessions/remote_client.h"
#include "core/tables/data_table.h"
#include "core/tables/journal_group.h"
#include "core/tables/table_journal.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

// Servers from this version take the list of a restricted transaction.
constexpr std::int32_t kRestrictedTransactionVersion = 40600;

// Lock order: tables without a slot first, then by slot, ascending.
bool LockOrderBefore(const TDataTable* Table1, const TDataTable* Table2) {
  const TDataTableLocks* locks1 = Table1->DataTableLocks();
  const TDataTableLocks* locks2 = Table2->DataTableLocks();
  if (locks1 == nullptr || locks2 == nullptr) return locks1 == nullptr && locks2 != nullptr;
  return locks1->TableID() < locks2->TableID();
}

}  // namespace

// --- Directory ---------------------------------------------------------------------

void TDataDirectory::StartTransaction(bool NoRemoteCall,
                                      const std::vector<std::string>* TablesList) {
  if (FReadOnly || FInTransaction) return;
  FCommitFailed = false;
  if (IsRemote() && !NoRemoteCall) {
    TRemoteRequest request(*FDataSession, REQUEST_STARTTRANS);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    if (RemoteEngineVersion() >= kRestrictedTransactionVersion) {
      const std::size_t count = TablesList == nullptr ? 0 : TablesList->size();
      request.PackInt32(static_cast<std::int32_t>(count));
      for (std::size_t i = 0; i < count; ++i) request.PackText((*TablesList)[i]);
    }
    request.Exchange(this);
  }

  if (TablesList != nullptr && !TablesList->empty()) {
    FRestrictedTransaction = true;
    FTransactionDataTableList.clear();
    try {
      // A named table that no cursor has open takes part all the same,
      // under the name the list compares.
      for (const std::string& name : *TablesList) {
        if (!DataTableExists(name, true, false)) {
          const std::string listed = ListedTableName(name, false);
          OpenDataTable(listed, listed, {.IsSystemOpen = true});
        }
      }
      for (const auto& table : FDataTableList) {
        for (const std::string& name : *TablesList) {
          if (AnsiCompareText(TrimText(ListedTableName(name, false)),
                              TrimText(table->TableName())) == 0) {
            FTransactionDataTableList.push_back(table.get());
            break;
          }
        }
      }
      std::stable_sort(FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
                       LockOrderBefore);
      for (TDataTable* table : FTransactionDataTableList) {
        table->StartTransaction(TTransactionKind::Restricted);
      }
    } catch (...) {
      for (auto table = FTransactionDataTableList.rbegin();
           table != FTransactionDataTableList.rend(); ++table) {
        try {
          (*table)->RollbackTransaction(TTransactionKind::Restricted);
        } catch (...) {
        }
      }
      FTransactionDataTableList.clear();
      FInTransaction = false;
      // The tables opened for the transaction close again.
      try {
        CloseUnusedTables();
      } catch (...) {
      }
      throw;
    }
    FInTransaction = true;
    return;
  }

  FRestrictedTransaction = false;
  if (!IsRemote()) FLocks->TransLockDataDirectory();
  try {
    for (const auto& table : FDataTableList) table->StartTransaction(TTransactionKind::Full);
  } catch (...) {
    for (const auto& table : FDataTableList) {
      try {
        table->RollbackTransaction(TTransactionKind::Full);
      } catch (...) {
      }
    }
    if (!IsRemote()) {
      try {
        FLocks->TransUnlockDataDirectory();
      } catch (...) {
      }
    }
    FInTransaction = false;
    throw;
  }
  FInTransaction = true;
}

void TDataDirectory::CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall) {
  if (FReadOnly || !FInTransaction) return;
  if (IsRemote() && !NoRemoteCall) {
    TRemoteRequest request(*FDataSession, REQUEST_COMMITTRANS);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.PackBoolean(ReleaseLocks);
    request.PackBoolean(ForceFlush);
    try {
      request.Exchange(this);
    } catch (const EVORTAQEngineError& e) {
      if (request.Answered()) EndRefusedCommit(e.ErrorCode());
      throw;
    }
  }

  // The tables, last to first (descending lock order).
  std::vector<TDataTable*> tables;
  if (FRestrictedTransaction) {
    tables.assign(FTransactionDataTableList.rbegin(), FTransactionDataTableList.rend());
  } else {
    for (auto table = FDataTableList.rbegin(); table != FDataTableList.rend(); ++table) {
      tables.push_back(table->get());
    }
  }
  // The write ranges of every table before anything is written (T3, T4);
  // one refused leaves the transaction as it was.
  std::vector<TDataTableLocks*> ranges;
  auto releaseRanges = [&] {
    std::exception_ptr failure;
    for (TDataTableLocks* locks : ranges) {
      try {
        locks->WriteUnlock(false);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    ranges.clear();
    if (!FRestrictedTransaction && !IsRemote()) {
      try {
        FLocks->TransWriteUnlockDataDirectory();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  };
  if (!IsRemote()) {
    if (FRestrictedTransaction) {
      try {
        for (TDataTable* table : tables) {
          TDataTableLocks* locks = table->DataTableLocks();
          if (locks == nullptr || locks->LockStates().Contains(lsWriteLocked)) continue;
          locks->WriteLock(false);
          ranges.push_back(locks);
        }
      } catch (...) {
        try {
          releaseRanges();
        } catch (...) {
        }
        throw;
      }
    } else {
      FLocks->TransWriteLockDataDirectory();
    }
  }

  // Every table's writes, committed as one (T8); a failure ends the
  // transaction rolled back, nothing of it on the files.
  std::vector<TTableJournal*> journals;
  try {
    for (TDataTable* table : tables) {
      if (TTableJournal* journal = table->GatherCommit()) journals.push_back(journal);
    }
    TJournalGroup::Commit(journals, ForceFlush || FDataSession->ForceBufferFlush());
  } catch (...) {
    for (TTableJournal* journal : journals) journal->Clear();
    try {
      releaseRanges();
    } catch (...) {
    }
    try {
      RollbackTransaction(true);
    } catch (...) {
    }
    FCommitFailed = !FInTransaction;
    throw;
  }

  std::exception_ptr failure;
  auto run = [&](const auto& Step) {
    try {
      Step();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  for (TDataTable* table : tables) run([&] { table->EndCommit(ForceFlush, ReleaseLocks); });
  run(releaseRanges);
  if (ReleaseLocks && !IsRemote()) {
    if (FRestrictedTransaction) {
      for (TDataTable* table : tables) {
        if (TDataTableLocks* locks = table->DataTableLocks()) run([&] { locks->TransUnlock(); });
      }
    } else {
      run([&] { FLocks->TransUnlockDataDirectory(); });
    }
  }
  if (ReleaseLocks) {
    FInTransaction = false;
    FTransactionDataTableList.clear();
    run([&] { CloseUnusedTables(); });
  }
  if (failure) {
    FCommitFailed = !FInTransaction;
    std::rethrow_exception(failure);
  }
}

void TDataDirectory::RollbackTransaction(bool NoRemoteCall) {
  // The rollback that follows a failed commit finds nothing left to undo,
  // but the server forgets the failure too (T10).
  const bool commitFailed = std::exchange(FCommitFailed, false);
  if (FReadOnly || (!FInTransaction && !commitFailed)) return;
  if (IsRemote() && !NoRemoteCall) {
    TRemoteRequest request(*FDataSession, REQUEST_ROLLBACKTRANS);
    request.PackInt32(static_cast<std::int32_t>(FRemoteID));
    request.Exchange(this);
  }
  if (!FInTransaction) return;

  // Every table is rolled back, whatever one of them raises; the first
  // failure is passed on at the end.
  std::exception_ptr failure;
  const TTransactionKind kind =
      FRestrictedTransaction ? TTransactionKind::Restricted : TTransactionKind::Full;
  auto rollBack = [&](TDataTable* Table) {
    try {
      Table->RollbackTransaction(kind);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  if (FRestrictedTransaction) {
    for (auto table = FTransactionDataTableList.rbegin(); table != FTransactionDataTableList.rend();
         ++table) {
      rollBack(*table);
    }
  } else {
    for (auto table = FDataTableList.rbegin(); table != FDataTableList.rend(); ++table) {
      rollBack(table->get());
    }
    if (!IsRemote()) {
      try {
        FLocks->TransUnlockDataDirectory();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
  }
  FInTransaction = false;
  FTransactionDataTableList.clear();
  try {
    CloseUnusedTables();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
  if (FInTransaction) CommitTransaction(true, true, false);
}

void TDataDirectory::EndRefusedCommit(std::uint16_t Code) {
  if (!FInTransaction || Code == VORTAQ_WRITELOCK || Code == VORTAQ_TRANSLOCK) return;
  try {
    RollbackTransaction(true);
  } catch (...) {
  }
  FCommitFailed = !FInTransaction;
}

}  // namespace vortaq
