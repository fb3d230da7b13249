// Ranges over the current index, the key fills that make a bound on the
// first n key fields cover every key with those values, and keeping the
// position right when the index, range, filters or records change.
//
// A range holds a begin and an end key, both included. The begin key is
// low-filled after the fields given and the end key high-filled; a
// non-unique index always fills the record-ID suffix (zeros for the begin,
// 0xFF for the end). An absent bound is the lowest (begin) or highest (end)
// key of the index, built as SetLowestKey and SetHighestKey build them, so
// an open end stays open and a descending first field is honoured.
//
// The bounds become sequence numbers of the index order (RefreshRange), so
// the record count and record numbers of a range cost two descents. In
// physical order, or with filters in force, the sequence bounds are 1 and
// the table's record count and the filter bitmap counts instead.
#include <algorithm>
#include <array>
#include <cstring>

#include "../indexes/page_holder.h"
#include "core/definitions/field_definitions.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/indexes/indexes.h"
#include "navigation_support.h"

namespace vortaq {
namespace {

// Full-text keys: the field number, the word area, the record ID.
constexpr std::int32_t kTextWordOffset = 3;
constexpr std::int32_t kTextIDOffset = 64;

}  // namespace

// --- Key fills -------------------------------------------------------------------------

std::int32_t TDataCursor::KeyFieldSize(std::uint8_t I) const {
  const std::uint16_t number = FKeyFields.Fields[I];
  if (number == kRecordIDFieldNum) return 4;
  if (number == kRecordHashFieldNum) return 16;
  const TFieldDefinition* field = FKeyFieldDefinitions[I];
  return field != nullptr ? GetFieldKeySize(*field) : 0;
}

bool TDataCursor::KeyFieldIsString(std::uint8_t I) const {
  const TFieldDefinition* field = FKeyFieldDefinitions[I];
  return field != nullptr && field->DataType == ftString;
}

std::int32_t TDataCursor::KeyLengthOfFields(std::uint16_t FieldCount) const {
  std::int32_t length = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount && i < FieldCount; ++i) {
    length += KeyFieldSize(i) + 1;
  }
  return std::min<std::int32_t>(length, FKeySize);
}

void TDataCursor::FillKey(std::uint8_t* Key, std::int32_t FromPos, bool High) const {
  const auto lowestChar = static_cast<std::uint8_t>(FCharMap != nullptr ? (*FCharMap)[0] : 0x00);
  const auto highestChar = static_cast<std::uint8_t>(FCharMap != nullptr ? (*FCharMap)[255] : 0xFF);
  const std::int32_t from = std::max(FromPos, 0);
  if (FIndexPos == kTextIndexSlot) {
    if (from + 2 <= kTextIDOffset) {
      const std::int32_t start = from <= 0 ? kTextWordOffset : kTextWordOffset + (from - 1);
      for (std::int32_t i = start; i < kTextIDOffset && i < FKeySize; ++i) {
        Key[i] = High ? highestChar : lowestChar;
      }
    }
    for (std::int32_t i = kTextIDOffset; i < FKeySize; ++i) Key[i] = High ? 0xFF : 0x00;
    return;
  }
  std::int32_t start = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount && start < FKeySize; ++i) {
    const std::int32_t last = std::min<std::int32_t>(start + KeyFieldSize(i), FKeySize - 1);
    if (last >= from) {
      const bool descending = FKeyDescendingFields.Descending[i] != 0;
      // The lowest byte of the field's order, or its highest.
      const bool highByte = High != descending;
      std::uint8_t fill;
      if (KeyFieldIsString(i)) {
        fill = highByte ? highestChar : lowestChar;
      } else {
        fill = highByte ? 0xFF : 0x00;
      }
      for (std::int32_t b = std::max(from, start); b <= last; ++b) Key[b] = fill;
    }
    start = last + 1;
  }
  for (std::int32_t b = std::max(from, start); b < FKeySize; ++b) Key[b] = High ? 0xFF : 0x00;
}

void TDataCursor::FillKeyLow(std::uint8_t* Key, std::int32_t FromPos) const {
  FillKey(Key, FromPos, false);
}

void TDataCursor::FillKeyHigh(std::uint8_t* Key, std::int32_t FromPos) const {
  FillKey(Key, FromPos, true);
}

void TDataCursor::SetLowestKey(std::uint8_t* Key) const {
  if (FIndexPos == kTextIndexSlot) {
    std::memset(Key, 0, kTextWordOffset);
    FillKey(Key, 0, false);
    return;
  }
  FillKey(Key, 0, false);
  std::int32_t start = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount && start < FKeySize; ++i) {
    // A null sorts first ascending and last descending.
    Key[start] = FKeyDescendingFields.Descending[i] != 0 ? 1 : 0;
    start += KeyFieldSize(i) + 1;
  }
}

void TDataCursor::SetHighestKey(std::uint8_t* Key) const {
  if (FIndexPos == kTextIndexSlot) {
    std::memset(Key, 0xFF, kTextWordOffset);
    FillKey(Key, 0, true);
    return;
  }
  FillKey(Key, 0, true);
  std::int32_t start = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount && start < FKeySize; ++i) {
    Key[start] = FKeyDescendingFields.Descending[i] != 0 ? 0 : 1;
    start += KeyFieldSize(i) + 1;
  }
}

// --- Setting and clearing ----------------------------------------------------------------

void TDataCursor::BuildRangeKey(bool KeysProvided, const std::uint8_t* Buffer,
                                std::uint16_t FieldCount, bool High, std::uint8_t* Key) {
  std::memset(Key, 0, kKeyBufferSize);
  if (Buffer == nullptr) {
    // An open end: every key of the index lies inside it.
    if (High) {
      SetHighestKey(Key);
    } else {
      SetLowestKey(Key);
    }
    return;
  }
  if (KeysProvided) {
    std::memcpy(Key, Buffer, FKeySize);
  } else {
    GetKeyValues(Buffer, Key);
  }
  if ((FieldCount > 0 && FieldCount < FKeyFieldCount) || !FKeyUnique) {
    const std::uint16_t fields =
        FieldCount == 0 || FieldCount > FKeyFieldCount ? FKeyFieldCount : FieldCount;
    const std::int32_t from = KeyLengthOfFields(fields);
    if (High) {
      FillKeyHigh(Key, from);
    } else {
      FillKeyLow(Key, from);
    }
  }
}

void TDataCursor::SetRangeBeginKey(const std::uint8_t* Key) {
  EndRecordOrderStandIn();
  FBeginBuffer.fill(0);
  std::memcpy(FBeginBuffer.data(), Key, FKeySize);
}

void TDataCursor::SetRangeEndKey(const std::uint8_t* Key) {
  EndRecordOrderStandIn();
  FEndBuffer.fill(0);
  std::memcpy(FEndBuffer.data(), Key, FKeySize);
}

void TDataCursor::SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer,
                           std::uint16_t BeginFieldCount, const std::uint8_t* EndBuffer,
                           std::uint16_t EndFieldCount) {
  DrainIfStreaming();
  if (IsRemote()) {
    std::array<std::uint8_t, kKeyBufferSize> begin{};
    std::array<std::uint8_t, kKeyBufferSize> end{};
    BuildRangeKey(KeysProvided, BeginBuffer, BeginFieldCount, false, begin.data());
    BuildRangeKey(KeysProvided, EndBuffer, EndFieldCount, true, end.data());
    RemoteSetRangeKeys(begin.data(), end.data());
    return;
  }
  // A range is one of keys.
  EndRecordOrderStandIn();
  TCursorReadScope scope(*this);
  std::array<std::uint8_t, kKeyBufferSize> key{};
  BuildRangeKey(KeysProvided, BeginBuffer, BeginFieldCount, false, key.data());
  SetRangeBeginKey(key.data());
  BuildRangeKey(KeysProvided, EndBuffer, EndFieldCount, true, key.data());
  SetRangeEndKey(key.data());
  FRangeInEffect = true;
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::RemoteSetRangeKeys(const std::uint8_t* BeginKey, const std::uint8_t* EndKey) {
  TCursorRequest request(*this, REQUEST_SETRANGE);
  request.PackPosition();
  // The keys travel whole, their open parts already filled.
  request.Pack(BeginKey, FKeySize);
  request.PackInt32(0);
  request.Pack(EndKey, FKeySize);
  request.PackInt32(0);
  request.Exchange();
  FRangeInEffect = true;
  // Kept for putting the range back on a new twin (see RestoreOnServer).
  SetRangeBeginKey(BeginKey);
  SetRangeEndKey(EndKey);
  request.UnpackCursorInfo();
}

void TDataCursor::ResetRange() {
  DrainIfStreaming();
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_RESETRANGE);
    request.PackPosition();
    request.Exchange();
    FRangeInEffect = false;
    request.UnpackCursorInfo();
    return;
  }
  TCursorReadScope scope(*this);
  ClearRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::ClearRange() {
  FRangeInEffect = false;
  if (IsRemote()) return;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = TotalRecordCount();
}

// --- Sequence bounds -----------------------------------------------------------------------

void TDataCursor::RefreshRange() {
  RequireLocal();
  for (int restarts = 0;; ++restarts) {
    bool restart = false;
    RefreshRangeOnce(restart);
    if (!restart) return;
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

void TDataCursor::RefreshRangeOnce(bool& Restart) {
  if (NavigatesRecordOrder() || !FRangeInEffect || FFiltersInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = TotalRecordCount();
    return;
  }
  if (CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), FKeySize) > 0) {
    FBeginSequenceNumber = 0;
    FEndSequenceNumber = 0;
    return;
  }
  std::int32_t begin = 0;
  std::int32_t end = 0;
  {
    TIndexPageHolder page(Table());
    std::int32_t k = 0;
    if (DescendToBound(FBeginBuffer.data(), false, page, begin, k, Restart)) {
      if (CompareKeys(page->GetKey(k), FBeginBuffer.data(), FKeySize) < 0) {
        // Every key of this leaf is below the begin: the right sibling's
        // first key is the first one that may be inside.
        if (!NextKey(page, k, begin, Restart) ||
            CompareKeys(page->GetKey(k), FBeginBuffer.data(), FKeySize) < 0) {
          begin = 0;
        }
      }
    } else {
      begin = 0;
    }
    if (Restart) return;
  }
  {
    TIndexPageHolder page(Table());
    std::int32_t k = 0;
    if (DescendToBound(FEndBuffer.data(), true, page, end, k, Restart)) {
      if (CompareKeys(page->GetKey(k), FEndBuffer.data(), FKeySize) > 0) {
        if (!PriorKey(page, k, end, Restart) ||
            CompareKeys(page->GetKey(k), FEndBuffer.data(), FKeySize) > 0) {
          end = 0;
        }
      }
    } else {
      end = 0;
    }
    if (Restart) return;
  }
  FBeginSequenceNumber = begin;
  FEndSequenceNumber = end;
}

void TDataCursor::RefreshRangeAndFilters() {
  RequireLocal();
  // The visible records may change: the ordinal of physical order is
  // counted again when asked for.
  FPhysicalOrdinal = 0;
  FVisibleRecordsStale = false;
  RefreshRange();
  if (FFiltersInEffect) {
    BuildFilterBitmaps();
    CombineFilterBitmaps();
    BuildFilterKeys();
  }
}

void TDataCursor::RefreshRangeAndFilterUpdate(std::int32_t RecordUpdated,
                                              const std::uint8_t* RecordBuffer,
                                              const std::uint8_t* OldRecordBuffer) {
  RequireLocal();
  FPhysicalOrdinal = 0;
  RefreshRange();
  if (FFiltersInEffect) {
    UpdateRecordInFilters(RecordUpdated, RecordBuffer);
    CombineFilterBitmaps();
    UpdateFilterKey(RecordUpdated, RecordBuffer, OldRecordBuffer);
  }
}

void TDataCursor::RefreshRangeAndFilterDelete(std::int32_t RecordDeleted,
                                              const std::uint8_t* RecordBuffer) {
  RequireLocal();
  FPhysicalOrdinal = 0;
  RefreshRange();
  if (FFiltersInEffect) {
    DeleteRecordInFilters(RecordDeleted);
    CombineFilterBitmaps();
    DeleteFilterKey(RecordBuffer);
  }
}

// --- Position after changes ------------------------------------------------------------------

void TDataCursor::RepositionCurrentRecord() {
  RequireLocal();
  FPhysicalOrdinal = 0;
  if (NavigatesRecordOrder()) {
    FSequenceNumber = 0;
    SnapPhysicalPosition();
  } else {
    RepositionByKey();
  }
  RefreshCurrentRecord(kDirectionNone);
  VerifyCurrentRecord(kDirectionNone);
}

void TDataCursor::VerifyCurrentRecord(std::uint8_t Direction) {
  RequireLocal();
  const bool backward = Direction == kPreferBackward;
  const auto visible = [this] {
    return VerifyRecordInFilters(GetPhysicalRecordNumber(), FCurrentRecord->Buffer());
  };
  const auto leave = [this](std::int32_t Step) {
    FPhysicalOrdinal = 0;
    CombineFilterBitmaps();
    DeleteFilterKey(FCurrentRecord->Buffer());
    MoveBy(Step);
    RefreshCurrentRecord(Step > 0 ? kPreferForward : kPreferBackward);
  };
  // Each pass moves one record or stops at an end, so the walks end.
  if (!backward) {
    while (!FEOF) {
      if (visible()) return;
      leave(1);
    }
    while (!FBOF) {
      if (visible()) {
        FEOF = true;
        return;
      }
      leave(-1);
    }
  } else {
    while (!FBOF) {
      if (visible()) return;
      leave(-1);
    }
    while (!FEOF) {
      if (visible()) {
        FBOF = true;
        return;
      }
      leave(1);
    }
  }
  FBOF = true;
  FEOF = true;
}

}  // namespace vortaq
