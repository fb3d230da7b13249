// A walk in record order reads the view's bitmap by word: its read-ahead
// count and a record run's numbers must be those of the record-by-record
// look, for bitmaps in either form, runs and gaps about the gap limit
// long, both ends of the bitmap, both directions, limits from 1 up and
// last records used below, at and past the bitmap's end.
#include "cursor/cursor/record_order_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "library/keys/records_bitmap.h"

namespace vortaq::testing {
namespace {
namespace record_order_bits_test {

// The count as the record-by-record look makes it, written out here.
std::int32_t Expected(const TRecordsBitmap& Visible, std::int32_t Current, std::int32_t Limit,
                      std::int32_t Step, std::int32_t WidestGap) {
  // Record numbers run from 1 to this count, both included; anything outside ends the walk.
  const std::int32_t bits = Visible.NumOfBits();
  // The widest gap worth reading across grows with the limit: 16 gives 16 / 4 + 2 = 6 and 100
  // gives 27, unless WidestGap is smaller.
  const std::int32_t gapLimit = std::min(Limit / 4 + 2, WidestGap);
  // The current record counts as the first one whether or not it is visible, so the result is at
  // least 1 for the limits used here.
  std::int32_t count = 1;
  for (std::int32_t n = Current + Step; count < Limit && n >= 1 && n <= bits;) {
    if (Visible.IsBitSet(n)) {
      ++count;
      n += Step;
      continue;
    }
    std::int32_t gap = 0;
    // The loop stops at gapLimit + 1 misses, enough to know the gap is too wide. With a limit of
    // 6, a gap of 6 is crossed and the seventh miss ends the walk.
    while (n >= 1 && n <= bits && !Visible.IsBitSet(n) && gap <= gapLimit) {
      ++gap;
      n += Step;
    }
    // A gap that runs off either end of the bitmap adds nothing, since no visible record lies
    // beyond it.
    if (gap > gapLimit || n < 1 || n > bits) break;
    // Crossed records are read along with the visible ones, so they count too.
    count += gap;
  }
  // Adding a whole gap can overshoot: with a limit of 16, a count of 14 plus a gap of 5 makes 19
  // and is cut back to 16.
  return std::min(count, Limit);
}

// The fill function expects a bitmap that is already sized and cleared, because most shapes only
// set bits.
struct TShape {
  const char* name;
  std::int32_t bits;
  std::function<void(TRecordsBitmap&)> fill;
};

// Setting bits and clearing them again leaves a long list dense; false
// when the bitmap stays sparse (every bit set already).
bool MadeDense(TRecordsBitmap& Visible) {
  // Only bits that were clear are remembered, so clearing them afterwards restores exactly the
  // original selection.
  std::vector<std::int32_t> flipped;
  for (std::int32_t n = 1; n <= Visible.NumOfBits() && Visible.IsSparse(); n += 32) {
    if (Visible.IsBitSet(n)) continue;
    Visible.SetBit(n);
    flipped.push_back(n);
  }
  for (const std::int32_t n : flipped) Visible.ClearBit(n);
  return !Visible.IsSparse();
}

// Every record near both ends, every 13th between, and those just outside.
std::vector<std::int32_t> Positions(std::int32_t Bits) {
  std::vector<std::int32_t> at;
  // Steps of 1 cover the ends and steps of 13 the middle. For 1000 bits the positions run from -1
  // to 100 one by one, then 113, 126 and so on to 906, and one by one again to 1001.
  for (std::int32_t n = -1; n <= Bits + 1; n += (n < 100 || n > Bits - 100) ? 1 : 13)
    at.push_back(n);
  return at;
}

class RecordOrderBits : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter chooses between the by-word and by-record forms. The switch outlives a single
  // test, so TearDown sets it back to by-word.
  void SetUp() override { SetRecordOrderBitsByWord(GetParam()); }
  void TearDown() override { SetRecordOrderBitsByWord(true); }
};

std::vector<TShape> Shapes() {
  const auto random = [](double Density, unsigned Seed) {
    // The inner function captures by value because it runs after the outer one has returned. Its
    // generator is seeded on each call, so a shape gets the same bits whenever it is filled.
    return [=](TRecordsBitmap& b) {
      std::mt19937 rng(Seed);
      std::bernoulli_distribution on(Density);
      for (std::int32_t n = 1; n <= b.NumOfBits(); ++n)
        if (on(rng)) b.SetBit(n);
    };
  };
  // Runs of Run selected records between gaps of Gap, from record First.
  const auto striped = [](std::int32_t First, std::int32_t Run, std::int32_t Gap) {
    // With first 3, run 40 and gap 5, records 3 to 42 are set, 43 to 47 stay clear and the next
    // run starts at 48.
    return [=](TRecordsBitmap& b) {
      for (std::int32_t n = First; n <= b.NumOfBits(); n += Run + Gap)
        for (std::int32_t k = 0; k < Run && n + k <= b.NumOfBits(); ++k) b.SetBit(n + k);
    };
  };
  return {
      {"nothing", 1000, [](TRecordsBitmap&) {}},
      {"everything", 1017, [](TRecordsBitmap& b) { b.SetBits(); }},
      {"everything but a few", 1017,
       [](TRecordsBitmap& b) {
         b.SetBits();
         // The cleared records lie at both ends and about multiples of 32, where a walk by word is
         // most likely to miscount.
         for (const std::int32_t n : {1, 31, 32, 33, 64, 500, 1016, 1017}) b.ClearBit(n);
       }},
      {"a leading range", 3000,
       [](TRecordsBitmap& b) {
         for (std::int32_t n = 1; n <= 1500; ++n) b.SetBit(n);
       }},
      {"a range in the middle", 3001,
       [](TRecordsBitmap& b) {
         for (std::int32_t n = 700; n <= 2222; ++n) b.SetBit(n);
       }},
      {"a few scattered", 5000,
       [](TRecordsBitmap& b) {
         for (const std::int32_t n : {2, 3, 40, 41, 42, 47, 1000, 4999, 5000}) b.SetBit(n);
       }},
      {"random, dense", 2000, random(0.9, 1)},
      {"random, half", 2000, random(0.5, 2)},
      {"random, thin", 2000, random(0.1, 3)},
      {"gaps of 5", 1500, striped(3, 40, 5)},
      {"gaps of 6", 1500, striped(1, 7, 6)},
      {"gaps of 7", 1500, striped(2, 33, 7)},
      {"gaps of 8", 1500, striped(1, 64, 8)},
      {"gaps of 31", 1500, striped(1, 1, 31)},
      {"gaps of 40", 1500, striped(5, 100, 40)},
  };
}

TEST_P(RecordOrderBits, ReadAheadCountsAsTheRecordByRecordLook) {
  const std::vector<TShape> shapes = Shapes();
  // Limits 16, 20 and 24 allow gaps of 6, 7 and 8, so the striped shapes fall just inside and just
  // outside them. Limit 100 allows 27 and stops at a gap of 31, while 160 allows 42 and crosses
  // one of 40.
  const std::int32_t limits[] = {1, 2, 3, 16, 20, 24, 33, 100, 160, 4096};
  for (const TShape& shape : shapes) {
    TRecordsBitmap visible;
    visible.SetNumOfBits(shape.bits);
    visible.ClearBits();
    shape.fill(visible);
    // The order matters: the bitmap is first tested as filled, then converted in place to the
    // dense form with the same selection.
    for (const bool dense : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (dense ? ", dense" : ", as made"));
      // A full bitmap has no clear bit to flip and may stay sparse, in which case the dense round
      // is skipped.
      if (dense && !MadeDense(visible)) continue;
      for (const std::int32_t limit : limits) {
        for (const std::int32_t current : Positions(shape.bits)) {
          for (const std::int32_t step : {1, -1}) {
            // Gaps bounded by the read-ahead alone, and narrower too.
            for (const std::int32_t widest : {INT32_MAX, 0, 1, 7, 40}) {
              const std::int32_t got =
                  PhysicalReadAheadCount(visible, current, limit, step, widest);
              if (got != Expected(visible, current, limit, step, widest)) {
                ADD_FAILURE() << "from " << current << ", limit " << limit << ", step " << step
                              << ", widest gap " << widest << ": " << got << " records, expected "
                              << Expected(visible, current, limit, step, widest);
                // One mismatch ends the test, since the nested loops could otherwise report
                // thousands.
                return;
              }
            }
          }
        }
      }
    }
  }
}

TEST_P(RecordOrderBits, RunsGatherTheRecordByRecordNumbers) {
  for (const TShape& shape : Shapes()) {
    TRecordsBitmap visible;
    visible.SetNumOfBits(shape.bits);
    visible.ClearBits();
    shape.fill(visible);
    for (const bool dense : {false, true}) {
      SCOPED_TRACE(std::string(shape.name) + (dense ? ", dense" : ", as made"));
      if (dense && !MadeDense(visible)) continue;
      // The reference list is rebuilt for each form by single-bit lookups, in ascending order as
      // the binary search below requires.
      std::vector<std::int32_t> all;
      for (std::int32_t n = 1; n <= shape.bits; ++n)
        if (visible.IsBitSet(n)) all.push_back(n);
      // Last records of -1 and 0 must give nothing, and one 40 past the end must give no number
      // beyond the bitmap.
      const std::int32_t useds[] = {
          -1, 0, 1, 31, 32, 33, shape.bits / 2, shape.bits - 1, shape.bits, shape.bits + 40};
      for (const std::int32_t used : useds) {
        for (const std::size_t most : {std::size_t(1), std::size_t(2), std::size_t(31),
                                       std::size_t(64), std::size_t(5000)}) {
          for (const std::int32_t after : Positions(shape.bits)) {
            std::vector<std::int32_t> expected;
            // The start is exclusive and the last record inclusive. For "a few scattered", after
            // 3, up to 42 and at most 2 gives 40 and 41.
            for (auto it = std::upper_bound(all.begin(), all.end(), after);
                 it != all.end() && *it <= used && expected.size() < most; ++it)
              expected.push_back(*it);
            // A fresh vector for each call keeps numbers from an earlier run out of the
            // comparison.
            std::vector<std::int32_t> got;
            GatherVisibleRecords(visible, after, used, most, got);
            if (got != expected) {
              ADD_FAILURE() << "after " << after << ", up to " << used << ", at most " << most
                            << ": " << got.size() << " numbers, expected " << expected.size();
              return;
            }
          }
        }
      }
    }
  }
}

// Both forms run against the same reference, so agreement with it also means agreement with each
// other.
INSTANTIATE_TEST_SUITE_P(ByWordOrNot, RecordOrderBits, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "ByWord" : "ByRecord"; });

}  // namespace record_order_bits_test
}  // namespace
}  // namespace vortaq::testing
