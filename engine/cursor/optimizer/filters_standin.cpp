// STAND-IN until the filters branch is merged: RemoveDeletedFromBitmap.
// Remove this file (and its declaration in data_cursor.h) at that merge.
#include "cursor/optimizer/optimizer.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {

void TDataCursor::RemoveDeletedFromBitmap(TRecordsBitmap& Bitmap) {
  std::int32_t number = 0;
  while (Bitmap.GetNextBitsSet(number, 1)) {
    TRecord* record = nullptr;
    while (!GetRecord(number, false, false, kDirectionNone, record)) {
    }
    if (vortaq::GetRecordStatus(record->Buffer()) != kRecordInUse) Bitmap.ClearBit(number);
    PutRecord(record);
  }
  ReadUnlockTable();
}

}  // namespace vortaq
