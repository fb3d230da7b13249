#include "core/buffers/buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/buffers/buffered_file.h"
#include "core/engine/data_engine.h"
#include "support/table_fakes.h"

namespace vortaq {
namespace {
namespace buffer_test {

using testing::TFakeTable;

// Just enough of a file to size its buffers; never opened.
class TSizedFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }
  void BufferError() override { RaiseTableError(VORTAQ_FILECORRUPT); }
  void IncIOBlocksUsed() override {}
  std::int32_t GetMaxBuffers() override { return 1; }
  std::int32_t GetIOBlockSize() override { return size; }
  std::int32_t GetBufferSize() override { return size; }
  std::int64_t GetHeaderSize() override { return 0; }
  std::int32_t GetIOBlocksUsed() override { return 0; }
  std::int32_t GetLastUpdateStamp() override { return 0; }
  std::uint8_t GetMRUBuffers() override { return 1; }
  std::uint8_t GetBufferExpand() override { return 1; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  bool CheckForChanges() override { return false; }
  void CheckHeader() override {}
  bool RepairHeader(TReadingCursor*, bool) override { return true; }

  std::int32_t size = 16;
};

class Buffer : public ::testing::Test {
 protected:
  std::string Image(const TBuffer& b) const {
    return std::string(reinterpret_cast<const char*>(b.Buffer()),
                       static_cast<std::size_t>(b.Size()));
  }

  TDataEngine engine_;
  TFakeTable table_{engine_};
  TSizedFile file_{table_, &engine_};
};

TEST_F(Buffer, ANewBufferHasTheFilesSizeZeroedAndClean) {
  TBuffer b(file_);
  EXPECT_EQ(b.Size(), 16);
  EXPECT_EQ(b.BufferSize(), 16);
  EXPECT_EQ(Image(b), std::string(16, '\0'));
  EXPECT_FALSE(b.IsDirty());
  EXPECT_EQ(b.UseCount(), 0);
  EXPECT_EQ(&b.BufferedFile(), &file_);
}

TEST_F(Buffer, TheAllocationGrowsButNeverShrinks) {
  TBuffer b(file_);
  b.CopyBuffer("0123456789abcdef");
  b.SetSize(4);
  EXPECT_EQ(b.Size(), 4);
  EXPECT_EQ(b.BufferSize(), 16);
  b.SetSize(24);
  EXPECT_EQ(b.BufferSize(), 24);
  EXPECT_EQ(Image(b), std::string("0123456789abcdef") + std::string(8, '\0'));
  b.Initialize(0);  // zero-fills the whole allocation
  b.SetSize(24);
  EXPECT_EQ(Image(b), std::string(24, '\0'));
  // A small step grows the allocation by half: the bytes held are kept and
  // every byte beyond them, up to the end of the allocation, is zero.
  b.CopyBuffer("ABCDEFGHIJKLMNOPQRSTUVWX");
  b.SetSize(26);
  EXPECT_EQ(b.BufferSize(), 36);
  b.SetSize(36);
  EXPECT_EQ(Image(b), std::string("ABCDEFGHIJKLMNOPQRSTUVWX") + std::string(12, '\0'));
}

// Room taken ahead keeps the bytes and the used size; the sizes up to it
// then take no new allocation, and every byte they show past the old ones
// is zero.
TEST_F(Buffer, RoomTakenAheadServesTheGrowthToIt) {
  TBuffer b(file_);
  b.CopyBuffer("0123456789abcdef");
  b.SetSize(10);
  b.Reserve(8);  // less than it holds: nothing changes
  EXPECT_EQ(b.BufferSize(), 16);
  b.Reserve(64);
  EXPECT_EQ(b.BufferSize(), 64);
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(Image(b), "0123456789");
  const std::uint8_t* room = b.Buffer();
  for (const std::int32_t size : {17, 33, 64}) {
    b.SetSize(size);
    EXPECT_EQ(b.Buffer(), room) << size;
  }
  EXPECT_EQ(Image(b), std::string("0123456789abcdef") + std::string(48, '\0'));
}

// Room taken for bytes written before they are used keeps the used ones
// and serves the growth to it without moving again.
TEST_F(Buffer, RoomForOverwriteKeepsTheBytesInUse) {
  TBuffer b(file_);
  b.CopyBuffer("0123456789abcdef");
  b.SetSize(10);
  b.ReserveForOverwrite(8);  // less than it holds: nothing changes
  EXPECT_EQ(b.BufferSize(), 16);
  b.ReserveForOverwrite(64);
  EXPECT_EQ(b.BufferSize(), 64);
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(Image(b), "0123456789");
  const std::uint8_t* room = b.Buffer();
  b.SetSize(64);
  EXPECT_EQ(b.Buffer(), room);
  std::memcpy(b.Buffer() + 10, std::string(54, 'z').data(), 54);
  EXPECT_EQ(Image(b), "0123456789" + std::string(54, 'z'));
}

TEST_F(Buffer, CopiesMoveSizeBytesAndTheDirtyFlag) {
  TBuffer a(file_);
  a.CopyBuffer("ABCDEFGHIJKLMNOP");
  EXPECT_TRUE(a.IsDirty());
  a.SetNumber(7);
  char out[16];
  a.CopyToBuffer(out);
  EXPECT_EQ(std::string(out, 16), "ABCDEFGHIJKLMNOP");

  TBuffer small(file_);
  small.SetSize(4);
  small.Copy(a);  // min of both sizes
  EXPECT_EQ(small.Number(), 7);
  EXPECT_TRUE(small.IsDirty());
  small.SetSize(16);
  EXPECT_EQ(Image(small), std::string("ABCD") + std::string(12, '\0'));

  EXPECT_TRUE(a.IsEqualToBuffer("ABCDEFGHIJKLMNOP"));
  EXPECT_FALSE(a.IsEqualToBuffer("ABCDEFGHIJKLMNOX"));
  EXPECT_FALSE(a.IsEqualTo(small));
  small.Copy(a);
  EXPECT_TRUE(a.IsEqualTo(small));
}

TEST_F(Buffer, ReadAndWriteMoveTheFilesBlockSizeAndCleanTheBuffer) {
  TBuffer b(file_);
  std::uint8_t block[16];
  std::memcpy(block, "abcdefghijklmnop", 16);
  b.SetIsDirty(true);
  b.Read(block);
  EXPECT_FALSE(b.IsDirty());
  EXPECT_EQ(Image(b), "abcdefghijklmnop");
  b.SetIsDirty(true);
  std::uint8_t out[16] = {};
  b.Write(out);
  EXPECT_FALSE(b.IsDirty());
  EXPECT_EQ(std::memcmp(out, block, 16), 0);

  // A block size that grew under the buffer: the image grows with it, and
  // what the image never held is written as zeros.
  TBuffer older(file_);
  older.CopyBuffer("0123456789abcdef");
  file_.size = 24;
  std::uint8_t wide[24];
  std::memset(wide, 0xFF, sizeof wide);
  older.Write(wide);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wide), 24),
            std::string("0123456789abcdef") + std::string(8, '\0'));
  std::memset(wide, 'r', sizeof wide);
  older.Read(wide);
  EXPECT_EQ(older.BufferSize(), 24);
  EXPECT_EQ(Image(older), std::string(24, 'r'));
}

TEST_F(Buffer, UseCountsNeverGoBelowZero) {
  TBuffer b(file_);
  b.IncUseCount();
  b.IncUseCount();
  b.DecUseCount();
  EXPECT_EQ(b.UseCount(), 1);
  b.DecUseCount();
  b.DecUseCount();
  EXPECT_EQ(b.UseCount(), 0);
  b.IncUseCount();
  b.ClearUseCount();
  EXPECT_EQ(b.UseCount(), 0);
}

// A copy of a page is known to be current by an equal stamp, so every
// change must take a stamp no buffer of any thread has had.
TEST_F(Buffer, EveryChangeTakesAStampNoBufferOfAnyThreadHadBefore) {
  using TChange = void (*)(TBuffer&);
  struct TCase {
    const char* Name;
    TChange Change;
  };
  static const TCase cases[] = {
      {"made", [](TBuffer&) {}},
      {"dirtied", [](TBuffer& b) { b.SetIsDirty(true); }},
      {"cleaned", [](TBuffer& b) { b.SetIsDirty(false); }},
      {"renumbered", [](TBuffer& b) { b.SetNumber(b.Number() + 1); }},
      {"initialized", [](TBuffer& b) { b.Initialize(0); }},
      {"filled", [](TBuffer& b) { b.CopyBuffer("0123456789abcdef"); }},
      {"read",
       [](TBuffer& b) {
         std::uint8_t block[16] = {};
         b.Read(block);
       }},
  };
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;  // several of each thread's blocks of stamps
  std::vector<std::vector<std::uint64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &seen] {
      TBuffer b(file_);
      for (int round = 0; round < kRounds; ++round) {
        for (const TCase& c : cases) {
          const std::uint64_t before = b.ChangeStamp();
          c.Change(b);
          if (c.Change != cases[0].Change && b.ChangeStamp() == before) {
            ADD_FAILURE() << c.Name << " kept the stamp";
          }
          seen[static_cast<std::size_t>(t)].push_back(b.ChangeStamp());
        }
        TBuffer fresh(file_);
        seen[static_cast<std::size_t>(t)].push_back(fresh.ChangeStamp());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  std::size_t taken = 0;
  for (const auto& stamps : seen) {
    // Within a thread, a stamp repeats only when nothing changed (made).
    std::set<std::uint64_t> own(stamps.begin(), stamps.end());
    // The first stamp, then one per change (all cases but "made") and one
    // per fresh buffer in every round.
    EXPECT_EQ(own.size(), 1 + std::size_t{kRounds} * ((std::size(cases) - 1) + 1));
    all.insert(own.begin(), own.end());
    taken += own.size();
  }
  EXPECT_EQ(all.size(), taken) << "a stamp was handed to two threads";
  EXPECT_EQ(all.count(0), 0u);
}

}  // namespace buffer_test
}  // namespace
}  // namespace vortaq
