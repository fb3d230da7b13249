// Range keys byte by byte: steps of a key up and down through the locale's
// character order with their carries, the bounds of comparisons on a
// descending index, and the character operations.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"
#include "optimizer/optimizer_fixture.h"

namespace vortaq::testing {
namespace {
namespace range_keys_test {

using TBytes = std::vector<std::uint8_t>;

class RangeKeysTest : public OptimizerFixture {
 protected:
  // The key of Nome = Text under PorNome: flag, the text zero-padded, the
  // record-ID suffix zero.
  std::array<std::uint8_t, kKeyBufferSize> NomeKey(const std::string& Text) {
    std::array<std::uint8_t, kKeyBufferSize> key{};
    key[0] = 1;
    std::memcpy(key.data() + 1, Text.data(), Text.size());
    return key;
  }
  static TBytes Head(const std::array<std::uint8_t, kKeyBufferSize>& Key, std::size_t N) {
    return TBytes(Key.begin(), Key.begin() + static_cast<std::ptrdiff_t>(N));
  }
};

TEST_F(RangeKeysTest, StepsCarryThroughTheLocalesCharacterOrder) {
  TDataCursor& c = OpenTable(1046);
  c.SelectIndex(kPorNome);
  const char highest = (*engine->GetLocaleCharMap(1046))[255];
  ASSERT_TRUE(c.IsHighestChar(highest));
  // The next and prior characters are the nearest ones in the order that
  // collate differently; every character between collates equal.
  const std::int32_t a = c.CharOrderIndex('a');
  const char next = c.NextChar('a');
  EXPECT_NE(CompareCharsByLocale(1046, next, 'a'), 0);
  for (std::int32_t i = a + 1; i < c.CharOrderIndex(next); ++i) {
    EXPECT_EQ(CompareCharsByLocale(1046, (*engine->GetLocaleCharMap(1046))[i], 'a'), 0);
  }
  EXPECT_LT(CompareCharsByLocale(1046, c.PriorChar('a'), 'a'), 0);
  EXPECT_TRUE(c.IsLowestChar('\0'));
  // "ab" and the highest character: the step carries into the "b", and
  // the byte it leaves becomes the lowest character.
  auto key = NomeKey(std::string("ab") + highest);
  std::int32_t pos = 3;
  c.IncrementKey(key.data(), pos, 4);
  EXPECT_EQ(pos, 2);
  const auto up = static_cast<std::uint8_t>(c.NextChar('b'));
  EXPECT_EQ(Head(key, 5), (TBytes{1, 'a', up, 0, 0}));
  // And back down: the lowest character carries into the stepped one.
  pos = 3;
  c.DecrementKey(key.data(), pos, 4);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(Head(key, 5), (TBytes{1, 'a', static_cast<std::uint8_t>(c.PriorChar(up)),
                                  static_cast<std::uint8_t>(highest), 0}));
  EXPECT_EQ(CompareCharsByLocale(1046, c.PriorChar(up), 'b'), 0);
}

TEST_F(RangeKeysTest, WithoutALocaleBytesStepByOne) {
  TDataCursor& c = OpenTable(0);
  c.SelectIndex(kPorNome);
  auto key = NomeKey("a\xFF");
  std::int32_t pos = 2;
  c.IncrementKey(key.data(), pos, 3);
  EXPECT_EQ(Head(key, 4), (TBytes{1, 'b', 0, 0}));
  // The key just above "abc" in the column's bytes.
  auto after = NomeKey("abc");
  const auto reference = after;
  c.SetKeyAfter(after.data(), reference.data(), 9, ftString);
  EXPECT_GT(c.CompareKeys(after.data(), reference.data(), c.KeySize()), 0);
  EXPECT_EQ(Head(after, 10), (TBytes{1, 'a', 'b', 'c', 0, 0, 0, 0, 1, 0}));
}

TEST_F(RangeKeysTest, ComparisonsOnADescendingIndexRunTheOtherWay) {
  TDataCursor& c = OpenTable(0);
  c.SelectIndex(kPorQtd);
  ASSERT_EQ(c.KeySize(), 9);  // flag, integer, record-ID suffix
  // Qtd > 5: from the lowest key to the key of 6, the last one before 5 in
  // the index's order; nulls out.
  std::array<std::uint8_t, kKeyBufferSize> begin{};
  std::array<std::uint8_t, kKeyBufferSize> end{};
  begin[0] = 1;
  IntegerToKey(5, begin.data() + 1);
  c.BuildRangeKeys(eoGT, ftInteger, false, false, end.data(), begin.data(), 0, 4);
  EXPECT_EQ(Head(begin, 9), (TBytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  TBytes six(9, 0xFF);
  six[0] = 1;
  IntegerToKey(6, six.data() + 1);
  EXPECT_EQ(Head(end, 9), six);
  // Qtd < 5: from the key of 4 to the highest valued key.
  begin.fill(0);
  end.fill(0);
  begin[0] = 1;
  IntegerToKey(5, begin.data() + 1);
  c.BuildRangeKeys(eoLT, ftInteger, false, false, end.data(), begin.data(), 0, 4);
  TBytes four(9, 0);
  four[0] = 1;
  IntegerToKey(4, four.data() + 1);
  EXPECT_EQ(Head(begin, 9), four);
  EXPECT_EQ(Head(end, 9), (TBytes{1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RangeKeysTest, NullsAndInequalityBounds) {
  TDataCursor& c = OpenTable(0);
  c.SelectIndex(kPorId);  // ascending, unique: flag and integer
  struct TCase {
    const char* Name;
    TExpOperator Operator;
    bool KeepNulls, IsNull;
    TBytes Begin, End;
  } cases[] = {
      {"= NULL: the null keys", eoEQ, false, true, {0, 0, 0, 0, 0}, {0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"<> NULL: every valued key",
       eoNE,
       false,
       true,
       {1, 0, 0, 0, 0},
       {1, 0xFF, 0xFF, 0xFF, 0xFF}},
      {">= NULL is = NULL", eoGE, false, true, {0, 0, 0, 0, 0}, {0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"< 7 with nulls", eoLT, true, false, {0, 0, 0, 0, 0}, {1, 0x80, 0, 0, 6}},
      {"< 7 without nulls", eoLT, false, false, {1, 0, 0, 0, 0}, {1, 0x80, 0, 0, 6}},
      {"> 7 with nulls", eoGT, true, false, {1, 0x80, 0, 0, 8}, {1, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const TCase& k : cases) {
    std::array<std::uint8_t, kKeyBufferSize> begin{};
    std::array<std::uint8_t, kKeyBufferSize> end{};
    if (!k.IsNull) {
      begin[0] = 1;
      IntegerToKey(7, begin.data() + 1);
    }
    c.BuildRangeKeys(k.Operator, ftInteger, k.KeepNulls, k.IsNull, end.data(), begin.data(), 0, 4);
    EXPECT_EQ(Head(begin, 5), k.Begin) << k.Name;
    EXPECT_EQ(Head(end, 5), k.End) << k.Name;
  }
}

}  // namespace range_keys_test
}  // namespace
}  // namespace vortaq::testing
