/*
 * Checks TRecordsBitmap, a selection of records numbered from 1 and held in 32-bit words, first on
 * small sizes worked out by hand and then in long random runs. The random tests apply the same
 * operation to a bitmap and to Model, a plain vector<bool>, and compare the two after each step
 * through ExpectSame. Their generators have fixed seeds, so a failing step can be repeated, but
 * adding or moving one rng() call changes the whole sequence after it. The last group runs with
 * buffer keeping on and off and checks that reused memory shows nothing of the bitmap that had it
 * before.
 */
#include "library/keys/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/fast_paths.h"
#include "testing/long_tests.h"

namespace vortaq {
namespace {
namespace records_bitmap_test {

// Both ends are included and earlier selections stay, so calls add up.
void Select(TRecordsBitmap& b, std::int32_t from, std::int32_t to) {
  for (std::int32_t n = from; n <= to; ++n) b.SetBit(n);
}

TEST(RecordsBitmap, EmptyBitmap) {
  TRecordsBitmap b;
  EXPECT_EQ(b.NumOfBits(), 0);
  EXPECT_EQ(b.NumOfWords(), 0);
  EXPECT_EQ(b.BitmapSize(), 0u);
  EXPECT_EQ(b.GetTotalBitsSet(), 0);
  std::int32_t v = 0;
  EXPECT_FALSE(b.GetNextBitsSet(v, 1));
  // A failed search must leave the caller's position as it was, which is why v is checked after
  // the call as well as the result.
  v = 5;
  EXPECT_FALSE(b.GetPreviousBitsSet(v, 1));
  EXPECT_EQ(v, 5);
  // With a size of 0 even record 1 lies beyond the end, so setting, inverting and selecting all
  // have nothing to act on.
  b.SetBit(1);
  EXPECT_FALSE(b.IsBitSet(1));
  b.NotBits();
  b.SetBits();
  EXPECT_EQ(b.GetTotalBitsSet(), 0);
}

// Taking many records at once and clearing a span give what the walk
// record by record and ClearBit give, in both forms, from any start, at
// word edges and past the last record.
TEST(RecordsBitmap, TakingAndClearingSpansMatchTheRecordByRecordWay) {
  std::mt19937 random(7);
  for (const int form : {0, 1, 2}) {  // short list, dense, dense and full at the edge
    SCOPED_TRACE(form);
    TRecordsBitmap b;
    // The sizes are 1000, 1001 and 1002, so the last word holds 8, 9 or 10 records and is only
    // partly used in each form.
    b.SetNumOfBits(1000 + form);
    std::bernoulli_distribution chosen(0.4);
    for (std::int32_t n = 1; n <= b.NumOfBits() && form != 0; ++n) {
      if (chosen(random)) b.SetBit(n);
    }
    if (form == 0) {
      // Records 33 and 64 are the first and last of the second word and 700 is in the 22nd, so
      // just two words hold a selection.
      for (const std::int32_t n : {33, 64, 700}) b.SetBit(n);
    }
    // Selects records 962 to 1002, which fills the partly used last word and nearly all of the one
    // before it.
    if (form == 2) Select(b, b.NumOfBits() - 40, b.NumOfBits());
    EXPECT_EQ(b.IsSparse(), form == 0);
    // The starts lie before the first record, on both sides of the edge between records 32 and 33,
    // and at or past the end.
    for (const std::int32_t start : {-3, 0, 1, 31, 32, 33, 500, 999, 1002, 5000}) {
      for (const std::size_t max :
           {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{2000}}) {
        std::vector<std::int32_t> expected;
        std::int32_t walked = start;
        while (expected.size() < max && b.GetNextBitsSet(walked, 1)) expected.push_back(walked);
        // The extra slot gives data() real storage even when max is 0, and the -1 filling shows up
        // if a slot is counted but not written.
        std::vector<std::int32_t> taken(max + 1, -1);
        std::int32_t value = start;
        const std::size_t count = b.TakeNextBitsSet(value, taken.data(), max);
        taken.resize(count);
        ASSERT_EQ(taken, expected) << start << " " << max;
        // The position ends on the last record taken, so a next call can go on from there; when
        // nothing is taken it stays at the start.
        EXPECT_EQ(value, expected.empty() ? start : expected.back());
      }
    }
    // The spans include one starting below record 1, an empty one (40 to 39), a single record,
    // whole words and one running past the end.
    for (const auto& [from, to] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {-5, 3}, {1, 32}, {32, 33}, {33, 64}, {40, 39}, {100, 100}, {65, 997}, {990, 5000}}) {
      TRecordsBitmap spanned;
      TRecordsBitmap single;
      spanned.Assign(b);
      single.Assign(b);
      spanned.ClearRange(from, to);
      for (std::int32_t n = from; n <= to; ++n) single.ClearBit(n);
      // Reads one number beyond either end too, where both bitmaps must report no selection.
      for (std::int32_t n = 0; n <= b.NumOfBits() + 1; ++n) {
        ASSERT_EQ(spanned.IsBitSet(n), single.IsBitSet(n)) << from << ".." << to << " " << n;
      }
      EXPECT_EQ(spanned.GetTotalBitsSet(), single.GetTotalBitsSet());
    }
  }
}

TEST(RecordsBitmap, FortyRecords) {
  TRecordsBitmap b;
  b.SetNumOfBits(40);
  // 40 records fill one word and 8 bits of a second, hence an edge of 8, 64 allocated bits and at
  // least 8 bytes.
  EXPECT_EQ(b.NumOfWords(), 2);
  EXPECT_EQ(b.EdgeBits(), 8);
  EXPECT_EQ(b.AllocatedBits(), 64u);
  EXPECT_GE(b.BitmapSize(), 8u);
  b.SetBits();
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
  EXPECT_FALSE(b.IsBitSet(41));
  b.NotBits();
  EXPECT_EQ(b.GetTotalBitsSet(), 0);
  // Inverting an empty selection must set 40 bits and not the 64 of the two words; the 24 unused
  // bits would otherwise turn into selected records when the size grows.
  b.NotBits();
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
  b.SetNumOfBits(64);  // the edge stayed clear
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
  EXPECT_EQ(b.EdgeBits(), 0);
}

// The edge is the size modulo 32, so it is 0 when the last word is exactly full: 32 records give
// one word and edge 0, 33 give two words and edge 1.
TEST(RecordsBitmap, SmallSizesHaveTheirSizeAsEdge) {
  TRecordsBitmap b;
  b.SetNumOfBits(5);
  EXPECT_EQ(b.EdgeBits(), 5);
  EXPECT_EQ(b.NumOfWords(), 1);
  b.SetNumOfBits(32);
  EXPECT_EQ(b.EdgeBits(), 0);
  EXPECT_EQ(b.NumOfWords(), 1);
  b.SetNumOfBits(33);
  EXPECT_EQ(b.EdgeBits(), 1);
  EXPECT_EQ(b.NumOfWords(), 2);
}

TEST(RecordsBitmap, RecordZeroAndBeyondTheSizeHaveNoBit) {
  TRecordsBitmap b;
  b.SetNumOfBits(40);
  b.SetBit(0);
  b.SetBit(-1);
  b.SetBit(41);  // above the size: no effect, the edge stays clear
  b.SetBit(std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(b.GetTotalBitsSet(), 0);
  EXPECT_FALSE(b.IsBitSet(0));
  EXPECT_FALSE(b.IsBitSet(-7));
  // Growing to 64 makes 41 a real record in a word that was already there, so a bit wrongly
  // written by the earlier SetBit(41) would now be seen.
  b.SetNumOfBits(64);
  EXPECT_FALSE(b.IsBitSet(41));
}

TEST(RecordsBitmap, NavigationOverFullWords) {
  TRecordsBitmap b;
  b.SetNumOfBits(100);
  // Leaves two full words, one empty word and an empty edge of 4 records, so a search has to count
  // through full words and cross empty ones.
  Select(b, 1, 64);
  std::int32_t v = 0;
  // The 40th selected record lies 8 into the second word: 32 are counted in the first and 8 more
  // after it.
  ASSERT_TRUE(b.GetNextBitsSet(v, 40));
  EXPECT_EQ(v, 40);
  // The start itself is not counted: going back from 65 the first hit is 64, and the 40th is 64 -
  // 39 = 25.
  v = 65;
  ASSERT_TRUE(b.GetPreviousBitsSet(v, 40));
  EXPECT_EQ(v, 25);
  v = 0;
  ASSERT_TRUE(b.GetNextBitsSet(v, 64));
  EXPECT_EQ(v, 64);
  v = 0;
  // Only 64 records are selected, so asking for the 65th fails and the position stays at 0 instead
  // of stopping at the last hit.
  EXPECT_FALSE(b.GetNextBitsSet(v, 65));
  EXPECT_EQ(v, 0);
  v = 100;
  ASSERT_TRUE(b.GetPreviousBitsSet(v, 64));
  EXPECT_EQ(v, 1);
  v = 64;
  EXPECT_FALSE(b.GetNextBitsSet(v, 1));  // from the last selected record
  EXPECT_EQ(v, 64);
  v = 1;
  EXPECT_FALSE(b.GetPreviousBitsSet(v, 1));
  EXPECT_EQ(v, 1);
  // A count below 1 finds nothing, although selected records follow the start.
  v = 10;
  EXPECT_FALSE(b.GetNextBitsSet(v, 0));
  EXPECT_EQ(v, 10);
}

TEST(RecordsBitmap, NavigationFromOutsideTheRange) {
  TRecordsBitmap b;
  b.SetNumOfBits(70);
  b.SetBit(3);
  b.SetBit(70);
  std::int32_t v = -50;
  ASSERT_TRUE(b.GetNextBitsSet(v, 1));
  EXPECT_EQ(v, 3);
  // The extreme values of std::int32_t are used as starts because adding or subtracting one there
  // would overflow.
  v = std::numeric_limits<std::int32_t>::max();
  EXPECT_FALSE(b.GetNextBitsSet(v, 1));
  // The failed search left v at the maximum, so this one starts above the end: 70 is the first hit
  // and 3 the second.
  ASSERT_TRUE(b.GetPreviousBitsSet(v, 2));
  EXPECT_EQ(v, 3);
  v = std::numeric_limits<std::int32_t>::min();
  EXPECT_FALSE(b.GetPreviousBitsSet(v, 1));
}

TEST(RecordsBitmap, ShrinkingDropsTheRecordsAbove) {
  TRecordsBitmap b;
  b.SetNumOfBits(100);
  b.SetBit(5);
  b.SetBit(50);
  b.SetBit(90);
  const std::size_t bytes = b.BitmapSize();
  // The cut at 60 falls inside the second word, which keeps record 50, while record 90 lies in the
  // third word and is dropped.
  b.SetNumOfBits(60);
  EXPECT_EQ(b.BitmapSize(), bytes);  // the buffer only grows
  EXPECT_TRUE(b.IsBitSet(5));
  EXPECT_TRUE(b.IsBitSet(50));
  EXPECT_EQ(b.GetTotalBitsSet(), 2);
  // Growing again inside the same buffer must not bring record 90 back, so its bit has to be gone
  // and not just hidden by the smaller size.
  b.SetNumOfBits(100);
  EXPECT_FALSE(b.IsBitSet(90));
  EXPECT_EQ(b.GetTotalBitsSet(), 2);
  // Size 0 is the exception to the buffer that only grows: the buffer is given up, and the records
  // added afterwards start deselected.
  b.SetNumOfBits(0);
  EXPECT_EQ(b.BitmapSize(), 0u);
  b.SetNumOfBits(100);
  EXPECT_EQ(b.GetTotalBitsSet(), 0);
}

TEST(RecordsBitmap, AssignEmptyToFilled) {
  TRecordsBitmap filled, empty;
  filled.SetNumOfBits(50);
  filled.SetBits();
  filled.Assign(empty);
  EXPECT_EQ(filled.NumOfBits(), 0);
  EXPECT_EQ(filled.GetTotalBitsSet(), 0);
  // Growing back to the old size shows whether any of the 50 former selections outlived the
  // assignment.
  filled.SetNumOfBits(50);
  EXPECT_EQ(filled.GetTotalBitsSet(), 0);
}

TEST(RecordsBitmap, CombineWithShorterSourceStaysInItsBuffer) {
  TRecordsBitmap b, shortSource;
  b.SetNumOfBits(200);
  Select(b, 1, 200);
  shortSource.SetNumOfBits(10);
  Select(shortSource, 1, 10);
  TRecordsBitmap orResult, xorResult;
  orResult.Assign(b);
  xorResult.Assign(b);
  // Records the source does not have count as deselected. AND therefore keeps only 1 to 10, OR
  // keeps all 200, and XOR removes the ten shared records and leaves 190.
  b.AndBits(shortSource);
  EXPECT_EQ(b.GetTotalBitsSet(), 10);
  orResult.OrBits(shortSource);
  EXPECT_EQ(orResult.GetTotalBitsSet(), 200);
  xorResult.XorBits(shortSource);
  EXPECT_EQ(xorResult.GetTotalBitsSet(), 190);
  EXPECT_FALSE(xorResult.IsBitSet(10));
  EXPECT_TRUE(xorResult.IsBitSet(11));
}

TEST(RecordsBitmap, CombineWithLongerSourceKeepsTheEdgeClear) {
  TRecordsBitmap b, longSource;
  b.SetNumOfBits(40);
  longSource.SetNumOfBits(100);
  longSource.SetBits();
  // The source has bits for records 41 to 64 in the second word as well; they must be masked off,
  // or the count would be 64 now, or too high after the later growth to 100.
  b.OrBits(longSource);
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
  b.ClearBits();
  b.XorBits(longSource);
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
  b.SetNumOfBits(100);
  EXPECT_EQ(b.GetTotalBitsSet(), 40);
}

// Random sequences of every operation against a plain vector<bool>.
class Model {
 public:
  std::vector<bool> bits;  // bits[n - 1] is record n
  std::int32_t size() const { return static_cast<std::int32_t>(bits.size()); }
  // Numbers outside the size read as deselected, which lets the combining steps use a model of
  // another length without a check of their own.
  bool at(std::int32_t n) const { return n >= 1 && n <= size() && bits[n - 1]; }
  void resize(std::int32_t n) { bits.resize(static_cast<std::size_t>(std::max(n, 0)), false); }
  // Finds the k-th selected record after v by counting k down at each hit. With 3 and 70 selected,
  // v = 0 and k = 2 give 70. v changes only on success, the same contract the bitmap is held to.
  bool next(std::int32_t& v, std::int32_t k) const {
    if (k < 1) return false;
    for (std::int32_t n = std::max(v, 0) + 1; n <= size(); ++n)
      if (at(n) && --k == 0) return v = n, true;
    return false;
  }
  bool previous(std::int32_t& v, std::int32_t k) const {
    if (k < 1) return false;
    // Starts just below v, or at the last record when v lies beyond the end, so the start itself
    // is not counted.
    for (std::int32_t n = std::min(v - 1, size()); n >= 1; --n)
      if (at(n) && --k == 0) return v = n, true;
    return false;
  }
  std::int32_t total() const {
    return static_cast<std::int32_t>(std::count(bits.begin(), bits.end(), true));
  }
};

// A failing ASSERT here ends only this function, so callers must test HasFatalFailure() to stop
// their own loop.
void ExpectSame(const TRecordsBitmap& b, const Model& m, int step) {
  ASSERT_EQ(b.NumOfBits(), m.size()) << "step " << step;
  ASSERT_EQ(b.NumOfWords(), (m.size() + 31) / 32) << "step " << step;
  ASSERT_EQ(b.EdgeBits(), m.size() % 32) << "step " << step;
  ASSERT_GE(b.BitmapSize(), 4u * static_cast<std::size_t>(b.NumOfWords())) << "step " << step;
  ASSERT_EQ(b.GetTotalBitsSet(), m.total()) << "step " << step;
  // Reads 33 numbers past the end, more than a whole word, so that stray bits in the edge or a
  // read beyond the buffer's last word would show.
  for (std::int32_t n = 0; n <= m.size() + 33; ++n)
    ASSERT_EQ(b.IsBitSet(n), m.at(n)) << "step " << step << " record " << n;
}

// Half of the sizes come from three narrow groups: 0 to 2, whole words, and one record more than
// whole words. The rest are spread over 0 to 299.
std::int32_t RandomSize(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:
      return static_cast<std::int32_t>(rng() % 3);
    case 1:
      return static_cast<std::int32_t>(32 * (rng() % 8));
    case 2:
      return static_cast<std::int32_t>(32 * (rng() % 8) + 1);
    default:
      return static_cast<std::int32_t>(rng() % 300);
  }
}

// Both arguments must already have the same size, since the model's size drives the loop. Each
// record is set or cleared, so nothing of an earlier selection is left.
void Fill(TRecordsBitmap& b, Model& m, std::mt19937& rng) {
  // Dense, sparse or mixed selections, so that searches meet full and empty
  // words as well as mixed ones.
  const unsigned density = rng() % 5;
  for (std::int32_t n = 1; n <= m.size(); ++n) {
    const bool on = density == 0   ? false
                    : density == 1 ? true
                    : density == 2 ? rng() % 50 == 0
                    : density == 3 ? rng() % 50 != 0
                                   : rng() % 2 == 0;
    if (on)
      b.SetBit(n);
    else
      b.ClearBit(n);
    m.bits[n - 1] = on;
  }
}

TEST(RecordsBitmap, RandomOperationsMatchAModel) {
  std::mt19937 rng(106);
  TRecordsBitmap a, other;
  // Both pairs start with size 0, so operations drawn before the first resize meet empty bitmaps.
  Model ma, mo;
  // Each operation meets its edge cases many times over in 1,500 steps.
  const int steps = testing::ByLength(1500, 6000);
  for (int step = 0; step < steps; ++step) {
    const unsigned op = rng() % 14;
    switch (op) {
      case 0: {
        const std::int32_t n = RandomSize(rng);
        a.SetNumOfBits(n);
        ma.resize(n);
        break;
      }
      case 1: {
        const std::int32_t n = RandomSize(rng);
        other.SetNumOfBits(n);
        mo.resize(n);
        Fill(other, mo, rng);
        break;
      }
      case 2:
        Fill(a, ma, rng);
        break;
      case 3:
      case 4: {
        // Gives numbers from -5 to size + 34, so some calls fall outside the records and must have
        // no effect.
        const std::int32_t n = static_cast<std::int32_t>(rng() % (ma.bits.size() + 40)) - 5;
        if (op == 3)
          a.SetBit(n);
        else
          a.ClearBit(n);
        // The model has no check of its own when written through bits[n - 1], so the range test
        // stands here, while the bitmap has to ignore such numbers by itself.
        if (n >= 1 && n <= ma.size()) ma.bits[n - 1] = op == 3;
        break;
      }
      case 5: {
        a.AndBits(other);
        // Updating in place works because each record depends only on its own old value; records
        // above the other's size read as false.
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) && mo.at(n);
        break;
      }
      case 6: {
        a.OrBits(other);
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) || mo.at(n);
        break;
      }
      case 7: {
        a.XorBits(other);
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) != mo.at(n);
        break;
      }
      case 8:
        a.NotBits();
        ma.bits.flip();
        break;
      case 9:
        a.ClearBits();
        ma.bits.assign(ma.bits.size(), false);
        break;
      case 10:
        a.SetBits();
        ma.bits.assign(ma.bits.size(), true);
        break;
      case 11:
        a.Assign(other);
        ma = mo;
        break;
      default: {
        // Searches from every start with a few counts.
        for (std::int32_t start = -1; start <= ma.size() + 2; ++start)
          for (std::int32_t k : {1, 2, 3, 31, 32, 33, 70}) {
            // Two copies of the start are moved separately, so the end positions can be compared
            // after failed searches too.
            std::int32_t v1 = start, v2 = start;
            ASSERT_EQ(a.GetNextBitsSet(v1, k), ma.next(v2, k))
                << "step " << step << " next " << start << "," << k;
            ASSERT_EQ(v1, v2) << "step " << step << " next " << start << "," << k;
            v1 = v2 = start;
            ASSERT_EQ(a.GetPreviousBitsSet(v1, k), ma.previous(v2, k))
                << "step " << step << " prev " << start << "," << k;
            ASSERT_EQ(v1, v2) << "step " << step << " prev " << start << "," << k;
          }
        break;
      }
    }
    ExpectSame(a, ma, step);
    if (HasFatalFailure()) return;
  }
}

// The short-list form against a plain model: large sizes and selections of
// a few words, so that both forms and the changes between them are met, on
// either side of every combination, with sizes on and beside word edges.
std::int32_t LargeSize(std::mt19937& rng) {
  const std::int32_t words = static_cast<std::int32_t>(rng() % 200);
  switch (rng() % 4) {
    case 0:
      return words * 32;
    case 1:
      return words * 32 + 1;
    case 2:
      return std::max(words * 32 - 1, 0);
    default:
      return static_cast<std::int32_t>(rng() % 6400);
  }
}

// A few runs of records, or one of the other densities.
void FillFew(TRecordsBitmap& b, Model& m, std::mt19937& rng) {
  b.ClearBits();
  m.bits.assign(m.bits.size(), false);
  // Without records the modulo below would divide by zero.
  if (m.size() == 0) return;
  if (rng() % 3 == 0) {
    // Single records scattered over as many words as the short list holds.
    const std::int32_t words = (m.size() + 31) / 32;
    // The number of records grows with the size: 200 words give 200 / 16 + 2 = 14 draws, and a
    // record drawn twice is simply set again.
    for (std::int32_t k = 0; k < words / 16 + 2; ++k) {
      const std::int32_t n = static_cast<std::int32_t>(rng() % m.bits.size()) + 1;
      b.SetBit(n);
      m.bits[n - 1] = true;
    }
    return;
  }
  const unsigned runs = rng() % 12;
  for (unsigned r = 0; r < runs; ++r) {
    const std::int32_t from = static_cast<std::int32_t>(rng() % m.bits.size()) + 1;
    // A run has 1 to 70 records, cut at the last one, so it can fill whole words and leave partly
    // filled ones at its ends.
    const std::int32_t to = std::min(m.size(), from + static_cast<std::int32_t>(rng() % 70));
    for (std::int32_t n = from; n <= to; ++n) {
      b.SetBit(n);
      m.bits[n - 1] = true;
    }
  }
  // Inverting a few runs gives the opposite picture, nearly everything selected with a few gaps.
  if (rng() % 3 == 0) {
    b.NotBits();
    m.bits.flip();
  }
}

// Tries twelve random starts from -1 to size + 1 instead of each one, since a model search may
// walk through thousands of records. A count of 200 has to pass at least six words.
void ExpectSearchesAgree(const TRecordsBitmap& b, const Model& m, std::mt19937& rng, int step) {
  for (int probe = 0; probe < 12; ++probe) {
    const std::int32_t start = static_cast<std::int32_t>(rng() % (m.bits.size() + 3)) - 1;
    for (std::int32_t k : {1, 2, 33, 200}) {
      std::int32_t v1 = start, v2 = start;
      ASSERT_EQ(b.GetNextBitsSet(v1, k), m.next(v2, k))
          << "step " << step << " next " << start << "," << k;
      ASSERT_EQ(v1, v2) << "step " << step << " next " << start << "," << k;
      v1 = v2 = start;
      ASSERT_EQ(b.GetPreviousBitsSet(v1, k), m.previous(v2, k))
          << "step " << step << " prev " << start << "," << k;
      ASSERT_EQ(v1, v2) << "step " << step << " prev " << start << "," << k;
    }
  }
}

TEST(RecordsBitmap, ShortListFormMatchesAModel) {
  std::mt19937 rng(2026);
  TRecordsBitmap a, other;
  Model ma, mo;
  // Index 0 stands for a and index 1 for other; the flags record which storage forms each of them
  // has had.
  bool sawSparse[2] = {false, false};
  bool sawDense[2] = {false, false};
  const int steps = testing::ByLength(1000, 4000);
  for (int step = 0; step < steps; ++step) {
    const unsigned op = rng() % 16;
    switch (op) {
      case 0: {
        // Half of the time a takes the size of other, because independent draws would seldom make
        // the two equal.
        const std::int32_t n = rng() % 2 == 0 ? mo.size() : LargeSize(rng);
        a.SetNumOfBits(n);
        ma.resize(n);
        break;
      }
      case 1: {
        // Mostly the same size as A, as the cursor's bitmaps are.
        const std::int32_t n = rng() % 4 != 0 ? ma.size() : LargeSize(rng);
        other.SetNumOfBits(n);
        mo.resize(n);
        if (rng() % 4 == 0) {
          Fill(other, mo, rng);
        } else {
          FillFew(other, mo, rng);
        }
        break;
      }
      case 2:
        FillFew(a, ma, rng);
        break;
      case 3:
      case 4: {
        const std::int32_t n = static_cast<std::int32_t>(rng() % (ma.bits.size() + 40)) - 5;
        if (op == 3)
          a.SetBit(n);
        else
          a.ClearBit(n);
        if (n >= 1 && n <= ma.size()) ma.bits[n - 1] = op == 3;
        break;
      }
      case 5:
        a.AndBits(other);
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) && mo.at(n);
        break;
      case 6:
        a.OrBits(other);
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) || mo.at(n);
        break;
      case 7:
        a.XorBits(other);
        for (std::int32_t n = 1; n <= ma.size(); ++n) ma.bits[n - 1] = ma.at(n) != mo.at(n);
        break;
      case 8:
        a.NotBits();
        ma.bits.flip();
        break;
      case 9:
        a.ClearBits();
        ma.bits.assign(ma.bits.size(), false);
        break;
      case 10:
        a.SetBits();
        ma.bits.assign(ma.bits.size(), true);
        break;
      case 11:
        a.Assign(other);
        ma = mo;
        break;
      case 12:
        // Combining with itself.
        if (rng() % 2 == 0) {
          // XOR with itself deselects everything, while AND and OR with itself change nothing, so
          // the model is left alone in the other branch. The source is overwritten while it is
          // being read.
          a.XorBits(a);
          ma.bits.assign(ma.bits.size(), false);
        } else {
          a.AndBits(a);
          a.OrBits(a);
        }
        break;
      case 13: {
        // A run of clears that may empty listed words again.
        if (ma.size() == 0) break;
        const std::int32_t from = static_cast<std::int32_t>(rng() % ma.bits.size()) + 1;
        for (std::int32_t n = from; n <= std::min(ma.size(), from + 40); ++n) {
          a.ClearBit(n);
          ma.bits[n - 1] = false;
        }
        break;
      }
      default:
        ExpectSearchesAgree(a, ma, rng, step);
        break;
    }
    (a.IsSparse() ? sawSparse : sawDense)[0] = true;
    (other.IsSparse() ? sawSparse : sawDense)[1] = true;
    ExpectSame(a, ma, step);
    if (HasFatalFailure()) return;
    // Operations on a must leave their source unchanged; for other the count alone is compared at
    // each step.
    ASSERT_EQ(other.GetTotalBitsSet(), mo.total()) << "step " << step;
  }
  // Guards the test itself: if the sizes or fillings changed so that one form no longer came up,
  // the comparisons could pass without having covered it.
  EXPECT_TRUE(sawSparse[0] && sawDense[0] && sawSparse[1] && sawDense[1]);
}

// What a join filter does for every outer row: select all, clear, select
// the few records of one key, copy, combine, count, walk. None of it may
// turn the bitmap into a whole-table bit string.
TEST(RecordsBitmap, FewSelectedRecordsStayInTheShortList) {
  TRecordsBitmap filter, visible, range;
  for (TRecordsBitmap* b : {&filter, &visible, &range}) b->SetNumOfBits(500000);
  // A full selection is expected to be sparse as well, so the short form must also be able to
  // describe a bitmap with nearly all records selected.
  range.SetBits();
  for (std::int32_t row = 0; row < 50; ++row) {
    filter.SetBits();
    filter.ClearBits();
    // Gives five records far apart, for row 0 these are 1, 90002, 180003, 270004 and 360005. The
    // highest number over the 50 rows is 408858, inside the size.
    for (std::int32_t k = 0; k < 5; ++k) filter.SetBit(row * 997 + k * 90001 + 1);
    visible.Assign(range);
    visible.AndBits(filter);
    EXPECT_EQ(visible.GetTotalBitsSet(), 5);
    std::int32_t number = 0;
    std::int32_t walked = 0;
    while (visible.GetNextBitsSet(number, 1)) ++walked;
    EXPECT_EQ(walked, 5);
    EXPECT_TRUE(filter.IsSparse() && visible.IsSparse() && range.IsSparse()) << "row " << row;
  }
  // Inverting leaves 499,995 selected records, and the bitmap must stay in the short form.
  visible.NotBits();
  EXPECT_EQ(visible.GetTotalBitsSet(), 500000 - 5);
  EXPECT_TRUE(visible.IsSparse());
}

}  // namespace records_bitmap_test
}  // namespace
}  // namespace vortaq

namespace vortaq {
namespace {
namespace records_bitmap_kept_test {

// The word buffers of released bitmaps a thread keeps for its next ones: a
// bitmap given a kept buffer full of another's selected words sees none of
// them, in either form, whatever its size against the buffer's; the kept
// buffers are few and go with their thread. With the keeping on and off.
class RecordsBitmapKept : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetFastPath(TFastPath::BitmapMemoryKept, GetParam()); }
  // Turns the keeping on again whatever the parameter was, so a run without it does not affect
  // later tests.
  void TearDown() override { SetFastPath(TFastPath::BitmapMemoryKept, true); }
};

TEST_P(RecordsBitmapKept, ABitmapOnAKeptBufferSeesNoneOfItsWords) {
  const struct {
    std::int32_t Released;  // the released bitmap's size, every other record selected
    std::int32_t Next;      // the next bitmap's size
  } cases[] = {{10000, 10000}, {10000, 300}, {300, 10000}, {200, 40}, {100000, 5000}};
  for (const auto& c : cases) {
    {
      // Both bitmaps in this block are gone at its closing brace, before next asks for memory, so
      // that their buffers can be handed on.
      auto released = std::make_unique<TRecordsBitmap>();
      released->SetNumOfBits(c.Released);
      // Dense: every word written.
      for (std::int32_t n = 1; n <= c.Released; n += 2) released->SetBit(n);
      ASSERT_FALSE(released->IsSparse());
      // A second one released by resizing to nothing.
      TRecordsBitmap resized;
      resized.SetNumOfBits(c.Released);
      // The even records here complement the odd ones above, so whichever buffer is reused,
      // leftover words would show in next.
      for (std::int32_t n = 2; n <= c.Released; n += 2) resized.SetBit(n);
      ASSERT_FALSE(resized.IsSparse());
      resized.SetNumOfBits(0);
    }
    TRecordsBitmap next;
    next.SetNumOfBits(c.Next);
    ASSERT_GE(next.BitmapSize(), 4u * static_cast<std::size_t>(next.NumOfWords()));
    EXPECT_EQ(next.GetTotalBitsSet(), 0) << c.Released << " " << c.Next;
    // A few records, then enough to turn it dense.
    next.SetBit(2);
    next.SetBit(c.Next);
    EXPECT_EQ(next.GetTotalBitsSet(), 2) << c.Released << " " << c.Next;
    // These numbers stop below c.Next and never meet 2, so they add to the two records already
    // set. For a size of 40 they are 3, 8 up to 38, eight in number, and 10 in total.
    for (std::int32_t n = 3; n < c.Next; n += 5) next.SetBit(n);
    std::int32_t expected = 2;
    for (std::int32_t n = 3; n < c.Next; n += 5) ++expected;
    EXPECT_EQ(next.GetTotalBitsSet(), expected) << c.Released << " " << c.Next;
    for (std::int32_t n = 1; n <= c.Next + 40; ++n) {
      // Works out the selection from the numbers alone, independently of the bitmap; past c.Next
      // it is false, so the 40 extra reads must find nothing.
      const bool want = n == 2 || n == c.Next || (n >= 3 && n < c.Next && (n - 3) % 5 == 0);
      ASSERT_EQ(next.IsBitSet(n), want) << c.Released << " " << c.Next << " record " << n;
    }
    // Grown past its buffer, the new words read as deselected.
    next.SetNumOfBits(c.Next + 3000);
    EXPECT_EQ(next.GetTotalBitsSet(), expected) << c.Released << " " << c.Next;
  }
}

TEST_P(RecordsBitmapKept, AThreadKeepsAFewBuffersAndFreesThemAtItsEnd) {
  std::size_t mostKept = 0;
  std::size_t keptAtEnd = 0;
  const std::size_t keptHere = TRecordsBitmap::KeptBuffers();
  std::thread worker([&] {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::unique_ptr<TRecordsBitmap>> many;
      // Twenty bitmaps are alive together, so clearing the vector releases more buffers at once
      // than the eight a thread may keep.
      for (int i = 0; i < 20; ++i) {
        many.push_back(std::make_unique<TRecordsBitmap>());
        many.back()->SetNumOfBits(1000 + 100 * i);
      }
      many.clear();
      mostKept = std::max(mostKept, TRecordsBitmap::KeptBuffers());
    }
    keptAtEnd = TRecordsBitmap::KeptBuffers();
  });
  // The worker writes both counters without a lock; joining first makes it right to read them
  // here.
  worker.join();
  // The count belongs to the calling thread, so the worker's buffers must not appear in this
  // one's.
  EXPECT_EQ(TRecordsBitmap::KeptBuffers(), keptHere);
  if (GetParam()) {
    EXPECT_GT(keptAtEnd, 0u);
  } else {
    EXPECT_EQ(keptAtEnd, 0u);
  }
  EXPECT_LE(mostKept, 8u);
}

INSTANTIATE_TEST_SUITE_P(KeptAndNot, RecordsBitmapKept, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Kept") : std::string("NotKept");
                         });

}  // namespace records_bitmap_kept_test
}  // namespace
}  // namespace vortaq
