// The data file's header check at open, verification and repair, on stored
// tables damaged one way at a time. The report lines of whole damaged
// tables are checked by header_repair_test against the fixtures.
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
#include "core/tables/header_repair.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"
#include "support/stored_tables.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace data_file_check_test {

using testing::ReadSystemFile;
using testing::SoundStoredTable;
using testing::StoredField;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TStoredTable;
using testing::WriteSystemFile;

using TDamage = std::function<void(TStoredTable&)>;

// One way to alter a sound table before it is stored. The text is printed when the case fails, so
// it should tell the cases apart.
struct TDamageCase {
  const char* what;
  TDamage damage;
};

// Gives the code of an engine error, or 0 when the operation ends without one. Other exceptions
// pass through and fail the test.
template <typename F>
std::uint16_t CodeOf(F&& Operation) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Tests build a TStoredTable in memory, alter it, and let Open write it out and load it into a
// TDataFile. Opening does not run the header check, so damaged tables can be loaded and then given
// to CheckHeader or RepairHeader. Changes made by a repair to the header and fields stay in the
// object until someone writes them.
class DataFileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // Replaces the stored file on each call, so a test can open several tables in turn under the
  // same name.
  std::unique_ptr<TDataFile> Open(const TStoredTable& Table) {
    WriteSystemFile(folder_.System("clientes.dat"), Table.DataBytes());
    auto file = std::make_unique<TDataFile>(table_, &engine_);
    file->SetFileName(folder_.Engine("clientes.dat"));
    file->OpenFile();
    return file;
  }

  // Opening happens outside CodeOf, so the code returned is that of CheckHeader alone; an error
  // from OpenFile would escape and fail the test.
  std::uint16_t CheckCode(const TStoredTable& Table) {
    auto file = Open(Table);
    return CodeOf([&] { file->CheckHeader(); });
  }

  // The report of one verification or repair; its result must say whether
  // anything was reported.
  static std::vector<std::string> Report(TDataFile& File, bool VerifyOnly) {
    // The fake cursor collects the report lines, and a new one per call keeps the lines of
    // successive reports apart.
    TFakeCursor cursor(nullptr);
    const bool sound = File.RepairHeader(&cursor, VerifyOnly);
    EXPECT_EQ(sound, cursor.logLines.empty());
    return cursor.logLines;
  }

  // Copies the definitions, so a later repair of the file does not alter what a test keeps for
  // comparison. Positions count from 1.
  static std::vector<TFieldDefinition> Definitions(TDataFile& File) {
    std::vector<TFieldDefinition> fields;
    for (std::int16_t i = 1; i <= File.FieldCount(); ++i)
      fields.push_back(*File.GetFieldDefinitionByPos(i));
    return fields;
  }

  // Compares whole structures as raw bytes, so a change in a member that a test does not list
  // still shows.
  static bool SameBytes(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
  }

  std::string Stored() { return ReadSystemFile(folder_.System("clientes.dat")); }

  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
};

TEST_F(DataFileCheck, ASoundTablePassesWithItsSizesRecomputedInMemoryOnly) {
  TStoredTable t = SoundStoredTable();
  for (TFieldDefinition& d : t.fields) {
    // Stores wrong derived values on purpose. The check has to arrive at 31, 34 and 2 by itself
    // from type, length and decimals, without marking the file as changed.
    d.DataSize = 0;  // derived sizes are recomputed, not read
    d.DataDecimals = 9;
  }
  auto file = Open(t);
  const std::string before = Stored();
  EXPECT_NO_THROW(file->CheckHeader());
  // Packed members are read by value, never bound to a reference.
  EXPECT_EQ(+file->GetFieldDefinitionByPos(2)->DataSize, 31);
  EXPECT_EQ(+file->GetFieldDefinitionByPos(3)->DataSize, 34);
  EXPECT_EQ(+file->GetFieldDefinitionByPos(3)->DataDecimals, 2);
  EXPECT_FALSE(file->HeaderIsDirty());
  EXPECT_FALSE(file->FieldsAreDirty());
  EXPECT_EQ(Stored(), before);
}

TEST_F(DataFileCheck, EachBrokenRuleRaisesHeaderCorrupt) {
  // Each case starts from the same sound table: 3 records of 112 bytes and four fields, the last
  // of them a BLOB. NextEndingRecord is one past the last record, so 4 is right and 5 is not, and
  // a free record of 4 lies beyond the file. BLOB blocks of 18 would hold nothing but the block
  // header, so 19 is the smallest size. Index pages run from 16 to 65536.
  const TDamageCase cases[] = {
      {"blank name", [](TStoredTable& t) { t.fields[1].FieldName.Assign(""); }},
      {"name begins with a digit", [](TStoredTable& t) { t.fields[1].FieldName.Assign("2Nome"); }},
      {"name begins with a blank", [](TStoredTable& t) { t.fields[1].FieldName.Assign(" Nome"); }},
      {"name begins with byte 255",
       [](TStoredTable& t) { t.fields[1].FieldName.Assign("\xFFNome"); }},
      {"name longer than 60", [](TStoredTable& t) { t.fields[1].FieldName.length = 61; }},
      {"two fields numbered 2", [](TStoredTable& t) { t.fields[2].FieldNum = 2; }},
      {"a name repeated in other case, trimmed",
       [](TStoredTable& t) { t.fields[3].FieldName.Assign(" NOME "); }},
      {"no data type", [](TStoredTable& t) { t.fields[0].DataType = ftUnknown; }},
      {"string of 513", [](TStoredTable& t) { t.fields[1].Length = 513; }},
      {"wide string of 257",
       [](TStoredTable& t) {
         // The limit of a wide string is 256, half the 512 of a plain one, so the subtype has to
         // be set for 257 to be too long.
         t.fields[1].SubType = fstWideString;
         t.fields[1].Length = 257;
       }},
      {"integer with a length", [](TStoredTable& t) { t.fields[0].Length = 4; }},
      {"default not an integer", [](TStoredTable& t) { t.fields[0].Default.Assign("abc"); }},
      {"minimum not an integer", [](TStoredTable& t) { t.fields[0].Minimum.Assign("1,5x"); }},
      {"maximum on a BLOB", [](TStoredTable& t) { t.fields[3].Maximum.Assign("1"); }},
      {"decimals of an integer", [](TStoredTable& t) { t.fields[0].Decimals = 1; }},
      {"offset one off", [](TStoredTable& t) { t.fields[2].Offset = 63; }},
      {"field number out of place", [](TStoredTable& t) { t.fields[3].FieldNum = 9; }},
      {"record length", [](TStoredTable& t) { t.data.RecordLength = 120; }},
      {"record length 0", [](TStoredTable& t) { t.data.RecordLength = 0; }},
      {"file ends inside a record", [](TStoredTable& t) { t.dataTail = "12345"; }},
      {"record count", [](TStoredTable& t) { t.data.NextEndingRecord = 5; }},
      {"free record below 0", [](TStoredTable& t) { t.data.NextFreeRecord = -1; }},
      {"free record beyond the file", [](TStoredTable& t) { t.data.NextFreeRecord = 4; }},
      {"BLOB blocks of 18", [](TStoredTable& t) { t.data.BlobBlockSize = 18; }},
      {"BLOB blocks of 0", [](TStoredTable& t) { t.data.BlobBlockSize = 0; }},
      {"BLOB blocks of 65537", [](TStoredTable& t) { t.data.BlobBlockSize = 65537; }},
      {"BLOB count 0, BLOB blocks of 0",
       [](TStoredTable& t) {
         // A header count of 0 does not excuse a block size of 0, since the definitions still
         // contain a BLOB field. The case without BLOB fields in TheLimitsThemselvesPass removes
         // the field itself, and there 0 passes.
         t.data.BlobFieldCount = 0;
         t.data.BlobBlockSize = 0;
       }},
      {"pages of 15", [](TStoredTable& t) { t.data.IndexPageSize = 15; }},
      {"pages of 65537", [](TStoredTable& t) { t.data.IndexPageSize = 65537; }},
      {"pages of -1024", [](TStoredTable& t) { t.data.IndexPageSize = -1024; }},
  };
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    // The same code comes back whatever rule is broken, so this shows that the table is refused
    // and not which rule did it. The rule's name is found in the lines of a verification.
    EXPECT_EQ(CheckCode(t), VORTAQ_HEADERCORRUPT) << c.what;
  }
}

// The counterpart of the broken rules: values exactly on a limit, where an off-by-one in the check
// would refuse a good table.
TEST_F(DataFileCheck, TheLimitsThemselvesPass) {
  const TDamageCase cases[] = {
      {"string of 512",
       [](TStoredTable& t) {
         t.fields[1].Length = 512;
         // A longer string moves the fields behind it and changes the record length. Without
         // laying the table out again the offsets would be refused instead of the length being
         // tested.
         t.LayOut();
       }},
      {"wide string of 256",
       [](TStoredTable& t) {
         t.fields[1].SubType = fstWideString;
         t.fields[1].Length = 256;
         t.LayOut();
       }},
      {"BCD with 4 decimals", [](TStoredTable& t) { t.fields[2].Decimals = 4; }},
      {"default of the date word",
       [](TStoredTable& t) {
         t.fields[0] = StoredField(1, "Quando", ftDate);
         // A default may be a word that is evaluated instead of a literal of the field's type, and
         // for a date this one has to be accepted.
         t.fields[0].Default.Assign("current_date");
         t.LayOut();
       }},
      {"name of 60", [](TStoredTable& t) { t.fields[1].FieldName.Assign(std::string(60, 'n')); }},
      {"name of byte 128", [](TStoredTable& t) { t.fields[1].FieldName.Assign("\x80Nome"); }},
      {"BLOB blocks of 19", [](TStoredTable& t) { t.data.BlobBlockSize = 19; }},
      {"BLOB blocks of 65536", [](TStoredTable& t) { t.data.BlobBlockSize = 65536; }},
      {"no BLOB fields, no block size",
       [](TStoredTable& t) {
         // Drops the BLOB field, the last of the four. LayOut then brings the layout in line with
         // the three that remain, which is what makes a block size of 0 acceptable.
         t.fields.pop_back();
         t.LayOut();
         t.data.BlobBlockSize = 0;
       }},
      {"pages of 16", [](TStoredTable& t) { t.data.IndexPageSize = 16; }},
      {"pages of 65536", [](TStoredTable& t) { t.data.IndexPageSize = 65536; }},
      {"free record at the end", [](TStoredTable& t) { t.data.NextFreeRecord = 3; }},
      {"no free record", [](TStoredTable& t) { t.data.NextFreeRecord = 0; }},
      {"no records",
       [](TStoredTable& t) {
         // With no records the ending record is 0 + 1 = 1, and no free record may be named.
         t.records = 0;
         t.data.NextEndingRecord = 1;
         t.data.NextFreeRecord = 0;
       }},
      {"no locale", [](TStoredTable& t) { t.data.LocaleID = 0; }},
      {"no fields",
       [](TStoredTable& t) {
         // A table without fields has no records to hold either, so the record numbers are reset
         // along with the layout.
         t.fields.clear();
         t.LayOut();
         t.records = 0;
         t.data.NextEndingRecord = 1;
         t.data.NextFreeRecord = 0;
       }},
  };
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    EXPECT_EQ(CheckCode(t), 0) << c.what;
  }
}

TEST_F(DataFileCheck, TheLocaleIsTestedFirstAndNamesTheTable) {
  TStoredTable t = SoundStoredTable();
  // Two faults at once: the blank name alone would raise VORTAQ_HEADERCORRUPT, so getting the
  // locale's code shows which test runs first.
  t.data.LocaleID = 9999;
  t.fields[1].FieldName.Assign("");
  auto file = Open(t);
  try {
    file->CheckHeader();
    // Reached when nothing was thrown. Without it the test would pass silently, because its
    // expectations sit in the handler.
    ADD_FAILURE() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_CANNOTLOADLDDRV);
    EXPECT_EQ(e.TableName(), "Clientes");
    EXPECT_EQ(e.DatabaseName(), "Loja");
  }
  // Verification finds what the open refuses, first; a repair gives the
  // table the default locale.
  const std::vector<std::string> lines = Report(*file, true);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Invalid locale ID of 9999 in table header",
                                      "Invalid field name (blank) for field # 2 in table header"}));
  // The verification before this changed nothing, so the repair still meets both faults. Just its
  // first line is compared, since the blank name is reported as well.
  EXPECT_EQ(Report(*file, false).front(), "Invalid locale ID of 9999 in table header, error fixed");
  // Locale 0 is the default and is accepted by the check, so the table passes right after the
  // repair.
  EXPECT_EQ(file->LocaleID(), 0u);
  EXPECT_NO_THROW(file->CheckHeader());
}

// The open reads a name's first byte as stored: 255 is no letter there,
// however its capital reads.
TEST_F(DataFileCheck, ANameBeginningWithByte255IsFoundAndMended) {
  TStoredTable t = SoundStoredTable();
  // The hex escape stops at n, which is no hex digit, so the name is the single byte 255 followed
  // by nome.
  t.fields[1].FieldName.Assign("\xFFnome");
  EXPECT_EQ(CheckCode(t), VORTAQ_HEADERCORRUPT);
  auto file = Open(t);
  EXPECT_EQ(Report(*file, true),
            std::vector<std::string>{
                "Invalid field name (first character) for field \xFFnome in table header"});
  Report(*file, false);
  // The repair puts an underscore in front and keeps the byte, so the rest of the name stays
  // recognisable.
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName.View(), "_\xFFnome");
  EXPECT_NO_THROW(file->CheckHeader());
}

TEST_F(DataFileCheck, AVerificationReportsAndChangesNothing) {
  TStoredTable t = SoundStoredTable();
  // Seven faults are planted, yet nine lines are expected below, so a single fault can lead to
  // more than one line. Changing one of these values may change that count.
  t.fields[0].FieldName.Assign("1Codigo");
  t.fields[1].Length = 900;
  t.fields[2].Offset = 70;
  t.data.RecordLength = 0;
  t.data.NextFreeRecord = 77;
  t.data.BlobFieldCount = 3;
  t.dataTail = "xyz";
  auto file = Open(t);
  TDataHeader header;
  file->GetHeader(header);
  std::vector<TFieldDefinition> fields = Definitions(*file);
  for (TFieldDefinition& d : fields) {
    // Brings the derived sizes of the expected copies in step, as these may be recomputed in
    // memory by a verification. The remaining members have to match byte for byte.
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
  }
  const std::string before = Stored();

  EXPECT_EQ(Report(*file, true).size(), 9u);
  TDataHeader after;
  file->GetHeader(after);
  // Members that a repair would set, such as the record length of 0, must still hold their damaged
  // values.
  EXPECT_TRUE(SameBytes(&after, &header, sizeof header));
  const std::vector<TFieldDefinition> now = Definitions(*file);
  ASSERT_EQ(now.size(), fields.size());
  for (std::size_t i = 0; i < now.size(); ++i)
    EXPECT_TRUE(SameBytes(&now[i], &fields[i], sizeof now[i])) << i;
  EXPECT_FALSE(file->HeaderIsDirty());
  EXPECT_FALSE(file->FieldsAreDirty());
  EXPECT_EQ(Stored(), before);
  // The same report again.
  EXPECT_EQ(Report(*file, true).size(), 9u);
}

TEST_F(DataFileCheck, ARepairAlwaysEmptiesTheFreeChainAndLeavesTheHeaderToWrite) {
  auto file = Open(SoundStoredTable());
  // The sound table starts with record 2 as its free record, which the verification leaves as it
  // is.
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 2);
  EXPECT_TRUE(Report(*file, true).empty());
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 2);
  EXPECT_TRUE(Report(*file, false).empty());
  // An empty chain is answered with the record just past the end, 3 + 1 = 4. The repair reports
  // nothing, and still the chain has changed and header and fields are marked for writing.
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 4);  // the chain is empty
  EXPECT_EQ(file->VersionNum(), 6);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_TRUE(file->FieldsAreDirty());
}

TEST_F(DataFileCheck, AReportWithoutACursorStillGivesTheResult) {
  TStoredTable t = SoundStoredTable();
  // Three records call for 4, so 9 is a fault to be found.
  t.data.NextEndingRecord = 9;
  auto file = Open(t);
  EXPECT_FALSE(file->RepairHeader(nullptr, true));
  // The repair returns false although it mends the count, because the result tells whether
  // something was found and not whether something is left. The verification after it finds the
  // mended count in memory and returns true.
  EXPECT_FALSE(file->RepairHeader(nullptr, false));
  EXPECT_TRUE(file->RepairHeader(nullptr, true));
}

// Names a repair gives are identifiers of at most 60 characters that no
// other field of the table has, whatever names the table held.
TEST_F(DataFileCheck, RepairedNamesAreUniqueIdentifiers) {
  // Several rows already contain the name a simple repair would choose. In the first, 1abc would
  // become _1abc, which the second field holds, so the repair has to look for another name.
  const std::vector<std::vector<std::string>> tables = {
      {"1abc", "_1abc"},
      {"_1abc", "1abc"},
      {"", "Repaired_Fld1"},
      {"Nome", "nome", "NOME "},
      {"Nome", "Nome", "Fld1_Nome"},
      {"Nome", "Nome", "Fld1_Nome", "Fld1_2_Nome"},
      {std::string(60, 'a') + "1", std::string(60, 'a') + "2"},
      // "_" + the third name, cut to 60, is the first name.
      {"_9" + std::string(58, 'b'), std::string(59, 'b') + "!", "9" + std::string(59, 'b')},
  };
  for (const std::vector<std::string>& names : tables) {
    TStoredTable t = SoundStoredTable();
    t.fields.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      t.fields.push_back(StoredField(static_cast<std::uint16_t>(i + 1), "", ftInteger));
      t.fields.back().FieldName.Assign(names[i].substr(0, 60));
      // Stores at most 60 characters but the full size as the length byte. The two names of 61
      // therefore have a length beyond the limit, and cut to 60 they are equal.
      t.fields.back().FieldName.length = static_cast<std::uint8_t>(names[i].size());
    }
    t.LayOut();
    // The table has no records, so the new layout does not have to agree with record data, and the
    // ending record is 1.
    t.records = 0;
    t.data.NextEndingRecord = 1;
    t.data.NextFreeRecord = 0;
    auto file = Open(t);
    EXPECT_FALSE(Report(*file, false).empty()) << names[0];
    const std::vector<TFieldDefinition> fields = Definitions(*file);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view name = fields[i].FieldName.View();
      EXPECT_LE(fields[i].FieldName.length, 60);
      // Tests for an empty name first, as name[0] would otherwise read past the end of the view.
      EXPECT_TRUE(!name.empty() && IsIdentStartChar(name[0])) << name;
      for (std::size_t j = 0; j < i; ++j) {
        // Compares trimmed and without regard to case, the same sense in which the header check
        // treats Nome and NOME as one name.
        EXPECT_FALSE(AnsiSameText(TrimText(fields[j].FieldName.View()), TrimText(name)))
            << fields[j].FieldName.View() << " and " << name;
      }
    }
    // The check and a second verification both run on the repaired object in memory; nothing is
    // written and opened again between them.
    EXPECT_NO_THROW(file->CheckHeader()) << names[0];
    EXPECT_TRUE(Report(*file, true).empty()) << names[0];
  }
}

// A field type that takes its size from Length keeps DataSize in step
// when the repair clears the Length, so the offsets after it agree.
TEST_F(DataFileCheck, ARepairedLengthKeepsTheLayoutInStep) {
  TStoredTable t = SoundStoredTable();
  // Put in as the second field, so the fields from Nome on move back and are numbered again by the
  // loop below.
  t.fields.insert(t.fields.begin() + 1, StoredField(2, "Extra", 13, 5));
  for (std::size_t i = 0; i < t.fields.size(); ++i)
    t.fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
  t.LayOut();  // Extra takes 5 bytes
  t.records = 0;
  t.data.NextEndingRecord = 1;
  t.data.NextFreeRecord = 0;
  auto file = Open(t);
  // One fault is planted and four lines come back: once Extra has no length, the three fields
  // behind it no longer start where the stored offsets say.
  EXPECT_EQ(Report(*file, false),
            (std::vector<std::string>{
                "Invalid field length for field Extra in table header, error fixed",
                "Invalid field offset for field Nome in table header, error fixed",
                "Invalid field offset for field Saldo in table header, error fixed",
                "Invalid field offset for field Obs in table header, error fixed"}));
  EXPECT_EQ(+file->GetFieldDefinitionByPos(2)->DataSize, 0);
  // A field takes its DataSize and one more byte. Extra starts at 30, so Nome was at 30 + 5 + 1 =
  // 36 and belongs at 30 + 0 + 1 = 31 once the length is cleared.
  EXPECT_EQ(+file->GetFieldDefinitionByPos(3)->Offset, 31);
  EXPECT_TRUE(Report(*file, true).empty());
  EXPECT_NO_THROW(file->CheckHeader());
}

// Definitions that need more than a record can hold: the offsets beyond
// 16 bits and the record length cannot be stored, and the file is never
// measured in a record length that does not exist.
TEST_F(DataFileCheck, OffsetsBeyondARecordAreReportedNotStored) {
  TStoredTable t = SoundStoredTable();
  t.fields.clear();
  // Kept in 64 bits while the table is built, so the sum goes on growing where the stored 16-bit
  // offset wraps around.
  std::int64_t offset = kRecordPrefixSize;
  for (std::uint16_t i = 1; i <= 200; ++i) {
    t.fields.push_back(StoredField(i, "F" + std::to_string(i), ftBytes, 512));
    t.fields.back().Offset = static_cast<std::uint16_t>(offset);
    // 512 bytes of data and one more byte. The 128 fields before F129 take 128 * 513 = 65664
    // bytes, which is already above the 65535 that an offset can express.
    offset += 513;
  }
  // LayOut is not used, since such a record cannot be laid out, so the counts and the record
  // length are set by hand.
  t.data.FieldCount = 200;
  t.data.BlobFieldCount = 0;
  t.data.RecordLength = 65528;
  t.records = 0;
  t.dataTail = std::string(1000, '\0');
  t.data.NextEndingRecord = 7;
  t.data.NextFreeRecord = -3;
  auto file = Open(t);
  EXPECT_EQ(CodeOf([&] { file->CheckHeader(); }), VORTAQ_HEADERCORRUPT);
  const std::vector<std::string> lines = Report(*file, false);
  // The 72 fields from F129 to F200 and the record length make 73 lines. That leaves none for the
  // odd record numbers and the 1000 extra bytes, which can only be judged against a valid record
  // length.
  ASSERT_EQ(lines.size(), 73u);
  EXPECT_EQ(lines.front(),
            "Invalid field offset for field F129 in table header, error cannot be fixed");
  EXPECT_EQ(lines.back(), "Invalid physical record length in table header, error cannot be fixed");
  EXPECT_EQ(file->RecordLength(), 65528);
  // The size is unchanged after a repair run: without a usable record length the extra bytes are
  // not cut off as a partial record.
  EXPECT_EQ(Stored().size(), 512 + 200 * 768 + 1000u);
  // A second look finds the same 73 faults, because none of them could be mended.
  EXPECT_EQ(Report(*file, true).size(), 73u);
}

// Whatever the header says, the check raises 8961 or passes and the
// verification and repair return; after a repair nothing is left to find.
TEST_F(DataFileCheck, HostileCountsNeverCrash) {
  // Both limits are compile-time constants, which is why the lambdas below can use them without a
  // capture.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const TDamageCase cases[] = {
      {"record length 0", [](TStoredTable& t) { t.data.RecordLength = 0; }},
      {"record length 1", [](TStoredTable& t) { t.data.RecordLength = 1; }},
      {"record length 65535", [](TStoredTable& t) { t.data.RecordLength = 65535; }},
      {"ending record lowest", [](TStoredTable& t) { t.data.NextEndingRecord = kMin; }},
      {"ending record highest", [](TStoredTable& t) { t.data.NextEndingRecord = kMax; }},
      {"free record lowest", [](TStoredTable& t) { t.data.NextFreeRecord = kMin; }},
      {"free record highest", [](TStoredTable& t) { t.data.NextFreeRecord = kMax; }},
      {"BLOB count highest", [](TStoredTable& t) { t.data.BlobFieldCount = 65535; }},
      {"every size lowest",
       [](TStoredTable& t) {
         t.data.BlobBlockSize = kMin;
         t.data.IndexPageSize = kMin;
       }},
      {"lengths highest",
       [](TStoredTable& t) {
         // Lengths are raised without a new layout, so the sizes computed from them no longer
         // agree with the stored offsets or the record length.
         for (TFieldDefinition& d : t.fields) d.Length = 65535;
       }},
      {"offsets highest",
       [](TStoredTable& t) {
         for (TFieldDefinition& d : t.fields) d.Offset = 65535;
       }},
      {"a partial record and a record length of 0",
       [](TStoredTable& t) {
         t.data.RecordLength = 0;
         // 111 bytes are one short of a 112-byte record, and the header's length of 0 must not
         // become the divisor when the file is measured.
         t.dataTail = std::string(111, 'r');
       }},
  };
  for (const TDamageCase& c : cases) {
    TStoredTable t = SoundStoredTable();
    c.damage(t);
    auto file = Open(t);
    const std::uint16_t code = CodeOf([&] { file->CheckHeader(); });
    // Passing is allowed as well, because an extreme value is not necessarily one that the check
    // looks at. Another code or a different exception would fail the case.
    EXPECT_TRUE(code == 0 || code == VORTAQ_HEADERCORRUPT) << c.what;
    // What this report contains is left open; it has to return, and its result has to agree with
    // its lines, which Report tests by itself. The repair follows on the same object, and the
    // verification after it must come back empty.
    Report(*file, true);
    Report(*file, false);
    EXPECT_TRUE(Report(*file, true).empty()) << c.what;
  }
}

TEST_F(DataFileCheck, ARepairCutsAPartialRecordAndCountsTheRest) {
  TStoredTable t = SoundStoredTable();
  // The 50 bytes are too few for another record of 112, so three whole records remain and the
  // ending record goes from 5 to 4.
  t.dataTail = std::string(50, 'r');
  t.data.NextEndingRecord = 5;
  auto file = Open(t);
  EXPECT_EQ(Report(*file, false),
            (std::vector<std::string>{
                "Physical records not aligned on even record size boundaries, error fixed",
                "Physical record count not correct, error fixed"}));
  // The cut reaches the disk during the repair, while the corrected count stays in memory. What
  // remains is the 512-byte header, four definitions of 768 bytes and three records of 112,
  // together 3920 bytes.
  EXPECT_EQ(Stored().size(), 512 + 4 * 768 + 3 * 112u);
  EXPECT_EQ(file->IOBlocksUsed(), 3);
  EXPECT_NO_THROW(file->CheckHeader());
}

}  // namespace data_file_check_test
}  // namespace
}  // namespace vortaq
