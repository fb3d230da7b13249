// Runs of gathered word keys: whatever the number of keys (none, within
// the first run, across runs of every size, a run filled exactly), they
// come back once each in key order; room kept by Clear serves the next
// keys, which come back alone and in order too; whether held in sorted
// runs or grouped by word.
#include "cursor/text/gathered_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vortaq {
namespace {

std::vector<TGatheredWordKey> RandomWords(std::size_t Count, std::mt19937_64& Random) {
  std::vector<TGatheredWordKey> words(Count);
  for (std::size_t i = 0; i < Count; ++i) {
    // Few distinct heads and nexts: most keys differ only further on.
    words[i].Head = Random() % 7;
    words[i].Next = Random() % 5;
    words[i].ID = static_cast<std::uint32_t>(i);  // distinct, as record IDs make keys
    words[i].Number = static_cast<std::int32_t>(Random() % 1000);
  }
  std::shuffle(words.begin(), words.end(), Random);
  return words;
}

std::vector<TGatheredWordKey> ReadBack(TGatheredWords& Words) {
  std::vector<TGatheredWordKey> out;
  Words.Start();
  while (const TGatheredWordKey* word = Words.Peek()) {
    out.push_back(*word);
    Words.Pop();
  }
  return out;
}

bool Same(const std::vector<TGatheredWordKey>& A, const std::vector<TGatheredWordKey>& B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [](const TGatheredWordKey& X, const TGatheredWordKey& Y) {
                      return X.Head == Y.Head && X.Next == Y.Next && X.ID == Y.ID &&
                             X.Number == Y.Number;
                    });
}

TEST(GatheredWords, ComeBackOnceEachInKeyOrder) {
  constexpr std::size_t first = TGatheredWords::kFirstRunWords;
  constexpr std::size_t run = TGatheredWords::kRunWords;
  const std::size_t counts[] = {0, 1, first - 1, first, first + 1, 3 * first + 5,
                                // every run size and then several full ones
                                2 * run + first, 4 * run};
  // Held in sorted runs, and grouped by word.
  for (const bool grouped : {false, true}) {
  SCOPED_TRACE(grouped ? "grouped" : "runs");
  SetGatheredWordsGrouped(grouped);
  std::mt19937_64 random(20261215);
  TGatheredWords words;
  for (const std::size_t count : counts) {
    SCOPED_TRACE(count);
    // Twice each: the second round fills the room the first one kept.
    for (int round = 0; round < 2; ++round) {
      std::vector<TGatheredWordKey> expected = RandomWords(count, random);
      for (const TGatheredWordKey& word : expected) words.Add(word);
      EXPECT_EQ(words.Size(), count);
      EXPECT_EQ(words.Empty(), count == 0);
      std::sort(expected.begin(), expected.end(), GatheredWordLess);
      EXPECT_TRUE(Same(ReadBack(words), expected));
      words.Clear(round == 0 ? 2 * run * sizeof(TGatheredWordKey) : 0);
      EXPECT_TRUE(words.Empty());
      EXPECT_LE(words.Bytes(), 2 * run * sizeof(TGatheredWordKey));
    }
    EXPECT_EQ(words.Bytes(), 0u);
  }
  }
  SetGatheredWordsGrouped(true);
}

// A set of keys whose way changes between batches, grouped words kept by
// Clear included, comes back whole and in order each time.
TEST(GatheredWords, ChangingTheWayBetweenBatchesKeepsNothingBehind) {
  std::mt19937_64 random(7);
  TGatheredWords words;
  for (const bool grouped : {true, true, false, true, false, false, true}) {
    SetGatheredWordsGrouped(grouped);
    std::vector<TGatheredWordKey> expected = RandomWords(3000, random);
    for (const TGatheredWordKey& word : expected) words.Add(word);
    std::sort(expected.begin(), expected.end(), GatheredWordLess);
    EXPECT_TRUE(Same(ReadBack(words), expected));
    words.Clear(std::size_t{8} << 20);
    EXPECT_TRUE(words.Empty());
  }
  SetGatheredWordsGrouped(true);
}

}  // namespace
}  // namespace vortaq
