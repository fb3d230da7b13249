// The record-by-record upkeep of the bitmaps, the count and the filter key
// list, in the order the cursor's writes call it, and the re-binding of a
// filter to an outer row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/filter_table.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"

namespace vortaq::testing {
namespace {

class FilterUpkeepTest : public FilterFixture {
 protected:
  // Rewrites a record's slot the way a modify does and runs the upkeep.
  void Modify(TDataCursor& c, std::int32_t Number, const TItem& Item) {
    const std::vector<std::uint8_t> old = Read(c, Number);
    std::vector<std::uint8_t> changed = old;
    FillItem(c, changed.data(), Item);
    IndexItem(c, Number, old, false);
    c.WriteLockTable();
    TRecord* record = nullptr;
    while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
    }
    std::memcpy(record->Buffer() + 25, changed.data() + 25, c.PhysicalRecordSize() - 25u);
    record->SetIsDirty(true);
    c.PutRecord(record);
    c.FlushBuffers(false, false, true, false, false);
    c.WriteUnlockTable();
    IndexItem(c, Number, changed, true);
    c.SynchLastUpdateStamps();
    c.UpdateRecordInFilters(Number, changed.data());
    c.CombineFilterBitmaps();
    c.UpdateFilterKey(Number, changed.data(), old.data());
  }

  void Remove(TDataCursor& c, std::int32_t Number) {
    const std::vector<std::uint8_t> old = Read(c, Number);
    DeleteItem(c, Number);
    c.SynchLastUpdateStamps();
    c.DeleteRecordInFilters(Number);
    c.CombineFilterBitmaps();
    c.DeleteFilterKey(old.data());
  }

  std::int32_t Insert(TDataCursor& c, const TItem& Item) {
    const std::int32_t n = AddItem(c, Item);
    c.SynchLastUpdateStamps();
    const std::vector<std::uint8_t> record = Read(c, n);
    c.UpdateRecordInFilters(n, record.data());
    c.CombineFilterBitmaps();
    c.UpdateFilterKey(n, record.data(), nullptr);
    return n;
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
  std::vector<std::int32_t> slots;
  // Ids 1000 down to 1; Valor below 10 for Ids 10, 20, ..., 100.
  for (int i = 0; i < 1000; ++i) {
    const int id = 1000 - i;
    slots.push_back(AddItem(c, {id, "N", id % 10 == 0 && id <= 100 ? id / 10 : 50, false, {}}));
  }
  auto slotOf = [&](int id) { return slots[1000 - id]; };
  TFilter* f = AddTextFilter(c, "Valor < 10");
  c.ActivateFilter(f);
  ASSERT_EQ(c.FilterRecordCount(), 9);  // Id 100 has Valor 10
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));

  // Out of the filter: its key leaves the list.
  Modify(c, slotOf(40), {40, "N", 99, false, {}});
  EXPECT_EQ(c.FilterRecordCount(), 8);
  EXPECT_FALSE(c.FilterBitmap().IsBitSet(slotOf(40)));
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 50, 60, 70, 80, 90}));
  // Back in, at its sorted place.
  Modify(c, slotOf(40), {40, "N", 4, false, {}});
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
  // A changed key moves within the list.
  Modify(c, slotOf(20), {85, "N", 2, false, {}});
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 30, 40, 50, 60, 70, 80, 85, 90}));
  // A visible record deleted: one less, key gone.
  Remove(c, slotOf(70));
  EXPECT_EQ(c.FilterRecordCount(), 8);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 30, 40, 50, 60, 80, 85, 90}));
  // An invisible one deleted: nothing visible changes.
  Remove(c, slotOf(500));
  EXPECT_EQ(c.FilterRecordCount(), 8);
  // New records: one that passes joins the list, one that fails does not.
  const std::int32_t passing = Insert(c, {2000, "N", 1, false, {}});
  const std::int32_t failing = Insert(c, {2001, "N", 11, false, {}});
  EXPECT_TRUE(c.FilterBitmap().IsBitSet(passing));
  EXPECT_FALSE(c.FilterBitmap().IsBitSet(failing));
  EXPECT_EQ(c.FilterRecordCount(), 9);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 30, 40, 50, 60, 80, 85, 90, 2000}));
  // A rebuild agrees with the upkeep.
  std::vector<std::int32_t> kept = Selected(c.FilterBitmap());
  c.DeactivateFilter(f);
  c.ActivateFilter(f);
  EXPECT_EQ(Selected(c.FilterBitmap()), kept);
  EXPECT_EQ(KeyIds(c), (std::vector<std::int32_t>{10, 30, 40, 50, 60, 80, 85, 90, 2000}));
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

}  // namespace
}  // namespace vortaq::testing
