#include "core/locks/lock_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "files/files_test_support.h"
#include "library/os/files.h"
#include "library/values/stored_value.h"
#include "support/directory_fakes.h"
#include "support/raised.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace lock_file_test {

using testing::OtherProcessCanLock;
using testing::Raised;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeDirectory;
using testing::TRaised;
using testing::WriteSystemFile;

// The bytes of a lock file as the layout has them.
std::string LockFileImage(std::int32_t UpdateCount, const std::vector<std::string>& Names) {
  std::string entries;
  for (const std::string& n : Names) {
    entries += static_cast<char>(n.size());
    entries += n;
  }
  std::string bytes(8, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  StoreLE32(p, static_cast<std::uint32_t>(UpdateCount));
  StoreLE32(p + 4, static_cast<std::uint32_t>(4 + entries.size()));
  return bytes + entries;
}

class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    // Conflicts in these tests fail fast.
    engine_.SetReadLockRetries(2);
    engine_.SetReadLockWaitTime(1);
    engine_.SetWriteLockRetries(2);
    engine_.SetWriteLockWaitTime(1);
    engine_.SetTransLockRetries(2);
    engine_.SetTransLockWaitTime(1);
  }

  void MakeTables(const std::vector<std::string>& Names) {
    for (const std::string& n : Names) WriteSystemFile(folder_.System(n + ".dat"), "");
  }

  std::unique_ptr<TFakeDirectory> Directory() {
    return std::make_unique<TFakeDirectory>(engine_, folder_.Engine());
  }

  std::string Stored() { return ReadSystemFile(folder_.System("vortaq.lck")); }
  std::string System() { return folder_.System("vortaq.lck"); }

  // Byte positions of the layout for table slot T.
  std::int64_t RangeStart(std::int64_t T) {
    return engine_.ReadLockByte() - T * engine_.ReadLockRange();
  }
  std::int64_t TransByte(std::int64_t T) { return engine_.TransLockByte() - T; }

  TempFolder folder_;
  TDataEngine engine_;
};

TEST_F(LockFile, ANewLockFileHasOneSlotPerTableInTheOrderTheFolderListsThem) {
  MakeTables({"Clientes", "Pedidos", "Itens"});
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  EXPECT_FALSE(locks.ReadOnly());
  ASSERT_EQ(dir->listed.size(), 3u);
  EXPECT_EQ(Stored(), LockFileImage(1, dir->listed));
  ASSERT_EQ(locks.DataTableLocksList().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(locks.DataTableLocksList()[i]->TableID(), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(locks.DataTableLocksList()[i]->TableName(), dir->listed[i]);
  }
  EXPECT_EQ(locks.UpdateCount(), 1);
  // Nothing but the tables and the lock file is left in the folder.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder_.System())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 4u);
}

TEST_F(LockFile, AnExistingLockFileIsReadNotRemade) {
  MakeTables({"Clientes"});
  WriteSystemFile(System(), LockFileImage(7, {"Antiga", "Clientes"}));
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  EXPECT_TRUE(dir->listed.empty());  // the folder was never listed
  ASSERT_EQ(locks.DataTableLocksList().size(), 2u);
  EXPECT_EQ(locks.DataTableLocksList()[1]->TableName(), "Clientes");
  EXPECT_EQ(locks.FindDataTable("clientes"), 1);
  EXPECT_EQ(locks.FindDataTable("Outra"), -1);
  EXPECT_EQ(locks.UpdateCount(), 7);
}

TEST_F(LockFile, AddingATableAppendsItsSlotAndRaisesTheUpdateCount) {
  MakeTables({"Clientes"});
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  TDataTableLocks* novo = locks.AddDataTable("Novo");
  EXPECT_EQ(novo->TableID(), 2);
  EXPECT_EQ(Stored(), LockFileImage(2, {"Clientes", "Novo"}));
  // A known name, in any case, gets its slot and writes nothing.
  EXPECT_EQ(locks.AddDataTable("CLIENTES")->TableID(), 1);
  EXPECT_EQ(Stored(), LockFileImage(2, {"Clientes", "Novo"}));
}

TEST_F(LockFile, SlotsAppendedByAnotherOpenerAreFoundUnderTheirNumber) {
  MakeTables({"Clientes"});
  auto first = Directory();
  auto second = Directory();
  TDataDirectoryLocks& a = first->OpenLocks();
  TDataDirectoryLocks& b = second->OpenLocks();
  EXPECT_EQ(a.AddDataTable("Novo")->TableID(), 2);
  EXPECT_EQ(a.AddDataTable("Outro")->TableID(), 3);
  EXPECT_EQ(b.AddDataTable("outro")->TableID(), 3);
  ASSERT_EQ(b.DataTableLocksList().size(), 3u);
  EXPECT_EQ(b.DataTableLocksList()[1]->TableName(), "Novo");
  EXPECT_EQ(b.AddDataTable("Terceiro")->TableID(), 4);
  EXPECT_EQ(a.AddDataTable("Terceiro")->TableID(), 4);
}

TEST_F(LockFile, TheUpdateCountRunsFromTheLargestValueOnTo1) {
  WriteSystemFile(System(), LockFileImage(2147483647, {"Clientes"}));
  auto dir = Directory();
  dir->OpenLocks().AddDataTable("Novo");
  EXPECT_EQ(Stored(), LockFileImage(1, {"Clientes", "Novo"}));
}

TEST_F(LockFile, TheDatabaseHoldsAtMost4096Tables) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("T" + std::to_string(i));
  WriteSystemFile(System(), LockFileImage(1, names));
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  EXPECT_EQ(locks.AddDataTable("t4096")->TableID(), 4096);
  const TRaised r = Raised([&] { locks.AddDataTable("T4097"); });
  EXPECT_EQ(r.code, VORTAQ_DATABASEFULL);
  EXPECT_EQ(r.database, "Loja");
  EXPECT_EQ(locks.DataTableLocksList().size(), 4096u);
  EXPECT_EQ(Stored(), LockFileImage(1, names));
  // The write lock of the lock file was released after the failure.
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.FileLockByte() - 65535, 65535));
}

TEST_F(LockFile, ADamagedListAddsNoSlot) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string pastEnd = LockFileImage(9, {"Clientes", "Novo"});
  pastEnd[8 + 9] = 40;  // "Novo" claims 40 characters
  std::string negative = LockFileImage(9, {"Clientes"});
  StoreLE32(reinterpret_cast<unsigned char*>(negative.data()) + 4, 0xFFFFFFF0u);
  std::string huge = LockFileImage(9, {"Clientes"});
  StoreLE32(reinterpret_cast<unsigned char*>(huge.data()) + 4, 0x7FFFFFF0u);
  const Case cases[] = {{"entry past the end", pastEnd},
                        {"negative size", negative},
                        {"huge size", huge},
                        {"short file", std::string("\x09\x00\x00", 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSystemFile(System(), LockFileImage(1, {"Clientes"}));
    auto dir = Directory();
    TDataDirectoryLocks& locks = dir->OpenLocks();
    WriteSystemFile(System(), c.bytes);
    EXPECT_EQ(Raised([&] { locks.AddDataTable("Novo"); }).code, VORTAQ_READERR);
    EXPECT_EQ(locks.DataTableLocksList().size(), 1u);
    // Read again at the next attempt, once mended.
    WriteSystemFile(System(), LockFileImage(9, {"Clientes", "Outro"}));
    EXPECT_EQ(locks.AddDataTable("Novo")->TableID(), 3);
  }
}

TEST_F(LockFile, AnUnreadableLockFileLeavesTheDatabaseReadOnly) {
  WriteSystemFile(System(), std::string("\x01\x00\x00", 3));
  auto dir = Directory();
  EXPECT_TRUE(dir->OpenLocks().ReadOnly());
}

TEST_F(LockFile, ALockFileThatCannotBeMadeLeavesTheDatabaseReadOnly) {
  TFakeDirectory dir(engine_, folder_.Engine("missing\\"));
  EXPECT_TRUE(dir.OpenLocks().ReadOnly());
}

TEST_F(LockFile, AReadOnlyLockFileTakesNoLockAndWritesNothing) {
  const std::string image = LockFileImage(3, {"Clientes"});
  WriteSystemFile(System(), image);
  ASSERT_EQ(chmod(System().c_str(), 0444), 0);
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  ASSERT_TRUE(locks.ReadOnly());
  // Not read either: the slots are this object's own.
  EXPECT_TRUE(locks.DataTableLocksList().empty());
  TDataTableLocks* table = locks.AddDataTable("Clientes");
  EXPECT_TRUE(table->ReadLock());
  table->ReadUnlock();
  EXPECT_TRUE(table->WriteLock(true));
  EXPECT_FALSE(table->TransLock());  // the state is kept; no byte is taken
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(1), 65535));
  EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(1), 1));
  table->WriteUnlock(true);
  EXPECT_TRUE(table->LockStates().Empty());
  locks.TransWriteLockDataDirectory();
  locks.TransLockDataDirectory();
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.WriteLockByte() - 268431360, 268431360));
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.TransLockByte() - 4096, 4096));
  locks.TransUnlockDataDirectory();
  locks.TransWriteUnlockDataDirectory();
  EXPECT_EQ(Stored(), image);
  chmod(System().c_str(), 0644);
}

// A link at the lock file's name may be another user's, placed to have
// the engine write or lock a file of that user's choice: it is neither
// followed nor made, and the database is read-only as for a lock file
// that cannot be opened.
TEST_F(LockFile, ALinkAtTheLockFilesNameIsNeverFollowed) {
  const std::string image = LockFileImage(3, {"Clientes"});
  const std::string victim = folder_.System("victim");
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to a lock file");
    std::filesystem::remove(victim);
    std::filesystem::remove(System());
    if (!dangling) WriteSystemFile(victim, image);
    ASSERT_EQ(::symlink(victim.c_str(), System().c_str()), 0);
    auto dir = Directory();
    TDataDirectoryLocks& locks = dir->OpenLocks();
    EXPECT_TRUE(locks.ReadOnly());
    EXPECT_TRUE(locks.DataTableLocksList().empty());
    EXPECT_TRUE(locks.AddDataTable("Clientes")->WriteLock(true));
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(victim));
    } else {
      EXPECT_EQ(ReadSystemFile(victim), image);
      EXPECT_TRUE(OtherProcessCanLock(victim, RangeStart(1), 65535));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(System()));
  }
}

// Each lock holds exactly its bytes against other processes, and its
// release frees them.
TEST_F(LockFile, EveryLockHoldsItsBytes) {
  MakeTables({"A", "B"});
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  TDataTableLocks& b = *locks.DataTableLocksList()[1];

  ASSERT_TRUE(b.ReadLock());
  const std::int64_t slotByte = RangeStart(2) + b.ReadLockSlot() - 1;
  EXPECT_GE(b.ReadLockSlot(), 1);
  EXPECT_LE(b.ReadLockSlot(), 65534);
  EXPECT_FALSE(OtherProcessCanLock(System(), slotByte, 1));
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(2), 65535));  // a writer waits
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(1), 65535));   // table A is free
  b.ReadUnlock();
  EXPECT_TRUE(OtherProcessCanLock(System(), slotByte, 1));

  EXPECT_TRUE(b.WriteLock(true));
  EXPECT_EQ(b.LockStates(), (TLockStates{lsWriteLocked, lsTransLocked}));
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(2), 1));
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(2) + 65534, 1));
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(2) + 65535, 1));
  EXPECT_FALSE(OtherProcessCanLock(System(), TransByte(2), 1));
  EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(1), 1));
  b.WriteUnlock(false);  // the transaction byte stays
  EXPECT_EQ(b.LockStates(), TLockStates{lsTransLocked});
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(2), 65535));
  EXPECT_FALSE(OtherProcessCanLock(System(), TransByte(2), 1));
  EXPECT_FALSE(b.WriteLock(true));  // it did not take the transaction byte now
  b.WriteUnlock(true);
  EXPECT_TRUE(b.LockStates().Empty());
  EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(2), 1));

  EXPECT_TRUE(b.TransLock());
  EXPECT_FALSE(b.TransLock());
  EXPECT_FALSE(OtherProcessCanLock(System(), TransByte(2), 1));
  b.TransUnlock();
  EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(2), 1));

  const std::int64_t transRegion = engine_.TransLockByte() - 4096;
  locks.TransLockDataDirectory();
  EXPECT_FALSE(OtherProcessCanLock(System(), transRegion, 1));
  EXPECT_FALSE(OtherProcessCanLock(System(), engine_.TransLockByte() - 1, 1));
  EXPECT_TRUE(OtherProcessCanLock(System(), transRegion - 1, 1));
  locks.TransUnlockDataDirectory();
  EXPECT_TRUE(OtherProcessCanLock(System(), transRegion, 4096));

  const std::int64_t writeRegion = engine_.WriteLockByte() - 268431360;
  locks.TransWriteLockDataDirectory();
  EXPECT_FALSE(OtherProcessCanLock(System(), writeRegion, 1));
  EXPECT_FALSE(OtherProcessCanLock(System(), engine_.WriteLockByte() - 1, 1));
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.WriteLockByte(), 1));
  locks.TransWriteUnlockDataDirectory();
  EXPECT_TRUE(OtherProcessCanLock(System(), writeRegion, 268431360));
}

TEST_F(LockFile, AReadLockTakesNothingWhileTheTableCarriesAnyLock) {
  MakeTables({"A"});
  auto dir = Directory();
  TDataTableLocks& a = *dir->OpenLocks().DataTableLocksList()[0];
  const std::vector<std::function<void()>> takes = {[&] { a.WriteLock(true); },
                                                    [&] { a.TransLock(); }, [&] { a.ReadLock(); }};
  for (const auto& take : takes) {
    take();
    const TLockStates before = a.LockStates();
    EXPECT_FALSE(a.ReadLock());
    EXPECT_EQ(a.LockStates(), before);
    a.ReadUnlock();
    a.WriteUnlock(true);
    a.TransUnlock();
    EXPECT_TRUE(a.LockStates().Empty());
  }
}

// Holds on a read lock nest with the plain locks and unlocks of the reads
// inside: another process cannot write the table until the last hold goes,
// whatever order the holds and the plain locks are released in.
TEST_F(LockFile, HeldReadLockStaysUntilItsLastHoldInAnyOrder) {
  MakeTables({"A"});
  auto dir = Directory();
  TDataTableLocks& a = *dir->OpenLocks().DataTableLocksList()[0];
  // Steps: 'H' hold, 'U' unhold, 'L' plain lock, 'R' plain unlock.
  struct Case {
    const char* Steps;
    const char* HeldAfter;  // '1' when the lock is held after each step
  };
  const Case cases[] = {
      {"HLRU", "1110"},     {"HHURU", "11110"},  {"LHRU", "1110"},
      {"LHURR", "11000"},   {"HLHRUU", "111110"}, {"HHLUUR", "111100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Steps);
    for (std::size_t i = 0; c.Steps[i] != 0; ++i) {
      switch (c.Steps[i]) {
        case 'H':
          a.HoldReadLock();
          break;
        case 'U':
          a.UnholdReadLock();
          break;
        case 'L':
          a.ReadLock();
          break;
        default:
          a.ReadUnlock();
          break;
      }
      const bool held = c.HeldAfter[i] == '1';
      EXPECT_EQ(a.LockStates().Contains(lsReadLocked), held) << "step " << i;
      EXPECT_EQ(OtherProcessCanLock(System(), RangeStart(1), 65535), !held) << "step " << i;
    }
    EXPECT_EQ(a.ReadLockHolds(), 0u);
  }
}

// A journal replay lets go of the read lock for the write range and takes
// it back with its holds.
TEST_F(LockFile, ReleasedReadLockComesBackWithItsHolds) {
  MakeTables({"A"});
  auto dir = Directory();
  TDataTableLocks& a = *dir->OpenLocks().DataTableLocksList()[0];
  EXPECT_TRUE(a.HoldReadLock());
  EXPECT_FALSE(a.HoldReadLock());
  EXPECT_EQ(a.ReleaseReadLock(), 2u);
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(1), 65535));
  a.RestoreReadLock(2);
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(1), 65535));
  a.ReadUnlock();  // held: a plain unlock leaves it
  a.UnholdReadLock();
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(1), 65535));
  a.UnholdReadLock();
  EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(1), 65535));
  EXPECT_TRUE(a.LockStates().Empty());
}

TEST_F(LockFile, AWriteLockRefusedByAReaderLeavesTheTransactionByteFree) {
  MakeTables({"Clientes"});
  auto reader = Directory();
  auto writer = Directory();
  TDataTableLocks& r = *reader->OpenLocks().DataTableLocksList()[0];
  TDataTableLocks& w = *writer->OpenLocks().DataTableLocksList()[0];
  ASSERT_TRUE(r.ReadLock());
  const TRaised raised = Raised([&] { w.WriteLock(true); });
  EXPECT_EQ(raised.code, VORTAQ_WRITELOCK);
  EXPECT_EQ(raised.table, "Clientes");
  EXPECT_EQ(raised.database, "Loja");
  EXPECT_TRUE(w.LockStates().Empty());
  EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(1), 1));
  r.ReadUnlock();
  EXPECT_TRUE(w.WriteLock(true));
}

TEST_F(LockFile, RefusedLocksRaiseTheirErrorsWithTheirNames) {
  MakeTables({"Clientes"});
  auto holder = Directory();
  auto other = Directory();
  TDataDirectoryLocks& h = holder->OpenLocks();
  TDataDirectoryLocks& o = other->OpenLocks();
  TDataTableLocks& ht = *h.DataTableLocksList()[0];
  TDataTableLocks& ot = *o.DataTableLocksList()[0];

  ht.WriteLock(true);
  TRaised r = Raised([&] { ot.ReadLock(); });
  EXPECT_EQ(r.code, VORTAQ_READLOCK);
  EXPECT_EQ(r.table, "Clientes");
  EXPECT_EQ(r.database, "Loja");
  r = Raised([&] { ot.TransLock(); });
  EXPECT_EQ(r.code, VORTAQ_TRANSLOCK);
  EXPECT_EQ(r.table, "");  // the database's error
  EXPECT_EQ(r.database, "Loja");
  EXPECT_EQ(Raised([&] { o.TransLockDataDirectory(); }).code, VORTAQ_TRANSLOCK);
  EXPECT_EQ(Raised([&] { o.TransWriteLockDataDirectory(); }).code, VORTAQ_TRANSLOCK);
  EXPECT_TRUE(ot.LockStates().Empty());
  EXPECT_FALSE(o.TransLocked());
  ht.WriteUnlock(true);

  // A slot's own release inside a database-wide lock is refused: that
  // byte was never locked on its own.
  h.TransLockDataDirectory();
  EXPECT_EQ(Raised([&] { ht.TransUnlock(); }).code, VORTAQ_TRANSUNLOCK);
  h.TransUnlockDataDirectory();
  h.TransWriteLockDataDirectory();
  r = Raised([&] { ht.WriteUnlock(false); });
  EXPECT_EQ(r.code, VORTAQ_WRITEUNLOCK);
  EXPECT_EQ(r.table, "Clientes");
  h.TransWriteUnlockDataDirectory();
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.WriteLockByte() - 268431360, 268431360));
}

// A session waiting for another session's lock in this process takes it
// when it is released, not at its next look (which the wait here puts 20 s
// away); one held by another process is looked at again every wait; and
// the wait ends, refused, when the retries' time is spent.
TEST_F(LockFile, AWaitEndsWithTheReleaseOrItsRetries) {
  using namespace std::chrono_literals;
  MakeTables({"Clientes"});
  auto holder = Directory();
  auto other = Directory();
  TDataDirectoryLocks& h = holder->OpenLocks();
  TDataDirectoryLocks& o = other->OpenLocks();

  engine_.SetTransLockWaitTime(20000);
  engine_.SetTransLockRetries(6);
  h.TransLockDataDirectory();
  auto waiter = std::async(std::launch::async, [&] { o.TransLockDataDirectory(); });
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  h.TransUnlockDataDirectory();
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  waiter.get();
  EXPECT_TRUE(o.TransLocked());
  o.TransUnlockDataDirectory();

  // Held by another process for a moment: found free by a later look.
  engine_.SetTransLockWaitTime(5);
  engine_.SetTransLockRetries(4000);
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::int32_t f = OSOpenFile(folder_.Engine("vortaq.lck"), false, false, false, false);
    const bool locked = f >= 0 && OSLockFile(f, engine_.TransLockByte() - 4096, 4096);
    char c = locked ? '1' : '0';
    (void)!write(held[1], &c, 1);
    usleep(300 * 1000);
    _exit(0);
  }
  close(held[1]);
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  waiter = std::async(std::launch::async, [&] { o.TransLockDataDirectory(); });
  ASSERT_EQ(waiter.wait_for(15s), std::future_status::ready);
  waiter.get();
  waitpid(child, nullptr, 0);
  close(held[0]);
  EXPECT_TRUE(o.TransLocked());

  // Never released: refused once 3 waits of 30 ms are spent.
  engine_.SetTransLockWaitTime(30);
  engine_.SetTransLockRetries(3);
  auto refused = std::async(std::launch::async, [&] {
    return Raised([&] { h.TransLockDataDirectory(); }).code;
  });
  ASSERT_EQ(refused.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(refused.get(), VORTAQ_TRANSLOCK);
  EXPECT_FALSE(h.TransLocked());
  o.TransUnlockDataDirectory();
}

// While a session waits for a write range, a reader that holds nothing in
// the database yet waits behind it (readers coming and going would keep
// the writer out for good); one that holds a lock there goes on, as the
// writer may be waiting for it.
TEST_F(LockFile, AWaitingWriterGoesBeforeNewReaders) {
  using namespace std::chrono_literals;
  MakeTables({"Clientes", "Pedidos"});
  auto writerDir = Directory();
  auto readerDir = Directory();
  auto newcomerDir = Directory();
  TDataDirectoryLocks& w = writerDir->OpenLocks();
  TDataDirectoryLocks& r = readerDir->OpenLocks();
  TDataDirectoryLocks& n = newcomerDir->OpenLocks();

  ASSERT_TRUE(r.DataTableLocksList()[0]->ReadLock());
  engine_.SetWriteLockWaitTime(5);
  engine_.SetWriteLockRetries(4000);
  auto writer = std::async(std::launch::async, [&] { w.TransWriteLockDataDirectory(); });
  EXPECT_EQ(writer.wait_for(200ms), std::future_status::timeout);
  // Refused after its own (short) wait, not let in before the writer.
  EXPECT_EQ(Raised([&] { n.DataTableLocksList()[1]->ReadLock(); }).code, VORTAQ_READLOCK);
  EXPECT_TRUE(n.DataTableLocksList()[1]->LockStates().Empty());
  // The reader the writer waits for reads a second table all the same.
  EXPECT_TRUE(r.DataTableLocksList()[1]->ReadLock());
  r.DataTableLocksList()[1]->ReadUnlock();
  r.DataTableLocksList()[0]->ReadUnlock();
  ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
  writer.get();
  w.TransWriteUnlockDataDirectory();
  // No writer waits: readers go as before.
  EXPECT_TRUE(n.DataTableLocksList()[1]->ReadLock());
  n.DataTableLocksList()[1]->ReadUnlock();
}

TEST_F(LockFile, DatabaseWideLocksMarkEverySlotAlsoOnesAddedMeanwhile) {
  MakeTables({"A", "B"});
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  locks.TransLockDataDirectory();
  TDataTableLocks* added = locks.AddDataTable("C");
  for (const auto& slot : locks.DataTableLocksList()) {
    EXPECT_EQ(slot->LockStates(), TLockStates{lsTransLocked});
    EXPECT_FALSE(slot->ReadLock());  // a transaction reads without read locks
  }
  // Inside the transaction a write takes only the table's range.
  EXPECT_FALSE(added->WriteLock(false));
  EXPECT_FALSE(OtherProcessCanLock(System(), RangeStart(3), 65535));
  added->WriteUnlock(false);
  locks.TransWriteLockDataDirectory();
  for (const auto& slot : locks.DataTableLocksList()) {
    EXPECT_EQ(slot->LockStates(), (TLockStates{lsTransLocked, lsWriteLocked}));
    EXPECT_FALSE(slot->WriteLock(false));
  }
  locks.TransWriteUnlockDataDirectory();
  locks.TransUnlockDataDirectory();
  for (const auto& slot : locks.DataTableLocksList()) EXPECT_TRUE(slot->LockStates().Empty());
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.WriteLockByte() - 268431360, 268431360));
  EXPECT_TRUE(OtherProcessCanLock(System(), engine_.TransLockByte() - 4096, 4096));
}

TEST_F(LockFile, FreeingTheObjectReleasesWhatItStillHolds) {
  MakeTables({"A", "B"});
  {
    auto dir = Directory();
    TDataDirectoryLocks& locks = dir->OpenLocks();
    locks.DataTableLocksList()[0]->WriteLock(true);
    locks.DataTableLocksList()[1]->ReadLock();
    // Another session of the process keeps the file object, and with it the
    // handle, open.
    auto other = Directory();
    other->OpenLocks();
    dir.reset();
    EXPECT_TRUE(OtherProcessCanLock(System(), RangeStart(2), 2 * 65535));
    EXPECT_TRUE(OtherProcessCanLock(System(), TransByte(1), 1));
  }
}

TEST_F(LockFile, TheInMemoryDatabaseKeepsItsLockFileInTheRegistry) {
  TFakeDirectory first(engine_, "", true);
  TFakeDirectory second(engine_, "", true);
  TDataDirectoryLocks& a = first.OpenLocks();
  TDataDirectoryLocks& b = second.OpenLocks();
  EXPECT_FALSE(a.ReadOnly());
  EXPECT_TRUE(engine_.FileExists("vortaq.lck", true, true));
  EXPECT_EQ(a.AddDataTable("Clientes")->TableID(), 1);
  EXPECT_EQ(b.AddDataTable("Pedidos")->TableID(), 2);
  EXPECT_EQ(a.AddDataTable("Pedidos")->TableID(), 2);
  // Two sessions of one process exclude each other.
  TDataTableLocks& clientes = *a.DataTableLocksList()[0];
  b.AddDataTable("Clientes")->WriteLock(true);
  EXPECT_EQ(Raised([&] { clientes.ReadLock(); }).code, VORTAQ_READLOCK);
}

// Another process is still making the lock file (it holds it exclusively
// and writes it late): the opener waits for it and reads its list.
TEST_F(LockFile, OpeningWaitsWhileAnotherProcessMakesTheFile) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    const std::int32_t h = OSCreateFile(folder_.Engine("vortaq.lck"), false, true);
    char c = h >= 0 ? '1' : '0';
    (void)!write(ready[1], &c, 1);
    usleep(300 * 1000);
    const std::string image = LockFileImage(1, {"Clientes", "Pedidos"});
    OSWriteFile(h, image.data(), static_cast<std::int32_t>(image.size()));
    OSCloseFile(h);
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(locks.ReadOnly());
  ASSERT_EQ(locks.DataTableLocksList().size(), 2u);
  EXPECT_EQ(locks.DataTableLocksList()[1]->TableName(), "Pedidos");
  close(ready[0]);
}

// Sixteen processes open a folder without a lock file at the same moment,
// then each adds tables of its own and one they share: every process sees
// every table under the same slot, and the file lists each name once.
TEST_F(LockFile, SixteenProcessesOpeningAFreshFolderAgreeOnTheSlots) {
  MakeTables({"Clientes", "Pedidos", "Itens"});
  constexpr int kProcesses = 16;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  std::vector<int> results;
  for (int k = 0; k < kProcesses; ++k) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // returns when the parent closes its end
      TDataEngine engine;
      engine.Initialize("vortaq.lck");
      TFakeDirectory dir(engine, folder_.Engine());
      std::string report;
      try {
        TDataDirectoryLocks& locks = dir.OpenLocks();
        locks.AddDataTable("Comum");
        locks.AddDataTable("Proprio" + std::to_string(k % 5));
        report = locks.ReadOnly() ? "readonly" : "ok";
        for (const auto& slot : locks.DataTableLocksList()) {
          report += " " + slot->TableName() + "=" + std::to_string(slot->TableID());
        }
      } catch (...) {
        report = "failed";
      }
      (void)!write(out[1], report.data(), report.size());
      _exit(0);
    }
    close(out[1]);
    children.push_back(child);
    results.push_back(out[0]);
  }
  close(go[0]);
  close(go[1]);  // all start now

  std::map<std::string, std::set<std::int32_t>> ids;
  for (int k = 0; k < kProcesses; ++k) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(results[k], buffer, sizeof buffer)) > 0) text.append(buffer, n);
    close(results[k]);
    waitpid(children[k], nullptr, 0);
    // "ok" and one "name=slot" per slot, blank-separated.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find(' ', at), text.size());
      words.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words[0], "ok") << text;
    for (std::size_t w = 1; w < words.size(); ++w) {
      const std::size_t eq = words[w].find('=');
      ids[words[w].substr(0, eq)].insert(std::stoi(words[w].substr(eq + 1)));
    }
  }
  // One slot per name, whoever asked: 3 tables, "Comum", 5 own names.
  ASSERT_EQ(ids.size(), 9u);
  std::set<std::int32_t> slots;
  for (const auto& [name, set] : ids) {
    EXPECT_EQ(set.size(), 1u) << name;
    slots.insert(*set.begin());
  }
  EXPECT_EQ(slots, (std::set<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (const char* table : {"Clientes", "Pedidos", "Itens"}) EXPECT_LE(*ids[table].begin(), 3);

  // The file itself agrees.
  auto dir = Directory();
  TDataDirectoryLocks& locks = dir->OpenLocks();
  ASSERT_EQ(locks.DataTableLocksList().size(), 9u);
  for (const auto& slot : locks.DataTableLocksList()) {
    EXPECT_EQ(*ids[slot->TableName()].begin(), slot->TableID());
  }
}

}  // namespace lock_file_test
}  // namespace
}  // namespace vortaq
