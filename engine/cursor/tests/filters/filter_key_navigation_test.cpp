// Navigation through the filter key list: stepping, the ends, searching and
// positioning by sequence number land on the keys of the visible records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "filters/filter_table.h"
#include "library/keys/index_keys.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace filter_key_navigation_test {

class FilterKeyNavigationTest : public FilterFixture {
 protected:
  // 1000 records through the cursor's writes (indexes kept); Ids 3, 6, ...
  // in scrambled slot order; Valor below 10 for ten of them.
  TDataCursor& Fill() {
    TDataCursor& c = CreateItems("itens", 0, false, true);
    for (int i = 0; i < 1000; ++i) {
      const int id = ((i * 7919) % 1000 + 1) * 3;
      TRecordBytes record = NewRecord(c);
      FillItem(c, record.data(), {id, "N", id % 300 == 0 ? id / 300 : 50, false, {}});
      c.AppendRecord(record.data());
    }
    TFilter* f = AddTextFilter(c, "Valor < 20");
    c.ActivateFilter(f);
    return c;
  }

  static std::int32_t CurrentId(TDataCursor& c) {
    const std::uint8_t* key = c.GetCurrentKey();
    const std::uint32_t v = (std::uint32_t{key[1]} << 24) | (std::uint32_t{key[2]} << 16) |
                            (std::uint32_t{key[3]} << 8) | key[4];
    return static_cast<std::int32_t>(v ^ 0x80000000u);
  }

  static std::array<std::uint8_t, 5> IdKey(std::int32_t Id) {
    std::array<std::uint8_t, 5> key{1};
    IntegerToKey(Id, key.data() + 1);
    return key;
  }
};

TEST_F(FilterKeyNavigationTest, StepsWalkTheVisibleKeysInOrder) {
  TDataCursor& c = Fill();
  ASSERT_TRUE(c.FilterKeysInForce());
  ASSERT_EQ(c.FilterKeyCount(), 10);
  ASSERT_TRUE(c.SetToEndFilterKey(false));
  std::vector<std::int32_t> ids{CurrentId(c)};
  while (true) {
    ASSERT_TRUE(c.MoveByFilterKeys(1));
    if (c.IsEOF()) break;
    ids.push_back(CurrentId(c));
  }
  EXPECT_EQ(ids,
            (std::vector<std::int32_t>{300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000}));
  // Past the end: EOF on the last key; three back, then past the start.
  EXPECT_EQ(CurrentId(c), 3000);
  ASSERT_TRUE(c.MoveByFilterKeys(-3));
  EXPECT_EQ(CurrentId(c), 2100);
  EXPECT_FALSE(c.IsBOF() || c.IsEOF());
  ASSERT_TRUE(c.MoveByFilterKeys(-20));
  EXPECT_TRUE(c.IsBOF());
  EXPECT_EQ(CurrentId(c), 300);
  ASSERT_TRUE(c.SetToEndFilterKey(true));
  EXPECT_EQ(CurrentId(c), 3000);
}

TEST_F(FilterKeyNavigationTest, SearchesLandOnVisibleKeys) {
  TDataCursor& c = Fill();
  struct TCase {
    std::int32_t Id;
    bool Nearest;
    bool Found;
    std::int32_t Landed;  // 0: the cursor stays where it was
    bool Eof;
  };
  const TCase cases[] = {{900, false, true, 900, false},   {901, false, false, 0, false},
                         {901, true, false, 1200, false},  {3, true, false, 300, false},
                         {2999, true, false, 3000, false}, {3001, true, false, 3000, true}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Id);
    ASSERT_TRUE(c.SetToEndFilterKey(false));
    c.MoveByFilterKeys(4);
    const std::int32_t before = CurrentId(c);
    bool found = false;
    const auto key = IdKey(t.Id);
    ASSERT_TRUE(c.SearchFilterKeys(key.data(), t.Nearest, found));
    EXPECT_EQ(found, t.Found);
    EXPECT_EQ(CurrentId(c), t.Landed == 0 ? before : t.Landed);
    EXPECT_EQ(c.IsEOF(), t.Eof);
  }
}

TEST_F(FilterKeyNavigationTest, SequenceNumbersAreThoseOfTheIndex) {
  TDataCursor& c = Fill();
  // Id 3k is the k-th key of the primary index.
  for (std::int32_t id : {300, 1500, 3000}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(c.SetToSequenceNumberFilterKeys(id / 3));
    EXPECT_EQ(CurrentId(c), id);
    EXPECT_EQ(c.SequenceNumber(), id / 3);
  }
  // A number between two visible keys ends on one of its neighbours.
  ASSERT_TRUE(c.SetToSequenceNumberFilterKeys(450));
  EXPECT_TRUE(CurrentId(c) == 1200 || CurrentId(c) == 1500) << CurrentId(c);
}

TEST_F(FilterKeyNavigationTest, WithoutTheListNothingIsDone) {
  TDataCursor& c = CreateItems("itens", 0, false, true);
  TRecordBytes record = NewRecord(c);
  FillItem(c, record.data(), {1, "N", 1, false, {}});
  c.AppendRecord(record.data());
  // One record of one passes: far above the threshold.
  c.ActivateFilter(AddTextFilter(c, "Valor < 20"));
  EXPECT_FALSE(c.FilterKeysInForce());
  bool found = false;
  const auto key = IdKey(1);
  EXPECT_FALSE(c.MoveByFilterKeys(1));
  EXPECT_FALSE(c.SetToEndFilterKey(false));
  EXPECT_FALSE(c.SearchFilterKeys(key.data(), true, found));
  EXPECT_FALSE(c.SetToSequenceNumberFilterKeys(1));
}

TEST_F(FilterKeyNavigationTest, TheCursorWalksTheListBothWays) {
  TDataCursor& c = Fill();
  ASSERT_TRUE(c.FilterKeysInForce());
  const std::vector<std::int32_t> ids{300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000};
  TRecordBytes record = NewRecord(c);
  auto id = [&] {
    std::int32_t value = 0;
    bool blank = false;
    c.GetField(kId, record.data(), &value, blank);
    return value;
  };
  std::vector<std::int32_t> forward;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) forward.push_back(id());
  EXPECT_EQ(forward, ids);
  std::vector<std::int32_t> backward;
  c.SetToEnd();
  while (c.GetPriorRecord(record.data()) == 0) backward.push_back(id());
  EXPECT_EQ(backward, std::vector<std::int32_t>(ids.rbegin(), ids.rend()));
  EXPECT_EQ(c.GetRecordCount(), 10);
  // A search for a hidden key lands on the next visible one.
  const auto key = IdKey(1000);
  c.SearchKey(key.data(), true, false);
  c.RefreshCurrentRecord(0);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(id(), 1200);
}

}  // namespace filter_key_navigation_test
}  // namespace
}  // namespace vortaq::testing
