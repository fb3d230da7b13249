// The record-by-record upkeep of the bitmaps, the count and the filter key
// list, in the order the cursor's writes call it, and the re-binding of a
// filter to an outer row.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"
#include "library/keys/index_keys.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace filter_upkeep_test {

class FilterUpkeepTest : public FilterFixture {
 protected:
  static std::array<std::uint8_t, 5> IdKey(std::int32_t Id) {
    std::array<std::uint8_t, 5> key{1};
    IntegerToKey(Id, key.data() + 1);
    return key;
  }

  // The Ids of the filter key list in order (the primary key is Id).
  static std::vector<std::int32_t> KeyIds(TDataCursor& c) {
    std::vector<std::int32_t> ids;
    for (std::int32_t k = 0; k < c.FilterKeyCount(); ++k) {
      const std::uint8_t* key = c.FilterKey(k);
      // Presence byte, then the integer key form (sign bit flipped).
      const std::uint32_t v = (std::uint32_t{key[1]} << 24) | (std::uint32_t{key[2]} << 16) |
                              (std::uint32_t{key[3]} << 8) | key[4];
      ids.push_back(static_cast<std::int32_t>(v ^ 0x80000000u));
    }
    return ids;
  }
};

TEST_F(FilterUpkeepTest, ChangesMoveRecordsInAndOutOfTheFilter) {
  TDataCursor& c = CreateItems("itens");
  // Ids 1000 down to 1; Valor below 10 for Ids 10, 20, ..., 90.
  for (int i = 0; i < 1000; ++i) {
    const int id = 1000 - i;
    TRecordBytes record = NewRecord(c);
    FillItem(c, record.data(), {id, "N", id % 10 == 0 && id <= 100 ? id / 10 : 50, false, {}});
    c.AppendRecord(record.data());
  }
  TFilter* f = AddTextFilter(c, "Valor < 10");
  c.ActivateFilter(f);
  ASSERT_EQ(c.FilterRecordCount(), 9);  // Id 100 has Valor 10
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  TRecordBytes record = NewRecord(c);
  // The cursor's own change of a visible record.
  auto change = [&](std::int32_t Id, const TItem& Item) {
    const auto key = IdKey(Id);
    ASSERT_TRUE(c.SearchKey(key.data(), false, false)) << Id;
    c.RefreshCurrentRecord(0);
    // An edit begins with the record as read.
    ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    FillItem(c, record.data(), Item);
    c.ModifyRecord(record.data());
  };

  // Out of the filter: its key leaves the list.
  change(40, {40, "N", 99, false, {}});
  EXPECT_EQ(c.FilterRecordCount(), 8);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 50, 60, 70, 80, 90}));
  // Back in through another cursor: seen as another session's change.
  TDataCursor& other = Cursor("itens");
  other.OpenCursor();
  const auto key40 = IdKey(40);
  ASSERT_TRUE(other.SearchKey(key40.data(), false, false));
  other.RefreshCurrentRecord(0);
  TRecordBytes otherRecord = NewRecord(other);
  ASSERT_EQ(other.GetCurrentRecord(otherRecord.data(), false), 0);
  ASSERT_EQ(other.GetCurrentRecord(otherRecord.data(), true), 0);
  FillItem(other, otherRecord.data(), {40, "N", 4, false, {}});
  other.ModifyRecord(otherRecord.data());
  c.SetToBegin();
  EXPECT_EQ(c.FilterRecordCount(), 9);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // A changed key moves within the list.
  change(20, {0, "N", 2, false, {}});
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{0, 10, 30, 40, 50, 60, 70, 80, 90}));
  // A visible record deleted: one less, key gone.
  const auto key70 = IdKey(70);
  ASSERT_TRUE(c.SearchKey(key70.data(), false, false));
  c.RefreshCurrentRecord(0);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
  c.DeleteRecord(record.data());
  EXPECT_EQ(c.FilterRecordCount(), 8);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{0, 10, 30, 40, 50, 60, 80, 90}));
  // New records: one that passes joins the list, one that fails does not.
  for (const TItem& item : {TItem{2000, "N", 1, false, {}}, TItem{2001, "N", 11, false, {}}}) {
    record = NewRecord(c);
    FillItem(c, record.data(), item);
    c.AppendRecord(record.data());
  }
  EXPECT_EQ(c.FilterRecordCount(), 9);
  const std::vector<std::int32_t> expected{0, 10, 30, 40, 50, 60, 80, 90, 2000};
  EXPECT_EQ(KeyIds(c), expected);
  // Walking the cursor shows exactly those records, in key order.
  std::vector<std::int32_t> walked;
  c.SetToBegin();
  while (c.GetNextRecord(record.data()) == 0) {
    std::int32_t id = 0;
    bool blank = false;
    c.GetField(kId, record.data(), &id, blank);
    walked.push_back(id);
  }
  EXPECT_EQ(walked, expected);
  // A rebuild agrees with the upkeep.
  const std::vector<std::int32_t> kept = Selected(c.FilterBitmap());
  c.DeactivateFilter(f);
  c.ActivateFilter(f);
  EXPECT_EQ(Selected(c.FilterBitmap()), kept);
  EXPECT_EQ(KeyIds(c), expected);
}

TEST_F(FilterUpkeepTest, VerificationBringsTheBitsUpToDate) {
  TDataCursor& c = CreateItems("itens");
  const std::int32_t a = AddItem(c, {1, "A", 1, false, {}});
  const std::int32_t b = AddItem(c, {2, "B", 20, false, {}});
  TFilter* low = AddTextFilter(c, "Valor < 10");
  TFilter* named = AddTextFilter(c, "Nome <> 'Z'");
  c.ActivateFilter(nullptr);
  std::vector<std::uint8_t> ra = Read(c, a);
  EXPECT_TRUE(c.VerifyRecordInFilters(a, ra.data()));
  // A record that now fails the first filter still has the second one's
  // bit brought up to date.
  std::vector<std::uint8_t> rb = Read(c, b);
  FillItem(c, rb.data(), {2, "Z", 20, false, {}});
  EXPECT_FALSE(c.VerifyRecordInFilters(b, rb.data()));
  EXPECT_FALSE(named->FilterBitmap()->IsBitSet(b));
  EXPECT_FALSE(low->FilterBitmap()->IsBitSet(b));
  // A deleted record is out of every bitmap.
  FillItem(c, ra.data(), {1, "A", 1, false, {}});
  PutRecordStatus(ra.data(), kRecordFree);
  EXPECT_FALSE(c.VerifyRecordInFilters(a, ra.data()));
  EXPECT_FALSE(low->FilterBitmap()->IsBitSet(a));
  EXPECT_FALSE(named->FilterBitmap()->IsBitSet(a));
}

// The outer row's value stands in a constant's parameter expression; each
// reset computes it again and rebuilds the filter.
TEST_F(FilterUpkeepTest, ResetBindsTheOuterRowsValues) {
  TDataCursor& c = CreateItems("itens");
  for (int i = 1; i <= 20; ++i) AddItem(c, {i, "N", i, false, {}});
  TFilter* f = AddTextFilter(c, "Valor > 0");
  TExpToken* constant = f->FilterTokens()->RightExpToken;
  ASSERT_EQ(constant->TokenType, etCONST);
  TExpTokenTreePtr outer(new TExpToken);
  outer->TokenType = etFIELD;
  outer->TokenOperator = eoFIELD;
  outer->FieldName.Assign("Limite");
  outer->DataType = ftInteger;
  outer->SetDataSize(4);
  constant->ParamExpToken = outer.get();
  pEvaluateFieldCallback outerValue = [](std::intptr_t, const std::uint8_t* Row, TExpToken* Field) {
    Field->SetDataSize(4);
    std::memcpy(Field->Value(), Row, 4);
    Field->IsNull = false;
    return true;
  };
  c.ActivateFilter(f);
  EXPECT_EQ(c.FilterRecordCount(), 20);
  for (std::int32_t limit : {15, 3, 19, 25}) {
    SCOPED_TRACE(limit);
    c.ResetFilter(f, reinterpret_cast<const std::uint8_t*>(&limit), 0, outerValue, 0);
    EXPECT_EQ(c.FilterRecordCount(), std::max(0, 20 - limit));
  }
  constant->ParamExpToken = nullptr;
}

}  // namespace filter_upkeep_test
}  // namespace
}  // namespace vortaq::testing
