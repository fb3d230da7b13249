// UPDATE with a commit interval between processes: each process has an
// engine, a session and files of its own; nothing of the parent's is open
// when it forks, and each child ends with its result as its exit status.
//   - Two processes update every row of one table while a third reads:
//     no update is lost, and the reader sees whole batches only.
//   - Two processes do the same through a join.
//   - A process killed (SIGKILL) in the middle of a long UPDATE leaves a
//     sound table whose changed rows are a multiple of the interval.
//   - Record locks between an UPDATE and another process: a record the
//     other holds stops the UPDATE that reaches it, and the records an
//     UPDATE changed in a transaction stay locked to the other until the
//     commit, while the rest are free; after a commit every row its
//     UPDATE changed is free to the other. The same with the record locks
//     taken ahead of the walk and one by one.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/record_locks_ahead.h"
#include "cursor/definitions/table_definitions.h"
#include "cursor/records/record_buffers.h"
#include "sql/statements/query_statement.h"
#include "support/process_database.h"
#include "support/sql_database.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace dml_processes_test {

constexpr int kRows = 2000;

// Processes take turns on one table: table locks wait about a minute.
constexpr TProcessLockWaits kTurns{255, 50, true};
// The same, but a locked record is given up at once.
constexpr TProcessLockWaits kRecordsAtOnce{2, 1, true};

// Opens Cursor on t in key order and locks the record of key K (1 to
// kRows), which stays current; false when it is refused.
bool LockKey(TDataCursor& Cursor, std::int32_t K) {
  Cursor.SetTableName("t");
  Cursor.OpenCursor();
  Cursor.SelectIndex(0);
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetToBegin();
  for (std::int32_t n = 0; n < K; ++n) {
    if (Cursor.GetNextRecord(record.data()) != 0) return false;
  }
  try {
    return Cursor.GetCurrentRecord(record.data(), true) == 0;
  } catch (const EVORTAQEngineError&) {
    return false;
  }
}

// Whether a cursor of Db can lock the record of key K; the lock, when
// taken, is let go again.
bool CanLock(TProcessDatabase& Db, std::int32_t K) {
  TDataCursor c(*Db.directory);
  const bool locked = LockKey(c, K);
  if (locked) c.CancelRecord();
  c.CloseCursor(false);
  return locked;
}



class DmlProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    std::vector<TFieldDefinition> fields(3);
    const char* names[] = {"k", "n", "pad"};
    const std::uint8_t types[] = {ftInteger, ftInteger, ftString};
    std::vector<TFieldDefinition*> pointers;
    for (std::size_t i = 0; i < 3; ++i) {
      fields[i] = TFieldDefinition{};
      fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
      fields[i].FieldName.Assign(names[i]);
      fields[i].DataType = types[i];
      fields[i].Length = types[i] == ftString ? 40 : 0;
      pointers.push_back(&fields[i]);
    }
    std::array<TIndexDefinition, kIndexSlots> indexes{};
    std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
    indexes[0].KeyFieldCount = 1;
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, 1);
    indexes[1].IndexName.Assign("ByN");
    indexes[1].KeyFieldCount = 1;
    SetKeyField(indexes[1].KeyFields, 0, 2);
    {
      TDataCursor maker(*db.directory);
      maker.SetTableName("t");
      maker.SetExclusive(true);
      maker.CreateTable(TCreateTableParams{}, false, 3,
                        TFieldDefinitionList(pointers.data(), pointers.size()), 1,
                        TIndexDefinitionList(indexPointers), false);
    }
    TDataCursor writer(*db.directory);
    writer.SetTableName("t");
    writer.OpenCursor();
    std::vector<std::uint8_t> record(writer.RecordSize());
    const std::int32_t zero = 0;
    for (std::int32_t k = 1; k <= kRows; ++k) {
      writer.InitRecord(record.data());
      writer.PutField(1, record.data(), &k);
      writer.PutField(2, record.data(), &zero);
      writer.PutField(3, record.data(), "a row padded to be longer");
      writer.AppendRecord(record.data(), false);
    }
    ASSERT_EQ(writer.TotalRecordCount(), kRows);
    writer.CloseCursor(false);
  }

  // Every record slot read straight from the table: each in use, each
  // record's keys in both indexes, as many slots as the header counts. The
  // values of n by how often they occur.
  std::map<std::int32_t, int> CheckTable(bool Keys = true) {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    TDataCursor c(*db.directory);
    c.SetTableName("t");
    c.OpenCursor();
    std::map<std::int32_t, int> values;
    std::vector<std::uint8_t> key(kKeyBufferSize);
    EXPECT_EQ(c.TotalRecordCount(), kRows);
    EXPECT_EQ(c.PhysicalRecordsUsed(), kRows);
    for (std::int32_t slot = 1; slot <= c.PhysicalRecordsUsed(); ++slot) {
      TRecord* held = nullptr;
      while (!c.GetRecord(slot, false, true, kDirectionNone, held)) {
      }
      std::vector<std::uint8_t> record(held->Buffer(), held->Buffer() + c.RecordSize());
      c.PutRecord(held);
      EXPECT_EQ(TDataCursor::GetRecordStatus(record.data()), kRecordInUse) << slot;
      std::int32_t n = 0;
      bool blank = false;
      c.GetField(2, record.data(), &n, blank);
      ++values[n];
      for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
        if (!Keys) break;
        c.SelectIndex(index);
        c.GetKeyValues(record.data(), key.data());
        EXPECT_TRUE(c.KeyExists(key.data())) << slot;
      }
    }
    c.CloseCursor(false);
    return values;
  }

  // An UPDATE with a commit interval of 100 killed once it is 30 % done;
  // the table then checked, its keys too with Keys.
  void KilledUpdate(bool Keys);

  TempFolder folder;
  TempFolder privateFolder;
};

TEST_F(DmlProcesses, TwoUpdatersLoseNothingAndAReaderSeesWholeBatches) {
  constexpr int kInterval = 50;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    writers.push_back(StartChild([&] {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
      const std::int32_t rows =
          db.Run("UPDATE t SET n = n + 1 COMMIT INTERVAL " + std::to_string(kInterval));
      return rows == kRows ? 0 : 1;
    }));
  }
  // The reader counts the rows at 1 and at 2 through the index on n until
  // both writers are done; each count is taken at one moment.
  const pid_t reader = StartChild([&] {
    close(go[1]);
    close(done[1]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    int reads = 0;
    for (;;) {
      for (int value : {1, 2}) {
        const std::int32_t count = db.Run("SELECT k FROM t WHERE n = " + std::to_string(value));
        if (count % kInterval != 0) {
          std::fprintf(stderr, "reader: %d rows at %d\n", count, value);
          return 1;
        }
      }
      ++reads;
      pollfd wait{done[0], POLLIN, 0};
      if (poll(&wait, 1, 0) > 0) break;
    }
    return reads > 0 ? 0 : 2;
  });
  close(go[0]);
  close(go[1]);
  close(done[0]);
  for (pid_t writer : writers) EXPECT_EQ(FinishChild(writer), 0);
  close(done[1]);
  EXPECT_EQ(FinishChild(reader), 0);
  const std::map<std::int32_t, int> values = CheckTable();
  EXPECT_EQ(values, (std::map<std::int32_t, int>{{2, kRows}}));
}

// A SELECT reads each table from one view: while another process commits
// transactions that each mark two rows far apart (one in each half of the
// table), a canned SELECT that scans in slot order counts an even number
// of marked rows every time, and the writer still gets its turns.
TEST_F(DmlProcesses, AScanSeesWholeTransactionsOfAnotherProcess) {
  constexpr int kTransactions = 150;
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t writer = StartChild([&] {
    close(done[0]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    for (int i = 1; i <= kTransactions; ++i) {
      const int low = 1 + (i * 7) % (kRows / 2);
      db.Run("START TRANSACTION WITH t");
      db.Run("UPDATE t SET n = " + std::to_string(i) + " WHERE k = " + std::to_string(low));
      db.Run("UPDATE t SET n = " + std::to_string(i) + " WHERE k = " +
             std::to_string(kRows + 1 - low));
      db.Run("COMMIT");
    }
    return 0;
  });
  close(done[1]);
  const pid_t reader = StartChild([&] {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    int reads = 0;
    for (;;) {
      const std::int32_t marked = db.Run("SELECT k FROM t WHERE n + 0 > 0", false);
      if (marked % 2 != 0) {
        std::fprintf(stderr, "reader: %d rows marked\n", marked);
        return 1;
      }
      ++reads;
      pollfd wait{done[0], POLLIN | POLLHUP, 0};
      if (poll(&wait, 1, 0) > 0) break;
    }
    return reads > 0 ? 0 : 2;
  });
  close(done[0]);
  EXPECT_EQ(FinishChild(writer), 0);
  EXPECT_EQ(FinishChild(reader), 0);
  const std::map<std::int32_t, int> values = CheckTable();
  EXPECT_EQ(values.at(0), kRows - 2 * std::min(kTransactions, kRows / 2));
}

// The same through a join: each process adds the value of a one-row table
// to every row. That table, joined to another one-row table, becomes the
// driver, so the rows of t are read as the target of a join and written
// there.
TEST_F(DmlProcesses, TwoJoinedUpdatersLoseNothing) {
  {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    for (const char* name : {"one", "two"}) {
      db.Run(std::string("CREATE TABLE ") + name + " (v INTEGER)");
      db.Run(std::string("INSERT INTO ") + name + " VALUES (1)");
    }
  }
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    writers.push_back(StartChild([&] {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
      const std::int32_t rows = db.Run(
          "UPDATE t SET n = n + one.v FROM t, one, two WHERE one.v = two.v COMMIT INTERVAL 50");
      return rows == kRows ? 0 : 1;
    }));
  }
  close(go[0]);
  close(go[1]);
  for (pid_t writer : writers) EXPECT_EQ(FinishChild(writer), 0);
  const std::map<std::int32_t, int> values = CheckTable();
  EXPECT_EQ(values, (std::map<std::int32_t, int>{{2, kRows}}));
}

// Killed in the middle of an UPDATE, wherever the kill lands: the rows
// changed are whole batches and every slot is sound.
TEST_F(DmlProcesses, AKilledUpdateLeavesWholeBatches) {
  KilledUpdate(false);
}

// The same kill, with the index on n checked too: a kill that lands inside
// a commit leaves the batch's records and their keys both or neither.
TEST_F(DmlProcesses, AKilledUpdateLeavesEveryKey) {
  KilledUpdate(true);
}

// Another process holds k = 500 locked: an UPDATE of every row stops
// there and changes nothing, one of the rows before it runs whole. Then the
// other process finds the rows an UPDATE changed in an open transaction
// locked, and the rest free; after the commit they are free too.
TEST_F(DmlProcesses, RecordLocksOfAnUpdateAndAnotherProcessExcludeEachOther) {
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t other = StartChild([&] {
    close(toChild[1]);
    close(toParent[0]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
    {
      TDataCursor holder(*db.directory);
      if (!LockKey(holder, 500)) return 1;
      TellStep(toParent[1]);
      if (!HeardStep(toChild[0])) return 3;  // the parent's updates are done
      holder.CancelRecord();
      holder.CloseCursor(false);
    }
    TellStep(toParent[1]);
    // The parent's transaction holds the rows k <= 1000 it changed.
    if (!HeardStep(toChild[0])) return 4;
    if (CanLock(db, 10) || CanLock(db, 1000)) return 5;
    if (!CanLock(db, 1001) || !CanLock(db, 1500)) return 6;
    TellStep(toParent[1]);
    // Committed: nothing is held any more.
    if (!HeardStep(toChild[0])) return 7;
    return CanLock(db, 10) && CanLock(db, 1000) ? 0 : 8;
  });
  close(toChild[0]);
  close(toParent[1]);
  ASSERT_TRUE(HeardStep(toParent[0]));
  {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
    EXPECT_THROW(db.Run("UPDATE t SET n = n + 1"), EVORTAQEngineError);
    EXPECT_EQ(db.Run("UPDATE t SET n = n + 1 WHERE k < 500"), 499);
    TellStep(toChild[1]);
    ASSERT_TRUE(HeardStep(toParent[0]));
    db.Run("START TRANSACTION");
    EXPECT_EQ(db.Run("UPDATE t SET n = n + 1 WHERE k <= 1000"), 1000);
    TellStep(toChild[1]);
    ASSERT_TRUE(HeardStep(toParent[0]));
    db.Run("COMMIT");
    TellStep(toChild[1]);
  }
  EXPECT_EQ(FinishChild(other), 0);
  close(toChild[1]);
  close(toParent[0]);
  EXPECT_EQ(CheckTable(), (std::map<std::int32_t, int>{{0, kRows - 1000}, {1, 501}, {2, 499}}));
}

// The commit of a transaction whose UPDATE changed every row lets go of
// every record lock, whether released in rounds or one by one: before it
// another process finds the first and last rows locked; after it an UPDATE
// there, which gives up at once on any locked record, changes them all.
TEST_F(DmlProcesses, ACommitFreesEveryRowItsUpdateLockedToAnotherProcess) {
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t other = StartChild([&] {
    close(toChild[1]);
    close(toParent[0]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
    for (int round = 0; round < 2; ++round) {
      if (!HeardStep(toChild[0])) return 1;  // the parent's rows are changed
      if (CanLock(db, 1) || CanLock(db, kRows)) return 2;
      TellStep(toParent[1]);
      if (!HeardStep(toChild[0])) return 3;  // committed
      if (db.Run("UPDATE t SET n = n + 10") != kRows) return 4;
      TellStep(toParent[1]);
    }
    return 0;
  });
  close(toChild[0]);
  close(toParent[1]);
  for (const bool together : {true, false}) {
    SCOPED_TRACE(together ? "together" : "one by one");
    TDataTable::SetUnlockRecordsTogether(together);
    {
      TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
      db.Run("START TRANSACTION");
      EXPECT_EQ(db.Run("UPDATE t SET n = n + 1"), kRows);
      TellStep(toChild[1]);
      ASSERT_TRUE(HeardStep(toParent[0]));
      db.Run("COMMIT");
      TellStep(toChild[1]);
      ASSERT_TRUE(HeardStep(toParent[0]));
    }
  }
  TDataTable::SetUnlockRecordsTogether(true);
  EXPECT_EQ(FinishChild(other), 0);
  close(toChild[1]);
  close(toParent[0]);
  EXPECT_EQ(CheckTable(), (std::map<std::int32_t, int>{{22, kRows}}));
}

// With the record locks taken ahead of the UPDATE's walk and without: an
// UPDATE stopped by the record another process holds leaves no record
// locked to it, and one that changes a few of the rows it walks leaves
// exactly those locked until its commit.
TEST_F(DmlProcesses, AnUpdateLeavesLockedToAnotherProcessOnlyTheRowsItChanged) {
  {
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    EXPECT_EQ(db.Run("UPDATE t SET pad = 'x' WHERE k IN (10, 11, 12, 600, 990)"), 5);
  }
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t other = StartChild([&] {
    close(toChild[1]);
    close(toParent[0]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
    for (int round = 0; round < 2; ++round) {
      {
        TDataCursor holder(*db.directory);
        if (!LockKey(holder, 500)) return 1;
        TellStep(toParent[1]);
        if (!HeardStep(toChild[0])) return 3;  // the parent's UPDATE failed
        for (const std::int32_t k : {1, 499, 501, 520, 563, 2000}) {
          if (!CanLock(db, k)) return 10 + round;
        }
        holder.CancelRecord();
        holder.CloseCursor(false);
      }
      TellStep(toParent[1]);
      // The parent's transaction changed the five rows marked x.
      if (!HeardStep(toChild[0])) return 4;
      for (const std::int32_t k : {10, 11, 12, 600, 990}) {
        if (CanLock(db, k)) return 20 + round;
      }
      for (const std::int32_t k : {1, 9, 13, 40, 599, 601, 989, 991, 1001}) {
        if (!CanLock(db, k)) return 30 + round;
      }
      TellStep(toParent[1]);
      if (!HeardStep(toChild[0])) return 5;  // committed
      if (!CanLock(db, 10) || !CanLock(db, 990)) return 40 + round;
      TellStep(toParent[1]);
    }
    return 0;
  });
  close(toChild[0]);
  close(toParent[1]);
  struct TReset {
    ~TReset() { SetRecordLocksAhead(true); }
  } reset;
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "locks taken ahead" : "one by one");
    SetRecordLocksAhead(ahead);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kRecordsAtOnce);
    ASSERT_TRUE(HeardStep(toParent[0]));
    EXPECT_THROW(db.Run("UPDATE t SET n = n + 1"), EVORTAQEngineError);
    TellStep(toChild[1]);
    ASSERT_TRUE(HeardStep(toParent[0]));
    db.Run("START TRANSACTION");
    EXPECT_EQ(db.Run("UPDATE t SET n = n + 1 WHERE k <= 1000 AND pad = 'x'"), 5);
    TellStep(toChild[1]);
    ASSERT_TRUE(HeardStep(toParent[0]));
    db.Run("COMMIT");
    TellStep(toChild[1]);
    ASSERT_TRUE(HeardStep(toParent[0]));
  }
  EXPECT_EQ(FinishChild(other), 0);
  close(toChild[1]);
  close(toParent[0]);
  EXPECT_EQ(CheckTable(), (std::map<std::int32_t, int>{{0, kRows - 5}, {2, 5}}));
}

void DmlProcesses::KilledUpdate(bool Keys) {
  constexpr int kInterval = 100;
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  const pid_t child = StartChild([&] {
    close(started[0]);
    TProcessDatabase db(folder.Engine(), privateFolder.Engine(), kTurns);
    db.session->SetProgress(100);
    struct TState {
      int Fd;
      bool Told = false;
    } state{started[1]};
    db.Run("UPDATE t SET n = 1, pad = 'changed while the other waits' COMMIT INTERVAL " +
               std::to_string(kInterval),
           true, reinterpret_cast<TStatementClientData>(&state),
           [](TStatementClientData ClientData, std::uint16_t Percent, bool&) {
             auto& s = *reinterpret_cast<TState*>(ClientData);
             if (Percent >= 30 && !s.Told) {
               s.Told = true;
               const char c = '1';
               (void)!write(s.Fd, &c, 1);
             }
           });
    return 3;  // finished before the kill
  });
  close(started[1]);
  char c = 0;
  ASSERT_EQ(read(started[0], &c, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(started[0]);
  const std::map<std::int32_t, int> values = CheckTable(Keys);
  const int changed = values.count(1) != 0 ? values.at(1) : 0;
  EXPECT_EQ(changed % kInterval, 0) << changed;
  EXPECT_GE(changed, kRows * 3 / 10 - kInterval);
}

}  // namespace dml_processes_test
}  // namespace
}  // namespace vortaq::testing
