// Size rules, key forms, value-text tests and key-field lists of the stored
// definitions.
#include "core/definitions/field_definitions.h"

#include <cstring>
#include <string>

#include "library/text/locale_compare.h"
#include "library/values/numeric.h"

namespace vortaq {
namespace {

// Ignores ASCII case in text only: word must be given in upper case, as a lower-case letter in it
// would never match.
bool SameWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// Works in 32 bits so that doubling cannot wrap early: a wide string of 100 characters gets 201
// bytes, one of 32767 gets exactly 65535. Types without a case of their own keep Length as their
// size.
void SetFieldDataSize(TFieldDefinition& Definition) {
  const std::uint16_t length = Definition.Length;
  std::uint32_t size = length;
  switch (Definition.DataType) {
    case ftString:
      if (Definition.SubType == fstWideString) size *= 2;
      size += 1;
      break;
    case ftDate:
    case ftInteger:
    case ftTime:
      size = 4;
      break;
    case ftBlob:
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      size = 8;
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      size = 2;
      break;
    case ftBCD:
      size = sizeof(TBcd);
      break;
    default:
      break;
  }
  // A wide string of 32768 characters or more has no 16-bit size: it gets
  // the largest one, which no record can hold, so the record-size check
  // refuses the definition instead of a wrapped size slipping through.
  Definition.DataSize = static_cast<std::uint16_t>(size < 65535 ? size : 65535);
}

void SetFieldDataDecimals(TFieldDefinition& Definition) {
  Definition.DataDecimals = Definition.Decimals;
}

// Goes by type alone, without a declared length. It is not interchangeable with SetFieldDataSize:
// a blob is 513 here but 8 there. An unknown type gives 0.
std::uint16_t GetDataTypeSize(std::uint8_t DataType, std::uint8_t SubType) {
  switch (DataType) {
    case ftString:
      if (SubType == fstWideString) return 256;
      if (SubType == fstGUID) return 39;
      return 513;
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
      return 513;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return sizeof(TBcd);
    default:
      return 0;
  }
}

// Reads DataSize, so SetFieldDataSize has to run first for a new or changed definition.
std::uint16_t GetFieldKeySize(const TFieldDefinition& Definition) {
  return KeyFormSize(Definition.DataType, Definition.DataSize);
}

// With CaseInsensitive set, a string's Value is changed in place, so the caller must not need its
// original case afterwards. The key form is written from Key + 1; the byte at Key[0] is left as it
// was.
void FieldValueToKey(const TFieldDefinition& Definition, void* Value, std::uint8_t* Key,
                     const TKeyTextOptions& Text) {
  const std::uint16_t dataSize = Definition.DataSize;
  if (Definition.DataType == ftString && Text.CaseInsensitive && Value != nullptr) {
    // The text ends at its terminator, or at the field's end when a damaged
    // record has none; it is upper-cased where it stands.
    char* text = static_cast<char*>(Value);
    const void* end = std::memchr(text, 0, dataSize);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : dataSize;
    std::string upper(text, length);
    LocaleUpperCase(Text.LocaleID, upper);
    // Only as many bytes go back as were read, so the terminator and whatever follows it stay
    // untouched.
    std::memcpy(text, upper.data(), length);
  }
  // Case folding is passed as off because the text was already upper-cased above.
  FieldValueToKeyForm(Definition.DataType, dataSize, Value, TKeyTextOptions{false, Text.LocaleID},
                      Key + 1);
}

bool IsValidFieldValue(std::string_view Value, std::uint8_t DataType) {
  if (DataType == ftString || DataType == ftBytes || DataType == ftVarBytes) return true;
  // Comes before the switch, so empty text passes for every type, even a blob, which refuses any
  // other text.
  if (Value.empty()) return true;
  switch (DataType) {
    case ftDate:
      return SameWord(Value, "CURRENT_DATE") || IsValidDateStr(Value);
    case ftBlob:
      return false;
    case ftBoolean:
      return IsValidBooleanStr(Value);
    case ftSmallInt:
      return IsValidSmallIntStr(Value);
    case ftInteger:
      return IsValidIntegerStr(Value);
    case ftWord:
      return IsValidWordStr(Value);
    case ftLargeInt:
      return IsValidLargeIntStr(Value);
    case ftFloat:
      return IsValidFloatStr(Value);
    case ftBCD:
      return IsValidCurrStr(Value);
    case ftTime:
      return SameWord(Value, "CURRENT_TIME") || IsValidTimeStr(Value);
    case ftTimeStamp:
      // Accepts a date alone or a time alone as well as both together, so it is wider than the
      // ftDate and ftTime cases.
      return SameWord(Value, "CURRENT_TIMESTAMP") || SameWord(Value, "CURRENT_DATE") ||
             SameWord(Value, "CURRENT_TIME") || IsValidDateStr(Value) ||
             IsValidDateTimeStr(Value) || IsValidTimeStr(Value);
    default:
      return true;
  }
}

// --- Key-field lists -----------------------------------------------------------

void ClearKeyFields(TKeyFields& KeyFields) {
  for (std::size_t i = 0; i < kKeyFieldSlots; ++i) KeyFields.Fields[i] = 0;
}

// A list that is too long is refused before any slot changes. Otherwise the unused slots are
// zeroed, so nothing of a longer earlier list remains: assigning 3, 7 gives 3, 7, 0 and zeros to
// the end.
bool AssignKeyFields(TKeyFields& KeyFields, std::span<const std::uint16_t> FieldNums) {
  if (FieldNums.size() > kKeyFieldSlots) return false;
  for (std::size_t i = 0; i < kKeyFieldSlots; ++i)
    KeyFields.Fields[i] = i < FieldNums.size() ? FieldNums[i] : std::uint16_t{0};
  return true;
}

// A position past the slots reads as 0, the same as an unused slot, so callers cannot tell the two
// apart.
std::uint16_t GetKeyField(const TKeyFields& KeyFields, std::size_t Position) {
  return Position < kKeyFieldSlots ? KeyFields.Fields[Position] : std::uint16_t{0};
}

// Writes one slot and leaves its neighbours alone: storing 0 in the middle of a list ends it there
// for CountKeyFields.
bool SetKeyField(TKeyFields& KeyFields, std::size_t Position, std::uint16_t FieldNum) {
  if (Position >= kKeyFieldSlots) return false;
  KeyFields.Fields[Position] = FieldNum;
  return true;
}

// Counts up to the first zero, not all the nonzero slots: 3, 7, 0, 5 counts as 2.
std::size_t CountKeyFields(const TKeyFields& KeyFields) {
  std::size_t n = 0;
  while (n < kKeyFieldSlots && KeyFields.Fields[n] != 0) ++n;
  return n;
}

// Takes the stored count rather than looking for a zero slot, and caps it so that a loop over the
// result stays inside the slot array.
std::size_t IndexKeyFieldCount(const TIndexDefinition& Definition) {
  return Definition.KeyFieldCount < kKeyFieldSlots ? Definition.KeyFieldCount : kKeyFieldSlots;
}

// Any nonzero flag means descending; a position past the slots reports false instead of reading
// beyond the array.
bool IsDescendingKeyField(const TIndexDefinition& Definition, std::size_t Position) {
  return Position < kKeyFieldSlots && Definition.KeyDescendingFields.Descending[Position] != 0;
}

}  // namespace vortaq
