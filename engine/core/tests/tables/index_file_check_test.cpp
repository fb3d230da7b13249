// The index file's header check at open, verification and repair, on
// stored tables damaged one way at a time. The report lines of whole
// damaged tables are checked by header_repair_test against the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "core/tables/index_file.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"
#include "support/stored_tables.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace index_file_check_test {

using testing::SoundStoredTable;
using testing::StoredField;
using testing::StoredIndex;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TStoredTable;
using testing::WriteSystemFile;

using TDamage = std::function<void(TStoredTable&)>;

// One way to damage a sound table. The text is shown on failure, since all cases of a list run
// inside a single test.
struct TDamageCase {
  const char* what;
  TDamage damage;
};

// The ends of the 32-bit range, where arithmetic on a stored size or page number would overflow if
// done in 32 bits.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Runs the operation and turns its engine error into a code, with 0 for no error. Other exceptions
// are not caught and fail the test.
template <typename F>
std::uint16_t CodeOf(F&& Operation) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Nine fields of 512 bytes besides the customer's: room for a key of more
// than 4106 bytes.
void AddWideFields(TStoredTable& t) {
  // In a key each field takes one byte more than its data, so all nine need 9 * 513 = 4617 bytes.
  for (std::uint16_t i = 5; i <= 13; ++i)
    t.fields.push_back(StoredField(i, "Bytes" + std::to_string(i), ftBytes, 512));
  t.LayOut();
  // The wider fields change the record layout, so the table is left without records, with the
  // ending and free record pointers that go with an empty file.
  t.records = 0;
  t.data.NextEndingRecord = 1;
  t.data.NextFreeRecord = 0;
  // A third of such a page is (16384 - 13) div 3 = 5457 bytes, more than any key built here from
  // these fields, so the page rule cannot be what refuses the key.
  t.data.IndexPageSize = 16384;
}

class IndexFileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // The data and index files of Table, opened.
  TIndexFile& Open(const TStoredTable& Table) {
    // The index file was built from *data_, so it goes first. Both are closed before the files on
    // disk are written again. A reference returned by an earlier call is dangling from here on.
    index_.reset();
    data_.reset();
    WriteSystemFile(folder_.System("clientes.dat"), Table.DataBytes());
    WriteSystemFile(folder_.System("clientes.idx"), Table.IndexBytes());
    data_ = std::make_unique<TDataFile>(table_, &engine_);
    data_->SetFileName(folder_.Engine("clientes.dat"));
    data_->OpenFile();
    index_ = std::make_unique<TIndexFile>(table_, *data_, &engine_);
    index_->SetFileName(folder_.Engine("clientes.idx"));
    index_->OpenFile();
    return *index_;
  }

  std::uint16_t CheckCode(const TStoredTable& Table) {
    // The open stands outside CodeOf, so an error raised while opening fails the test and is not
    // mistaken for the result of the check.
    TIndexFile& file = Open(Table);
    return CodeOf([&] { file.CheckHeader(); });
  }

  static std::vector<std::string> Report(TIndexFile& File, bool VerifyOnly) {
    TFakeCursor cursor(nullptr);
    const bool sound = File.RepairHeader(&cursor, VerifyOnly);
    // The result and the log must agree: true with no lines, false with at least one. Each call
    // has a new cursor, so lines do not pile up over several reports.
    EXPECT_EQ(sound, cursor.logLines.empty());
    return cursor.logLines;
  }

  // Slots 0 .. 31 as they stand.
  static std::string Slots(TIndexFile& File) {
    // Raw bytes are compared, so a change in an unused slot or behind the last key field of an
    // index shows as well.
    std::string bytes;
    for (std::uint8_t slot = 0; slot < kIndexSlots; ++slot)
      bytes.append(reinterpret_cast<const char*>(File.GetIndexDefinition(slot)),
                   sizeof(TIndexDefinition));
    return bytes;
  }

  static std::vector<std::uint16_t> Keys(TIndexFile& File, std::uint8_t Slot) {
    const TIndexDefinition& d = *File.GetIndexDefinition(Slot);
    std::vector<std::uint16_t> keys;
    // The count comes from the file and may be larger than the array, so the loop is held to
    // kMaxKeyFields too.
    for (std::size_t i = 0; i < d.KeyFieldCount && i < kMaxKeyFields; ++i)
      keys.push_back(d.KeyFields.Fields[i]);
    return keys;
  }

  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
  // Declared before index_, so at the end of a test the index file is destroyed first.
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TIndexFile> index_;
};

// Each case starts from a new sound table and is meant to break one rule, so key sizes and
// pointers that belong to the damaged part are adjusted where needed. Otherwise another rule could
// raise the same code and hide a missing check.
TEST_F(IndexFileCheck, EachBrokenRuleRaisesHeaderCorrupt) {
  const TDamageCase cases[] = {
      {"free page past the file", [](TStoredTable& t) { t.index.NextFreePage = 4; }},
      {"free page below 0", [](TStoredTable& t) { t.index.NextFreePage = -1; }},
      {"free page in a file without pages",
       [](TStoredTable& t) {
         // Pages are numbered from 1, so an ending page of 1 means an empty file. The roots are
         // cleared to 0, which leaves the free page as the only pointer to a page that is not
         // there.
         t.index.NextEndingPage = 1;
         t.pages = 0;
         t.index.RootPages[0] = 0;
         t.index.RootPages[1] = 0;
         t.index.NextFreePage = 1;
       }},
      {"named primary index", [](TStoredTable& t) { t.slots[0].IndexName.Assign("Chave"); }},
      {"primary index not unique", [](TStoredTable& t) { t.slots[0].KeyUnique = 0; }},
      {"primary index without a first key field",
       [](TStoredTable& t) {
         // 5 is the right size for field 1 alone, so the 0 in the first place is what has to be
         // refused.
         t.slots[0] = StoredIndex("", {0, 1}, 5);
       }},
      {"blank secondary name", [](TStoredTable& t) { t.slots[1].IndexName.Assign(""); }},
      {"secondary name begins with a digit",
       [](TStoredTable& t) { t.slots[1].IndexName.Assign("1Nome"); }},
      {"secondary name begins with a blank",
       [](TStoredTable& t) { t.slots[1].IndexName.Assign(" PorNome"); }},
      {"secondary name of 61", [](TStoredTable& t) { t.slots[1].IndexName.length = 61; }},
      {"names that differ in case",
       [](TStoredTable& t) { t.slots[1].IndexName.Assign("porsaldo"); }},
      {"names that differ in blanks",
       [](TStoredTable& t) { t.slots[1].IndexName.Assign("PorSaldo "); }},
      {"no key fields", [](TStoredTable& t) { t.slots[1].KeyFieldCount = 0; }},
      {"129 key fields", [](TStoredTable& t) { t.slots[1].KeyFieldCount = 129; }},
      {"a gap in the key fields",
       [](TStoredTable& t) {
         // 41 is 32 for the name, 5 for the integer and 4 for the record ID, the size of the key
         // without the gap. The size is therefore no reason to refuse it.
         t.slots[1] = StoredIndex("PorNome", {2, 0, 1}, 41, false);
       }},
      {"an unknown key field",
       [](TStoredTable& t) {
         // 36 is the size for field 2 and the record ID; the unknown field adds nothing to it.
         t.slots[1] = StoredIndex("PorNome", {2, 77}, 36, false);
       }},
      {"a BLOB key field",
       [](TStoredTable& t) { t.slots[1] = StoredIndex("PorObs", {4}, 13, false); }},
      {"a key of more than a third of a page", [](TStoredTable& t) { t.data.IndexPageSize = 108; }},
      {"pages of 4", [](TStoredTable& t) { t.data.IndexPageSize = 4; }},
      {"pages of the lowest size", [](TStoredTable& t) { t.data.IndexPageSize = kMin; }},
      {"a key of 4617 bytes",
       [](TStoredTable& t) {
         // The index is unique, so no record ID is added and the stored size is exactly the 9 *
         // 513 bytes of the fields.
         AddWideFields(t);
         t.slots[1] = StoredIndex("Largo", {5, 6, 7, 8, 9, 10, 11, 12, 13}, 4617);
       }},
      {"a key size beyond the walked key", [](TStoredTable& t) { t.slots[1].KeySize = 63524; }},
      {"a key size without the record ID of a non-unique index",
       [](TStoredTable& t) { t.slots[1].KeySize -= 4; }},
      {"root page past the file", [](TStoredTable& t) { t.index.RootPages[1] = 4; }},
      {"data root page past the file", [](TStoredTable& t) { t.index.DataRootPages[2] = 9; }},
      {"full-text index named otherwise",
       [](TStoredTable& t) { t.text.IndexName.Assign("Texto"); }},
      {"full-text key size", [](TStoredTable& t) { t.text.KeySize = 60; }},
      {"full-text compression", [](TStoredTable& t) { t.text.KeyCompressionType = 2; }},
      {"full-text statistics", [](TStoredTable& t) { t.text.NoKeyStatistics = 0; }},
      {"full-text key field count 129", [](TStoredTable& t) { t.text.KeyFieldCount = 129; }},
      {"full-text on an integer", [](TStoredTable& t) { t.text.KeyFields.Fields[1] = 1; }},
      {"full-text on a graphic", [](TStoredTable& t) { t.fields[3].SubType = fstGraphic; }},
      {"full-text on the record ID",
       [](TStoredTable& t) { t.text.KeyFields.Fields[1] = kRecordIDFieldNum; }},
      {"a gap in the full-text fields",
       [](TStoredTable& t) {
         // Field 4 moves one place on and a 0 takes its old place, so the list has a gap before
         // its last field.
         t.text.KeyFields.Fields[2] = 4;
         t.text.KeyFields.Fields[1] = 0;
       }},
      {"full-text root past the file", [](TStoredTable& t) { t.index.RootPages[31] = 5; }},
      {"full-text data root below 0", [](TStoredTable& t) { t.index.DataRootPages[31] = -2; }},
  };
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    EXPECT_EQ(CheckCode(t), VORTAQ_HEADERCORRUPT) << c.what;
  }
}

// The counterpart of the broken rules: values that lie right at a limit must pass. With pages of
// 109 the name's key of 32 bytes just fits, while with 108 the limit is (108 - 13) div 3 = 31. The
// 4 bytes of the record ID in a non-unique index do not count towards it. A stray field number
// behind the end of a key list is passed over.
TEST_F(IndexFileCheck, SoundIndexesPassUpToTheirLimits) {
  const TDamageCase cases[] = {
      {"the customer's indexes", [](TStoredTable&) {}},
      {"a key of exactly a third of a page: (109 - 13) div 3 = 32",
       [](TStoredTable& t) { t.data.IndexPageSize = 109; }},
      {"the record hash and an integer: 17 + 5",
       [](TStoredTable& t) {
         // The record hash takes 17 bytes in the key and the integer 5, and a unique index adds no
         // record ID, which gives 22.
         t.slots.push_back(StoredIndex("PorHash", {kRecordHashFieldNum, 1}, 22));
       }},
      {"a key of one byte in a page of 16",
       [](TStoredTable& t) {
         // A field without data still takes its one extra byte in a key. That is the largest key a
         // page of 16 can have: (16 - 13) div 3 = 1.
         t.fields.push_back(StoredField(5, "Nada", ftBytes, 0));
         t.LayOut();
         t.records = 0;
         t.data.NextEndingRecord = 1;
         t.data.NextFreeRecord = 0;
         t.data.IndexPageSize = 16;
         // Replaces the whole list, since the customer's own keys are too long for such a page.
         t.slots = {StoredIndex("", {5}, 1)};
         t.text.KeyFieldCount = 0;
         std::memset(&t.text.KeyFields, 0, sizeof t.text.KeyFields);
       }},
      {"a key of 4106 bytes",
       [](TStoredTable& t) {
         AddWideFields(t);
         // Eight fields of 512 bytes (8 * 513) and two of none (1 each).
         t.fields.push_back(StoredField(14, "Um", ftBytes, 0));
         // Field 13 is left out of the key: 8 * 513 + 2 = 4106. The index is not unique, so its
         // stored size has the 4 bytes of the record ID on top, 4110.
         t.fields.push_back(StoredField(15, "Dois", ftBytes, 0));
         t.LayOut();
         t.slots.push_back(StoredIndex("Largo", {5, 6, 7, 8, 9, 10, 11, 12, 14, 15}, 4110, false));
       }},
      {"the full-text name in lower case",
       [](TStoredTable& t) { t.text.IndexName.Assign("sys text"); }},
      {"no full-text fields",
       [](TStoredTable& t) {
         // A full-text index without fields has a count of 0 and a cleared list; clearing only one
         // of them would leave the two in disagreement.
         t.text.KeyFieldCount = 0;
         std::memset(&t.text.KeyFields, 0, sizeof t.text.KeyFields);
       }},
      {"a zero key field after the walk ended",
       [](TStoredTable& t) { t.slots[1].KeyFields.Fields[3] = 3; }},
      {"thirty secondary indexes",
       [](TStoredTable& t) {
         // The 28 indexes added here and the two the table has fill slots 1 to 30. Slot 0 holds
         // the primary index and slot 31 the full-text index.
         for (int i = 3; i <= 30; ++i)
           t.slots.push_back(StoredIndex("Ix" + std::to_string(i), {1}, 9, false));
       }},
  };
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    EXPECT_EQ(CheckCode(t), 0) << c.what;
  }
}

// Damages pointers, names, key fields and sizes at once, so that a repair would have much to
// change, and then shows that a verification changes none of it.
TEST_F(IndexFileCheck, AVerificationReportsAndChangesNothing) {
  TStoredTable t = SoundStoredTable();
  t.index.NextFreePage = 40;
  t.slots[0].IndexName.Assign("Primaria");
  t.slots[1] = StoredIndex("1Nome", {2, 0, 77}, 50);
  t.slots[2].IndexName.Assign("1nome");
  t.text.KeySize = 3;
  t.data.IndexPageSize = 64;
  TIndexFile& file = Open(t);
  // Taken after the open and before the first report, as the state that the verification has to
  // leave.
  TIndexHeader header;
  file.GetHeader(header);
  const std::string slots = Slots(file);
  const std::vector<std::string> lines = Report(file, true);
  EXPECT_EQ(lines.size(), 10u);
  TIndexHeader after;
  file.GetHeader(after);
  EXPECT_EQ(std::memcmp(&after, &header, sizeof header), 0);
  EXPECT_EQ(Slots(file), slots);
  // A dirty mark alone could cause the file to be written later, so the marks are checked as well
  // as the bytes.
  EXPECT_FALSE(file.HeaderIsDirty());
  EXPECT_FALSE(file.IndexesAreDirty());
  // The same lines must come again, which shows that a verification keeps nothing from the one
  // before.
  EXPECT_EQ(Report(file, true), lines);
}

// 77 and the 0 before 3 are removed, each with its descending flag; the
// walk looks at the position of a removed entry again.
TEST_F(IndexFileCheck, ARepairRemovesBadKeyFieldsWithTheirDescendingFlags) {
  TStoredTable t = SoundStoredTable();
  // 14 is 5 for field 1 and 9 for field 3, the size of the key once the bad entries are gone, so
  // no finding about the size joins the others.
  t.slots[1] = StoredIndex("PorCodigo", {77, 1, 0, 3}, 14);
  // The first flag belongs to field 77 and must vanish with it. The other belongs to field 3 and
  // must move with it from the fourth place to the second.
  t.slots[1].KeyDescendingFields.Descending[0] = 1;
  t.slots[1].KeyDescendingFields.Descending[3] = 1;
  TIndexFile& file = Open(t);
  EXPECT_EQ(Report(file, true),
            (std::vector<std::string>{"Invalid field number 77 in index PorCodigo",
                                      "Invalid field number 0 in index PorCodigo"}));
  // The walk goes from {77, 1, 0, 3} to {1, 0, 3} and then to {1, 3}. The count of 4 agreed with
  // the list as stored and is wrong only after the removals, so the repair has one line more than
  // the verification.
  EXPECT_EQ(Report(file, false),
            (std::vector<std::string>{
                "Invalid field number 77 in index PorCodigo, error fixed and field removed "
                "from index",
                "Invalid field number 0 in index PorCodigo, error fixed and field removed "
                "from index",
                "Invalid key field count of 4 for index PorCodigo, error fixed"}));
  EXPECT_EQ(Keys(file, 1), (std::vector<std::uint16_t>{1, 3}));
  const TIndexDefinition& d = *file.GetIndexDefinition(1);
  EXPECT_EQ(d.KeyDescendingFields.Descending[0], 0);
  EXPECT_EQ(d.KeyDescendingFields.Descending[1], 1);
  EXPECT_EQ(d.KeyDescendingFields.Descending[2], 0);
  EXPECT_EQ(d.KeyDescendingFields.Descending[3], 0);
  EXPECT_TRUE(file.HeaderIsDirty());
  EXPECT_TRUE(file.IndexesAreDirty());
  // The check works on the repaired definitions in memory; nothing has been written yet.
  EXPECT_NO_THROW(file.CheckHeader());
}

// What the open refuses in a key list a verification finds as an unknown
// field: a BLOB in a key, the record ID or a number in the full-text index.
TEST_F(IndexFileCheck, KeyFieldsTheOpenRefusesAreFoundAndRemoved) {
  TStoredTable t = SoundStoredTable();
  t.slots[1] = StoredIndex("PorNome", {2, 4}, 36, false);
  t.text = StoredIndex(kTextIndexName, {2, 3, kRecordIDFieldNum, 4}, kTextIndexKeySize, false);
  // The whole definition was replaced above, so this flag has to be set again. With 0 the check
  // would refuse the index for that reason and prove nothing about its fields.
  t.text.NoKeyStatistics = 1;
  EXPECT_EQ(CheckCode(t), VORTAQ_HEADERCORRUPT);
  TIndexFile& file = Open(t);
  EXPECT_EQ(Report(file, true),
            (std::vector<std::string>{"Invalid field number 4 in index PorNome",
                                      "Invalid field number 3 in index Sys Text",
                                      "Invalid field number -1 in index Sys Text"}));
  const std::string removed = ", error fixed and field removed from index";
  // The sizes stored for both indexes already suit the fields that stay, so apart from the
  // removals only the two counts are mended.
  EXPECT_EQ(
      Report(file, false),
      (std::vector<std::string>{"Invalid field number 4 in index PorNome" + removed,
                                "Invalid key field count of 2 for index PorNome, error fixed",
                                "Invalid field number 3 in index Sys Text" + removed,
                                "Invalid field number -1 in index Sys Text" + removed,
                                "Invalid key field count of 4 for index Sys Text, error fixed"}));
  EXPECT_EQ(Keys(file, 1), (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(Keys(file, kTextIndexSlot), (std::vector<std::uint16_t>{2, 4}));
  EXPECT_NO_THROW(file.CheckHeader());
}

TEST_F(IndexFileCheck, ARepairOfManyGapsEnds) {
  TStoredTable t = SoundStoredTable();
  // 64 integers of 5 bytes make 320, the size of the key after the repair.
  TIndexDefinition d = StoredIndex("Muitos", {}, 320);
  // Fills the even places up to 126 and leaves the odd ones 0. The 0 in the last place has no
  // field behind it, so it ends the list and is not a gap.
  for (std::size_t p = 0; p < kMaxKeyFields; p += 2) d.KeyFields.Fields[p] = 1;
  d.KeyFieldCount = 128;
  t.slots[1] = d;
  TIndexFile& file = Open(t);
  // 63 gaps, and the walk that ends after entry 127.
  EXPECT_EQ(Report(file, true).size(), 64u);
  EXPECT_EQ(Report(file, false).size(), 64u);
  // All 64 fields survive and stand together. A walk that moved on after each removal could skip
  // the entry that had just slid into the freed place.
  EXPECT_EQ(Keys(file, 1), std::vector<std::uint16_t>(64, 1));
  EXPECT_TRUE(Report(file, true).empty());
}

// Indexes go from the last to the first, their trees with them; a primary
// index whose key cannot be becomes the automatic one.
TEST_F(IndexFileCheck, ARepairRemovesTheIndexesWhoseKeysCannotBe) {
  TStoredTable t = SoundStoredTable();
  // From (64 - 13) div 3 = 17. The integer with 5 bytes and field 3 with 9 fit, while the name
  // with 32 and the name with the integer, 37, do not.
  t.data.IndexPageSize = 64;  // keys of at most 17 bytes
  t.slots = {StoredIndex("", {2}, 32), StoredIndex("A", {2}, 36, false),
             StoredIndex("B", {1}, 9, false), StoredIndex("C", {2, 1}, 37),
             StoredIndex("D", {3}, 13, false)};
  t.pages = 6;
  t.index.NextEndingPage = 7;
  t.index.NextFreePage = 0;
  // Gives each index a root of its own, the slot number plus 1, so that a root left behind or
  // moved to the wrong index can be told apart.
  for (int slot = 0; slot <= 4; ++slot) t.index.RootPages[slot] = slot + 1;
  TIndexFile& file = Open(t);
  // The sizes in the lines are without the record ID: A is stored with 36 and reported with 32.
  // The findings come in slot order, even though the removals run the other way.
  EXPECT_EQ(Report(file, false),
            (std::vector<std::string>{
                "Invalid key size of 32 for index , error fixed and index removed",
                "Invalid key size of 32 for index A, error fixed and index removed",
                "Invalid key size of 37 for index C, error fixed and index removed"}));
  // IndexCount() leaves out the primary index, so this counts B and D only.
  EXPECT_EQ(file.IndexCount(), 2);
  EXPECT_TRUE(file.AutoPrimaryIndex());
  EXPECT_EQ(file.GetIndexDefinition(1)->IndexName.View(), "B");
  EXPECT_EQ(file.GetIndexDefinition(2)->IndexName.View(), "D");
  // The old tree was built on the name, so the automatic primary index starts without a root page.
  EXPECT_EQ(file.GetRootPageNumber(0), 0);
  // B came down from slot 3 - 1 = 2 and D from slot 4, and each kept its root, 3 and 5. The slot
  // that D's move leaves free has no root any more.
  EXPECT_EQ(file.GetRootPageNumber(1), 3);
  EXPECT_EQ(file.GetRootPageNumber(2), 5);
  EXPECT_EQ(file.GetRootPageNumber(3), 0);
  EXPECT_NO_THROW(file.CheckHeader());
}

// Names a repair gives are identifiers of at most 60 characters that no
// other secondary index has.
TEST_F(IndexFileCheck, RepairedIndexNamesAreUniqueIdentifiers) {
  // Each list holds names that collide once they are mended. With an underscore put in front, "1A"
  // becomes the name beside it, and "9" with 59 b's, cut to 60, becomes "_9" with 58 b's. The two
  // names of 61 differ only in their last character, which the cut takes away.
  const std::vector<std::vector<std::string>> tables = {
      {"_X", "X", "X"},
      {"X", "_X", "X"},
      {"1A", "_1A"},
      {"", "_", " "},
      {std::string(60, 'a') + "1", std::string(60, 'a') + "2"},
      {"_9" + std::string(58, 'b'), "9" + std::string(59, 'b')},
  };
  for (const std::vector<std::string>& names : tables) {
    TStoredTable t = SoundStoredTable();
    // Keeps the primary index only, so the names under test fill the slots from 1 on.
    t.slots.resize(1);
    for (const std::string& name : names) {
      t.slots.push_back(StoredIndex("", {1}, 9, false));
      t.slots.back().IndexName.Assign(name.substr(0, 60));
      // Only 60 characters are assigned, but the length is stored as given, so a name of 61 claims
      // more than a valid name may have.
      t.slots.back().IndexName.length = static_cast<std::uint8_t>(name.size());
    }
    TIndexFile& file = Open(t);
    EXPECT_FALSE(Report(file, false).empty()) << names[0];
    // Renaming must not drop an index. The loop below also depends on this count.
    ASSERT_EQ(file.IndexCount(), names.size());
    for (std::uint8_t i = 1; i <= file.IndexCount(); ++i) {
      const std::string_view name = file.GetIndexDefinition(i)->IndexName.View();
      EXPECT_LE(file.GetIndexDefinition(i)->IndexName.length, 60);
      EXPECT_TRUE(!name.empty() && IsIdentStartChar(name[0])) << name;
      for (std::uint8_t j = 1; j < i; ++j) {
        // Names are compared without regard to case and outer blanks, as the check does when it
        // refuses "porsaldo" and "PorSaldo " beside "PorSaldo". Comparing with the earlier slots
        // only is enough to cover each pair once.
        EXPECT_FALSE(
            AnsiSameText(TrimText(file.GetIndexDefinition(j)->IndexName.View()), TrimText(name)))
            << name;
      }
    }
    EXPECT_NO_THROW(file.CheckHeader()) << names[0];
    // A verification after the repair must find nothing, so one pass has to be enough even when a
    // new name collides with another.
    EXPECT_TRUE(Report(file, true).empty()) << names[0];
  }
}

TEST_F(IndexFileCheck, ARepairGivesThePrimaryIndexItsShape) {
  TStoredTable t = SoundStoredTable();
  // The name and the missing uniqueness are two faults but give a single line. The size of 5 is
  // already that of a unique key on field 1, so the key itself is kept.
  t.slots[0] = StoredIndex("Chave", {1}, 5, false);
  TIndexFile& file = Open(t);
  EXPECT_EQ(Report(file, false),
            std::vector<std::string>{"Invalid primary index definition, error fixed"});
  EXPECT_EQ(file.GetIndexDefinition(0)->IndexName.View(), "");
  EXPECT_EQ(file.GetIndexDefinition(0)->KeyUnique, 1);
  EXPECT_EQ(Keys(file, 0), std::vector<std::uint16_t>{1});

  // Without a first key field there is no key to keep: the index becomes the automatic one and
  // field 2 is not moved forward.
  t.slots[0] = StoredIndex("", {0, 2}, 32);
  // Opening again destroys the object that file refers to, so only other may be used from here.
  TIndexFile& other = Open(t);
  EXPECT_EQ(Report(other, false),
            std::vector<std::string>{"Invalid primary index definition, error fixed"});
  EXPECT_TRUE(other.AutoPrimaryIndex());
  // The automatic key is the record ID, 4 bytes and the one that each key field adds. The unary
  // plus passes a promoted copy of the field, not a reference to it.
  EXPECT_EQ(+other.GetIndexDefinition(0)->KeySize, 5);
}

// The pointers are reported, and left for the rebuild that a false result
// asks for.
TEST_F(IndexFileCheck, ARepairLeavesThePagePointersAlone) {
  TStoredTable t = SoundStoredTable();
  // One pointer of each kind lies outside the pages: the free page and a data root past the end,
  // and a root below 0.
  t.index.NextFreePage = 8;
  t.index.RootPages[2] = -1;
  t.index.DataRootPages[31] = 4;
  TIndexFile& file = Open(t);
  const std::vector<std::string> expected{
      "Invalid free index page pointer, error fixed",
      "Invalid root page pointer for index PorSaldo, error fixed",
      "Invalid data root page pointer for index Sys Text, error fixed"};
  EXPECT_EQ(Report(file, false), expected);
  EXPECT_EQ(file.GetNextFreePageNumber(), 8);
  EXPECT_EQ(file.GetRootPageNumber(2), -1);
  EXPECT_EQ(file.GetDataRootPageNumber(31), 4);
  // A second repair reports the same lines, since the first one left the pointers as they were.
  EXPECT_EQ(Report(file, false), expected);
}

// Whatever the header and definitions say, the check raises 8961 or passes
// and the verification and repair return. After a repair only the page
// pointers are left, and the key of the automatic primary index when a
// page cannot hold three of them.
TEST_F(IndexFileCheck, HostileHeadersNeverCrash) {
  // The page sizes try the arithmetic of the key limit: kMin - 13 does not fit in 32 bits, 13
  // leaves a limit of 0, and 27 gives (27 - 13) div 3 = 4, one byte too few for the automatic
  // primary key of 5.
  const TDamageCase cases[] = {
      {"pages of the lowest size", [](TStoredTable& t) { t.data.IndexPageSize = kMin; }},
      {"pages of -1", [](TStoredTable& t) { t.data.IndexPageSize = -1; }},
      {"pages of 0", [](TStoredTable& t) { t.data.IndexPageSize = 0; }},
      {"pages of 13", [](TStoredTable& t) { t.data.IndexPageSize = 13; }},
      {"pages of 27", [](TStoredTable& t) { t.data.IndexPageSize = 27; }},
      {"pages of the highest size, none in the file",
       [](TStoredTable& t) {
         t.data.IndexPageSize = kMax;
         // A single page of this size would make a file of 2 GB, so none is stored.
         t.pages = 0;
       }},
      {"ending page lowest", [](TStoredTable& t) { t.index.NextEndingPage = kMin; }},
      {"ending page highest",
       [](TStoredTable& t) {
         // With the ending page at the top of the range, adding 1 to it would overflow.
         t.index.NextEndingPage = kMax;
         t.index.NextFreePage = kMax;
         t.index.RootPages[1] = kMin;
       }},
      {"key field counts of 255",
       [](TStoredTable& t) {
         // More than the 128 entries of a key list, so a walk that trusted the count would read
         // past the array.
         for (TIndexDefinition& d : t.slots) d.KeyFieldCount = 255;
         t.text.KeyFieldCount = 255;
       }},
      {"every key field the record ID",
       [](TStoredTable& t) {
         for (TIndexDefinition& d : t.slots)
           for (std::size_t k = 0; k < kMaxKeyFields; ++k)
             d.KeyFields.Fields[k] = kRecordIDFieldNum;
       }},
      {"every key field unknown",
       [](TStoredTable& t) {
         // The list holds pointers, so the loop changes the table's own definitions and not copies
         // of them.
         for (TIndexDefinition* d : {&t.slots[0], &t.slots[1], &t.text})
           for (std::size_t k = 0; k < kMaxKeyFields; ++k) d->KeyFields.Fields[k] = 999;
       }},
      {"names of 255",
       [](TStoredTable& t) {
         for (TIndexDefinition& d : t.slots) d.IndexName.length = 255;
         t.text.IndexName.length = 255;
       }},
      {"a data file without fields",
       [](TStoredTable& t) {
         // The indexes still name their fields, and none of those numbers is known any more.
         t.fields.clear();
         t.LayOut();
         t.records = 0;
         t.data.NextEndingRecord = 1;
         t.data.NextFreeRecord = 0;
       }},
  };
  // The starts of the lines that may remain after a repair. The last one is complete up to the
  // name because the automatic primary index has none.
  const std::vector<std::string> pointerFindings{
      "Invalid free index page pointer", "Invalid root page pointer for index",
      "Invalid data root page pointer for index", "Invalid key size of 5 for index "};
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    TIndexFile& file = Open(t);
    const std::uint16_t code = CodeOf([&] { file.CheckHeader(); });
    EXPECT_TRUE(code == 0 || code == VORTAQ_HEADERCORRUPT) << c.what;
    // The lines themselves do not matter here; the calls must return, and Report still checks that
    // result and log agree.
    Report(file, true);
    Report(file, false);
    for (const std::string& line : Report(file, true)) {
      // rfind with position 0 can match only at the start of the line, so this asks whether the
      // line begins with one of the allowed findings.
      EXPECT_TRUE(std::any_of(pointerFindings.begin(), pointerFindings.end(),
                              [&](const std::string& p) { return line.rfind(p, 0) == 0; }))
          << c.what << ": " << line;
    }
  }
}

}  // namespace index_file_check_test
}  // namespace
}  // namespace vortaq
