#include "core/buffers/chunk_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace vortaq {
namespace {
namespace chunk_table_test {

using TTable = TChunkTable<int>;
using TKey = TTable::TKey;

// The slot a key's probe starts from in a table of Slots slots.
std::size_t HomeIn(const TKey& Key, std::size_t Slots) {
  return static_cast<std::size_t>(TTable::Hash(Key) >> 8) & (Slots - 1);
}

// Count keys of file 1 whose home, in a table of 16 slots, is Home.
std::vector<TKey> KeysAt(std::size_t Home, std::size_t Count) {
  std::vector<TKey> keys;
  for (std::int64_t chunk = 0; keys.size() < Count; ++chunk) {
    if (HomeIn({1, chunk}, 16) == Home) keys.push_back({1, chunk});
  }
  return keys;
}

void ExpectHolds(TTable& Table, const std::map<std::pair<std::uint64_t, std::int64_t>, int*>& Model) {
  ASSERT_EQ(Table.Size(), Model.size());
  for (const auto& [key, value] : Model) {
    const TTable::TSlot* slot = Table.Find({key.first, key.second});
    ASSERT_NE(slot, nullptr) << key.first << ":" << key.second;
    EXPECT_EQ(slot->Value, value);
  }
  std::size_t seen = 0;
  Table.ForEach([&](const TKey& Key, int* Value) {
    ++seen;
    EXPECT_EQ(Model.at({Key.File, Key.Chunk}), Value);
  });
  EXPECT_EQ(seen, Model.size());
}

// Keys sharing one home, placed so their run wraps from the last slot to
// the first, stay found through every removal: each removal pulls later
// slots of the run back across the wrap, and what is left is found.
TEST(ChunkTable, CollidingRunsAcrossTheWrapStayFoundThroughRemovals) {
  struct TCase {
    std::size_t Home;
    std::vector<std::size_t> EraseOrder;  // indexes into the keys
  };
  for (const TCase& c : {TCase{15, {0, 1, 2, 3, 4}}, TCase{15, {4, 3, 2, 1, 0}},
                         TCase{14, {1, 3, 0, 4, 2}}, TCase{3, {2, 0, 4, 1, 3}}}) {
    TTable table;
    std::vector<int> values(7);
    std::map<std::pair<std::uint64_t, std::int64_t>, int*> model;
    std::vector<TKey> keys = KeysAt(c.Home, 5);
    // Two keys of the next home: a run that a removal must not break.
    for (const TKey& other : KeysAt((c.Home + 1) % 16, 2)) keys.push_back(other);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      table.Insert(keys[i], &values[i]);
      model[{keys[i].File, keys[i].Chunk}] = &values[i];
    }
    ASSERT_EQ(table.SlotCount(), 16u);
    ExpectHolds(table, model);
    for (const std::size_t i : c.EraseOrder) {
      EXPECT_EQ(table.Erase(keys[i]), &values[i]);
      EXPECT_EQ(table.Erase(keys[i]), nullptr);
      model.erase({keys[i].File, keys[i].Chunk});
      ExpectHolds(table, model);
      EXPECT_EQ(table.Find(keys[i]), nullptr);
    }
  }
}

// The clock: a value touched since the hand last passed stays; untouched
// ones leave first, every value leaves once, and an empty table has none.
TEST(ChunkTable, TheClockEvictsUntouchedValuesFirst) {
  TTable table;
  std::vector<int> values(40);
  for (int i = 0; i < 40; ++i) table.Insert({7, i}, &values[static_cast<std::size_t>(i)]);
  TKey key;
  // Every value is marked as it goes in: a first sweep clears the marks,
  // then the first value evicted is some untouched one.
  std::set<std::int64_t> evicted;
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(table.Evict(key), nullptr);
    evicted.insert(key.Chunk);
  }
  // Touch the chunks 0..9 still held: they outlive every untouched one.
  for (std::int64_t c = 0; c < 10; ++c) {
    if (TTable::TSlot* slot = table.Find({7, c})) TTable::Touch(*slot);
  }
  const std::size_t untouched = table.Size() - (10 - static_cast<std::size_t>(std::count_if(
                                                          evicted.begin(), evicted.end(),
                                                          [](std::int64_t c) { return c < 10; })));
  for (std::size_t i = 0; i < untouched; ++i) {
    int* value = table.Evict(key);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, &values[static_cast<std::size_t>(key.Chunk)]);
    EXPECT_GE(key.Chunk, 10) << "a touched chunk left before an untouched one";
    EXPECT_TRUE(evicted.insert(key.Chunk).second);
  }
  while (table.Evict(key) != nullptr) EXPECT_TRUE(evicted.insert(key.Chunk).second);
  EXPECT_EQ(evicted.size(), 40u);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find({7, 3}), nullptr);
}

// Random inserts, removals, evictions and ranged removals against a plain
// map, through growth and a full drain: the table always holds exactly
// the model's keys.
TEST(ChunkTable, MatchesAMapUnderRandomOperations) {
  std::mt19937 random(12345);
  TTable table;
  std::vector<int> values(64);
  std::map<std::pair<std::uint64_t, std::int64_t>, int*> model;
  for (int step = 0; step < 20000; ++step) {
    const TKey key{1 + random() % 3, static_cast<std::int64_t>(random() % 64)};
    int* value = &values[static_cast<std::size_t>(key.Chunk)];
    const auto at = model.find({key.File, key.Chunk});
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        if (at == model.end()) {
          table.Insert(key, value);
          model[{key.File, key.Chunk}] = value;
        } else if (TTable::TSlot* slot = table.Find(key)) {
          TTable::Touch(*slot);
        }
        break;
      case 3:
      case 4:
        EXPECT_EQ(table.Erase(key), at == model.end() ? nullptr : at->second);
        if (at != model.end()) model.erase(at);
        break;
      case 5: {
        TKey gone;
        int* left = table.Evict(gone);
        if (model.empty()) {
          EXPECT_EQ(left, nullptr);
        } else {
          ASSERT_NE(left, nullptr);
          EXPECT_EQ(model.erase({gone.File, gone.Chunk}), 1u);
        }
        break;
      }
      case 6:
        if (step % 50 == 0) {
          const std::int64_t low = key.Chunk;
          std::size_t taken = 0;
          table.EraseIf([&](const TKey& k) { return k.File == key.File && k.Chunk >= low && k.Chunk < low + 8; },
                        [&](int*) { ++taken; });
          std::size_t expected = 0;
          for (auto it = model.begin(); it != model.end();) {
            if (it->first.first == key.File && it->first.second >= low && it->first.second < low + 8) {
              it = model.erase(it);
              ++expected;
            } else {
              ++it;
            }
          }
          EXPECT_EQ(taken, expected);
        }
        break;
      default:
        break;
    }
    if (step % 97 == 0) ExpectHolds(table, model);
  }
  ExpectHolds(table, model);
  EXPECT_LE(table.Size() * 2, table.SlotCount());
  table.Free();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(table.Find({1, 1}), nullptr);
  table.Insert({1, 1}, &values[1]);
  EXPECT_EQ(table.Find({1, 1})->Value, &values[1]);
}

}  // namespace chunk_table_test
}  // namespace
}  // namespace vortaq
