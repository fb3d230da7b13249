// The visible-record bitmap of a cursor and its upkeep, on the path without
// filters: physical order walks FFilterBitmap, which then holds exactly the
// record slots in use and counts them; an index order without filters sees
// every key of its range. The filter side of these operations (expression
// and callback filters, their bitmaps and the sorted filter key list)
// comes with filters; until then they do nothing beyond this path.
//
// Physical order shows the live records, not all slots and not none: the
// bitmap is rebuilt from the record slots whenever the range and filters
// are refreshed (opening, another session's change), gains a bit for each
// record this cursor writes and loses one for each record it deletes, so
// that navigation and RecordCount agree.
#include <algorithm>
#include <array>

#include "cursor/records/record_buffers.h"
#include "navigation_support.h"

namespace vortaq {

bool TDataCursor::RecordSlotInUse(std::int32_t RecordNumber) {
  TRecord* record = nullptr;
  for (int restarts = 0; !GetRecord(RecordNumber, true, false, kDirectionForward, record);
       ++restarts) {
    if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
  }
  const bool inUse = record->Status() != kRecordFree;
  PutRecord(record);
  return inUse;
}

void TDataCursor::SelectLiveRecords(TRecordsBitmap& Bitmap) {
  const std::int32_t used = std::max(PhysicalRecordsUsed(), 0);
  Bitmap.SetNumOfBits(used);
  Bitmap.ClearBits();
  struct TScanEnd {
    std::int32_t& Remaining;
    ~TScanEnd() { Remaining = 0; }
  } scanEnd{FScanRemaining};
  for (std::int32_t number = 1; number <= used; ++number) {
    FScanRemaining = used - number + 1;
    if (RecordSlotInUse(number)) Bitmap.SetBit(number);
  }
}

void TDataCursor::BuildFilterBitmaps() {
  if (!FFiltersInEffect) return;
  if (PhysicalRecordsUsed() <= 0) {
    FFilterBitmap.SetNumOfBits(0);
    return;
  }
  // Without active filters only physical order gets here: its visible
  // records are the live ones.
  SelectLiveRecords(FFilterBitmap);
}

void TDataCursor::CombineFilterBitmaps() {
  // Every change of the visible records ends here: the position's ordinal
  // in physical order is counted again when asked for.
  FPhysicalOrdinal = 0;
  if (!FFiltersInEffect) return;
  if (PhysicalRecordsUsed() <= 0) {
    FFilterRecordCount = 0;
    return;
  }
  FFilterRecordCount = FFilterBitmap.GetTotalBitsSet();
}

void TDataCursor::BuildFilterKeys() {}

void TDataCursor::UpdateRecordInFilters(std::int32_t RecordNumber,
                                        const std::uint8_t* /*RecordBuffer*/) {
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  FFilterBitmap.SetNumOfBits(PhysicalRecordsUsed());
  if (IsPhysicalNavigation()) FFilterBitmap.SetBit(RecordNumber);
}

void TDataCursor::DeleteRecordInFilters(std::int32_t RecordNumber) {
  if (!FFiltersInEffect || PhysicalRecordsUsed() <= 0) return;
  FFilterBitmap.ClearBit(RecordNumber);
}

void TDataCursor::UpdateFilterKey(std::int32_t /*RecordNumber*/,
                                  const std::uint8_t* /*NewRecordBuffer*/,
                                  const std::uint8_t* /*OldRecordBuffer*/) {}

void TDataCursor::DeleteFilterKey(const std::uint8_t* /*RecordBuffer*/) {}

bool TDataCursor::VerifyRecordInFilters(std::int32_t RecordNumber,
                                        const std::uint8_t* RecordBuffer) {
  if (PhysicalRecordsUsed() <= 0) return false;
  if (RecordNumber < 1 || vortaq::GetRecordStatus(RecordBuffer) == kRecordFree) {
    // A deleted record leaves the visible set at once.
    if (FFiltersInEffect && RecordNumber >= 1) {
      FFilterBitmap.SetNumOfBits(PhysicalRecordsUsed());
      FFilterBitmap.ClearBit(RecordNumber);
    }
    return false;
  }
  if (IsPhysicalNavigation() || !FRangeInEffect) return true;
  std::array<std::uint8_t, kKeyBufferSize> key{};
  GetKeyValues(RecordBuffer, key.data());
  return !KeyBelowRange(key.data()) && !KeyAboveRange(key.data());
}

}  // namespace vortaq
