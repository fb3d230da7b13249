// Untouched keys (key_upkeep.h): the key and word field ranges of a
// statement scope, and the test a write makes against them.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/key_upkeep.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {
namespace {

// Kept per thread, so UntouchedKeyWrites reports only the skips made on the calling thread.
thread_local std::int64_t TUntouchedKeyWrites = 0;

}  // namespace

void SetUntouchedKeysSkipped(bool On) {
  SetFastPath(TFastPath::UntouchedKeysSkipped, On);
}

bool UntouchedKeysSkipped() {
  return FastPathOn(TFastPath::UntouchedKeysSkipped);
}

std::int64_t UntouchedKeyWrites() {
  return TUntouchedKeyWrites;
}

// With Held false the scope is inert: it stores no cursor, and the destructor then does nothing.
// Scopes on one cursor nest by count.
TKeyUpkeepScope::TKeyUpkeepScope(TDataCursor& Cursor, bool Held)
    : FCursor(Held ? &Cursor : nullptr) {
  if (FCursor != nullptr) ++FCursor->FKeyUpkeep.Scopes;
}

TKeyUpkeepScope::~TKeyUpkeepScope() {
  if (FCursor == nullptr) return;
  // Only the outermost scope resets the struct, so inner scopes keep sharing the gathered ranges
  // and the next statement gathers its own.
  if (--FCursor->FKeyUpkeep.Scopes == 0) FCursor->FKeyUpkeep = TKeyUpkeepRanges{};
}

// Gathered is set first and Usable last, so each early return below leaves the skip off for the
// rest of the scope without repeating this work on every write.
void TDataCursor::GatherKeyUpkeepRanges() {
  TKeyUpkeepRanges& upkeep = FKeyUpkeep;
  upkeep.Gathered = true;
  upkeep.Usable = false;
  upkeep.Ranges.clear();
  TDataTable& table = Table();
  upkeep.Table = &table;
  upkeep.IndexCount = table.IndexCount();
  if (FAlteringStructure || BlobFieldCount() > 0 || FHasExpressionFields) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  // The fields IndexKeyFieldsSame compares, found as it finds them.
  for (std::uint8_t pos = 0; pos <= upkeep.IndexCount && pos < kIndexSlots; ++pos) {
    if (pos == kTextIndexSlot) continue;
    const TIndexDefinition& index = *table.GetIndexDefinition(pos);
    const std::uint8_t count = std::min<std::uint8_t>(index.KeyFieldCount, kMaxKeyFields);
    for (std::uint8_t i = 0; i < count; ++i) {
      const std::uint16_t number = index.KeyFields.Fields[i];
      if (number == kRecordIDFieldNum) continue;  // compared for every write
      // nullptr: the record hash, which changes with every write.
      const TFieldDefinition* field = KeyFieldDefinition(number);
      if (field == nullptr || field->DataType == ftBlob) return;
      // The extra byte makes the range one longer than the data: Offset 20 with DataSize 10 covers
      // bytes 20 to 30.
      ranges.emplace_back(field->Offset, 1u + field->DataSize);
    }
  }
  // The word fields UpdateRecordWords reads: strings as bytes; a memo's
  // words come from its BLOBs.
  for (const TFieldDefinition* field : TextIndexedFields()) {
    if (field->DataType != ftString) return;
    ranges.emplace_back(field->Offset, 1u + field->DataSize);
  }
  const std::size_t recordSize = PhysicalRecordSize();
  // Sorting by offset lets the merge look only at the last range. (10,5), (15,4) and (17,10)
  // become (10,9) after the second and (10,17) after the third.
  std::sort(ranges.begin(), ranges.end());
  for (const auto& [offset, size] : ranges) {
    if (offset + size > recordSize) return;
    if (!upkeep.Ranges.empty()) {
      auto& last = upkeep.Ranges.back();
      if (offset <= last.first + last.second) {
        last.second = std::max(last.first + last.second, offset + size) - last.first;
        continue;
      }
    }
    upkeep.Ranges.emplace_back(offset, size);
  }
  upkeep.Usable = true;
}

// False means the caller does the full key upkeep, so every doubtful case returns it.
// FCurrentRecord must still hold the stored version of the record when this is called.
bool TDataCursor::KeyFieldsUntouched(const std::uint8_t* Record) {
  TKeyUpkeepRanges& upkeep = FKeyUpkeep;
  if (upkeep.Scopes == 0 || !UntouchedKeysSkipped()) return false;
  if (FCachedUpdates || FKeysLeftOut || FDeferKeys || FAlteringStructure) return false;
  if (!FSuppressTriggers && DataSession().Engine().TriggerCallback() != nullptr) return false;
  if (!upkeep.Gathered) GatherKeyUpkeepRanges();
  TDataTable& table = Table();
  // Ranges gathered for another table or another number of indexes are not gathered again here;
  // the test fails instead.
  if (!upkeep.Usable || upkeep.Table != &table || upkeep.IndexCount != table.IndexCount())
    return false;
  const std::uint8_t* stored = FCurrentRecord->Buffer();
  // The record ID was left out of the ranges, so it needs its own comparison.
  if (GetRecordID(Record) != GetRecordID(stored)) return false;
  for (const auto& [offset, size] : upkeep.Ranges) {
    if (std::memcmp(Record + offset, stored + offset, size) != 0) return false;
  }
  ++TUntouchedKeyWrites;
  return true;
}

}  // namespace vortaq
