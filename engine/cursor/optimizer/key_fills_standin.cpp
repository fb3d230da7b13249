// STAND-IN until the navigation branch's key fills are merged: FillKeyLow,
// FillKeyHigh, SetLowestKey and SetHighestKey of the current index. Remove
// this file (and its declarations in data_cursor.h) at that merge.
#include <algorithm>
#include <cstring>

#include "cursor/optimizer/optimizer.h"

namespace vortaq {
namespace {

// Both ends are inclusive, so the word takes 61 bytes, 3 to 63.
constexpr std::int32_t kTextWordStart = 3;
constexpr std::int32_t kTextWordEnd = 63;
constexpr std::int32_t kTextKeySize = 68;

}  // namespace

// With Flags the whole key is written and FromPos is ignored; without it, bytes before FromPos
// stay as the caller left them. Texts are padded with the first or last entry of the character
// map, other fields with 0x00 or 0xFF.
void TDataCursor::FillKeyBytes(std::uint8_t* Key, std::int32_t FromPos, bool High,
                               bool Flags) const {
  const auto first = static_cast<std::uint8_t>((*FCharMap)[0]);
  const auto last = static_cast<std::uint8_t>((*FCharMap)[255]);
  if (FIndexPos == kTextIndexSlot) {
    const std::int32_t limit = std::min<std::int32_t>(FKeySize, kTextKeySize);
    if (Flags) {
      std::memset(Key, High ? 0xFF : 0x00, 3);
      std::memset(Key + kTextWordStart, High ? last : first, kTextWordEnd - kTextWordStart + 1);
      std::memset(Key + 64, High ? 0xFF : 0x00, static_cast<std::size_t>(limit - 64));
      return;
    }
    // On the text index FromPos counts word characters from 1, not key bytes: 5 starts at byte 7
    // and fills 57 bytes, while 62 gives byte 64 and fills none.
    if (FromPos + 2 <= 64) {
      const std::int32_t from = FromPos <= 0 ? kTextWordStart : kTextWordStart + FromPos - 1;
      std::memset(Key + from, High ? last : first,
                  static_cast<std::size_t>(kTextWordEnd - from + 1));
    }
    if (FKeySize > 64)
      std::memset(Key + 64, High ? 0xFF : 0x00, static_cast<std::size_t>(limit - 64));
    return;
  }
  std::int32_t start = 0;
  // Each field is one flag byte followed by its data, so end is its last byte. With sizes 4 and 2
  // the fields take bytes 0 to 4 and 5 to 7, and FromPos 3 fills 3 to 4, then 5 to 7.
  for (std::uint8_t i = 0; i < FKeyFieldCount; ++i) {
    const std::int32_t size = KeyFieldSize(i);
    const std::int32_t end = start + size;
    const bool descending = FKeyDescendingFields.Descending[i] != 0;
    const TFieldDefinition* field = FKeyFieldDefinitions[i];
    const bool string = field != nullptr && field->DataType == ftString;
    // The lowest byte of the field in its order, or the highest.
    const bool up = High != descending;
    const std::uint8_t byte = string ? (up ? last : first) : (up ? 0xFF : 0x00);
    if (Flags) {
      // The flag is 0 for a null and 1 for a value, so a descending field swaps them, as its nulls
      // come last.
      Key[start] = High ? (descending ? 0 : 1) : (descending ? 1 : 0);
      std::memset(Key + start + 1, byte, static_cast<std::size_t>(size));
    } else if (end >= FromPos) {
      const std::int32_t from = std::max(FromPos, start);
      std::memset(Key + from, byte, static_cast<std::size_t>(end - from + 1));
    }
    start = end + 1;
  }
  // Bytes behind the last field follow High alone; no field's direction applies there.
  const std::int32_t from = Flags ? start : std::max(start, FromPos);
  if (from < FKeySize) {
    std::memset(Key + from, High ? 0xFF : 0x00, static_cast<std::size_t>(FKeySize - from));
  }
}

void TDataCursor::FillKeyLow(std::uint8_t* Key, std::int32_t FromPos) const {
  FillKeyBytes(Key, FromPos, false, false);
}

void TDataCursor::FillKeyHigh(std::uint8_t* Key, std::int32_t FromPos) const {
  FillKeyBytes(Key, FromPos, true, false);
}

void TDataCursor::SetLowestKey(std::uint8_t* Key) const {
  FillKeyBytes(Key, 0, false, true);
}

void TDataCursor::SetHighestKey(std::uint8_t* Key) const {
  FillKeyBytes(Key, 0, true, true);
}

}  // namespace vortaq
