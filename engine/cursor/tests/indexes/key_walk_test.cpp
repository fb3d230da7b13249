// The walk over an index's keys from its leaves: every key of the index in
// key order with its record's number, over trees of several levels with
// deleted keys, for the primary and a secondary index; the cursor's own
// order and position stay; an empty index gives nothing and an index that
// does not exist is refused. A walk that skips repeated leading parts gives
// each of them, from keys of the whole walk, with fewer keys handed. A
// walk bounded by leading parts gives exactly the whole walk's keys whose
// parts lie within the bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "library/keys/index_keys.h"
#include "support/indexed_fixture.h"

namespace vortaq::testing {
namespace {
namespace key_walk_test {

using TKeys = std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>>;

class IndexKeyWalk : public IndexedCursorFixture {
 protected:
  TDataCursor& Open() {
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    CreateCustomers("chaves", false, false, params);
    TDataCursor& c = Cursor("chaves");
    c.SetExclusive(true);
    c.OpenCursor();
    return c;
  }

  static TKeys Walk(TDataCursor& c, std::uint8_t IndexPos, int* Restarts = nullptr) {
    const std::size_t size = c.GetIndexDefinition(IndexPos)->KeySize;
    TKeys keys;
    c.WalkIndexKeys(
        IndexPos,
        [&](const std::uint8_t* Key, std::int32_t Number) {
          keys.push_back({std::vector<std::uint8_t>(Key, Key + size), Number});
        },
        [&] {
          keys.clear();
          if (Restarts != nullptr) ++*Restarts;
        });
    return keys;
  }
};

TEST_F(IndexKeyWalk, EveryKeyInKeyOrderWithItsRecord) {
  TDataCursor& c = Open();
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 1500; ++i) {
    numbers.push_back(AppendIndexed(c, [&](std::uint8_t* r) {
      const std::int32_t id = (i * 7919) % 1500 + 1;
      c.PutField(1, r, &id);
      const std::string name = "nome " + std::to_string((i * 31) % 300);
      c.PutField(2, r, name.c_str());
    }));
  }
  for (std::size_t i = 0; i < numbers.size(); i += 3) DeleteIndexed(c, numbers[i]);

  for (const std::uint8_t pos : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(pos));
    // What the keys must be: each live record's key, in the index's order.
    SelectOrder(c, pos);
    const std::size_t size = c.KeySize();
    TKeys expected;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i % 3 == 0) continue;
      const std::vector<std::uint8_t> record = Read(c, numbers[i]);
      std::vector<std::uint8_t> key(kKeyBufferSize);
      c.GetKeyValues(record.data(), key.data());
      key.resize(size);
      expected.push_back({key, numbers[i]});
    }
    std::sort(expected.begin(), expected.end(), [&](const auto& A, const auto& B) {
      return c.CompareKeys(A.first.data(), B.first.data(), static_cast<std::int32_t>(size)) < 0;
    });

    // The cursor stands on the second record of physical order.
    SelectOrder(c, kPhysicalOrderIndexPos);
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    const std::vector<std::uint8_t> second = buffer;
    std::vector<std::uint8_t> third(c.RecordSize());
    ASSERT_EQ(c.GetNextRecord(third.data()), 0);
    ASSERT_EQ(c.GetPriorRecord(buffer.data()), 0);

    int restarts = 0;
    EXPECT_EQ(Walk(c, pos, &restarts), expected);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(c.IndexPos(), kPhysicalOrderIndexPos);
    ASSERT_EQ(c.GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(buffer, second);
    ASSERT_EQ(c.GetNextRecord(buffer.data()), 0);
    EXPECT_EQ(buffer, third);
  }
}

TEST_F(IndexKeyWalk, SkippedRepeatsGiveEveryLeadingPartOnce) {
  TDataCursor& c = Open();
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 1500; ++i) {
    numbers.push_back(AppendIndexed(c, [&](std::uint8_t* r) {
      const std::int32_t id = i + 1;
      c.PutField(1, r, &id);
      const std::string name = "nome " + std::to_string((i * 31) % 97);
      c.PutField(2, r, name.c_str());
    }));
  }
  for (std::size_t i = 0; i < numbers.size(); i += 5) DeleteIndexed(c, numbers[i]);
  const TFieldDefinition& name = *c.GetPhysicalFieldDefinitionByNumber(2);
  const std::size_t prefix = 1u + GetFieldKeySize(name);
  const TKeys all = Walk(c, 1);
  ASSERT_GT(all.size(), 1000u);
  // The leading parts in key order, each once, as a caller keeps them.
  const auto parts = [&](const TKeys& Keys) {
    std::vector<std::vector<std::uint8_t>> kept;
    for (const auto& [key, number] : Keys) {
      std::vector<std::uint8_t> part(key.begin(), key.begin() + prefix);
      if (kept.empty() || kept.back() != part) kept.push_back(std::move(part));
    }
    return kept;
  };
  TKeys skipped;
  const std::size_t size = c.GetIndexDefinition(1)->KeySize;
  c.WalkIndexKeys(
      1,
      [&](const std::uint8_t* Key, std::int32_t Number) {
        skipped.push_back({std::vector<std::uint8_t>(Key, Key + size), Number});
      },
      [&] { skipped.clear(); }, prefix);
  EXPECT_EQ(parts(skipped), parts(all));
  EXPECT_EQ(parts(all).size(), 97u);
  EXPECT_LT(skipped.size(), all.size() / 4);
  for (const auto& key : skipped)
    EXPECT_NE(std::find(all.begin(), all.end(), key), all.end());
}

TEST_F(IndexKeyWalk, BoundedWalksGiveTheKeysWithinTheirLeadingParts) {
  TDataCursor& c = Open();
  std::vector<std::int32_t> numbers;
  for (int i = 0; i < 1500; ++i) {
    numbers.push_back(AppendIndexed(c, [&](std::uint8_t* r) {
      // Even ids, so that odd bounds fall between keys.
      const std::int32_t id = 2 * ((i * 7919) % 1500) + 2;
      c.PutField(1, r, &id);
      const std::string name = "nome " + std::to_string((i * 31) % 300);
      c.PutField(2, r, name.c_str());
    }));
  }
  for (std::size_t i = 0; i < numbers.size(); i += 4) DeleteIndexed(c, numbers[i]);
  const TKeys all = Walk(c, 0);
  ASSERT_GT(all.size(), 1000u);
  SelectOrder(c, 1);
  const std::size_t size = c.GetIndexDefinition(0)->KeySize;
  const auto part = [](bool Present, std::int32_t Value) {
    std::vector<std::uint8_t> p(5, 0);
    p[0] = Present ? 1 : 0;
    if (Present) IntegerToKey(Value, p.data() + 1);
    return p;
  };
  const struct {
    std::vector<std::uint8_t> Low;
    std::vector<std::uint8_t> High;
  } bounds[] = {
      {part(true, 2), part(true, 3000)},      // every value
      {part(true, 101), part(true, 701)},     // between keys, over leaves
      {part(true, 100), part(true, 100)},     // one key
      {part(true, 101), part(true, 101)},     // none between keys
      {part(true, 700), part(true, 100)},     // low above high
      {part(true, -5000), part(true, 9)},     // from below the first
      {part(true, 2990), part(true, 9000)},   // past the last
      {part(true, 9000), part(true, 9999)},   // all above
      {part(false, 0), std::vector<std::uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xFF}},  // no nulls
  };
  for (const auto& [low, high] : bounds) {
    SCOPED_TRACE(::testing::PrintToString(low) + " .. " + ::testing::PrintToString(high));
    TKeys expected;
    for (const auto& key : all)
      if (std::lexicographical_compare(key.first.begin(), key.first.begin() + 5, low.begin(),
                                       low.end()) == false &&
          std::lexicographical_compare(high.begin(), high.end(), key.first.begin(),
                                       key.first.begin() + 5) == false)
        expected.push_back(key);
    TKeys got;
    const TDataCursor::TKeyPrefixBounds range{low.data(), high.data(), 5};
    c.WalkIndexKeys(
        0,
        [&](const std::uint8_t* Key, std::int32_t Number) {
          got.push_back({std::vector<std::uint8_t>(Key, Key + size), Number});
        },
        [&] { got.clear(); }, 0, &range);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(c.IndexPos(), 1);
  }
}

TEST_F(IndexKeyWalk, EmptyIndexGivesNothingAndAMissingIndexIsRefused) {
  TDataCursor& c = Open();
  EXPECT_TRUE(Walk(c, 1).empty());
  const std::int32_t number = AppendIndexed(c, [&](std::uint8_t* r) {
    const std::int32_t id = 1;
    c.PutField(1, r, &id);
    c.PutField(2, r, "um");
  });
  ASSERT_EQ(Walk(c, 1).size(), 1u);
  EXPECT_EQ(Walk(c, 1)[0].second, number);
  DeleteIndexed(c, number);
  EXPECT_TRUE(Walk(c, 1).empty());
  for (const std::uint8_t pos : {std::uint8_t{7}, kPhysicalOrderIndexPos}) {
    int keys = 0;
    EXPECT_THROW(c.WalkIndexKeys(
                     pos, [&](const std::uint8_t*, std::int32_t) { ++keys; }, [] {}),
                 EVORTAQEngineError);
    EXPECT_EQ(keys, 0);
  }
}

}  // namespace key_walk_test
}  // namespace
}  // namespace vortaq::testing
