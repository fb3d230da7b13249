/*
 * Checks TBlockMap, which takes ownership of buffers and finds them by block number, mainly by
 * running the same changes on it and on a std::map of raw pointers. The fixture makes numbered
 * buffers on a file that is never opened, and ExpectSame compares the map with its model by lookup
 * and by walk. One randomized test mixes all the operations; the others pin down slot counts, the
 * largest number and the state after a release. Since the map owns the buffers, a model entry has
 * to go whenever its buffer does.
 */
#include "core/buffers/block_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/buffers/buffered_file.h"
#include "core/engine/data_engine.h"
#include "support/table_fakes.h"

namespace vortaq {
namespace {
namespace block_map_test {

using testing::TFakeTable;

// Just enough of a file to make buffers; never opened.
class TSizedFile : public TBufferedFile {
 public:
  using TBufferedFile::TBufferedFile;
  std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(*this); }
  void BufferError() override { RaiseTableError(VORTAQ_FILECORRUPT); }
  void IncIOBlocksUsed() override {}
  // Fixed answers are enough here: the tests pass the file to the buffers and never ask it for a
  // block.
  std::int32_t GetMaxBuffers() override { return 1; }
  std::int32_t GetIOBlockSize() override { return 8; }
  std::int32_t GetBufferSize() override { return 8; }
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
};

class BlockMap : public ::testing::Test {
 protected:
  // Insert is given no number, so the buffer must carry its own before it goes into a map.
  std::unique_ptr<TBuffer> Make(std::int32_t Number) {
    auto buffer = std::make_unique<TBuffer>(file_);
    buffer->SetNumber(Number);
    return buffer;
  }

  // Every lookup, the size, the largest number and a walk agree with Model.
  void ExpectSame(const TBlockMap& Map, const std::map<std::int32_t, TBuffer*>& Model,
                  std::int32_t Low, std::int32_t High) {
    // A failed ASSERT leaves this helper but not the calling test, which runs on.
    ASSERT_EQ(Map.Size(), Model.size());
    EXPECT_EQ(Map.Empty(), Model.empty());
    EXPECT_EQ(Map.Highest(), Model.empty() ? 0 : Model.rbegin()->first);
    // Counted in 64 bits because High can be INT32_MAX, where a 32-bit counter would overflow on
    // its last increment.
    for (std::int64_t wide = Low; wide <= High; ++wide) {
      const auto n = static_cast<std::int32_t>(wide);
      const auto at = Model.find(n);
      ASSERT_EQ(Map.Find(n), at == Model.end() ? nullptr : at->second) << "block " << n;
    }
    std::map<std::int32_t, TBuffer*> walked;
    // A buffer visited twice fails here, since emplace refuses a number already walked; one missed
    // shows in the comparison below.
    Map.ForEach([&](TBuffer* b) { EXPECT_TRUE(walked.emplace(b->Number(), b).second); });
    EXPECT_EQ(walked, Model);
  }

  // Declared in order of dependence: the table needs the engine, and the file needs both. Maps
  // local to a test are destroyed before any of them.
  TDataEngine engine_;
  TFakeTable table_{engine_};
  TSizedFile file_{table_, &engine_};
};

// Random insertions, renumberings, extractions, erasures, fittings and
// clearings against an ordered map, over ranges of numbers dense enough that
// probe runs collide, wrap around the array's end and close their gaps on
// extraction and renumbering.
TEST_F(BlockMap, FollowsAnOrderedMapThroughRandomChanges) {
  struct Case {
    const char* Name;
    std::int32_t Low;
    std::int32_t Span;  // numbers Low .. Low + Span - 1
    std::uint32_t InsertPercent;
  };
  const Case cases[] = {
      {"a few numbers, mostly held", 1, 24, 70},
      {"many numbers, growing", 1, 3000, 65},
      {"many numbers, shrinking and growing", 1, 600, 50},
      {"numbers near the largest block", INT32_MAX - 199, 200, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBlockMap map;
    std::map<std::int32_t, TBuffer*> model;
    // The fixed seed restarts for each case, so a failing step comes up again on the next run.
    std::uint32_t seed = 2024;
    const auto next = [&seed](std::uint32_t Bound) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the lowest eight are
      // dropped.
      return (seed >> 8) % Bound;
    };
    // Span - 1 is taken first: in the last case Low + Span would be INT32_MAX + 1, while this
    // gives exactly INT32_MAX.
    const std::int32_t high = c.Low + (c.Span - 1);
    for (int step = 0; step < 6000; ++step) {
      const auto n = static_cast<std::int32_t>(
          c.Low + static_cast<std::int32_t>(next(static_cast<std::uint32_t>(c.Span))));
      // Picks are in thousandths. With InsertPercent 70, 0-699 insert, 700-799 renumber, 800-992
      // extract, 993-994 erase by remainder, 995-997 fit and 998-999 clear.
      const std::uint32_t pick = next(1000);
      if (pick < c.InsertPercent * 10) {
        if (model.count(n) != 0) {
          ASSERT_NE(map.Find(n), nullptr);
          continue;
        }
        std::unique_ptr<TBuffer> made = Make(n);
        // The pointer is noted before the move below empties made.
        model[n] = made.get();
        map.Insert(std::move(made));
      } else if (pick < c.InsertPercent * 10 + 100) {
        // A victim reused in place: n's buffer filed under a free number.
        const auto m = static_cast<std::int32_t>(
            c.Low + static_cast<std::int32_t>(next(static_cast<std::uint32_t>(c.Span))));
        const auto at = model.find(n);
        if (at == model.end() || model.count(m) != 0) {
          // Nothing held under n, or not this buffer: refused, unchanged.
          TBuffer* other = model.empty() ? nullptr : model.begin()->second;
          // With n unheld, other is filed under some different number, so Renumber must refuse it.
          // A held n with m taken is skipped without a call.
          if (other != nullptr && at == model.end()) {
            ASSERT_FALSE(map.Renumber(other, n, m));
          }
          continue;
        }
        TBuffer* buffer = at->second;
        ASSERT_TRUE(map.Renumber(buffer, n, m));
        // Renumber is called while the buffer still carries n; its own number follows, because
        // ExpectSame reads Number() during the walk.
        buffer->SetNumber(m);
        model.erase(at);
        model[m] = buffer;
      } else if (pick < 993) {
        std::unique_ptr<TBuffer> taken = map.Extract(n);
        const auto at = model.find(n);
        ASSERT_EQ(taken.get(), at == model.end() ? nullptr : at->second) << "block " << n;
        if (at != model.end()) model.erase(at);
      } else if (pick < 995) {
        // Drops every block whose number has n's remainder by 5.
        const auto gone = [n](std::int32_t m) { return m % 5 == n % 5; };
        map.EraseIf([&](const TBuffer* b) { return gone(b->Number()); });
        // The erased buffers' pointers are stale by now, so the model is pruned by key without
        // touching them.
        std::erase_if(model, [&](const auto& held) { return gone(held.first); });
      } else if (pick < 998) {
        // Asks for room for half of what is held; no block may be lost, and the half-full limit
        // below must still hold.
        map.Fit(model.size() / 2);
      } else {
        map.Clear();
        model.clear();
      }
      // A full comparison looks up the whole range, up to 3000 numbers, so it is made only now and
      // then and once more after the loop.
      if (step % 97 == 0) ExpectSame(map, model, c.Low, high);
      // The array is never more than half full.
      ASSERT_LE(map.Size() * 2, map.SlotCount());
    }
    ExpectSame(map, model, c.Low, high);
  }
}

TEST_F(BlockMap, PuttingBackAnExtractedBufferKeepsTheArray) {
  TBlockMap map;
  for (std::int32_t n = 1; n <= 8; ++n) map.Insert(Make(n));
  const std::size_t slots = map.SlotCount();
  for (std::int32_t n = 1; n <= 8; ++n) {
    std::unique_ptr<TBuffer> taken = map.Extract(n);
    TBuffer* buffer = taken.get();
    taken->SetNumber(n + 100);
    // Seven buffers are held at this point, so the eighth returns to a count the array already had
    // room for and must not make it grow.
    map.Insert(std::move(taken));
    EXPECT_EQ(map.Find(n + 100), buffer);
    EXPECT_EQ(map.Find(n), nullptr);
    EXPECT_EQ(map.SlotCount(), slots);
  }
  EXPECT_EQ(map.Highest(), 108);
}

TEST_F(BlockMap, TheLargestNumberIsRecountedOnlyAfterItLeaves) {
  TBlockMap map;
  EXPECT_EQ(map.Highest(), 0);
  for (const std::int32_t n : {5, 9, 2, 7}) map.Insert(Make(n));
  EXPECT_EQ(map.Highest(), 9);
  map.Extract(2);
  EXPECT_EQ(map.Highest(), 9);
  // The returned buffer is dropped at once; of 5 and 7, still held, 7 becomes the largest.
  map.Extract(9);
  EXPECT_EQ(map.Highest(), 7);
  map.Extract(42);  // not held: nothing changes
  EXPECT_EQ(map.Highest(), 7);
  map.Clear();
  EXPECT_EQ(map.Highest(), 0);
  EXPECT_EQ(map.Find(5), nullptr);
}

TEST_F(BlockMap, FittingGivesBackSlotsOnlyWhenFarTooMany) {
  TBlockMap map;
  for (std::int32_t n = 1; n <= 1000; ++n) map.Insert(Make(n));
  const std::size_t grown = map.SlotCount();
  for (std::int32_t n = 1; n <= 990; ++n) map.Extract(n);
  // Fit goes by the count it is given, not by the 10 buffers held: at most half full, 600 need at
  // least 1200 slots.
  map.Fit(600);  // 600 buffers still need most of the array
  EXPECT_EQ(map.SlotCount(), grown);
  map.Fit(10);
  EXPECT_LT(map.SlotCount(), grown);
  for (std::int32_t n = 991; n <= 1000; ++n) EXPECT_NE(map.Find(n), nullptr) << n;
  EXPECT_EQ(map.Size(), 10u);
}

TEST_F(BlockMap, AReleasedMapHoldsNoSlotsAndFillsAgainAsANewOne) {
  TBlockMap map;
  for (std::int32_t n = 1; n <= 1000; ++n) map.Insert(Make(n));
  const std::size_t grown = map.SlotCount();
  map.Release();
  EXPECT_EQ(map.SlotCount(), 0u);
  EXPECT_EQ(map.Size(), 0u);
  // Lookup and extraction must also cope with having no array at all.
  EXPECT_EQ(map.Find(5), nullptr);
  EXPECT_EQ(map.Extract(5), nullptr);
  std::map<std::int32_t, TBuffer*> model;
  for (std::int32_t n : {7, 3, 900, 12}) {
    auto buffer = Make(n);
    model[n] = buffer.get();
    map.Insert(std::move(buffer));
  }
  // The range spans all the numbers held before the release, so a leftover entry would be found.
  ExpectSame(map, model, 1, 1000);
  EXPECT_LT(map.SlotCount(), grown);
}

}  // namespace block_map_test
}  // namespace
}  // namespace vortaq
