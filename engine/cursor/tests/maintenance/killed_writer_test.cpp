// A writer killed with SIGKILL at arbitrary points, many times over, or at
// each write to the disk of its operations in turn: what it leaves on disk
// opens and verifies, and holds every operation that returned, whole, and
// of the one under way all or nothing. The writer is a child process with
// its own session; the parent holds nothing open when it forks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/tables/data_table.h"
#include "library/os/files.h"

#include "maintenance/maintenance_support.h"
#include "support/record_writes.h"
#include "testing/child_process.h"
#include "testing/fuzz_replay.h"
#include "testing/long_tests.h"

namespace vortaq::testing {
namespace {
namespace killed_writer_test {

// The hooks of the writes and cuts of the disk: dying at the one
// gWritesLeft counts down to, or counting them in gWritesSeen. A write
// dies as a killed process's write does: one that stays within one page
// of the file is made whole or not at all, a longer one may stop at a
// page boundary (here: after its first page).
std::atomic<int> gWritesLeft{0};
std::atomic<int> gWritesSeen{0};

ssize_t DyingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  if (--gWritesLeft == 0) {
    constexpr off_t kPage = 4096;
    const off_t firstPageEnd = (Offset / kPage + 1) * kPage;
    if (Offset + static_cast<off_t>(Count) > firstPageEnd) {
      (void)!::pwrite(Fd, Buffer, static_cast<size_t>(firstPageEnd - Offset), Offset);
    }
    raise(SIGKILL);
  }
  return ::pwrite(Fd, Buffer, Count, Offset);
}

ssize_t CountingPwrite(int Fd, const void* Buffer, size_t Count, off_t Offset) {
  ++gWritesSeen;
  return ::pwrite(Fd, Buffer, Count, Offset);
}

int DyingFtruncate(int Fd, off_t Length) {
  if (--gWritesLeft == 0) raise(SIGKILL);
  return ::ftruncate(Fd, Length);
}

int CountingFtruncate(int Fd, off_t Length) {
  ++gWritesSeen;
  return ::ftruncate(Fd, Length);
}

// A child's end, as FinishChild gives it, when SIGKILL ended it.
constexpr int kKilled = 100 + SIGKILL;

class KilledWriterTest : public MaintenanceFixture {
 protected:
  // Closes the test's own sessions, so that the child inherits no open
  // table and no lock file.
  void CloseSessions() {
    cursors.clear();
    for (TDataSession* s : sessions) engine->CloseDataSession(s);
    sessions.clear();
    session = nullptr;
    directory = nullptr;
  }
  void OpenSession() {
    session = NewSession();
    directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  }

  // Forks Child, given the writing end of a report pipe; the reading end
  // in Reports. The child ends with what Child returns, unless it ends
  // itself.
  static pid_t StartReporting(int& Reports, const std::function<int(int)>& Child) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = StartChild([&] {
      close(fds[0]);
      return Child(fds[1]);
    });
    close(fds[1]);
    Reports = fds[0];
    return child;
  }

  // The write hook armed: this process dies at its Kill-th write to the
  // disk from now, or (Kill 0 or less) counts them in gWritesSeen.
  static void ArmWrites(int Kill) {
    gWritesSeen = 0;
    gWritesLeft = Kill;
    OSSetPwriteForTesting(Kill > 0 ? DyingPwrite : CountingPwrite);
  }

  // Runs Child (given the writing end of a report pipe) to its end: how it
  // ended, as FinishChild gives it, and all it reported in Reports.
  static int RunReporting(std::string& Reports, const std::function<int(int)>& Child) {
    int fd = -1;
    const pid_t child = StartReporting(fd, Child);
    if (child < 0) return 99;
    const int ended = FinishChild(child);
    Reports = ReadReports(fd);
    return ended;
  }

  // The keys of the table's word index.
  static std::int32_t WordKeys(TDataCursor& c) {
    std::int32_t internal = 0, external = 0, keys = 0;
    std::int64_t internalSpace = 0, externalSpace = 0;
    c.GetIndexSpaceStats(kTextIndexSlot, internal, internalSpace, external, externalSpace, keys);
    return keys;
  }

  // A table of memos: Codigo with its unique key, and Obs with its word
  // index; made anew, its cursor exclusive and closed.
  TDataCursor& CreateMemoTable(const std::string& Table, const TCreateTableParams& Params = {}) {
    if (directory == nullptr) OpenSession();
    TTableDefinition d;
    d.AddField("Codigo", ftInteger);
    d.AddField("Obs", ftBlob, 0, fstMemo);
    d.SetIndex(0, "", {1}, true);
    d.SetIndex(31, "", {2});
    TDataCursor& c = Cursor(Table);
    c.SetExclusive(true);
    c.CreateTable(Params, true, d.FieldCount(), d.FieldList(), 0, d.IndexList(), false);
    return c;
  }

  // Appends one record with a BLOB of a length that varies with i.
  static void AppendOne(TDataCursor& c, const std::string& Name, int i) {
    TRecordBytes record = NewRecord(c);
    PutText(c, record, 2, Name);
    PutBlobText(c, record, 4, std::string(static_cast<std::size_t>(100 + (i * 37) % 900), 'x'));
    c.AppendRecord(record.data());
    c.FreeAllBlobs(true, false);
  }

  // Tells the parent, through Fd, that one more operation returned, with
  // the records it wrote (one byte each, in one write).
  static void Report(int Fd, int Records = 1) {
    const char done[4] = {1, 1, 1, 1};
    (void)!write(Fd, done, static_cast<std::size_t>(Records));
  }

  // The records of the random writer's operation Index: every third is a
  // transaction of three appends.
  static int OperationSize(int Index) { return Index % 3 == 2 ? 3 : 1; }

  // What a parent reads back: the bytes reported before the kill, read
  // from the report pipe once the child is gone (and the pipe closed).
  static std::string ReadReports(int Fd) {
    std::string reports;
    char buffer[256];
    for (;;) {
      const ssize_t got = read(Fd, buffer, sizeof buffer);
      if (got <= 0) break;
      reports.append(buffer, static_cast<std::size_t>(got));
    }
    close(Fd);
    return reports;
  }
  static int Reported(int Fd) { return static_cast<int>(ReadReports(Fd).size()); }

  // The child: appends records with BLOBs through the cursor's writes,
  // alone or three in a transaction, until it is killed, reporting each
  // operation.
  [[noreturn]] void Writer(const std::string& Table, int Round, int ReportFd) {
    try {
      OpenSession();
      TDataCursor& c = Cursor(Table);
      c.OpenCursor();
      const std::vector<std::string> only{Table};
      for (int op = 0, n = 0;; ++op) {
        const int size = OperationSize(op);
        if (size > 1) directory->StartTransaction(false, &only);
        for (int i = 0; i < size; ++i, ++n) {
          AppendOne(c, "R" + std::to_string(Round) + " " + std::to_string(n), n);
        }
        if (size > 1) directory->CommitTransaction(false, true, false);
        Report(ReportFd, size);
      }
    } catch (...) {
    }
    _exit(3);
  }

  // The records in the table, as a cursor that was kept open sees them
  // after its next read lock.
  static std::int32_t CountSeen(TDataCursor& c) {
    c.Refresh();
    return c.TotalRecordCount();
  }

  // Opens the table, which must open, and verifies it.
  void ExpectOpensAndVerifies(const std::string& Table) {
    try {
      TDataCursor& c = Cursor(Table);
      c.OpenCursor();
      c.CloseCursor(false);
    } catch (const EVORTAQEngineError& e) {
      ADD_FAILURE() << "the table does not open: " << e.what();
    }
    const RepairOutcome v = Verify(Table);
    EXPECT_TRUE(v.result) << v.Text();
  }

  std::int32_t CountRecords(const std::string& Table) {
    TDataCursor& c = Cursor(Table);
    c.OpenCursor();
    const std::int32_t count = c.TotalRecordCount();
    c.CloseCursor(false);
    return count;
  }
};

TEST_F(KilledWriterTest, TableOpensAndVerifiesAfterEveryKill) {
  const std::string t = "vitima";
  MakeCustomers(t, 3, true, 300);
  CloseSessions();
  TSequence random(20261212);
  std::int32_t expected = 3;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    int reports = -1;
    const pid_t child = StartReporting(reports, [&](int Fd) -> int { Writer(t, round, Fd); });
    ASSERT_GE(child, 0);
    // The kill falls a random time after the writer's first operation
    // returned, however long a loaded machine takes to start it.
    char first = 0;
    pollfd ready{reports, POLLIN, 0};
    const bool started = poll(&ready, 1, 30000) == 1 && read(reports, &first, 1) == 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random.Below(60)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    const int ended = FinishChild(child);
    EXPECT_GT(ended, 100) << "the writer ended on its own: " << ended;
    EXPECT_TRUE(started) << "the writer returned no operation";
    const int returned = (started ? 1 : 0) + Reported(reports);
    int op = 0;
    for (int sum = 0; sum < returned; ++op) sum += OperationSize(op);

    OpenSession();
    ExpectOpensAndVerifies(t);
    // Every operation that returned is there; the one under way at the
    // kill may be too, whole.
    const std::int32_t count = CountRecords(t);
    EXPECT_TRUE(count == expected + returned || count == expected + returned + OperationSize(op))
        << count << " records after " << expected << " + " << returned << " (+ "
        << OperationSize(op) << ")";
    expected = count;
    CloseSessions();
  }
  // The writers got somewhere before they were killed.
  EXPECT_GT(expected, 3);
}

// The child's operations, a kill armed at the Kill-th write to the disk:
// appends outside a transaction and in a restricted one, each reported
// when it returns.
// The records each operation of KilledAtWrite appends, in order.
constexpr int kOperationSizes[] = {1, 3, 1, 2};

TEST_F(KilledWriterTest, KilledAtEachWriteOfItsOperationsLeavesWholeOperations) {
  const std::string t = "vitima";
  MakeCustomers(t, 3, true, 300);
  CloseSessions();
  std::int32_t expected = 3;
  bool finished = false;
  // A sample of the writes (every one in the long form); the one the
  // count of kills below rests on always.
  const int leastKills = 2 * static_cast<int>(std::size(kOperationSizes));
  const SampledWalk sample(3, {leastKills});
  int lastKill = 0;
  for (int kill = 1; kill <= 600 && !finished; ++kill) {
    if (!sample.Takes(kill)) continue;
    SCOPED_TRACE(kill);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int reports = -1;
    const pid_t child = StartReporting(reports, [&](int Fd) {
      close(go[1]);
      if (!HeardStep(go[0])) return 4;
      try {
        OpenSession();
        TDataCursor& c1 = Cursor(t);
        c1.OpenCursor();
        const std::vector<std::string> only{t};
        ArmWrites(kill);
        int n = 0;
        for (const int size : kOperationSizes) {
          const bool transaction = size > 1;
          if (transaction) directory->StartTransaction(false, &only);
          for (int i = 0; i < size; ++i) AppendOne(c1, "K" + std::to_string(kill), n++);
          if (transaction) directory->CommitTransaction(false, true, false);
          Report(Fd);
        }
        OSSetPwriteForTesting(nullptr);
      } catch (...) {
        return 3;
      }
      return 0;
    });
    ASSERT_GE(child, 0);
    close(go[0]);
    // A session of the parent keeps the table open across the kill.
    OpenSession();
    TDataCursor& kept = Cursor(t);
    kept.OpenCursor();
    EXPECT_EQ(CountSeen(kept), expected);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    const int ended = FinishChild(child);
    ASSERT_TRUE(ended == kKilled || ended == 0) << ended;
    const bool killed = ended == kKilled;
    finished = !killed;
    if (killed) lastKill = kill;
    const int returned = Reported(reports);

    // Whole operations: those that returned, and the next one or none of it.
    std::int32_t done = 0;
    for (int i = 0; i < returned; ++i) done += kOperationSizes[i];
    const std::int32_t next =
        returned < static_cast<int>(std::size(kOperationSizes)) ? kOperationSizes[returned] : 0;
    const auto whole = [&](std::int32_t Count, std::int32_t Own) {
      return Count == expected + done + Own || Count == expected + done + next + Own;
    };
    // The kept session reads (a journal the child left may still wait:
    // its commit never returned, and the files are as before it), then
    // writes (taking up any such journal first).
    const std::int32_t seen = CountSeen(kept);
    EXPECT_TRUE(whole(seen, 0)) << seen << " records after " << expected << " + " << done << " (+ "
                                << next << ")";
    AppendOne(kept, "kept", kill);
    const std::int32_t written = CountSeen(kept);
    EXPECT_TRUE(whole(written, 1))
        << written << " records after " << expected << " + " << done << " (+ " << next << ") + 1";
    kept.CloseCursor(false);
    CloseSessions();

    OpenSession();
    ExpectOpensAndVerifies(t);
    EXPECT_EQ(CountRecords(t), written);
    expected = written;
    CloseSessions();
  }
  EXPECT_TRUE(finished);
  // Each operation writes a journal and then several blocks.
  EXPECT_GE(lastKill, leastKills);
}

// An import killed at each write to the disk in turn leaves whole batches
// (here of 16 records): the table opens and verifies, and holds the lines
// of the batches written, in file order, and no part of the next one.
// Into a table with records the keys go in one by one; into an empty one
// (emptied again after each round) each batch's keys are built in bulk,
// and go out in the batch's own write.
TEST_F(KilledWriterTest, KilledImportLeavesWholeBatches) {
  constexpr int kLines = 40;
  constexpr int kBatch = 16;
  std::string text;
  for (int i = 1; i <= kLines; ++i)
    text += "I" + std::to_string(i) + ";" + std::to_string(i % 1000) + "\r\n";
  WriteSystemFile(folder.System("linhas.txt"), text);
  MakeCustomers("vitima", 3);
  MakeCustomers("vazia", 0);
  CloseSessions();
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "with records");
    const std::string t = empty ? "vazia" : "vitima";
    std::int32_t expected = empty ? 0 : 3;
    bool finished = false;
    // A sample of the writes (every one in the long form); the one the
    // count of kills below rests on always.
    const int leastKills = 2 * ((kLines + kBatch - 1) / kBatch);
    const SampledWalk sample(3, {leastKills});
    int lastKill = 0;
    for (int kill = 1; kill <= 400 && !finished; ++kill) {
      if (!sample.Takes(kill)) continue;
      SCOPED_TRACE(kill);
      const pid_t child = StartChild([&] {
        try {
          OpenSession();
          TDataCursor& c = Cursor(t);
          c.OpenCursor();
          TDataCursor::SetImportBatchBytesForTesting(kBatch * c.RecordSize());
          const std::vector<TFieldDefinition*> fields{c.GetFieldDefinitionByName("Nome"),
                                                      c.GetFieldDefinitionByName("Valor")};
          ArmWrites(kill);
          c.ImportTable(folder.Engine("linhas.txt"), ';', 2, fields, "", "", '.', false, false);
          OSSetPwriteForTesting(nullptr);
        } catch (...) {
          return 3;
        }
        return 0;
      });
      ASSERT_GE(child, 0);
      const int ended = FinishChild(child);
      ASSERT_TRUE(ended == kKilled || ended == 0) << ended;
      const bool killed = ended == kKilled;
      finished = !killed;
      if (killed) lastKill = kill;

      OpenSession();
      ExpectOpensAndVerifies(t);
      TDataCursor& c = Cursor(t);
      c.OpenCursor();
      const std::int32_t count = c.TotalRecordCount();
      const std::int32_t added = count - expected;
      EXPECT_TRUE(added == 0 || added == kLines || (!finished && added % kBatch == 0 && added > 0))
          << added << " records added";
      // The lines added are the file's first ones, in order, after the
      // records of earlier rounds.
      for (std::int32_t n = 1; n <= added; ++n) {
        TRecordBytes record = Read(c, expected + n);
        EXPECT_EQ(Text(c, record, 2), "I" + std::to_string(n));
      }
      c.CloseCursor(false);
      expected = count;
      if (empty && count > 0 && !finished) {
        TDataCursor& e = Cursor(t);
        e.SetExclusive(true);
        e.OpenCursor();
        e.EmptyTable();
        e.CloseCursor(false);
        expected = 0;
      }
      CloseSessions();
    }
    EXPECT_TRUE(finished);
    // Each batch writes its journal and then several blocks.
    EXPECT_GE(lastKill, leastKills);
  }
}

// A memo load killed at each write to the disk in turn (a sample): batches
// of five appends, in a transaction or by a cursor holding the table
// exclusively and then flushed; the word keys of a batch wait and go in
// sorted when it commits or flushes. Each batch is reported when it
// returns. The table opens and verifies (every record's words in the word
// index), holds every batch reported and of the next all or nothing, and
// holds exactly its records' word keys.
TEST_F(KilledWriterTest, KilledMemoLoadKeepsItsWordKeysWithItsRecords) {
  constexpr int kBatches = 6;
  constexpr int kBatch = 5;
  // Three words to a memo: two shared by all, one its own.
  const auto memo = [](std::int32_t Codigo) {
    return "alfa beta w" + std::to_string(Codigo) + " Alfa";
  };
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "transactions");
    const std::string t = exclusive ? "memosx" : "memost";
    CreateMemoTable(t);
    CloseSessions();
    std::int32_t expected = 0;
    bool finished = false;
    const SampledWalk sample(3, {1, 2});
    for (int kill = 1; kill <= 400 && !finished; ++kill) {
      if (!sample.Takes(kill)) continue;
      SCOPED_TRACE(kill);
      int reports = -1;
      const pid_t child = StartReporting(reports, [&](int Fd) {
        try {
          OpenSession();
          TDataCursor& c = Cursor(t);
          c.SetExclusive(exclusive);
          c.OpenCursor();
          const std::int32_t base = c.TotalRecordCount();
          const std::vector<std::string> only{t};
          ArmWrites(kill);
          for (int batch = 0, n = 0; batch < kBatches; ++batch) {
            if (!exclusive) directory->StartTransaction(false, &only);
            for (int i = 0; i < kBatch; ++i, ++n) {
              TRecordBytes record = NewRecord(c);
              PutInteger(c, record, 1, base + n + 1);
              PutBlobText(c, record, 2, memo(base + n + 1));
              c.AppendRecord(record.data());
              c.FreeAllBlobs(true, false);
            }
            if (exclusive) {
              c.FlushBuffers(true, false, true, true, true);
            } else {
              directory->CommitTransaction(false, true, false);
            }
            // One byte a record; the kill falls only in a write to disk.
            for (int i = 0; i < kBatch; ++i) Report(Fd);
          }
          c.CloseCursor(false);
          OSSetPwriteForTesting(nullptr);
        } catch (...) {
          return 3;
        }
        return 0;
      });
      ASSERT_GE(child, 0);
      const int ended = FinishChild(child);
      ASSERT_TRUE(ended == kKilled || ended == 0) << ended;
      const bool killed = ended == kKilled;
      finished = !killed;
      const int returned = Reported(reports);

      OpenSession();
      ExpectOpensAndVerifies(t);
      TDataCursor& c = Cursor(t);
      c.OpenCursor();
      const std::int32_t count = c.TotalRecordCount();
      EXPECT_TRUE(count == expected + returned || (killed && count == expected + returned + kBatch))
          << count << " records after " << expected << " + " << returned;
      EXPECT_EQ(WordKeys(c), 3 * count) << count << " records";
      c.CloseCursor(false);
      expected = count;
      CloseSessions();
    }
    EXPECT_TRUE(finished);
  }
}

// A writer holding the write lock dies in its commit after the room for
// its images was taken and before the first image went in: the data file
// is longer than its header says, and the journal is pending. An open
// that had looked for a journal before the writer made it, and then
// waited for the read lock, must still not read the headers as they are:
// it takes up the journal under the lock first.
TEST_F(KilledWriterTest, AnOpenWaitingForTheReadLockTakesUpTheJournalOfAWriterThatDied) {
  const std::string t = "vitima";
  MakeCustomers(t, 3, true, 300);
  CloseSessions();
  int reports = -1;
  const pid_t child = StartReporting(reports, [&](int Fd) {
    try {
      OpenSession();
      TDataCursor& c = Cursor(t);
      c.OpenCursor();
      c.WriteLockTable();
      Report(Fd);
      // Time for the parent's open to look for a journal and find none.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      // The journal's write goes through; the first image's does not.
      ArmWrites(2);
      AppendOne(c, "morto", 1);
    } catch (...) {
      return 3;
    }
    return 0;
  });
  ASSERT_GE(child, 0);
  char locked = 0;
  pollfd ready{reports, POLLIN, 0};
  ASSERT_TRUE(poll(&ready, 1, 60000) == 1 && read(reports, &locked, 1) == 1);
  OpenSession();
  TDataCursor& c = Cursor(t);
  try {
    c.OpenCursor();
    EXPECT_EQ(c.TotalRecordCount(), 4);
    c.CloseCursor(false);
  } catch (const EVORTAQEngineError& e) {
    ADD_FAILURE() << "the open failed: " << e.what();
  }
  EXPECT_EQ(FinishChild(child), kKilled);
  close(reports);
  CloseSessions();
  OpenSession();
  ExpectOpensAndVerifies(t);
  EXPECT_EQ(CountRecords(t), 4);
}

// A second writer waiting beside a reader that takes up a dead writer's
// journal: told to go (through gGoFd) while the reader holds neither the
// write range nor its read lock, it writes and dies at its kill point
// (its end in gSecondEnded) before the reader takes its read lock again.
int gGoFd = -1;
pid_t gSecondWriter = -1;
int gSecondEnded = -1;

void LetTheSecondWriterDie() {
  if (gSecondWriter <= 0) return;
  TellStep(gGoFd);
  close(gGoFd);
  gGoFd = -1;
  gSecondEnded = FinishChild(gSecondWriter);
  gSecondWriter = -1;
}

// How a reader meets the first writer's journal: a cursor kept open takes
// its next read lock after the writer died with its data header in place
// (its stamp moved), or an open waits for the read lock while the writer,
// holding the write lock, dies before its data header. The second writer
// dies where its state shows to that reader: its data header in place and
// the rest of its commit not, or the file's room taken and no header.
struct TSecondDeathCase {
  const char* Name;
  bool KeptCursor;
  int FirstKill;
  int SecondKill;
};

// A reader that let go of its read lock to take up a dead writer's
// journal reads nothing before it has taken up the journal of a second
// writer that wrote and died while it held no lock: every open succeeds
// and every reader sees whole appends only.
TEST_F(KilledWriterTest, AReaderTakesUpAJournalLeftWhileItTookUpAnother) {
  const TSecondDeathCase cases[] = {{"a cursor kept open", true, 3, 3},
                                    {"an open waiting for the read lock", false, 2, 2}};
  for (const TSecondDeathCase& k : cases) {
    SCOPED_TRACE(k.Name);
    const std::string t = k.KeptCursor ? "mantida" : "aberta";
    if (directory == nullptr) OpenSession();
    MakeCustomers(t, 3, true, 300);
    CloseSessions();
    // The second writer opens the table first: its own open would take up
    // the first writer's journal.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    gSecondWriter = StartChild([&] {
      close(ready[0]);
      close(go[1]);
      try {
        OpenSession();
        TDataCursor& c = Cursor(t);
        c.OpenCursor();
        TellStep(ready[1]);
        if (!HeardStep(go[0])) return 4;
        ArmWrites(k.SecondKill);
        AppendOne(c, "segundo", 2);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "second writer: %s\n", e.what());
        return 3;
      }
      return 0;
    });
    ASSERT_GE(gSecondWriter, 0);
    close(ready[1]);
    close(go[0]);
    gGoFd = go[1];
    gSecondEnded = -1;
    ASSERT_TRUE(HeardStep(ready[0]));
    close(ready[0]);

    // The first writer is forked before the parent opens anything, and
    // starts when told (once the kept cursor is open).
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    int reports = -1;
    const pid_t first = StartReporting(reports, [&](int Fd) {
      close(start[1]);
      try {
        OpenSession();
        TDataCursor& c = Cursor(t);
        c.OpenCursor();
        if (!HeardStep(start[0])) return 4;
        if (!k.KeptCursor) {
          c.WriteLockTable();
          Report(Fd);
          // Time for the parent's open to look for a journal, find none
          // and wait for the read lock.
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        ArmWrites(k.FirstKill);
        AppendOne(c, "primeiro", 1);
      } catch (...) {
        return 3;
      }
      return 0;
    });
    ASSERT_GE(first, 0);
    close(start[0]);
    OpenSession();
    TDataCursor* kept = nullptr;
    if (k.KeptCursor) {
      kept = &Cursor(t);
      kept->OpenCursor();
      EXPECT_EQ(CountSeen(*kept), 3);
    }
    TellStep(start[1]);
    close(start[1]);
    if (k.KeptCursor) {
      EXPECT_EQ(FinishChild(first), kKilled);
    } else {
      char locked = 0;
      pollfd heard{reports, POLLIN, 0};
      ASSERT_TRUE(poll(&heard, 1, 60000) == 1 && read(reports, &locked, 1) == 1);
    }
    TDataTable::SetJournalTakenUpHookForTesting(LetTheSecondWriterDie);
    try {
      TDataCursor& c = k.KeptCursor ? *kept : Cursor(t);
      if (k.KeptCursor) {
        EXPECT_EQ(CountSeen(c), 5);
      } else {
        c.OpenCursor();
        EXPECT_EQ(c.TotalRecordCount(), 5);
      }
      // Both appends whole: their records, and their keys in the index
      // the cursor walks.
      std::vector<std::string> walked;
      std::vector<std::uint8_t> buffer(c.RecordSize());
      c.SetToBegin();
      while (c.GetNextRecord(buffer.data()) == 0) walked.push_back(Text(c, buffer, 2));
      EXPECT_EQ(walked.size(), 5u);
      for (const std::string name : {"PRIMEIRO", "SEGUNDO"}) {
        EXPECT_EQ(std::count(walked.begin(), walked.end(), name), 1) << name;
      }
      c.CloseCursor(false);
    } catch (const EVORTAQEngineError& e) {
      ADD_FAILURE() << "the table cannot be read: " << e.what();
    }
    TDataTable::SetJournalTakenUpHookForTesting(nullptr);
    // The second writer wrote and died while the reader held no lock.
    EXPECT_EQ(gSecondEnded, kKilled) << "the reader took up no journal under its read lock";
    LetTheSecondWriterDie();
    if (!k.KeptCursor) {
      EXPECT_EQ(FinishChild(first), kKilled);
    }
    close(reports);
    CloseSessions();
    OpenSession();
    ExpectOpensAndVerifies(t);
    EXPECT_EQ(CountRecords(t), 5);
    CloseSessions();
  }
}

// The seed of a test's draws: Default, or the number in the environment
// variable Name, so that a failing run's draws can be replayed.
std::uint64_t SeedFrom(const char* Name, std::uint64_t Default) {
  const char* text = std::getenv(Name);
  return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 10) : Default;
}

// The system's monotonic clock, which every process of the test shares.
std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What an opener child reports: its opens and failures, and when its first
// failures happened.
struct TOpenerReport {
  static constexpr int kTimes = 5;
  std::int32_t Opens = 0;
  std::int32_t Failures = 0;
  std::int64_t FailedAt[kTimes] = {};
};

// A writer of the loop: the write it was to die at, and its life.
struct TKilledWriter {
  int DieAt = 0;
  std::int64_t Started = 0;
  std::int64_t Ended = 0;
};

// Writers killed in a loop (each at a write to the disk drawn at random,
// so at every step of its journal in turn) beside processes that open the
// table again and again with the header checks: no open ever fails, and
// the table verifies afterwards. A failed open names the seed of the draws
// (VORTAQ_KILLED_WRITER_SEED replays them) and the writers alive at it or
// just dead.
TEST_F(KilledWriterTest, OpensBesideWritersKilledInALoopNeverFail) {
  const std::string t = "vitima";
  MakeCustomers(t, 3, true, 300);
  CloseSessions();
  const std::uint64_t seed = SeedFrom("VORTAQ_KILLED_WRITER_SEED", 20261216);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Writers killed, not seconds: the openers go on until the last one
  // died, and each has opened the table at least once by then.
  const std::size_t killedWriters = ByLength(40, 600);
  struct TShared {
    std::atomic<bool> Done{false};
    std::atomic<int> Opens{0};
  };
  void* mapped = mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  TShared& shared = *new (mapped) TShared;
  constexpr int kOpeners = 2;
  std::vector<pid_t> openers;
  std::vector<int> results;
  for (int i = 0; i < kOpeners; ++i) {
    int reports = -1;
    const pid_t child = StartReporting(reports, [&](int Fd) {
      TOpenerReport report;
      try {
        OpenSession();
        while (!shared.Done.load()) {
          TDataCursor& c = Cursor(t);
          try {
            c.OpenCursor();
            (void)c.TotalRecordCount();
            c.CloseCursor(false);
            if (report.Opens++ == 0) ++shared.Opens;
          } catch (const EVORTAQEngineError& e) {
            if (report.Failures < TOpenerReport::kTimes) {
              report.FailedAt[report.Failures] = MonotonicNanoseconds();
              std::fprintf(stderr, "opener: %s\n", e.what());
            }
            ++report.Failures;
          }
          cursors.clear();
        }
      } catch (...) {
        return 3;
      }
      (void)!write(Fd, &report, sizeof report);
      return 0;
    });
    ASSERT_GE(child, 0);
    openers.push_back(child);
    results.push_back(reports);
  }
  TSequence random(seed);
  std::vector<TKilledWriter> writers;
  // Only a hang takes this long.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (writers.size() < killedWriters || shared.Opens.load() < kOpeners) {
    if (std::chrono::steady_clock::now() > hang) {
      ADD_FAILURE() << writers.size() << " writers, " << shared.Opens.load() << " openers under way";
      break;
    }
    TKilledWriter w;
    w.DieAt = 1 + static_cast<int>(random.Below(40));
    w.Started = MonotonicNanoseconds();
    const pid_t writer = StartChild([&] {
      try {
        OpenSession();
        TDataCursor& c = Cursor(t);
        c.OpenCursor();
        ArmWrites(w.DieAt);
        for (int n = 0;; ++n) AppendOne(c, "W" + std::to_string(n), n);
      } catch (...) {
      }
      return 3;
    });
    ASSERT_GE(writer, 0);
    EXPECT_GT(FinishChild(writer), 100) << "writer " << writers.size() << ", to die at write "
                                        << w.DieAt;
    w.Ended = MonotonicNanoseconds();
    writers.push_back(w);
  }
  shared.Done = true;
  munmap(mapped, sizeof(TShared));
  std::int32_t opens = 0;
  for (int i = 0; i < kOpeners; ++i) {
    EXPECT_EQ(FinishChild(openers[i]), 0);
    TOpenerReport report;
    report.Failures = -1;
    EXPECT_EQ(read(results[i], &report, sizeof report), static_cast<ssize_t>(sizeof report));
    close(results[i]);
    std::string when;
    for (int f = 0; f < std::min(report.Failures, TOpenerReport::kTimes); ++f) {
      // The writers alive at the failure, or dead within 100 ms before it.
      when += "\n  failure " + std::to_string(f + 1) + ":";
      for (std::size_t n = 0; n < writers.size(); ++n) {
        const TKilledWriter& w = writers[n];
        if (w.Started <= report.FailedAt[f] && report.FailedAt[f] - w.Ended <= 100000000) {
          const std::int64_t us = (report.FailedAt[f] - w.Ended) / 1000;
          when += " writer " + std::to_string(n) + " (to die at write " + std::to_string(w.DieAt) +
                  ", ended " + std::to_string(us < 0 ? -us : us) + " us " +
                  (us < 0 ? "after" : "before") + " it)";
        }
      }
    }
    EXPECT_EQ(report.Failures, 0) << "failed opens of " << report.Opens + report.Failures << when;
    opens += report.Opens;
  }
  std::printf("%d opens beside %zu writers killed\n", opens, writers.size());
  EXPECT_GT(opens, 0);
  EXPECT_GT(writers.size(), 0u);
  OpenSession();
  ExpectOpensAndVerifies(t);
}

// An exclusive load between forced flushes: batches of kFlushedBatch
// records with memos, each batch flushed, then a long batch that no flush
// follows (the cursor's close writes it). Or the same through a shared
// cursor, each batch a transaction of its own.
constexpr int kFlushedBatches = 3;
constexpr int kFlushedBatch = 20;
constexpr int kFlushed = kFlushedBatches * kFlushedBatch;
constexpr int kLongBatch = 258;

// Record n's memo: three words, two shared by all and one its own, the
// shared ones repeated so that memos take from one to several BLOB blocks.
std::string LoadMemo(int N) {
  std::string memo = "alfa beta w" + std::to_string(N);
  for (int i = 0; i < (N * 37) % 160; ++i) memo += i % 2 == 0 ? " beta" : " alfa";
  return memo;
}

// The caches of a load: the engine's default ones, which the long batch
// outgrows (written as soon as they do, or once they keep KeptDirtyBytes
// more; -1 for the engine's amount), or caches it fits in; its batches
// flushed by an exclusive cursor or committed transactions.
struct TLoadCase {
  const char* Name;
  bool LargeCaches;
  std::int64_t KeptDirtyBytes;
  bool InTransactions = false;
};

class ExclusiveLoadTest : public KilledWriterTest {
 protected:
  void MakeLoadTable(const std::string& Table) {
    CreateMemoTable(Table);
    CloseSessions();
  }

  static void AppendLoad(TDataCursor& c, int N) {
    TRecordBytes record = NewRecord(c);
    PutInteger(c, record, 1, N);
    PutBlobText(c, record, 2, LoadMemo(N));
    c.AppendRecord(record.data());
    c.FreeAllBlobs(true, false);
  }

  // The child: the flushed batches, reported once flushed, then the long
  // batch with the write hook armed (counting, or dying at write Kill),
  // and the close. 0 when it got through, after reporting the writes of its
  // long batch and close as a 4-byte count.
  int Loader(const std::string& Table, const TLoadCase& Case, int Kill, int ReportFd) {
    try {
      if (Case.LargeCaches) engine->SetCacheMegabytes(64);
      if (Case.KeptDirtyBytes >= 0) {
        TDataTable::SetKeptDirtyBytes(Case.KeptDirtyBytes);
        TDataTable::SetKeptWithWordKeysBytes(Case.KeptDirtyBytes);
      }
      OpenSession();
      TDataCursor& c = Cursor(Table);
      c.SetExclusive(!Case.InTransactions);
      c.OpenCursor();
      const std::vector<std::string> only{Table};
      const auto start = [&] {
        if (Case.InTransactions) directory->StartTransaction(false, &only);
      };
      const auto end = [&] {
        if (Case.InTransactions) {
          directory->CommitTransaction(false, true, false);
        } else {
          c.FlushBuffers(true, false, true, true, true);
        }
      };
      int n = 0;
      for (int batch = 0; batch < kFlushedBatches; ++batch) {
        start();
        for (int i = 0; i < kFlushedBatch; ++i) AppendLoad(c, ++n);
        end();
      }
      Report(ReportFd);
      ArmWrites(Kill);
      start();
      for (int i = 0; i < kLongBatch; ++i) AppendLoad(c, ++n);
      if (Case.InTransactions) directory->CommitTransaction(false, true, false);
      c.CloseCursor(false);
      OSSetPwriteForTesting(nullptr);
      const std::int32_t writes = gWritesSeen;
      (void)!write(ReportFd, &writes, sizeof writes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "loader: %s\n", e.what());
      return 3;
    }
    return 0;
  }

  // Opens Table, which must open and verify, and reads it: its records are
  // load records numbered on from what Check returns, in order, each with
  // its memo, and its word index holds WordsPerRecord keys for each. Check
  // sees the open cursor and the count of records first. Returns that
  // count; -1 when the table cannot be read.
  std::int32_t ExpectLoadRecords(const std::string& Table, int WordsPerRecord,
                                 const std::function<int(TDataCursor&, std::int32_t)>& Check) {
    OpenSession();
    ExpectOpensAndVerifies(Table);
    TDataCursor& c = Cursor(Table);
    std::int32_t count = -1;
    try {
      c.OpenCursor();
      count = c.TotalRecordCount();
      const int first = Check(c, count);
      for (std::int32_t n = 1; n <= count; ++n) {
        TRecordBytes record = Read(c, n);
        EXPECT_EQ(GetInteger(c, record, 1), first + n - 1) << "record " << n;
        EXPECT_EQ(BlobText(c, record, 2), LoadMemo(first + n - 1)) << "record " << n;
      }
      EXPECT_EQ(WordKeys(c), WordsPerRecord * count) << "word keys of " << count << " records";
      c.CloseCursor(false);
    } catch (const EVORTAQEngineError& e) {
      ADD_FAILURE() << "the table cannot be read: " << e.what();
    }
    CloseSessions();
    return count;
  }

  // What a loader left: the table opens and verifies, holds the flushed
  // records, each with its memo, and after them only whole records of the
  // long batch (all of them or none when it was a transaction), in order,
  // with exactly their words in the word index. Returns the records found.
  std::int32_t ExpectFlushedKept(const std::string& Table, bool InTransactions = false) {
    return ExpectLoadRecords(Table, 3, [InTransactions](TDataCursor&, std::int32_t Count) {
      EXPECT_GE(Count, kFlushed);
      EXPECT_LE(Count, kFlushed + kLongBatch);
      if (InTransactions) {
        EXPECT_TRUE(Count == kFlushed || Count == kFlushed + kLongBatch) << Count;
      }
      return 1;
    });
  }

  // A load as Case makes it, counted once and then killed at each write
  // to the disk of its long batch and close in turn (a sample; the first
  // and the last always) and from the outside at random moments after its
  // flushed batches: each time the table is left as ExpectFlushedKept says.
  void KillLoads(const std::string& t, const TLoadCase& load, TSequence& random) {
    SCOPED_TRACE(load.Name);
    MakeLoadTable(t);
    std::int32_t counted = 0;
    std::string reported;
    ASSERT_EQ(RunReporting(reported, [&](int Fd) { return Loader(t, load, 0, Fd); }), 0);
    ASSERT_EQ(reported.size(), 1 + sizeof counted);
    std::memcpy(&counted, reported.data() + 1, sizeof counted);
    EXPECT_EQ(ExpectFlushedKept(t), kFlushed + kLongBatch);
    ASSERT_GT(counted, 0);
    // About eight kill points by default, every one in the long form.
    const SampledWalk sample(std::max(1, counted / 6), {1, counted});
    for (int kill = 1; kill <= counted; ++kill) {
      if (!sample.Takes(kill)) continue;
      SCOPED_TRACE(kill);
      MakeLoadTable(t);
      ASSERT_EQ(RunReporting(reported, [&](int Fd) { return Loader(t, load, kill, Fd); }), kKilled);
      EXPECT_EQ(reported.size(), 1u);
      ExpectFlushedKept(t, load.InTransactions);
    }
    for (int round = 0; round < ByLength(3, 24); ++round) {
      SCOPED_TRACE(round);
      MakeLoadTable(t);
      int reports = -1;
      const pid_t child = StartReporting(reports, [&](int Fd) { return Loader(t, load, -1, Fd); });
      ASSERT_GE(child, 0);
      char flushed = 0;
      pollfd ready{reports, POLLIN, 0};
      const bool started = poll(&ready, 1, 60000) == 1 && read(reports, &flushed, 1) == 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(random.Below(400)));
      kill(child, SIGKILL);
      ASSERT_NE(FinishChild(child), 99);
      close(reports);
      ASSERT_TRUE(started);
      ExpectFlushedKept(t, load.InTransactions);
    }
  }
};

// An exclusive cursor that flushed three batches of records with memos is
// killed during the long batch after them: at each write to the disk in
// turn (a sample) and from the outside at random moments, with the
// engine's default caches, which that batch outgrows (written as soon as
// they do, once they keep 4 MiB more, or within the engine's bound, which
// keeps the whole batch and its word keys until the close), and with
// caches it fits in. Whatever the kill, the table opens and verifies clean
// and holds every flushed record with its memo and words; of the long
// batch it holds whole records or none.
TEST_F(ExclusiveLoadTest, KilledAfterItsFlushesKeepsWhatWasFlushed) {
  TSequence random(20261215);
  const TLoadCase cases[] = {{"default caches, the engine's bound", false, -1},
                             {"default caches, written as soon as they outgrow", false, 0},
                             {"default caches, 4 MiB kept before a write", false, 4 << 20},
                             {"large caches", true, -1}};
  for (const TLoadCase& load : cases) KillLoads("carga", load, random);
}

// The same load through a shared cursor, each batch a transaction, killed
// in the long one (its word keys kept back until its commit) or in its
// commit: the committed batches stay, the long one is there whole or not
// at all.
TEST_F(ExclusiveLoadTest, KilledInItsTransactionKeepsWhatWasCommitted) {
  TSequence random(20261216);
  const TLoadCase cases[] = {{"transactions, default caches", false, -1, true}};
  for (const TLoadCase& load : cases) KillLoads("cargatx", load, random);
}

// Emptying: a table of kEmptied records with memos, a word index and its
// own stop word, emptied by an exclusive cursor that then appends
// kRefilled records and closes, killed at each write or cut of the disk in
// turn. The table opens and verifies, keeps its stop word, and holds its
// records as they were, none, or the ones appended; never a table whose
// headers count what its cut files no longer hold.
constexpr int kEmptied = 30;
constexpr int kRefilled = 3;

TEST_F(ExclusiveLoadTest, KilledWhileEmptyingLeavesTheTableAsItWasOrEmptied) {
  const std::string t = "esvaziada";
  TLocaleStringList stopWords;
  stopWords.Add("BETA");
  const auto make = [&] {
    TCreateTableParams params;
    params.TextIndexStopWords = &stopWords;
    TDataCursor& c = CreateMemoTable(t, params);
    c.OpenCursor();
    for (int n = 1; n <= kEmptied; ++n) AppendLoad(c, n);
    c.CloseCursor(false);
    CloseSessions();
  };
  // The child: empties, appends, closes, with the hooks armed (counting, or
  // dying at write or cut Kill); reports its count of them when through.
  const auto run = [&](int Kill, int ReportFd) {
    try {
      OpenSession();
      TDataCursor& c = Cursor(t);
      c.SetExclusive(true);
      c.OpenCursor();
      ArmWrites(Kill);
      OSSetFtruncateForTesting(Kill > 0 ? DyingFtruncate : CountingFtruncate);
      c.EmptyTable();
      for (int n = 1; n <= kRefilled; ++n) AppendLoad(c, 1000 + n);
      c.CloseCursor(false);
      OSSetPwriteForTesting(nullptr);
      OSSetFtruncateForTesting(nullptr);
      const std::int32_t seen = gWritesSeen;
      (void)!write(ReportFd, &seen, sizeof seen);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "emptier: %s\n", e.what());
      return 3;
    }
    return 0;
  };
  // What is left: the records as they were, none, or the appended ones,
  // each with its memo and its words.
  const auto expectWhole = [&] {
    return ExpectLoadRecords(t, 2, [&](TDataCursor& c, std::int32_t Count) {
      EXPECT_TRUE(Count == kEmptied || Count == 0 || Count == kRefilled) << Count << " records";
      EXPECT_TRUE(SameLocaleStringLists(0, &c.TextStopWords(), &stopWords))
          << c.TextStopWords().Count() << " stop words";
      return Count == kRefilled ? 1001 : 1;
    });
  };
  make();
  std::int32_t counted = 0;
  std::string reported;
  ASSERT_EQ(RunReporting(reported, [&](int Fd) { return run(0, Fd); }), 0);
  ASSERT_EQ(reported.size(), sizeof counted);
  std::memcpy(&counted, reported.data(), sizeof counted);
  ASSERT_GT(counted, 0);
  std::printf("%d writes and cuts to kill at\n", counted);
  EXPECT_EQ(expectWhole(), kRefilled);
  for (int kill = 1; kill <= counted; ++kill) {
    SCOPED_TRACE(kill);
    make();
    ASSERT_EQ(RunReporting(reported, [&](int Fd) { return run(kill, Fd); }), kKilled);
    EXPECT_EQ(reported, "") << "reported as through";
    expectWhole();
  }
}

}  // namespace killed_writer_test
}  // namespace
}  // namespace vortaq::testing
