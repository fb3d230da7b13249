#include "core/buffers/shared_block_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/files/base_file.h"
#include "core/files/engine_file.h"
#include "files/files_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace shared_block_cache_test {

using testing::Pattern;
using testing::TempFolder;

constexpr std::int32_t kChunk = TSharedBlockCache::kChunkBytes;

class SharedBlockCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    cache.SetBudget(std::int64_t{64} * kChunk * 16);
  }

  std::unique_ptr<TEngineFile> Made(const std::string& content) {
    auto file = std::make_unique<TEngineFile>(&engine);
    file->SetFileName(folder.Engine("t.dat"));
    file->CreateFile();
    file->Write(content.data(), static_cast<std::int32_t>(content.size()));
    return file;
  }

  std::string Read(TEngineFile& File, std::uint64_t Lineage, std::int64_t Position,
                   std::int32_t Count) {
    std::string bytes(static_cast<std::size_t>(Count), '\0');
    const std::int32_t got =
        cache.ReadAt(*File.BaseFile(), File.Handle(), Lineage, Position, bytes.data(), Count);
    bytes.resize(static_cast<std::size_t>(std::max(got, 0)));
    return bytes;
  }

  TempFolder folder;
  TDataEngine engine;
  TSharedBlockCache cache;
};

// Reads across chunks give the file's bytes, cut at its end, and a second
// read of the same bytes is served without the file; a write growing the
// file, from its end or past it, leaves no short chunk behind.
TEST_F(SharedBlockCache, ReadsGiveTheFilesBytesAndAreKeptForTheNextReader) {
  std::string content = Pattern(5 * kChunk + 1234);
  auto file = Made(content);
  struct TCase {
    std::int64_t Position;
    std::int32_t Count;
  };
  for (const TCase c : {TCase{0, 100}, TCase{kChunk - 10, 20}, TCase{100, 3 * kChunk + 7},
                        TCase{5 * kChunk, 1234}, TCase{5 * kChunk + 1000, 5000},
                        TCase{6 * kChunk, 10}}) {
    const std::string expected =
        c.Position < static_cast<std::int64_t>(content.size())
            ? content.substr(static_cast<std::size_t>(c.Position), static_cast<std::size_t>(c.Count))
            : std::string();
    EXPECT_EQ(Read(*file, 7, c.Position, c.Count), expected) << c.Position << " " << c.Count;
  }
  EXPECT_EQ(Read(*file, 7, 0, static_cast<std::int32_t>(content.size())), content);
  const std::uint64_t misses = cache.Misses();
  EXPECT_EQ(Read(*file, 7, 0, static_cast<std::int32_t>(content.size())), content);
  EXPECT_EQ(Read(*file, 7, 3 * kChunk - 5, 10), content.substr(3 * kChunk - 5, 10));
  EXPECT_EQ(cache.Misses(), misses);
  EXPECT_GT(cache.Hits(), 0u);

  // The file grown by this process: its short last chunk is not served.
  const std::string more = Pattern(3 * kChunk, 4);
  for (const std::int64_t at : {std::int64_t{5} * kChunk + 1234, std::int64_t{9} * kChunk}) {
    file->Seek(at, kSeekFromStart);
    file->Write(more.data(), static_cast<std::int32_t>(more.size()));
    std::string grown(static_cast<std::size_t>(at), '\0');
    grown.replace(0, std::min(content.size(), grown.size()), content.substr(0, grown.size()));
    content = grown + more;
    EXPECT_EQ(Read(*file, 7, 0, static_cast<std::int32_t>(content.size())), content) << at;
  }
}

// A write of this process through the file's shared object drops the
// chunks it touches and keeps the others; a cut drops every chunk; another
// lineage does not take the chunks read under the old one.
TEST_F(SharedBlockCache, AWriteOrAnotherLineageIsNeverAnsweredWithOldBytes) {
  std::string content = Pattern(3 * kChunk);
  auto file = Made(content);
  ASSERT_EQ(Read(*file, 1, 0, 3 * kChunk), content);

  const std::string changed = Pattern(100, 9);
  file->Seek(kChunk + 50, kSeekFromStart);
  file->Write(changed.data(), static_cast<std::int32_t>(changed.size()));
  content.replace(kChunk + 50, changed.size(), changed);
  std::uint64_t misses = cache.Misses();
  EXPECT_EQ(Read(*file, 1, 0, kChunk), content.substr(0, kChunk));
  EXPECT_EQ(Read(*file, 1, 2 * kChunk, kChunk), content.substr(2 * kChunk, kChunk));
  EXPECT_EQ(cache.Misses(), misses);
  EXPECT_EQ(Read(*file, 1, kChunk, kChunk), content.substr(kChunk, kChunk));
  EXPECT_EQ(cache.Misses(), misses + 1);

  // Cut and written again whole: nothing read before is served.
  file->Seek(0, kSeekFromStart);
  file->Write(nullptr, 0);
  content = Pattern(3 * kChunk, 5);
  file->Write(content.data(), static_cast<std::int32_t>(content.size()));
  EXPECT_EQ(Read(*file, 1, 0, 3 * kChunk), content);

  // Bytes changed behind the process's back (another process) are seen
  // only under a new lineage, which such a change always brings.
  const std::string outside = Pattern(10, 3);
  {
    FILE* raw = std::fopen(folder.System("t.dat").c_str(), "r+b");
    ASSERT_NE(raw, nullptr);
    std::fseek(raw, 2 * kChunk, SEEK_SET);
    std::fwrite(outside.data(), 1, outside.size(), raw);
    std::fclose(raw);
  }
  content.replace(2 * kChunk, outside.size(), outside);
  EXPECT_EQ(Read(*file, 2, 2 * kChunk, 10), outside);
  EXPECT_EQ(Read(*file, 2, 0, 3 * kChunk), content);
  // Lineage 0 reads the file and keeps nothing.
  const std::int64_t held = cache.HeldBytes();
  EXPECT_EQ(Read(*file, 0, 0, 3 * kChunk), content);
  EXPECT_EQ(cache.HeldBytes(), held);
}

// A stamp keeps its lineage while it stays the latest; a commit of this
// process carries the lineage to its new stamp once applied, when it
// started from the latest stamp, and leaves no lineage while under way;
// any other stamp read starts a new one.
TEST_F(SharedBlockCache, ACommitOfThisProcessCarriesTheLineageOver) {
  auto file = Made(Pattern(kChunk));
  TBaseFile& base = *file->BaseFile();
  std::uint64_t first = 0;
  std::uint64_t lineage = 0;
  base.SetLatestStamp(5, 9);
  ASSERT_TRUE(base.LineageOf(5, first));
  EXPECT_FALSE(base.LineageOf(4, lineage));
  base.SetLatestStamp(5, 9);
  ASSERT_TRUE(base.LineageOf(5, lineage));
  EXPECT_EQ(lineage, first);

  std::uint64_t token = base.BeginContinuation(true, 5, 6, 9);
  EXPECT_FALSE(base.LineageOf(5, lineage));
  EXPECT_FALSE(base.LineageOf(6, lineage));
  base.EndContinuation(token);
  ASSERT_TRUE(base.LineageOf(6, lineage));
  EXPECT_EQ(lineage, first);
  base.EndContinuation(token);  // once only
  ASSERT_TRUE(base.LineageOf(6, lineage));
  EXPECT_EQ(lineage, first);

  // The new stamp read while the commit's images were applied: a lineage
  // of its own, which the commit's end leaves.
  token = base.BeginContinuation(true, 6, 7, 9);
  base.SetLatestStamp(7, 9);
  std::uint64_t read = 0;
  ASSERT_TRUE(base.LineageOf(7, read));
  EXPECT_NE(read, first);
  base.EndContinuation(token);
  ASSERT_TRUE(base.LineageOf(7, lineage));
  EXPECT_EQ(lineage, read);

  struct TCase {
    bool FromKnown;
    std::int32_t From;
  };
  // From unknown, or not the latest stamp: the commit ends in a new lineage.
  std::int32_t stamp = 7;
  for (const TCase c : {TCase{false, 7}, TCase{true, 3}}) {
    std::uint64_t before = 0;
    ASSERT_TRUE(base.LineageOf(stamp, before));
    const std::int32_t from = c.From == 7 ? stamp : c.From;
    token = base.BeginContinuation(c.FromKnown, from, stamp + 1, 9);
    base.EndContinuation(token);
    ++stamp;
    ASSERT_TRUE(base.LineageOf(stamp, lineage));
    EXPECT_NE(lineage, before) << c.FromKnown << " " << c.From;
  }
  // Another process's commit.
  std::uint64_t before = 0;
  ASSERT_TRUE(base.LineageOf(stamp, before));
  base.SetLatestStamp(stamp + 5, 9);
  ASSERT_TRUE(base.LineageOf(stamp + 5, lineage));
  EXPECT_NE(lineage, before);
}

// The files emptied or rebuilt by another process: the same stamp in
// another generation is another content, and a commit of this process
// that moves the generation carries no lineage over.
TEST_F(SharedBlockCache, AnotherGenerationStartsANewLineage) {
  auto file = Made(Pattern(kChunk));
  TBaseFile& base = *file->BaseFile();
  std::uint64_t first = 0;
  std::uint64_t lineage = 0;
  base.SetLatestStamp(5, 9);
  ASSERT_TRUE(base.LineageOf(5, first));
  base.SetLatestStamp(5, 10);
  ASSERT_TRUE(base.LineageOf(5, lineage));
  EXPECT_NE(lineage, first);
  EXPECT_EQ(base.LatestGeneration(), 10u);

  std::uint64_t before = lineage;
  const std::uint64_t token = base.BeginContinuation(true, 5, 6, 11);
  base.EndContinuation(token);
  ASSERT_TRUE(base.LineageOf(6, lineage));
  EXPECT_NE(lineage, before);
  EXPECT_EQ(base.LatestGeneration(), 11u);

  // The marks a close leaves carry the generation to the next open.
  TBaseFile::TCacheMarks marks;
  ASSERT_TRUE(base.CacheMarks(marks));
  EXPECT_EQ(marks.LatestStamp, 6);
  EXPECT_EQ(marks.LatestGeneration, 11u);
}

// Reads larger than the budget keep the cache within it, and each read
// still gives the file's bytes.
TEST_F(SharedBlockCache, TheBudgetHoldsUnderAScanLargerThanIt) {
  cache.SetBudget(16 * 2 * kChunk);
  const std::string content = Pattern(200 * kChunk + 99);
  auto file = Made(content);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(content.size()); at += 3 * kChunk) {
      ASSERT_EQ(Read(*file, 1, at, 3 * kChunk),
                content.substr(static_cast<std::size_t>(at), 3 * kChunk));
      ASSERT_LE(cache.HeldBytes(), cache.Budget());
    }
  }
  EXPECT_GT(cache.HeldBytes(), 0);
  cache.SetBudget(0);
  EXPECT_EQ(cache.HeldBytes(), 0);
  EXPECT_FALSE(cache.Enabled());
  EXPECT_EQ(Read(*file, 1, 10, 10), content.substr(10, 10));
  EXPECT_EQ(cache.HeldBytes(), 0);
}

// Entries in the cache's reserve or each on its own give the same bytes
// and the same hits; a budget that changes the reserve's size empties the
// cache, which then fills again within the new budget.
TEST_F(SharedBlockCache, EntriesInTheReserveOrAloneServeAlike) {
  const bool was = TSharedBlockCache::Slabs();
  const std::string content = Pattern(150 * kChunk + 77);
  auto file = Made(content);
  for (const bool slabs : {true, false}) {
    TSharedBlockCache::SetSlabs(slabs);
    cache.SetBudget(0);
    for (const std::int64_t budget : {std::int64_t{16} * 8 * kChunk, std::int64_t{16} * 20 * kChunk}) {
      cache.SetBudget(budget);
      EXPECT_EQ(cache.HeldBytes(), 0) << slabs << " " << budget;
      for (int pass = 0; pass < 2; ++pass) {
        const std::uint64_t misses = cache.Misses();
        for (std::int64_t at = 0; at < 100 * kChunk; at += 5 * kChunk + 3) {
          ASSERT_EQ(Read(*file, 1, at, 2 * kChunk + 9),
                    content.substr(static_cast<std::size_t>(at), 2 * kChunk + 9))
              << slabs << " " << at;
          ASSERT_LE(cache.HeldBytes(), cache.Budget());
        }
        // The window's chunks just read are held whole in the larger budget.
        const std::int64_t small = 20 * kChunk;
        for (std::int64_t at = 0; at < small; at += kChunk) {
          ASSERT_EQ(Read(*file, 1, at, kChunk), content.substr(static_cast<std::size_t>(at), kChunk));
        }
        if (pass == 1 && budget > std::int64_t{16} * 8 * kChunk) {
          const std::uint64_t before = cache.Misses();
          EXPECT_EQ(Read(*file, 1, 0, static_cast<std::int32_t>(small)),
                    content.substr(0, static_cast<std::size_t>(small)));
          EXPECT_EQ(cache.Misses(), before) << slabs;
        }
        // The first pass after the budget changed reads the file.
        if (pass == 0) {
          EXPECT_GT(cache.Misses(), misses) << slabs << " " << budget;
        }
      }
    }
    cache.Clear();
    EXPECT_EQ(cache.HeldBytes(), 0);
    EXPECT_EQ(Read(*file, 1, 10, 10), content.substr(10, 10));
  }
  TSharedBlockCache::SetSlabs(was);
  cache.SetBudget(0);
}

// Readers and a writer of one file in threads: a chunk read while the
// writer wrote is never kept, so once the writer is done every reader
// gets the last bytes written.
TEST_F(SharedBlockCache, NoChunkReadDuringAWriteOutlivesIt) {
  constexpr std::int32_t kBlock = 4096;
  constexpr int kBlocks = 64;
  auto file = Made(std::string(kBlocks * kBlock, 'a'));
  std::atomic<bool> stop{false};
  std::atomic<int> stale{0};
  TEngineFile& writer = *file;
  const char last = static_cast<char>('b' + 19);
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::string block(kBlock, '\0');
      for (int i = 0; !stop.load() && i < 1000000; ++i) {
        const std::int64_t at = std::int64_t{(i * 7 + r) % kBlocks} * kBlock;
        cache.ReadAt(*file->BaseFile(), file->Handle(), 1, at, block.data(), kBlock);
      }
      std::string all(kBlocks * kBlock, '\0');
      cache.ReadAt(*file->BaseFile(), file->Handle(), 1, 0, all.data(),
                   static_cast<std::int32_t>(all.size()));
      if (all != std::string(all.size(), last)) ++stale;
    });
  }
  std::string block(kBlock, 'b');
  for (int round = 0; round < 20; ++round) {
    block.assign(kBlock, static_cast<char>('b' + round));
    for (int b = 0; b < kBlocks; ++b) {
      writer.LockFile();
      writer.Seek(std::int64_t{b} * kBlock, kSeekFromStart);
      writer.Write(block.data(), kBlock);
      writer.UnlockFile();
    }
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(stale.load(), 0);
}

// Readers asking for chunks ahead (both prefetch stages, the first without
// the shard's lock) while another thread grows, shrinks, clears and
// switches off the cache, so that tables are rebuilt and freed and
// entries recycled under them: every read gives the file's bytes, and the
// cache ends within its budget.
TEST_F(SharedBlockCache, ReadersAndPrefetchesStayRightWhileTheBudgetChanges) {
  constexpr int kChunks = 96;
  const std::string content = Pattern(kChunks * kChunk);
  auto file = Made(content);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::string bytes(2 * kChunk, '\0');
      for (int i = 0; !stop.load() && i < 20000; ++i) {
        const std::int64_t at = std::int64_t{(i * 13 + r * 31) % (kChunks - 2)} * kChunk + (i % 7) * 100;
        for (const int stage : {0, 1}) {
          cache.Prefetch(*file->BaseFile(), at + (stage == 0 ? 8 : 4) * kChunk, 300, stage);
        }
        const auto count = static_cast<std::int32_t>(kChunk + (i % 5) * 333);
        const std::int32_t got = cache.ReadAt(*file->BaseFile(), file->Handle(), 1, at, bytes.data(), count);
        if (got != count ||
            std::memcmp(bytes.data(), content.data() + at, static_cast<std::size_t>(count)) != 0) {
          ++wrong;
        }
      }
    });
  }
  const std::int64_t budgets[] = {std::int64_t{16} * kChunk, std::int64_t{16} * 40 * kChunk, 0,
                                  std::int64_t{16} * 3 * kChunk, std::int64_t{16} * 200 * kChunk};
  for (int round = 0; round < 200; ++round) {
    cache.SetBudget(budgets[round % 5]);
    if (round % 7 == 0) cache.Clear();
    std::this_thread::yield();
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  cache.SetBudget(std::int64_t{16} * 2 * kChunk);
  EXPECT_LE(cache.HeldBytes(), cache.Budget());
}

}  // namespace shared_block_cache_test
}  // namespace
}  // namespace vortaq
