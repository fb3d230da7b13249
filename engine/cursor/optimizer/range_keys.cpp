// Range keys of the current index: the key of a comparison's constant, the
// begin and end keys of the range a comparison selects, and the single
// steps of a key up and down in index order, strings stepping through the
// locale's character order (see cursor/optimizer/optimizer.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "cursor/optimizer/optimizer.h"
#include "library/text/locale_compare.h"

namespace vortaq {
namespace {

// The byte classes of a full-text key.
constexpr std::int32_t kTextWordStart = 4;
constexpr std::int32_t kTextIDStart = 64;

bool IsOrdering(TExpOperator Operator) {
  return Operator == eoGT || Operator == eoLT || Operator == eoGE || Operator == eoLE;
}

}  // namespace

// --- The constant's key ------------------------------------------------------------

bool TDataCursor::PrepareRangeCondition(const TFieldDefinition& Field, TExpOperator Operator,
                                        const TExpToken* Constant, std::int32_t PartialLength,
                                        TRangeCondition& Condition) {
  Condition.Key.fill(0);
  Condition.Operator = Operator;
  Condition.PartialLength = PartialLength;
  Condition.Outcome = TRangeOutcome::Range;
  Condition.IsNull = Constant == nullptr || Constant->IsNull;
  const bool string = Field.DataType == ftString;
  // Texts order with a null as the empty text, and nothing lies below the
  // empty text: ordered against '' a column compares as against a null.
  if (string && !Condition.IsNull && IsOrdering(Operator) && PartialLength == 0 &&
      (Constant->DataSize() < 1 || Constant->ValueText() == nullptr ||
       Constant->ValueText()[0] == 0)) {
    Condition.IsNull = true;
  }
  if (Condition.IsNull) {
    // Nothing lies below a null (an empty text), nor above it but a text.
    if ((!string && (Operator == eoGT || Operator == eoLT)) || (string && Operator == eoLT)) {
      Condition.Outcome = TRangeOutcome::Nothing;
      return false;
    }
    return true;
  }
  // The value in the column's record form, then its key form.
  std::array<std::uint8_t, kKeyBufferSize> value{};
  std::int8_t side = 0;
  const std::int32_t room = std::min<std::int32_t>(Field.DataSize, kKeyBufferSize);
  if (string) {
    const std::int32_t size = Constant->DataSize();
    const char* text = Constant->ValueText();
    std::int32_t length = 0;
    while (text != nullptr && length < size && text[length] != 0) ++length;
    // A text longer than the column lies just above the longest text the
    // column holds, and so does a prefix longer than the column.
    const std::int32_t capacity = room - 1;
    const std::int32_t tested = PartialLength != 0 ? PartialLength : length;
    if (length > capacity || tested > capacity) {
      length = std::min(length, capacity);
      side = 1;
    }
    if (length > 0) std::memcpy(value.data(), text, static_cast<std::size_t>(length));
  } else {
    const std::int32_t size = std::min(Constant->DataSize(), room);
    if (size > 0 && Constant->Value() != nullptr) {
      std::memcpy(value.data(), Constant->Value(), static_cast<std::size_t>(size));
    }
    // Preparation clamped or cut the constant: it stands for a value just
    // beside the one it holds, with nothing of the column's type between.
    side = Constant->InvalidSide;
  }
  Condition.Key[0] = 1;
  FieldValueToKey(Field, value.data(), Condition.Key.data(),
                  TKeyTextOptions{FKeyCaseInsensitive, FLocaleID});
  if (side == 0) return true;
  switch (Operator) {
    case eoEQ:
      Condition.Outcome = TRangeOutcome::Nothing;
      return false;
    case eoNE:
      Condition.Outcome = TRangeOutcome::Everything;
      return false;
    case eoGE:
      if (side > 0) Condition.Operator = eoGT;
      break;
    case eoLT:
      if (side > 0) Condition.Operator = eoLE;
      break;
    case eoGT:
      if (side < 0) Condition.Operator = eoGE;
      break;
    case eoLE:
      if (side < 0) Condition.Operator = eoLT;
      break;
    default:
      break;
  }
  return true;
}

// --- Range keys -----------------------------------------------------------------------

void TDataCursor::BuildRangeKeys(TExpOperator Operator, std::uint8_t DataType, bool KeepNulls,
                                 bool IsNull, std::uint8_t* EndKey, std::uint8_t* BeginKey,
                                 std::int32_t PartialLength, std::int32_t FieldKeySize) {
  const std::int32_t length = PartialLength != 0 ? PartialLength + 1 : FieldKeySize;
  const bool string = DataType == ftString;
  const bool descending = FIndexPos != kTextIndexSlot && FKeyDescendingFields.Descending[0] != 0;
  // A non-text null is only equal to, never above or below, a null.
  if (IsNull && !string && (Operator == eoGE || Operator == eoLE)) Operator = eoEQ;
  if (IsOrdering(Operator)) {
    // Above and below in values are below and above in a descending order.
    if (descending) {
      switch (Operator) {
        case eoGT:
          Operator = eoLT;
          break;
        case eoLT:
          Operator = eoGT;
          break;
        case eoGE:
          Operator = eoLE;
          break;
        default:
          Operator = eoGE;
          break;
      }
    }
    std::array<std::uint8_t, kKeyBufferSize> reference;
    if (Operator == eoGT) {
      if (IsNull && !descending) BeginKey[0] = 1;
      std::memcpy(reference.data(), BeginKey, FKeySize);
      if (!IsNull) SetKeyAfter(BeginKey, reference.data(), length, DataType);
    } else if (Operator == eoLT) {
      if (IsNull && descending) BeginKey[0] = 1;
      std::memcpy(reference.data(), BeginKey, FKeySize);
      if (!IsNull) SetKeyBefore(BeginKey, reference.data(), length, DataType);
    }
    if (Operator == eoLT || Operator == eoLE) {
      std::memcpy(EndKey, BeginKey, FKeySize);
      SetLowestKey(BeginKey);
    } else {
      SetHighestKey(EndKey);
    }
    if (!KeepNulls && !string &&
        (Operator == eoGT || Operator == eoLT ||
         ((Operator == eoGE || Operator == eoLE) && !IsNull))) {
      BeginKey[0] = 1;
      EndKey[0] = 1;
    }
  } else if (Operator == eoEQ || Operator == eoNE) {
    std::memcpy(EndKey, BeginKey, FKeySize);
    if (Operator == eoNE && IsNull) {
      BeginKey[0] = 1;
      EndKey[0] = 1;
    }
  } else if ((Operator == eoBETWEEN || Operator == eoNOTBETWEEN) && descending) {
    std::array<std::uint8_t, kKeyBufferSize> swap;
    std::memcpy(swap.data(), BeginKey, FKeySize);
    std::memcpy(BeginKey, EndKey, FKeySize);
    std::memcpy(EndKey, swap.data(), FKeySize);
  }
  const std::int32_t fill = IsNull ? 1 : PartialLength == 0 ? FieldKeySize + 1 : PartialLength + 1;
  FillKeyLow(BeginKey, fill);
  FillKeyHigh(EndKey, fill);
}

void TDataCursor::SetKeyAfter(std::uint8_t* Key, const std::uint8_t* Reference, std::int32_t Length,
                              std::uint8_t DataType) {
  if (DataType != ftString) {
    std::int32_t pos = Length;
    IncrementKey(Key, pos, Length + 1);
    return;
  }
  std::int32_t pos = Length - 1;
  if (FLocaleID == 0) {
    IncrementKey(Key, pos, Length);
    return;
  }
  // Under a locale a text compares up to its terminator: the bytes after it
  // are its lowest characters already and stepping them changes nothing,
  // so the steps start at the terminator.
  for (std::int32_t i = 1; i < pos; ++i) {
    if (Key[i] != 0) continue;
    bool zeros = true;
    for (std::int32_t j = i + 1; j <= pos && zeros; ++j) zeros = Key[j] == 0;
    if (zeros) pos = i;
    break;
  }
  // Each step moves the key up in byte order, so the carry reaches the flag
  // byte, which lifts it above the reference, within this many steps.
  const std::int32_t limit = 256 * (Length + 1);
  for (std::int32_t steps = 0; steps < limit; ++steps) {
    IncrementKey(Key, pos, Length);
    if (CompareKeys(Key, Reference, FKeySize) > 0) return;
  }
}

void TDataCursor::SetKeyBefore(std::uint8_t* Key, const std::uint8_t* Reference,
                               std::int32_t Length, std::uint8_t DataType) {
  if (DataType != ftString) {
    std::int32_t pos = Length;
    DecrementKey(Key, pos, Length + 1);
    return;
  }
  std::int32_t pos = Length - 1;
  if (FLocaleID == 0) {
    DecrementKey(Key, pos, Length);
    return;
  }
  const std::int32_t limit = 256 * (Length + 1);
  for (std::int32_t steps = 0; steps < limit; ++steps) {
    DecrementKey(Key, pos, Length);
    if (CompareKeys(Key, Reference, FKeySize) < 0) return;
  }
}

void TDataCursor::IncrementKey(std::uint8_t* Key, std::int32_t& Pos, std::int32_t Limit) {
  const auto lowest = static_cast<std::uint8_t>((*FCharMap)[0]);
  const auto highest = static_cast<std::uint8_t>((*FCharMap)[255]);
  while (Pos != 0) {
    const bool string = GetKeyByteDataType(Pos) == ftString;
    const char c = static_cast<char>(Key[Pos]);
    if (IsKeyByteDescending(Pos)) {
      if (!string) {
        if (Key[Pos] != 0x00) break;
        Key[Pos] = 0xFF;
      } else {
        if (!IsLowestChar(c)) break;
        Key[Pos] = highest;
      }
    } else if (!string) {
      if (Key[Pos] != 0xFF) break;
      Key[Pos] = 0x00;
    } else {
      if (!IsHighestChar(c)) break;
      Key[Pos] = lowest;
    }
    --Pos;
  }
  const bool string = GetKeyByteDataType(Pos) == ftString;
  const char c = static_cast<char>(Key[Pos]);
  if (IsKeyByteDescending(Pos)) {
    if (string) {
      if (IsLowestChar(c)) {
        FillKeyLow(Key, Limit);
      } else {
        Key[Pos] = static_cast<std::uint8_t>(PriorChar(c));
      }
    } else if (Key[Pos] != 0x00) {
      --Key[Pos];
    } else {
      std::memset(Key, 0x00, static_cast<std::size_t>(Limit));
    }
  } else if (string) {
    if (IsHighestChar(c)) {
      FillKeyHigh(Key, Limit);
    } else {
      Key[Pos] = static_cast<std::uint8_t>(NextChar(c));
    }
  } else if (Key[Pos] == 0xFF) {
    std::memset(Key, 0xFF, static_cast<std::size_t>(Limit));
  } else {
    ++Key[Pos];
  }
}

void TDataCursor::DecrementKey(std::uint8_t* Key, std::int32_t& Pos, std::int32_t Limit) {
  const auto lowest = static_cast<std::uint8_t>((*FCharMap)[0]);
  const auto highest = static_cast<std::uint8_t>((*FCharMap)[255]);
  while (Pos != 0) {
    const bool string = GetKeyByteDataType(Pos) == ftString;
    const char c = static_cast<char>(Key[Pos]);
    if (IsKeyByteDescending(Pos)) {
      if (!string) {
        if (Key[Pos] != 0xFF) break;
        Key[Pos] = 0x00;
      } else {
        if (!IsHighestChar(c)) break;
        Key[Pos] = lowest;
      }
    } else if (!string) {
      if (Key[Pos] != 0x00) break;
      Key[Pos] = 0xFF;
    } else {
      if (!IsLowestChar(c)) break;
      Key[Pos] = highest;
    }
    --Pos;
  }
  const bool string = GetKeyByteDataType(Pos) == ftString;
  const char c = static_cast<char>(Key[Pos]);
  if (IsKeyByteDescending(Pos)) {
    if (string) {
      if (IsHighestChar(c)) {
        FillKeyHigh(Key, Limit);
      } else {
        Key[Pos] = static_cast<std::uint8_t>(NextChar(c));
      }
    } else if (Key[Pos] != 0xFF) {
      ++Key[Pos];
    } else {
      std::memset(Key, 0xFF, static_cast<std::size_t>(Limit));
    }
  } else if (string) {
    if (IsLowestChar(c)) {
      FillKeyLow(Key, Limit);
    } else {
      Key[Pos] = static_cast<std::uint8_t>(PriorChar(c));
    }
  } else if (Key[Pos] == 0x00) {
    std::memset(Key, 0x00, static_cast<std::size_t>(Limit));
  } else {
    --Key[Pos];
  }
}

// --- Key bytes ------------------------------------------------------------------------

std::uint8_t TDataCursor::GetKeyByteDataType(std::int32_t Pos) const {
  if (FIndexPos == kTextIndexSlot) {
    if (Pos < kTextWordStart) return ftWord;
    return Pos < kTextIDStart ? ftString : ftInteger;
  }
  std::int32_t start = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const std::int32_t last = start + KeyFieldSize(i);
    if (Pos >= start && Pos <= last) {
      const std::uint16_t number = FKeyFields.Fields[i];
      if (number == kRecordIDFieldNum) return ftInteger;
      if (number == kRecordHashFieldNum) return ftBytes;
      const TFieldDefinition* field = FKeyFieldDefinitions[i];
      return field != nullptr ? field->DataType : 0;
    }
    start = last + 1;
  }
  return 0;
}

bool TDataCursor::IsKeyByteDescending(std::int32_t Pos) const {
  if (FIndexPos == kTextIndexSlot) return false;
  std::int32_t start = 0;
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const std::int32_t last = start + KeyFieldSize(i);
    if (Pos >= start && Pos <= last) return FKeyDescendingFields.Descending[i] != 0;
    start = last + 1;
  }
  return false;
}

// --- Characters in the locale's order ------------------------------------------------

bool TDataCursor::IsLowestChar(char C) const {
  return CompareCharsByLocale(FLocaleID, C, (*FCharMap)[0]) == 0;
}

bool TDataCursor::IsHighestChar(char C) const {
  return CompareCharsByLocale(FLocaleID, C, (*FCharMap)[255]) == 0;
}

std::int32_t TDataCursor::CharOrderIndex(char C) const {
  for (std::int32_t i = 0; i < 256; ++i) {
    if ((*FCharMap)[static_cast<std::size_t>(i)] == C) return i;
  }
  return 0;
}

char TDataCursor::PriorChar(char C) const {
  std::int32_t i = CharOrderIndex(C) - 1;
  for (; i > 0; --i) {
    if (CompareCharsByLocale(FLocaleID, (*FCharMap)[static_cast<std::size_t>(i)], C) != 0) break;
  }
  return (*FCharMap)[static_cast<std::size_t>(std::max(i, 0))];
}

char TDataCursor::NextChar(char C) const {
  std::int32_t i = CharOrderIndex(C) + 1;
  for (; i < 255; ++i) {
    if (CompareCharsByLocale(FLocaleID, (*FCharMap)[static_cast<std::size_t>(i)], C) != 0) break;
  }
  return (*FCharMap)[static_cast<std::size_t>(std::min(i, 255))];
}

}  // namespace vortaq
