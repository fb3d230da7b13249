// Record blocks, filters, BLOB pieces and table maintenance of a remote
// cursor against the in-process server on loopback: the same bodies run on
// a local and on a remote session and must agree; then what only the wire
// has: one request per block, a callback filter asked once per record,
// BLOB pieces through the server's handlers, files confined to the
// database's folder, and malformed requests refused without harm.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/remote_client.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_parser.h"
#include "library/values/stored_value.h"
#include "support/error_of.h"
#include "support/server_harness.h"
#include "support/session_kinds.h"

namespace vortaq {
namespace {
namespace remote_blocks_test {

using testing::ErrorOf;
using testing::KindName;
using testing::ServerHarness;
using testing::SessionKind;
using testing::SessionKinds;

constexpr std::uint16_t kCodigo = 1;  // unique primary key
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kObs = 3;  // memo

// Codigo, Nome (string of 20), Obs (memo); primary index on Codigo.
struct TNotes {
  TNotes() {
    for (std::size_t i = 0; i < kIndexSlots; ++i) indexPointers[i] = &indexes[i];
    Add("Codigo", ftInteger, 0, 0);
    Add("Nome", ftString, 20, 0);
    Add("Obs", ftBlob, 0, fstMemo);
    indexes[0].KeyUnique = 1;
    SetKeyField(indexes[0].KeyFields, 0, kCodigo);
  }
  void Add(const char* Name, std::uint8_t Type, std::uint16_t Length, std::uint8_t SubType) {
    TFieldDefinition& f = fields.emplace_back();
    f = {};
    f.FieldNum = static_cast<std::uint16_t>(fields.size());
    f.FieldName.Assign(Name);
    f.DataType = Type;
    f.SubType = SubType;
    f.Length = Length;
    fieldPointers.push_back(&f);
  }
  std::deque<TFieldDefinition> fields;
  std::vector<TFieldDefinition*> fieldPointers;
  std::array<TIndexDefinition, kIndexSlots> indexes{};
  std::array<TIndexDefinition*, kIndexSlots> indexPointers{};
};

// A field-value block: Codigo, Nome, Obs of ObsSize bytes (contents 0).
std::vector<std::uint8_t> Values(TDataCursor& c, std::int32_t Codigo, const std::string& Nome,
                                        std::size_t ObsSize) {
  std::vector<std::uint8_t> block(c.FieldValueBlockSize(), 0);
  std::uint8_t* p = block.data();
  p[0] = 1;
  StoreLE32(p + 1, static_cast<std::uint32_t>(Codigo));
  p += c.GetFieldDefinition(kCodigo)->DataSize + 1;
  p[0] = 1;
  std::memcpy(p + 1, Nome.c_str(), Nome.size() + 1);
  p += c.GetFieldDefinition(kNome)->DataSize + 1;
  p[0] = ObsSize > 0 ? 1 : 0;
  StoreLE32(p + 1, static_cast<std::uint32_t>(ObsSize));
  return block;
}


class RemoteBlocks : public SessionKinds {
 protected:
  RemoteBlocks() { Connect(); }

  // Makes Notas through the session's own cursor (a create request when
  // remote) and fills it with Records records through a record block each.
  TDataCursor& Notes(std::int32_t Records) {
    TNotes t;
    TDataCursor& maker = NewCursor("Notas");
    maker.SetExclusive(true);
    maker.CreateTable({}, false, 3, t.fieldPointers, 0, t.indexPointers, false);
    TDataCursor& c = NewCursor("Notas");
    c.OpenCursor();
    for (std::int32_t i = 1; i <= Records; ++i) {
      std::vector<std::uint8_t> record(c.RecordSize(), 0);
      std::vector<std::uint8_t> bookmark(c.GetBookmarkSize(), 0);
      std::int32_t added = 0;
      c.AddRecordBlock(added, Values(c, i, "Nota " + std::to_string(i), 0).data(), {}, record.data(),
                       bookmark.data());
      EXPECT_EQ(added, 1);
    }
    c.SetToBegin();
    return c;
  }

  static std::int32_t Code(TDataCursor& c, const std::uint8_t* Record) {
    return static_cast<std::int32_t>(LoadLE32(Record + c.GetFieldDefinition(kCodigo)->Offset + 1));
  }
  static std::vector<std::int32_t> Codes(TDataCursor& c, const std::vector<std::uint8_t>& Records, std::int32_t n) {
    std::vector<std::int32_t> codes;
    for (std::int32_t i = 0; i < n; ++i) codes.push_back(Code(c, Records.data() + static_cast<std::size_t>(i) * c.RecordSize()));
    return codes;
  }
  // Codes read with Next from the start.
  static std::vector<std::int32_t> Walk(TDataCursor& c) {
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) codes.push_back(Code(c, r.data()));
    return codes;
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteBlocks, ::testing::Values(SessionKind::Local, SessionKind::Remote),
                         KindName);

TEST_P(RemoteBlocks, BlockReadsAgreeOnBothSessions) {
  TDataCursor& c = Notes(30);
  std::vector<std::uint8_t> records(50 * c.RecordSize());
  std::vector<std::uint8_t> bookmarks(50 * c.GetBookmarkSize());
  std::int32_t n = 10;
  EXPECT_EQ(c.ReadFirstRecordBlock(n, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, records, n), Range(1, 10));
  // The next 50 from there: the 20 left, 8706, after the last record.
  n = 50;
  EXPECT_EQ(c.ReadNextRecordBlock(n, records.data(), bookmarks.data()), VORTAQ_EOF);
  EXPECT_EQ(Codes(c, records, n), Range(11, 30));
  EXPECT_TRUE(c.IsEOF());
  n = 5;
  EXPECT_EQ(c.ReadLastRecordBlock(n, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, records, n), Range(26, 30));
  n = 50;
  EXPECT_EQ(c.ReadPriorRecordBlock(n, records.data(), bookmarks.data()), VORTAQ_BOF);
  EXPECT_EQ(Codes(c, records, n), Range(1, 25));
  n = 4;
  EXPECT_EQ(c.ReadAbsoluteRecordBlock(12, n, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, records, n), Range(12, 15));
  // From the bookmark of record 12, the four after it; the position stays.
  std::vector<std::uint8_t> mark(bookmarks.begin(), bookmarks.begin() + c.GetBookmarkSize());
  n = 4;
  EXPECT_EQ(c.ReadBookmarkRecordBlock(1, mark.data(), true, n, records.data(), bookmarks.data()), 0);
  EXPECT_EQ(Codes(c, records, n), Range(13, 16));
  EXPECT_EQ(c.GetRecordNumber(), 12);
  // A refresh brings each entry back as stored, with status 0.
  c.RefreshRecordBlock(n, records.data(), bookmarks.data());
  for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(records[static_cast<std::size_t>(i) * c.RecordSize()], kBlockDone);
  EXPECT_EQ(Codes(c, records, n), Range(13, 16));
  if (Remote()) {
    // One request per block, whatever its size.
    const std::int64_t before = c.RemoteRequestCount();
    n = 30;
    c.ReadFirstRecordBlock(n, records.data(), bookmarks.data());
    EXPECT_EQ(n, 30);
    EXPECT_EQ(c.RemoteRequestCount() - before, 1);
  }
}

TEST_P(RemoteBlocks, BlockWritesGiveEachRecordItsStatus) {
  TDataCursor& c = Notes(4);
  const std::size_t rs = c.RecordSize();
  std::vector<std::uint8_t> records(4 * rs);
  std::vector<std::uint8_t> bookmarks(4 * c.GetBookmarkSize());
  std::int32_t n = 4;
  ASSERT_EQ(c.ReadFirstRecordBlock(n, records.data(), bookmarks.data()), 0);

  // A duplicate key fails with 9729 and adds nothing.
  std::vector<std::uint8_t> record(rs, 0);
  std::vector<std::uint8_t> bookmark(c.GetBookmarkSize(), 0);
  const std::string text = "texto da nota";
  const std::vector<std::vector<std::uint8_t>> contents = {std::vector<std::uint8_t>(text.begin(), text.end())};
  std::int32_t written = -1;
  c.AddRecordBlock(written, Values(c, 2, "Repetida", text.size()).data(), contents, record.data(), bookmark.data());
  EXPECT_EQ(written, 0);
  EXPECT_EQ(record[0], kBlockFailed);
  EXPECT_EQ(LoadLE32(record.data() + 1), VORTAQ_KEYVIOL);

  // An update of record 3 by its bookmark: the record comes back as stored.
  std::vector<std::uint8_t> third(records.begin() + 2 * static_cast<std::ptrdiff_t>(rs),
                                  records.begin() + 3 * static_cast<std::ptrdiff_t>(rs));
  std::vector<std::uint8_t> thirdMark(bookmarks.begin() + 2 * c.GetBookmarkSize(),
                                      bookmarks.begin() + 3 * c.GetBookmarkSize());
  c.UpdateRecordBlock(written, Values(c, 3, "Trocada", text.size()).data(), contents, third.data(),
                      thirdMark.data());
  EXPECT_EQ(written, 1);
  EXPECT_EQ(third[0], kBlockDone);
  const TFieldDefinition& nome = *c.GetFieldDefinition(kNome);
  EXPECT_STREQ(reinterpret_cast<const char*>(third.data() + nome.Offset + 1), "Trocada");

  // Deleting the block: the entry of record 3 is a stale copy now.
  std::int32_t deleted = -1;
  c.DeleteRecordBlock(4, deleted, records.data(), bookmarks.data());
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(records[0], kBlockNotFound);
  EXPECT_EQ(records[2 * rs], kBlockFailed);
  EXPECT_EQ(LoadLE32(records.data() + 2 * rs + 1), VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{3}));
}

bool PassEven(TClientData ClientData, std::int32_t, const std::uint8_t* Record, std::int32_t) {
  auto* asked = reinterpret_cast<std::int32_t*>(ClientData);
  ++*asked;
  // Codigo is the first field: its flag at 25, its value after it.
  return LoadLE32(Record + 26) % 2 == 0;
}

TEST_P(RemoteBlocks, ExpressionAndCallbackFilters) {
  TDataCursor& c = Notes(10);
  TFilter* filter = nullptr;
  c.AddFilter(0, "Codigo > 7 or Nome = 'Nota 2'", nullptr, nullptr, {}, filter);
  c.ActivateFilter(filter);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{2, 8, 9, 10}));
  EXPECT_EQ(c.GetRecordCount(), 4);
  c.DeactivateFilter(filter);
  EXPECT_EQ(Walk(c), Range(1, 10));
  c.DropFilter(filter);
  EXPECT_EQ(c.FilterCount(), 0u);
  EXPECT_EQ(ErrorOf([&] { c.AddFilter(0, "Desconhecido = 1", nullptr, nullptr, {}, filter); }),
            VORTAQ_INVALIDFILTER);

  // The callback is asked once for each record the server evaluates.
  std::int32_t asked = 0;
  TFilter* callback = nullptr;
  c.AddFilter(reinterpret_cast<TClientData>(&asked), nullptr, nullptr, &PassEven, {}, callback);
  c.ActivateFilter(callback);
  // Each record once for the bitmap; the record the cursor stands on may
  // be asked again when it is put back in the filtered view.
  EXPECT_GE(asked, 10);
  EXPECT_LE(asked, 11);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{2, 4, 6, 8, 10}));
  c.DropFilter(nullptr);
  EXPECT_EQ(Walk(c), Range(1, 10));
}

bool PassAboveFour(TClientData ClientData, std::int32_t, const std::uint8_t* Record, std::int32_t) {
  auto* asked = reinterpret_cast<std::int32_t*>(ClientData);
  ++*asked;
  return static_cast<std::int32_t>(LoadLE32(Record + 26)) > 4;
}

// Two callback filters on one cursor: each record question reaches the
// filter that asks it.
TEST_P(RemoteBlocks, TwoCallbackFiltersAreEachAskedTheirOwnQuestions) {
  TDataCursor& c = Notes(10);
  std::int32_t askedEven = 0;
  std::int32_t askedAbove = 0;
  TFilter* even = nullptr;
  TFilter* above = nullptr;
  c.AddFilter(reinterpret_cast<TClientData>(&askedEven), nullptr, nullptr, &PassEven, {}, even);
  c.AddFilter(reinterpret_cast<TClientData>(&askedAbove), nullptr, nullptr, &PassAboveFour, {}, above);
  c.ActivateFilter(above);
  EXPECT_GE(askedAbove, 10);
  EXPECT_EQ(Walk(c), Range(5, 10));
  c.ActivateFilter(even);
  EXPECT_GE(askedEven, 1);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{6, 8, 10}));
  c.DeactivateFilter(above);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{2, 4, 6, 8, 10}));
}

TEST_P(RemoteBlocks, TableMaintenanceThroughTheCursor) {
  TDataCursor& c = Notes(3);
  c.CloseCursor(false);
  // Alter: a field more, the records kept.
  TNotes t;
  t.Add("Valor", ftInteger, 0, 0);
  TDataCursor& alter = NewCursor("Notas");
  alter.SetExclusive(true);
  alter.AlterTable({}, true, false, false, 4, t.fieldPointers, 0, t.indexPointers);
  TDataCursor& opened = NewCursor("Notas");
  opened.OpenCursor();
  EXPECT_EQ(opened.FieldCount(), 4);
  EXPECT_EQ(Walk(opened), Range(1, 3));
  opened.CloseCursor(false);
  // A second create without overwrite is refused.
  TDataCursor& again = NewCursor("Notas");
  again.SetExclusive(true);
  EXPECT_EQ(ErrorOf([&] { again.CreateTable({}, false, 3, t.fieldPointers, 0, t.indexPointers, false); }),
            VORTAQ_TABLEEXISTS);
  // Empty, rename, delete.
  TDataCursor& empty = NewCursor("Notas");
  empty.SetExclusive(true);
  empty.OpenCursor();
  empty.EmptyTable();
  EXPECT_EQ(empty.GetRecordCount(), 0);
  empty.CloseCursor(false);
  TDataCursor& rename = NewCursor("Notas");
  rename.RenameTable("Lembretes");
  EXPECT_FALSE(directory_->DataTableExists("Notas", false, false));
  EXPECT_TRUE(directory_->DataTableExists("Lembretes", false, false));
  TDataCursor& drop = NewCursor("Lembretes");
  drop.SetExclusive(true);
  drop.DeleteTable();
  EXPECT_FALSE(directory_->DataTableExists("Lembretes", false, false));
}

TEST_P(RemoteBlocks, ExportAndImportOfDelimitedText) {
  TDataCursor& c = Notes(5);
  std::vector<TFieldDefinition*> fields = {c.GetFieldDefinition(kCodigo), c.GetFieldDefinition(kNome)};
  const std::string file = Remote() ? "notas.txt" : h_.DatabaseFolder() + "notas.txt";
  c.ExportTable(file, ',', 2, fields, "yyyy-mm-dd", "hh:nn:ss", '.', false, false);
  // A remote name is the database folder's.
  std::ifstream text(h_.folder.System("loja/notas.txt"));
  std::string first;
  std::getline(text, first);
  EXPECT_EQ(first.substr(0, 1), "1");
  c.CloseCursor(false);
  TDataCursor& x = NewCursor("Notas");
  x.SetExclusive(true);
  x.OpenCursor();
  x.EmptyTable();
  EXPECT_EQ(Walk(x), std::vector<std::int32_t>{});
  std::vector<TFieldDefinition*> own = {x.GetFieldDefinition(kCodigo), x.GetFieldDefinition(kNome)};
  x.ImportTable(file, ',', 2, own, "yyyy-mm-dd", "hh:nn:ss", '.', false, false);
  EXPECT_EQ(Walk(x), Range(1, 5));
}

TEST_P(RemoteBlocks, StreamsCopyOptimizeAndRepair) {
  TDataCursor& c = Notes(6);
  std::vector<std::uint8_t> stream;
  c.SaveToStream(stream, 0, false);
  EXPECT_GT(stream.size(), 0u);
  c.CopyTable("", "Copia", true, false);
  TDataCursor& copy = NewCursor("Copia");
  copy.OpenCursor();
  EXPECT_EQ(Walk(copy), Range(1, 6));
  copy.CloseCursor(false);
  c.CloseCursor(false);

  TDataCursor& x = NewCursor("Notas");
  x.SetExclusive(true);
  x.OpenCursor();
  x.EmptyTable();
  x.LoadFromStream(stream.data(), static_cast<std::int32_t>(stream.size()), 0, false, false);
  EXPECT_EQ(Walk(x), Range(1, 6));
  x.CloseCursor(false);

  TDataCursor& maintain = NewCursor("Notas");
  maintain.SetExclusive(true);
  maintain.OptimizeTable("", true, false);
  EXPECT_TRUE(maintain.RepairTable(true, false, false, false, false, false));
  TDataCursor& after = NewCursor("Notas");
  after.OpenCursor();
  EXPECT_EQ(Walk(after), Range(1, 6));
}

struct TAsked {
  std::vector<std::uint8_t> causes;
  std::vector<std::string> contexts;
  int progress = 0;
  static bool DataLost(TClientData D, std::uint8_t Cause, std::string& Context, bool& Continue, bool&) {
    auto* self = reinterpret_cast<TAsked*>(D);
    self->causes.push_back(Cause);
    self->contexts.push_back(Context);
    Continue = true;
    return true;
  }
  static bool Progress(TClientData D, std::uint16_t) {
    ++reinterpret_cast<TAsked*>(D)->progress;
    return true;
  }
};

// Dropping a field asks about the lost data before the change is made, and
// progress comes back while the table is rebuilt.
TEST_P(RemoteBlocks, AlterAsksBeforeDroppingAField) {
  TDataCursor& c = Notes(3);
  c.CloseCursor(false);
  TNotes t;
  t.fields.pop_back();
  t.fieldPointers.pop_back();
  TAsked asked;
  TDataCursor& alter = NewCursor("Notas");
  alter.SetExclusive(true);
  alter.SetDataLostCallback(reinterpret_cast<TClientData>(&asked), &TAsked::DataLost);
  alter.SetProgressCallback(reinterpret_cast<TClientData>(&asked), &TAsked::Progress);
  alter.AlterTable({}, true, true, true, 2, t.fieldPointers, 0, t.indexPointers);
  ASSERT_FALSE(asked.causes.empty());
  EXPECT_EQ(asked.causes.front(), TDataCursor::dlFieldDeletion);
  EXPECT_EQ(asked.contexts.front(), "Obs");
  EXPECT_GT(asked.progress, 0);
  TDataCursor& after = NewCursor("Notas");
  after.OpenCursor();
  EXPECT_EQ(after.FieldCount(), 2);
  EXPECT_EQ(Walk(after), Range(1, 3));
}

// An index added through the cursor orders the records by its key; the
// cursor's own definitions follow the server's.
TEST_P(RemoteBlocks, IndexesAddedAndDeleted) {
  TDataCursor& c = Notes(0);
  for (std::int32_t i = 1; i <= 4; ++i) {
    std::vector<std::uint8_t> record(c.RecordSize(), 0), bookmark(c.GetBookmarkSize(), 0);
    std::int32_t added = 0;
    c.AddRecordBlock(added, Values(c, i, std::string(1, static_cast<char>('E' - i)), 0).data(), {}, record.data(),
                     bookmark.data());
  }
  c.CloseCursor(false);
  TDataCursor& x = NewCursor("Notas");
  x.SetExclusive(true);
  x.OpenCursor();
  TIndexDefinition byName{};
  byName.IndexName.Assign("PorNome");
  SetKeyField(byName.KeyFields, 0, kNome);
  x.AddSecondaryIndex(byName, false, false, false);
  EXPECT_EQ(x.GetIndexCount(), 1);
  x.SetIndexName("PorNome");
  EXPECT_EQ(Walk(x), (std::vector<std::int32_t>{4, 3, 2, 1}));
  x.DeleteIndex("PorNome");
  EXPECT_EQ(x.GetIndexCount(), 0);
  EXPECT_EQ(Walk(x), Range(1, 4));
  x.CloseCursor(false);
  TDataCursor& again = NewCursor("Notas");
  again.OpenCursor();
  EXPECT_EQ(again.GetIndexCount(), 0);
}

// --- What only the wire has ----------------------------------------------------------------

// The BLOB workload a record edit runs through the cursor: the same calls
// and the same results on both sessions.
std::vector<std::uint8_t> Bytes(const std::string& Text) {
  return std::vector<std::uint8_t>(Text.begin(), Text.end());
}

// Codigo and Nome into a fresh record, Obs opened for writing with Obs.
void PutNote(TDataCursor& c, std::uint8_t* Record, std::int32_t Codigo,
             const std::vector<std::uint8_t>& Obs) {
  std::memset(Record, 0, c.RecordSize());
  c.PutField(kCodigo, Record, &Codigo);
  c.PutField(kNome, Record, "Nota");
  std::int32_t size = -1;
  c.OpenBlob(kObs, Record, TDataCursor::kBlobReadWrite, false, false, size);
  EXPECT_EQ(size, 0);
  c.PutBlob(kObs, Record, 0, Obs.data(), static_cast<std::int32_t>(Obs.size()), false);
}

// The Obs stored for the record Codigo, opened, read and freed again.
std::vector<std::uint8_t> StoredObs(TDataCursor& c, std::int32_t Codigo) {
  std::vector<std::uint8_t> record(c.RecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) {
    if (static_cast<std::int32_t>(LoadLE32(record.data() + c.GetFieldDefinition(kCodigo)->Offset + 1)) != Codigo)
      continue;
    std::int32_t size = -1;
    c.OpenBlob(kObs, record.data(), TDataCursor::kBlobRead, false, false, size);
    std::int32_t reported = -1;
    c.GetBlobSize(kObs, record.data(), reported, false);
    EXPECT_EQ(reported, size);
    std::vector<std::uint8_t> contents(static_cast<std::size_t>(size));
    std::int32_t got = -1;
    c.GetBlob(kObs, record.data(), 0, contents.data(), size, got, false);
    EXPECT_EQ(got, size);
    c.FreeBlob(kObs, record.data(), false, false);
    return contents;
  }
  ADD_FAILURE() << "no record " << Codigo;
  return {};
}

TEST_P(RemoteBlocks, BlobsWrittenWithRecordsReadBackTheSame) {
  TDataCursor& c = Notes(0);
  std::vector<std::uint8_t> multiBlock(70000);
  for (std::size_t i = 0; i < multiBlock.size(); ++i) multiBlock[i] = static_cast<std::uint8_t>(i * 31 % 253);
  const struct {
    const char* name;
    std::vector<std::uint8_t> obs;
  } cases[] = {
      {"empty", {}},
      {"small", Bytes("troca de tela")},
      {"several blocks", multiBlock},
      {"memo with accents", Bytes("Orçamento aprovado: peça não disponível, prazo de 3 dias úteis.\r\nAção: ligar ao cliente.")},
  };
  std::int32_t codigo = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint8_t> record(c.RecordSize());
    PutNote(c, record.data(), ++codigo, k.obs);
    // Blank exactly when empty.
    EXPECT_EQ(record[c.GetFieldDefinition(kObs)->Offset], k.obs.empty() ? 0 : 1);
    c.AppendRecord(record.data(), true, true, false, false, false);
    c.FreeBlob(kObs, record.data(), false, false);
    EXPECT_EQ(c.OpenBlobCount(), 0u);
    EXPECT_EQ(StoredObs(c, codigo), k.obs);
  }
  // A second cursor on the table reads the same contents.
  TDataCursor& other = NewCursor("Notas");
  other.OpenCursor();
  EXPECT_EQ(StoredObs(other, 3), multiBlock);
  EXPECT_EQ(StoredObs(other, 4), cases[3].obs);
}

TEST_P(RemoteBlocks, BlobsReplacedTruncatedGrownAndFreed) {
  TDataCursor& c = Notes(0);
  std::vector<std::uint8_t> record(c.RecordSize());
  std::vector<std::uint8_t> big(5000, 'x');
  PutNote(c, record.data(), 1, big);
  c.AppendRecord(record.data(), true, true, false, false, false);
  c.FreeBlob(kObs, record.data(), false, false);

  // Each edit opens the stored BLOB for writing, changes it, and writes
  // the record.
  const auto edit = [&](const std::function<void(std::uint8_t*)>& Change) {
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    std::int32_t size = -1;
    c.OpenBlob(kObs, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
    Change(record.data());
    c.ModifyRecord(record.data(), true, true, false);
    c.FreeBlob(kObs, record.data(), false, false);
    EXPECT_EQ(c.OpenBlobCount(), 0u);
  };
  // Replaced by shorter contents.
  const std::vector<std::uint8_t> shorter = Bytes("curta");
  edit([&](std::uint8_t* r) {
    c.TruncateBlob(kObs, r, 0, false);
    c.PutBlob(kObs, r, 0, shorter.data(), static_cast<std::int32_t>(shorter.size()), false);
  });
  EXPECT_EQ(StoredObs(c, 1), shorter);
  // A piece past the end grows it with zeros between.
  edit([&](std::uint8_t* r) { c.PutBlob(kObs, r, 8, "fim", 3, false); });
  EXPECT_EQ(StoredObs(c, 1), (std::vector<std::uint8_t>{'c', 'u', 'r', 't', 'a', 0, 0, 0, 'f', 'i', 'm'}));
  // Truncated to a part, then to nothing: the field is blank.
  edit([&](std::uint8_t* r) { c.TruncateBlob(kObs, r, 2, false); });
  EXPECT_EQ(StoredObs(c, 1), Bytes("cu"));
  edit([&](std::uint8_t* r) { c.TruncateBlob(kObs, r, 0, false); });
  EXPECT_EQ(StoredObs(c, 1), std::vector<std::uint8_t>{});
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(record.data()), 0);
  EXPECT_EQ(record[c.GetFieldDefinition(kObs)->Offset], 0);

  // Opened twice, freed once: still open; the last free releases it and the
  // handle is no good any more.
  // Remote, only the first open and the last free ask the server; the
  // contents are read and changed in memory.
  std::int32_t size = -1;
  const std::int64_t before = c.RemoteRequestCount();
  c.OpenBlob(kObs, record.data(), TDataCursor::kBlobRead, false, false, size);
  c.OpenBlob(kObs, record.data(), TDataCursor::kBlobRead, false, false, size);
  char piece[4];
  std::int32_t got = 0;
  c.GetBlob(kObs, record.data(), 0, piece, 4, got, false);
  c.GetBlobSize(kObs, record.data(), size, false);
  c.FreeBlob(kObs, record.data(), false, false);
  EXPECT_TRUE(c.ValidBlobHandle(kObs, record.data(), false));
  EXPECT_EQ(c.RemoteRequestCount() - before, Remote() ? 1 : 0);
  std::vector<std::uint8_t> held = record;
  c.FreeBlob(kObs, record.data(), false, false);
  EXPECT_EQ(c.RemoteRequestCount() - before, Remote() ? 2 : 0);
  EXPECT_FALSE(c.ValidBlobHandle(kObs, record.data(), false));
  EXPECT_EQ(ErrorOf([&] { c.GetBlobSize(kObs, held.data(), size, false); }), VORTAQ_INVALIDBLOBHANDLE);
  // FreeAllBlobs with force frees the application's BLOBs too.
  c.OpenBlob(kObs, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
  c.FreeAllBlobs(true, false);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_FALSE(c.ValidBlobHandle(kObs, record.data(), false));
}

TEST_P(RemoteBlocks, AFailedBlobWriteChangesNothingAndTheBlobStaysOpen) {
  TDataCursor& c = Notes(0);
  std::vector<std::uint8_t> record(c.RecordSize());
  const std::vector<std::uint8_t> first = Bytes("a primeira");
  PutNote(c, record.data(), 1, first);
  c.AppendRecord(record.data(), true, true, false, false, false);
  c.FreeBlob(kObs, record.data(), false, false);

  // The same key again: refused, the stored record and its BLOB unchanged.
  const std::vector<std::uint8_t> second(3000, 'z');
  PutNote(c, record.data(), 1, second);
  EXPECT_EQ(ErrorOf([&] { c.AppendRecord(record.data(), true, true, false, false, false); }), VORTAQ_KEYVIOL);
  EXPECT_EQ(c.GetRecordCount(), 1);
  // The caller's BLOB keeps its contents for another try.
  ASSERT_TRUE(c.ValidBlobHandle(kObs, record.data(), false));
  std::int32_t size = -1;
  c.GetBlobSize(kObs, record.data(), size, false);
  EXPECT_EQ(size, 3000);
  std::int32_t other = 2;
  c.PutField(kCodigo, record.data(), &other);
  c.AppendRecord(record.data(), true, true, false, false, false);
  c.FreeBlob(kObs, record.data(), false, false);
  EXPECT_EQ(StoredObs(c, 1), first);
  EXPECT_EQ(StoredObs(c, 2), second);
}

TEST_P(RemoteBlocks, AClonedRecordCarriesItsOwnCopyOfTheBlob) {
  TDataCursor& c = Notes(0);
  std::vector<std::uint8_t> record(c.RecordSize());
  std::vector<std::uint8_t> obs(2000);
  for (std::size_t i = 0; i < obs.size(); ++i) obs[i] = static_cast<std::uint8_t>(i % 97);
  PutNote(c, record.data(), 1, obs);
  c.AppendRecord(record.data(), true, true, false, false, false);
  c.FreeBlob(kObs, record.data(), false, false);

  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(record.data()), 0);
  std::vector<std::uint8_t> clone(c.RecordSize());
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  // An open, changed BLOB with the contents; the copy is changed before
  // the insert and the source stays as it was.
  ASSERT_TRUE(c.ValidBlobHandle(kObs, clone.data(), false));
  c.PutBlob(kObs, clone.data(), 0, "XY", 2, false);
  std::int32_t codigo = 2;
  c.PutField(kCodigo, clone.data(), &codigo);
  c.AppendRecord(clone.data(), true, true, false, false, false);
  // The engine's BLOB is freed with the write.
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  std::vector<std::uint8_t> changed = obs;
  changed[0] = 'X';
  changed[1] = 'Y';
  EXPECT_EQ(StoredObs(c, 2), changed);
  EXPECT_EQ(StoredObs(c, 1), obs);
}


class RemoteOnly : public ::testing::Test {
 protected:
  RemoteOnly() {
    remote_ = h_.Client();
    directory_ = remote_->OpenDataDirectory("Loja", "", false, false, true);
    TNotes t;
    TDataCursor maker(*directory_);
    maker.SetTableName("Notas");
    maker.SetExclusive(true);
    maker.CreateTable({}, false, 3, t.fieldPointers, 0, t.indexPointers, false);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("Notas");
    cursor_->OpenCursor();
  }
  ~RemoteOnly() override {
    cursor_.reset();
    remote_.reset();
  }
  // Sends Code on the cursor with the items Fill packs; the reply's result
  // is raised as the engine error it names.
  void Send(std::uint16_t Code, const std::function<void(TRemoteRequest&)>& Fill,
            const std::function<void(TRemoteRequest&)>& Read = {}) {
    TRemoteRequest request(*remote_, Code);
    request.PackInt32(cursor_->RemoteID());
    Fill(request);
    request.Exchange();
    if (Read) Read(request);
  }

  static void Fixed(TRemoteRequest& R, void* Buffer, std::int32_t Width) {
    EXPECT_EQ(R.Client().Unpack(Buffer, Width), Width);
  }

  ServerHarness h_;
  std::unique_ptr<TDataSession> remote_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

// A megabyte of BLOB put with a record block, read back through the
// server's BLOB requests: open, pieces, size, free.
TEST_F(RemoteOnly, BlobOfAMegabyteRoundTrips) {
  TDataCursor& c = *cursor_;
  std::vector<std::uint8_t> obs(1 << 20);
  for (std::size_t i = 0; i < obs.size(); ++i) obs[i] = static_cast<std::uint8_t>((i * 7 + i / 1000) % 251);
  const std::vector<std::vector<std::uint8_t>> contents = {obs};
  std::vector<std::uint8_t> record(c.RecordSize(), 0);
  std::vector<std::uint8_t> bookmark(c.GetBookmarkSize(), 0);
  std::int32_t added = 0;
  c.AddRecordBlock(added, Values(c, 1, "Grande", obs.size()).data(), contents, record.data(),
                   bookmark.data());
  ASSERT_EQ(added, 1) << LoadLE32(record.data() + 1);

  std::int32_t size = -1;
  std::vector<std::uint8_t> whole;
  Send(
      640,
      [&](TRemoteRequest& r) {
        r.PackWord(kObs);
        r.Pack(record.data(), c.RecordSize());
        r.PackByte(TDataCursor::kBlobRead);
        r.PackBoolean(false);
        r.PackBoolean(false);
      },
      [&](TRemoteRequest& r) {
        Fixed(r, record.data(), c.RecordSize());
        size = r.UnpackInt32();
        whole.resize(static_cast<std::size_t>(size));
        Fixed(r, whole.data(), size);
      });
  EXPECT_EQ(size, 1 << 20);
  EXPECT_TRUE(whole == obs);
  // 100 bytes asked 10 before the end: the 10 there are.
  std::int32_t got = -1;
  std::vector<std::uint8_t> tail(10);
  Send(
      670,
      [&](TRemoteRequest& r) {
        r.PackWord(kObs);
        r.Pack(record.data(), c.RecordSize());
        r.PackInt32(size - 10);
        r.PackInt32(100);
        r.PackBoolean(false);
      },
      [&](TRemoteRequest& r) {
        got = r.UnpackInt32();
        Fixed(r, tail.data(), 10);
      });
  EXPECT_EQ(got, 10);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), obs.end() - 10));
  Send(
      700,
      [&](TRemoteRequest& r) {
        r.PackWord(kObs);
        r.Pack(record.data(), c.RecordSize());
        r.PackBoolean(false);
      },
      [&](TRemoteRequest& r) { EXPECT_EQ(r.UnpackInt32(), 1 << 20); });
  // A write's bytes must be exactly the count it gives.
  EXPECT_EQ(ErrorOf([&] {
              Send(680, [&](TRemoteRequest& r) {
                r.PackWord(kObs);
                r.Pack(record.data(), c.RecordSize());
                r.PackInt32(0);
                r.PackInt32(20);
                r.Pack(obs.data(), 10);
                r.PackBoolean(false);
              });
            }),
            VORTAQ_UNCOMPRESS);
  Send(650, [&](TRemoteRequest& r) {
    r.PackWord(kObs);
    r.Pack(record.data(), c.RecordSize());
    r.PackBoolean(false);
    r.PackBoolean(false);
  });
  // The handle is gone with the BLOB.
  EXPECT_EQ(ErrorOf([&] {
              Send(700, [&](TRemoteRequest& r) {
                r.PackWord(kObs);
                r.Pack(record.data(), c.RecordSize());
                r.PackBoolean(false);
              });
            }),
            10030);
}

// Trees that are not sound never reach the evaluator; the session goes on.
TEST_F(RemoteOnly, MalformedFilterTreesAreRefused) {
  TExpressionParser parser;
  TExpTokenTreePtr tree = parser.ParseText("Codigo > 1", TParseOptions{pmAllowExtPredicates}, 1, 1);
  std::vector<std::uint8_t> sound;
  PackExpTokenTree(tree.get(), sound);
  struct TCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t declared;
    std::uint16_t code;
  };
  std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + 40);
  std::vector<std::uint8_t> badKind = sound;
  badKind[LoadLE32(sound.data()) + 8] = 77;  // the root's kind item
  std::vector<std::uint8_t> unknown;
  PackExpTokenTree(parser.ParseText("Outro > 1", TParseOptions{pmAllowExtPredicates}, 1, 1).get(), unknown);
  const TCase cases[] = {
      {"cut short", cut, static_cast<std::int32_t>(cut.size()), VORTAQ_REMOTEINVREQUEST},
      {"unknown kind", badKind, static_cast<std::int32_t>(badKind.size()), VORTAQ_REMOTEINVREQUEST},
      {"unknown column", unknown, static_cast<std::int32_t>(unknown.size()), VORTAQ_INVALIDFILTER},
      {"size beyond the item", sound, static_cast<std::int32_t>(sound.size()) + 1000, VORTAQ_UNCOMPRESS},
      {"negative size", sound, -1, VORTAQ_UNCOMPRESS},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(ErrorOf([&] {
                Send(720, [&](TRemoteRequest& r) {
                  r.PackInt32(t.declared);
                  r.Pack(t.bytes.data(), static_cast<std::int32_t>(t.bytes.size()));
                  r.PackBoolean(false);
                  r.PackBoolean(false);
                  r.PackBoolean(false);
                });
              }),
              t.code);
  }
  // The sound tree is taken, and a handle no filter has is 10050.
  std::int32_t handle = 0;
  Send(
      720,
      [&](TRemoteRequest& r) {
        r.PackInt32(static_cast<std::int32_t>(sound.size()));
        r.Pack(sound.data(), static_cast<std::int32_t>(sound.size()));
        r.PackBoolean(false);
        r.PackBoolean(false);
        r.PackBoolean(false);
      },
      [&](TRemoteRequest& r) { handle = r.UnpackInt32(); });
  EXPECT_NE(handle, 0);
  EXPECT_EQ(ErrorOf([&] {
              Send(750, [&](TRemoteRequest& r) {
                std::array<std::uint8_t, kKeyBufferSize> mark{};
                r.Pack(mark.data(), cursor_->GetBookmarkSize());
                r.PackBoolean(true);
                r.PackBoolean(false);
                r.PackInt32(handle + 1);
              });
            }),
            VORTAQ_NOSUCHFILTER);
}

// Counts and sizes from the client are checked against the items that
// follow; a cursor handle of another session is no handle here.
TEST_F(RemoteOnly, BlockItemsMustAgreeWithTheirCounts) {
  const std::int32_t rs = cursor_->RecordSize();
  const std::int32_t bs = cursor_->GetBookmarkSize();
  std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(rs + bs), 0);
  struct TCase {
    const char* what;
    std::uint16_t code;
    std::function<void(TRemoteRequest&)> fill;
    std::uint16_t error;
  };
  const TCase cases[] = {
      {"refresh: fewer records than counted", 1330,
       [&](TRemoteRequest& r) {
         r.PackInt32(3);
         r.Pack(bytes.data(), 2 * rs);
         r.Pack(bytes.data(), 3 * bs);
       },
       VORTAQ_UNCOMPRESS},
      {"delete: a negative count", 1360,
       [&](TRemoteRequest& r) {
         r.PackInt32(-1);
         r.Pack(bytes.data(), 0);
         r.Pack(bytes.data(), 0);
       },
       VORTAQ_UNCOMPRESS},
      {"read: a negative count", 1270, [&](TRemoteRequest& r) { r.PackInt32(-5); }, VORTAQ_UNCOMPRESS},
      {"add: a record of another size", 1340,
       [&](TRemoteRequest& r) {
         r.Pack(bytes.data(), rs - 1);
         r.Pack(bytes.data(), bs);
       },
       VORTAQ_UNCOMPRESS},
      {"add: BLOB contents shorter than their size", 1340,
       [&](TRemoteRequest& r) {
         r.Pack(bytes.data(), rs);
         r.Pack(bytes.data(), bs);
         const std::vector<std::uint8_t> values = Values(*cursor_, 9, "X", 0);
         const std::size_t blob = values.size() - kBlockBlobEntrySize;
         r.Pack(values.data(), cursor_->GetFieldDefinition(kCodigo)->DataSize + 1);
         r.Pack(values.data() + cursor_->GetFieldDefinition(kCodigo)->DataSize + 1,
                cursor_->GetFieldDefinition(kNome)->DataSize + 1);
         std::uint8_t head[kBlockBlobEntrySize] = {1};
         StoreLE32(head + 1, 500);
         r.Pack(head, kBlockBlobEntrySize);
         r.Pack(values.data() + blob, 4);
       },
       VORTAQ_UNCOMPRESS},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(ErrorOf([&] { Send(t.code, t.fill); }), t.error);
  }
  // A huge count is cut to what a reply can hold: the table is empty.
  Send(
      1270, [&](TRemoteRequest& r) { r.PackInt32(INT32_MAX); },
      [&](TRemoteRequest& r) {
        EXPECT_EQ(r.UnpackWord(), VORTAQ_EOF);
      });
  // Another session's cursor.
  auto other = h_.Client();
  TDataDirectory* loja = other->OpenDataDirectory("Loja", "", false, false, true);
  TDataCursor theirs(*loja);
  theirs.SetTableName("Notas");
  theirs.OpenCursor();
  EXPECT_EQ(ErrorOf([&] {
              TRemoteRequest request(*remote_, 1270);
              request.PackInt32(theirs.RemoteID());
              request.PackInt32(5);
              request.Exchange();
            }),
            VORTAQ_REMOTEINVREQUEST);
  // The session goes on.
  std::vector<std::uint8_t> records(5 * static_cast<std::size_t>(rs)), marks(5 * static_cast<std::size_t>(bs));
  std::int32_t n = 5;
  EXPECT_EQ(cursor_->ReadFirstRecordBlock(n, records.data(), marks.data()), VORTAQ_EOF);
  EXPECT_EQ(n, 0);
}

// Files named for export lie inside the database's folder for users who
// are not administrators.
TEST_F(RemoteOnly, ExportNamesAreConfined) {
  std::vector<TFieldDefinition*> fields = {cursor_->GetFieldDefinition(kCodigo)};
  for (const std::string& name : {std::string("../fora.txt"), std::string("/tmp/fora.txt"), h_.folder.Engine("fora.txt")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { cursor_->ExportTable(name, ',', 1, fields, "", "", '.', false, false); }),
              VORTAQ_REMOTENOTAUTH);
  }
  EXPECT_FALSE(std::filesystem::exists(h_.folder.System("fora.txt")));
  cursor_->ExportTable("dentro.txt", ',', 1, fields, "", "", '.', false, false);
  EXPECT_TRUE(std::filesystem::exists(h_.folder.System("loja/dentro.txt")));
}


// While the server asks the client about a record, the client's own
// requests must not close or free the cursor the evaluation holds: each
// is refused and the evaluation finishes on a live cursor.
struct TFreesWhileAsked {
  std::function<void()> Request;
  std::uint16_t Refused = 0;
};

bool TriesToFreeItsCursor(TClientData ClientData, std::int32_t, const std::uint8_t*, std::int32_t) {
  auto* asked = reinterpret_cast<TFreesWhileAsked*>(ClientData);
  if (asked->Refused == 0) asked->Refused = ErrorOf(asked->Request);
  return true;
}

TEST_F(RemoteOnly, ACursorAskingItsClientIsNotFreedUnderIt) {
  TDataCursor& c = *cursor_;
  for (std::int32_t i = 1; i <= 3; ++i) {
    std::vector<std::uint8_t> record(c.RecordSize(), 0);
    std::vector<std::uint8_t> bookmark(c.GetBookmarkSize(), 0);
    std::int32_t added = 0;
    c.AddRecordBlock(added, Values(c, i, "Nota " + std::to_string(i), 0).data(), {}, record.data(),
                     bookmark.data());
  }
  for (const std::uint16_t code : {REQUEST_CLOSECURSOR, REQUEST_FREECURSOR}) {
    SCOPED_TRACE(code);
    TFreesWhileAsked asked;
    asked.Request = [&] { Send(code, [](TRemoteRequest&) {}); };
    TFilter* filter = nullptr;
    c.AddFilter(reinterpret_cast<TClientData>(&asked), nullptr, nullptr, &TriesToFreeItsCursor, {}, filter);
    c.ActivateFilter(filter);
    EXPECT_EQ(asked.Refused, VORTAQ_REMOTEINVREQUEST);
    c.SetToBegin();
    std::vector<std::uint8_t> record(c.RecordSize(), 0);
    EXPECT_EQ(c.GetNextRecord(record.data()), 0);
    c.DropFilter(filter);
  }
}

// A client's filter handler that fails mid-evaluation: its error is the
// operation's, the server still gets an answer to every question, and the
// cursor and the connection stay in step for the next requests.
bool FailsOnTheSecondRecord(TClientData ClientData, std::int32_t, const std::uint8_t*, std::int32_t) {
  auto* asked = reinterpret_cast<int*>(ClientData);
  if (++*asked == 2) throw EVORTAQEngineError(VORTAQ_INVALIDFILTER, {}, 0, 0);
  return true;
}

TEST_F(RemoteOnly, AFailingFilterHandlerRaisesItsErrorAndKeepsTheExchangeInStep) {
  TDataCursor& c = *cursor_;
  for (std::int32_t i = 1; i <= 3; ++i) {
    std::vector<std::uint8_t> record(c.RecordSize(), 0);
    std::vector<std::uint8_t> bookmark(c.GetBookmarkSize(), 0);
    std::int32_t added = 0;
    c.AddRecordBlock(added, Values(c, i, "Nota " + std::to_string(i), 0).data(), {}, record.data(),
                     bookmark.data());
  }
  int asked = 0;
  TFilter* filter = nullptr;
  c.AddFilter(reinterpret_cast<TClientData>(&asked), nullptr, nullptr, &FailsOnTheSecondRecord, {},
              filter);
  EXPECT_EQ(ErrorOf([&] { c.ActivateFilter(filter); }), VORTAQ_INVALIDFILTER);
  // Asked no more once it failed.
  EXPECT_EQ(asked, 2);
  c.DropFilter(filter);
  c.SetToBegin();
  std::vector<std::uint8_t> record(c.RecordSize(), 0);
  std::int32_t read = 0;
  while (c.GetNextRecord(record.data()) == 0) ++read;
  EXPECT_EQ(read, 3);
}

}  // namespace remote_blocks_test
}  // namespace
}  // namespace vortaq
