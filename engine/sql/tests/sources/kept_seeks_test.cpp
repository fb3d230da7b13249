// The seek results a join keeps for one generation: every value kept is
// found again with its record or as finding none, across the growth of the
// table of slots; a value never kept is unknown; a clear forgets them all,
// also after many rounds.
#include "sql/sources/kept_seeks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vortaq {
namespace {
namespace kept_seeks_test {

TKeptSeeks::TValue ValueOf(std::int64_t N) {
  TKeptSeeks::TValue value{};
  std::memcpy(value.data(), &N, sizeof(N));
  return value;
}

std::vector<std::uint8_t> RecordOf(std::int64_t N) {
  return std::vector<std::uint8_t>(24, static_cast<std::uint8_t>(N * 7 + 1));
}

TEST(KeptSeeks, FindsWhatWasKeptAcrossGrowth) {
  TKeptSeeks kept;
  EXPECT_EQ(kept.Find(ValueOf(1)), TKeptSeeks::kUnknown);
  // Values that differ only in their high bytes too.
  std::vector<std::int64_t> values;
  for (std::int64_t n = 0; n < 1500; ++n) values.push_back(n % 3 == 0 ? n << 40 : n);
  for (const std::int64_t n : values) {
    const std::vector<std::uint8_t> record = RecordOf(n);
    kept.Keep(ValueOf(n), n % 5 == 0 ? nullptr : record.data(), record.size());
  }
  for (const std::int64_t n : values) {
    SCOPED_TRACE(n);
    const std::size_t found = kept.Find(ValueOf(n));
    ASSERT_NE(found, TKeptSeeks::kUnknown);
    if (n % 5 == 0) {
      EXPECT_EQ(found, TKeptSeeks::kNone);
    } else {
      ASSERT_NE(found, TKeptSeeks::kNone);
      EXPECT_EQ(std::vector<std::uint8_t>(kept.Record(found), kept.Record(found) + 24),
                RecordOf(n));
    }
  }
  EXPECT_EQ(kept.Find(ValueOf(1501)), TKeptSeeks::kUnknown);
  EXPECT_EQ(kept.Find(ValueOf(7LL << 40)), TKeptSeeks::kUnknown);
}

TEST(KeptSeeks, ClearForgetsEveryValue) {
  TKeptSeeks kept;
  const std::vector<std::uint8_t> record = RecordOf(3);
  for (int round = 0; round < 300; ++round) {
    for (std::int64_t n = 0; n < 40; ++n)
      EXPECT_EQ(kept.Find(ValueOf(n + round)), TKeptSeeks::kUnknown) << round << " " << n;
    for (std::int64_t n = 0; n < 40; ++n) kept.Keep(ValueOf(n + round + 1), record.data(), 24);
    EXPECT_NE(kept.Find(ValueOf(round + 1)), TKeptSeeks::kUnknown);
    kept.Clear(round % 100 == 99);
  }
}

}  // namespace kept_seeks_test
}  // namespace
}  // namespace vortaq
