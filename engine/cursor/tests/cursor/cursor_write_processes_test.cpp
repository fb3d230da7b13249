// Record writes between processes: several processes, each with its own
// engine, session and files, write one shared table at once, or one reads
// it while another writes. Nothing of the parent's is open when it forks;
// each child ends with its result as its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "support/process_database.h"
#include "support/record_writes.h"
#include "support/table_definition.h"
#include "testing/child_process.h"
#include "testing/long_tests.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_write_processes_test {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kData = 3;
constexpr std::uint16_t kValor = 4;

// One process's view of the database: an engine of its own that waits long
// for locks, a session and the directory.
struct TProcessDatabase : cursor_processes::TProcessDatabase {
  explicit TProcessDatabase(const std::string& Folder)
      : cursor_processes::TProcessDatabase(Folder, {.PatientTransactions = true}) {}
};

// An open cursor on the one record of the table, read into Record.
struct TEditor {
  TEditor(const std::string& Folder, std::uint8_t Protocol, std::uint8_t Retries,
          std::uint16_t Wait)
      : db(Folder), cursor(*db.directory) {
    db.session->SetLockProtocol(Protocol);
    db.session->SetLockRetries(Retries);
    db.session->SetLockWait(Wait);
    cursor.SetTableName("Itens");
    cursor.OpenCursor();
    record.resize(cursor.RecordSize());
    cursor.SetToBegin();
    if (cursor.GetNextRecord(record.data()) != 0) throw std::runtime_error("no record");
  }
  TProcessDatabase db;
  TDataCursor cursor;
  TRecordBytes record;
};

// Runs Body in a child and returns the child's pid; the child's exit status
// is Body's result (100 when it raised).


class CursorWriteProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    CreateTable("Itens");
  }

  void CreateTable(const std::string& Name) {
    TProcessDatabase db(folder.Engine());
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 30).Required = 1;
    t.AddField("Data", ftDate);
    t.AddField("Valor", ftInteger);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorNome", {kNome}, true).KeyCaseInsensitive = 1;
    t.SetIndex(2, "PorData", {kData});
    TDataCursor maker(*db.directory);
    maker.SetTableName(Name);
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 2, t.IndexList(), false);
  }

  // The table with one record, "ANA", Valor 1; closed again.
  void AddOne() {
    TProcessDatabase db(folder.Engine());
    TDataCursor c(*db.directory);
    c.SetTableName("Itens");
    c.OpenCursor();
    TRecordBytes record = NewRecord(c);
    PutText(c, record, kNome, "ANA");
    PutInteger(c, record, kValor, 1);
    c.AppendRecord(record.data());
  }

  TempFolder folder;
};

// Four processes append thousands of records each at once (ten thousand
// in the long form): every record lands, with an ID and a code of its
// own, and every key is in every index.
TEST_F(CursorWriteProcesses, ConcurrentAppendersLoseNothing) {
  constexpr int kProcesses = 4;
  const int appends = ByLength(2000, 10000);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    children.push_back(StartChild([&, k] {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      TProcessDatabase db(folder.Engine());
      TDataCursor cursor(*db.directory);
      cursor.SetTableName("Itens");
      cursor.OpenCursor();
      for (int i = 0; i < appends; ++i) {
        TRecordBytes record = NewRecord(cursor);
        PutText(cursor, record, kNome, "p" + std::to_string(k) + "-" + std::to_string(i));
        PutInteger(cursor, record, kData, 45000 + i % 365);
        cursor.AppendRecord(record.data());
      }
      return 0;
    }));
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (pid_t child : children) EXPECT_EQ(FinishChild(child), 0);

  TProcessDatabase db(folder.Engine());
  TDataCursor c(*db.directory);
  c.SetTableName("Itens");
  c.OpenCursor();
  const int total = kProcesses * appends;
  ASSERT_EQ(c.TotalRecordCount(), total);
  ASSERT_EQ(c.PhysicalRecordsUsed(), total);
  std::set<std::int32_t> ids;
  std::set<std::int32_t> codes;
  std::set<std::string> names;
  int missingKeys = 0;
  for (std::int32_t n = 1; n <= total; ++n) {
    TRecord* slot = nullptr;
    while (!c.GetRecord(n, false, true, kDirectionNone, slot)) {
    }
    TRecordBytes record(slot->Buffer(), slot->Buffer() + c.RecordSize());
    c.PutRecord(slot);
    ASSERT_EQ(GetRecordStatus(record.data()), kRecordInUse) << n;
    ids.insert(GetRecordID(record.data()));
    codes.insert(GetInteger(c, record, kCodigo));
    std::string name(31, '\0');
    bool blank = false;
    c.GetField(kNome, record.data(), name.data(), blank);
    names.insert(name.c_str());
    for (std::uint8_t pos = 0; pos <= 2; ++pos) {
      if (!HasKey(c, record, pos)) ++missingKeys;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), total);
  EXPECT_EQ(missingKeys, 0);
  EXPECT_EQ(c.LastRecordID(), total);
  EXPECT_EQ(c.LastAutoIncID(), total);
}

// Optimistic locking: this process begins an edit, another process changes
// the record and writes it, and this process's write then fails with 8708
// and leaves the other's value.
TEST_F(CursorWriteProcesses, AnOptimisticConflictGives8708) {
  AddOne();
  int began[2], changed[2];
  ASSERT_EQ(pipe(began), 0);
  ASSERT_EQ(pipe(changed), 0);
  const pid_t child = StartChild([&] {
    TEditor editor(folder.Engine(), lpOptimistic, 3, 10);
    TDataCursor& c = editor.cursor;
    if (c.GetCurrentRecord(editor.record.data(), true) != 0) return 2;
    TellStep(began[1]);
    if (!HeardStep(changed[0])) return 3;
    PutInteger(c, editor.record, kValor, 3);
    try {
      c.ModifyRecord(editor.record.data());
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode() == VORTAQ_KEYORRECDELETED && !c.RecordIsLocked() ? 0 : 4;
    }
    return 5;
  });
  ASSERT_TRUE(HeardStep(began[0]));
  {
    TEditor editor(folder.Engine(), lpOptimistic, 3, 10);
    ASSERT_EQ(editor.cursor.GetCurrentRecord(editor.record.data(), true), 0);
    PutInteger(editor.cursor, editor.record, kValor, 2);
    editor.cursor.ModifyRecord(editor.record.data());
  }
  TellStep(changed[1]);
  EXPECT_EQ(FinishChild(child), 0);
  TEditor check(folder.Engine(), lpOptimistic, 3, 10);
  EXPECT_EQ(GetInteger(check.cursor, check.record, kValor), 2);
}

// Pessimistic locking: while another process holds the record in an edit,
// this process's begin-edit is refused with 10258 once its LockRetries
// tries LockWait apart are spent; after the other cancels it succeeds.
TEST_F(CursorWriteProcesses, APessimisticEditLockRefusesTheSecondEditor) {
  AddOne();
  int began[2], done[2];
  ASSERT_EQ(pipe(began), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = StartChild([&] {
    TEditor editor(folder.Engine(), lpPessimistic, 3, 10);
    if (editor.cursor.GetCurrentRecord(editor.record.data(), true) != 0) return 2;
    TellStep(began[1]);
    if (!HeardStep(done[0])) return 3;
    editor.cursor.CancelRecord();
    TellStep(began[1]);
    return 0;
  });
  ASSERT_TRUE(HeardStep(began[0]));
  constexpr std::uint8_t kRetries = 4;
  constexpr std::uint16_t kWait = 25;
  TEditor editor(folder.Engine(), lpPessimistic, kRetries, kWait);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CatchEngineError([&] {
              editor.cursor.GetCurrentRecord(editor.record.data(), true);
            }).ErrorCode(),
            VORTAQ_RECLOCKFAILED);
  // Every retry waited its LockWait before the refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRetries * kWait));
  EXPECT_FALSE(editor.cursor.RecordIsLocked());
  TellStep(done[1]);
  ASSERT_TRUE(HeardStep(began[0]));
  EXPECT_EQ(editor.cursor.GetCurrentRecord(editor.record.data(), true), 0);
  EXPECT_TRUE(editor.cursor.RecordIsLocked());
  PutInteger(editor.cursor, editor.record, kValor, 9);
  editor.cursor.ModifyRecord(editor.record.data());
  EXPECT_FALSE(editor.cursor.RecordIsLocked());
  EXPECT_EQ(FinishChild(child), 0);
}

// While another process holds the record in a pessimistic edit, this
// process's delete is refused with 10258 and the record stays, with its
// keys; once the other cancels, the delete goes through.
TEST_F(CursorWriteProcesses, ARecordInAnotherProcesssEditIsNotDeleted) {
  AddOne();
  int began[2], done[2];
  ASSERT_EQ(pipe(began), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = StartChild([&] {
    TEditor editor(folder.Engine(), lpPessimistic, 3, 10);
    if (editor.cursor.GetCurrentRecord(editor.record.data(), true) != 0) return 2;
    TellStep(began[1]);
    if (!HeardStep(done[0])) return 3;
    editor.cursor.CancelRecord();
    TellStep(began[1]);
    return 0;
  });
  ASSERT_TRUE(HeardStep(began[0]));
  TEditor editor(folder.Engine(), lpPessimistic, 2, 5);
  TDataCursor& c = editor.cursor;
  const auto stored = [&] {
    TRecord* slot = nullptr;
    while (!c.GetRecord(1, false, true, kDirectionNone, slot)) {
    }
    TRecordBytes record(slot->Buffer(), slot->Buffer() + c.RecordSize());
    c.PutRecord(slot);
    c.ReadUnlockTable();
    return record;
  };
  EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(editor.record.data()); }).ErrorCode(),
            VORTAQ_RECLOCKFAILED);
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_EQ(GetRecordStatus(stored().data()), kRecordInUse);
  EXPECT_TRUE(HasKey(c, stored(), 1));
  // The index search may have taken the read lock; this process writes next.
  c.ReadUnlockTable();
  c.SelectIndex(0);
  EXPECT_FALSE(c.RecordIsLocked());
  TellStep(done[1]);
  ASSERT_TRUE(HeardStep(began[0]));
  c.DeleteRecord(editor.record.data());
  EXPECT_EQ(c.TotalRecordCount(), 0);
  EXPECT_EQ(GetRecordStatus(stored().data()), kRecordFree);
  EXPECT_EQ(FinishChild(child), 0);
}

// A reader stands on a record another process then deletes: its next read
// gives the record after it, in index order as in the joins' physical order
// (engine/sql/tests/execute/join_execute_test.cpp), and nothing is skipped.
TEST_F(CursorWriteProcesses, TheNextReadAfterADeletedRecordLosesNothing) {
  struct Case {
    const char* Order;
    std::uint8_t IndexPos;
  };
  const Case cases[] = {
      {"primary index", 0},
      {"secondary index", 1},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Order);
    const std::string table = "Lista" + std::to_string(++number);
    CreateTable(table);
    {
      // Values 1 to 4 in the order of every index.
      TProcessDatabase db(folder.Engine());
      TDataCursor writer(*db.directory);
      writer.SetTableName(table);
      writer.OpenCursor();
      for (int value = 1; value <= 4; ++value) {
        TRecordBytes record = NewRecord(writer);
        PutText(writer, record, kNome, std::string(1, static_cast<char>('a' + value)));
        PutInteger(writer, record, kValor, value);
        writer.AppendRecord(record.data());
      }
    }
    int go[2];
    int done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = StartChild([&] {
      close(go[1]);
      close(done[0]);
      if (!HeardStep(go[0])) return 2;
      {
        TProcessDatabase db(folder.Engine());
        TDataCursor writer(*db.directory);
        writer.SetTableName(table);
        writer.OpenCursor();
        writer.SetToBegin();
        TRecordBytes record(writer.RecordSize());
        while (writer.GetNextRecord(record.data()) == 0) {
          if (GetInteger(writer, record, kValor) == 2) {
            writer.DeleteRecord(record.data());
            break;
          }
        }
      }
      TellStep(done[1]);
      return 0;
    });
    close(go[0]);
    close(done[1]);
    std::vector<std::int32_t> values;
    {
      TProcessDatabase db(folder.Engine());
      // Another process's change is looked for at every read.
      db.session->SetStrictChangeDetection(true);
      TDataCursor reader(*db.directory);
      reader.SetTableName(table);
      reader.OpenCursor();
      reader.SelectIndex(c.IndexPos);
      reader.SetToBegin();
      TRecordBytes record(reader.RecordSize());
      while (reader.GetNextRecord(record.data()) == 0) {
        values.push_back(GetInteger(reader, record, kValor));
        if (values.back() == 2) {
          TellStep(go[1]);
          EXPECT_TRUE(HeardStep(done[0]));
        }
      }
    }
    close(go[1]);  // a child still waiting ends
    close(done[0]);
    EXPECT_EQ(FinishChild(child), 0);
    EXPECT_EQ(values, (std::vector<std::int32_t>{1, 2, 3, 4}));
  }
}

// Begins an edit of record Number of Table in Directory (its session tries
// the lock briefly), writes Valor 7 and returns 0; 1 when the record is
// missing or not the one of Valor Want, 2 when its lock is refused (10258),
// 3 for another engine error. Small codes: a child exits with it.
int EditSlot(TDataDirectory& Directory, const std::string& Table, std::int32_t Number,
             std::int32_t Want) {
  TDataCursor c(Directory);
  c.SetTableName(Table);
  c.OpenCursor();
  TRecordBytes record(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) {
    if (GetRecordNo(record.data()) != Number) continue;
    if (GetInteger(c, record, kValor) != Want) return 1;
    try {
      if (c.GetCurrentRecord(record.data(), true) != 0) return 1;
      PutInteger(c, record, kValor, 7);
      c.ModifyRecord(record.data());
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode() == VORTAQ_RECLOCKFAILED ? 2 : 3;
    }
    return 0;
  }
  return 1;
}

// A delete leaves no record lock behind, and a record appended into the
// freed slot inherits none: once the delete's transaction has ended (at
// the delete itself outside one), another session of this process or
// another process locks the slot's record at its first try, while the
// deleting cursor keeps the table open. Whatever the deleting cursor did
// before: nothing, an edit cancelled, an edit written, or an edit its own
// delete was refused for (10258) and then cancelled.
TEST_F(CursorWriteProcesses, AFreedSlotKeepsNoLockOnceTheDeleteIsDone) {
  enum TBefore { kNoEdit, kEditCancelled, kEditWritten, kRefusedThenCancelled };
  enum TEnd { kNoTransaction, kCommit, kRollback };
  struct TCase {
    TBefore Before;
    TEnd End;
    bool Exclusive;
    bool OtherProcess;
  };
  std::vector<TCase> cases;
  for (const TBefore before : {kNoEdit, kEditCancelled, kEditWritten, kRefusedThenCancelled}) {
    for (const TEnd end : {kNoTransaction, kCommit, kRollback}) {
      for (const bool process : {false, true}) cases.push_back({before, end, false, process});
    }
  }
  // An exclusive cursor takes no locks; the others come after it closes.
  for (const TEnd end : {kNoTransaction, kCommit}) {
    cases.push_back({kEditCancelled, end, true, false});
    cases.push_back({kEditCancelled, end, true, true});
  }
  const char* befores[] = {"no edit", "edit cancelled", "edit written", "refused, cancelled"};
  const char* ends[] = {"no transaction", "commit", "rollback"};
  int row = 0;
  for (const TCase& t : cases) {
    const std::string table = "Vaga" + std::to_string(++row);
    SCOPED_TRACE(table + ": " + befores[t.Before] + ", " + ends[t.End] +
                 (t.Exclusive ? ", exclusive" : "") +
                 (t.OtherProcess ? ", another process" : ", another session"));
    CreateTable(table);
    std::int32_t slot = 0;
    // The record in the slot at the end, by its Valor.
    const std::int32_t want = t.End == kRollback ? 11 : 13;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = -1;
    if (t.OtherProcess) {
      child = StartChild([&] {
        close(go[1]);
        std::int32_t number = 0;
        if (read(go[0], &number, sizeof number) != sizeof number) return 2;
        TProcessDatabase other(folder.Engine());
        other.session->SetLockProtocol(lpPessimistic);
        other.session->SetLockRetries(2);
        other.session->SetLockWait(10);
        return EditSlot(*other.directory, table, number, want);
      });
    }
    close(go[0]);
    {
      TProcessDatabase db(folder.Engine());
      db.session->SetLockProtocol(lpPessimistic);
      // The other's write is seen at the next read.
      db.session->SetStrictChangeDetection(true);
      TDataCursor w(*db.directory);
      w.SetTableName(table);
      w.SetExclusive(t.Exclusive);
      w.OpenCursor();
      for (const auto& [nome, valor] : {std::pair{"ANA", 11}, std::pair{"BIA", 12}}) {
        TRecordBytes record = NewRecord(w);
        PutText(w, record, kNome, nome);
        PutInteger(w, record, kValor, valor);
        w.AppendRecord(record.data());
      }
      TRecordBytes record(w.RecordSize());
      w.SetToBegin();
      ASSERT_EQ(w.GetNextRecord(record.data()), 0);
      ASSERT_EQ(GetInteger(w, record, kValor), 11);
      slot = GetRecordNo(record.data());
      if (t.End != kNoTransaction) db.directory->StartTransaction(false);
      if (t.Before != kNoEdit) {
        ASSERT_EQ(w.GetCurrentRecord(record.data(), true), 0);
      }
      if (t.Before == kRefusedThenCancelled) {
        EXPECT_EQ(CatchEngineError([&] { w.DeleteRecord(record.data()); }).ErrorCode(),
                  VORTAQ_RECLOCKFAILED);
      }
      if (t.Before == kEditWritten) {
        PutInteger(w, record, kValor, 21);
        w.ModifyRecord(record.data());
        ASSERT_EQ(w.GetCurrentRecord(record.data(), false), 0);
      } else if (t.Before != kNoEdit) {
        w.CancelRecord();
      }
      w.DeleteRecord(record.data());
      TRecordBytes next = NewRecord(w);
      PutText(w, next, kNome, "CAIO");
      PutInteger(w, next, kValor, 13);
      w.AppendRecord(next.data());
      ASSERT_EQ(GetRecordNo(next.data()), slot);
      // Inside a transaction the slot's lock is the transaction's until it
      // ends (a write of another session waits for that end anyway); the
      // cursor holds none.
      EXPECT_FALSE(w.DataTable()->RecordIsLocked(slot));
      EXPECT_EQ(w.DataTable()->CheckForTransactionRecordLock(slot),
                t.End != kNoTransaction && !t.Exclusive);
      if (t.End == kCommit) db.directory->CommitTransaction(false, true, false);
      if (t.End == kRollback) db.directory->RollbackTransaction(false);
      EXPECT_FALSE(w.DataTable()->RecordIsLocked(slot));
      EXPECT_FALSE(w.DataTable()->CheckForTransactionRecordLock(slot));
      if (t.Exclusive) w.CloseCursor(false);

      if (t.OtherProcess) {
        ASSERT_EQ(write(go[1], &slot, sizeof slot), static_cast<ssize_t>(sizeof slot));
        EXPECT_EQ(FinishChild(child), 0);
      } else {
        TDataSession* session = db.engine.StartDataSession();
        session->SetLockProtocol(lpPessimistic);
        session->SetLockRetries(2);
        session->SetLockWait(10);
        TDataDirectory* directory =
            session->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
        EXPECT_EQ(EditSlot(*directory, table, slot, want), 0);
        db.engine.CloseDataSession(session);
      }
      // The other's write stands, and the slot is free to this session too.
      EXPECT_EQ(EditSlot(*db.directory, table, slot, 7), 0);
    }
    close(go[1]);
  }
}

}  // namespace cursor_write_processes_test
}  // namespace
}  // namespace vortaq::testing
