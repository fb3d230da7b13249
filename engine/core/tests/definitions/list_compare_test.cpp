/*
 * Checks the comparison functions that order names, lock positions, block numbers, transaction
 * tables and filter keys. The expected results are exactly -1, 0 or 1, or just the sign where a
 * comparison drives a sort. Filter keys are compared through an owner object, which supplies both
 * the key size and the order.
 */
#include "core/definitions/list_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace vortaq {
namespace {
namespace list_compare_test {

TEST(ListCompare, NamesIgnoreCaseAndSurroundingBlanks) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Blanks are dropped at the ends but count inside a name, so "a b" sorts before "ab" because a
  // blank is lower than a letter.
  const Case cases[] = {
      {"Clientes", "clientes", 0},
      {"  clientes.dat ", "CLIENTES.DAT", 0},
      {"c:\\dados\\a.dat", "C:\\DADOS\\A.DAT", 0},
      {"abc", "abd", -1},
      {"b", "A", 1},
      {"", "a", -1},
      {"a b", "ab", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareRegisteredFileName(c.a, c.b), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(CompareTableName(c.a, c.b), c.result) << c.a << " / " << c.b;
    EXPECT_EQ(CompareTableName(c.b, c.a), -c.result) << c.b << " / " << c.a;
  }
}

TEST(ListCompare, NumbersCompareAsTheirTypes) {
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  // Subtracting these two would overflow 64 bits, so the result has to come from comparing them.
  EXPECT_EQ(CompareLockPosition(kMin64, kMax64), -1);
  EXPECT_EQ(CompareLockPosition(kMax64 - 1, kMax64 - 1), 0);
  // Cut to 32 bits, both values would have the same bits and compare as equal.
  EXPECT_EQ(CompareLockPosition(4294967295, -1), 1);
  EXPECT_EQ(CompareBufferNumber(0xFFFFFFFFu, 1), 1);  // block numbers are unsigned
  EXPECT_EQ(CompareBufferNumber(7, 7), 0);
  EXPECT_EQ(CompareIntegers(std::numeric_limits<std::int32_t>::min(), 1), -1);
  EXPECT_EQ(CompareIntegers(5, -5), 1);
  EXPECT_EQ(CompareIntegers(-5, -5), 0);
}

TEST(ListCompare, TablesWithoutLockSlotComeFirst) {
  std::vector<std::int32_t> slots = {12, 0, 3, 4096, 0, 1};
  std::sort(slots.begin(), slots.end(),
            [](std::int32_t a, std::int32_t b) { return CompareTransactionTables(a, b) < 0; });
  EXPECT_EQ(slots, (std::vector<std::int32_t>{0, 0, 1, 3, 12, 4096}));
}

// A cursor whose current index has one descending 2-byte field.
class DescendingOwner : public TFilterKeyOwner {
 public:
  // The minus sign turns the byte order round, and the factor 7 gives results beyond -1 and 1, so
  // CompareFilterKeys has to reduce them to a sign itself.
  int CompareKeys(const void* key1, const void* key2, std::uint16_t length) override {
    lengths.push_back(length);
    return -std::memcmp(key1, key2, length) * 7;
  }
  std::uint16_t KeySize() const override { return 2; }
  std::vector<std::uint16_t> lengths;
};

TEST(ListCompare, FilterKeysFollowTheOwnersKeyOrder) {
  DescendingOwner owner;
  // The third byte lies beyond the 2-byte key. The lengths the owner records show that it is left
  // out of the comparison.
  const std::uint8_t low[3] = {0, 1, 0xFF};
  const std::uint8_t high[3] = {0, 2, 0x00};
  EXPECT_EQ(CompareFilterKeys(owner, low, high), 1);
  EXPECT_EQ(CompareFilterKeys(owner, high, low), -1);
  EXPECT_EQ(CompareFilterKeys(owner, low, low), 0);
  EXPECT_EQ(owner.lengths, (std::vector<std::uint16_t>{2, 2, 2}));
}

}  // namespace list_compare_test
}  // namespace
}  // namespace vortaq
