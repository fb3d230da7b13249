// Record, table and semaphore locks, the table's lock-file locks and change
// detection, between sessions of one process and between processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_table.h"
#include "library/os/locks.h"
#include "files/files_test_support.h"
#include "support/directory_fakes.h"
#include "support/raised.h"
#include "support/table_builders.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace table_locks_test {

using testing::AppendCustomer;
using testing::CustomerCode;
using testing::CustomerFields;
using testing::CustomerIndexes;
using testing::CustomerSettings;
using testing::OtherProcessCanLock;
using testing::Raised;
using testing::TempFolder;
using testing::TFakeDirectory;
using testing::TRaised;

// One session with its directory and the shared table open in it.
struct TSession {
  std::unique_ptr<TFakeDirectory> directory;
  std::unique_ptr<TDataTable> table;
  TDataTable* operator->() const { return table.get(); }
  TDataTable& operator*() const { return *table; }
};

// Rewrites record Number's code as a cursor does, under the write lock.
void ChangeCode(TDataTable& Table, std::int32_t Number, std::int32_t Code) {
  Table.WriteLockTable();
  TRecord* record = nullptr;
  Table.GetRecord(nullptr, Number, false, 0, record);
  StoreLE32(record->Buffer() + CustomerFields(false)[0].Offset + 1,
            static_cast<std::uint32_t>(Code));
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.FlushBuffers(false, false, false, false, false);
  Table.WriteUnlockTable();
}

// Appends under the table's write lock and writes at once, as a shared
// table's cursor does.
std::int32_t AppendShared(TDataTable& Table, std::int32_t Code) {
  Table.WriteLockTable();
  const std::int32_t number = AppendCustomer(Table, Code, "registro");
  Table.FlushBuffers(false, false, false, false, false);
  Table.WriteUnlockTable();
  return number;
}

class TableLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    Configure(engine_);
    // The table, made and closed: nothing of it stays open in this process,
    // so the tests may fork.
    TFakeDirectory maker(engine_, folder_.Engine());
    TDataTable table(maker);
    table.SetTableName("Clientes");
    table.SetExclusive(true);
    const std::vector<TFieldDefinition> fields = CustomerFields(true);
    const std::array<TIndexDefinition, 32> indexes = CustomerIndexes();
    table.CreateTable(CustomerSettings(fields, indexes), false);
    for (std::int32_t code = 1; code <= 3; ++code) AppendCustomer(table, code, "inicial");
    table.CloseTable(true, false);
  }

  static void Configure(TDataEngine& Engine) {
    Engine.Initialize("vortaq.lck");
    Engine.SetReadLockRetries(2);
    Engine.SetReadLockWaitTime(1);
    Engine.SetWriteLockRetries(2);
    Engine.SetWriteLockWaitTime(1);
    Engine.SetTransLockRetries(2);
    Engine.SetTransLockWaitTime(1);
  }

  // A session of Engine with the table open, shared; refused locks are
  // tried once more after 1 ms.
  TSession Open(TDataEngine& Engine) {
    TSession s;
    s.directory = std::make_unique<TFakeDirectory>(Engine, folder_.Engine());
    s.directory->session.SetLockRetries(1);
    s.directory->session.SetLockWait(1);
    s.directory->OpenLocks();
    s.table = std::make_unique<TDataTable>(*s.directory);
    s.table->SetTableName("Clientes");
    s.table->OpenTable(false, true);
    return s;
  }
  TSession Open() { return Open(engine_); }

  std::string DataFile() { return folder_.System("Clientes.dat"); }
  std::string LockFile() { return folder_.System("vortaq.lck"); }
  std::int64_t RecordByte(std::int64_t N) { return engine_.RecordLockByte() - N; }
  std::int64_t SemaphoreByte(std::int64_t N) { return engine_.SemaphoreLockByte() - N; }

  TempFolder folder_;
  TDataEngine engine_;
};

TEST_F(TableLocks, RecordZeroOrARecordHeldAlreadyCannotBeLocked) {
  TSession a = Open();
  for (const std::int32_t record :
       {0, -1, static_cast<std::int32_t>(engine_.RecordLockRange()) + 1}) {
    const TRaised r = Raised([&] { a->LockRecord(record); });
    EXPECT_EQ(r.code, VORTAQ_RECLOCKFAILED) << record;
    EXPECT_EQ(r.table, "Clientes");
    EXPECT_EQ(r.database, "Loja");
  }
  EXPECT_FALSE(a->LockRecord(2));
  EXPECT_EQ(Raised([&] { a->LockRecord(2); }).code, VORTAQ_RECLOCKFAILED);
  EXPECT_TRUE(a->RecordIsLocked(2));
  EXPECT_FALSE(a->RecordIsLocked(0));
  EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(2), 1));
  EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(3), 1));
  a->UnlockRecord(2);
  EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(2), 1));
  EXPECT_EQ(Raised([&] { a->UnlockRecord(2); }).code, VORTAQ_UNLOCKFAILED);
  EXPECT_EQ(Raised([&] { a->UnlockTable(); }).code, VORTAQ_UNLOCKFAILED);
}

TEST_F(TableLocks, ARecordLockLeavesTheReadLockHeldAndIsRefusedToAnotherSession) {
  TSession a = Open();
  TSession b = Open();
  EXPECT_FALSE(a->LockRecord(2));
  EXPECT_EQ(a->DataTableLocks()->LockStates(), TLockStates{lsReadLocked});
  a->ReadUnlockTable();
  const TRaised r = Raised([&] { b->LockRecord(2); });
  EXPECT_EQ(r.code, VORTAQ_RECLOCKFAILED);
  // The waiting session's read lock went with the failure.
  EXPECT_TRUE(b->DataTableLocks()->LockStates().Empty());
  EXPECT_FALSE(b->CheckForRecordLock(2));
  EXPECT_FALSE(b->LockRecord(3));
  b->ReadUnlockTable();
  a->UnlockRecord(2);
  EXPECT_FALSE(b->LockRecord(2));
  b->ReadUnlockTable();
}

TEST_F(TableLocks, UnderStrictChangeDetectionTheCursorTakesTheReadLockItself) {
  TSession a = Open();
  a.directory->session.SetStrictChangeDetection(true);
  EXPECT_FALSE(a->LockRecord(2));
  EXPECT_TRUE(a->DataTableLocks()->LockStates().Empty());
}

TEST_F(TableLocks, TheTableLockCoversEveryRecord) {
  TSession a = Open();
  TSession b = Open();
  EXPECT_FALSE(a->LockTable());
  EXPECT_TRUE(a->TableIsLocked());
  EXPECT_FALSE(a->LockRecord(3));  // nothing to take
  EXPECT_FALSE(a->CheckForRecordLock(3));
  a->UnlockRecord(3);  // nothing to release
  EXPECT_EQ(Raised([&] { a->LockTable(); }).code, VORTAQ_LOCKED);
  EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(1), 1));
  EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(engine_.RecordLockRange()), 1));
  EXPECT_TRUE(OtherProcessCanLock(DataFile(), SemaphoreByte(1), 1));
  EXPECT_EQ(Raised([&] { b->LockRecord(3); }).code, VORTAQ_RECLOCKFAILED);
  const TRaised r = Raised([&] { b->LockTable(); });
  EXPECT_EQ(r.code, VORTAQ_LOCKED);
  EXPECT_EQ(r.table, "Clientes");
  a->UnlockTable();
  EXPECT_FALSE(a->TableIsLocked());
  EXPECT_FALSE(b->LockTable());
  // Record locks, held or kept, keep the table lock out.
  EXPECT_EQ(Raised([&] { a->LockRecord(1); }).code, VORTAQ_RECLOCKFAILED);
  b->UnlockTable();
  a->LockRecord(1);
  a->ReadUnlockTable();
  EXPECT_EQ(Raised([&] { a->LockTable(); }).code, VORTAQ_LOCKED);
  a->SetInTransaction(true);
  a->UnlockRecord(1);
  EXPECT_EQ(Raised([&] { a->LockTable(); }).code, VORTAQ_LOCKED);
}

TEST_F(TableLocks, InATransactionUnlockedLocksAreKeptUntilItEnds) {
  TSession a = Open();
  TSession b = Open();
  a->SetInTransaction(true);
  a->LockRecord(2);
  a->ReadUnlockTable();
  a->UnlockRecord(2);
  EXPECT_FALSE(a->CheckForRecordLock(2));
  EXPECT_TRUE(a->CheckForTransactionRecordLock(2));
  EXPECT_FALSE(a->RecordIsLocked(2));
  EXPECT_EQ(Raised([&] { b->LockRecord(2); }).code, VORTAQ_RECLOCKFAILED);
  // Taken again in the same transaction: no new byte, no wait.
  EXPECT_FALSE(a->LockRecord(2));
  EXPECT_TRUE(a->CheckForRecordLock(2));
  EXPECT_FALSE(a->CheckForTransactionRecordLock(2));
  a->UnlockRecord(2);
  // The commit: out of the transaction, the kept locks go.
  a->SetInTransaction(false);
  a->UnlockAll(true);
  EXPECT_FALSE(a->CheckForTransactionRecordLock(2));
  EXPECT_FALSE(b->LockRecord(2));
  b->ReadUnlockTable();
  b->UnlockRecord(2);

  a->SetInTransaction(true);
  a->LockTable();
  a->UnlockTable();
  EXPECT_FALSE(a->TableIsLocked());
  EXPECT_TRUE(a->TransactionTableLock());
  EXPECT_EQ(Raised([&] { b->LockRecord(3); }).code, VORTAQ_RECLOCKFAILED);
  EXPECT_FALSE(a->LockRecord(3));  // the kept table lock still covers it
  a->SetInTransaction(false);
  a->UnlockAll(true);
  EXPECT_FALSE(a->TransactionTableLock());
  EXPECT_FALSE(b->LockRecord(3));
}

// The commit releases the locks kept for the transaction in rounds of
// many, or one by one with that turned off: the same locks go, for this
// process and others, and those the cursor still holds stay. The same
// with the lean lock bitmaps on and off, and with the rounds' bits taken
// and cleared together or one by one.
TEST_F(TableLocks, TheCommitReleasesEveryKeptRecordLockAndNoOther) {
  std::vector<std::int32_t> kept;
  for (std::int32_t r = 1; r <= 1500; ++r) {
    if (r != 700) kept.push_back(r);
  }
  kept.push_back(8193);
  kept.push_back(100000);
  const std::int32_t held = 700;  // the cursor's, locked in the transaction
  const std::int32_t samples[] = {1, 511, 512, 513, 1024, 1500, 8193, 100000};
  for (const int way : {0, 1, 2, 3, 4, 6}) {
    const bool together = way % 2 == 0;
    const bool lean = way % 4 < 2;
    const bool bookkeeping = way < 4;
    SCOPED_TRACE(std::string(together ? "together" : "one by one") + (lean ? ", lean" : "") +
                 (bookkeeping ? "" : ", bits one by one"));
    TDataTable::SetUnlockRecordsTogether(together);
    TDataTable::SetLeanRecordLocks(lean);
    TDataTable::SetCommitBookkeepingTogether(bookkeeping);
    TSession a = Open();
    TSession b = Open();
    b.directory->session.SetLockRetries(0);
    a->SetInTransaction(true);
    for (const std::int32_t r : kept) {
      a->LockRecord(r);
      a->ReadUnlockTable();
      a->UnlockRecord(r);
    }
    a->LockRecord(held);
    a->ReadUnlockTable();
    for (const std::int32_t r : samples) {
      EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(r), 1)) << r;
      EXPECT_EQ(Raised([&] { b->LockRecord(r); }).code, VORTAQ_RECLOCKFAILED) << r;
    }
    a->SetInTransaction(false);
    a->UnlockAll(true);
    for (const std::int32_t r : kept) {
      ASSERT_FALSE(a->CheckForTransactionRecordLock(r) || a->CheckForRecordLock(r)) << r;
    }
    EXPECT_TRUE(a->RecordIsLocked(held));
    EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(held), 1));
    EXPECT_EQ(Raised([&] { b->LockRecord(held); }).code, VORTAQ_RECLOCKFAILED);
    for (const std::int32_t r : samples) {
      EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(r), 1)) << r;
    }
    for (const std::int32_t r : kept) {
      ASSERT_EQ(Raised([&] { b->LockRecord(r); }).code, 0) << r;
      b->ReadUnlockTable();
    }
    b->UnlockAll(false);
    a->UnlockAll(false);
    EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(held), 1));
    EXPECT_FALSE(b->LockTable());
    b->UnlockTable();
  }
  TDataTable::SetUnlockRecordsTogether(true);
  TDataTable::SetLeanRecordLocks(true);
  TDataTable::SetCommitBookkeepingTogether(true);
}

// A record moves between the held and the kept bitmap, never in both, and
// its byte stays while it is in either, for records on both sides of the
// steps the lean bitmaps grow by; an explicit release after the
// transaction lets a kept record go, a rollback the rest.
TEST_F(TableLocks, HeldAndKeptRecordsAreTheSameWithLeanBitmapsOnAndOff) {
  const std::int32_t records[] = {1, 4095, 4096, 4097, 8192, 8193, 12289, 100000};
  for (const bool lean : {true, false}) {
    SCOPED_TRACE(lean ? "lean" : "plain");
    TDataTable::SetLeanRecordLocks(lean);
    TSession a = Open();
    TSession b = Open();
    b.directory->session.SetLockRetries(0);
    a->SetInTransaction(true);
    for (const std::int32_t r : records) {
      a->LockRecord(r);
      a->ReadUnlockTable();
      EXPECT_TRUE(a->RecordIsLocked(r)) << r;
      EXPECT_FALSE(a->CheckForTransactionRecordLock(r)) << r;
      a->UnlockRecord(r);
      EXPECT_FALSE(a->RecordIsLocked(r)) << r;
      EXPECT_TRUE(a->CheckForTransactionRecordLock(r)) << r;
      EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(r), 1)) << r;
    }
    // Taken again: held, no longer kept; released again: kept.
    a->LockRecord(4096);
    EXPECT_TRUE(a->RecordIsLocked(4096));
    EXPECT_FALSE(a->CheckForTransactionRecordLock(4096));
    EXPECT_EQ(Raised([&] { a->LockRecord(4096); }).code, VORTAQ_RECLOCKFAILED);
    a->UnlockRecord(4096);
    a->LockRecord(8193);  // still held at the end of the transaction
    a->SetInTransaction(false);
    // Kept: released by an explicit unlock out of the transaction.
    a->UnlockRecord(4097);
    EXPECT_FALSE(a->CheckForTransactionRecordLock(4097));
    EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(4097), 1));
    EXPECT_EQ(Raised([&] { a->UnlockRecord(4097); }).code, VORTAQ_UNLOCKFAILED);
    // Held: released the same way, and only that record.
    a->UnlockRecord(8193);
    EXPECT_FALSE(a->RecordIsLocked(8193));
    EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(8193), 1));
    EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(4096), 1));
    // The rest as a rollback lets them go.
    a->SetInTransaction(true);
    a->RollbackTransaction(TTransactionKind::Restricted);
    for (const std::int32_t r : records) {
      EXPECT_FALSE(a->CheckForTransactionRecordLock(r) || a->CheckForRecordLock(r)) << r;
      EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(r), 1)) << r;
      ASSERT_EQ(Raised([&] { b->LockRecord(r); }).code, 0) << r;
      b->ReadUnlockTable();
    }
    b->UnlockAll(false);
  }
  TDataTable::SetLeanRecordLocks(true);
}

TEST_F(TableLocks, RecordsBeyondTheFirstBitmapAreLockedLikeAnyOther) {
  TSession a = Open();
  a->LockRecord(100000);
  a->LockRecord(8193);
  EXPECT_TRUE(a->RecordIsLocked(100000));
  EXPECT_FALSE(OtherProcessCanLock(DataFile(), RecordByte(100000), 1));
  a->UnlockAll(false);
  EXPECT_FALSE(a->RecordIsLocked(100000));
  EXPECT_FALSE(a->RecordIsLocked(8193));
  EXPECT_TRUE(OtherProcessCanLock(DataFile(), RecordByte(100000), 1));
}

// Records locked ahead of a walk: their bytes are held for no cursor until
// a lock takes them, in the walk's order or not, and the rest go with
// ReleaseRecordsAhead, the table lock or the close. A run stops at the
// first byte held already, by another session or by this table itself.
TEST_F(TableLocks, RecordsLockedAheadAreHeldForNoCursorUntilTakenOrReleased) {
  TSession a = Open();
  TSession b = Open();
  const auto otherCanLock = [&](std::int32_t Record) {
    return OtherProcessCanLock(DataFile(), RecordByte(Record), 1);
  };
  EXPECT_FALSE(b->LockRecord(7));
  b->ReadUnlockTable();
  const std::int32_t run[] = {3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(a->LockRecord(2, run, std::size(run)));
  EXPECT_TRUE(a->CheckForRecordLock(2));
  for (const std::int32_t r : {3, 4, 5, 6}) {
    EXPECT_TRUE(a->HoldsAhead(r)) << r;
    EXPECT_FALSE(a->RecordIsLocked(r)) << r;
    EXPECT_FALSE(otherCanLock(r)) << r;
  }
  EXPECT_FALSE(a->HoldsAhead(7));  // b's
  EXPECT_FALSE(a->HoldsAhead(8));  // after the refused one
  EXPECT_TRUE(otherCanLock(8));
  EXPECT_EQ(Raised([&] { b->LockRecord(4); }).code, VORTAQ_RECLOCKFAILED);
  // Taken out of the walk's order, and in it: no byte taken anew.
  a.directory->session.SetLockRetries(0);
  EXPECT_FALSE(a->LockRecord(4));
  EXPECT_FALSE(a->LockRecord(3));
  EXPECT_TRUE(a->CheckForRecordLock(4));
  EXPECT_FALSE(a->HoldsAhead(4));
  EXPECT_TRUE(a->HoldsAhead(5));
  EXPECT_EQ(a->ReleaseRecordsAhead(), 2u);
  for (const std::int32_t r : {5, 6}) EXPECT_TRUE(otherCanLock(r)) << r;
  for (const std::int32_t r : {2, 3, 4}) EXPECT_FALSE(otherCanLock(r)) << r;
  EXPECT_EQ(a->ReleaseRecordsAhead(), 0u);

  // A run meets a record the table keeps for its transaction.
  a->SetInTransaction(true);
  EXPECT_FALSE(a->LockRecord(31));
  a->UnlockRecord(31);
  const std::int32_t kept[] = {31, 32};
  EXPECT_FALSE(a->LockRecord(30, kept, std::size(kept)));
  EXPECT_FALSE(a->HoldsAhead(31));
  EXPECT_FALSE(a->HoldsAhead(32));
  EXPECT_FALSE(a->LockRecord(31));
  EXPECT_TRUE(a->CheckForRecordLock(31));
  a->UnlockRecord(30);
  a->UnlockRecord(31);
  a->SetInTransaction(false);
  a->UnlockAll(true);
  for (const std::int32_t r : {2, 3, 4}) a->UnlockRecord(r);
  a->ReadUnlockTable();

  // The table lock lets bytes held ahead go first; so does the close.
  const std::int32_t next[] = {11, 12};
  EXPECT_FALSE(a->LockRecord(10, next, std::size(next)));
  a->UnlockRecord(10);
  a->ReadUnlockTable();
  b->UnlockRecord(7);
  a->LockTable();
  a->UnlockTable();
  EXPECT_FALSE(a->HoldsAhead(11));
  const std::int32_t after[] = {21, 22};
  EXPECT_FALSE(a->LockRecord(20, after, std::size(after)));
  EXPECT_TRUE(a->HoldsAhead(21));
  a->ReadUnlockTable();
  a->CloseTable(true, false);
  for (const std::int32_t r : {11, 12, 20, 21, 22}) EXPECT_TRUE(otherCanLock(r)) << r;
}

TEST_F(TableLocks, SemaphoresOneTo1024AreHeldUntilReleasedOrClosed) {
  TSession a = Open();
  TSession b = Open();
  const auto range = static_cast<std::int32_t>(engine_.SemaphoreLockRange());
  EXPECT_FALSE(a->LockSemaphore(0));
  EXPECT_FALSE(a->LockSemaphore(range + 1));
  EXPECT_TRUE(a->LockSemaphore(range));
  EXPECT_TRUE(a->LockSemaphore(1));
  EXPECT_TRUE(a->CheckForSemaphoreLock(1));
  EXPECT_FALSE(OtherProcessCanLock(DataFile(), SemaphoreByte(1), 1));
  EXPECT_FALSE(b->LockSemaphore(1));  // refused after the retries, no error
  EXPECT_TRUE(b->LockSemaphore(2));
  EXPECT_TRUE(a->UnlockSemaphore(1));
  EXPECT_FALSE(a->UnlockSemaphore(1));
  EXPECT_FALSE(a->UnlockSemaphore(0));
  EXPECT_TRUE(b->LockSemaphore(1));
  b->UnlockAllSemaphores();
  EXPECT_FALSE(b->CheckForSemaphoreLock(1));
  EXPECT_TRUE(OtherProcessCanLock(DataFile(), SemaphoreByte(2), 1));
  a->CloseTable(true, false);
  EXPECT_TRUE(b->LockSemaphore(range));
}

TEST_F(TableLocks, AnotherSessionsChangeIsSeenOnceAndEmptiesTheCaches) {
  TSession a = Open();
  TSession b = Open();
  EXPECT_FALSE(a->ReadLockTable());  // nothing changed since the open
  EXPECT_EQ(CustomerCode(*a, 1), 1);
  EXPECT_FALSE(a->ReadLockTable());  // held already: takes nothing
  a->ReadUnlockTable();
  EXPECT_GT(a->DataFile().BufferCount(), 0);

  // Unchanged: the caches stay.
  EXPECT_FALSE(a->ReadLockTable());
  EXPECT_GT(a->DataFile().BufferCount(), 0);
  a->ReadUnlockTable();

  ChangeCode(*b, 1, 41);
  EXPECT_EQ(CustomerCode(*a, 1), 1);  // the cache, as it was
  EXPECT_TRUE(a->ReadLockTable());
  EXPECT_EQ(a->DataFile().BufferCount(), 0);
  EXPECT_EQ(CustomerCode(*a, 1), 41);
  a->ReadUnlockTable();
  EXPECT_FALSE(a->ReadLockTable());
  a->ReadUnlockTable();

  // An appended record and the new count, through the write lock.
  AppendShared(*b, 99);
  EXPECT_EQ(a->RecordCount(), 3);
  EXPECT_TRUE(a->WriteLockTable());
  EXPECT_EQ(a->RecordCount(), 4);
  a->WriteUnlockTable();
}

TEST_F(TableLocks, ChangesToIndexPagesOrBlobBlocksAloneAreSeenToo) {
  TSession a = Open();
  TSession b = Open();
  TPage* page = nullptr;
  b->WriteLockTable();
  ASSERT_TRUE(b->GetPage(nullptr, 0, b->GetNextFreePageNumber(), page));
  page->SetIsDirty(true);
  b->PutPage(page);
  b->FlushBuffers(false, false, false, false, false);
  b->WriteUnlockTable();
  const std::int32_t pages = b->PhysicalPagesUsed();
  EXPECT_NE(a->PhysicalPagesUsed(), pages);
  EXPECT_TRUE(a->ReadLockTable());
  EXPECT_EQ(a->PhysicalPagesUsed(), pages);
  EXPECT_EQ(a->IndexFile().BufferCount(), 0);
  a->ReadUnlockTable();

  b->WriteLockTable();
  TBlock* block = nullptr;
  ASSERT_TRUE(b->GetBlock(nullptr, b->GetNextFreeBlockNumber(), false, 0, block));
  block->SetIsDirty(true);
  b->PutBlock(block);
  b->FlushBuffers(false, false, false, false, false);
  b->WriteUnlockTable();
  EXPECT_TRUE(a->ReadLockTable());
  EXPECT_EQ(a->PhysicalBlocksUsed(), b->PhysicalBlocksUsed());
  a->ReadUnlockTable();
}

TEST_F(TableLocks, TheTableLockTestsForChangesWhenNoLockFileLockDidSo) {
  TSession a = Open();
  TSession b = Open();
  ChangeCode(*b, 2, 52);
  EXPECT_TRUE(a->LockTable());
  EXPECT_EQ(CustomerCode(*a, 2), 52);
  a->UnlockTable();
  // Inside a read lock the read lock's own test counts.
  ChangeCode(*b, 2, 53);
  EXPECT_TRUE(a->ReadLockTable());
  EXPECT_FALSE(a->LockTable());
  a->UnlockTable();
  a->ReadUnlockTable();
}

TEST_F(TableLocks, InATransactionTheWriteLockTakesOnlyTheTablesRange) {
  TSession a = Open();
  TDataTableLocks& slot = *a->DataTableLocks();
  EXPECT_FALSE(a->WriteLockTable());  // nothing changed
  EXPECT_EQ(slot.LockStates(), (TLockStates{lsWriteLocked, lsTransLocked}));
  a->WriteUnlockTable();
  EXPECT_TRUE(slot.LockStates().Empty());
  slot.TransLock();
  a->SetInTransaction(true);
  EXPECT_FALSE(a->WriteLockTable());
  EXPECT_FALSE(a->ReadLockTable());  // a transaction reads under its own lock
  a->WriteUnlockTable();
  EXPECT_EQ(slot.LockStates(), TLockStates{lsTransLocked});
  a->SetInTransaction(false);
  slot.TransUnlock();
}

TEST_F(TableLocks, ClosingReleasesEveryLockTheTableHolds) {
  TSession a = Open();
  TSession b = Open();
  a->LockRecord(2);
  a->ReadUnlockTable();  // a writer gives up its read lock first
  a->LockSemaphore(5);
  a->WriteLockTable();
  a->CloseTable(true, false);
  EXPECT_FALSE(b->LockRecord(2));
  b->ReadUnlockTable();
  EXPECT_TRUE(b->LockSemaphore(5));
  b->WriteLockTable();
  b->WriteUnlockTable();
  EXPECT_TRUE(OtherProcessCanLock(LockFile(), engine_.TransLockByte() - 4096, 4096));
}

TEST_F(TableLocks, ARemoteTableOnlyMirrorsItsLocks) {
  TFakeDirectory remote(engine_, "");
  remote.session.SetIsRemote(true);
  TDataTable table(remote);
  table.SetTableName("Clientes");
  table.OpenTable(false, false);
  EXPECT_TRUE(table.IsOpen());
  EXPECT_FALSE(table.DataFile().IsOpen());
  EXPECT_FALSE(table.LockRecord(4));
  EXPECT_TRUE(table.RecordIsLocked(4));
  EXPECT_FALSE(table.ReadLockTable());
  table.CloseTable(true, false);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_FALSE(table.RecordIsLocked(4));
}

// --- Between processes --------------------------------------------------------------

// Runs Body in a forked child and ends the child with Body's result (100
// when it raises): a child never returns into the test.
template <typename F>
[[noreturn]] void RunChild(F&& Body) {
  int result = 100;
  try {
    result = Body();
  } catch (const std::exception& e) {
    const std::string text = std::string("child failed: ") + e.what() + "\n";
    (void)!write(2, text.data(), text.size());
  } catch (...) {
  }
  _exit(result);
}

// Reads what a child wrote and waits for it: its exit status.
int Finish(pid_t Child) {
  int status = 0;
  waitpid(Child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Checks that the table holds exactly the codes given, each in one record,
// and that its counts agree.
void ExpectRecords(TDataTable& Table, const std::set<std::int32_t>& Codes) {
  ASSERT_EQ(Table.RecordCount(), static_cast<std::int32_t>(Codes.size()));
  ASSERT_EQ(Table.PhysicalRecordsUsed(), static_cast<std::int32_t>(Codes.size()));
  EXPECT_EQ(Table.DataFileSize(),
            DataHeaderSize(Table.FieldCount()) +
                static_cast<std::int64_t>(Table.RecordSize()) * Table.RecordCount());
  std::set<std::int32_t> found;
  for (std::int32_t n = 1; n <= Table.RecordCount(); ++n) {
    EXPECT_TRUE(found.insert(CustomerCode(Table, n)).second) << "record " << n;
  }
  EXPECT_EQ(found, Codes);
}

// Processes append at once, each under the table's write lock: every record
// lands in a number of its own and the count is the total.
TEST_F(TableLocks, AppendersInSeveralProcessesNeverShareARecordNumber) {
  constexpr int kProcesses = 4;
  constexpr int kAppends = 25;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      RunChild([&] {
        char c;
        (void)!read(go[0], &c, 1);
        TDataEngine engine;
        Configure(engine);
        // Opening reads the headers under the read lock, which waits while
        // the others write.
        engine.SetReadLockRetries(30000);
        engine.SetWriteLockRetries(30000);
        TSession s = Open(engine);
        for (int i = 0; i < kAppends; ++i) AppendShared(*s, 1000 * (k + 1) + i);
        s->CloseTable(true, false);
        return 0;
      });
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t child : children) EXPECT_EQ(Finish(child), 0);

  std::set<std::int32_t> codes{1, 2, 3};
  for (int k = 0; k < kProcesses; ++k) {
    for (int i = 0; i < kAppends; ++i) codes.insert(1000 * (k + 1) + i);
  }
  TSession check = Open();
  ExpectRecords(*check, codes);
}

// The same with sessions of one process on threads of their own: they share
// the file objects, and their locks exclude each other all the same.
TEST_F(TableLocks, AppendersInSeveralSessionsOfOneProcessNeverShareARecordNumber) {
  constexpr int kSessions = 4;
  constexpr int kAppends = 25;
  engine_.SetWriteLockRetries(30000);
  std::vector<TSession> sessions;
  for (int k = 0; k < kSessions; ++k) sessions.push_back(Open());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kSessions; ++k) {
    threads.emplace_back([&, k] {
      try {
        for (int i = 0; i < kAppends; ++i) AppendShared(*sessions[k], 1000 * (k + 1) + i);
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  std::set<std::int32_t> codes{1, 2, 3};
  for (int k = 0; k < kSessions; ++k) {
    for (int i = 0; i < kAppends; ++i) codes.insert(1000 * (k + 1) + i);
  }
  TSession check = Open();
  ExpectRecords(*check, codes);
}

// A process that dies holding locks, killed outright, holds nothing any
// more: its record and its read lock are free at once.
TEST_F(TableLocks, AHolderKilledOutrightReleasesItsLocksAtOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    RunChild([&] {
      TDataEngine engine;
      Configure(engine);
      TSession s = Open(engine);
      s->LockRecord(2);  // leaves the table read lock held
      s->LockSemaphore(7);
      char c = '1';
      (void)!write(ready[1], &c, 1);
      for (;;) pause();
      return 0;
    });
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  TSession a = Open();
  EXPECT_EQ(Raised([&] { a->LockRecord(2); }).code, VORTAQ_RECLOCKFAILED);
  EXPECT_EQ(Raised([&] { a->WriteLockTable(); }).code, VORTAQ_WRITELOCK);
  EXPECT_FALSE(a->LockSemaphore(7));

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // No retries, no waiting: the first attempt must succeed.
  a.directory->session.SetLockRetries(0);
  engine_.SetWriteLockRetries(0);
  EXPECT_FALSE(a->LockRecord(2));
  a->ReadUnlockTable();
  EXPECT_TRUE(a->LockSemaphore(7));
  a->WriteLockTable();
  a->WriteUnlockTable();
  close(ready[0]);
}

// A change written by one process is seen by another at its next lock, and
// what it reads then is the new record.
TEST_F(TableLocks, AChangeWrittenByOneProcessIsSeenByAnother) {
  int ready[2], changed[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(changed), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(changed[1]);
    RunChild([&] {
      TDataEngine engine;
      Configure(engine);
      TSession s = Open(engine);
      int result = 0;
      if (s->ReadLockTable() || CustomerCode(*s, 1) != 1) result = 1;
      s->ReadUnlockTable();
      char c = '1';
      (void)!write(ready[1], &c, 1);
      (void)!read(changed[0], &c, 1);
      if (CustomerCode(*s, 1) != 1) result = 2;  // still the cache
      if (!s->ReadLockTable()) result = 3;
      if (CustomerCode(*s, 1) != 77) result = 4;
      if (s->RecordCount() != 4) result = 5;
      s->ReadUnlockTable();
      return result;
    });
  }
  close(ready[1]);
  close(changed[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  {
    TSession a = Open();
    ChangeCode(*a, 1, 77);
    AppendShared(*a, 88);
  }
  (void)!write(changed[1], &c, 1);
  EXPECT_EQ(Finish(child), 0);
  close(ready[0]);
  close(changed[1]);
}

// --- Many record locks at once --------------------------------------------------------

// Who holds which record, shared by the workers of a test: a worker marks a
// record as its own after locking it and clears the mark before unlocking
// it, so a record granted to two at once shows as a mark that fails.
struct TRecordMarks {
  static constexpr std::int32_t kRecords = 40000;
  std::atomic<std::int32_t> owner[kRecords + 1];
  std::atomic<std::int32_t> arrived;  // workers that reached half way
  std::atomic<std::int32_t> go;       // the half-way stop is over
};

// Locks and unlocks random records of Table for Rounds rounds, some with
// the next few records locked ahead, keeping about Held of them locked, and calls HalfWay after half the rounds. The
// number of marks that failed; the records still held stay locked.
int TakeRandomRecords(TDataTable& Table, std::int32_t Me, TRecordMarks& Marks, int Rounds,
                      std::size_t Held, const std::function<void()>& HalfWay,
                      std::vector<std::int32_t>& Mine) {
  std::mt19937 random(static_cast<unsigned>(Me) * 7919u);
  int failures = 0;
  for (int round = 0; round < Rounds; ++round) {
    if (round == Rounds / 2) HalfWay();
    const auto mark = [&](std::int32_t Record) {
      std::int32_t expected = 0;
      if (!Marks.owner[Record].compare_exchange_strong(expected, Me)) ++failures;
      Mine.push_back(Record);
    };
    if (Mine.size() < Held || random() % 2 == 0) {
      const auto record = static_cast<std::int32_t>(random() % TRecordMarks::kRecords) + 1;
      // Now and then with a few of the next records locked ahead, some of
      // them taken and the rest let go.
      std::int32_t ahead[8];
      std::size_t count = random() % 3 == 0 ? random() % 8 + 1 : 0;
      count = std::min<std::size_t>(count, static_cast<std::size_t>(TRecordMarks::kRecords - record));
      for (std::size_t n = 0; n < count; ++n) ahead[n] = record + 1 + static_cast<std::int32_t>(n);
      // Refused at once: held by another, or by this table already.
      if (Raised([&] { Table.LockRecord(record, ahead, count); }).code != 0) continue;
      Table.ReadUnlockTable();
      mark(record);
      for (std::size_t n = 0; n < count; ++n) {
        if (!Table.HoldsAhead(ahead[n]) || random() % 2 == 0) continue;
        if (Raised([&] { Table.LockRecord(ahead[n]); }).code != 0) {
          ++failures;
          continue;
        }
        Table.ReadUnlockTable();
        mark(ahead[n]);
      }
      Table.ReleaseRecordsAhead();
    } else {
      const std::size_t at = random() % Mine.size();
      const std::int32_t record = Mine[at];
      Mine[at] = Mine.back();
      Mine.pop_back();
      std::int32_t expected = Me;
      if (!Marks.owner[record].compare_exchange_strong(expected, 0)) ++failures;
      if (Raised([&] { Table.UnlockRecord(record); }).code != 0) ++failures;
    }
  }
  return failures;
}

// Releases what TakeRandomRecords left held; the marks that failed.
int ReleaseRecords(TDataTable& Table, std::int32_t Me, TRecordMarks& Marks,
                   const std::vector<std::int32_t>& Mine) {
  int failures = 0;
  for (const std::int32_t record : Mine) {
    std::int32_t expected = Me;
    if (!Marks.owner[record].compare_exchange_strong(expected, 0)) ++failures;
    if (Raised([&] { Table.UnlockRecord(record); }).code != 0) ++failures;
  }
  return failures;
}

// Waits until Done or a minute has passed; false then.
bool WaitFor(const std::function<bool()>& Done) {
  for (int i = 0; i < 60000; ++i) {
    if (Done()) return true;
    usleep(1000);
  }
  return false;
}

// Marks in memory every process of the test shares.
TRecordMarks* SharedMarks() {
  void* memory = mmap(nullptr, sizeof(TRecordMarks), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : new (memory) TRecordMarks{};
}

// Eight processes lock random records of one table, thousands held at once
// between them. Half way they stop; one of them is killed holding its
// records, which must then be granted at once; then the rest go on.
TEST_F(TableLocks, ProcessesHoldingThousandsOfRecordsNeverShareOne) {
  constexpr int kProcesses = 8;
  constexpr int kVictim = 5;
  constexpr int kRounds = 3000;
  constexpr std::size_t kHeld = 1000;
  TRecordMarks* marks = SharedMarks();
  ASSERT_NE(marks, nullptr);
  std::vector<pid_t> children;
  for (int k = 1; k <= kProcesses; ++k) {
    const pid_t child = fork();
    if (child == 0) {
      RunChild([&] {
        TDataEngine engine;
        Configure(engine);
        engine.SetReadLockRetries(30000);
        TSession s = Open(engine);
        s.directory->session.SetLockRetries(0);
        std::vector<std::int32_t> mine;
        int failures = TakeRandomRecords(
            *s, k, *marks, kRounds, kHeld,
            [&] {
              ++marks->arrived;
              if (k == kVictim) {
                for (;;) pause();  // killed here, holding its records
              }
              if (!WaitFor([&] { return marks->go.load() != 0; })) _exit(3);
            },
            mine);
        failures += ReleaseRecords(*s, k, *marks, mine);
        return failures == 0 ? 0 : 1;
      });
    }
    ASSERT_GT(child, 0);
    children.push_back(child);
  }
  if (!WaitFor([&] { return marks->arrived.load() == kProcesses; })) {
    for (const pid_t child : children) kill(child, SIGKILL);
    for (const pid_t child : children) waitpid(child, nullptr, 0);
    FAIL() << "the processes never got half way";
  }
  std::vector<std::int32_t> victims;
  std::size_t held = 0;
  for (std::int32_t r = 1; r <= TRecordMarks::kRecords; ++r) {
    const std::int32_t owner = marks->owner[r].load();
    if (owner != 0) ++held;
    if (owner == kVictim) victims.push_back(r);
  }
  EXPECT_GE(held, 6000u);
  ASSERT_FALSE(victims.empty());

  TSession a = Open();
  a.directory->session.SetLockRetries(0);
  EXPECT_EQ(Raised([&] { a->LockRecord(victims[0]); }).code, VORTAQ_RECLOCKFAILED);
  kill(children[kVictim - 1], SIGKILL);
  waitpid(children[kVictim - 1], nullptr, 0);
  for (const std::int32_t r : victims) {
    EXPECT_EQ(Raised([&] { a->LockRecord(r); }).code, 0) << r;
    a->ReadUnlockTable();
  }
  for (const std::int32_t r : victims) {
    a->UnlockRecord(r);
    marks->owner[r].store(0);
  }
  marks->go.store(1);
  for (int k = 1; k <= kProcesses; ++k) {
    if (k != kVictim) {
      EXPECT_EQ(Finish(children[k - 1]), 0) << "process " << k;
    }
  }
  // All gone: nothing is held, and the table lock is granted.
  EXPECT_FALSE(a->LockTable());
  a->UnlockTable();
  munmap(marks, sizeof(TRecordMarks));
}

// The same between sessions of one process on threads of their own, of one
// engine (which share the data file's handle) and of two.
TEST_F(TableLocks, SessionsHoldingThousandsOfRecordsNeverShareOne) {
  constexpr int kSessions = 6;
  TDataEngine second;
  Configure(second);
  TRecordMarks* marks = SharedMarks();
  ASSERT_NE(marks, nullptr);
  std::vector<TSession> sessions;
  for (int k = 0; k < kSessions; ++k) {
    sessions.push_back(Open(k % 2 == 0 ? engine_ : second));
    sessions.back().directory->session.SetLockRetries(0);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kSessions; ++k) {
    threads.emplace_back([&, k] {
      std::vector<std::int32_t> mine;
      failures += TakeRandomRecords(
          *sessions[k], k + 1, *marks, 2000, 700, [] {}, mine);
      failures += ReleaseRecords(*sessions[k], k + 1, *marks, mine);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(sessions[0]->LockTable());
  sessions[0]->UnlockTable();
  munmap(marks, sizeof(TRecordMarks));
}

// A table lock and record locks of two processes keep each other out,
// either way round.
TEST_F(TableLocks, TheTableLockAndRecordLocksOfTwoProcessesExcludeEachOther) {
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const auto step = [](int Fd) {
    char c = 1;
    (void)!write(Fd, &c, 1);
  };
  const auto await = [](int Fd) {
    char c = 0;
    return read(Fd, &c, 1) == 1;
  };
  const pid_t child = fork();
  if (child == 0) {
    RunChild([&] {
      TDataEngine engine;
      Configure(engine);
      TSession s = Open(engine);
      s.directory->session.SetLockRetries(0);
      s->LockRecord(7);
      s->ReadUnlockTable();
      step(toParent[1]);  // 1: holds record 7
      await(toChild[0]);
      s->UnlockRecord(7);
      step(toParent[1]);  // 2: holds nothing
      await(toChild[0]);
      // 3: the other process holds the table lock.
      const int refused = Raised([&] { s->LockRecord(8); }).code == VORTAQ_RECLOCKFAILED &&
                                  Raised([&] { s->LockTable(); }).code == VORTAQ_LOCKED
                              ? 1
                              : 0;
      step(toParent[1]);
      await(toChild[0]);
      // 4: it let go.
      const int granted = Raised([&] { s->LockRecord(8); }).code == 0 ? 1 : 0;
      return refused == 1 && granted == 1 ? 0 : 1;
    });
  }
  ASSERT_GT(child, 0);
  TSession a = Open();
  ASSERT_TRUE(await(toParent[0]));
  EXPECT_EQ(Raised([&] { a->LockTable(); }).code, VORTAQ_LOCKED);
  EXPECT_FALSE(a->LockRecord(6));  // another record is free
  a->ReadUnlockTable();
  a->UnlockRecord(6);
  step(toChild[1]);
  ASSERT_TRUE(await(toParent[0]));
  EXPECT_FALSE(a->LockTable());
  step(toChild[1]);
  ASSERT_TRUE(await(toParent[0]));
  a->UnlockTable();
  step(toChild[1]);
  EXPECT_EQ(Finish(child), 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

// Two programs of different builds, whose record-lock tables have
// different layouts, on one folder: the one that comes second is refused
// every record and the table lock at once, free ones too, by an error that
// says the table is in use by a program of another version and names that
// program's layout; once the other has gone, it locks as ever.
TEST_F(TableLocks, AProgramOfAnotherLockLayoutIsNamedNotTakenForABusyRecord) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const std::uint32_t theirs = OSLockLayout() + 1;
  const pid_t child = fork();
  if (child == 0) {
    RunChild([&] {
      OSSetLockLayoutForTesting(theirs);
      TDataEngine engine;
      Configure(engine);
      TSession s = Open(engine);
      s->LockRecord(2);
      s->ReadUnlockTable();
      char c = '1';
      (void)!write(ready[1], &c, 1);
      (void)!read(done[0], &c, 1);
      return 0;
    });
  }
  ASSERT_GT(child, 0);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  TSession a = Open();
  const std::string layout = "layout " + std::to_string(theirs);
  for (const std::int32_t record : {2, 3}) {
    SCOPED_TRACE(record);
    try {
      a->LockRecord(record);
      ADD_FAILURE() << "locked";
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_RECLOCKFAILED);
      const std::string message = e.ErrorMessage();
      EXPECT_NE(message.find("in use by a program of another version"), std::string::npos)
          << message;
      EXPECT_NE(message.find(layout), std::string::npos) << message;
    }
    a->ReadUnlockTable();
  }
  try {
    a->LockTable();
    ADD_FAILURE() << "locked";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_LOCKED);
    EXPECT_NE(std::string(e.ErrorMessage()).find(layout), std::string::npos) << e.ErrorMessage();
  }
  (void)!write(done[1], &c, 1);
  EXPECT_EQ(Finish(child), 0);
  EXPECT_FALSE(a->LockRecord(2));
  a->UnlockRecord(2);
  a->ReadUnlockTable();
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace table_locks_test
}  // namespace
}  // namespace vortaq
