// The visible-record bitmap of a cursor: the bitmaps of its filters and of
// its range, their combination, and their upkeep record by record.
//
// Invariants, kept between full rebuilds by the per-record upkeep below:
//  1. An active filter's bitmap selects the live records that pass it; a
//     filter that reuses existing bitmaps selects only records that also
//     pass the active filters before it when it was built.
//  2. With a range in effect, FRangeBitmap selects the records whose
//     current-index key lies between the range's begin and end keys.
//  3. FFilterBitmap = FRangeBitmap (with a range) AND every active filter's
//     bitmap; FFilterRecordCount is its number of records.
//  4. Physical order without a range and without an active filter shows
//     the live records, not all slots and not none: FFilterBitmap is built
//     from the record slots when the range and filters are refreshed
//     (opening, another session's change), gains a bit for each record this
//     cursor writes and loses one for each record it deletes, so that
//     navigation and RecordCount agree.
// An index order without filters sees every key of its range and needs no
// bitmap. Bitmaps are sized to the table's record slots
// (PhysicalRecordsUsed) when built and grow with them; a record beyond a
// bitmap's size reads as not selected.
#include <algorithm>
#include <cstdint>

#include "cursor/filters/filter.h"
#include "cursor/records/record_buffers.h"
#include "navigation_support.h"

namespace vortaq {

void TDataCursor::BuildRangeBitmap() {
  RequireLocal();
  if (!FRangeInEffect) return;
  FRangeBitmap.SetNumOfBits(FFilterBitmap.NumOfBits());
  ScanFilterRange(FBeginBuffer.data(), FEndBuffer.data(), FRangeBitmap);
}

void TDataCursor::BuildLiveRecordsBitmap() {
  const std::int32_t used = PhysicalRecordsUsed();
  FFilterBitmap.SetNumOfBits(used);
  FFilterBitmap.SetBits();
  // With as many records as slots no slot is free.
  if (TotalRecordCount() != used) RemoveDeletedFromBitmap(FFilterBitmap);
  FFilterBitmapIsLive = true;
}

void TDataCursor::SeedFilterBitmap(TFilter& Filter, bool RangeBuilt) {
  TRecordsBitmap& bitmap = *Filter.FilterBitmap();
  TExpOperator start = eoNOTDEFINED;
  bool seeded = false;
  if (FRangeInEffect && RangeBuilt) {
    bitmap.Assign(FRangeBitmap);
    start = eoAND;
    seeded = true;
  } else {
    bitmap.SetNumOfBits(FFilterBitmap.NumOfBits());
    bitmap.SetBits();
  }
  if (Filter.OptimizeLevel() != olFull && Filter.UseExistingBitmaps()) {
    for (const auto& before : FFilters) {
      if (before.get() == &Filter) break;
      if (!before->IsActive() || before->FilterBitmap() == nullptr) continue;
      if (!seeded) {
        bitmap.Assign(*before->FilterBitmap());
        seeded = true;
      } else {
        bitmap.AndBits(*before->FilterBitmap());
      }
      start = eoAND;
    }
    // Earlier bitmaps may be smaller when records were added since.
    bitmap.SetNumOfBits(FFilterBitmap.NumOfBits());
  }
  Filter.Update(start);
}

void TDataCursor::BuildFilterBitmap(TFilter& Filter) {
  RequireLocal();
  if (!Filter.IsActive() || Filter.FilterBitmap() == nullptr) return;
  const std::int32_t used = PhysicalRecordsUsed();
  if (used <= 0) {
    Filter.FilterBitmap()->SetNumOfBits(0);
    return;
  }
  FFilterBitmap.SetNumOfBits(used);
  BuildRangeBitmap();
  SeedFilterBitmap(Filter, true);
}

void TDataCursor::BuildFilterBitmaps() {
  RequireLocal();
  if (!FFiltersInEffect) return;
  const std::int32_t used = PhysicalRecordsUsed();
  if (used <= 0) {
    // Nothing to select: every bitmap empties, so no stale bit survives.
    FFilterBitmap.SetNumOfBits(0);
    FRangeBitmap.SetNumOfBits(0);
    FFilterBitmapIsLive = false;
    for (const auto& filter : FFilters) {
      if (filter->FilterBitmap() != nullptr) filter->FilterBitmap()->SetNumOfBits(0);
    }
    return;
  }
  FFilterBitmap.SetNumOfBits(used);
  // A full rebuild: the live records are read again when they are needed.
  FFilterBitmapIsLive = false;
  BuildRangeBitmap();
  for (const auto& filter : FFilters) {
    if (filter->IsActive() && filter->FilterBitmap() != nullptr) SeedFilterBitmap(*filter, true);
  }
}

void TDataCursor::CombineFilterBitmaps() {
  RequireLocal();
  // Every change of the visible records ends here: the position's ordinal
  // in physical order is counted again when asked for.
  FPhysicalOrdinal = 0;
  if (!FFiltersInEffect) return;
  const std::int32_t used = PhysicalRecordsUsed();
  if (used <= 0) {
    FFilterBitmap.SetNumOfBits(0);
    FFilterRecordCount = 0;
    return;
  }
  bool combined = false;
  if (FRangeInEffect) {
    FFilterBitmap.Assign(FRangeBitmap);
    combined = true;
  }
  for (const auto& filter : FFilters) {
    if (!filter->IsActive() || filter->FilterBitmap() == nullptr) continue;
    if (!combined) {
      FFilterBitmap.Assign(*filter->FilterBitmap());
      combined = true;
    } else {
      FFilterBitmap.AndBits(*filter->FilterBitmap());
    }
  }
  if (!combined) {
    // Physical order with no range and no active filter: every live
    // record, built once and then kept by the record upkeep.
    if (!FFilterBitmapIsLive) BuildLiveRecordsBitmap();
    FFilterBitmap.SetNumOfBits(used);
    FFilterRecordCount = TotalRecordCount();
    return;
  }
  FFilterBitmapIsLive = false;
  FFilterBitmap.SetNumOfBits(used);
  FFilterRecordCount = FFilterBitmap.GetTotalBitsSet();
  if (FRangeInEffect) FFilterRecordCount = std::min(FFilterRecordCount, TotalRecordCount());
}

bool TDataCursor::UpdateRangeBit(std::int32_t RecordNumber, const std::uint8_t* RecordBuffer) {
  FRangeBitmap.SetNumOfBits(PhysicalRecordsUsed());
  GetKeyValues(RecordBuffer, FFilterKeyBuffer.data());
  const bool inside =
      !KeyBelowRange(FFilterKeyBuffer.data()) && !KeyAboveRange(FFilterKeyBuffer.data());
  if (inside) {
    FRangeBitmap.SetBit(RecordNumber);
  } else {
    FRangeBitmap.ClearBit(RecordNumber);
  }
  return inside;
}

void TDataCursor::UpdateRecordInFilters(std::int32_t RecordNumber,
                                        const std::uint8_t* RecordBuffer) {
  RequireLocal();
  const std::int32_t used = PhysicalRecordsUsed();
  if (!FFiltersInEffect || used <= 0) return;
  FFilterBitmap.SetNumOfBits(used);
  if (FRangeInEffect) UpdateRangeBit(RecordNumber, RecordBuffer);
  for (const auto& filter : FFilters) {
    if (filter->IsActive()) filter->UpdateRecord(RecordNumber, RecordBuffer);
  }
  // Without a range or an active filter the visible records are the live
  // ones (physical order): a new record is one of them.
  if (!FRangeInEffect &&
      !std::any_of(FFilters.begin(), FFilters.end(), [](const auto& f) { return f->IsActive(); })) {
    FFilterBitmap.SetBit(RecordNumber);
  }
}

void TDataCursor::DeleteRecordInFilters(std::int32_t RecordNumber) {
  RequireLocal();
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  if (FRangeInEffect) FRangeBitmap.ClearBit(RecordNumber);
  for (const auto& filter : FFilters) {
    if (filter->IsActive()) filter->DeleteRecord(RecordNumber);
  }
  FFilterBitmap.ClearBit(RecordNumber);
  if (FFilterRecordCount > 0) --FFilterRecordCount;
}

bool TDataCursor::VerifyRecordInFilters(std::int32_t RecordNumber,
                                        const std::uint8_t* RecordBuffer) {
  RequireLocal();
  const std::int32_t used = PhysicalRecordsUsed();
  if (used <= 0 || RecordNumber < 1) return false;
  if (GetRecordStatus(RecordBuffer) == kRecordFree) {
    // Deleted: out of every bitmap.
    if (FRangeInEffect) {
      FRangeBitmap.SetNumOfBits(used);
      FRangeBitmap.ClearBit(RecordNumber);
    }
    for (const auto& filter : FFilters) {
      if (!filter->IsActive() || filter->FilterBitmap() == nullptr) continue;
      filter->FilterBitmap()->SetNumOfBits(used);
      filter->FilterBitmap()->ClearBit(RecordNumber);
    }
    FFilterBitmap.SetNumOfBits(used);
    FFilterBitmap.ClearBit(RecordNumber);
    return false;
  }
  if (!FFiltersInEffect) {
    if (!FRangeInEffect || NavigatesRecordOrder()) return true;
    GetKeyValues(RecordBuffer, FFilterKeyBuffer.data());
    return !KeyBelowRange(FFilterKeyBuffer.data()) && !KeyAboveRange(FFilterKeyBuffer.data());
  }
  bool visible = true;
  if (FRangeInEffect && !NavigatesRecordOrder())
    visible = UpdateRangeBit(RecordNumber, RecordBuffer);
  // Every filter, even after one failed, so that every bitmap is current.
  for (const auto& filter : FFilters) {
    if (filter->IsActive() && !filter->VerifyRecord(RecordNumber, RecordBuffer)) visible = false;
  }
  return visible;
}

}  // namespace vortaq
