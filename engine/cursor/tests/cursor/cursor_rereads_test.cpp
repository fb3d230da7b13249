// Re-reading the current record without a cache look-up: a cursor that
// reads the record it read last copies it from the buffer it came from
// while the data file's content generation has not moved. Whoever writes
// the record in between (this cursor, another cursor of the directory,
// another session of this process, another process) must be seen by the
// re-read exactly as by a look-up, with the in-place copy on and off; and
// with nothing changed the re-read costs no look-up at all. The other
// process is forked before anything of the parent's is open and takes its
// turn through pipes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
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
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_rereads_test {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kValor = 3;

// The reader notices another session's or process's write by itself.
struct TProcessDatabase : cursor_processes::TProcessDatabase {
  explicit TProcessDatabase(const std::string& Folder)
      : cursor_processes::TProcessDatabase(Folder, {.StrictChangeDetection = true}) {}
};

// Sets Valor of the record named Name through Cursor.
void WriteValor(TDataCursor& Cursor, const std::string& Name, std::int32_t Valor) {
  TRecordBytes record(Cursor.RecordSize());
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::string name(31, '\0');
    bool blank = false;
    Cursor.GetField(kNome, record.data(), name.data(), blank);
    if (name.c_str() != Name) continue;
    ASSERT_EQ(Cursor.GetCurrentRecord(nullptr, true), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
    PutInteger(Cursor, record, kValor, Valor);
    Cursor.ModifyRecord(record.data());
    return;
  }
  FAIL() << Name;
}

class CursorRereads : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    SetRereadsInPlace(GetParam());
    TProcessDatabase db(folder.Engine());
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 30);
    t.AddField("Valor", ftInteger);
    t.SetIndex(0, "", {kCodigo}, true);
    TDataCursor maker(*db.directory);
    maker.SetTableName("Itens");
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
    maker.CloseCursor(false);
    TDataCursor c(*db.directory);
    c.SetTableName("Itens");
    c.OpenCursor();
    for (const char* name : {"ANA", "BIA", "CAIO"}) {
      TRecordBytes record = NewRecord(c);
      PutText(c, record, kNome, name);
      PutInteger(c, record, kValor, 1);
      c.AppendRecord(record.data());
    }
  }
  void TearDown() override { SetRereadsInPlace(true); }

  TempFolder folder;
};

// The reader stands on ANA; Change writes (or not) before the reader reads
// its current record again, which must show Want. Each kind of writer has
// its own row.
TEST_P(CursorRereads, AReReadSeesEveryWriterAsALookupDoes) {
  struct Case {
    const char* writer;
    std::int32_t want;
    std::function<void(TProcessDatabase&, TDataCursor&)> change;
  };
  const std::string dir = folder.Engine();
  const std::vector<Case> cases = {
      {"nobody", 1, [](TProcessDatabase&, TDataCursor&) {}},
      {"this cursor", 2,
       [](TProcessDatabase&, TDataCursor& Reader) {
         TRecordBytes record(Reader.RecordSize());
         ASSERT_EQ(Reader.GetCurrentRecord(nullptr, true), 0);
         ASSERT_EQ(Reader.GetCurrentRecord(record.data(), false), 0);
         PutInteger(Reader, record, kValor, 2);
         Reader.ModifyRecord(record.data());
       }},
      {"another cursor of the directory", 3,
       [](TProcessDatabase& Db, TDataCursor&) {
         TDataCursor other(*Db.directory);
         other.SetTableName("Itens");
         other.OpenCursor();
         WriteValor(other, "ANA", 3);
       }},
      {"another session of this process", 4,
       [](TProcessDatabase& Db, TDataCursor&) {
         TDataSession* session = Db.engine.StartDataSession();
         {
           TDataDirectory* directory =
               session->OpenDataDirectory("Loja2", Db.directory->Directory(), false, false, false);
           TDataCursor other(*directory);
           other.SetTableName("Itens");
           other.OpenCursor();
           WriteValor(other, "ANA", 4);
         }
         Db.engine.CloseDataSession(session);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    TProcessDatabase db(dir);
    TDataCursor reader(*db.directory);
    reader.SetTableName("Itens");
    reader.OpenCursor();
    reader.SetToBegin();
    TRecordBytes record(reader.RecordSize());
    ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
    ASSERT_EQ(GetInteger(reader, record, kValor), 1);
    c.change(db, reader);
    TRecordBytes again(reader.RecordSize());
    ASSERT_EQ(reader.CloneCurrentRecord(again.data()), 0);
    EXPECT_EQ(GetInteger(reader, again, kValor), c.want);
    TRecordBytes current(reader.RecordSize());
    ASSERT_EQ(reader.GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(GetInteger(reader, current, kValor), c.want);
    // Back to 1 for the next row.
    WriteValor(reader, "ANA", 1);
  }
}

// With nothing changed, a re-read in place costs no look-up of the cache;
// with the copy in place off it is one hit. Both read the same bytes.
TEST_P(CursorRereads, AReReadOfAnUnchangedRecordCostsNoLookup) {
  TProcessDatabase db(folder.Engine());
  db.session->SetStrictChangeDetection(false);
  TDataCursor reader(*db.directory);
  reader.SetTableName("Itens");
  reader.OpenCursor();
  reader.SetToBegin();
  TRecordBytes first(reader.RecordSize());
  ASSERT_EQ(reader.GetNextRecord(first.data()), 0);
  ASSERT_EQ(reader.GetNextRecord(first.data()), 0);  // BIA
  TDataFile& file = reader.DataTable()->DataFile();
  const std::int32_t hits = file.CacheHits();
  const std::int32_t misses = file.CacheMisses();
  TRecordBytes cloned(reader.RecordSize());
  ASSERT_EQ(reader.CloneCurrentRecord(cloned.data()), 0);
  for (int i = 0; i < 3; ++i) {
    TRecordBytes again(reader.RecordSize());
    ASSERT_EQ(reader.CloneCurrentRecord(again.data()), 0);
    EXPECT_EQ(again, cloned);
    ASSERT_EQ(reader.GetCurrentRecord(again.data(), false), 0);
    EXPECT_EQ(again, first);
  }
  EXPECT_EQ(file.CacheMisses(), misses);
  EXPECT_EQ(file.CacheHits(), hits + (GetParam() ? 0 : 4));
  // Moving on and back reads through the cache again.
  TRecordBytes next(reader.RecordSize());
  ASSERT_EQ(reader.GetNextRecord(next.data()), 0);
  ASSERT_EQ(reader.GetPriorRecord(next.data()), 0);
  EXPECT_EQ(next, first);
}

// Another process writes the record between the reader's read and its
// re-read; the reader must show the other process's value, and the next
// write of the reader's own goes over it.
TEST_P(CursorRereads, AReReadSeesAnotherProcesssWrite) {
  const std::string dir = folder.Engine();
  int read[2], written[2];
  ASSERT_EQ(pipe(read), 0);
  ASSERT_EQ(pipe(written), 0);
  const pid_t child = StartChild([&] {
    if (!HeardStep(read[0])) return 2;
    {
      TProcessDatabase db(dir);
      TDataCursor other(*db.directory);
      other.SetTableName("Itens");
      other.OpenCursor();
      WriteValor(other, "ANA", 7);
    }
    TellStep(written[1]);
    return 0;
  });
  {
    TProcessDatabase db(dir);
    TDataCursor reader(*db.directory);
    reader.SetTableName("Itens");
    reader.OpenCursor();
    reader.SetToBegin();
    TRecordBytes record(reader.RecordSize());
    ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
    TRecordBytes again(reader.RecordSize());
    ASSERT_EQ(reader.CloneCurrentRecord(again.data()), 0);
    EXPECT_EQ(GetInteger(reader, again, kValor), 1);
    TellStep(read[1]);
    ASSERT_TRUE(HeardStep(written[0]));
    ASSERT_EQ(reader.CloneCurrentRecord(again.data()), 0);
    EXPECT_EQ(GetInteger(reader, again, kValor), 7);
    TRecordBytes current(reader.RecordSize());
    ASSERT_EQ(reader.GetCurrentRecord(nullptr, true), 0);
    ASSERT_EQ(reader.GetCurrentRecord(current.data(), false), 0);
    EXPECT_EQ(GetInteger(reader, current, kValor), 7);
    PutInteger(reader, current, kValor, 8);
    reader.ModifyRecord(current.data());
    ASSERT_EQ(reader.CloneCurrentRecord(again.data()), 0);
    EXPECT_EQ(GetInteger(reader, again, kValor), 8);
  }
  EXPECT_EQ(FinishChild(child), 0);
}

INSTANTIATE_TEST_SUITE_P(InPlaceOnAndOff, CursorRereads, ::testing::Bool());

}  // namespace cursor_rereads_test
}  // namespace
}  // namespace vortaq::testing
