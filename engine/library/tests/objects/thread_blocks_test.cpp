// A thread's kept blocks: each kind keeps no more than its bound and only
// blocks it may keep, a request takes the smallest kept block that holds
// it, nothing is lost or kept past its thread's end (also when threads end
// while others keep working), and a kept block is out of reach of the
// pointer it was freed through.
#include "library/objects/thread_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vortaq {
namespace {
namespace thread_blocks_test {

// Runs Body on a thread of its own, which starts keeping nothing.
template <typename F>
void OnItsOwnThread(F Body) {
  std::thread(Body).join();
}

struct TGiving {
  std::size_t Size;
  bool Keep;
};

struct TBoundCase {
  const char* Name;
  TThreadBlockKind* Kind;
  std::vector<TGiving> Given;
  // The capacities kept afterwards, smallest first, and the size that
  // takes them back.
  std::vector<std::size_t> Kept;
  std::size_t TakeBack = 1;
};

constinit TThreadBlockKind gOf64 = TThreadBlockKind::OfSize(64, 3);
constinit TThreadBlockKind gUpTo1000 = TThreadBlockKind::UpTo(1000, 3);
constinit TThreadBlockKind gNone = TThreadBlockKind::OfSize(64, 0);

TEST(ThreadBlocks, EachKindKeepsWhatItMayUpToItsBound) {
  const std::vector<TBoundCase> cases = {
      {"one size, more than the bound", &gOf64,
       {{64, true}, {64, true}, {64, true}, {64, true}, {64, true}}, {64, 64, 64}, 64},
      {"one size, other sizes", &gOf64, {{32, true}, {128, true}, {64, true}}, {64}, 64},
      {"one size, not to be kept", &gOf64, {{64, false}, {64, true}, {64, false}}, {64}, 64},
      {"sizes, a smaller one when full", &gUpTo1000,
       {{100, true}, {200, true}, {300, true}, {50, true}}, {100, 200, 300}},
      {"sizes, a larger one when full", &gUpTo1000,
       {{100, true}, {200, true}, {300, true}, {250, true}}, {200, 250, 300}},
      {"sizes, one above the largest", &gUpTo1000, {{1001, true}, {1000, true}}, {1000}},
      {"sizes, not to be kept", &gUpTo1000, {{10, false}, {20, true}}, {20}},
      {"no room at all", &gNone, {{64, true}, {64, true}}, {}, 64},
  };
  for (const TBoundCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThreadBlockKind& kind = *c.Kind;
    const std::size_t inProcess = kind.KeptInProcess();
    std::vector<std::size_t> kept;
    std::size_t keptInThread = 0;
    std::size_t keptInProcess = 0;
    OnItsOwnThread([&] {
      // All taken before any is given: new blocks of the sizes given.
      std::vector<void*> blocks;
      for (const TGiving& g : c.Given) {
        std::size_t capacity = 0;
        blocks.push_back(kind.Take(g.Size, capacity));
        EXPECT_EQ(capacity, g.Size);
        std::memset(blocks.back(), 0x5A, capacity);
      }
      for (std::size_t i = 0; i < blocks.size(); ++i)
        kind.Give(blocks[i], c.Given[i].Size, c.Given[i].Keep);
      keptInThread = kind.KeptInThread();
      keptInProcess = kind.KeptInProcess();
      // Taken back smallest first; the last take finds nothing kept.
      for (std::size_t i = 0; i < keptInThread; ++i) {
        std::size_t capacity = 0;
        void* block = kind.Take(c.TakeBack, capacity);
        kept.push_back(capacity);
        kind.Give(block, capacity, false);
      }
      EXPECT_EQ(kind.KeptInThread(), 0u);
    });
    EXPECT_EQ(keptInThread, c.Kept.size());
    EXPECT_EQ(keptInProcess, inProcess + c.Kept.size());
    EXPECT_EQ(kept, c.Kept);
    EXPECT_EQ(kind.KeptInProcess(), inProcess);
  }
}

constinit TThreadBlockKind gFit = TThreadBlockKind::UpTo(4096, 4);

TEST(ThreadBlocks, ARequestTakesTheSmallestKeptBlockThatHoldsIt) {
  struct TCase {
    std::size_t Asked;
    std::size_t Capacity;  // of the block taken
    bool Kept;             // a kept one
  };
  const std::vector<TCase> cases = {
      {1, 64, true},     {64, 64, true},       {65, 256, true},
      {256, 256, true},  {300, 1024, true},    {1024, 1024, true},
      {1025, 1025, false}, {5000, 5000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Asked));
    OnItsOwnThread([&] {
      // Given largest last, so that the search cannot just take the last.
      const std::size_t sizes[] = {256, 64, 1024};
      std::vector<void*> given;
      for (std::size_t size : sizes) given.push_back(gFit.Take(size));
      for (std::size_t i = 0; i < given.size(); ++i) gFit.Give(given[i], sizes[i], true);
      ASSERT_EQ(gFit.KeptInThread(), 3u);
      std::size_t capacity = 0;
      void* block = gFit.Take(c.Asked, capacity);
      EXPECT_EQ(capacity, c.Capacity);
      EXPECT_EQ(gFit.KeptInThread(), c.Kept ? 2u : 3u);
      if (c.Kept) {
        const std::size_t at = c.Capacity == 256 ? 0 : c.Capacity == 64 ? 1 : 2;
        EXPECT_EQ(block, given[at]);
      }
      std::memset(block, 0x33, capacity);
      gFit.Give(block, capacity, false);
    });
  }
}

constinit TThreadBlockKind gLastFirst = TThreadBlockKind::OfSize(48, 8);

TEST(ThreadBlocks, AKindOfOneSizeGivesTheLastBlockGivenFirst) {
  OnItsOwnThread([] {
    void* a = gLastFirst.Take(48);
    void* b = gLastFirst.Take(48);
    gLastFirst.Give(a, 48, true);
    gLastFirst.Give(b, 48, true);
    EXPECT_EQ(gLastFirst.Take(48), b);
    EXPECT_EQ(gLastFirst.Take(48), a);
    // Another size never comes from the kept blocks.
    gLastFirst.Give(a, 48, true);
    std::size_t capacity = 0;
    void* other = gLastFirst.Take(40, capacity);
    EXPECT_NE(other, a);
    EXPECT_EQ(capacity, 40u);
    gLastFirst.Give(other, capacity, true);
    EXPECT_EQ(gLastFirst.KeptInThread(), 1u);
    gLastFirst.Give(b, 48, true);
  });
  EXPECT_EQ(gLastFirst.KeptInProcess(), 0u);
}

constinit TThreadBlockKind gShared = TThreadBlockKind::OfSize(256, 6);
constinit TThreadBlockKind gSharedSizes = TThreadBlockKind::UpTo(8192, 3);

// A thread's round: takes a few blocks of each kind, stamps them with its
// own byte, checks the stamps and gives them back.
bool Round(unsigned char Stamp, int Blocks) {
  std::vector<std::pair<void*, std::size_t>> held;
  for (int i = 0; i < Blocks; ++i) {
    std::size_t capacity = 0;
    void* block = gShared.Take(256, capacity);
    held.emplace_back(block, capacity);
    block = gSharedSizes.Take(std::size_t(512) * (1 + (i + Stamp) % 8), capacity);
    held.emplace_back(block, capacity);
  }
  for (auto& [block, capacity] : held) std::memset(block, Stamp, capacity);
  bool whole = true;
  for (auto& [block, capacity] : held) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    whole = whole && std::all_of(bytes, bytes + capacity, [&](unsigned char b) { return b == Stamp; });
  }
  for (std::size_t i = 0; i < held.size(); ++i)
    (i % 2 == 0 ? gShared : gSharedSizes).Give(held[i].first, held[i].second, true);
  return whole;
}

TEST(ThreadBlocks, ThreadsEndingWhileOthersRunLoseAndShareNothing) {
  const std::size_t sharedBefore = gShared.KeptInProcess();
  const std::size_t sizesBefore = gSharedSizes.KeptInProcess();
  std::atomic<bool> shortOnesDone{false};
  std::atomic<int> brokenRounds{0};
  std::atomic<int> longRounds{0};
  std::vector<std::thread> longOnes;
  for (int t = 0; t < 3; ++t) {
    longOnes.emplace_back([&, t] {
      // Until the short threads are all gone, with a cap that only a hang
      // reaches.
      for (int round = 0; round < 1000000 && !shortOnesDone.load(); ++round) {
        if (!Round(static_cast<unsigned char>(0xA0 + t), 1 + round % 8)) ++brokenRounds;
        ++longRounds;
      }
      // What it keeps is still whole after the others have gone.
      if (!Round(static_cast<unsigned char>(0xB0 + t), 8)) ++brokenRounds;
    });
  }
  // Waves of short threads, each ending with blocks kept.
  for (int wave = 0; wave < 8; ++wave) {
    std::vector<std::thread> shortOnes;
    for (int t = 0; t < 4; ++t) {
      shortOnes.emplace_back([&, wave, t] {
        for (int round = 0; round < 20; ++round) {
          if (!Round(static_cast<unsigned char>(wave * 4 + t + 1), 1 + round % 5)) ++brokenRounds;
        }
        if (gShared.KeptInThread() == 0 || gSharedSizes.KeptInThread() == 0) ++brokenRounds;
      });
    }
    for (std::thread& t : shortOnes) t.join();
  }
  shortOnesDone = true;
  for (std::thread& t : longOnes) t.join();
  EXPECT_EQ(brokenRounds.load(), 0);
  EXPECT_GT(longRounds.load(), 0);
  EXPECT_EQ(gShared.KeptInProcess(), sharedBefore);
  EXPECT_EQ(gSharedSizes.KeptInProcess(), sizesBefore);
}

constinit TThreadBlockKind gAtTheEnd = TThreadBlockKind::OfSize(32, 4);

// Gives a block back when its thread's objects go, and notes whether the
// kind kept it.
struct TGiverAtTheEnd {
  std::atomic<int>* KeptAfterGiving = nullptr;
  void* Block = nullptr;
  ~TGiverAtTheEnd() {
    if (Block == nullptr) return;
    gAtTheEnd.Give(Block, 32, true);
    KeptAfterGiving->store(static_cast<int>(gAtTheEnd.KeptInThread()));
  }
};

// Made where first asked for (a namespace-scope one would be made with
// the file's other thread-local objects).
TGiverAtTheEnd& MadeBeforeTheFirstKeep() {
  thread_local TGiverAtTheEnd giver;
  return giver;
}
TGiverAtTheEnd& MadeAfterTheFirstKeep() {
  thread_local TGiverAtTheEnd giver;
  return giver;
}

TEST(ThreadBlocks, NothingIsKeptOnceItsThreadHasBegunToEnd) {
  const std::size_t before = gAtTheEnd.KeptInProcess();
  std::atomic<int> keptByTheEarlyOne{-1};
  std::atomic<int> keptByTheLateOne{-1};
  std::atomic<int> keptWhileRunning{-1};
  OnItsOwnThread([&] {
    // Objects go in the reverse order of their making: the late one goes
    // before the thread's kept blocks are freed, the early one after.
    MadeBeforeTheFirstKeep().KeptAfterGiving = &keptByTheEarlyOne;
    MadeBeforeTheFirstKeep().Block = gAtTheEnd.Take(32);
    gAtTheEnd.Give(gAtTheEnd.Take(32), 32, true);
    MadeAfterTheFirstKeep().KeptAfterGiving = &keptByTheLateOne;
    MadeAfterTheFirstKeep().Block = gAtTheEnd.Take(32);
    keptWhileRunning = static_cast<int>(gAtTheEnd.KeptInThread());
  });
  // The late one took the block kept: its giving keeps it again.
  EXPECT_EQ(keptWhileRunning.load(), 0);
  EXPECT_EQ(keptByTheLateOne.load(), 1);
  EXPECT_EQ(keptByTheEarlyOne.load(), 0);
  EXPECT_EQ(gAtTheEnd.KeptInProcess(), before);
}

#if defined(__SANITIZE_ADDRESS__)
constinit TThreadBlockKind gPoisoned = TThreadBlockKind::UpTo(512, 2);

TEST(ThreadBlocks, AKeptBlockIsPoisonedWholeAndATakenOneIsNot) {
  OnItsOwnThread([] {
    std::size_t capacity = 0;
    auto* block = static_cast<char*>(gPoisoned.Take(300, capacity));
    gPoisoned.Give(block, capacity, true);
    EXPECT_TRUE(__asan_address_is_poisoned(block));
    EXPECT_TRUE(__asan_address_is_poisoned(block + capacity - 1));
    // A smaller request takes it, unpoisoned to its whole capacity.
    auto* again = static_cast<char*>(gPoisoned.Take(100, capacity));
    ASSERT_EQ(again, block);
    EXPECT_EQ(capacity, 300u);
    EXPECT_EQ(__asan_region_is_poisoned(again, capacity), nullptr);
    gPoisoned.Give(again, capacity, true);
  });
}

TEST(ThreadBlocksDeathTest, AWriteThroughAFreedPointerIsCaught) {
  EXPECT_DEATH(
      {
        std::size_t capacity = 0;
        auto* block = static_cast<volatile char*>(gPoisoned.Take(200, capacity));
        gPoisoned.Give(const_cast<char*>(block), capacity, true);
        block[10] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace thread_blocks_test
}  // namespace
}  // namespace vortaq
