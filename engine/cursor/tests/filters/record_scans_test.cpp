// Record scans: the values a filter reads from a record, the evaluation of
// one record, the removal of deleted records, a scan that allocates nothing
// per record, the read windows of a scan from a cold cache, and what a scan
// reading past the cache must still see: the cache's newer records (a
// running transaction's), another session's commit found halfway through
// a window, another process's commit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/exp_token.h"
#include "library/keys/index_keys.h"
#include "support/record_writes.h"
#include "testing/counting_allocator.h"

namespace vortaq::testing {
namespace {
namespace record_scans_test {

class RecordScansTest : public FilterFixture {
 protected:
  // The primary key of Id.
  static std::array<std::uint8_t, 5> IdKey(std::int32_t Id) {
    std::array<std::uint8_t, 5> key{1};
    IntegerToKey(Id, key.data() + 1);
    return key;
  }

  // Rewrites the record of Id through the cursor's own edit, or deletes
  // it; false when it is not found or not read whole.
  static bool Rewrite(TDataCursor& c, const TItem& Item, bool Delete = false) {
    const auto key = IdKey(Item.Id);
    if (!c.SearchKey(key.data(), false, false)) return false;
    c.RefreshCurrentRecord(0);
    std::vector<std::uint8_t> record(c.RecordSize());
    // An edit begins with the record as read.
    if (c.GetCurrentRecord(record.data(), false) != 0) return false;
    if (Delete) {
      c.DeleteRecord(record.data());
      return true;
    }
    if (c.GetCurrentRecord(record.data(), true) != 0) return false;
    FillItem(c, record.data(), Item);
    c.ModifyRecord(record.data());
    return true;
  }
};

TEST_F(RecordScansTest, FieldValuesComeInTheirRecordForms) {
  TDataCursor& c = CreateItems("itens");
  const std::int32_t full = AddItem(c, {7, "ABC", 42, true, "uma descricao"});
  const std::int32_t blank = AddItem(c, {8, {}, {}, false, {}});
  struct TCase {
    std::int32_t Record;
    const char* Field;
    bool IsNull;
    std::vector<std::uint8_t> Value;
  };
  const TCase cases[] = {
      {full, "Nome", false, {'A', 'B', 'C', 0}},
      {full, "Valor", false, {42, 0, 0, 0}},
      {full, "Ativo", false, {1, 0}},
      {blank, "Nome", true, {0}},
      {blank, "Valor", true, {0, 0, 0, 0}},
      {blank, "Descricao", true, {0}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Field);
    const std::vector<std::uint8_t> record = Read(c, t.Record);
    TExpToken token;
    token.TokenType = etFIELD;
    token.FieldName.Assign(t.Field);
    // Stale bytes from an earlier value must not survive.
    token.SetDataSize(8);
    std::memset(token.Value(), 0x5A, 8);
    const TFieldDefinition* field = c.GetPhysicalFieldDefinitionByName(t.Field);
    token.FieldNumber = field->FieldNum;
    EXPECT_TRUE(TDataCursor::GetFilterFieldValue(reinterpret_cast<std::intptr_t>(&c), record.data(),
                                                 &token));
    EXPECT_EQ(token.IsNull, t.IsNull);
    ASSERT_EQ(token.DataSize(), static_cast<std::int32_t>(t.Value.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(token.Value(), token.Value() + token.DataSize()), t.Value);
  }
}

TEST_F(RecordScansTest, OneRecordPassesOrLeavesTheBitmap) {
  TDataCursor& c = CreateItems("itens");
  const std::int32_t n = AddItem(c, {1, "X", 5, false, {}});
  const std::vector<std::uint8_t> record = Read(c, n);
  TFilter* big = AddTextFilter(c, "Valor > 10");
  TFilter* small = AddTextFilter(c, "Valor < 10");
  TRecordsBitmap bitmap;
  bitmap.SetNumOfBits(4);
  bitmap.SetBits();
  EXPECT_TRUE(c.EvaluateFilterRecord(record.data(), n, nullptr, 0, small->FilterTokens(), &bitmap));
  EXPECT_TRUE(bitmap.IsBitSet(n));
  EXPECT_FALSE(c.EvaluateFilterRecord(record.data(), n, nullptr, 0, big->FilterTokens(), &bitmap));
  EXPECT_FALSE(bitmap.IsBitSet(n));

  static std::int32_t seenSize = 0;
  pFilterFunction sized = [](TClientData Data, std::int32_t Size, const std::uint8_t*,
                             std::int32_t) {
    seenSize = Size;
    return Data == 1;
  };
  bitmap.SetBits();
  EXPECT_TRUE(c.EvaluateFilterRecord(record.data(), n, sized, 1, nullptr, &bitmap));
  EXPECT_EQ(seenSize, c.RecordSize());
  EXPECT_FALSE(c.EvaluateFilterRecord(record.data(), n, sized, 2, nullptr, &bitmap));
  EXPECT_FALSE(bitmap.IsBitSet(n));
}

TEST_F(RecordScansTest, DeletedRecordsLeaveTheBitmap) {
  TDataCursor& c = CreateItems("itens");
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 12; ++i) numbers.push_back(AddItem(c, {i, "N", i, false, {}}));
  for (int i : {1, 5, 6, 12}) DeleteItem(c, numbers[i - 1]);
  TRecordsBitmap bitmap;
  bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
  bitmap.SetBits();
  bitmap.ClearBit(numbers[2]);
  c.RemoveDeletedFromBitmap(bitmap);
  EXPECT_EQ(Selected(bitmap), (std::vector<std::int32_t>{2, 4, 7, 8, 9, 10, 11}));
  // The index in use comes back.
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_FALSE(c.FiltersInEffect());
}

// A memo column reads whole: from its chain for a stored record, from memory
// when the record's BLOB is open.
TEST_F(RecordScansTest, BlobColumnsAreReadWhole) {
  CreateCustomers("clientes", true, true);
  TDataCursor& c = *cursors.back();
  const std::string texts[] = {"casa verde", "", "verde " + std::string(3000, 'x') + " fim",
                               "azul"};
  std::vector<std::int32_t> numbers;
  for (const std::string& text : texts) {
    TRecordBytes record = NewRecord(c);
    PutText(c, record, 2, "NOME");
    if (!text.empty()) PutBlobText(c, record, 4, text);
    c.AppendRecord(record.data());
    numbers.push_back(GetRecordNo(record.data()));
  }
  const std::size_t open = c.OpenBlobCount();
  struct TCase {
    const char* Text;
    std::vector<int> Passing;  // positions in texts
  };
  const TCase cases[] = {{"Obs LIKE '%verde%'", {0, 2}},
                         {"Obs LIKE '%fim'", {2}},
                         {"Obs IS NULL", {1}},
                         {"Obs LIKE '%'", {0, 1, 2, 3}}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Text);
    TFilter* f = AddTextFilter(c, t.Text);
    c.ActivateFilter(f);
    std::vector<std::int32_t> want;
    for (int i : t.Passing) want.push_back(numbers[static_cast<std::size_t>(i)]);
    EXPECT_EQ(Selected(c.FilterBitmap()), want);
    c.DropFilter(f);
  }
  EXPECT_EQ(c.OpenBlobCount(), open);

  // An open BLOB holding a changed value not yet written is what a
  // verification of the record sees.
  TFilter* f = AddTextFilter(c, "Obs LIKE '%roxo%'");
  TRecordBytes record = Read(c, numbers[3]);
  PutBlobText(c, record, 4, "roxo");
  c.ActivateFilter(f);
  EXPECT_FALSE(c.FilterBitmap().IsBitSet(numbers[3]));
  EXPECT_TRUE(c.VerifyRecordInFilters(numbers[3], record.data()));
  c.FreeBlob(4, record.data(), false, false);
}

// A scan reads each record once and evaluates it in place: the same
// number of allocations for ten times the records. With the copies on
// (SetScansPeekCache) cached records are read past the cache too, and a
// read larger than the file keeps between reads takes its buffer for
// that read: one allocation per window, none per record.
TEST_F(RecordScansTest, ScansAllocateNothingPerRecord) {
  const char* texts[] = {"Nome LIKE '%7%'", "Descricao <> NULL AND Valor > 3",
                         "UPPER(Nome) = 'N17' OR Ativo", "Valor IN (1, 2, 30) OR Nome = 'N1*'"};
  // Every record stays cached: reading from the file is the cache's affair.
  const std::int32_t savedSize = engine->MaxDataBufferSize();
  engine->SetMaxDataBufferSize(1 << 22);
  for (const bool peeks : {false, true}) {
    SetScansPeekCache(peeks);
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + (peeks ? " (copies on)" : " (copies off)"));
      long counts[2] = {};
      long windows[2] = {};
      for (int size : {100, 1000}) {
        TDataCursor& c = CreateItems("t" + std::to_string(cursors.size()));
        for (int i = 1; i <= size; ++i) {
          TItem item{i, "N" + std::to_string(i), i % 50, i % 3 == 0, {}};
          if (i % 4 == 0) item.Descricao = "descricao " + std::to_string(i);
          AddItem(c, item);
        }
        TFilter* f = AddTextFilter(c, text);
        TRecordsBitmap bitmap;
        bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
        // Warm: the evaluation's buffers are sized once.
        c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
        allocations = 0;
        counting = true;
        c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
        counting = false;
        const std::int64_t bytes =
            std::int64_t{c.PhysicalRecordsUsed()} * c.DataTable()->DataFile().RecordLength();
        windows[size == 100 ? 0 : 1] =
            static_cast<long>((bytes + TBufferedFile::kMaxReadBytes - 1) / TBufferedFile::kMaxReadBytes);
        counts[size == 100 ? 0 : 1] = allocations.load();
        EXPECT_GT(bitmap.GetTotalBitsSet(), 0);
      }
      if (peeks) {
        // At most one per window of the larger table (a small one's read
        // buffer stays with the file between reads).
        EXPECT_LE(counts[1], counts[0] + windows[1]);
      } else {
        EXPECT_EQ(counts[0], counts[1]);
      }
    }
  }
  SetScansPeekCache(true);
  engine->SetMaxDataBufferSize(savedSize);
}

// From a cold cache a scan reads runs of records in windows of one read's
// worth (the deleted slots with them) and keeps none of them, whether the
// table fits its cache or not.
TEST_F(RecordScansTest, AColdScanReadsWindowsAndKeepsNothing) {
  const std::int32_t savedSize = engine->MaxDataBufferSize();
  struct TCase {
    std::int32_t Records;
    std::int32_t Gap;  // every Gap-th record deleted; 0: none
    std::int32_t CacheBytes;
    bool Larger;  // the table holds more records than its cache
  };
  const TCase cases[] = {{1000, 0, 1 << 22, false}, {1000, 7, 1 << 22, false},
                         {300, 0, 1 << 22, false},  {6000, 5, 1 << 22, false},
                         {6000, 0, 1 << 16, true},  {8000, 3, 1 << 18, true}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.Records) + " records, gap " + std::to_string(t.Gap) +
                 ", cache " + std::to_string(t.CacheBytes));
    engine->SetMaxDataBufferSize(1 << 22);
    TDataCursor& c = CreateItems("t" + std::to_string(cursors.size()));
    std::vector<std::int32_t> numbers;
    for (int i = 1; i <= t.Records; ++i) numbers.push_back(AddItem(c, {i, "N", i % 10, false, {}}));
    std::vector<std::int32_t> kept;
    for (int i = 1; i <= t.Records; ++i) {
      if (t.Gap != 0 && i % t.Gap == 0) {
        DeleteItem(c, numbers[static_cast<std::size_t>(i - 1)]);
      } else {
        kept.push_back(numbers[static_cast<std::size_t>(i - 1)]);
      }
    }
    TFilter* f = AddTextFilter(c, "Valor >= 0");
    engine->SetMaxDataBufferSize(t.CacheBytes);
    c.FreeBuffers(true, false, false);
    ASSERT_EQ(c.DataTable()->DataFile().BufferCapacity() < t.Records, t.Larger);
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    const std::int32_t reads = c.DataTable()->DataReads();
    c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
    const std::int32_t perRead = static_cast<std::int32_t>(
        TBufferedFile::kMaxReadBytes / c.DataTable()->DataFile().RecordLength());
    EXPECT_EQ(c.DataTable()->DataReads() - reads, (t.Records + perRead - 1) / perRead);
    EXPECT_EQ(Selected(bitmap), kept);
    EXPECT_EQ(c.DataTable()->DataFile().BufferCount(), 0);
  }
  engine->SetMaxDataBufferSize(savedSize);
}

// Records the cache holds may be newer than the file's: a scan takes
// those from the cache and reads the rest past it. A running
// transaction's deletes, appends (into the slots its deletes freed, and
// past the file's end) and changes, kept in the cache alone, are seen as
// they stand; after a rollback the file's records again, after a commit
// the committed ones, from a cold cache.
TEST_F(RecordScansTest, AScanSeesTheCachesNewerRecords) {
  TDataCursor& c = CreateItems("itens");
  std::set<std::int32_t> threes;
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 3000; ++i) {
    numbers.push_back(AddItem(c, {i, "N", i % 10, false, {}}));
    if (i % 10 == 3) threes.insert(numbers.back());
  }
  TFilter* f = AddTextFilter(c, "Valor = 3");
  const auto scan = [&] {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
    const std::vector<std::int32_t> selected = Selected(bitmap);
    return std::set<std::int32_t>(selected.begin(), selected.end());
  };
  const auto change = [&](std::int32_t Id, std::int32_t Valor) {
    EXPECT_TRUE(Rewrite(c, {Id, "N", Valor, false, {}}, Valor < 0)) << Id;
  };
  c.FreeBuffers(true, false, false);
  EXPECT_EQ(scan(), threes);

  const std::vector<std::string> only{"itens"};
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    c.FreeBuffers(true, false, false);
    directory->StartTransaction(false, &only);
    std::set<std::int32_t> expected = threes;
    // Three threes deleted, a four made a three and a three a five.
    for (const int id : {53, 1003, 2503}) {
      change(id, -1);
      expected.erase(numbers[static_cast<std::size_t>(id - 1)]);
    }
    change(1504, 3);
    expected.insert(numbers[1503]);
    change(2013, 5);
    expected.erase(numbers[2012]);
    // The first append takes a freed slot and does not pass; two more
    // take the others, the last one goes past the file's end.
    std::vector<std::int32_t> appended;
    for (const int valor : {7, 3, 3, 3}) {
      appended.push_back(AddItem(c, {9000 + static_cast<int>(appended.size()), "T", valor, false, {}}));
      if (valor == 3) expected.insert(appended.back());
    }
    ASSERT_LE(appended[0], 3000);
    ASSERT_GT(appended[3], 3000);
    EXPECT_EQ(scan(), expected);
    // What the scan read past the cache it did not keep.
    EXPECT_LT(c.DataTable()->DataFile().BufferCount(), 100);
    if (commit) {
      directory->CommitTransaction(false, true, false);
      threes = expected;
    } else {
      directory->RollbackTransaction(false);
    }
    EXPECT_EQ(scan(), threes);
    c.FreeBuffers(true, false, false);
    EXPECT_EQ(scan(), threes);
  }
}

// With the copies on (SetScansPeekCache) a scan reads the records the
// cache holds clean past it with the rest, and takes the dirty ones (the
// running transaction's changes) from their buffers without a look-up;
// it selects the same records as a scan looking each held record up, and
// makes no cache hit at all.
TEST_F(RecordScansTest, CachedRecordsAreTakenWithoutLookups) {
  TDataCursor& c = CreateItems("itens");
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 2000; ++i) numbers.push_back(AddItem(c, {i, "N", i % 10, false, {}}));
  TFilter* f = AddTextFilter(c, "Valor = 3 OR Nome = 'T'");
  const auto scan = [&](bool Peek) {
    SetScansPeekCache(Peek);
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    TDataFile& file = c.DataTable()->DataFile();
    const std::int32_t hits = file.CacheHits();
    c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
    if (Peek) {
      EXPECT_EQ(file.CacheHits(), hits);
    }
    SetScansPeekCache(true);
    return Selected(bitmap);
  };
  c.FreeBuffers(true, false, false);
  const std::vector<std::string> only{"itens"};
  directory->StartTransaction(false, &only);
  // Deletes, a changed record, appends into a freed slot and past the end:
  // all in the cache alone.
  for (const int id : {3, 503, 1993}) EXPECT_TRUE(Rewrite(c, {id, "N", 0, false, {}}, true));
  EXPECT_TRUE(Rewrite(c, {1004, "T", 4, false, {}}));
  for (int i = 0; i < 4; ++i) AddItem(c, {5000 + i, i % 2 == 0 ? "T" : "X", 0, false, {}});
  // Half the table cached, half read past the cache.
  for (std::size_t i = 0; i < numbers.size(); i += 2) Read(c, numbers[i]);
  const std::vector<std::int32_t> looked = scan(false);
  EXPECT_EQ(scan(true), looked);
  EXPECT_EQ(looked.size(), std::size_t(200 - 3 + 1 + 2));
  directory->RollbackTransaction(false);
  EXPECT_EQ(scan(true), scan(false));
}

// Another session's commit is seen by the scan after its change test,
// also when the test is made by a read of another file of the table in
// the middle of a window already read (the window is read again, as the
// cache it stands beside was emptied).
TEST_F(RecordScansTest, AScanSeesAnotherSessionsCommitAfterAChangeTest) {
  TDataCursor& c = CreateItems("itens");
  std::set<std::int32_t> threes;
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 3000; ++i) {
    numbers.push_back(AddItem(c, {i, "N", i % 10, false, {}}));
    if (i % 10 == 3) threes.insert(numbers.back());
  }
  TDataSession* other = NewSession();
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  TDataCursor& w = Cursor("itens", otherDirectory);
  w.OpenCursor();
  const auto write = [&](std::int32_t Id, std::int32_t Valor) {
    EXPECT_TRUE(Rewrite(w, {Id, "N", Valor, false, {}})) << Id;
  };

  // Evaluated by a callback so that the other session can write halfway:
  // the scan gives its read lock up, the other session commits within the
  // window being read, and the table's next read tests for changes.
  struct TMidway {
    TDataCursor* Scanning;
    std::int32_t At;
    std::function<void()> Write;
  };
  static TMidway* midway = nullptr;
  pFilterFunction valorThree = [](TClientData, std::int32_t, const std::uint8_t* Buffer,
                                  std::int32_t Number) {
    if (midway != nullptr && Number == midway->At) {
      midway->Scanning->ReadUnlockTable();
      midway->Write();
      midway->Scanning->DataTable()->ReadLockTable();
    }
    std::int32_t valor = 0;
    bool blank = false;
    midway->Scanning->GetField(kValor, Buffer, &valor, blank);
    return !blank && valor == 3;
  };
  TMidway state{&c, 0, {}};
  midway = &state;
  const auto scan = [&] {
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    c.ScanRecordsIntoBitmap(bitmap, nullptr, valorThree, 0, eoNOTDEFINED);
    const std::vector<std::int32_t> selected = Selected(bitmap);
    return std::set<std::int32_t>(selected.begin(), selected.end());
  };

  // Between scans: a three made a four, a five made a three.
  c.FreeBuffers(true, false, false);
  EXPECT_EQ(scan(), threes);
  write(13, 4);
  write(25, 3);
  threes.erase(numbers[12]);
  threes.insert(numbers[24]);
  EXPECT_EQ(scan(), threes);
  // Halfway through a window: the records ahead of the writer's change.
  c.FreeBuffers(true, false, false);
  state.At = numbers[99];
  state.Write = [&] {
    write(203, 6);
    write(207, 3);
  };
  threes.erase(numbers[202]);
  threes.insert(numbers[206]);
  EXPECT_EQ(scan(), threes);
  midway = nullptr;
}

// Another process's commit is seen by the next filter built: the change
// test of its first read drops the blocks the cache held from before, and
// the records read past the cache are the file's new ones.
TEST_F(RecordScansTest, AFilterSeesAnotherProcesssCommit) {
  TDataCursor& c = CreateItems("itens");
  std::set<std::int32_t> active;
  std::vector<std::int32_t> numbers;
  for (int i = 1; i <= 3000; ++i) {
    numbers.push_back(AddItem(c, {i, "N", i % 10, i % 10 == 3, {}}));
    if (i % 10 == 3) active.insert(numbers.back());
  }
  // No index serves it: the filter is a scan.
  TFilter* f = AddTextFilter(c, "Ativo");
  const auto selected = [&] {
    const std::vector<std::int32_t> picked = Selected(c.FilterBitmap());
    return std::set<std::int32_t>(picked.begin(), picked.end());
  };
  c.FreeBuffers(true, false, false);
  c.ActivateFilter(f);
  EXPECT_EQ(selected(), active);
  EXPECT_LT(c.DataTable()->DataFile().BufferCount(), 100);
  c.DeactivateFilter(f);
  // Blocks the child's commit makes stale, held by the cache past the
  // scan's first record (a held one would be served as it stands: without
  // strict change detection a hit tests nothing).
  for (const int id : {13, 1502}) Read(c, numbers[static_cast<std::size_t>(id - 1)]);

  // The child has an engine and a session of its own on the folder.
  const std::string path = folder.Engine();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      TDataEngine own;
      own.Initialize("vortaq.lck");
      TDataSession ownSession(own);
      TDataDirectory* dir = ownSession.OpenDataDirectory("Loja", path, false, false, false);
      TDataCursor w(*dir);
      w.SetTableName("itens");
      w.OpenCursor();
      const bool done = Rewrite(w, {1, "N", 1, true, {}}) && Rewrite(w, {13, "N", 3, false, {}}) &&
                        Rewrite(w, {1502, "N", 2, true, {}}) &&
                        Rewrite(w, {2003, "N", 3, false, {}}, true);
      w.CloseCursor(false);
      code = done ? 0 : 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  active.insert(numbers[0]);
  active.erase(numbers[12]);
  active.insert(numbers[1501]);
  active.erase(numbers[2002]);
  c.ActivateFilter(f);
  EXPECT_EQ(selected(), active);
}

// A BLOB is read only for an expression that reads its column: records
// with memos cost a scan over other columns nothing.
TEST_F(RecordScansTest, BlobsStayClosedUnlessTheExpressionReadsThem) {
  const std::int32_t savedSize = engine->MaxDataBufferSize();
  engine->SetMaxDataBufferSize(1 << 22);
  long counts[2] = {};
  for (int size : {50, 500}) {
    const std::string name = "memos" + std::to_string(size);
    CreateCustomers(name, true, true);
    TDataCursor& c = *cursors.back();
    for (int i = 1; i <= size; ++i) {
      TRecordBytes record = NewRecord(c);
      PutText(c, record, 2, "N" + std::to_string(i));
      PutBlobText(c, record, 4, "memo " + std::to_string(i));
      c.AppendRecord(record.data());
      c.FreeBlob(4, record.data(), false, false);
    }
    TFilter* f = AddTextFilter(c, "Nome LIKE '%7%'");
    TRecordsBitmap bitmap;
    bitmap.SetNumOfBits(c.PhysicalRecordsUsed());
    c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
    allocations = 0;
    counting = true;
    c.ScanRecordsIntoBitmap(bitmap, f->FilterTokens(), nullptr, 0, eoNOTDEFINED);
    counting = false;
    counts[size == 50 ? 0 : 1] = allocations.load();
    EXPECT_GT(bitmap.GetTotalBitsSet(), 0);
  }
  EXPECT_EQ(counts[0], counts[1]);
  engine->SetMaxDataBufferSize(savedSize);
}

}  // namespace record_scans_test
}  // namespace
}  // namespace vortaq::testing
