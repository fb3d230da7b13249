// The BLOB file's header check at open, verification and repair.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "support/stored_tables.h"
#include "support/table_fakes.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace blob_file_check_test {

using testing::ReadSystemFile;
using testing::SoundStoredTable;
using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;
using testing::TStoredTable;
using testing::WriteSystemFile;

// The ends of the signed 32-bit range, put into header fields to show that the checks hold there
// too.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Gives the engine error code Operation throws, or 0 when it runs through. Other exceptions pass
// on and fail the test.
template <typename F>
std::uint16_t CodeOf(F&& Operation) {
  try {
    Operation();
  } catch (const EVORTAQEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class BlobFileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
  }

  // The data and BLOB files of Table, opened.
  TBlobFile& Open(const TStoredTable& Table) {
    // The BLOB file was built on *data_, so it goes first; both are gone before the files are
    // written anew, which lets one test call Open repeatedly.
    blob_.reset();
    data_.reset();
    WriteSystemFile(folder_.System("clientes.dat"), Table.DataBytes());
    WriteSystemFile(folder_.System("clientes.blb"), Table.BlobBytes());
    data_ = std::make_unique<TDataFile>(table_, &engine_);
    data_->SetFileName(folder_.Engine("clientes.dat"));
    // The data file is opened before the BLOB file because the BLOB block size stands in the table
    // header, not in the BLOB header.
    data_->OpenFile();
    blob_ = std::make_unique<TBlobFile>(table_, *data_, &engine_);
    blob_->SetFileName(folder_.Engine("clientes.blb"));
    blob_->OpenFile();
    return *blob_;
  }

  static std::vector<std::string> Report(TBlobFile& File, bool VerifyOnly) {
    TFakeCursor cursor(nullptr);
    const bool sound = File.RepairHeader(&cursor, VerifyOnly);
    // RepairHeader returns true just when it logged nothing, so a repair that fixed every error
    // still returns false.
    EXPECT_EQ(sound, cursor.logLines.empty());
    return cursor.logLines;
  }

  // Measured on the stored file, so a cut shows here once it has reached the disk, whatever the
  // header in memory says.
  std::size_t StoredSize() { return ReadSystemFile(folder_.System("clientes.blb")).size(); }

  TempFolder folder_;
  TDataEngine engine_;
  TFakeTable table_{engine_};
  std::unique_ptr<TDataFile> data_;
  std::unique_ptr<TBlobFile> blob_;
};

TEST_F(BlobFileCheck, TheCheckTestsTheFreePointerOnly) {
  struct Case {
    std::int32_t ending, free;
    bool sound;
  };
  // A free pointer is sound when it is 0, whatever the ending block, or when it lies from 1 to
  // ending - 1. With ending 3, blocks 1 and 2 pass and 3 fails. The ending block itself is not
  // compared with the file, which holds two blocks even in the kMax case.
  const Case cases[] = {
      {3, 0, true},    {3, 1, true},     {3, 2, true},           {3, 3, false},
      {3, -1, false},  {3, kMin, false}, {1, 0, true},           {1, 1, false},
      {kMin, 0, true}, {kMin, 5, false}, {kMax, kMax - 1, true},
  };
  for (const Case& c : cases) {
    TStoredTable t = SoundStoredTable();
    t.blob.NextEndingBlock = c.ending;
    t.blob.NextFreeBlock = c.free;
    t.blobTail = std::string(100, 'b');  // a partial block is no matter here
    TBlobFile& file = Open(t);
    EXPECT_EQ(CodeOf([&] { file.CheckHeader(); }), c.sound ? 0 : VORTAQ_HEADERCORRUPT)
        << c.ending << " " << c.free;
  }
}

// The file holds two whole blocks and half of a third, while the header claims ending block 4. The
// repair cuts the 256 bytes, counts two blocks and sets the ending block to 3; the free pointer 3,
// below 4 before, is now out of range and is cleared. The order of the steps decides which lines
// are reported.
TEST_F(BlobFileCheck, ARepairCutsAPartialBlockThenCountsTheBlocks) {
  TStoredTable t = SoundStoredTable();
  t.blobTail = std::string(256, 'b');
  t.blob.NextEndingBlock = 4;
  t.blob.NextFreeBlock = 3;
  TBlobFile& file = Open(t);
  TBlobHeader header;
  file.GetHeader(header);
  const std::vector<std::string> verify{"BLOB blocks not aligned on even block size boundaries",
                                        "Physical BLOB block count not correct"};
  EXPECT_EQ(Report(file, true), verify);
  TBlobHeader after;
  file.GetHeader(after);
  // Verifying leaves the header in memory, its dirty flag and the file's length as they were.
  EXPECT_EQ(std::memcmp(&after, &header, sizeof header), 0);
  EXPECT_FALSE(file.HeaderIsDirty());
  EXPECT_EQ(StoredSize(), 512 + 2 * 512 + 256u);

  // Block 3 is valid in the header as it stood, not once it is counted.
  EXPECT_EQ(Report(file, false),
            (std::vector<std::string>{
                "BLOB blocks not aligned on even block size boundaries, error fixed",
                "Physical BLOB block count not correct, error fixed",
                "Invalid free BLOB block pointer in header, error fixed"}));
  EXPECT_EQ(StoredSize(), 512 + 2 * 512u);
  EXPECT_EQ(file.IOBlocksUsed(), 2);
  EXPECT_EQ(file.GetNextFreeBlockNumber(), 3);  // the chain is empty
  EXPECT_EQ(file.VersionNum(), 6);
  // The cut is already on disk, but the corrected header still waits in memory to be written.
  EXPECT_TRUE(file.HeaderIsDirty());
  EXPECT_TRUE(Report(file, true).empty());
}

// A block size no BLOB file can have is reported and never divided by; the
// free pointer is still tested.
TEST_F(BlobFileCheck, AnUnusableBlockSizeCannotBeFixed) {
  // 18 and 65537 lie just outside the usable range, whose ends, 19 and 65536, the next test
  // covers.
  for (const std::int32_t size : {0, 18, -1, 65537, kMin, kMax}) {
    TStoredTable t = SoundStoredTable();
    t.data.BlobBlockSize = size;
    // 7 is past the ending block 3, so this error is reported whatever the block size.
    t.blob.NextFreeBlock = 7;
    t.blobTail = std::string(100, 'b');
    TBlobFile& file = Open(t);
    const std::string sizeLine =
        "Invalid BLOB block size in table header (" + std::to_string(size) + ")";
    EXPECT_EQ(Report(file, true),
              (std::vector<std::string>{sizeLine, "Invalid free BLOB block pointer in header"}));
    EXPECT_EQ(Report(file, false),
              (std::vector<std::string>{sizeLine + ", error cannot be fixed",
                                        "Invalid free BLOB block pointer in header, error fixed"}));
    // Without a usable size no alignment can be judged, so the 100 odd bytes are neither reported
    // nor cut. The blocks were written as 512 bytes each, the size BlobBytes falls back on.
    EXPECT_EQ(StoredSize(), 512 + 2 * 512 + 100u);
    // The free pointer stays repaired, while the block size is reported again on each pass.
    EXPECT_EQ(Report(file, true), std::vector<std::string>{sizeLine});
  }
}

TEST_F(BlobFileCheck, TheLimitsOfTheBlockSizeWork) {
  for (const std::int32_t size : {19, 65536}) {
    TStoredTable t = SoundStoredTable();
    t.data.BlobBlockSize = size;
    TBlobFile& file = Open(t);
    // A 512-byte header and two blocks: 550 bytes for size 19, 131584 for size 65536.
    EXPECT_EQ(StoredSize(), 512 + 2 * static_cast<std::size_t>(size));
    EXPECT_TRUE(Report(file, true).empty()) << size;
    EXPECT_TRUE(Report(file, false).empty()) << size;
  }
}

TEST_F(BlobFileCheck, AFileOfItsHeaderAloneHasNoBlocks) {
  TStoredTable t = SoundStoredTable();
  t.blocks = 0;
  // Blocks are numbered from 1, so a file without blocks has ending block 1; the 2 set here claims
  // one block that does not exist. The free pointer is 0 and stays valid, which leaves a single
  // line to report.
  t.blob.NextEndingBlock = 2;
  TBlobFile& file = Open(t);
  EXPECT_EQ(Report(file, false),
            std::vector<std::string>{"Physical BLOB block count not correct, error fixed"});
  EXPECT_EQ(file.IOBlocksUsed(), 0);
}

}  // namespace blob_file_check_test
}  // namespace
}  // namespace vortaq
