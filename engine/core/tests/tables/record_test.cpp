/*
 * Checks the in-memory image of a table record: which setters mark it dirty, where its prefix
 * fields lie, how it passes through encryption, and how it copes with a header that gives too
 * short a length. The fixture builds a real data file in a temporary folder over a fake table. A
 * test calls Make first, then New, which needs the file and its buffers that Make sets up.
 */
#include "core/tables/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_file.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace record_test {

using testing::TempFolder;
using testing::TFakeTable;

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // A table of one integer field: records of 32 bytes.
  void Make(bool Encrypted) {
    // The password comes first because the header settings below copy the digest it leaves in the
    // table.
    if (Encrypted) table_.SetPassword("chave");
    file_ = std::make_unique<TDataFile>(table_, &engine_);
    file_->SetFileName(folder_.Engine("r.dat"));
    file_->CreateFile();
    TDataHeaderSettings settings;
    settings.Encrypted = Encrypted;
    settings.Digest = table_.passwordDigest;
    file_->UpdateHeader(settings);
    TFieldDefinition field{};
    field.FieldNum = 1;
    field.FieldName.Assign("N");
    field.DataType = ftInteger;
    SetFieldDataSize(field);
    field.Offset = kRecordPrefixSize;
    file_->SetFieldDefinitions({&field, 1});
    file_->WriteHeader(true);
    file_->WriteFieldDefinitions();
    file_->InitializeBuffers();
  }

  TRecord& New() {
    TBuffer* buffer = nullptr;
    // Asks for the number just past the blocks in use, so a new record is made. It is put back at
    // once, and the caller goes on with a reference to a buffer that file_ manages.
    EXPECT_TRUE(file_->GetBuffer(nullptr, 0, file_->IOBlocksUsed() + 1, false, 0, buffer));
    file_->PutBuffer(buffer);
    return *static_cast<TRecord*>(buffer);
  }

  // Declaration order matters: table_ is built on engine_, and file_ on both, so file_ is
  // destroyed first and the folder last.
  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
  std::unique_ptr<TDataFile> file_;
};

TEST_F(Record, OnlyTheOriginalNumberChangesARecordWithoutDirtyingIt) {
  Make(false);
  TRecord& record = New();
  const std::vector<std::pair<std::string_view, std::function<void()>>> setters = {
      {"OriginalNumber", [&] { record.SetOriginalNumber(9); }},
      {"Status", [&] { record.SetStatus(kRecordFree); }},
      {"NextFreeNumber", [&] { record.SetNextFreeNumber(5); }},
      {"ID", [&] { record.SetID(77); }},
      {"Hash", [&] { record.SetHash(MD5DigestOfString("x")); }},
  };
  for (const auto& [what, set] : setters) {
    // Cleared on each pass, or the flag left by the previous setter would hide one that sets
    // nothing.
    record.SetIsDirty(false);
    set();
    EXPECT_EQ(record.IsDirty(), what != "OriginalNumber") << what;
  }
}

TEST_F(Record, ThePrefixLiesAtItsOffsets) {
  Make(false);
  TRecord& record = New();
  record.SetStatus(kRecordFree);
  // Four different bytes show the order: stored low byte first, they read 4, 3, 2, 1.
  record.SetNextFreeNumber(0x01020304);
  record.SetID(-2);
  const TMD5Digest hash = MD5DigestOfString("abc");
  record.SetHash(hash);
  const std::uint8_t* image = record.Buffer();
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(std::vector<std::uint8_t>(image + 1, image + 5),
            (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<std::uint8_t>(image + 5, image + 9),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  // Status takes byte 0, the number 1-4, the ID 5-8 and the hash 9-24.
  EXPECT_EQ(std::memcmp(image + 9, &hash, 16), 0);
  EXPECT_EQ(record.ID(), -2);
  EXPECT_TRUE(SameMD5Digest(record.Hash(), hash));
  // Bytes 1-4 name the next free record only in a free record.
  struct Case {
    std::uint8_t status;
    std::int32_t nextFree;
  };
  for (const Case& c :
       {Case{kRecordFree, 0x01020304}, Case{kRecordInUse, 0}, Case{kRecordCachedUpdate, 0}}) {
    record.SetStatus(c.status);
    EXPECT_EQ(record.NextFreeNumber(), c.nextFree) << int{c.status};
    // Reads the same four bytes whatever the status, which also shows that SetStatus leaves them
    // alone.
    EXPECT_EQ(record.OriginalNumber(), 0x01020304);
  }
}

TEST_F(Record, AnEncryptedRecordIsPlainInTheCacheAndEncipheredInTheFile) {
  Make(true);
  TRecord& record = New();
  record.SetID(1234);
  std::vector<std::uint8_t> plain(32);
  record.CopyToBuffer(plain.data());

  std::vector<std::uint8_t> stored(32, 0xAA);
  record.Write(stored.data());
  EXPECT_FALSE(record.IsDirty());
  EXPECT_NE(stored, plain);
  EXPECT_TRUE(record.IsEqualToBuffer(plain.data()));  // the image stays plain
  EXPECT_EQ(table_.encipheredRuns.back(), 32);

  // Decrypt works in place, so it gets a copy; Read below still needs the enciphered bytes.
  std::vector<std::uint8_t> copy = stored;
  engine_.Decrypt(table_.cipher, copy.data(), 32);
  EXPECT_EQ(copy, plain);

  // Changes the ID and dirties the record, so that 1234 and a clear flag afterwards can only come
  // from Read.
  record.SetID(1);
  record.Read(stored.data());  // deciphered in place, then taken
  EXPECT_EQ(record.ID(), 1234);
  EXPECT_FALSE(record.IsDirty());
  EXPECT_EQ(stored, plain);
}

TEST_F(Record, ADamagedRecordLengthNeverTakesTheAccessorsOutsideTheImage) {
  Make(false);
  // Stored as 05 00 00 0A in bytes 5-8; a read of 8 bytes stops at byte 7 and loses the 0A.
  New().SetID(0x0A000005);
  file_->FlushBuffers(false);
  file_->WriteHeader(false);
  file_->CloseFile();
  // RecordLength 8: shorter than the prefix.
  std::string content = testing::ReadSystemFile(folder_.System("r.dat"));
  content[45] = 8;
  testing::WriteSystemFile(folder_.System("r.dat"), content);
  file_->OpenFile();
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file_->GetBuffer(nullptr, 0, 1, false, 0, buffer));
  auto* record = static_cast<TRecord*>(buffer);
  EXPECT_EQ(record->Size(), 8);
  EXPECT_GE(record->BufferSize(), kRecordPrefixSize);
  EXPECT_EQ(record->ID(), 5);  // its last byte lies beyond the 8 read: zero
  // The hash starts at byte 9, wholly past the 8 bytes of the record, so it fits only because the
  // buffer keeps at least the prefix size.
  record->SetHash(MD5DigestOfString("h"));
  file_->PutBuffer(record);
}

}  // namespace record_test
}  // namespace
}  // namespace vortaq
