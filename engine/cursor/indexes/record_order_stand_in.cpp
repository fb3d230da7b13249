// Record order standing in for the primary index of a result filled
// without keys (contract at SelectResultOrder in data_cursor.h). The
// records in record order are the primary order while the stand-in
// lasts: every record is in use and none was written since the fill, so
// a key is found again by a binary search over the record numbers.
#include <array>
#include <cstring>

#include "base/with_cleanup.h"
#include "cursor/indexes/indexes.h"

namespace vortaq {

void TDataCursor::SelectResultOrder() {
  FPrimaryInRecordOrder = false;
  if (!KeysLeftOut() || TotalRecordCount() != PhysicalRecordsUsed()) {
    SelectIndex(kPrimaryIndexSlot);
    return;
  }
  const TIndexDefinition& primary = *Table().GetIndexDefinition(kPrimaryIndexSlot);
  FStandInKeySize = primary.KeySize;
  FStandInKeyUnique = primary.KeyUnique != 0;
  FStandInIndexName = primary.IndexName.Str();
  SelectIndex(kPhysicalOrderIndexPos);
  FPrimaryInRecordOrder = true;
}

void TDataCursor::EndRecordOrderStandIn() {
  if (!FPrimaryInRecordOrder) return;
  FPrimaryInRecordOrder = false;
  // Adds the keys left out (SelectIndex) and keeps the current record.
  if (FIndexPos == kPhysicalOrderIndexPos) SetIndexPos(kPrimaryIndexSlot);
}

void TDataCursor::StandInKeyOf(const std::uint8_t* Record, std::uint8_t* Key) {
  const std::uint8_t indexPos = FIndexPos;
  ReloadIndex(kPrimaryIndexSlot);
  WithCleanup([&] { GetKeyValues(Record, Key); }, [&] { ReloadIndex(indexPos); });
}

int TDataCursor::CompareStandInKeys(const std::uint8_t* Key1, const std::uint8_t* Key2) {
  const std::uint8_t indexPos = FIndexPos;
  ReloadIndex(kPrimaryIndexSlot);
  int result = 0;
  WithCleanup([&] { result = CompareKeys(Key1, Key2, FKeySize); },
              [&] { ReloadIndex(indexPos); });
  return result;
}

std::int32_t TDataCursor::FindStandInKey(const std::uint8_t* Key) {
  const std::uint8_t indexPos = FIndexPos;
  ReloadIndex(kPrimaryIndexSlot);
  std::int32_t low = 1;
  std::int32_t high = PhysicalRecordsUsed() + 1;
  WithCleanup(
      [&] {
        std::array<std::uint8_t, kKeyBufferSize> key{};
        // The first record whose key is not below Key lies in [low, high).
        while (low < high) {
          const std::int32_t middle = low + (high - low) / 2;
          TRecord* record = nullptr;
          for (int restarts = 0; !GetRecord(middle, false, true, kDirectionNone, record);
               ++restarts) {
            if (restarts >= kMaxRestarts) RaiseError(VORTAQ_FILECORRUPT);
          }
          WithCleanup([&] { GetKeyValues(record->Buffer(), key.data()); },
                      [&] { PutRecord(record); });
          if (CompareKeys(key.data(), Key, FKeySize) < 0) {
            low = middle + 1;
          } else {
            high = middle;
          }
        }
      },
      [&] { ReloadIndex(indexPos); });
  return low <= PhysicalRecordsUsed() ? low : 0;
}

}  // namespace vortaq
