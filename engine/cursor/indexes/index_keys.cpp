// Keys of the current index: its definition copied into the cursor, the key
// of a record, and CompareKeys, the one order of keys everywhere.
// Comparison allocates nothing: it runs in every page search.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "cursor/indexes/indexes.h"
#include "cursor/records/record_buffers.h"
#include "library/keys/index_keys.h"
#include "library/text/locale_compare.h"
#include "scratch_key.h"

namespace vortaq {
namespace {

constexpr std::uint16_t kRecordIDKeySize = 4;
constexpr std::uint16_t kRecordHashKeySize = 16;
// Offsets and sizes inside a full-text key.
constexpr std::int32_t kTextWordOffset = 3;
constexpr std::int32_t kTextWordSize = 61;
constexpr std::int32_t kTextIDOffset = 64;

// Two word keys under no locale: the word compared as bytes up to its
// terminator, the shorter first, is what one unsigned byte comparison of
// the zero-padded keys gives, unless both words end before the first byte
// that differs (bytes after a terminator then decide nothing, and the
// record IDs do). Saves the three-part comparison in every page search.
int CompareTextKeysAsBytes(const std::uint8_t* Key1, const std::uint8_t* Key2) {
  std::int32_t at = 0;
  for (; at + 8 <= kTextIDOffset; at += 8) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, Key1 + at, sizeof a);
    std::memcpy(&b, Key2 + at, sizeof b);
    if (a != b) break;
  }
  while (at < kTextIDOffset && Key1[at] == Key2[at]) ++at;
  if (at == kTextIDOffset ||
      (at > kTextWordOffset && std::memchr(Key1 + kTextWordOffset, 0,
                                           static_cast<std::size_t>(at - kTextWordOffset)) != nullptr)) {
    return CompareBuffers(Key1 + kTextIDOffset, Key2 + kTextIDOffset, kKeySuffixSize, false);
  }
  return Key1[at] < Key2[at] ? -1 : 1;
}

}  // namespace

void SetWordKeyShortcutsUsed(bool On) {
  SetFastPath(TFastPath::WordKeyShortcutsUsed, On);
}

bool WordKeyShortcutsUsed() {
  return FastPathOn(TFastPath::WordKeyShortcutsUsed);
}

void SetDirectCompactWordKeys(bool On) {
  SetFastPath(TFastPath::DirectCompactWordKeys, On);
}

bool DirectCompactWordKeys() {
  return FastPathOn(TFastPath::DirectCompactWordKeys);
}

void SetWordsCutByKinds(bool On) {
  SetFastPath(TFastPath::WordsCutByKinds, On);
}

bool WordsCutByKinds() {
  return FastPathOn(TFastPath::WordsCutByKinds);
}

void SetFastKeySearchUsed(bool On) {
  SetFastPath(TFastPath::FastKeySearchUsed, On);
}

bool FastKeySearchUsed() {
  return FastPathOn(TFastPath::FastKeySearchUsed);
}

void TDataCursor::SelectIndex(std::uint8_t NewIndexPos) {
  DrainIfStreaming();
  if (FKeysLeftOut && NewIndexPos != kPhysicalOrderIndexPos) AddLeftOutKeys();
  if (NewIndexPos != FIndexPos) {
    FIndexPos = NewIndexPos;
    LoadIndexDefinition();
  }
  // Physical order always navigates through the filter bitmap. Without
  // filters in effect before, nobody kept that bitmap: it is stale, and
  // selecting stays cheap (the write paths switch indexes per key), so
  // the next read builds it.
  if (NewIndexPos == kPhysicalOrderIndexPos && !FFiltersInEffect) {
    FFiltersInEffect = true;
    FFilterBitmapIsLive = false;
    FVisibleRecordsStale = true;
  }
}

void TDataCursor::LoadIndexDefinition() {
  // Every entry from FKeyFieldCount on is null, so only the previous
  // index's are cleared: the write paths switch indexes for every key.
  std::fill_n(FKeyFieldDefinitions.begin(), FKeyFieldCount, nullptr);
  if (FIndexPos == kPhysicalOrderIndexPos || FIndexPos >= kIndexSlots) {
    FIndexName.clear();
    FKeySize = 0;
    FKeyFieldCount = 0;
    FKeyFields = {};
    FKeyDescendingFields = {};
    FKeyCompressionType = 0;
    FKeyDescending = false;
    FKeyUnique = false;
    FKeyCaseInsensitive = false;
    FNoKeyStatistics = false;
    return;
  }
  const TIndexDefinition& index = *Table().GetIndexDefinition(FIndexPos);
  FIndexName = index.IndexName.Str();
  FKeySize = index.KeySize;
  FKeyFieldCount = std::min<std::uint8_t>(index.KeyFieldCount, kMaxKeyFields);
  std::memcpy(&FKeyFields, &index.KeyFields, sizeof FKeyFields);
  FKeyCompressionType = index.KeyCompressionType;
  FKeyDescending = index.KeyDescending != 0;
  FKeyUnique = index.KeyUnique != 0;
  FKeyCaseInsensitive = index.KeyCaseInsensitive != 0;
  std::memcpy(&FKeyDescendingFields, &index.KeyDescendingFields, sizeof FKeyDescendingFields);
  FNoKeyStatistics = index.NoKeyStatistics != 0;
  // The full-text index's fields name the indexed texts, not key parts.
  if (FIndexPos == kTextIndexSlot) return;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const std::uint16_t number = FKeyFields.Fields[i];
    if (IsSystemFieldNum(number)) continue;
    FKeyFieldDefinitions[i] = GetPhysicalFieldDefinition(number);
  }
}

bool TDataCursor::GetIndexUnique(std::uint8_t IndexPos) {
  return Table().GetIndexDefinition(IndexPos)->KeyUnique != 0;
}

namespace {

// Whether two records hold the same bytes in every field of a key:
// DefinitionOf(i) is the i-th key field's definition, nullptr for a system
// field other than the record ID.
template <class TDefinitionOf>
bool KeyFieldBytesSame(bool Unique, std::uint8_t Count, const TKeyFields& Fields,
                       const std::uint8_t* Record1, const std::uint8_t* Record2,
                       TDefinitionOf DefinitionOf) {
  const bool sameID = GetRecordID(Record1) == GetRecordID(Record2);
  // A non-unique key ends with the record ID.
  if (!Unique && !sameID) return false;
  for (std::uint8_t i = 0; i < Count; ++i) {
    const std::uint16_t number = Fields.Fields[i];
    if (number == kRecordIDFieldNum) {
      if (!sameID) return false;
      continue;
    }
    const TFieldDefinition* field = DefinitionOf(i, number);
    if (field == nullptr) return false;  // the record hash changes with the record
    const std::size_t size = 1 + (field->DataType == ftBlob ? 4u : field->DataSize);
    if (std::memcmp(Record1 + field->Offset, Record2 + field->Offset, size) != 0) return false;
  }
  return true;
}

}  // namespace

bool TDataCursor::SameKeyFields(const std::uint8_t* Record1, const std::uint8_t* Record2) const {
  if (FIndexPos >= kIndexSlots || FIndexPos == kTextIndexSlot) return false;
  return KeyFieldBytesSame(
      FKeyUnique, FKeyFieldCount, FKeyFields, Record1, Record2,
      [&](std::uint8_t Index, std::uint16_t) { return FKeyFieldDefinitions[Index]; });
}

bool TDataCursor::IndexKeyFieldsSame(std::uint8_t IndexPos, const std::uint8_t* Record1,
                                     const std::uint8_t* Record2) {
  if (IndexPos >= kIndexSlots || IndexPos == kTextIndexSlot) return false;
  TDataTable& table = Table();
  const TIndexDefinition& index = *table.GetIndexDefinition(IndexPos);
  return KeyFieldBytesSame(
      index.KeyUnique != 0, std::min<std::uint8_t>(index.KeyFieldCount, kMaxKeyFields),
      index.KeyFields, Record1, Record2,
      [&](std::uint8_t, std::uint16_t Number) { return KeyFieldDefinition(Number); });
}

const TFieldDefinition* TDataCursor::KeyFieldDefinition(std::uint16_t Number) {
  if (IsSystemFieldNum(Number)) return nullptr;
  // The definition LoadIndexDefinition would take, found directly.
  TDataTable& table = Table();
  if (!FAlteringStructure && Number >= 1 && Number <= table.FieldCount()) {
    if (const TFieldDefinition* field =
            table.GetFieldDefinitionByPos(static_cast<std::int16_t>(Number)))
      return field;
  }
  return GetPhysicalFieldDefinition(Number);
}

void TDataCursor::GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer) {
  std::memset(KeyBuffer, 0, FKeySize);
  // Full-text keys are built from the words of texts, not from records.
  if (FIndexPos == kTextIndexSlot) return;
  const TKeyTextOptions text{FKeyCaseInsensitive, FLocaleID};
  std::array<std::uint8_t, kKeyBufferSize> value;
  std::int32_t offset = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const std::uint16_t number = FKeyFields.Fields[i];
    std::uint8_t* at = KeyBuffer + offset;
    if (number == kRecordIDFieldNum) {
      at[0] = 1;
      IntegerToKey(GetRecordID(RecordBuffer), at + 1);
      offset += kRecordIDKeySize + 1;
      continue;
    }
    if (number == kRecordHashFieldNum) {
      at[0] = 1;
      const TMD5Digest hash = RecordHashOf(RecordBuffer);
      std::memcpy(at + 1, &hash, kRecordHashKeySize);
      offset += kRecordHashKeySize + 1;
      continue;
    }
    const TFieldDefinition& field = *FKeyFieldDefinitions[i];
    const std::uint16_t size = GetFieldKeySize(field);
    // A definition whose key does not fit the declared key size is refused
    // rather than written past the buffer.
    if (field.DataSize > value.size() || offset + size + 1 > FKeySize) IndexCorrupt();
    // Only the bytes a value and its key form can reach are cleared: the
    // whole scratch per field would cost more than the key itself.
    const std::size_t reach = std::max<std::size_t>(field.DataSize, size) + 1;
    std::memset(value.data(), 0, std::min(value.size(), reach));
    bool blank = true;
    GetFieldValue(field, RecordBuffer, blank, value.data());
    at[0] = blank ? 0 : 1;
    FieldValueToKey(field, value.data(), at, text);
    offset += size + 1;
  }
  if (!FKeyUnique && offset + kKeySuffixSize <= FKeySize) {
    IntegerToKey(GetRecordID(RecordBuffer), KeyBuffer + offset);
  }
}

int TDataCursor::CompareKeys(const std::uint8_t* Key1, const std::uint8_t* Key2,
                             std::int32_t Length) const {
  if (FIndexPos == kTextIndexSlot) {
    if (FLocaleID == kNoLocale && WordKeyShortcutsUsed()) return CompareTextKeysAsBytes(Key1, Key2);
    int result = CompareBuffers(Key1, Key2, kTextWordOffset, false);
    if (result != 0) return result;
    result = LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(Key1 + kTextWordOffset),
                              reinterpret_cast<const char*>(Key2 + kTextWordOffset), kTextWordSize,
                              TextCase::Sensitive);
    if (result != 0) return result;
    return CompareBuffers(Key1 + kTextIDOffset, Key2 + kTextIDOffset, kKeySuffixSize, false);
  }
  std::int32_t offset = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount && offset < Length; ++i) {
    const std::uint16_t number = FKeyFields.Fields[i];
    const bool descending = FKeyDescendingFields.Descending[i] != 0;
    const TFieldDefinition* field = FKeyFieldDefinitions[i];
    std::int32_t size = number == kRecordIDFieldNum     ? kRecordIDKeySize
                        : number == kRecordHashFieldNum ? kRecordHashKeySize
                        : field != nullptr              ? GetFieldKeySize(*field)
                                                        : 0;
    int result;
    if (FLocaleID != 0 && field != nullptr && field->DataType == ftString) {
      result = CompareBuffers(Key1 + offset, Key2 + offset, 1, descending);
      if (result == 0 && Length - offset > 1) {
        const auto max = static_cast<std::size_t>(std::min(size, Length - offset - 1));
        result = LocaleCompareStr(FLocaleID, reinterpret_cast<const char*>(Key1 + offset + 1),
                                  reinterpret_cast<const char*>(Key2 + offset + 1), max,
                                  TextCase::Sensitive);
        if (descending) result = -result;
      }
    } else {
      const std::int32_t n = std::min(size + 1, Length - offset);
      result =
          CompareBuffers(Key1 + offset, Key2 + offset, static_cast<std::uint16_t>(n), descending);
    }
    if (result != 0) return result;
    offset += size + 1;
  }
  if (offset < Length) {
    return CompareBuffers(Key1 + offset, Key2 + offset, static_cast<std::uint16_t>(Length - offset),
                          false);
  }
  return 0;
}

bool TDataCursor::KeysCompareBytewise() const {
  if (FIndexPos == kTextIndexSlot) return false;
  if (FLocaleID == 0) return true;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const TFieldDefinition* field = FKeyFieldDefinitions[i];
    if (field != nullptr && field->DataType == ftString) return false;
  }
  return true;
}

bool TDataCursor::KeysComparePlain() const {
  // CompareKeys then compares consecutive runs of the key as bytes, each
  // with the sign unchanged: the same as one comparison of all of them.
  if (!FastKeySearchUsed() || FIndexPos == kTextIndexSlot) return false;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    if (FKeyDescendingFields.Descending[i] != 0) return false;
    const TFieldDefinition* field = FKeyFieldDefinitions[i];
    if (FLocaleID != 0 && field != nullptr && field->DataType == ftString) return false;
  }
  return true;
}

bool TDataCursor::CompareCurrentRecordToKey(const std::uint8_t* KeyBuffer,
                                            std::int32_t CompareLength) {
  ZeroScratchKeysOnce();
  const TScratchKey key(FRecordKey, FRecordKeyInUse, FKeySize);
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  return CompareKeys(KeyBuffer, key.data(), CompareLength) == 0;
}

}  // namespace vortaq
