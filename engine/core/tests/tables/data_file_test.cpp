/*
 * Tests a table's data file by writing it through TDataFile and then looking at it from two sides:
 * through the object's own calls, often on a second object that opens the file again, and through
 * the raw bytes on disk. The expected places come from one layout: a 512-byte header, one 768-byte
 * definition a field, then fixed-length records. Fields and settings go into a new file through
 * the fixture, records are appended into cached buffers, and bytes are compared after a flush or a
 * header write. An engine and a fake table, shared by the files of one test, supply signature,
 * limits, password and error names, and record whether the table was written to.
 */
#include "core/tables/data_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "files/files_test_support.h"
#include "library/os/process.h"
#include "library/values/stored_value.h"
#include "support/table_fakes.h"
#include "support/test_data.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace data_file_test {

using testing::OtherProcessCanLock;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::WriteSystemFile;

// Builds a definition with its stored size worked out. SetFieldDataSize runs last because the size
// follows from type and length: text of length 30 gets 31 bytes, an integer gets 4. Offset and
// FieldPos stay zero; LaidOut or the file fills them in.
TFieldDefinition Field(std::uint16_t FieldNum, std::string_view Name, std::uint8_t DataType,
                       std::uint16_t Length = 0, std::uint8_t SubType = 0) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.SubType = SubType;
  d.Length = Length;
  SetFieldDataSize(d);
  return d;
}

// Offsets as the cursor lays them out: each slot after the one before.
std::vector<TFieldDefinition> LaidOut(std::vector<TFieldDefinition> Fields) {
  // The first slot begins right after the 25-byte record prefix. A slot takes one byte more than
  // the data, so Codigo at 25 with 4 bytes puts Nome at 30, and Nome with 31 bytes puts Saldo at
  // 62.
  std::uint16_t offset = kRecordPrefixSize;
  for (TFieldDefinition& d : Fields) {
    // An expression field has no slot in the record: it keeps its offset and does not push the
    // later fields on.
    if (d.ExpressionField != 0) continue;
    d.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + d.DataSize + 1);
  }
  return Fields;
}

// A customer table: 25 + 5 + 32 + 9 + 5 + 9 + 3 = 88 bytes a record.
std::vector<TFieldDefinition> Customers() {
  return LaidOut({Field(1, "Codigo", ftInteger), Field(2, "Nome", ftString, 30),
                  Field(3, "Saldo", ftFloat), Field(4, "Nascido", ftDate),
                  Field(5, "Foto", ftBlob, 0, fstGraphic), Field(6, "Ativo", ftBoolean)});
}

// Header values for new files, each different from zero and from the others, so that two mixed-up
// members or one that was never stored would show in a comparison.
TDataHeaderSettings Settings() {
  TDataHeaderSettings s;
  s.LocaleID = 1046;
  s.UserMajorVersion = 2;
  s.UserMinorVersion = 7;
  s.Description = "Clientes da loja";
  s.IndexPageSize = 4096;
  s.BlobBlockSize = 512;
  s.LastAutoIncID = 41;
  return s;
}

// Fixture that googletest builds anew for each test, so no file, engine setting or recorded call
// carries over from one test to the next. Several TDataFile objects may stand on the same file
// name; that is how tests reopen a file or play two sessions.
class DataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // without its folder.
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // Names the file but neither creates nor opens it, so a test can still expect CreateFile or
  // OpenFile to fail. Without a table of its own the file belongs to the fixture's table_.
  std::unique_ptr<TDataFile> NewFile(const std::string& Name, TFakeTable* Table = nullptr) {
    auto file = std::make_unique<TDataFile>(Table != nullptr ? *Table : table_, &engine_);
    file->SetFileName(folder_.Engine(Name));
    return file;
  }

  // A new table file as its creator makes it.
  std::unique_ptr<TDataFile> Create(const std::string& Name,
                                    const std::vector<TFieldDefinition>& Fields,
                                    const TDataHeaderSettings& Header = Settings()) {
    auto file = NewFile(Name);
    file->CreateFile();
    file->UpdateHeader(Header);
    // Definitions must be set before the header is written, since the header carries the record
    // length and field counts that follow from them. The header write is forced and gives a new
    // file stamp 1, which later tests count on from.
    file->SetFieldDefinitions(Fields);
    EXPECT_TRUE(file->WriteHeader(true));
    EXPECT_TRUE(file->WriteFieldDefinitions());
    file->InitializeBuffers();
    return file;
  }

  std::unique_ptr<TDataFile> Open(const std::string& Name, TFakeTable* Table = nullptr) {
    auto file = NewFile(Name, Table);
    file->OpenFile();
    return file;
  }

  // Appends a record as a cursor does: the next free number, a new ID, the
  // values in their slots.
  std::int32_t Append(TDataFile& File, std::int32_t Code, std::string_view Name, double Saldo) {
    // With no freed record to reuse, this is one past the blocks in use. GetBuffer for that number
    // raises the count of used blocks, so the next append gets the following number: 1, 2, 3.
    const std::int32_t number = File.GetNextFreeRecordNumber();
    TBuffer* buffer = nullptr;
    EXPECT_TRUE(File.GetBuffer(nullptr, 0, number, false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    record->SetStatus(kRecordInUse);
    record->SetOriginalNumber(number);
    record->SetID(File.GetNextRecordID());
    // The hash depends on the record number alone, so a test can work out the expected digest of
    // record 2 without keeping the record.
    record->SetHash(MD5DigestOfString("registro " + std::to_string(number)));
    std::uint8_t* image = record->Buffer();
    const std::vector<TFieldDefinition> fields = Customers();
    // A slot begins with a byte that is 1 when the field has a value, and the value follows one
    // byte later. For Codigo the flag is at 25 and the number at 26 to 29.
    image[fields[0].Offset] = 1;
    StoreLE32(image + fields[0].Offset + 1, static_cast<std::uint32_t>(Code));
    image[fields[1].Offset] = 1;
    // Copies the characters with neither terminator nor length check, so Name must fit the 30
    // characters of the field; a longer one would run into Saldo.
    std::memcpy(image + fields[1].Offset + 1, Name.data(), Name.size());
    image[fields[2].Offset] = 1;
    StoreDoubleLE(image + fields[2].Offset + 1, Saldo);
    image[fields[3].Offset] = 1;
    StoreLE32(image + fields[3].Offset + 1, 730000);
    image[fields[5].Offset] = 1;
    image[fields[5].Offset + 1] = 1;  // True; Foto stays blank
    // Changes the header in memory only; a test that reads the count from disk has to call
    // WriteHeader itself. PutBuffer then gives back the buffer taken above, as each GetBuffer here
    // is paired with one.
    File.IncRecordCount();
    File.PutBuffer(record);
    return number;
  }

  std::string Bytes(const std::string& Name) { return ReadSystemFile(folder_.System(Name)); }
  // Overwrites bytes in place, so the file keeps its length as long as the range lies inside it.
  // The whole file is read and written back, and the callers close their TDataFile first.
  void Patch(const std::string& Name, std::size_t Offset, const std::string& With) {
    std::string content = Bytes(Name);
    content.replace(Offset, With.size(), With);
    WriteSystemFile(folder_.System(Name), content);
  }
  static std::string LE32(std::int32_t v) {
    std::string s(4, '\0');
    StoreLE32(reinterpret_cast<unsigned char*>(s.data()), static_cast<std::uint32_t>(v));
    return s;
  }
  static std::int32_t Load32(const std::string& s, std::size_t at) {
    return static_cast<std::int32_t>(
        LoadLE32(reinterpret_cast<const unsigned char*>(s.data() + at)));
  }
  static double LocalNow() { return OSGetLocalDateTime(); }

  // Runs the operation and gives the engine's error code, or 0 when nothing was thrown. Catching
  // no other exception type lets an unexpected one fail the test instead of passing as a code.
  template <typename F>
  static std::uint16_t CodeOf(F&& operation) {
    try {
      operation();
    } catch (const EVORTAQEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  // Members are built in this order and destroyed in reverse: table_ takes engine_ in its
  // initializer, so the engine has to come first, and the folder outlives both.
  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
};

TEST_F(DataFile, ANewTableIsEmptyAndGivesRecordOneFirst) {
  auto file = Create("c.dat", Customers());
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(file->IOBlocksUsed(), 0);
  EXPECT_EQ(file->RecordLength(), 88);
  // 512 + 6 * 768 = 5120, the byte where record 1 begins.
  EXPECT_EQ(file->HeaderSize(), 512 + 6 * 768);
  file->CloseFile();

  auto again = Open("c.dat");
  TDataHeader h;
  again->GetHeader(h);
  // The stamp is 1 because Create wrote the header once. The unary plus hands the macro a promoted
  // copy rather than a reference to the header's member, and makes one-byte values print as
  // numbers.
  EXPECT_EQ(+h.UpdateStamp, 1);
  EXPECT_EQ(+h.VersionNum, 6);
  EXPECT_EQ(std::memcmp(h.FileSignature, &engine_.SignatureDigest(), 16), 0);
  EXPECT_EQ(+h.NextFreeRecord, 0);
  // Number of the first record past the end: 1 in an empty table, while NextFreeRecord 0 means
  // that no freed record waits to be reused.
  EXPECT_EQ(+h.NextEndingRecord, 1);
  EXPECT_EQ(+h.RecordLength, 88);
  EXPECT_EQ(+h.FieldCount, 6);
  EXPECT_EQ(+h.BlobFieldCount, 1);
  EXPECT_EQ(again->Description(), "Clientes da loja");
  EXPECT_EQ(again->LocaleID(), 1046u);
  EXPECT_EQ(again->UserMajorVersion(), 2);
  EXPECT_EQ(again->UserMinorVersion(), 7);
  EXPECT_EQ(again->IndexPageSize(), 4096);
  EXPECT_EQ(again->BlobBlockSize(), 512);
  EXPECT_EQ(again->GetLastAutoIncID(), 41);
  EXPECT_FALSE(again->Encrypted());
  // Times are counted in days, so 60.0 / 86400 allows one minute between the write and this check.
  EXPECT_NEAR(again->LastUpdated(), LocalNow(), 60.0 / 86400);
  EXPECT_FALSE(again->HeaderIsDirty());
  EXPECT_FALSE(again->FieldsAreDirty());
  ASSERT_NE(again->GetFieldDefinitionByPos(2), nullptr);
  EXPECT_EQ(again->GetFieldDefinitionByPos(2)->FieldName.Str(), "Nome");
  EXPECT_EQ(Bytes("c.dat").size(), 512u + 6 * 768);
}

// Sums behind the cases: no fields give 25, rounded to 32; an integer gives 25 + 5 = 30, also 32;
// text of 10 and an integer give 25 + 12 + 5 = 42, rounded to 48. The largest field gives 25 +
// 65503 = 65528, already a multiple of 8, and one byte more would round to 65536, which no longer
// fits in 16 bits.
TEST_F(DataFile, RecordLengthIsThePrefixAndTheSlotsRoundedUpTo8) {
  struct Case {
    const char* what;
    std::vector<TFieldDefinition> fields;
    std::int32_t length;  // 0: refused with 9477
  };
  TFieldDefinition expression = Field(9, "Calc", ftString, 100);
  // Were it counted, its 100 characters would add 102 bytes and lift the record from 32 to 136.
  expression.ExpressionField = 1;
  const Case cases[] = {
      {"no fields", {}, 32},
      {"an integer", {Field(1, "A", ftInteger)}, 32},
      {"a text and an integer", {Field(1, "A", ftString, 10), Field(2, "B", ftInteger)}, 48},
      {"an expression field counts nothing", {Field(1, "A", ftInteger), expression}, 32},
      {"the largest record", {Field(1, "A", ftBytes, 65502)}, 65528},
      {"one byte more", {Field(1, "A", ftBytes, 65503)}, 0},
      {"slots past 16 bits", {Field(1, "A", ftBytes, 40000), Field(2, "B", ftBytes, 40000)}, 0},
  };
  for (const Case& c : cases) {
    auto file = NewFile("r.dat");
    file->CreateFile();
    // The two 40000-byte fields need 25 + 2 * 40001 = 80027 bytes. Summed in 16 bits that would
    // wrap to 14491 and look acceptable, so the refusal shows that the sum is kept wider.
    const std::uint16_t code = CodeOf([&] { file->SetFieldDefinitions(c.fields); });
    if (c.length == 0) {
      EXPECT_EQ(code, VORTAQ_RECTOOBIG) << c.what;
    } else {
      EXPECT_EQ(code, 0) << c.what;
      EXPECT_EQ(file->RecordLength(), c.length) << c.what;
      EXPECT_EQ(file->FieldCount(), c.fields.size()) << c.what;
      EXPECT_TRUE(file->FieldsAreDirty());
      EXPECT_TRUE(file->HeaderIsDirty());
    }
    file->CloseFile();
    // The cases share one name, so the file has to be gone before the next CreateFile.
    file->DeleteFile();
  }
}

TEST_F(DataFile, AtMost128BlobFieldsAnd1024Fields) {
  auto file = NewFile("b.dat");
  file->CreateFile();
  std::vector<TFieldDefinition> blobs;
  for (std::uint16_t i = 1; i <= 128; ++i)
    blobs.push_back(Field(i, "B" + std::to_string(i), ftBlob));
  EXPECT_EQ(CodeOf([&] { file->SetFieldDefinitions(blobs); }), 0);
  EXPECT_EQ(file->BlobFieldCount(), 128);
  // Blob field 129 is one past the limit; the 128 before it were accepted.
  blobs.push_back(Field(129, "B129", ftBlob));
  EXPECT_EQ(CodeOf([&] { file->SetFieldDefinitions(blobs); }), VORTAQ_BLOBLIMIT);

  // Puts a known set of six in place, so that the refused call below can be seen to leave the old
  // definitions alone.
  file->SetFieldDefinitions(Customers());
  const std::vector<TFieldDefinition> many(1025, Field(1, "X", ftBoolean));
  EXPECT_EQ(CodeOf([&] { file->SetFieldDefinitions(many); }), VORTAQ_FLDLIMIT);
  EXPECT_EQ(file->FieldCount(), 6);  // untouched
  // A refusal also leaves the table's and the database's name with the engine, for the error
  // message.
  EXPECT_EQ(engine_.LastErrorTableName(), "Clientes");
  EXPECT_EQ(engine_.LastErrorDatabaseName(), "Loja");
  const std::vector<TFieldDefinition> most(1024, Field(1, "X", ftBoolean));
  EXPECT_EQ(CodeOf([&] { file->SetFieldDefinitions(most); }), 0);
  EXPECT_EQ(file->HeaderSize(), 512 + 1024 * 768);
}

// Each case changes one spot in a good file: the version at byte 8, the signature in bytes 9 to
// 24, the field count at byte 47. Lower versions are reported as old, higher ones as a bad
// signature. The count is little-endian, so the bytes 00 04 are 1024, which passes the limit and
// then fails because the file holds just six definitions, while 01 04 is 1025 and is refused as a
// corrupt header.
TEST_F(DataFile, OpeningChecksVersionSignatureAndFieldCount) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::string bytes;
    std::uint16_t code;
  };
  const std::string wrongSignature(16, 'S');
  const Case cases[] = {
      {"version 6", 8, std::string(1, '\x06'), 0},
      {"version 5", 8, std::string(1, '\x05'), VORTAQ_OLDVERSION},
      {"version 0", 8, std::string(1, '\x00'), VORTAQ_OLDVERSION},
      {"version 7", 8, std::string(1, '\x07'), VORTAQ_BADSIGNATURE},
      {"version 255", 8, std::string(1, '\xFF'), VORTAQ_BADSIGNATURE},
      {"another signature", 9, wrongSignature, VORTAQ_BADSIGNATURE},
      {"1024 fields", 47, std::string("\x00\x04", 2), VORTAQ_READERR},  // definitions missing
      {"1025 fields", 47, std::string("\x01\x04", 2), VORTAQ_HEADERCORRUPT},
  };
  Create("o.dat", Customers())->CloseFile();
  const std::string made = Bytes("o.dat");
  for (const Case& c : cases) {
    // Starts from the good bytes again, or the damage of earlier cases would add up.
    WriteSystemFile(folder_.System("o.dat"), made);
    Patch("o.dat", c.offset, c.bytes);
    auto file = NewFile("o.dat");
    EXPECT_EQ(CodeOf([&] { file->OpenFile(); }), c.code) << c.what;
    // The read error is left out: for it the test checks the code alone, not the recorded names.
    if (c.code != 0 && c.code != VORTAQ_READERR) {
      EXPECT_EQ(engine_.LastErrorTableName(), "Clientes") << c.what;
      EXPECT_EQ(engine_.LastErrorDatabaseName(), "Loja") << c.what;
    }
    file->CloseFile();
  }
}

// d.dat is made under the default signature and j.dat under a signature set later. With that one
// in force both open; after a second change j.dat is refused, because a file made under a
// particular signature needs the same one again.
TEST_F(DataFile, FilesOfTheDefaultSignatureOpenUnderAnyOther) {
  Create("d.dat", Customers())->CloseFile();
  engine_.SetSignature("Loja do Joao");
  Create("j.dat", Customers())->CloseFile();
  EXPECT_EQ(CodeOf([&] { Open("d.dat")->CloseFile(); }), 0);
  EXPECT_EQ(CodeOf([&] { Open("j.dat")->CloseFile(); }), 0);
  engine_.SetSignature("Outra loja");
  EXPECT_EQ(CodeOf([&] { Open("j.dat")->CloseFile(); }), VORTAQ_BADSIGNATURE);
}

TEST_F(DataFile, TheHeaderIsWrittenAndStampedOnlyWhenDirtyOrForced) {
  auto file = Create("h.dat", Customers());
  const std::string before = Bytes("h.dat");
  // Create left the header clean, so an unforced write returns false and changes neither the bytes
  // nor the stamp.
  EXPECT_FALSE(file->WriteHeader(false));
  EXPECT_EQ(Bytes("h.dat"), before);
  EXPECT_EQ(file->LastUpdateStamp(), 1);

  file->SetLastAutoIncID(99);
  EXPECT_TRUE(file->WriteHeader(false));
  std::string stored = Bytes("h.dat");
  // Places in the header: stamp at 0, last auto-increment value at 37, time of the update at 63,
  // dirty flag at 197. The stamp goes 1, 2, 3 over the three writes.
  EXPECT_EQ(Load32(stored, 0), 2);
  EXPECT_EQ(Load32(stored, 37), 99);
  EXPECT_EQ(stored[197], 1);  // dirty when written
  // The stored date is 693594 days less than the engine's clock value, so that many are added
  // before the two are compared.
  EXPECT_NEAR(LoadDoubleLE(reinterpret_cast<const unsigned char*>(stored.data() + 63)) + 693594,
              LocalNow(), 60.0 / 86400);
  EXPECT_FALSE(file->HeaderIsDirty());
  EXPECT_TRUE(table_.writtenTo);

  EXPECT_TRUE(file->WriteHeader(true));
  stored = Bytes("h.dat");
  EXPECT_EQ(Load32(stored, 0), 3);
  EXPECT_EQ(stored[197], 0);                          // forced over a clean header
  EXPECT_EQ(stored.substr(512), before.substr(512));  // definitions untouched
}

TEST_F(DataFile, SettersDirtyTheHeaderOnlyWhenTheValueChanges) {
  auto file = Create("s.dat", Customers());
  // These are the values the new table already has; 41 comes from Settings. Setting them again
  // must not cause a header write, which would raise the stamp and look like a change to other
  // sessions.
  file->SetNextFreeRecordNumber(0);
  file->SetRecordCount(0);
  file->SetLastRecordID(0);
  file->SetLastAutoIncID(41);
  file->SetLastBlobSignature(0);
  EXPECT_FALSE(file->HeaderIsDirty());

  // The entries run in this order on one file and build on each other: the count goes 3, 4, 3, and
  // UpdateHeader finds 42 where Settings has 41.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"SetNextFreeRecordNumber", [&] { file->SetNextFreeRecordNumber(7); }},
      {"SetRecordCount", [&] { file->SetRecordCount(3); }},
      {"SetLastRecordID", [&] { file->SetLastRecordID(8); }},
      {"SetLastAutoIncID", [&] { file->SetLastAutoIncID(42); }},
      {"SetLastBlobSignature", [&] { file->SetLastBlobSignature(9); }},
      {"IncRecordCount", [&] { file->IncRecordCount(); }},
      {"DecRecordCount", [&] { file->DecRecordCount(); }},
      {"GetNextRecordID", [&] { file->GetNextRecordID(); }},
      {"GetNextBlobSignature", [&] { file->GetNextBlobSignature(); }},
      {"IncIOBlocksUsed", [&] { file->IncIOBlocksUsed(); }},
      {"UpdateHeader", [&] { file->UpdateHeader(Settings()); }},
      {"UpdateHeaderStamp", [&] { file->UpdateHeaderStamp(); }},
  };
  for (const auto& [what, change] : changes) {
    // Cleans the header first, so the dirty flag seen below comes from this one change.
    file->WriteHeader(true);
    table_.writtenTo = false;
    change();
    EXPECT_TRUE(file->HeaderIsDirty()) << what;
  }
  // Raising the stamp writes nothing but counts as a write of the table.
  const std::int32_t stamp = file->LastUpdateStamp();
  const std::string stored = Bytes("s.dat");
  file->UpdateHeaderStamp();
  EXPECT_EQ(file->LastUpdateStamp(), stamp + 1);
  EXPECT_EQ(Bytes("s.dat"), stored);
  EXPECT_TRUE(table_.writtenTo);
}

TEST_F(DataFile, IdentifiersRunFromTheLargestValueOnTo1) {
  auto file = Create("i.dat", Customers());
  // The counter stands at the largest 32-bit signed value. The next number is 1, passing over the
  // negative numbers and also 0, the value of a counter that has given out nothing yet.
  file->SetLastRecordID(2147483647);
  EXPECT_EQ(file->GetNextRecordID(), 1);
  EXPECT_EQ(file->GetNextRecordID(), 2);
  file->SetLastBlobSignature(2147483647);
  EXPECT_EQ(file->GetNextBlobSignature(), 1);
  EXPECT_EQ(file->GetLastBlobSignature(), 1);
}

TEST_F(DataFile, RecordsAreStoredAtTheirPlacesWithTheirPrefix) {
  auto file = Create("r.dat", Customers());
  for (std::int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(Append(*file, 100 + i, "Cliente " + std::to_string(i), i * 1.5), i);
  }
  EXPECT_TRUE(file->FlushBuffers(false));
  // The three records lie next to each other in the file, so the flush joins them into a single
  // write.
  EXPECT_EQ(file->Writes(), 1);  // one run
  EXPECT_TRUE(file->WriteHeader(false));
  file->CloseFile();

  const std::string stored = Bytes("r.dat");
  ASSERT_EQ(stored.size(), 512u + 6 * 768 + 3 * 88);
  // Record n begins at 5120 + (n - 1) * 88, so record 2 is at 5208. Inside it the status is at 0,
  // the number at 1, the ID at 5, the hash at 9 and the first slot at 25.
  const std::size_t second = 512 + 6 * 768 + 88;
  EXPECT_EQ(stored[second], 0);              // status
  EXPECT_EQ(Load32(stored, second + 1), 2);  // original number
  EXPECT_EQ(Load32(stored, second + 5), 2);  // record ID
  TMD5Digest hash = MD5DigestOfString("registro 2");
  EXPECT_EQ(stored.substr(second + 9, 16), std::string(reinterpret_cast<char*>(&hash), 16));
  EXPECT_EQ(stored[second + 25], 1);
  EXPECT_EQ(Load32(stored, second + 26), 102);
  // Nome's flag is at 30 and its text at 31. The tenth byte compared is the zero after the nine
  // characters, so nothing stale may follow the name.
  EXPECT_EQ(stored.substr(second + 31, 10), std::string("Cliente 2\0", 10));

  auto again = Open("r.dat");
  EXPECT_EQ(again->RecordCount(), 3);
  EXPECT_EQ(again->GetNextFreeRecordNumber(), 4);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(again->GetBuffer(nullptr, 0, 2, false, 0, buffer));
  auto* record = static_cast<TRecord*>(buffer);
  EXPECT_EQ(record->Status(), kRecordInUse);
  EXPECT_EQ(record->ID(), 2);
  EXPECT_EQ(record->OriginalNumber(), 2);
  // The record is in use, so its stored number 2 must not be read as a link to a next free record.
  EXPECT_EQ(record->NextFreeNumber(), 0);  // not a free record
  EXPECT_TRUE(SameMD5Digest(record->Hash(), hash));
  again->PutBuffer(record);
}

TEST_F(DataFile, AnEncryptedTableEnciphersDefinitionsAndEachRecordButNotTheHeader) {
  table_.SetPassword("segredo");
  TDataHeaderSettings settings = Settings();
  settings.Encrypted = true;
  settings.Digest = table_.passwordDigest;
  auto file = Create("e.dat", Customers(), settings);
  Append(*file, 7, "Cifrado", 2.5);
  Append(*file, 8, "Oculto", 3.5);
  // Keeps the plain image of record 2 as the cache holds it before the flush, to compare with what
  // is deciphered from disk later.
  std::vector<std::uint8_t> plain(88);
  {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 2, false, 0, buffer));
    buffer->CopyToBuffer(plain.data());
    file->PutBuffer(buffer);
  }
  file->FlushBuffers(false);
  file->WriteHeader(false);
  // One run for the six definitions together and one for each record. Deciphering a record
  // therefore needs no other record, which reading a single one depends on. The header write just
  // before added no run.
  EXPECT_EQ(table_.encipheredRuns, (std::vector<std::int32_t>{6 * 768, 88, 88}));
  file->CloseFile();

  // The header is plain; the definitions and each record decipher on their
  // own with the table's key.
  const std::string stored = Bytes("e.dat");
  EXPECT_EQ(stored[172], 1);
  EXPECT_EQ(stored.substr(173, 16),
            std::string(reinterpret_cast<const char*>(&table_.passwordDigest), 16));
  EXPECT_EQ(stored.substr(72, 16), "Clientes da loja");
  std::string definitions = stored.substr(512, 6 * 768);
  EXPECT_EQ(definitions.find("Nome"), std::string::npos);
  engine_.Decrypt(table_.cipher, definitions.data(), 6 * 768);
  // The second definition begins at 768 and the text of its name 3 bytes further on.
  EXPECT_EQ(definitions.substr(768 + 3, 4), "Nome");
  std::string second = stored.substr(512 + 6 * 768 + 88, 88);
  EXPECT_NE(second, std::string(plain.begin(), plain.end()));
  engine_.Decrypt(table_.cipher, second.data(), 88);
  EXPECT_EQ(second, std::string(plain.begin(), plain.end()));

  // Opening asks the table for the password that the digest names.
  auto again = Open("e.dat");
  // Creating the file asked for no password; the single request comes from this opening.
  ASSERT_EQ(table_.verifiedDigests.size(), 1u);
  EXPECT_TRUE(SameMD5Digest(table_.verifiedDigests[0], table_.passwordDigest));
  EXPECT_EQ(again->GetFieldDefinitionByPos(2)->FieldName.Str(), "Nome");
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(again->GetBuffer(nullptr, 0, 2, false, 0, buffer));
  EXPECT_TRUE(buffer->IsEqualToBuffer(plain.data()));
  again->PutBuffer(buffer);
  again->CloseFile();

  // A second table with another password cannot match the digest in the header, so the opening is
  // refused for lack of rights.
  TFakeTable stranger(engine_);
  stranger.SetPassword("chute");
  auto refused = NewFile("e.dat", &stranger);
  EXPECT_EQ(CodeOf([&] { refused->OpenFile(); }), VORTAQ_NOTSUFFTABLERIGHTS);
}

// After a restructure a field keeps its number while its position moves:
// the look-up by number must not take the field that now sits where the
// number would point.
TEST_F(DataFile, FieldNumbersThatAreNotPositionsAreFoundByNumber) {
  // Numbers 3 and 2 stand at positions 2 and 3, so a look-up that used the number as a position
  // would return the wrong one of the two. Number 4 is the other trap: position 4 exists but holds
  // field 7, so the answer must be null.
  auto file = Create("n.dat", LaidOut({Field(1, "Codigo", ftInteger), Field(3, "Nome", ftString, 30),
                                       Field(2, "Saldo", ftFloat), Field(7, "Ativo", ftBoolean)}));
  const struct {
    std::uint16_t number;
    const char* name;
    int position;
  } casos[] = {{1, "Codigo", 1}, {3, "Nome", 2}, {2, "Saldo", 3}, {7, "Ativo", 4},
               {4, nullptr, 0},  {5, nullptr, 0}, {0, nullptr, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.number);
    TFieldDefinition* d = file->GetFieldDefinitionByNumber(c.number);
    if (c.name == nullptr) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FieldName.Str(), c.name);
    EXPECT_EQ(+d->FieldPos, c.position);
  }
}

TEST_F(DataFile, FieldsAreFoundByPositionNumberAndName) {
  auto file = Create("f.dat", Customers());
  struct Case {
    const char* name;
    std::int16_t number;
  };
  // Names match whatever their case. The two fields kept in the record prefix have negative
  // numbers, and 0 means that no field has the name.
  for (const Case& c : {Case{"recordhash", -2}, Case{"RECORDID", -1}, Case{"nome", 2},
                        Case{"ATIVO", 6}, Case{"Desconhecido", 0}}) {
    EXPECT_EQ(file->GetFieldNumber(c.name), c.number) << c.name;
  }
  TFieldDefinition* saldo = file->GetFieldDefinitionByName("SALDO");
  ASSERT_NE(saldo, nullptr);
  EXPECT_EQ(+saldo->FieldPos, 3);
  EXPECT_EQ(file->GetFieldDefinitionByName("nada"), nullptr);
  TFieldDefinition* foto = file->GetFieldDefinitionByNumber(5);
  ASSERT_NE(foto, nullptr);
  EXPECT_EQ(+foto->FieldPos, 5);
  EXPECT_EQ(file->GetFieldDefinitionByNumber(40), nullptr);

  const TFieldDefinition* id = file->GetFieldDefinitionByPos(-1);
  // Numbers are passed as unsigned 16-bit values, so -1 arrives as 65535 and -2 as 65534 and must
  // still find the prefix fields.
  EXPECT_EQ(file->GetFieldDefinitionByNumber(65535), id);
  EXPECT_EQ(file->GetFieldDefinitionByName("RecordId"), id);
  EXPECT_EQ(id->FieldName.Str(), "RecordID");
  EXPECT_EQ(+id->DataType, ftInteger);
  EXPECT_EQ(+id->DataSize, 4);
  // The prefix fields point into the record's first 25 bytes: the ID takes 5 to 8 and the hash 9
  // to 24.
  EXPECT_EQ(+id->Offset, 5);
  const TFieldDefinition* hash = file->GetFieldDefinitionByPos(-2);
  EXPECT_EQ(file->GetFieldDefinitionByNumber(65534), hash);
  EXPECT_EQ(hash->FieldName.Str(), "RecordHash");
  EXPECT_EQ(+hash->DataType, ftBytes);
  EXPECT_EQ(+hash->SubType, 100);
  EXPECT_EQ(+hash->Length, 16);
  EXPECT_EQ(+hash->DataSize, 16);
  EXPECT_EQ(+hash->Offset, 9);
  // There is no position 0, 7 is one past the last field, and -3 lies below the two prefix fields.
  for (std::int16_t outside : {0, 7, -3}) {
    EXPECT_EQ(file->GetFieldDefinitionByPos(outside), nullptr) << outside;
  }
}

TEST_F(DataFile, UpdatingADefinitionTakesOnlyItsNamesTextsAndRules) {
  auto file = Create("u.dat", Customers());
  // Carries a different type, length and offset on purpose. Taking any of those over would shift
  // or reinterpret values in records already stored, so type, data size and offset must come out
  // unchanged.
  TFieldDefinition changed = Field(12, "NomeCompleto", ftInteger, 5, 31);
  changed.Description.Assign("Nome completo do cliente");
  changed.Required = 1;
  changed.Minimum.Assign("A");
  changed.Maximum.Assign("Z");
  changed.Default.Assign("?");
  changed.Offset = 999;
  file->UpdateFieldDefinitionByPos(2, changed);
  EXPECT_TRUE(file->FieldsAreDirty());
  const TFieldDefinition* d = file->GetFieldDefinitionByPos(2);
  EXPECT_EQ(+d->FieldNum, 12);
  EXPECT_EQ(d->FieldName.Str(), "NomeCompleto");
  EXPECT_EQ(+d->SubType, 31);
  EXPECT_EQ(d->Description.Str(), "Nome completo do cliente");
  EXPECT_EQ(+d->Required, 1);
  EXPECT_EQ(d->Minimum.Str(), "A");
  EXPECT_EQ(d->Maximum.Str(), "Z");
  EXPECT_EQ(d->Default.Str(), "?");
  EXPECT_EQ(+d->DataType, ftString);  // kept
  EXPECT_EQ(+d->DataSize, 31);
  EXPECT_EQ(+d->Offset, Customers()[1].Offset);
  EXPECT_TRUE(file->WriteFieldDefinitions());
  // The first write cleared the dirty flag, so the second has nothing to do and returns false.
  EXPECT_FALSE(file->WriteFieldDefinitions());
  EXPECT_EQ(CodeOf([&] { file->UpdateFieldDefinitionByPos(7, changed); }), VORTAQ_OUTOFRANGE);
  // Position -1 can be read as RecordID, yet it cannot be updated: the range for updates is 1 to
  // the field count.
  EXPECT_EQ(CodeOf([&] { file->UpdateFieldDefinitionByPos(-1, changed); }), VORTAQ_OUTOFRANGE);
}

// The member sits at byte 481 of a definition. Both directions are checked: a value held in memory
// is written as zero, and a value of 77 planted in the third definition is dropped when the file
// is opened.
TEST_F(DataFile, StoredDefinitionsNeverCarryAnExpressionTreeReference) {
  std::vector<TFieldDefinition> fields = Customers();
  fields[1].ExpressionTokens = 0x12345678;
  auto file = Create("x.dat", fields);
  EXPECT_EQ(Bytes("x.dat").substr(512 + 768 + 481, 4), std::string(4, '\0'));
  file->CloseFile();
  Patch("x.dat", 512 + 2 * 768 + 481, LE32(77));
  auto again = Open("x.dat");
  EXPECT_EQ(+again->GetFieldDefinitionByPos(3)->ExpressionTokens, 0u);
}

// With no fields the header ends at byte 512, exactly where record 1 begins. Writing zero
// definitions must leave the 32 bytes of that record in place instead of ending the file there.
TEST_F(DataFile, ATableWithoutFieldsNeverCutsItsRecordsWhenWritingDefinitions) {
  auto file = Create("z.dat", {});
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
  static_cast<TRecord*>(buffer)->SetID(1);
  file->PutBuffer(buffer);
  file->FlushBuffers(false);
  file->SetFieldDefinitions({});
  EXPECT_TRUE(file->WriteFieldDefinitions());
  EXPECT_EQ(Bytes("z.dat").size(), 512u + 32);
}

// Record n is locked through the byte n below the record lock byte, and semaphore s through the
// byte s below the semaphore byte. The table lock takes the 200000000 record bytes at once, which
// is why it and any record lock exclude each other. Checks from another process show which bytes
// are really held.
TEST_F(DataFile, RecordTableAndSemaphoreLocksUseTheirBytes) {
  auto file = Create("l.dat", Customers());
  const std::string path = folder_.System("l.dat");
  const std::int64_t recordByte = engine_.RecordLockByte();
  const std::int64_t semaphoreByte = engine_.SemaphoreLockByte();
  ASSERT_EQ(recordByte, 4294967295);

  EXPECT_TRUE(file->LockRecord(1));
  EXPECT_FALSE(OtherProcessCanLock(path, recordByte - 1, 1));
  EXPECT_TRUE(OtherProcessCanLock(path, recordByte - 2, 1));
  // A lock already held through the same object counts as taken; a second request does not succeed
  // or nest.
  EXPECT_FALSE(file->LockRecord(1));
  EXPECT_FALSE(file->LockTable());  // covers every record byte
  EXPECT_TRUE(file->UnlockRecord(1));
  EXPECT_TRUE(file->LockRecord(200000000));
  EXPECT_FALSE(OtherProcessCanLock(path, 4294967295 - 200000000, 1));
  EXPECT_TRUE(file->UnlockRecord(200000000));

  EXPECT_TRUE(file->LockTable());
  EXPECT_FALSE(OtherProcessCanLock(path, recordByte - 200000000, 200000000));
  EXPECT_FALSE(file->LockRecord(77));
  EXPECT_TRUE(file->LockSemaphore(1));  // below the record bytes
  EXPECT_FALSE(OtherProcessCanLock(path, semaphoreByte - 1, 1));
  EXPECT_TRUE(file->LockSemaphore(1024));
  EXPECT_FALSE(file->LockSemaphore(1));
  EXPECT_TRUE(file->UnlockTable());
  EXPECT_TRUE(file->UnlockSemaphore(1));
  EXPECT_TRUE(file->UnlockSemaphore(1024));
  // One span from the byte of semaphore 1024 upward, so a lock left behind anywhere in it would
  // show.
  EXPECT_TRUE(OtherProcessCanLock(path, semaphoreByte - 1024, 1024 + 200000000));

  // Numbers outside the ranges would reach the neighbouring locks.
  for (std::int32_t n : {0, -1, 200000001}) EXPECT_FALSE(file->LockRecord(n)) << n;
  for (std::int32_t s : {0, 1025}) EXPECT_FALSE(file->LockSemaphore(s)) << s;
}

// The fixed header here is 512 + 768 = 1280 bytes. With 65528-byte records, 1953001 of them end at
// 127976250808 bytes and are accepted, while 1954001 would end at 128041778808 and are refused, so
// the large-file limit lies between. In each case the record asked for is the one after those in
// use.
TEST_F(DataFile, AppendingStopsAtTheMaximumRecordCountAndFileSize) {
  struct Case {
    const char* what;
    bool largeFiles;
    std::int32_t fieldBytes;  // one bytes field
    std::int32_t used;
    std::uint16_t code;
  };
  // Records of 32 bytes reach the record count of large files before their
  // size; records of 65528 bytes reach the size first.
  const Case cases[] = {
      {"one record short of the maximum", true, 4, 999999999, 0},
      {"the maximum count", true, 4, 1000000000, VORTAQ_TABLEFULL},
      // 1280 + 61000 * 65528 = 3997209280 bytes
      {"within the maximum size", false, 65502, 61000, 0},
      {"past the maximum size", false, 65502, 61100, VORTAQ_TABLEFULL},
      {"within the maximum large size", true, 65502, 1953000, 0},
      {"past the maximum large size", true, 65502, 1954000, VORTAQ_TABLEFULL},
  };
  for (const Case& c : cases) {
    // SetUp has already initialized the engine, so it is reset and initialized again with the
    // file-size setting of this case in place.
    engine_.Reset();
    engine_.SetLargeFileSupport(c.largeFiles);
    engine_.Initialize("vortaq.lck");
    Create("m.dat", LaidOut({Field(1, "A", ftBytes, static_cast<std::uint16_t>(c.fieldBytes))}))
        ->CloseFile();
    // Only the header claims this many records; the file itself stays small, and no test has to
    // write gigabytes to reach the limit.
    Patch("m.dat", 29, LE32(c.used + 1));  // NextEndingRecord
    auto file = Open("m.dat");
    TBuffer* buffer = nullptr;
    EXPECT_EQ(CodeOf([&] { file->GetBuffer(nullptr, 0, c.used + 1, false, 0, buffer); }), c.code)
        << c.what;
    // A refused append must leave the count of used blocks as it was.
    EXPECT_EQ(file->IOBlocksUsed(), c.code == 0 ? c.used + 1 : c.used) << c.what;
    file->PutBuffer(buffer);
    file->CloseFile();
    file->DeleteFile();
  }
}

TEST_F(DataFile, ClearingTheHeaderEmptiesTheTable) {
  auto file = Create("k.dat", Customers());
  for (int i = 0; i < 3; ++i) Append(*file, i, "X", 0);
  file->FlushBuffers(false);
  // Gives the table a freed record to point at, so that the 0 found after clearing proves the
  // chain was reset.
  file->SetNextFreeRecordNumber(2);
  file->WriteHeader(false);
  // Drops the cached records before the file is cut under them; they were flushed above.
  file->FreeBuffers();
  table_.writtenTo = false;
  TDataHeader before;
  file->GetHeader(before);
  EXPECT_NE(before.Generation, 0u);  // drawn when the file was made
  file->ClearHeader();
  EXPECT_EQ(Bytes("k.dat").size(), 512u + 6 * 768);
  EXPECT_TRUE(table_.writtenTo);
  EXPECT_TRUE(file->HeaderIsDirty());
  TDataHeader h;
  file->GetHeader(h);
  // Filled again the same way, the table must not come back to a stamp
  // and generation it had with its old records.
  EXPECT_EQ(+h.UpdateStamp, +before.UpdateStamp);
  // The stamp is the same before and after, so the generation alone tells another reader that the
  // old records are gone.
  EXPECT_NE(h.Generation, before.Generation);
  EXPECT_NE(h.Generation, 0u);
  EXPECT_EQ(+h.NextFreeRecord, 0);
  EXPECT_EQ(+h.NextEndingRecord, 1);
  EXPECT_EQ(+h.LastRecordID, 0);
  EXPECT_EQ(+h.LastAutoIncID, 0);
  EXPECT_EQ(+h.RecordCount, 0);
  EXPECT_EQ(+h.FieldCount, 6);  // the structure stays
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
}

TEST_F(DataFile, AnotherSessionsHeaderWriteIsSeenOnce) {
  Create("w.dat", Customers())->CloseFile();
  auto writer = Open("w.dat");
  auto reader = Open("w.dat");
  EXPECT_FALSE(reader->CheckForChanges());
  writer->SetLastAutoIncID(500);
  writer->WriteHeader(false);
  EXPECT_TRUE(reader->CheckForChanges());
  EXPECT_EQ(reader->GetLastAutoIncID(), 500);
  // Taking over the other session's header must not count as a change of its own, or the reader
  // would write back what it has just read.
  EXPECT_FALSE(reader->HeaderIsDirty());
  EXPECT_FALSE(reader->CheckForChanges());
}

// A caller sizing the data cache at tens of megabytes (memory and count
// raised together, as the engine's settings go) gets a cache of that many
// bytes; the count alone still stops it, as the settings promise.
TEST_F(DataFile, TensOfMegabytesOfDataCacheHoldThatManyBytes) {
  // A cached record costs its 88-byte image plus the TRecord object that manages it.
  const std::int64_t perRecord = 88 + static_cast<std::int64_t>(sizeof(TRecord));
  struct TCase {
    std::int32_t Memory;
    std::int32_t Count;
    std::int64_t Expected;
  };
  constexpr std::int32_t kMiB = 1024 * 1024;
  // In the first case the count allows one buffer per 16 bytes, far more than fit, so memory
  // decides; the huge count of the second does the same. In the third the count of 8192 is reached
  // before the memory is used up.
  for (const TCase& c : {TCase{48 * kMiB, 48 * kMiB / 16, 48 * kMiB / perRecord},
                         TCase{16 * kMiB, 1 << 30, 16 * kMiB / perRecord},
                         TCase{48 * kMiB, 8192, 8192}}) {
    SCOPED_TRACE(::testing::Message() << c.Memory << " bytes, count " << c.Count);
    // Set before Create, so that the new file's cache is sized from them.
    engine_.SetMaxDataBufferSize(c.Memory);
    engine_.SetMaxDataBufferCount(c.Count);
    auto file = Create("m" + std::to_string(c.Memory / kMiB) + "_" + std::to_string(c.Count) + ".dat",
                       Customers());
    EXPECT_EQ(file->BufferCapacity(), c.Expected);
    EXPECT_EQ(file->ReadAheadBuffers(), c.Expected / 2);
    // Filling a tenth of it evicts nothing and writes nothing yet.
    const auto tenth = static_cast<std::int32_t>(c.Expected / 10);
    for (std::int32_t i = 0; i < tenth; ++i) Append(*file, i, "R", i);
    EXPECT_EQ(file->BufferCount(), tenth);
    EXPECT_EQ(file->Writes(), 0);
    file->FreeBuffers();
    file->CloseFile();
  }
  engine_.SetMaxDataBufferSize(32768);
  engine_.SetMaxDataBufferCount(8192);
}

TEST_F(DataFile, TheCacheIsSizedFromTheDataBudgetAndReadsAheadForTheCursor) {
  auto file = Create("c.dat", Customers());
  const std::int32_t expected =
      static_cast<std::int32_t>(engine_.MaxDataBufferSize() / (88 + sizeof(TRecord)));
  EXPECT_EQ(file->GetMaxBuffers(), expected);
  EXPECT_EQ(file->BufferCapacity(), expected);
  EXPECT_EQ(file->ReadAheadBuffers(), expected / 2);
  EXPECT_EQ(file->MRUBuffers(), 4);
  EXPECT_EQ(file->BufferExpand(), 64);
  for (int i = 0; i < 40; ++i) Append(*file, i, "R", i);
  file->FlushBuffers(false);
  file->WriteHeader(false);
  file->CloseFile();

  auto again = Open("c.dat");
  TFakeCursor cursor(&table_.session);
  cursor.readAhead = 16;
  TBuffer* buffer = nullptr;
  // Forty records are stored and the cursor answers 16. From 30 to 40 there are 11 records, so the
  // read is cut to 11, and going backward it covers 20 to 30.
  ASSERT_TRUE(again->GetBuffer(&cursor, 0, 30, true, kDirectionBackward, buffer));
  // The cursor is asked once, with half the cache as the upper bound and the direction of the
  // movement.
  EXPECT_EQ(cursor.readAheadAsks,
            (std::vector<std::pair<std::int32_t, std::uint8_t>>{{expected / 2, 2}}));
  EXPECT_EQ(again->Reads(), 1);
  EXPECT_EQ(again->TotalReads(), 11 * 88);  // cut to the 11 blocks from 30 on: 20 .. 30
  EXPECT_EQ(again->BufferCount(), 11);
  again->PutBuffer(buffer);
}

// The reader is a separate program with its own idea of the layout. A mistake that the C++ code
// makes alike when writing and when reading would pass a reopening test but not this one.
TEST_F(DataFile, APythonReaderOfTheLayoutAgreesWithTheFile) {
  auto file = Create("p.dat", Customers());
  // The name holds the single byte E9, which the report must show as the UTF-8 pair C3 A9;
  // PYTHONIOENCODING fixes the output encoding whatever the locale of the machine.
  for (int i = 1; i <= 3; ++i) Append(*file, 100 + i, "Jos\xE9 " + std::to_string(i), i * 1.25);
  file->FlushBuffers(false);
  file->WriteHeader(false);
  file->CloseFile();

  const std::string report = folder_.System("report");
  const std::string command = "PYTHONIOENCODING=utf-8 python3 " +
                              testing::DataPath("check_data_file.py") + " " +
                              folder_.System("p.dat") + " 2 > " + report;
  const int status = std::system(command.c_str());
  // Read before the status is checked, so a failing script's output appears in the message.
  const std::string text = ReadSystemFile(report);
  ASSERT_EQ(status, 0) << text;
  const std::string hash = MD5DigestToHex(MD5DigestOfString("registro 2"));
  // The stamp is 2 because Create wrote the header once and the write after the appends was the
  // second. IsDirty is 1 because the header was dirty when it was written. Saldo of record 2 is 2
  // * 1.25 = 2.5.
  EXPECT_EQ(text,
            "UpdateStamp 2\n"
            "VersionNum 6\n"
            "NextFreeRecord 0\n"
            "NextEndingRecord 4\n"
            "LastRecordID 3\n"
            "LastAutoIncID 41\n"
            "RecordCount 3\n"
            "RecordLength 88\n"
            "FieldCount 6\n"
            "BlobFieldCount 1\n"
            "BlobBlockSize 512\n"
            "LastBlobSignature 0\n"
            "IndexPageSize 4096\n"
            "Description \"Clientes da loja\"\n"
            "Encrypted 0\n"
            "Digest 00000000000000000000000000000000\n"
            "LocaleID 1046\n"
            "UserMajorVersion 2\n"
            "UserMinorVersion 7\n"
            "IsDirty 1\n"
            "field 1 Codigo type 6/0 size 4 offset 25\n"
            "field 2 Nome type 1/0 size 31 offset 30\n"
            "field 3 Saldo type 7/0 size 8 offset 62\n"
            "field 4 Nascido type 2/0 size 4 offset 71\n"
            "field 5 Foto type 3/26 size 8 offset 76\n"
            "field 6 Ativo type 4/0 size 2 offset 85\n"
            "record 2 status 0 link 2 id 2 hash " +
                hash +
                "\n"
                " Codigo 102\n"
                " Nome 'Jos\xC3\xA9 2'\n"
                " Saldo 2.5\n"
                " Nascido 730000\n"
                " Foto blank\n"
                " Ativo 1\n");
}

}  // namespace data_file_test
}  // namespace
}  // namespace vortaq
