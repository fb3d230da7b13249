// The cursor's side of record, table and semaphore locks and of flushing,
// between two sessions of the process (each with its own directory, so
// their byte locks conflict as between processes).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cursor/cursor/record_locks_ahead.h"
#include "support/cursor_fixture.h"

namespace vortaq {
namespace {
namespace cursor_locks_test {

using testing::CatchEngineError;
using testing::ReadSystemFile;

class CursorLocks : public testing::CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    CreateCustomers("clientes");
    TDataSession* other = NewSession();
    otherDirectory = other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  }
  TDataCursor& Open(TDataDirectory* Directory = nullptr, bool Exclusive = false) {
    TDataCursor& c = Cursor("clientes", Directory);
    c.SetExclusive(Exclusive);
    c.OpenCursor();
    return c;
  }

  TDataDirectory* otherDirectory = nullptr;
};

TEST_F(CursorLocks, ExclusiveCursorsTakeNoLocks) {
  TDataCursor& c = Open(nullptr, true);
  for (int i = 0; i < 3; ++i) Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
  c.LockRecord(2);
  c.LockTable();
  c.ReadLockTable();
  EXPECT_FALSE(c.RecordIsLocked());
  EXPECT_FALSE(c.TableIsLocked());
  EXPECT_FALSE(c.DataTable()->RecordIsLocked(2));
  EXPECT_TRUE(c.LockSemaphore(1));
  EXPECT_TRUE(c.UnlockSemaphore(1));
  c.UnlockRecord(2);  // nothing to release, nothing raised
  c.UnlockTable();
  c.ReadUnlockTable();
}

TEST_F(CursorLocks, RecordLocksBetweenSessions) {
  TDataCursor& mine = Open();
  TDataCursor& theirs = Open(otherDirectory);
  for (int i = 0; i < 3; ++i) Append(mine, [&](std::uint8_t* r) { mine.PutField(2, r, "x"); });
  mine.LockRecord(2);
  mine.ReadUnlockTable();
  EXPECT_TRUE(mine.DataTable()->RecordIsLocked(2));
  EVORTAQEngineError e = CatchEngineError([&] { theirs.LockRecord(2); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_RECLOCKFAILED);
  EXPECT_EQ(e.TableName(), "clientes");
  theirs.ReadUnlockTable();
  // A record lock keeps the table lock out, and the other way round.
  EXPECT_EQ(CatchEngineError([&] { theirs.LockTable(); }).ErrorCode(), VORTAQ_LOCKED);
  theirs.LockRecord(3);
  theirs.ReadUnlockTable();
  mine.UnlockRecord(2);
  EXPECT_EQ(CatchEngineError([&] { mine.UnlockRecord(2); }).ErrorCode(), VORTAQ_UNLOCKFAILED);
  theirs.UnlockRecord(3);
  mine.LockTable();
  EXPECT_TRUE(mine.TableIsLocked());
  EXPECT_EQ(CatchEngineError([&] { theirs.LockRecord(1); }).ErrorCode(), VORTAQ_RECLOCKFAILED);
  theirs.ReadUnlockTable();
  mine.UnlockTable();
  EXPECT_FALSE(mine.TableIsLocked());
}

TEST_F(CursorLocks, TheCurrentRecordsLock) {
  TDataCursor& c = Open();
  TDataCursor& sibling = Open();
  Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
  c.CurrentRecord()->CopyBuffer(Read(c, 1).data());
  EXPECT_FALSE(c.RecordIsLocked());
  c.DataTable()->LockRecord(1);
  c.ReadUnlockTable();
  EXPECT_TRUE(c.RecordIsLocked());
  // The cursors of one directory share the table and see its locks.
  EXPECT_TRUE(sibling.DataTable()->RecordIsLocked(1));
  c.UnlockRecord(1);
  EXPECT_FALSE(c.RecordIsLocked());
}

// A walk in record order within a scope of locks taken ahead: its first
// lock holds the next records' bytes too, kept from another session; a
// walk that passes most of them without locking lets them go at its next
// lock and takes each alone from then on; the scope's end lets go of the
// rest. With the switch off each lock is taken alone.
TEST_F(CursorLocks, AWalkTakesTheNextRecordsLocksAheadAndLetsGoOfThoseItPasses) {
  TDataCursor& mine = Open();
  TDataCursor& theirs = Open(otherDirectory);
  for (int i = 0; i < 200; ++i) Append(mine, [&](std::uint8_t* r) { mine.PutField(2, r, "x"); });
  theirs.DataSession().SetLockRetries(0);
  const auto theirsCanLock = [&](std::int32_t Record) {
    bool locked = true;
    try {
      theirs.LockRecord(Record);
    } catch (const EVORTAQEngineError&) {
      locked = false;
    }
    theirs.ReadUnlockTable();
    if (locked) theirs.UnlockRecord(Record);
    return locked;
  };
  struct TReset {
    ~TReset() { SetRecordLocksAhead(true); }
  } reset;
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "ahead" : "one by one");
    SetRecordLocksAhead(ahead);
    mine.SelectIndex(kPhysicalOrderIndexPos);
    std::vector<std::uint8_t> record(mine.RecordSize());
    {
      const TRecordLocksAheadScope scope(mine, true);
      mine.SetToBegin();
      for (std::int32_t n = 1; n <= 150; ++n) {
        ASSERT_EQ(mine.GetNextRecord(record.data()), 0);
        if (n <= 3 || n == 120) mine.LockRecord(n);
      }
      mine.ReadUnlockTable();
      for (const std::int32_t n : {1, 2, 3, 120}) EXPECT_TRUE(mine.DataTable()->RecordIsLocked(n));
      // Passed: let go at the lock of 120, which took no more after it.
      for (const std::int32_t n : {4, 30, 66, 121, 130}) EXPECT_TRUE(theirsCanLock(n)) << n;
      mine.LockRecord(140);
      mine.ReadUnlockTable();
      EXPECT_TRUE(theirsCanLock(141));
    }
    {
      const TRecordLocksAheadScope scope(mine, true);
      mine.SetToBegin();
      ASSERT_EQ(mine.GetNextRecord(record.data()), 0);
      for (std::int32_t n = 1; n <= 10; ++n) mine.GetNextRecord(record.data());
      mine.LockRecord(11);
      mine.ReadUnlockTable();
      EXPECT_EQ(theirsCanLock(12), !ahead);
      EXPECT_EQ(theirsCanLock(75), !ahead);
      EXPECT_TRUE(theirsCanLock(76));  // past the round
    }
    EXPECT_TRUE(theirsCanLock(12));
    for (const std::int32_t n : {1, 2, 3, 11, 120, 140}) mine.UnlockRecord(n);
  }
}

TEST_F(CursorLocks, Semaphores) {
  TDataCursor& mine = Open();
  TDataCursor& theirs = Open(otherDirectory);
  EXPECT_TRUE(mine.LockSemaphore(1));
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_FALSE(theirs.LockSemaphore(1));
  EXPECT_FALSE(mine.LockSemaphore(0));
  EXPECT_FALSE(mine.LockSemaphore(1025));
  EXPECT_TRUE(mine.UnlockSemaphore(1));
  EXPECT_TRUE(theirs.LockSemaphore(1));
  EXPECT_FALSE(mine.UnlockSemaphore(7));
}

TEST_F(CursorLocks, ExclusiveFlushKeepsDirtyBuffersButMovesTheStamps) {
  TDataCursor& c = Open(nullptr, true);
  const std::string before = ReadSystemFile(folder.System("clientes.dat"));
  const std::int32_t stamp = c.DataTable()->LastDataUpdateStamp();
  c.FlushBuffers(false, false, true, false, false);
  EXPECT_EQ(c.DataTable()->LastDataUpdateStamp(), stamp + 1);
  EXPECT_EQ(ReadSystemFile(folder.System("clientes.dat")), before);
  c.FlushBuffers(true, false, true, false, false);
  EXPECT_NE(ReadSystemFile(folder.System("clientes.dat")), before);
  EXPECT_FALSE(c.PerformChangeDetection());
}

TEST_F(CursorLocks, AWriterDoesNotDetectItsOwnWrites) {
  TDataCursor& writer = Open();
  TDataCursor& reader = Open(otherDirectory);
  session->SetStrictChangeDetection(true);
  sessions.back()->SetStrictChangeDetection(true);
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "ana"); });
  EXPECT_FALSE(writer.PerformChangeDetection());
  writer.PrepareRead();
  writer.ReadUnlockTable();
  EXPECT_FALSE(writer.PerformChangeDetection());
  EXPECT_EQ(reader.TotalRecordCount(), 0);
  reader.PrepareRead();
  reader.ReadUnlockTable();
  EXPECT_EQ(reader.TotalRecordCount(), 1);
  session->SetStrictChangeDetection(false);
}

TEST_F(CursorLocks, ACacheMissAfterAnotherWriteIsReadAgain) {
  TDataCursor& writer = Open(otherDirectory);
  TDataCursor& reader = Open();
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "ana"); });
  Append(writer, [&](std::uint8_t* r) { writer.PutField(2, r, "bia"); });
  // Without strict change detection the miss asks the cursor whether the
  // table changed: it did, so no buffer comes back and the read repeats.
  TRecord* record = nullptr;
  EXPECT_FALSE(reader.GetRecord(2, false, true, kDirectionNone, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_TRUE(reader.GetRecord(2, false, true, kDirectionNone, record));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(
      Text(reader,
           std::vector<std::uint8_t>(record->Buffer(), record->Buffer() + reader.RecordSize()), 2),
      "BIA");
  reader.PutRecord(record);
  reader.ReadUnlockTable();
}

TEST_F(CursorLocks, TableSizes) {
  TDataCursor& closed = Cursor("clientes");
  EXPECT_EQ(closed.TableSize(), 0);
  TDataCursor& c = Open();
  EXPECT_EQ(c.TableSize(), c.DataFileSize() + c.IndexFileSize() + c.BlobFileSize());
  EXPECT_EQ(c.DataFileSize(),
            static_cast<std::int64_t>(ReadSystemFile(folder.System("clientes.dat")).size()));
  EXPECT_EQ(c.BlobFileSize(), 0);
  c.FlushOSBuffers();
  c.FreeBuffers(true, true, true);
  EXPECT_EQ(c.FieldCount(), 3);
}

TEST_F(CursorLocks, TablesMarkedReadOnlyTakeNoLocks) {
  {
    TDataCursor& c = Open(nullptr, true);
    Append(c, [&](std::uint8_t* r) { c.PutField(2, r, "x"); });
    c.CloseCursor(false);
  }
  std::filesystem::permissions(folder.System("clientes.dat"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  TDataCursor& c = Open();
  EXPECT_TRUE(c.MarkedReadOnly());
  EXPECT_TRUE(c.ReadOnly());
  EXPECT_EQ(CatchEngineError([&] { c.CheckNotReadOnly(); }).ErrorCode(), VORTAQ_OSEACCES);
  c.LockRecord(1);
  EXPECT_FALSE(c.DataTable()->RecordIsLocked(1));
  c.LockTable();
  EXPECT_FALSE(c.TableIsLocked());
  c.ReadLockTable();
  c.ReadUnlockTable();
  EXPECT_FALSE(c.PerformChangeDetection());
  EXPECT_EQ(Text(c, Read(c, 1), 2), "X");
  std::filesystem::permissions(folder.System("clientes.dat"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace cursor_locks_test
}  // namespace
}  // namespace vortaq
