/*
 * Checks TMemoryFile, a file kept in blocks of memory, directly and without a registry or engine.
 * The fixture creates one file and holds its first handle; Put() and Get() seek that handle before
 * they write or read, so it carries a position from call to call. The tests cover handles,
 * positions, block storage, cuts and extensions, byte-range locks and the section lock. A
 * recurring rule is that bytes not written since the last cut read as zeros, whichever way the
 * file grew over them.
 */
#include "core/files/memory_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "files_test_support.h"

namespace vortaq {
namespace {
namespace memory_file_test {

using testing::Pattern;

constexpr std::int64_t kBlock = TMemoryFile::kBlockSize;

class MemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = file_.CreateNew();
    ASSERT_EQ(handle_, 1);
  }

  std::int32_t Put(std::int64_t at, std::string_view bytes) {
    file_.Seek(handle_, at, kSeekFromStart);
    return file_.Write(handle_, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  // The buffer starts as 0x55, so bytes that a read claims to deliver but does not fill cannot
  // pass for zeros. The result is cut to the count actually read.
  std::string Get(std::int64_t at, std::int32_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\x55');
    file_.Seek(handle_, at, kSeekFromStart);
    const std::int32_t n = file_.Read(handle_, bytes.data(), count);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  TMemoryFile file_{nullptr};
  std::int32_t handle_ = 0;
};

TEST_F(MemoryFile, HandlesAreNumberedOnceAndNeverReused) {
  EXPECT_EQ(file_.Open(), 2);
  EXPECT_EQ(file_.Open(), 3);
  EXPECT_EQ(file_.UseCount(), 3);
  file_.Close(2);
  EXPECT_EQ(file_.UseCount(), 2);
  // Number 2 is free again but not given out, so an old handle cannot reach a file opened later.
  // Handles 1, 3 and 4 are now open, which the stray closes below must not change.
  EXPECT_EQ(file_.Open(), 4);
  file_.Close(2);  // already closed: ignored
  file_.Close(0);
  EXPECT_EQ(file_.UseCount(), 3);
}

TEST_F(MemoryFile, UnknownHandleReadsWritesAndSeeksNothing) {
  ASSERT_EQ(Put(0, "abc"), 3);
  char buffer[4] = {};
  // An unknown handle yields 0 rather than an error code, and the checks below show that neither
  // the content nor the size was touched.
  EXPECT_EQ(file_.Read(9, buffer, 3), 0);
  EXPECT_EQ(file_.Write(9, "xyz", 3), 0);
  EXPECT_EQ(file_.Seek(9, 1, kSeekFromStart), 0);
  EXPECT_EQ(file_.GetFileSize(), 3);
  EXPECT_EQ(Get(0, 3), "abc");
}

TEST_F(MemoryFile, ReadsStopAtTheEnd) {
  ASSERT_EQ(Put(0, "0123456789"), 10);
  EXPECT_EQ(Get(10, 4), "");      // at the end
  EXPECT_EQ(Get(6, 10), "6789");  // across the end: only what is there
  // The read asked for 10 bytes from 6 and got 4, so the position moved to 10 and not to 16.
  EXPECT_EQ(file_.Seek(handle_, 0, kSeekFromCurrent), 10);
  EXPECT_EQ(Get(11, 4), "");  // past the end
  // A seek before the start is accepted; it is the read from there that delivers nothing.
  file_.Seek(handle_, -1, kSeekFromStart);
  char c;
  EXPECT_EQ(file_.Read(handle_, &c, 1), 0);  // before the start
}

TEST_F(MemoryFile, SeekFromTheEndCountsBackwards) {
  ASSERT_EQ(Put(0, "0123456789"), 10);
  EXPECT_EQ(file_.Seek(handle_, -3, kSeekFromEnd), 7);
  char bytes[3];
  ASSERT_EQ(file_.Read(handle_, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "789");
  // The read of 3 bytes from 7 ended at 10, and two back from there is 8.
  EXPECT_EQ(file_.Seek(handle_, -2, kSeekFromCurrent), 8);
  EXPECT_EQ(file_.Seek(handle_, 0, 7), -1);  // no such origin
  // Adding to position 8 would overflow 64 bits. Both refused seeks leave the position at 8, as
  // the last line shows.
  EXPECT_EQ(file_.Seek(handle_, INT64_MAX, kSeekFromCurrent), -1);
  EXPECT_EQ(file_.Seek(handle_, 0, kSeekFromCurrent), 8);
}

TEST_F(MemoryFile, DataCrossesBlockBoundaries) {
  const std::string bytes = Pattern(3 * kBlock + 123);
  ASSERT_EQ(Put(0, bytes), static_cast<std::int32_t>(bytes.size()));
  // The 123 bytes after three full blocks take a fourth one.
  EXPECT_EQ(file_.FileBufferSize(), 4 * kBlock);
  EXPECT_EQ(Get(0, static_cast<std::int32_t>(bytes.size())), bytes);
  EXPECT_EQ(Get(kBlock - 5, 10), bytes.substr(kBlock - 5, 10));
  // Starts on the last byte of the second block, covers the whole third and ends on the first byte
  // of the fourth, so one read crosses two boundaries.
  EXPECT_EQ(Get(2 * kBlock - 1, static_cast<std::int32_t>(kBlock + 2)),
            bytes.substr(2 * kBlock - 1, kBlock + 2));
}

TEST_F(MemoryFile, ZeroByteWriteCutsOrExtendsAtThePosition) {
  ASSERT_EQ(Put(0, Pattern(1000)), 1000);
  file_.Seek(handle_, 300, kSeekFromStart);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetFileSize(), 300);
  // Extending past the end gives zeros, also in the block the cut left.
  file_.Seek(handle_, 3 * kBlock, kSeekFromStart);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetFileSize(), 3 * kBlock);
  // The end falls exactly on a boundary, so no further block is allocated.
  EXPECT_EQ(file_.FileBufferSize(), 3 * kBlock);
  EXPECT_EQ(Get(0, 300), Pattern(1000).substr(0, 300));
  // These positions held pattern bytes before the cut; they must not come back when the file grows
  // over them.
  EXPECT_EQ(Get(300, 700), std::string(700, '\0'));
  EXPECT_EQ(Get(3 * kBlock - 10, 10), std::string(10, '\0'));
}

TEST_F(MemoryFile, WritePastTheEndLeavesZerosInTheGap) {
  ASSERT_EQ(Put(0, Pattern(500)), 500);
  file_.Seek(handle_, 100, kSeekFromStart);
  ASSERT_EQ(file_.Write(handle_, nullptr, 0), 0);
  // The cut left 100 bytes and this write starts at 400, so bytes 100 to 399 are a gap that partly
  // held old data.
  ASSERT_EQ(Put(400, "tail"), 4);
  EXPECT_EQ(file_.GetFileSize(), 404);
  EXPECT_EQ(Get(100, 300), std::string(300, '\0'));
  EXPECT_EQ(Get(400, 4), "tail");
}

// Writes and cuts of a file whose block memory grows piece by piece (and,
// for comparison, whole), each read back whole against a plain string:
// bytes past a block's memory, or cut off and grown over again, are zeros.
TEST_F(MemoryFile, BlocksGrowingWithTheirBytesReadAsWholeBlocks) {
  struct Step {
    std::int64_t at;
    std::int64_t length;  // 0: cut at `at`
  };
  // In the fourth script, for example, 9000 bytes are cut to 2000 and 4 bytes are written at
  // 12000. The file ends at 12004, and bytes 2000 to 11999 must be zeros.
  const std::vector<std::vector<Step>> scripts = {
      {{0, 100}, {100, 5000}, {5100, 3000}},         // one block, grown twice
      {{0, 10}, {40000, 20}},                         // far into the first block
      {{kBlock - 3, 6}, {kBlock + 9000, 1}},          // across a boundary, then far
      {{0, 9000}, {2000, 0}, {12000, 4}},             // cut inside the memory, grown past it
      {{0, 5000}, {0, 0}, {3000, 7}},                 // cut to nothing, written again
      {{0, 3 * kBlock}, {kBlock + 5, 0}, {2 * kBlock + 1, 2}},  // whole blocks, cut, regrown
  };
  for (const bool growing : {true, false}) {
    // The setting is static and not tied to one file, so it is chosen before the files of a round
    // are created.
    TMemoryFile::SetGrowingBlocks(growing);
    int number = 0;
    for (const std::vector<Step>& script : scripts) {
      ++number;
      TMemoryFile file(nullptr);
      const std::int32_t handle = file.CreateNew();
      std::string model;
      for (const Step& step : script) {
        file.Seek(handle, step.at, kSeekFromStart);
        if (step.length == 0) {
          ASSERT_EQ(file.Write(handle, nullptr, 0), 0);
          // A resize shortens or zero-fills the string just as the cut does to the file, so one
          // call models both directions.
          model.resize(static_cast<std::size_t>(step.at));
          continue;
        }
        const std::string bytes =
            Pattern(static_cast<std::size_t>(step.length), static_cast<std::uint32_t>(number));
        ASSERT_EQ(file.Write(handle, bytes.data(), static_cast<std::int32_t>(bytes.size())),
                  static_cast<std::int32_t>(bytes.size()));
        const auto end = static_cast<std::size_t>(step.at + step.length);
        // Growing the model first fills the gap before a far write with zeros; the replace then
        // puts the bytes in.
        if (model.size() < end) model.resize(end, '\0');
        model.replace(static_cast<std::size_t>(step.at), bytes.size(), bytes);
      }
      ASSERT_EQ(file.GetFileSize(), static_cast<std::int64_t>(model.size()));
      // Asking for 16 bytes more than the file holds also checks that the read stops at its end.
      std::string read(model.size() + 16, '\x55');
      file.Seek(handle, 0, kSeekFromStart);
      ASSERT_EQ(file.Read(handle, read.data(), static_cast<std::int32_t>(read.size())),
                static_cast<std::int32_t>(model.size()));
      read.resize(model.size());
      EXPECT_TRUE(read == model) << "script " << number << (growing ? " growing" : " whole");
      // A later extension past the end reads zeros up to it.
      file.Seek(handle, static_cast<std::int64_t>(model.size()) + 700, kSeekFromStart);
      ASSERT_EQ(file.Write(handle, nullptr, 0), 0);
      // The filler is not zero, so the comparison fails if the read leaves any of it in place.
      std::string gap(700, '\x55');
      file.Seek(handle, static_cast<std::int64_t>(model.size()), kSeekFromStart);
      ASSERT_EQ(file.Read(handle, gap.data(), 700), 700);
      EXPECT_EQ(gap, std::string(700, '\0')) << "script " << number;
    }
  }
  // Leaves growing blocks switched on for tests that run later in this process.
  TMemoryFile::SetGrowingBlocks(true);
}

TEST_F(MemoryFile, CutToZeroFreesTheBlocks) {
  ASSERT_EQ(Put(0, Pattern(2 * kBlock)), 2 * kBlock);
  file_.Seek(handle_, 0, kSeekFromStart);
  ASSERT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetFileSize(), 0);
  EXPECT_EQ(file_.FileBufferSize(), 0);
}

TEST_F(MemoryFile, PositionsBeyondFourGigabytes) {
  // Position 5 GiB + 7 does not fit in 32 bits, so a shortened offset would land in the wrong
  // place.
  const std::int64_t far = (std::int64_t{5} << 30) + 7;
  ASSERT_EQ(Put(far, "far away"), 8);
  EXPECT_EQ(file_.GetFileSize(), far + 8);
  EXPECT_EQ(Get(far, 8), "far away");
  EXPECT_EQ(Get(far - 4, 4), std::string(4, '\0'));
  EXPECT_EQ(file_.Seek(handle_, -8, kSeekFromEnd), far);
  ASSERT_EQ(Put(1, "near"), 4);
  // Bytes 0 and 5 were never written and read as zeros. The explicit length is needed because the
  // text begins with a zero byte.
  EXPECT_EQ(Get(0, 6), std::string("\0near\0", 6));
}

TEST_F(MemoryFile, RefusedWritesChangeNothing) {
  ASSERT_EQ(Put(0, "keep"), 4);
  EXPECT_EQ(Put(TMemoryFile::kMaxFileSize, "x"), 0);  // past the largest in-memory file
  EXPECT_EQ(Put(-5, "x"), 0);                         // before the start
  file_.Seek(handle_, INT64_MAX, kSeekFromStart);
  // The end of this write would lie beyond the largest 64-bit value, so it must be refused before
  // the sum is used.
  EXPECT_EQ(file_.Write(handle_, "xy", 2), 0);  // past 64 bits
  // A cut that works returns 0, so a refused one needs -1 to be told apart. Refused writes of data
  // return 0 bytes instead.
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), -1);
  file_.Seek(handle_, -1, kSeekFromStart);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), -1);
  EXPECT_EQ(file_.GetFileSize(), 4);
  EXPECT_EQ(Get(0, 4), "keep");
}

TEST_F(MemoryFile, ResizeRoundsUpToBlocksAndNeverShrinks) {
  struct Case {
    std::int64_t request, allocated;
  };
  // The cases run in order on one file, each starting from the allocation before it. A request for
  // 10 bytes therefore keeps the two blocks already there, while 0 or a negative size gives back
  // all of them.
  const Case cases[] = {{1, kBlock},      {kBlock, kBlock}, {kBlock + 1, 2 * kBlock},
                        {10, 2 * kBlock}, {0, 0},           {5 * kBlock - 1, 5 * kBlock},
                        {-1, 0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(file_.ResizeFileBuffer(c.request));
    EXPECT_EQ(file_.FileBufferSize(), c.allocated) << c.request;
  }
}

TEST_F(MemoryFile, ContentOutlivesTheLastCloseUntilCreateNew) {
  ASSERT_EQ(Put(0, "kept"), 4);
  file_.Close(handle_);
  EXPECT_EQ(file_.UseCount(), 0);
  const std::int32_t again = file_.Open();
  ASSERT_EQ(again, 2);
  // The new handle starts at position 0, so no seek is needed before the read.
  char bytes[4];
  ASSERT_EQ(file_.Read(again, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "kept");
  file_.Close(again);
  // Creating anew empties the file but goes on numbering handles, so the result is 3 and not 1.
  EXPECT_EQ(file_.CreateNew(), 3);
  EXPECT_EQ(file_.GetFileSize(), 0);
  EXPECT_EQ(file_.FileBufferSize(), 0);
}

TEST_F(MemoryFile, HandlesKeepTheirOwnPositions) {
  ASSERT_EQ(Put(0, "abcdef"), 6);
  const std::int32_t other = file_.Open();
  file_.Seek(handle_, 4, kSeekFromStart);
  char a[2], b[2];
  // The other handle was opened after the write and starts at 0; moving the first one to 4 must
  // not move it too.
  ASSERT_EQ(file_.Read(other, b, 2), 2);
  ASSERT_EQ(file_.Read(handle_, a, 2), 2);
  EXPECT_EQ(std::string(a, 2), "ef");
  EXPECT_EQ(std::string(b, 2), "ab");
}

struct LockCase {
  std::int64_t offset, length;
  bool granted;  // against a lock of [100, 110)
};

// Ranges are half open: 90+10 ends at 100 and 110+5 starts at 110, so both only touch the lock.
// Empty and negative ranges are refused. The last byte may be the largest 64-bit value, so
// INT64_MAX - 1 with length 2 is granted and INT64_MAX with length 2 is not.
const LockCase kAgainst100To110[] = {
    {100, 10, false},     {95, 10, false},       {105, 2, false}, {109, 5, false},
    {90, 100, false},     {99, 2, false},        {90, 10, true},  {110, 5, true},
    {0, 100, true},       {110, 1, true},        {0, 101, false}, {109, 1, false},
    {100, 1, false},      {0, 0, false},         {-1, 5, false},  {INT64_MAX - 1, 2, true},
    {INT64_MAX, 1, true}, {INT64_MAX, 2, false},
};

TEST_F(MemoryFile, LocksRefuseAnyOverlapAndGrantAdjacentRanges) {
  for (const LockCase& c : kAgainst100To110) {
    ASSERT_TRUE(file_.Lock(100, 10));
    EXPECT_EQ(file_.Lock(c.offset, c.length), c.granted) << c.offset << "+" << c.length;
    // A granted range is released again so that the next case meets only the lock of 100 to 109.
    if (c.granted) {
      EXPECT_TRUE(file_.Unlock(c.offset, c.length));
    }
    ASSERT_TRUE(file_.Unlock(100, 10));
  }
}

TEST_F(MemoryFile, UnlockNamesALockByItsStart) {
  EXPECT_FALSE(file_.Unlock(5, 1));  // never locked
  ASSERT_TRUE(file_.Lock(10, 5));
  EXPECT_FALSE(file_.Unlock(11, 4));
  // Giving length 1 releases all five bytes, as the full range can be locked again below.
  EXPECT_TRUE(file_.Unlock(10, 1));  // the length is not compared
  EXPECT_FALSE(file_.Unlock(10, 5));
  EXPECT_TRUE(file_.Lock(10, 5));
}

TEST_F(MemoryFile, ManyLocksStaySortedAndSeparate) {
  // Every other byte of 20000, locked in a scattered order (past the
  // list's first capacity and one growth step).
  constexpr std::int64_t kCount = 10000;
  for (std::int64_t i = 0; i < kCount; ++i) {
    // 7919 shares no factor with 10000, so the product visits each slot exactly once, out of
    // order.
    const std::int64_t slot = (i * 7919) % kCount;
    ASSERT_TRUE(file_.Lock(2 * slot, 1)) << slot;
  }
  for (std::int64_t slot = 0; slot < kCount; slot += 997) {
    EXPECT_FALSE(file_.Lock(2 * slot, 1));
    // The odd byte between two locks is free, but a range of two bytes from the even one meets an
    // existing lock.
    EXPECT_TRUE(file_.Lock(2 * slot + 1, 1));
    EXPECT_FALSE(file_.Lock(2 * slot, 2));
    EXPECT_TRUE(file_.Unlock(2 * slot + 1, 1));
  }
  for (std::int64_t slot = 0; slot < kCount; ++slot) ASSERT_TRUE(file_.Unlock(2 * slot, 1));
  // One lock over bytes 0 to 19998 covers every slot, so it is granted only if no lock was left
  // behind.
  EXPECT_TRUE(file_.Lock(0, 2 * kCount - 1));
}

TEST_F(MemoryFile, SectionLockMakesSeekAndWriteOneStep) {
  // Each thread writes its own records at positions it seeks to; with the
  // section lock around each pair no record lands at another's position.
  constexpr int kThreads = 4, kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const std::int32_t h = file_.Open();
      for (int r = 0; r < kRecords; ++r) {
        // The numbers run from 0 to 799 without overlap between threads. Each is also the value
        // stored at four times itself, so a misplaced write shows up as a wrong number.
        const std::uint32_t record = static_cast<std::uint32_t>(t * kRecords + r);
        // The lock has to span both calls, since the write depends on the position set by the
        // seek.
        file_.LockFileSection();
        file_.Seek(h, static_cast<std::int64_t>(record) * 4, kSeekFromStart);
        file_.Write(h, &record, 4);
        file_.UnlockFileSection();
      }
      file_.Close(h);
    });
  }
  // The threads must have finished before the file is read back, and before the fixture they use
  // is destroyed.
  for (auto& thread : threads) thread.join();
  for (std::uint32_t record = 0; record < kThreads * kRecords; ++record) {
    std::uint32_t stored = 0;
    file_.Seek(handle_, static_cast<std::int64_t>(record) * 4, kSeekFromStart);
    ASSERT_EQ(file_.Read(handle_, &stored, 4), 4);
    EXPECT_EQ(stored, record);
  }
}

}  // namespace memory_file_test
}  // namespace
}  // namespace vortaq
