/*
 * Runs TIndexFile on a real file in a temporary folder and compares what its getters report with
 * the bytes that reach the disk. Create writes a complete index file, Open reads it through a new
 * object, and Stored and Patch go around the class to read or alter raw bytes. The tests rely on a
 * layout of a 512-byte header, 32 definition slots of 768 bytes and then the pages, so page 1
 * starts at 512 + 32 * 768 = 0x6200. Slot 0 holds the primary index, slots 1 to 30 the secondary
 * ones and slot 31 the full-text index.
 */
#include "core/tables/index_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "library/values/stored_value.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace index_file_test {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeTable;
using testing::WriteSystemFile;

// What Raised caught from an operation. Code 0 with empty names means that no engine error was
// raised. The order of the members matters, because the catch branch fills them by position.
struct TRaised {
  std::uint16_t code = 0;
  std::string index, field, table;
};

// Turns an engine error into a value, so that a test can compare the code together with the names
// it carries. Other exception types pass through and fail the test.
template <typename F>
TRaised Raised(F&& operation) {
  try {
    operation();
  } catch (const EVORTAQEngineError& e) {
    return {e.ErrorCode(), e.IndexName(), e.FieldName(), e.TableName()};
  }
  return {};
}

TFieldDefinition Field(std::uint16_t FieldNum, std::string_view Name, std::uint8_t DataType,
                       std::uint16_t Length = 0) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.Length = Length;
  // Runs last, on a definition whose type and length are already set.
  SetFieldDataSize(d);
  return d;
}

// Starts from a zeroed definition, so members a test does not set are 0 and whole slots can be
// compared byte by byte. The list goes to the front of KeyFields and must fit that array; a test
// that needs an excessive count overwrites KeyFieldCount afterwards.
TIndexDefinition Index(std::string_view Name, std::initializer_list<std::uint16_t> Fields,
                       std::uint16_t KeySize = 10) {
  TIndexDefinition d{};
  d.IndexName.Assign(Name);
  d.KeySize = KeySize;
  d.KeyCompressionType = icFull;
  d.KeyFieldCount = static_cast<std::uint8_t>(Fields.size());
  std::size_t i = 0;
  for (std::uint16_t f : Fields) d.KeyFields.Fields[i++] = f;
  return d;
}

TIndexDefinition TextIndex() {
  TIndexDefinition d = Index(kTextIndexName, {2}, 68);
  d.NoKeyStatistics = 1;
  return d;
}

// Copies the bytes, so a result taken earlier keeps the old state when the object or slot behind p
// changes. Comparing two results also covers members that a test does not name.
Bytes AsBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + n);
}

// An index file beside the data file of a customer table (a code, a name,
// a photo), whose data header gives the page size.
class IndexFile : public ::testing::Test {
 protected:
  IndexFile() : table_(engine_), data_(table_, &engine_) {}

  // The page size is stored in the data header before a test makes an index file. The field
  // definitions must be there before indexes are added, since key fields are checked against them:
  // field 3 is the BLOB that the tests expect to be refused.
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    TDataHeaderSettings settings;
    settings.IndexPageSize = 1024;
    data_.UpdateHeader(settings);
    const std::vector<TFieldDefinition> fields{
        Field(1, "Codigo", ftInteger), Field(2, "Nome", ftString, 30), Field(3, "Foto", ftBlob)};
    data_.SetFieldDefinitions(fields);
  }

  // Must run before Create, because the header and the definitions are enciphered as they are
  // written. The page size is given again since UpdateHeader gets a fresh settings object.
  void Encrypt() {
    table_.SetPassword("segredo");
    TDataHeaderSettings settings;
    settings.IndexPageSize = 1024;
    settings.Encrypted = true;
    data_.UpdateHeader(settings);
  }

  // Names the file but neither creates nor opens it. Tests call it directly to catch an error from
  // OpenFile, or to look at an object that has no file yet.
  std::unique_ptr<TIndexFile> NewFile() {
    auto file = std::make_unique<TIndexFile>(table_, data_, &engine_);
    file->SetFileName(folder_.Engine("clientes.idx"));
    return file;
  }

  // A new index file as its creator makes it: the automatic primary index,
  // the given secondary indexes and the full-text definition.
  std::unique_ptr<TIndexFile> Create(std::initializer_list<TIndexDefinition> Secondary = {}) {
    auto file = NewFile();
    file->CreateFile();
    file->AddPrimaryIndex(AutoPrimaryIndexDefinition());
    for (const TIndexDefinition& d : Secondary) file->AddSecondaryIndex(d);
    file->SetIndexDefinition(kTextIndexSlot, TextIndex());
    // Passing true writes even without a pending change. This first header write stores update
    // stamp 1, the base of the stamps expected in the tests below.
    EXPECT_TRUE(file->WriteHeader(true));
    EXPECT_TRUE(file->WriteIndexDefinitions(true));
    file->InitializeBuffers();
    return file;
  }

  // A new object knows only what was written, so its getters show what really reached the disk.
  std::unique_ptr<TIndexFile> Open() {
    auto file = NewFile();
    file->OpenFile();
    return file;
  }

  // Reads the disk file past the page cache and the header held in memory, so changes not yet
  // written do not show here.
  std::string Stored() { return ReadSystemFile(folder_.System("clientes.idx")); }

  // Rewrites stored bytes of the file.
  void Patch(std::size_t Offset, const Bytes& Value) {
    std::string bytes = Stored();
    // Overwrites in place: Offset plus the size of Value must lie within the stored bytes, as
    // nothing here extends the string.
    std::memcpy(bytes.data() + Offset, Value.data(), Value.size());
    WriteSystemFile(folder_.System("clientes.idx"), bytes);
  }

  static TIndexHeader Header(TIndexFile& File) {
    TIndexHeader h;
    File.GetHeader(h);
    return h;
  }

  // Members are built in this order and destroyed in reverse, so the data file and the table go
  // before the engine they were given, and the folder goes last.
  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_;
  TDataFile data_;
};

TEST_F(IndexFile, ANewFileHasEmptyTreesAndTheAutomaticPrimaryIndex) {
  auto file = Create();
  // No page is used yet, but the next one to hand out is 1: page number 0 stands for an empty
  // tree, as the roots below show.
  EXPECT_EQ(file->GetNextFreePageNumber(), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  EXPECT_EQ(file->IndexCount(), 0);
  EXPECT_TRUE(file->AutoPrimaryIndex());
  for (std::uint8_t i = 0; i < kIndexSlots; ++i) {
    EXPECT_EQ(file->GetRootPageNumber(i), 0);
    EXPECT_EQ(file->GetDataRootPageNumber(i), 0);
  }
  EXPECT_EQ(file->HeaderSize(), 0x6200);
  EXPECT_EQ(file->IOBlockSize(), 1024);
  // The 1024-byte page less its 13-byte page header.
  EXPECT_EQ(file->BufferSize(), 1011);
  EXPECT_EQ(file->MRUBuffers(), 2);
  EXPECT_EQ(file->BufferExpand(), 4);

  // The stored header and the definition slots at their offsets.
  const std::string stored = Stored();
  ASSERT_EQ(stored.size(), 0x6200u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(stored.data());
  EXPECT_EQ(LoadLE32(p), 1u);  // UpdateStamp after one write
  EXPECT_EQ(p[8], 6);
  EXPECT_EQ(AsBytes(p + 9, 16), AsBytes(&engine_.SignatureDigest(), 16));
  EXPECT_EQ(LoadLE32(p + 25), 0u);  // NextFreePage
  EXPECT_EQ(LoadLE32(p + 29), 1u);  // NextEndingPage
  EXPECT_EQ(p[33], 0);              // IndexCount
  EXPECT_EQ(p[290], 1);             // IsDirty as it stood
  TIndexDefinition primary;
  std::memcpy(&primary, p + 512, sizeof primary);
  // The unary plus hands EXPECT_EQ a promoted copy of the member instead of a reference into the
  // structure.
  EXPECT_EQ(+primary.KeySize, 5);
  EXPECT_EQ(+primary.KeyFields.Fields[0], kRecordIDFieldNum);
  EXPECT_EQ(primary.KeyUnique, 1);
  TIndexDefinition text;
  std::memcpy(&text, p + 512 + 31 * 768, sizeof text);
  EXPECT_EQ(text.IndexName.View(), "Sys Text");
  EXPECT_EQ(+text.KeySize, 68);
}

TEST_F(IndexFile, HeaderAndDefinitionsSurviveReopening) {
  {
    // The secondary indexes take slots 1 and 2 in the order of the list.
    auto file = Create({Index("PorNome", {2}), Index("PorCodigo", {1, 2}, 16)});
    file->SetRootPageNumber(2, 7);
    file->SetDataRootPageNumber(kTextIndexSlot, 9);
    file->SetNextFreePageNumber(3);
    EXPECT_TRUE(file->HeaderIsDirty());
    // Roots and page numbers live in the header, so the three calls above leave the definitions
    // clean; that is why the unforced write of the definitions below returns false.
    EXPECT_TRUE(file->WriteHeader(false));
    EXPECT_FALSE(file->HeaderIsDirty());
    EXPECT_FALSE(file->WriteHeader(false));  // clean: nothing written
    EXPECT_FALSE(file->WriteIndexDefinitions(false));
  }
  auto file = Open();
  EXPECT_EQ(file->IndexCount(), 2);
  EXPECT_EQ(file->GetIndexDefinition(1)->IndexName.View(), "PorNome");
  EXPECT_EQ(file->GetIndexDefinition(2)->KeySize, 16);
  EXPECT_EQ(file->GetIndexDefinition(2)->KeyFields.Fields[1], 2);
  EXPECT_EQ(file->GetIndexDefinition(kTextIndexSlot)->IndexName.View(), "Sys Text");
  EXPECT_EQ(file->GetRootPageNumber(2), 7);
  EXPECT_EQ(file->GetDataRootPageNumber(kTextIndexSlot), 9);
  EXPECT_EQ(file->GetNextFreePageNumber(), 3);
  // Create wrote stamp 1 and the changed header stamp 2. The write that was skipped as clean added
  // nothing.
  EXPECT_EQ(file->LastUpdateStamp(), 2);
  EXPECT_FALSE(file->HeaderIsDirty());
  EXPECT_FALSE(file->IndexesAreDirty());
  EXPECT_TRUE(file->IndexExists("pornome"));
  EXPECT_TRUE(file->IndexExists(""));  // the primary index
  // Slot 31 is filled, as checked above, yet the search by name does not report the full-text
  // index.
  EXPECT_FALSE(file->IndexExists("Sys Text"));
  // Slots run from 0 to 31, so 32 is the first number past the end.
  EXPECT_EQ(Raised([&] { file->GetIndexDefinition(32); }).code, VORTAQ_OUTOFRANGE);
}

TEST_F(IndexFile, OpeningChecksVersionSignatureAndIndexCount) {
  // The returned object is dropped at once; the test needs just the file it leaves behind.
  Create();
  const std::string good = Stored();
  // Each case changes one field of a good header: the version at offset 8, the signature at 9 or
  // the index count at 33. An older version has its own error code, while a newer one counts as a
  // bad signature. A count of 30 fills slots 1 to 30 and opens; 31 would run into the full-text
  // slot.
  struct Case {
    const char* what;
    std::size_t offset;
    Bytes value;
    std::uint16_t code;
  } cases[] = {
      {"version 5", 8, {5}, VORTAQ_OLDVERSION},
      {"version 7", 8, {7}, VORTAQ_BADSIGNATURE},
      {"another signature", 9, {0x55}, VORTAQ_BADSIGNATURE},
      {"31 secondary indexes", 33, {31}, VORTAQ_HEADERCORRUPT},
      {"30 secondary indexes", 33, {30}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put the good bytes back first, so that the damage of one case does not carry over into the
    // next.
    WriteSystemFile(folder_.System("clientes.idx"), good);
    Patch(c.offset, c.value);
    auto file = NewFile();
    const TRaised raised = Raised([&] { file->OpenFile(); });
    EXPECT_EQ(raised.code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(raised.table, "Clientes");
    }
  }

  // A file made under the default signature opens under another one.
  WriteSystemFile(folder_.System("clientes.idx"), good);
  engine_.SetSignature("outra assinatura");
  EXPECT_EQ(Raised([&] { Open(); }).code, 0);
}

TEST_F(IndexFile, ValidPageNumbers) {
  auto file = Create();
  // A number is valid from 0 up to, but not including, NextEndingPage, which is 1 in a new file.
  // Zero passes as the mark of an empty tree.
  EXPECT_TRUE(file->ValidPageNumber(0));
  EXPECT_FALSE(file->ValidPageNumber(1));
  for (int i = 0; i < 4; ++i) file->IncIOBlocksUsed();  // NextEndingPage 5
  for (std::int32_t n : {0, 1, 4}) EXPECT_TRUE(file->ValidPageNumber(n)) << n;
  for (std::int32_t n : {5, -1, 1000}) EXPECT_FALSE(file->ValidPageNumber(n)) << n;
  // With no free page recorded, the next page comes from the end of the file: NextEndingPage is 1
  // + 4 = 5.
  EXPECT_EQ(file->GetNextFreePageNumber(), 5);
}

TEST_F(IndexFile, AddingSecondaryIndexesRefusesWithoutChangingAnything) {
  auto file = Create({Index("PorNome", {2})});
  // The count is set by hand because the refusal depends on KeyFieldCount, not on how many fields
  // are really filled in.
  TIndexDefinition tooMany = Index("Largo", {1});
  tooMany.KeyFieldCount = 129;
  struct Case {
    const char* what;
    TIndexDefinition definition;
    std::uint16_t code;
    const char* field;
  } cases[] = {
      {"129 key fields", tooMany, VORTAQ_INDEXLIMIT, ""},
      {"no name", Index("", {1}), VORTAQ_INDEXNAMEREQUIRED, ""},
      {"a digit first", Index("1Nome", {1}), VORTAQ_INVALIDINDEXNAME, ""},
      {"a blank first", Index(" Nome", {1}), VORTAQ_INVALIDINDEXNAME, ""},
      {"byte 255 first", Index("\xFFNome", {1}), VORTAQ_INVALIDINDEXNAME, ""},
      {"the name in other case and blanks", Index("pornome  ", {1}), VORTAQ_INDEXEXISTS, ""},
      {"a BLOB key field", Index("PorFoto", {1, 3}), VORTAQ_SEARCHCOLREQD, "Foto"},
  };
  const TIndexHeader before = Header(*file);
  // Reads all 32 slots through the pointer to slot 0, which relies on their lying next to each
  // other in memory.
  const Bytes slots = AsBytes(file->GetIndexDefinition(0), 32 * sizeof(TIndexDefinition));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TRaised raised = Raised([&] { file->AddSecondaryIndex(c.definition); });
    EXPECT_EQ(raised.code, c.code);
    // The error carries the name just as the caller gave it, trailing blanks included. The field
    // name is filled for the BLOB case alone.
    EXPECT_EQ(raised.index, c.definition.IndexName.View());
    EXPECT_EQ(raised.field, c.field);
    const TIndexHeader after = Header(*file);
    EXPECT_EQ(AsBytes(&after, sizeof after), AsBytes(&before, sizeof before));
    EXPECT_EQ(AsBytes(file->GetIndexDefinition(0), slots.size()), slots);
  }

  // Names may begin with "_" or a byte 128-254; the 30th index is the last.
  file->AddSecondaryIndex(Index("_Codigo", {1}));
  // The hex escape ends before the p, which is no hex digit, so the name starts with the single
  // byte 0xC9, or 201.
  file->AddSecondaryIndex(Index("\xC9poca", {1}));
  // PorNome and the two names above hold slots 1 to 3, so this loop fills 4 to 30 and the next add
  // must fail.
  for (int i = 4; i <= 30; ++i) file->AddSecondaryIndex(Index("I" + std::to_string(i), {1}));
  EXPECT_EQ(file->IndexCount(), 30);
  EXPECT_EQ(Raised([&] { file->AddSecondaryIndex(Index("I31", {1})); }).code, VORTAQ_INDEXLIMIT);
}

TEST_F(IndexFile, TheNewSecondaryIndexTakesTheNextSlot) {
  auto file = Create({Index("PorNome", {2})});
  // If the add left this number in place, the new index would start from a page that is not its
  // own; the root is expected to be 0 again below.
  file->SetRootPageNumber(2, 44);  // a stale root in the empty slot
  TIndexDefinition d = Index("PorCodigo", {1}, 12);
  d.KeyForeign = 1;
  d.KeyForeignTable.Assign("Pedidos");
  d.RemoveIndex = 1;
  d.EmptySpace[0] = 9;
  file->AddSecondaryIndex(d);
  const TIndexDefinition& slot = *file->GetIndexDefinition(2);
  EXPECT_EQ(file->IndexCount(), 2);
  EXPECT_EQ(slot.IndexName.View(), "PorCodigo");
  EXPECT_EQ(+slot.KeySize, 12);
  EXPECT_EQ(slot.KeyCompressionType, icFull);
  EXPECT_EQ(slot.KeyForeign, 0);  // only the key's description is taken
  EXPECT_EQ(slot.RemoveIndex, 0);
  EXPECT_EQ(slot.EmptySpace[0], 0);
  EXPECT_EQ(file->GetRootPageNumber(2), 0);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_TRUE(file->IndexesAreDirty());
}

TEST_F(IndexFile, ThePrimaryIndexReplacesOnlyTheAutomaticOne) {
  auto file = Create();
  // A root for the automatic index, to show that replacing the index also empties its tree.
  file->SetRootPageNumber(0, 3);
  TIndexDefinition own = Index("Ignorado", {1});
  // Both the name and this flag are overridden: the primary index is stored without a name and as
  // unique, whatever the caller passes. The key size of 10 is taken over.
  own.KeyUnique = 0;
  file->AddPrimaryIndex(own);
  const TIndexDefinition& slot = *file->GetIndexDefinition(0);
  EXPECT_EQ(slot.IndexName.View(), "");
  EXPECT_EQ(slot.KeyUnique, 1);
  EXPECT_EQ(+slot.KeySize, 10);
  EXPECT_FALSE(file->AutoPrimaryIndex());
  EXPECT_EQ(file->GetRootPageNumber(0), 0);

  // Slot 0 now holds an explicit primary index, so another one is refused until that index is
  // deleted.
  EXPECT_EQ(Raised([&] { file->AddPrimaryIndex(Index("", {2})); }).code, VORTAQ_PRIMARYKEYREDEFINE);
  file->DeleteIndex(0, true);  // back to the automatic one
  EXPECT_TRUE(file->AutoPrimaryIndex());
  TIndexDefinition wide = Index("", {1});
  wide.KeyFieldCount = 200;
  EXPECT_EQ(Raised([&] { file->AddPrimaryIndex(wide); }).code, VORTAQ_INDEXLIMIT);
  const TRaised blob = Raised([&] { file->AddPrimaryIndex(Index("", {3})); });
  EXPECT_EQ(blob.code, VORTAQ_SEARCHCOLREQD);
  EXPECT_EQ(blob.field, "Foto");
  // The two refused adds left the automatic index in place.
  EXPECT_TRUE(file->AutoPrimaryIndex());
}

TEST_F(IndexFile, DeletingASecondaryIndexMovesTheLaterOnesDown) {
  auto file = Create();
  for (int i = 1; i <= 30; ++i) {
    file->AddSecondaryIndex(Index("I" + std::to_string(i), {1}));
    // Roots are derived from the index number, so that a definition and its two roots can be seen
    // to move together.
    file->SetRootPageNumber(static_cast<std::uint8_t>(i), 100 + i);
    file->SetDataRootPageNumber(static_cast<std::uint8_t>(i), 200 + i);
  }
  file->SetRootPageNumber(kTextIndexSlot, 77);
  file->DeleteIndex(3, true);
  EXPECT_EQ(file->IndexCount(), 29);
  // Slot s now holds what was in s + 1. Slot 3, for example, has I4 with root 104 and data root
  // 204, that is 101 + 3 and 201 + 3.
  for (std::uint8_t slot = 3; slot <= 29; ++slot) {
    EXPECT_EQ(file->GetIndexDefinition(slot)->IndexName.Str(), "I" + std::to_string(slot + 1));
    EXPECT_EQ(file->GetRootPageNumber(slot), 101 + slot);
    EXPECT_EQ(file->GetDataRootPageNumber(slot), 201 + slot);
  }
  // The last slot in use was 30. After the move it must be all zeros, or I30 would be there twice.
  const TIndexDefinition empty{};
  EXPECT_EQ(AsBytes(file->GetIndexDefinition(30), 768), AsBytes(&empty, 768));
  EXPECT_EQ(file->GetRootPageNumber(30), 0);
  EXPECT_EQ(file->GetDataRootPageNumber(30), 0);
  // The move stops at the secondary indexes; slot 31 keeps its definition and root.
  EXPECT_EQ(file->GetRootPageNumber(kTextIndexSlot), 77);
  EXPECT_EQ(file->GetIndexDefinition(kTextIndexSlot)->IndexName.View(), "Sys Text");

  // Without adjusting, only the tree goes.
  file->DeleteIndex(2, false);
  EXPECT_EQ(file->IndexCount(), 29);
  EXPECT_EQ(file->GetIndexDefinition(2)->IndexName.View(), "I2");
  EXPECT_EQ(file->GetRootPageNumber(2), 0);
}

// Clearing leaves every slot zeros whatever wrote them (an add, a set, a
// write through a handed-out pointer, a delete's move, a read from the
// file), whether only the touched slots or all 32 are zeroed; the stored
// definitions read again after a clear come back whole.
TEST_F(IndexFile, ClearingLeavesEverySlotZerosWhateverWroteThem) {
  const TIndexDefinition empty{};
  // Two bits give the four combinations of the switches: bit 0 clears only touched slots, bit 1
  // zeroes slots lazily.
  for (const int paths : {0, 1, 2, 3}) {
    const bool touchedOnly = (paths & 1) != 0;
    SCOPED_TRACE(paths);
    TIndexFile::SetClearTouchedSlotsOnly(touchedOnly);
    TIndexFile::SetLazySlotZeroing((paths & 2) != 0);
    const std::vector<std::function<void(TIndexFile&)>> writes = {
        [](TIndexFile& F) { F.AddSecondaryIndex(Index("PorNome", {2})); },
        [](TIndexFile& F) { F.SetIndexDefinition(7, Index("Sete", {1})); },
        [](TIndexFile& F) { F.GetIndexDefinition(20)->KeySize = 9; },
        [](TIndexFile& F) {
          F.AddSecondaryIndex(Index("A", {1}));
          F.AddSecondaryIndex(Index("B", {2}));
          // A is in slot 2 and B in slot 3 before the delete; it moves them to slots 1 and 2 and
          // empties slot 3.
          F.DeleteIndex(1, true);
        },
        [](TIndexFile& F) { F.ReadIndexDefinitions(); },
    };
    for (std::size_t w = 0; w < writes.size(); ++w) {
      SCOPED_TRACE(w);
      auto file = Create({Index("Primeiro", {1})});
      // Taken before the write under test. None of the writes stores definitions, so the file
      // still holds these bytes when they are read again below.
      const Bytes stored = AsBytes(file->GetIndexDefinition(1), 768);
      writes[w](*file);
      file->ClearIndexDefinitions();
      for (std::uint8_t slot = 0; slot < kIndexSlots; ++slot) {
        SCOPED_TRACE(static_cast<int>(slot));
        EXPECT_EQ(AsBytes(file->GetIndexDefinition(slot), 768), AsBytes(&empty, 768));
      }
      // Read back from the file, the definitions it holds come whole.
      file->ReadIndexDefinitions();
      EXPECT_EQ(AsBytes(file->GetIndexDefinition(1), 768), stored);
      EXPECT_EQ(file->GetIndexDefinition(kTextIndexSlot)->IndexName.View(), "Sys Text");
      // Slot 7 was set in memory by one of the writes but is empty in the file, so it must read
      // back as zeros.
      EXPECT_EQ(AsBytes(file->GetIndexDefinition(7), 768), AsBytes(&empty, 768));
      // The read filled slots anew, so a second clear has to reach them too.
      file->ClearIndexDefinitions();
      EXPECT_EQ(AsBytes(file->GetIndexDefinition(1), 768), AsBytes(&empty, 768));
    }
  }
  // The switches are static and outlast this test, so both are left on for the tests that follow.
  TIndexFile::SetClearTouchedSlotsOnly(true);
  TIndexFile::SetLazySlotZeroing(true);
}

// Slots zeroed at their first use, not when the object is made: a new
// object shows every slot zeros, and a file made, written and opened again
// stores and reads the same bytes as with all 32 zeroed when made.
TEST_F(IndexFile, SlotsZeroedAtFirstUseStoreAndReadTheSameBytes) {
  const TIndexDefinition empty{};
  std::vector<std::string> stored;
  for (const bool lazy : {true, false}) {
    SCOPED_TRACE(lazy);
    TIndexFile::SetLazySlotZeroing(lazy);
    {
      // Has a name but no file. The search and the getters must give the answers of empty slots
      // although nothing has been stored in them.
      auto fresh = NewFile();
      EXPECT_FALSE(fresh->IndexExists("PorNome"));
      for (std::uint8_t slot = 0; slot < kIndexSlots; ++slot) {
        EXPECT_EQ(AsBytes(fresh->GetIndexDefinition(slot), 768), AsBytes(&empty, 768));
      }
    }
    {
      auto file = Create({Index("PorNome", {2}), Index("PorCodigo", {1})});
      EXPECT_TRUE(file->AutoPrimaryIndex());
      EXPECT_TRUE(file->IndexExists("PorCodigo"));
      // Closed before its bytes are collected, and the next round creates the file afresh under
      // the same name.
      file->CloseFile();
    }
    stored.push_back(Stored());
    auto again = Open();
    EXPECT_EQ(again->IndexCount(), 2);
    EXPECT_TRUE(again->AutoPrimaryIndex());
    EXPECT_EQ(again->GetIndexDefinition(1)->IndexName.View(), "PorNome");
    EXPECT_EQ(again->GetIndexDefinition(2)->IndexName.View(), "PorCodigo");
    EXPECT_EQ(again->GetIndexDefinition(kTextIndexSlot)->IndexName.View(), "Sys Text");
    for (std::uint8_t slot = 3; slot < kTextIndexSlot; ++slot) {
      EXPECT_EQ(AsBytes(again->GetIndexDefinition(slot), 768), AsBytes(&empty, 768));
    }
    again->CloseFile();
  }
  TIndexFile::SetLazySlotZeroing(true);
  // The header's update stamp and the definitions: the same bytes.
  ASSERT_EQ(stored.size(), 2u);
  // Entry 0 was made with lazy zeroing and entry 1 without it. Both rounds do the same writes, so
  // even the update stamp agrees.
  EXPECT_EQ(stored[0], stored[1]);
}

TEST_F(IndexFile, DeletingTheAutomaticPrimaryIndexOnlyDirtiesTheFile) {
  auto file = Create();
  file->SetRootPageNumber(0, 5);
  // Writes the new root so that the test starts clean; the dirty flags seen later then come from
  // the delete alone.
  ASSERT_TRUE(file->WriteHeader(false));
  ASSERT_FALSE(file->IndexesAreDirty());
  const TIndexHeader before = Header(*file);
  const Bytes slot = AsBytes(file->GetIndexDefinition(0), 768);
  file->DeleteIndex(0, true);
  TIndexHeader after = Header(*file);
  EXPECT_EQ(after.IsDirty, 1);
  // The flag is the one allowed difference. Clearing it in the copy lets the rest of the header,
  // with root 5 and the stamp, be compared as bytes.
  after.IsDirty = 0;
  EXPECT_EQ(AsBytes(&after, sizeof after), AsBytes(&before, sizeof before));
  EXPECT_EQ(AsBytes(file->GetIndexDefinition(0), 768), slot);
  EXPECT_TRUE(file->IndexesAreDirty());
}

TEST_F(IndexFile, SetAndUpdateIndexDefinitionTakeTheirMembers) {
  auto file = Create({Index("PorNome", {2})});
  // This pointer stays in use throughout: setting and updating change the slot in place.
  TIndexDefinition* slot = file->GetIndexDefinition(1);
  slot->KeyForeign = 1;
  slot->KeyForeignTable.Assign("Pedidos");
  slot->IndexChanged = 1;
  slot->EmptySpace[10] = 4;
  file->SetRootPageNumber(1, 8);
  TIndexDefinition d = Index(std::string(60, 'N'), {1, 2}, 20);
  d.IndexName.length = 70;  // a damaged length reads as cut to 60
  d.KeyForeign = 0;
  d.KeyUnique = 1;
  // Setting replaces the key's description, clears IndexChanged and EmptySpace and empties the
  // tree, but leaves the foreign-key members in the slot.
  file->SetIndexDefinition(1, d);
  EXPECT_EQ(slot->IndexName.Str(), std::string(60, 'N'));
  EXPECT_EQ(+slot->KeySize, 20);
  EXPECT_EQ(slot->KeyUnique, 1);
  EXPECT_EQ(slot->KeyForeign, 1);  // foreign-key members stay
  EXPECT_EQ(slot->KeyForeignTable.View(), "Pedidos");
  EXPECT_EQ(slot->IndexChanged, 0);
  EXPECT_EQ(slot->EmptySpace[10], 0);
  EXPECT_EQ(file->GetRootPageNumber(1), 0);

  // Both parts are written so that the flags checked at the end show what the update alone has
  // changed.
  ASSERT_TRUE(file->WriteHeader(false));
  ASSERT_TRUE(file->WriteIndexDefinitions(false));
  TIndexDefinition u = Index("Novo", {2, 1}, 99);
  u.KeyDescendingFields.Descending[1] = 1;
  file->UpdateIndexDefinition(1, u);
  EXPECT_EQ(slot->IndexName.View(), "Novo");
  EXPECT_EQ(+slot->KeyFields.Fields[0], 2);
  EXPECT_EQ(slot->KeyDescendingFields.Descending[1], 1);
  // An update takes the name, fields and directions but not the 99 passed as key size. The header
  // stays clean, unlike after setting a definition, which resets the root.
  EXPECT_EQ(+slot->KeySize, 20);
  EXPECT_TRUE(file->IndexesAreDirty());
  EXPECT_FALSE(file->HeaderIsDirty());
}

TEST_F(IndexFile, StampsAndChangeDetection) {
  Create();
  auto file = Open();
  auto other = Open();
  EXPECT_FALSE(other->CheckForChanges());
  file->UpdateHeaderStamp();
  EXPECT_TRUE(file->HeaderIsDirty());
  table_.writtenTo = false;
  EXPECT_TRUE(file->WriteHeader(false));
  EXPECT_TRUE(table_.writtenTo);
  // Opened with stamp 1; the explicit update and the write together take it to 3.
  EXPECT_EQ(file->LastUpdateStamp(), 3);
  // Noticing the change also brings in the new stamp, so the next call compares 3 with 3 and
  // reports nothing.
  EXPECT_TRUE(other->CheckForChanges());
  EXPECT_EQ(other->LastUpdateStamp(), 3);
  EXPECT_FALSE(other->HeaderIsDirty());
  EXPECT_FALSE(other->CheckForChanges());
}

TEST_F(IndexFile, ClearHeaderEmptiesEveryTreeButKeepsTheIndexes) {
  auto file = Create({Index("PorNome", {2})});
  TBuffer* page = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 1, 1, false, 0, page));
  // The buffer is handed out as TBuffer, and its page type is set through TPage. PutBuffer then
  // gives it back before the flush.
  static_cast<TPage*>(page)->SetPageType(kRootLeafPage);
  file->PutBuffer(page);
  file->SetRootPageNumber(1, 1);
  file->SetDataRootPageNumber(kTextIndexSlot, 1);
  // Gives the free-page field a value too, so that the 0 expected after the clear proves
  // something.
  file->SetNextFreePageNumber(1);
  file->FlushBuffers(false);
  file->WriteHeader(false);
  file->FreeBuffers();
  ASSERT_EQ(Stored().size(), 0x6200u + 1024);
  const std::int32_t stamp = file->LastUpdateStamp();
  // A stamp of 0 could not show whether ClearHeader kept or reset it.
  ASSERT_GT(stamp, 0);

  // Clearing also cuts the file back to header and definitions, dropping the 1024-byte page.
  file->ClearHeader();
  EXPECT_EQ(Stored().size(), 0x6200u);
  const TIndexHeader h = Header(*file);
  EXPECT_EQ(+h.UpdateStamp, stamp);  // never set back
  EXPECT_EQ(+h.NextEndingPage, 1);
  EXPECT_EQ(+h.NextFreePage, 0);
  EXPECT_EQ(h.IsDirty, 1);
  EXPECT_EQ(file->GetRootPageNumber(1), 0);
  EXPECT_EQ(file->GetDataRootPageNumber(kTextIndexSlot), 0);
  EXPECT_EQ(file->IndexCount(), 1);
  EXPECT_EQ(file->GetIndexDefinition(1)->IndexName.View(), "PorNome");
}

// Pages go through the cache: appended without a read, written in place,
// read back through another file object; a damaged page raises 8965.
TEST_F(IndexFile, PagesThroughTheCache) {
  {
    auto file = Create({Index("PorNome", {2})});
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 1, file->GetNextFreePageNumber(), false, 0, buffer));
    auto* page = static_cast<TPage*>(buffer);
    // The page takes its key size and compression from the definition in slot 1.
    EXPECT_EQ(page->KeySize(), 10);
    EXPECT_EQ(page->KeyCompressionType(), icFull);
    page->SetPageType(kRootLeafPage);
    for (std::int32_t i = 0; i < 5; ++i) {
      const std::string text = "NOME" + std::to_string(i);
      Bytes key(10, 0);
      std::memcpy(key.data(), text.data(), text.size());
      std::int32_t at = i;
      // InsertKey moves the position on to the new key, and keys count from 1: the last one goes
      // in at 4 and is read back below as number 5 with record 14.
      page->InsertKey(key.data(), at);
      page->SetRecordNumber(at, 10 + i);
      page->AdjustCompressedSize(at, true);
    }
    file->PutBuffer(page);
    file->SetRootPageNumber(1, 1);
    EXPECT_TRUE(file->FlushBuffers(false));
    EXPECT_TRUE(file->WriteHeader(false));
  }
  const std::string stored = Stored();
  ASSERT_EQ(stored.size(), 0x6200u + 1024);
  EXPECT_EQ(static_cast<std::uint8_t>(stored[0x6200]), kRootLeafPage);
  EXPECT_EQ(static_cast<std::uint8_t>(stored[0x6201]), 5);

  {
    auto file = Open();
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 1, file->GetRootPageNumber(1), false, 0, buffer));
    auto* page = static_cast<TPage*>(buffer);
    ASSERT_EQ(page->NumberOfKeys(), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page->GetKey(4)), 5), "NOME3");
    EXPECT_EQ(page->GetRecordNumber(5), 14);
    file->PutBuffer(page);
  }

  // The first entry of the non-unique index takes 15 bytes (L, T 1,
  // "NOME0", the 4-byte suffix, its number); the second's L goes beyond the
  // key.
  Patch(0x6200 + 13 + 15, {200});
  // Opened after the damage, so the page must come from the disk and not from a cache filled
  // earlier. The error comes from GetBuffer; opening the file does not look at pages.
  auto file = Open();
  TBuffer* buffer = nullptr;
  const TRaised raised = Raised([&] { file->GetBuffer(nullptr, 1, 1, false, 0, buffer); });
  EXPECT_EQ(raised.code, VORTAQ_INDEXCORRUPT);
  EXPECT_EQ(raised.table, "Clientes");
  EXPECT_EQ(file->BufferCount(), 0);  // the damaged page is not kept
}

TEST_F(IndexFile, AFullFileTakesNoMorePages) {
  Create();
  // Pages used so that one more would pass the 4000000000-byte limit.
  const std::uint32_t used = (4000000000u - 0x6200u) / 1024u;
  Bytes next(4);
  // The stored field is NextEndingPage, one more than the pages used.
  StoreLE32(next.data(), used + 1);
  Patch(29, next);
  auto file = Open();
  TBuffer* buffer = nullptr;
  EXPECT_EQ(
      Raised([&] { file->GetBuffer(nullptr, 1, file->IOBlocksUsed() + 1, false, 0, buffer); }).code,
      0);
  file->PutBuffer(buffer);
  EXPECT_EQ(
      Raised([&] { file->GetBuffer(nullptr, 1, file->IOBlocksUsed() + 1, false, 0, buffer); }).code,
      VORTAQ_TABLEFULL);
}

TEST_F(IndexFile, EncryptedHeaderAndDefinitionsAreEncipheredAsWholes) {
  Encrypt();
  {
    auto file = Create({Index("PorNome", {2})});
    // Two runs: the 512-byte header and all 32 slots together, 32 * 768 = 24576 bytes.
    EXPECT_EQ(table_.encipheredRuns, (std::vector<std::int32_t>{512, 24576}));
  }
  std::string stored = Stored();
  auto* p = reinterpret_cast<std::uint8_t*>(stored.data());
  EXPECT_NE(p[8], 6);  // the version byte is not in the clear
  // Deciphering must use the same two runs as the writing did, each from its own start.
  table_.Decrypt(p, 512);
  EXPECT_EQ(p[8], 6);
  EXPECT_EQ(LoadLE32(p + 29), 1u);
  table_.Decrypt(p + 512, 24576);
  TIndexDefinition slot;
  // Slot 1 starts at 512 + 768 = 1280.
  std::memcpy(&slot, p + 512 + 768, sizeof slot);
  EXPECT_EQ(slot.IndexName.View(), "PorNome");

  auto file = Open();
  EXPECT_EQ(file->IndexCount(), 1);
  EXPECT_EQ(file->GetIndexDefinition(1)->IndexName.View(), "PorNome");
  EXPECT_TRUE(file->AutoPrimaryIndex());
}

}  // namespace index_file_test
}  // namespace
}  // namespace vortaq
