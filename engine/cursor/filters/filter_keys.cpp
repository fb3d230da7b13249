// The filter key list: the current-index keys of the visible records,
// sorted by the cursor's key comparison, kept when a filter is selective
// enough (at most FilterIndexThreshhold percent of the record slots) so that
// ordered navigation walks those few keys instead of the whole index.
//
// The list is one buffer of keys of FFilterKeyStride bytes, back to back:
// an insert or a removal moves the keys after it, which costs little for
// the few keys the list is built for. It is meaningful only for the index
// it was built for (FFilterKeyIndexPos) while filters are in effect; a full
// rebuild of the bitmaps rebuilds it, and the record upkeep keeps it in
// step with the visible records in between.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

std::int32_t TDataCursor::FilterKeyCount() const {
  return FFilterKeyStride == 0 ? 0
                               : static_cast<std::int32_t>(FFilterKeys.size() / FFilterKeyStride);
}

const std::uint8_t* TDataCursor::FilterKey(std::int32_t Position) const {
  return FFilterKeys.data() + static_cast<std::size_t>(Position) * FFilterKeyStride;
}

bool TDataCursor::FilterKeysInForce() const {
  return FFiltersInEffect && !NavigatesRecordOrder() && FilterKeyCount() > 0 &&
         FFilterKeyIndexPos == FIndexPos;
}

void TDataCursor::ClearFilterKeys() {
  FFilterKeys.clear();
  FFilterKeyPos = 0;
}

bool TDataCursor::FindFilterKey(const std::uint8_t* Key, std::int32_t& Position) const {
  std::int32_t low = 0;
  std::int32_t high = FilterKeyCount() - 1;
  Position = 0;
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int result = CompareKeys(FilterKey(mid), Key, FFilterKeyStride);
    if (result == 0) {
      Position = mid;
      return true;
    }
    if (result < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  Position = low;
  return false;
}

void TDataCursor::InsertFilterKey(const std::uint8_t* Key) {
  std::int32_t position = 0;
  FindFilterKey(Key, position);
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(position) * FFilterKeyStride,
                     Key, Key + FFilterKeyStride);
}

void TDataCursor::BuildFilterKeys() {
  RequireLocal();
  // Cleared even when filters are no longer in effect, so that no stale
  // list waits for the next activation.
  ClearFilterKeys();
  if (!FFiltersInEffect) return;
  const std::int32_t used = PhysicalRecordsUsed();
  if (used <= 0 || NavigatesRecordOrder() || FRangeInEffect || FFilterRecordCount <= 0) return;
  const std::int64_t threshold = DataSession().Engine().FilterIndexThreshhold();
  if (std::int64_t{FFilterRecordCount} * 100 > threshold * used) return;
  FFilterKeyStride = FKeySize;
  FFilterKeyIndexPos = FIndexPos;
  if (FFilterKeyStride == 0) return;
  FFilterKeys.reserve(static_cast<std::size_t>(FFilterRecordCount) * FFilterKeyStride);
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() {
      try {
        Cursor.ReadUnlockTable();
      } catch (...) {
      }
    }
  } unlock{*this};
  std::vector<std::uint8_t> keys;
  keys.reserve(FFilterKeys.capacity());
  std::int32_t number = 0;
  while (FFilterBitmap.GetNextBitsSet(number, 1)) {
    TRecord* record = nullptr;
    if (!ReadFilterRecord(number, record)) continue;
    GetKeyValues(record->Buffer(), FFilterKeyBuffer.data());
    PutRecord(record);
    keys.insert(keys.end(), FFilterKeyBuffer.data(), FFilterKeyBuffer.data() + FFilterKeyStride);
  }
  // Sorted through an order of positions, then laid out in that order.
  const std::size_t count = keys.size() / FFilterKeyStride;
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  const std::uint16_t stride = FFilterKeyStride;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return CompareKeys(keys.data() + std::size_t{a} * stride, keys.data() + std::size_t{b} * stride,
                       stride) < 0;
  });
  for (std::uint32_t i : order) {
    const std::uint8_t* key = keys.data() + std::size_t{i} * stride;
    FFilterKeys.insert(FFilterKeys.end(), key, key + stride);
  }
}

void TDataCursor::UpdateFilterKey(std::int32_t RecordNumber, const std::uint8_t* NewRecordBuffer,
                                  const std::uint8_t* OldRecordBuffer) {
  RequireLocal();
  if (FilterKeyCount() == 0 || FFilterKeyIndexPos != FIndexPos) return;
  if (OldRecordBuffer != nullptr) {
    GetKeyValues(OldRecordBuffer, FFilterKeyBuffer.data());
    std::int32_t position = 0;
    if (FindFilterKey(FFilterKeyBuffer.data(), position)) {
      const auto at =
          FFilterKeys.begin() + static_cast<std::ptrdiff_t>(position) * FFilterKeyStride;
      FFilterKeys.erase(at, at + FFilterKeyStride);
    }
  }
  if (FFilterRecordCount > 0 && FFilterBitmap.IsBitSet(RecordNumber)) {
    GetKeyValues(NewRecordBuffer, FFilterKeyBuffer.data());
    std::int32_t position = 0;
    if (!FindFilterKey(FFilterKeyBuffer.data(), position)) InsertFilterKey(FFilterKeyBuffer.data());
  }
}

void TDataCursor::DeleteFilterKey(const std::uint8_t* RecordBuffer) {
  RequireLocal();
  if (FilterKeyCount() == 0 || FFilterKeyIndexPos != FIndexPos) return;
  GetKeyValues(RecordBuffer, FFilterKeyBuffer.data());
  std::int32_t position = 0;
  if (FindFilterKey(FFilterKeyBuffer.data(), position)) {
    const auto at = FFilterKeys.begin() + static_cast<std::ptrdiff_t>(position) * FFilterKeyStride;
    FFilterKeys.erase(at, at + FFilterKeyStride);
  }
}

}  // namespace vortaq
