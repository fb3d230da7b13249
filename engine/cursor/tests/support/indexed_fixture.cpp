// The indexed writes of the cursor layer's own run: slot writes with their
// keys put into (or taken out of) every index tree directly.
#include "support/indexed_fixture.h"

namespace vortaq::testing {

std::int32_t IndexedCursorFixture::AppendIndexed(TDataCursor& c,
                                                 const std::function<void(std::uint8_t*)>& Fill) {
  const std::int32_t number = Append(c, Fill);
  const std::vector<std::uint8_t> record = Read(c, number);
  c.WriteLockTable();
  ForEachIndex(c, [&](std::uint8_t* Key) {
    c.GetKeyValues(record.data(), Key);
    c.AddKey(Key, number);
  });
  c.FlushBuffers(false, false, false, true, false);
  c.WriteUnlockTable();
  c.RefreshRangeAndFilterUpdate(number, record.data(), nullptr);
  return number;
}

void IndexedCursorFixture::DeleteIndexed(TDataCursor& c, std::int32_t Number) {
  const std::vector<std::uint8_t> record = Read(c, Number);
  c.WriteLockTable();
  ForEachIndex(c, [&](std::uint8_t* Key) {
    c.GetKeyValues(record.data(), Key);
    c.RemoveKey(Key);
  });
  c.FlushBuffers(false, false, false, true, false);
  c.WriteUnlockTable();
  Delete(c, Number);
  c.RefreshRangeAndFilterDelete(Number, record.data());
}

void IndexedCursorFixture::SelectOrder(TDataCursor& c, std::uint8_t IndexPos) {
  c.SelectIndex(IndexPos);
  c.UpdateFiltersInEffect();
  c.RefreshRangeAndFilters();
}

}  // namespace vortaq::testing
