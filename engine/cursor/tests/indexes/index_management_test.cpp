// Index management: building a new index from the records (with its
// backup, key violations and the data-lost callback's answers), deleting
// indexes, selecting by position and name, the key-size rule, space
// statistics, and rebuilding after a lost index file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/keys/index_keys.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq {
namespace {
namespace index_management_test {

using testing::CatchEngineError;
using testing::TRecordBytes;
using testing::TTableDefinition;

// Field numbers start at 1 and follow the order in which Parts adds the fields; key field lists
// name fields by these numbers. Entries a key leaves unused stay 0, so 0 is no field.
constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kDescricao = 3;
constexpr std::uint16_t kNotas = 4;

// The first five values come from GetIndexSpaceStats and the two free sizes from
// GetIndexFreeSpaceStats; Space fills both halves. Used plus free is compared with the page count
// times the usable page area.
struct TSpace {
  std::int32_t InternalCount = 0;
  std::int64_t InternalUsed = 0;
  std::int32_t ExternalCount = 0;
  std::int64_t ExternalUsed = 0;
  std::int32_t KeyCount = 0;
  std::int64_t InternalFree = 0;
  std::int64_t ExternalFree = 0;
};

// What the data-lost callback was asked and answers in turn.
struct TDataLostScript {
  // Must hold at least one answer. When the engine asks more often than there are answers, the
  // last one is repeated.
  std::vector<std::pair<bool, bool>> Answers;  // Continue, StopAsking
  std::vector<std::pair<std::uint8_t, std::string>> Asked;
};

// Gets its script through ClientData, so the TDataLostScript has to live as long as the build that
// may call back.
bool ScriptedDataLost(TClientData ClientData, std::uint8_t Cause, std::string& ContextInfo,
                      bool& Continue, bool& StopAsking) {
  auto& script = *reinterpret_cast<TDataLostScript*>(ClientData);
  script.Asked.emplace_back(Cause, ContextInfo);
  // The question is recorded first, so Asked.size() is at least 1 here. With two answers the first
  // call takes turn 0, the second and any later one turn 1.
  const std::size_t turn = std::min(script.Asked.size(), script.Answers.size()) - 1;
  Continue = script.Answers[turn].first;
  StopAsking = script.Answers[turn].second;
  return true;
}

// The progress test registers its callback with client data 0, so the results are kept in globals.
// They outlive a single test and must be cleared before a build is measured.
std::vector<std::uint16_t> gProgress;
// Whether the index file's copy was there at each report.
std::string gBackupFile;
// Parallel to gProgress: entry i tells whether the copy existed when percentage i was reported.
std::vector<bool> gBackupSeen;
// Looks at the disk during the build because the copy is gone again once AddSecondaryIndex has
// returned; a check made afterwards could not show that it had been there.
bool RecordProgress(TClientData, std::uint16_t PercentDone) {
  gProgress.push_back(PercentDone);
  gBackupSeen.push_back(std::filesystem::exists(gBackupFile));
  return true;
}

// Parts raises the table counter, and Name and BackupFile derive from it, so both refer to the
// table made last. A test that makes several tables has to use those names before it makes the
// next one.
class IndexManagement : public testing::CursorFixture {
 protected:
  // Codigo (integer, the declared primary key), Nome (string 30) with the
  // non-unique index PorNome, Descricao (string 60) and Notas (memo)
  // indexed by words.
  TDataCursor& Parts(std::int32_t IndexPageSize = 4096) {
    // Raised before Name() is used below, so the first table of a test is pecas1.
    ++tables;
    TTableDefinition t;
    t.AddField("Codigo", ftInteger);
    t.AddField("Nome", ftString, 30);
    t.AddField("Descricao", ftString, 60);
    t.AddField("Notas", ftBlob, 0, fstMemo);
    // Slot 0 is the primary index, slot 1 PorNome and slot 31 the word index. The index count
    // given to CreateTable is 1 because it covers secondary indexes alone, just as GetIndexCount
    // does.
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorNome", {kNome});
    t.SetIndex(31, "", {kDescricao, kNotas});
    TCreateTableParams params;
    params.IndexPageSize = IndexPageSize;
    TDataCursor& c = Cursor(Name());
    // Index builds are refused with VORTAQ_NEEDEXCLACCESS on a shared cursor, so the table is made
    // on an exclusive one that the tests can go on using.
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), true);
    return c;
  }

  // A record written by the cursor, with its keys and words.
  std::int32_t Add(TDataCursor& c, std::int32_t Codigo, const std::string& Nome,
                   const std::string& Descricao = {}, const std::string& Notas = {}) {
    TRecordBytes record = testing::NewRecord(c);
    testing::PutInteger(c, record, kCodigo, Codigo);
    testing::PutText(c, record, kNome, Nome);
    if (!Descricao.empty()) testing::PutText(c, record, kDescricao, Descricao);
    if (!Notas.empty()) testing::PutBlobText(c, record, kNotas, Notas);
    // Saved and selected again after the append, so a caller can add records without losing its
    // current index.
    const std::uint8_t current = c.IndexPos();
    c.AppendRecord(record.data());
    // A record given a memo still carries its blob handle in this local buffer; it is freed before
    // the buffer goes away. Without Notas no blob was put and there is nothing to free.
    if (c.ValidBlobHandle(kNotas, record.data(), false)) {
      c.FreeBlob(kNotas, record.data(), false, false);
    }
    c.SelectIndex(current);
    // The number is read back from the buffer after the append; tests keep it to find the record
    // again with Read or GetRecord.
    return GetRecordNo(record.data());
  }

  // Both statistics calls report the page counts, and they have to agree. The check sits here, so
  // each use of Space or Keys repeats it.
  static TSpace Space(TDataCursor& c, std::uint8_t Position) {
    TSpace s;
    c.GetIndexSpaceStats(Position, s.InternalCount, s.InternalUsed, s.ExternalCount, s.ExternalUsed,
                         s.KeyCount);
    std::int32_t internal = 0, external = 0;
    c.GetIndexFreeSpaceStats(Position, internal, s.InternalFree, external, s.ExternalFree);
    EXPECT_EQ(internal, s.InternalCount);
    EXPECT_EQ(external, s.ExternalCount);
    return s;
  }

  static std::int32_t Keys(TDataCursor& c, std::uint8_t Position) {
    return Space(c, Position).KeyCount;
  }

  // Every index (and the word index) holds exactly one key per live
  // record, each pointing at its record.
  void ExpectIndexesMatchRecords(TDataCursor& c, std::int32_t WordCount) {
    const std::int32_t live = c.TotalRecordCount();
    // The bound is inclusive because GetIndexCount leaves out the primary index at 0: with a count
    // of 2 the positions are 0, 1 and 2.
    for (std::uint8_t p = 0; p <= c.GetIndexCount(); ++p) {
      EXPECT_EQ(Keys(c, p), live) << "index " << int(p);
    }
    std::vector<std::uint8_t> record;
    std::array<std::uint8_t, kKeyBufferSize> key{};
    std::int32_t seen = 0;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      record = Read(c, n);
      // Deleted records keep their physical place, so the walk covers all used numbers and skips
      // those not in use.
      if (GetRecordStatus(record.data()) != kRecordInUse) continue;
      ++seen;
      for (std::uint8_t p = 0; p <= c.GetIndexCount(); ++p) {
        // GetKeyValues and VerifyKey work on the selected index, so the selection has to come
        // before both.
        c.SelectIndex(p);
        c.GetKeyValues(record.data(), key.data());
        EXPECT_TRUE(c.VerifyKey(key.data(), n)) << "record " << n << " index " << int(p);
      }
      // VerifyRecordWords is passed no record number, unlike VerifyKey, so the number is put into
      // the buffer first.
      PutRecordNo(record.data(), n);
      EXPECT_TRUE(c.VerifyRecordWords(record.data())) << "record " << n;
    }
    EXPECT_EQ(seen, live);
    EXPECT_EQ(Keys(c, kTextIndexSlot), WordCount);
    c.SelectIndex(0);
  }

  // Each table made in a test has a name of its own.
  std::string Name() const { return "pecas" + std::to_string(tables); }
  std::string BackupFile() const { return folder.System(Name() + engine->IndexBackupExtension()); }

  // Removes a record with its keys and words, as a delete does.
  void Remove(TDataCursor& c, std::int32_t Number) {
    // Keys and words are derived from the field contents, so the record is read first and freed
    // last. The fixture's Delete at the end does not touch the indexes; calling it alone would
    // leave the keys behind.
    std::vector<std::uint8_t> record = Read(c, Number);
    PutRecordNo(record.data(), Number);
    const std::uint8_t current = c.IndexPos();
    std::array<std::uint8_t, kKeyBufferSize> key{};
    for (std::uint8_t p = 0; p <= c.GetIndexCount(); ++p) {
      c.SelectIndex(p);
      c.GetKeyValues(record.data(), key.data());
      c.RemoveKey(key.data());
    }
    c.DeleteRecordWords(record.data());
    c.SelectIndex(current);
    Delete(c, Number);
  }

  // Each test runs on a fixture object of its own, so the count starts at 0 again for each test.
  int tables = 0;

  // KeySize and KeyFieldCount are left at 0; AddSecondaryIndex and AddPrimaryIndex write the
  // computed values back into the definition they are given.
  static TIndexDefinition Definition(std::string_view Name,
                                     std::initializer_list<std::uint16_t> Fields, bool Unique) {
    TIndexDefinition d{};
    d.IndexName.Assign(Name);
    d.KeyUnique = Unique ? 1 : 0;
    std::size_t i = 0;
    for (std::uint16_t f : Fields) d.KeyFields.Fields[i++] = f;
    return d;
  }
};

TEST_F(IndexManagement, ANewIndexHoldsEveryLiveRecordAndReportsProgress) {
  TDataCursor& c = Parts();
  // 40 records less the two removed below leave 38 keys. The names repeat (i % 7 gives seven
  // values), so PorNome holds many equal names.
  for (int i = 1; i <= 40; ++i) Add(c, i, "nome" + std::to_string(i % 7));
  Remove(c, 5);
  Remove(c, 17);
  gProgress.clear();
  gBackupSeen.clear();
  gBackupFile = BackupFile();
  c.SetProgressCallback(0, RecordProgress);
  TIndexDefinition d = Definition("PorDescricao", {kNome, kCodigo}, false);
  c.AddSecondaryIndex(d, false, true, true);
  // Nome takes 31 + 1 bytes and Codigo 4 + 1; a non-unique key carries 4 more, which makes 41.
  EXPECT_EQ(int(d.KeySize), 31 + 1 + 4 + 1 + 4);
  EXPECT_EQ(int(d.KeyFieldCount), 2);
  ASSERT_EQ(c.GetIndexCount(), 2);
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(Keys(c, 2), 38);
  ExpectIndexesMatchRecords(c, 0);
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
  // Steps of at least the session's progress step, 100 once at the end.
  ASSERT_FALSE(gProgress.empty());
  EXPECT_EQ(gProgress.back(), 100);
  for (std::size_t i = 1; i < gProgress.size(); ++i) {
    EXPECT_GE(gProgress[i] - gProgress[i - 1], c.ProgressPercent());
  }
  EXPECT_EQ(std::count(gProgress.begin(), gProgress.end(), 100), 1);
  // Each report has to have seen the copy, so it exists from the first report through the one at
  // 100 percent; the check above shows it is gone after the build.
  EXPECT_EQ(std::count(gBackupSeen.begin(), gBackupSeen.end(), true),
            static_cast<std::ptrdiff_t>(gProgress.size()));
}

TEST_F(IndexManagement, AUniqueIndexOverDuplicatesIsRefusedWithTheIndexFileKept) {
  TDataCursor& made = Parts();
  // Records 2 and 4 share the name "dup", so a unique index on Nome has to fail.
  for (int i = 1; i <= 6; ++i) Add(made, i, i == 4 || i == 2 ? "dup" : "n" + std::to_string(i));
  // Closed before the file is read, so the bytes compared at the end are those a finished session
  // leaves on disk.
  made.CloseCursor(false);
  const std::string before = testing::ReadSystemFile(folder.System(Name() + ".idx"));
  TDataCursor& c = Cursor(Name());
  c.SetExclusive(true);
  c.OpenCursor();
  TIndexDefinition d = Definition("NomeUnico", {kNome}, true);
  const EVORTAQEngineError e = CatchEngineError([&] { c.AddSecondaryIndex(d, false, true, true); });
  EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYVIOL);
  EXPECT_EQ(e.IndexName(), "NomeUnico");
  EXPECT_EQ(c.GetIndexCount(), 1);
  EXPECT_EQ(c.TotalRecordCount(), 6);
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
  ExpectIndexesMatchRecords(c, 0);
  c.CloseCursor(false);
  // Byte for byte but the header's update stamp.
  const std::string after = testing::ReadSystemFile(folder.System(Name() + ".idx"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(after.compare(4, std::string::npos, before, 4, std::string::npos) == 0);
}

// Record 1 holds "dup" first, so records 2 and 4 are the ones that give way, with their keys in
// the older indexes and their words; records 1 and 3 remain.
TEST_F(IndexManagement, SuppressedViolationsRemoveTheLaterRecordFromEveryIndex) {
  TDataCursor& c = Parts();
  Add(c, 1, "dup", "first words", "kept memo");
  const std::int32_t second = Add(c, 2, "dup", "second lost words", "lost memo text");
  Add(c, 3, "other", "third");
  const std::int32_t fourth = Add(c, 4, "dup", "fourth");
  TIndexDefinition d = Definition("NomeUnico", {kNome}, true);
  c.AddSecondaryIndex(d, true, false, false);
  EXPECT_EQ(c.GetIndexCount(), 2);
  EXPECT_EQ(c.TotalRecordCount(), 2);
  EXPECT_EQ(GetRecordStatus(Read(c, second).data()), kRecordFree);
  EXPECT_EQ(GetRecordStatus(Read(c, fourth).data()), kRecordFree);
  // FIRST, WORDS, KEPT, MEMO, THIRD
  ExpectIndexesMatchRecords(c, 5);
}

TEST_F(IndexManagement, ALostRecordKeepsNoKeyWhateverCountItsCallerGives) {
  TDataCursor& c = Parts();
  Add(c, 1, "same", "kept", "kept memo");
  const std::int32_t lost = Add(c, 2, "same", "gone", "gone memo text");
  TIndexDefinition d = Definition("PorCodigo", {kCodigo}, false);
  c.AddSecondaryIndex(d, false, false, false);
  // Count 0: no index is said to hold the key, yet all three do.
  TRecord* record = nullptr;
  // GetRecord is called again until it reports success. The record it hands out is passed back
  // with PutRecord after the change.
  while (!c.GetRecord(lost, false, true, kDirectionNone, record)) {
  }
  c.DeleteLostRecord(*record, 0);
  c.PutRecord(record);
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_EQ(GetRecordStatus(Read(c, lost).data()), kRecordFree);
  // KEPT (description), KEPT and MEMO (memo)
  ExpectIndexesMatchRecords(c, 3);
}

TEST_F(IndexManagement, TheDataLostCallbackDecidesPerRecord) {
  struct Case {
    const char* Name;
    std::vector<std::pair<bool, bool>> Answers;
    std::size_t Asked;        // callbacks made
    std::int32_t Records;     // left in the table
    std::uint8_t IndexCount;  // after the build
  };
  // Records 1, 3, 4 and 5 are "dup" and record 2 is "solo", so a full build meets three violations
  // and keeps two records. A stop leaves all five records and the one old index. With StopAsking
  // the single answer also covers the other two violations.
  const Case cases[] = {
      {"continue each time", {{true, false}}, 3, 2, 2},
      {"stop at the first", {{false, false}}, 1, 5, 1},
      // Records dropped before the stop stay: the old index file comes
      // back and still names them.
      {"stop at the second", {{true, false}, {false, false}}, 2, 5, 1},
      {"stop asking", {{true, true}}, 1, 2, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    TDataCursor& c = Parts();
    for (int i = 1; i <= 5; ++i) Add(c, i, i == 2 ? "solo" : "dup", "w" + std::to_string(i));
    TDataLostScript script;
    script.Answers = test.Answers;
    c.SetDataLostCallback(reinterpret_cast<TClientData>(&script), ScriptedDataLost);
    TIndexDefinition d = Definition("NomeUnico", {kNome}, true);
    c.AddSecondaryIndex(d, false, false, true);
    ASSERT_EQ(script.Asked.size(), test.Asked);
    for (const auto& [cause, context] : script.Asked) {
      EXPECT_EQ(cause, 1);
      EXPECT_EQ(context, "NomeUnico");
    }
    EXPECT_EQ(c.TotalRecordCount(), test.Records);
    EXPECT_EQ(c.GetIndexCount(), test.IndexCount);
    EXPECT_FALSE(std::filesystem::exists(BackupFile()));
    // Each description is one word of its own ("w1" to "w5"), so the word count equals the number
    // of records left.
    ExpectIndexesMatchRecords(c, test.Records);
  }
}

// The table is created without a primary index and so starts with the automatic one. The
// definition asks for a named, non-unique index, but a primary index comes out unique and with an
// empty name; its key is 4 + 1 = 5 bytes. Once it is declared, a second one is refused and the
// first keeps its keys.
TEST_F(IndexManagement, APrimaryIndexReplacesOnlyTheAutomaticOne) {
  TTableDefinition t;
  t.AddField("Codigo", ftInteger);
  t.AddField("Nome", ftString, 30);
  ++tables;
  TDataCursor& c = Cursor(Name());
  c.SetExclusive(true);
  c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
  ASSERT_TRUE(c.GetAutoPrimaryIndex());
  for (std::int32_t i = 3; i >= 1; --i) {
    Append(c, [&](std::uint8_t* r) { c.PutField(kCodigo, r, &i); });
  }
  TIndexDefinition d = Definition("ignored", {kCodigo}, false);
  c.AddPrimaryIndex(d, false, false, false);
  EXPECT_EQ(int(d.KeySize), 5);
  EXPECT_FALSE(c.GetAutoPrimaryIndex());
  EXPECT_TRUE(c.GetIndexUnique(0));
  EXPECT_EQ(c.GetIndexDefinition(0)->IndexName.View(), "");
  EXPECT_EQ(Keys(c, 0), 3);
  TIndexDefinition again = Definition("", {kNome}, true);
  EXPECT_EQ(CatchEngineError([&] { c.AddPrimaryIndex(again, false, false, false); }).ErrorCode(),
            VORTAQ_PRIMARYKEYREDEFINE);
  EXPECT_EQ(Keys(c, 0), 3);
  EXPECT_FALSE(std::filesystem::exists(BackupFile()));
}

TEST_F(IndexManagement, AddingNeedsAnExclusiveWritableCursor) {
  // The cursor that made the table holds it exclusively, so it has to close before the shared
  // open.
  Parts().CloseCursor(false);
  TDataCursor& shared = Cursor(Name());
  shared.OpenCursor();
  TIndexDefinition d = Definition("Outro", {kNome}, false);
  EXPECT_EQ(CatchEngineError([&] { shared.AddSecondaryIndex(d, false, false, false); }).ErrorCode(),
            VORTAQ_NEEDEXCLACCESS);
  shared.CloseCursor(false);
  TDataCursor& reader = Cursor(Name());
  // Exclusive as well as read-only, so the refusal below comes from the missing write access and
  // not from sharing.
  reader.SetExclusive(true);
  reader.SetReadOnly(true);
  reader.OpenCursor();
  EXPECT_EQ(CatchEngineError([&] { reader.AddSecondaryIndex(d, false, false, false); }).ErrorCode(),
            VORTAQ_OSEACCES);
}

TEST_F(IndexManagement, KeysThatCannotBeAreRefused) {
  struct Case {
    const char* Name;
    std::int32_t PageSize;
    std::vector<std::uint16_t> Lengths;  // string fields of the key
    bool Primary;
    bool Refused;
  };
  // A string of length L stores L + 1 bytes and takes L + 2 in a key.
  const Case cases[] = {
      {"4107 bytes", 16384, {510, 510, 510, 510, 510, 510, 510, 510, 9}, false, true},
      {"4106 bytes", 16384, {510, 510, 510, 510, 510, 510, 510, 510, 8}, false, false},
      {"a third of the page plus one", 1024, {336}, false, true},
      {"a third of the page", 1024, {335}, false, false},
      {"primary beyond a third", 1024, {336}, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    ++tables;
    TTableDefinition t;
    for (std::size_t i = 0; i < test.Lengths.size(); ++i) {
      t.AddField("F" + std::to_string(i + 1), ftString, test.Lengths[i]);
    }
    TCreateTableParams params;
    params.IndexPageSize = test.PageSize;
    TDataCursor& c = Cursor(Name());
    c.SetExclusive(true);
    c.CreateTable(params, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), true);
    TIndexDefinition d{};
    d.IndexName.Assign("Grande");
    for (std::size_t i = 0; i < test.Lengths.size(); ++i) {
      d.KeyFields.Fields[i] = static_cast<std::uint16_t>(i + 1);
    }
    auto add = [&] {
      if (test.Primary) {
        c.AddPrimaryIndex(d, false, false, false);
      } else {
        c.AddSecondaryIndex(d, false, false, false);
      }
    };
    if (test.Refused) {
      const EVORTAQEngineError e = CatchEngineError(add);
      EXPECT_EQ(e.ErrorCode(), VORTAQ_INVALIDKEY);
      // A primary index has an empty name, so the error calls it "Primary" instead.
      EXPECT_EQ(e.IndexName(), test.Primary ? "Primary" : "Grande");
    } else {
      add();
    }
  }
}

TEST_F(IndexManagement, DeletedIndexesGiveTheirPagesBack) {
  // Small pages make the tree grow: a PorNome entry takes 36 + 4 bytes, about 25 fit a page, and
  // 120 records need several leaves below an internal page.
  TDataCursor& c = Parts(1024);
  for (int i = 1; i <= 120; ++i) Add(c, i, "nome numero " + std::to_string(i));
  const TSpace tree = Space(c, 1);
  ASSERT_GT(tree.InternalCount, 0);
  const std::int32_t pages = c.PhysicalPagesUsed();
  // Index names are matched without regard to case or surrounding blanks.
  c.DeleteIndex("  pornome ");
  EXPECT_EQ(c.GetIndexCount(), 0);
  EXPECT_EQ(c.IndexPos(), 0);
  // The same index again takes the pages back from the free chain.
  TIndexDefinition d = Definition("PorNome", {kNome}, false);
  c.AddSecondaryIndex(d, false, false, false);
  // An unchanged page total shows that the new tree fits into the pages the old one gave up; had
  // they been lost, the file would have grown.
  EXPECT_EQ(c.PhysicalPagesUsed(), pages);
  ExpectIndexesMatchRecords(c, 0);

  EXPECT_EQ(CatchEngineError([&] { c.DeleteIndex("Nenhum"); }).ErrorCode(),
            VORTAQ_INVALIDINDEXNAME);
  EXPECT_EQ(c.GetIndexCount(), 1);
}

TEST_F(IndexManagement, TheCurrentIndexFollowsItsSlotWhenAnEarlierOneGoes) {
  TDataCursor& c = Parts();
  for (int i = 1; i <= 5; ++i) Add(c, i, "n" + std::to_string(i));
  TIndexDefinition d = Definition("PorCodigo", {kCodigo}, false);
  c.AddSecondaryIndex(d, false, false, false);
  c.SetIndexName("PorCodigo");
  ASSERT_EQ(c.IndexPos(), 2);
  // PorCodigo moves from position 2 to 1 and must stay current under its new number; a position
  // kept as 2 would point past the last index.
  c.DeleteIndexByPos(1, true, true);
  EXPECT_EQ(c.IndexPos(), 1);
  EXPECT_EQ(c.IndexName(), "PorCodigo");
  EXPECT_EQ(Keys(c, 1), 5);
  // The current index itself gone: the primary index is current.
  c.DeleteIndexByPos(1, true, true);
  EXPECT_EQ(c.IndexPos(), 0);
  EXPECT_EQ(c.GetIndexCount(), 0);
  EXPECT_EQ(CatchEngineError([&] { c.DeleteIndexByPos(1, true, true); }).ErrorCode(),
            VORTAQ_INVALIDINDEXNAME);
}

TEST_F(IndexManagement, DeletingTheDeclaredPrimaryLeavesTheRebuiltRecordIDIndex) {
  TDataCursor& c = Parts();
  for (int i = 1; i <= 30; ++i) Add(c, i, "n");
  Delete(c, 3);
  // A count that is plainly wrong: 29 (30 less record 3) can only appear below if the rebuild
  // counts the records itself.
  c.SetTotalRecordCount(77);  // recounted by the rebuild
  c.DeleteIndex("");
  EXPECT_TRUE(c.GetAutoPrimaryIndex());
  EXPECT_EQ(c.TotalRecordCount(), 29);
  EXPECT_EQ(c.GetIndexCount(), 1);
  // Record 3 still holds its PorNome key: the fixture's delete does not
  // remove keys.
  EXPECT_EQ(Keys(c, 0), 29);
}

TEST_F(IndexManagement, DeleteAllIndexesLeavesOnlyTheAutomaticPrimary) {
  TDataCursor& c = Parts();
  for (int i = 1; i <= 12; ++i) Add(c, i, "n" + std::to_string(i));
  TIndexDefinition d = Definition("Segundo", {kCodigo}, false);
  c.AddSecondaryIndex(d, false, false, false);
  ASSERT_EQ(c.GetIndexCount(), 2);
  c.DeleteAllIndexes();
  EXPECT_EQ(c.GetIndexCount(), 0);
  EXPECT_TRUE(c.GetAutoPrimaryIndex());
  EXPECT_EQ(Keys(c, 0), 12);
  ExpectIndexesMatchRecords(c, 0);
}

TEST_F(IndexManagement, IndexesAreSelectedByNameAndPosition) {
  TDataCursor& c = Parts();
  c.SetIndexName("PORNOME");
  EXPECT_EQ(c.IndexPos(), 1);
  EXPECT_EQ(c.IndexName(), "PorNome");
  c.SetIndexName("pornome");  // the current one: nothing happens
  EXPECT_EQ(c.IndexPos(), 1);
  EXPECT_EQ(CatchEngineError([&] { c.SetIndexName("Nenhum"); }).ErrorCode(),
            VORTAQ_INVALIDINDEXNAME);
  EXPECT_EQ(c.IndexPos(), 1);
  c.SetIndexName("");
  EXPECT_EQ(c.IndexPos(), 0);
  c.SetIndexPos(kPhysicalOrderIndexPos);
  EXPECT_TRUE(c.IsPhysicalNavigation());
  c.SetIndexPos(1);
  EXPECT_EQ(c.KeySize(), 31 + 1 + 4);
  // Position 2 is one past the last index here. A refused position or name leaves the current
  // index as it was.
  EXPECT_EQ(CatchEngineError([&] { c.SetIndexPos(2); }).ErrorCode(), VORTAQ_INVALIDINDEXNAME);
  EXPECT_EQ(c.IndexPos(), 1);
}

TEST_F(IndexManagement, ChangingTheIndexClearsTheRangeAndKeepsTheRecord) {
  TDataCursor& c = Parts();
  // Names run against the codes, so the two orders are opposite: code 3 is "d", third by Codigo
  // and fourth by Nome.
  const char* names[] = {"f", "e", "d", "c", "b", "a"};
  for (int i = 1; i <= 6; ++i) Add(c, i, names[i - 1]);
  ASSERT_TRUE(c.SetToRecordNumber(3));
  TRecordBytes low = testing::NewRecord(c);
  TRecordBytes high = testing::NewRecord(c);
  testing::PutInteger(c, low, kCodigo, 2);
  testing::PutInteger(c, high, kCodigo, 4);
  // The range is on Codigo, the current primary index, and takes in codes 2, 3 and 4. The current
  // record 3 lies inside it.
  c.SetRange(false, low.data(), 1, high.data(), 1);
  ASSERT_TRUE(c.RangeInEffect());
  ASSERT_EQ(c.GetRecordCount(), 3);

  c.SetIndexName("PorNome");
  EXPECT_FALSE(c.RangeInEffect());
  EXPECT_EQ(c.GetRecordCount(), 6);
  TRecordBytes current = testing::NewRecord(c);
  ASSERT_EQ(c.GetCurrentRecord(current.data(), false), TDataCursor::kReadOK);
  EXPECT_EQ(testing::GetInteger(c, current, kCodigo), 3);
  EXPECT_EQ(c.GetRecordNumber(), 4);  // a, b, c, d

  c.SetIndexPos(kPhysicalOrderIndexPos);
  ASSERT_EQ(c.GetCurrentRecord(current.data(), false), TDataCursor::kReadOK);
  EXPECT_EQ(testing::GetInteger(c, current, kCodigo), 3);

  // Adding an index keeps the index of the cursor, at its start.
  c.SetIndexPos(1);
  TIndexDefinition d = Definition("PorCodigo", {kCodigo}, false);
  c.AddSecondaryIndex(d, false, false, false);
  EXPECT_EQ(c.IndexPos(), 1);
  EXPECT_TRUE(c.IsBOF());
  // From the start of PorNome the next record is the one named "a", code 6; by Codigo it would
  // have been 1.
  ASSERT_EQ(c.GetNextRecord(current.data()), TDataCursor::kReadOK);
  EXPECT_EQ(testing::GetInteger(c, current, kCodigo), 6);
}

TEST_F(IndexManagement, SpaceStatisticsAddUpPageByPage) {
  TDataCursor& c = Parts(1024);
  // An index without keys has no pages at all, so even the free space is 0.
  TSpace empty = Space(c, 1);
  EXPECT_EQ(empty.InternalCount + empty.ExternalCount + empty.KeyCount, 0);
  EXPECT_EQ(empty.InternalUsed + empty.ExternalUsed + empty.InternalFree + empty.ExternalFree, 0);

  Add(c, 1, "um");
  Add(c, 2, "dois");
  // 13 bytes of each page count neither as used nor as free, which leaves 1011. Two keys of 36 + 4
  // bytes use 80 of them and leave 931.
  const std::int64_t area = 1024 - 13;
  TSpace small = Space(c, 1);
  EXPECT_EQ(small.ExternalCount, 1);
  EXPECT_EQ(small.KeyCount, 2);
  EXPECT_EQ(small.ExternalUsed, 2 * (36 + 4));
  EXPECT_EQ(small.ExternalFree, area - 2 * (36 + 4));

  for (int i = 3; i <= 200; ++i) Add(c, i, "n" + std::to_string(i));
  TSpace big = Space(c, 1);
  EXPECT_GT(big.InternalCount, 0);
  EXPECT_EQ(big.KeyCount, 200);
  // Leaves hold one full-size entry per key, so the used bytes are exact however the pages were
  // split: 200 * 40 = 8000.
  EXPECT_EQ(big.ExternalUsed, 200 * (36 + 4));
  EXPECT_EQ(big.ExternalUsed + big.ExternalFree, big.ExternalCount * area);
  EXPECT_EQ(big.InternalUsed + big.InternalFree, big.InternalCount * area);
  EXPECT_EQ(c.IndexPos(), 0);

  // The word index packs its keys: a leaf holding more than 14 of them
  // (1011 / 72) reports what its packed size leaves.
  for (int i = 201; i <= 260; ++i) Add(c, i, "w", "palavra" + std::to_string(i));
  TSpace words = Space(c, kTextIndexSlot);
  EXPECT_EQ(words.KeyCount, 60);
  EXPECT_LT(words.ExternalCount, 60 / 14);
  EXPECT_LT(words.ExternalUsed, 60 * (68 + 4));
  EXPECT_EQ(words.ExternalUsed + words.ExternalFree, words.ExternalCount * area);
}

// A lost index file refuses the open until a repair makes it again with the
// automatic primary index built from the records.
TEST_F(IndexManagement, ALostIndexFileIsRebuiltByARepair) {
  TDataCursor& c = Parts();
  for (int i = 1; i <= 9; ++i) Add(c, i, "n", "palavra");
  c.CloseCursor(false);
  ASSERT_TRUE(std::filesystem::remove(folder.System(Name() + ".idx")));
  EXPECT_EQ(CatchEngineError([&] { Cursor(Name()).OpenCursor(); }).ErrorCode(), 11010);
  TDataCursor& repair = Cursor(Name());
  repair.SetExclusive(true);
  EXPECT_FALSE(repair.RepairTable(false, false, false, false, false, false));

  // Two shared cursors open the table at once, so the repaired table opens normally again, without
  // another repair.
  TDataCursor& first = Cursor(Name());
  first.OpenCursor();
  TDataCursor& second = Cursor(Name());
  second.OpenCursor();
  EXPECT_TRUE(first.GetAutoPrimaryIndex());
  // PorNome and the declared primary index do not come back; what is rebuilt covers the nine
  // records with the automatic primary index alone.
  EXPECT_EQ(first.GetIndexCount(), 0);
  EXPECT_EQ(first.TotalRecordCount(), 9);
  EXPECT_EQ(Keys(first, 0), 9);
  const TIndexDefinition& text = *first.GetIndexDefinition(kTextIndexSlot);
  EXPECT_EQ(text.IndexName.View(), "Sys Text");
  EXPECT_EQ(int(text.KeySize), 68);
  EXPECT_EQ(int(text.KeyCompressionType), 3);
  EXPECT_EQ(int(text.NoKeyStatistics), 1);
  // The word index keeps its slot and definition but names no field, so Descricao and Notas are no
  // longer indexed by words after the repair.
  EXPECT_EQ(int(text.KeyFields.Fields[0]), 0);
}

}  // namespace index_management_test
}  // namespace
}  // namespace vortaq
