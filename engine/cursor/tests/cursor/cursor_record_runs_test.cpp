// Record runs: a forward walk in record order copies the records ahead of
// it that the cache holds, and takes them from the copies while the data
// file's content generation stands. Whoever writes a record the run copied
// already (another cursor of the directory, another session of this
// process, another process) must be seen by the walk exactly as by a
// look-up per record, with the runs on and off; a walk whose session
// rewrites the records ahead of it as it goes reads what was written; and a walk over cached
// records costs a look-up per run, not per record. The other process is
// forked before anything of the parent's is open and takes its turn
// through pipes.
//
// Index runs: a walk over a range of the primary index with a full cache
// reads the range's records in a row past the cache. The same writers must
// be seen, encrypted records read as plain ones, and the range must cost a
// few reads and leave the cache's blocks where they were (with the runs
// off, it reads its records into the cache).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/record_order_bits.h"
#include "cursor/cursor/record_runs.h"
#include "cursor/filters/filter.h"
#include "cursor/records/record_buffers.h"
#include "support/process_database.h"
#include "support/record_writes.h"
#include "support/table_definition.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_record_runs_test {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kValor = 2;
constexpr std::int32_t kRecords = 300;

// The walker notices another session's or process's write by itself
// unless Strict is false.
struct TProcessDatabase : cursor_processes::TProcessDatabase {
  explicit TProcessDatabase(const std::string& Folder, bool Strict = true)
      : cursor_processes::TProcessDatabase(Folder, {.StrictChangeDetection = Strict}) {}
};

// Sets Valor of record Codigo through Cursor (found by its primary key),
// or deletes the record.
void WriteValor(TDataCursor& Cursor, std::int32_t Codigo, std::int32_t Valor,
                bool Delete = false) {
  TRecordBytes record = NewRecord(Cursor);
  PutInteger(Cursor, record, kCodigo, Codigo);
  const std::uint8_t position = Cursor.IndexPos();
  Cursor.SelectIndex(0);
  std::vector<std::uint8_t> key(Cursor.KeySize() + 8u);
  Cursor.GetKeyValues(record.data(), key.data());
  ASSERT_TRUE(Cursor.SearchKey(key.data(), false, false));
  Cursor.RefreshCurrentRecord(0);
  if (Delete) {
    // A delete begins with the record as read.
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
    Cursor.DeleteRecord(record.data());
  } else {
    ASSERT_EQ(Cursor.GetCurrentRecord(nullptr, true), 0);
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
    PutInteger(Cursor, record, kValor, Valor);
    Cursor.ModifyRecord(record.data());
  }
  Cursor.SelectIndex(position);
}

// Writes (or deletes) record Codigo through another cursor of Db's
// directory.
void WriteFromAnotherCursor(TProcessDatabase& Db, std::int32_t Codigo, std::int32_t Valor,
                            bool Delete = false) {
  TDataCursor other(*Db.directory);
  other.SetTableName("Itens");
  other.OpenCursor();
  WriteValor(other, Codigo, Valor, Delete);
}

// Writes record Codigo through another session of Db's engine.
void WriteFromAnotherSession(TProcessDatabase& Db, std::int32_t Codigo, std::int32_t Valor) {
  TDataSession* session = Db.engine.StartDataSession();
  {
    TDataDirectory* directory =
        session->OpenDataDirectory("Loja2", Db.directory->Directory(), false, false, false);
    TDataCursor other(*directory);
    other.SetTableName("Itens");
    other.OpenCursor();
    WriteValor(other, Codigo, Valor);
  }
  Db.engine.CloseDataSession(session);
}

// Codigo -> Valor as a walk in record order shows them.
std::vector<std::pair<std::int32_t, std::int32_t>> Walk(TDataCursor& Cursor) {
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  TRecordBytes record(Cursor.RecordSize());
  while (Cursor.GetNextRecord(record.data()) == 0)
    rows.emplace_back(GetInteger(Cursor, record, kCodigo), GetInteger(Cursor, record, kValor));
  return rows;
}

class CursorRecordRuns : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    SetScansPeekCache(GetParam());
    TProcessDatabase db(folder.Engine());
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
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
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      TRecordBytes record = NewRecord(c);
      PutInteger(c, record, kCodigo, i);
      PutInteger(c, record, kValor, i);
      c.AppendRecord(record.data());
    }
  }
  void TearDown() override { SetScansPeekCache(true); }

  // The walk as expected: every record's Valor its Codigo, but for the
  // changed one (absent when deleted).
  static std::vector<std::pair<std::int32_t, std::int32_t>> Expected(std::int32_t Changed,
                                                                     std::int32_t Valor) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      if (i != Changed) {
        rows.emplace_back(i, i);
      } else if (Valor >= 0) {
        rows.emplace_back(i, Valor);
      }
    }
    return rows;
  }

  TempFolder folder;
};

// The walker reads 20 records (the cache holds them, so the run copied the
// next ones), a writer changes or deletes record 30, the walk goes on and
// must show the change. Each kind of writer has its own row; the walk's
// own writes are the next test's.
TEST_P(CursorRecordRuns, AWalkSeesEveryWriterAheadOfIt) {
  struct Case {
    const char* writer;
    std::int32_t codigo;
    std::int32_t valor;  // -1: deleted
    std::function<void(TProcessDatabase&, TDataCursor&)> change;
  };
  constexpr std::int32_t kAhead = 30;
  const std::vector<Case> cases = {
      {"nobody", kAhead, kAhead, [](TProcessDatabase&, TDataCursor&) {}},
      {"another cursor of the directory", kAhead, 2000,
       [](TProcessDatabase& Db, TDataCursor&) { WriteFromAnotherCursor(Db, kAhead, 2000); }},
      {"another session of this process", kAhead, 3000,
       [](TProcessDatabase& Db, TDataCursor&) { WriteFromAnotherSession(Db, kAhead, 3000); }},
      {"another cursor of the directory, deleting", kAhead, -1,
       [](TProcessDatabase& Db, TDataCursor&) { WriteFromAnotherCursor(Db, kAhead, 0, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    // Each row starts from the table as made: a fresh copy of the folder
    // is not needed, the changed record is put back.
    TProcessDatabase db(folder.Engine());
    TDataCursor walker(*db.directory);
    walker.SetTableName("Itens");
    walker.OpenCursor();
    walker.SelectIndex(kPhysicalOrderIndexPos);
    ASSERT_EQ(Walk(walker).size(), std::size_t(kRecords));  // all cached now
    walker.SetToBegin();
    TRecordBytes record(walker.RecordSize());
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(walker.GetNextRecord(record.data()), 0);
      rows.emplace_back(GetInteger(walker, record, kCodigo), GetInteger(walker, record, kValor));
    }
    c.change(db, walker);
    const auto rest = Walk(walker);
    rows.insert(rows.end(), rest.begin(), rest.end());
    EXPECT_EQ(rows, Expected(c.codigo, c.valor));
    if (c.valor < 0) {
      TRecordBytes again = NewRecord(walker);
      PutInteger(walker, again, kCodigo, c.codigo);
      PutInteger(walker, again, kValor, c.codigo);
      walker.AppendRecord(again.data());
    } else {
      WriteValor(walker, c.codigo, c.codigo);
    }
  }
}

// Another process changes a record the run copied already; the walk must
// show the other process's value.
TEST_P(CursorRecordRuns, AWalkSeesAnotherProcesssWriteAheadOfIt) {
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
      WriteValor(other, 30, 7000);
    }
    TellStep(written[1]);
    return 0;
  });
  {
    TProcessDatabase db(dir);
    TDataCursor walker(*db.directory);
    walker.SetTableName("Itens");
    walker.OpenCursor();
    walker.SelectIndex(kPhysicalOrderIndexPos);
    ASSERT_EQ(Walk(walker).size(), std::size_t(kRecords));
    walker.SetToBegin();
    TRecordBytes record(walker.RecordSize());
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(walker.GetNextRecord(record.data()), 0);
      rows.emplace_back(GetInteger(walker, record, kCodigo), GetInteger(walker, record, kValor));
    }
    TellStep(read[1]);
    ASSERT_TRUE(HeardStep(written[0]));
    const auto rest = Walk(walker);
    rows.insert(rows.end(), rest.begin(), rest.end());
    EXPECT_EQ(rows, Expected(30, 7000));
  }
  EXPECT_EQ(FinishChild(child), 0);
}

// A filtered walk in record order (its bitmap from a key range, from an
// IN list, and a range with a condition left to each record) reads two
// records; another process then changes a record ahead, makes another
// fail the condition and deletes a third; the walk goes on. The rows must
// be the table's as it stands, filtered here, with the bitmap read by
// word and record by record alike. The walk starts with nothing cached,
// so its first read reads ahead over the bitmap.
TEST_P(CursorRecordRuns, AFilteredWalkSeesAnotherProcesssWritesAheadOfIt) {
  struct Case {
    const char* filter;
    std::function<bool(std::int32_t, std::int32_t)> shows;
  };
  const std::vector<Case> cases = {
      {"Codigo <= 150", [](std::int32_t Codigo, std::int32_t) { return Codigo <= 150; }},
      {"Codigo IN (3, 9, 30, 31, 33, 40, 41, 140, 299)",
       [](std::int32_t Codigo, std::int32_t) {
         for (const std::int32_t in : {3, 9, 30, 31, 33, 40, 41, 140, 299})
           if (Codigo == in) return true;
         return false;
       }},
      {"Codigo <= 200 AND Valor <> 77",
       [](std::int32_t Codigo, std::int32_t Valor) { return Codigo <= 200 && Valor != 77; }},
  };
  const std::string dir = folder.Engine();
  struct TReset {
    ~TReset() { SetRecordOrderBitsByWord(true); }
  } reset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::pair<std::int32_t, std::int32_t>> byWay[2];
    for (const bool byWord : {true, false}) {
      SetRecordOrderBitsByWord(byWord);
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
          WriteValor(other, 30, 7000);
          WriteValor(other, 33, 77);
          WriteValor(other, 40, 0, true);
        }
        TellStep(written[1]);
        return 0;
      });
      std::vector<std::pair<std::int32_t, std::int32_t>> expected;
      {
        TProcessDatabase db(dir);
        TDataCursor walker(*db.directory);
        walker.SetTableName("Itens");
        walker.OpenCursor();
        walker.SelectIndex(kPhysicalOrderIndexPos);
        TFilter* filter = nullptr;
        walker.AddFilter(0, c.filter, nullptr, nullptr, {}, filter);
        walker.ActivateFilter(filter);
        TRecordBytes record(walker.RecordSize());
        auto& rows = byWay[byWord ? 0 : 1];
        for (int i = 0; i < 2; ++i) {
          ASSERT_EQ(walker.GetNextRecord(record.data()), 0);
          rows.emplace_back(GetInteger(walker, record, kCodigo),
                            GetInteger(walker, record, kValor));
        }
        TellStep(read[1]);
        ASSERT_TRUE(HeardStep(written[0]));
        const auto rest = Walk(walker);
        rows.insert(rows.end(), rest.begin(), rest.end());
        TDataCursor all(*db.directory);
        all.SetTableName("Itens");
        all.OpenCursor();
        all.SelectIndex(kPhysicalOrderIndexPos);
        for (const auto& [codigo, valor] : Walk(all))
          if (c.shows(codigo, valor)) expected.emplace_back(codigo, valor);
        EXPECT_EQ(rows, expected);
        // The table as made again (the deleted record now last).
        WriteValor(all, 30, 30);
        WriteValor(all, 33, 33);
        TRecordBytes again = NewRecord(all);
        PutInteger(all, again, kCodigo, 40);
        PutInteger(all, again, kValor, 40);
        all.AppendRecord(again.data());
      }
      EXPECT_EQ(FinishChild(child), 0);
      for (const int fd : {read[0], read[1], written[0], written[1]}) close(fd);
    }
    EXPECT_EQ(byWay[0], byWay[1]);
  }
}

// A walk that rewrites every record it reads, and the one after it, reads
// each as last written: the runs it makes stale give way to look-ups.
TEST_P(CursorRecordRuns, AWalkThatWritesAsItGoesReadsItsWrites) {
  TProcessDatabase db(folder.Engine());
  TDataCursor walker(*db.directory);
  walker.SetTableName("Itens");
  walker.OpenCursor();
  walker.SelectIndex(kPhysicalOrderIndexPos);
  ASSERT_EQ(Walk(walker).size(), std::size_t(kRecords));
  walker.SetToBegin();
  TDataCursor other(*db.directory);
  other.SetTableName("Itens");
  other.OpenCursor();
  TRecordBytes record(walker.RecordSize());
  std::vector<std::int32_t> seen;
  while (walker.GetNextRecord(record.data()) == 0) {
    const std::int32_t codigo = GetInteger(walker, record, kCodigo);
    seen.push_back(GetInteger(walker, record, kValor));
    // The next record gains 10000 before the walk reaches it (every
    // third one only, so that some runs do get used up).
    if (codigo < kRecords && codigo % 3 == 0) WriteValor(other, codigo + 1, codigo + 1 + 10000);
  }
  ASSERT_EQ(seen.size(), std::size_t(kRecords));
  for (std::int32_t i = 1; i <= kRecords; ++i) {
    const std::int32_t want = i > 1 && (i - 1) % 3 == 0 ? i + 10000 : i;
    EXPECT_EQ(seen[std::size_t(i - 1)], want) << i;
  }
}

// A walk that rewrites each record it reads twice, as an UPDATE whose
// join meets a record twice does (the record locked and read again, then
// written), with its run kept over its own writes and not: it reads each
// record as last written, by itself or by another cursor writing ahead of
// it every fifth record; and with the run kept and no other writer, the
// walk and its first re-read take each record from the runs (the writes
// and the second re-read look up), where otherwise the walk looks each
// record up too.
TEST_P(CursorRecordRuns, AWalkRewritingItsRecordsReadsEveryWrite) {
  struct TReset {
    ~TReset() { SetRunsKeptOverOwnWrites(true); }
  } reset;
  // Look-ups of the walk alone, the run not kept and kept.
  std::int32_t alone[2] = {0, 0};
  for (const bool kept : {true, false}) {
    for (const bool others : {false, true}) {
      SCOPED_TRACE(std::string(kept ? "kept" : "not kept") + (others ? ", another writer" : ""));
      SetRunsKeptOverOwnWrites(kept);
      // Alone, the walk makes no change test at each read.
      TProcessDatabase db(folder.Engine(), others);
      TDataCursor walker(*db.directory);
      walker.SetTableName("Itens");
      walker.OpenCursor();
      walker.SelectIndex(kPhysicalOrderIndexPos);
      std::map<std::int32_t, std::int32_t> model;
      for (const auto& [codigo, valor] : Walk(walker)) model[codigo] = valor;
      ASSERT_EQ(model.size(), std::size_t(kRecords));
      TDataCursor other(*db.directory);
      other.SetTableName("Itens");
      other.OpenCursor();
      TDataFile& file = walker.DataTable()->DataFile();
      const std::int32_t hits = file.CacheHits();
      const std::int32_t misses = file.CacheMisses();
      walker.SetToBegin();
      TRecordBytes record(walker.RecordSize());
      std::int32_t read = 0;
      while (walker.GetNextRecord(record.data()) == 0) {
        const std::int32_t codigo = GetInteger(walker, record, kCodigo);
        EXPECT_EQ(GetInteger(walker, record, kValor), model[codigo]) << codigo;
        // Written twice, as an UPDATE whose join meets the record twice
        // writes it: the second time from the record read after the first.
        for (int write = 0; write < 2; ++write) {
          ASSERT_EQ(walker.GetCurrentRecord(record.data(), true), 0);
          EXPECT_EQ(GetInteger(walker, record, kValor), model[codigo]) << codigo;
          model[codigo] += 7;
          PutInteger(walker, record, kValor, model[codigo]);
          walker.ModifyRecord(record.data());
          // The record as written (its new hash), as the UPDATE takes it.
          std::memcpy(record.data(), walker.CurrentRecordBuffer(), walker.RecordSize());
        }
        if (others && codigo < kRecords && codigo % 5 == 0) {
          model[codigo + 1] += 10000;
          WriteValor(other, codigo + 1, model[codigo + 1]);
        }
        ++read;
      }
      EXPECT_EQ(read, kRecords);
      const std::int32_t lookups = file.CacheHits() - hits + file.CacheMisses() - misses;
      walker.SetToBegin();
      for (const auto& [codigo, valor] : Walk(walker)) {
        EXPECT_EQ(valor, model[codigo]) << codigo;
      }
      if (!others) alone[kept ? 1 : 0] = lookups;
    }
  }
  if (GetParam()) {
    EXPECT_LT(alone[1] + kRecords / 2, alone[0]);
  }
}

// A walk over records the cache holds (most of them: a miss reads ahead):
// with the runs on, a look-up per run (a handful); off, one per record.
// Both show the same rows.
TEST_P(CursorRecordRuns, AWalkOverCachedRecordsLooksUpOncePerRun) {
  TProcessDatabase db(folder.Engine(), false);
  TDataCursor walker(*db.directory);
  walker.SetTableName("Itens");
  walker.OpenCursor();
  walker.SelectIndex(kPhysicalOrderIndexPos);
  ASSERT_EQ(Walk(walker), Expected(0, 0));
  TDataFile& file = walker.DataTable()->DataFile();
  const std::int32_t hits = file.CacheHits();
  const std::int32_t misses = file.CacheMisses();
  walker.SetToBegin();
  EXPECT_EQ(Walk(walker), Expected(0, 0));
  const std::int32_t lookups = file.CacheHits() - hits + file.CacheMisses() - misses;
  if (GetParam()) {
    EXPECT_LT(lookups, kRecords / 10);
  } else {
    EXPECT_GE(lookups, kRecords);
  }
}

INSTANTIATE_TEST_SUITE_P(RunsOnAndOff, CursorRecordRuns, ::testing::Bool());

// --- Index runs ----------------------------------------------------------------------

constexpr std::int32_t kRangeRecords = 2000;
// A range inside one or two leaves, and another the walker reads first
// so that its cache is full.
constexpr std::int32_t kFrom = 100;
constexpr std::int32_t kTo = 399;
constexpr std::int32_t kFillFrom = 1500;
constexpr std::int32_t kFillTo = 1799;

// Sets Cursor on the primary index's range From..To, at its start.
void StartRange(TDataCursor& Cursor, std::int32_t From, std::int32_t To) {
  TRecordBytes low = NewRecord(Cursor);
  TRecordBytes high = NewRecord(Cursor);
  PutInteger(Cursor, low, kCodigo, From);
  PutInteger(Cursor, high, kCodigo, To);
  Cursor.SetRange(false, low.data(), 1, high.data(), 1);
  Cursor.SetToBegin();
}

// Codigo -> Valor of the primary index's range From..To as a walk shows it.
std::vector<std::pair<std::int32_t, std::int32_t>> WalkRange(TDataCursor& Cursor,
                                                             std::int32_t From, std::int32_t To) {
  StartRange(Cursor, From, To);
  return Walk(Cursor);
}

// Codigo -> Valor of the first Count rows of the range kFrom..kTo.
std::vector<std::pair<std::int32_t, std::int32_t>> FirstRowsOfRange(TDataCursor& Cursor,
                                                                    int Count) {
  StartRange(Cursor, kFrom, kTo);
  TRecordBytes record(Cursor.RecordSize());
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  for (int i = 0; i < Count; ++i) {
    EXPECT_EQ(Cursor.GetNextRecord(record.data()), 0);
    rows.emplace_back(GetInteger(Cursor, record, kCodigo), GetInteger(Cursor, record, kValor));
  }
  return rows;
}

// The range as made: every Valor its Codigo, but for the changed record
// (absent when deleted).
std::vector<std::pair<std::int32_t, std::int32_t>> ExpectedRange(std::int32_t Changed,
                                                                 std::int32_t Valor) {
  std::vector<std::pair<std::int32_t, std::int32_t>> rows;
  for (std::int32_t i = kFrom; i <= kTo; ++i) {
    if (i != Changed) {
      rows.emplace_back(i, i);
    } else if (Valor >= 0) {
      rows.emplace_back(i, Valor);
    }
  }
  return rows;
}

// The walker's database: its table caches of 16 KiB hold about a hundred
// records, far fewer than the table has.
struct TSmallCacheDatabase : TProcessDatabase {
  explicit TSmallCacheDatabase(const std::string& Folder, bool Strict = true)
      : TProcessDatabase(Folder, Strict) {
    engine.SetCacheKilobytes(16);
  }
};

class CursorIndexRuns : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    SetIndexRecordRuns(GetParam());
    TProcessDatabase db(folder.Engine());
    TCreateTableParams secret;
    secret.Encrypted = true;
    secret.Password = "segredo";
    db.session->AddPassword("segredo");
    for (const char* name : {"Itens", "Cofre"}) {
      TTableDefinition t;
      t.AddField("Codigo", ftInteger);
      t.AddField("Valor", ftInteger);
      t.SetIndex(0, "", {kCodigo}, true);
      TDataCursor maker(*db.directory);
      maker.SetTableName(name);
      maker.SetExclusive(true);
      maker.CreateTable(std::string(name) == "Cofre" ? secret : TCreateTableParams{}, false,
                        t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
      maker.CloseCursor(false);
      TDataCursor loader(*db.directory);
      loader.SetTableName(name);
      loader.SetExclusive(true);
      loader.OpenCursor();
      for (std::int32_t i = 1; i <= kRangeRecords; ++i) {
        TRecordBytes record = NewRecord(loader);
        PutInteger(loader, record, kCodigo, i);
        PutInteger(loader, record, kValor, i);
        loader.AppendRecord(record.data());
      }
      loader.CloseCursor(false);
    }
  }
  void TearDown() override { SetIndexRecordRuns(true); }

  // The walker of Db on Table, its cache filled by another range.
  static std::unique_ptr<TDataCursor> Walker(TProcessDatabase& Db, const char* Table = "Itens") {
    auto walker = std::make_unique<TDataCursor>(*Db.directory);
    walker->SetTableName(Table);
    walker->OpenCursor();
    EXPECT_EQ(WalkRange(*walker, kFillFrom, kFillTo).size(), std::size_t(kFillTo - kFillFrom + 1));
    TDataFile& file = walker->DataTable()->DataFile();
    EXPECT_EQ(file.BufferCount(), file.BufferCapacity());
    return walker;
  }

  TempFolder folder;
};

// A range over records the full cache lacks, of a plain and of an
// encrypted table: the same rows either way; with the runs, a few reads
// and none of the range's records left in the cache but the one its
// positioning read (without them each record comes through the cache or
// the shared one, as the shared one holds it).
TEST_P(CursorIndexRuns, ARangeReadsItsRecordsInAFewReadsAndEvictsNothing) {
  for (const char* table : {"Itens", "Cofre"}) {
    SCOPED_TRACE(table);
    TSmallCacheDatabase db(folder.Engine(), false);
    db.session->AddPassword("segredo");
    const auto walker = Walker(db, table);
    TDataFile& file = walker->DataTable()->DataFile();
    const std::int32_t reads = file.Reads();
    EXPECT_EQ(WalkRange(*walker, kFrom, kTo), ExpectedRange(0, 0));
    std::int32_t held = 0;
    for (std::int32_t i = kFrom; i <= kTo; ++i) held += file.Holds(i) ? 1 : 0;
    if (GetParam()) {
      EXPECT_LE(held, 1);
      EXPECT_LE(file.Reads() - reads, 6);
    }
  }
}

// The walker reads 20 records of the range (the run read the next ones),
// a writer changes or deletes record kFrom + 30, the walk goes on and must
// show the change.
TEST_P(CursorIndexRuns, ARangeSeesEveryWriterAheadOfIt) {
  struct Case {
    const char* writer;
    std::int32_t valor;  // -1: deleted
    std::function<void(TProcessDatabase&)> change;
  };
  constexpr std::int32_t kAhead = kFrom + 30;
  const std::vector<Case> cases = {
      {"nobody", kAhead, [](TProcessDatabase&) {}},
      {"another cursor of the directory", 2000,
       [](TProcessDatabase& Db) { WriteFromAnotherCursor(Db, kAhead, 2000); }},
      {"another session of this process", 3000,
       [](TProcessDatabase& Db) { WriteFromAnotherSession(Db, kAhead, 3000); }},
      {"another cursor of the directory, deleting", -1,
       [](TProcessDatabase& Db) { WriteFromAnotherCursor(Db, kAhead, 0, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    TSmallCacheDatabase db(folder.Engine());
    const auto walker = Walker(db);
    auto rows = FirstRowsOfRange(*walker, 20);
    c.change(db);
    const auto rest = Walk(*walker);
    rows.insert(rows.end(), rest.begin(), rest.end());
    EXPECT_EQ(rows, ExpectedRange(kAhead, c.valor));
    walker->ResetRange();
    if (c.valor < 0) {
      TRecordBytes again = NewRecord(*walker);
      PutInteger(*walker, again, kCodigo, kAhead);
      PutInteger(*walker, again, kValor, kAhead);
      walker->AppendRecord(again.data());
    } else {
      WriteValor(*walker, kAhead, kAhead);
    }
  }
}

// Another process changes a record the run read already; the walk must
// show the other process's value.
TEST_P(CursorIndexRuns, ARangeSeesAnotherProcesssWriteAheadOfIt) {
  const std::string dir = folder.Engine();
  int read[2], written[2];
  ASSERT_EQ(pipe(read), 0);
  ASSERT_EQ(pipe(written), 0);
  constexpr std::int32_t kAhead = kFrom + 30;
  const pid_t child = StartChild([&] {
    if (!HeardStep(read[0])) return 2;
    {
      TProcessDatabase db(dir);
      TDataCursor other(*db.directory);
      other.SetTableName("Itens");
      other.OpenCursor();
      WriteValor(other, kAhead, 7000);
    }
    TellStep(written[1]);
    return 0;
  });
  {
    TSmallCacheDatabase db(dir);
    const auto walker = Walker(db);
    auto rows = FirstRowsOfRange(*walker, 20);
    TellStep(read[1]);
    ASSERT_TRUE(HeardStep(written[0]));
    const auto rest = Walk(*walker);
    rows.insert(rows.end(), rest.begin(), rest.end());
    EXPECT_EQ(rows, ExpectedRange(kAhead, 7000));
  }
  EXPECT_EQ(FinishChild(child), 0);
}

// A range walk that rewrites the record after each one it reads (every
// third) reads each as last written.
TEST_P(CursorIndexRuns, ARangeThatWritesAsItGoesReadsItsWrites) {
  TSmallCacheDatabase db(folder.Engine());
  const auto walker = Walker(db);
  TDataCursor other(*db.directory);
  other.SetTableName("Itens");
  other.OpenCursor();
  StartRange(*walker, kFrom, kTo);
  TRecordBytes record(walker->RecordSize());
  std::vector<std::int32_t> seen;
  while (walker->GetNextRecord(record.data()) == 0) {
    const std::int32_t codigo = GetInteger(*walker, record, kCodigo);
    seen.push_back(GetInteger(*walker, record, kValor));
    if (codigo < kTo && codigo % 3 == 0) WriteValor(other, codigo + 1, codigo + 1 + 10000);
  }
  ASSERT_EQ(seen.size(), std::size_t(kTo - kFrom + 1));
  for (std::int32_t i = kFrom; i <= kTo; ++i) {
    const std::int32_t want = (i - 1) % 3 == 0 && i > kFrom ? i + 10000 : i;
    EXPECT_EQ(seen[std::size_t(i - kFrom)], want) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(RunsOnAndOff, CursorIndexRuns, ::testing::Bool());

}  // namespace cursor_record_runs_test
}  // namespace
}  // namespace vortaq::testing
