/*
 * Builds index keys from field values and measures what neighbouring keys have in common.
 * BuildWholeKey checks the room with WholeKeySize, then writes for each field a presence byte and
 * the form from FieldValueToKeyForm, and ends a non-unique key with the record number. KeyFormSize
 * sets the step from field to field, so the sizing, the writing and the advance must agree on it.
 * SamePrefixLength and ZeroSuffixLength work on finished key bytes and never count past 254.
 */
#include "library/keys/index_keys.h"

#include "library/text/locale_compare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "library/values/bcd.h"

namespace vortaq {
namespace {

// Reads up to `width` little-endian bytes of a record value; the bytes a
// short field lacks read as zero.
std::uint64_t LoadLittleEndian(const void* value, std::size_t available, std::size_t width) {
  // Width must not exceed the 8 bytes held here. A one-byte Boolean 1 read with width 2 gives
  // 0x0001.
  std::uint8_t bytes[8] = {};
  if (value != nullptr) std::memcpy(bytes, value, std::min(available, width));
  std::uint64_t v = 0;
  for (std::size_t i = width; i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

}  // namespace

int SamePrefixLength(const void* Key1, const void* Key2, int Count) {
  const int limit = std::clamp(Count, 0, 254);
  const auto* a = static_cast<const std::uint8_t*>(Key1);
  const auto* b = static_cast<const std::uint8_t*>(Key2);
  int i = 0;
  for (; i + 8 <= limit; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      const std::uint64_t diff = x ^ y;
      // The first differing byte in memory holds the lowest differing bits on a little-endian
      // host. A difference of 0x120000 has 17 trailing zeros, and 17 / 8 = 2 equal bytes.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                 : std::countl_zero(diff);
      return i + bit / 8;
    }
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

int ZeroSuffixLength(const void* KeyEnd, int Count) {
  const int limit = std::clamp(Count, 0, 254);
  const auto* p = static_cast<const std::uint8_t*>(KeyEnd);
  int n = 0;
  // Eight bytes at a time, back from the end: a word key's padding is
  // dozens of zeros.
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t x;
    // KeyEnd addresses the last byte itself, not the one past it, so this loads the eight bytes
    // that end at p - n.
    std::memcpy(&x, p - n - 7, 8);
    if (x != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countl_zero(x)
                                                                 : std::countr_zero(x);
      return n + bit / 8;
    }
  }
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

std::uint16_t KeyFormSize(std::uint8_t DataType, std::uint16_t DataSize) {
  // A BCD is keyed as an 8-byte currency, whatever its stored size.
  return DataType == ftBCD ? 8 : DataSize;
}

void FieldValueToKeyForm(std::uint8_t DataType, std::uint16_t DataSize, const void* Value,
                         const TKeyTextOptions& Text, void* Dest) {
  const std::uint16_t size = KeyFormSize(DataType, DataSize);
  // A field whose data size differs from its type's width gets the type's
  // form cut or zero-padded to its size.
  std::uint8_t form[8] = {};
  std::size_t width = 0;
  switch (DataType) {
    case ftDate:
    case ftInteger:
    case ftTime:
      width = 4;
      IntegerToKey(static_cast<std::int32_t>(LoadLittleEndian(Value, DataSize, 4)), form);
      break;
    case ftSmallInt:
      width = 2;
      SmallIntToKey(static_cast<std::int16_t>(LoadLittleEndian(Value, DataSize, 2)), form);
      break;
    case ftBoolean:
    case ftWord:
      width = 2;
      WordToKey(static_cast<std::uint16_t>(LoadLittleEndian(Value, DataSize, 2)), form);
      break;
    case ftFloat:
    case ftTimeStamp:
      width = 8;
      FloatToKey(form, std::bit_cast<double>(LoadLittleEndian(Value, DataSize, 8)));
      break;
    case ftLargeInt:
      width = 8;
      LargeIntToKey(form, static_cast<std::int64_t>(LoadLittleEndian(Value, DataSize, 8)));
      break;
    case ftBCD: {
      TBcd bcd{};
      if (Value != nullptr) std::memcpy(&bcd, Value, std::min<std::size_t>(DataSize, sizeof bcd));
      // Decimals past the fourth do not reach the key, so BCDs that differ only there get equal
      // forms. Dest must have room for 8 bytes.
      CurrencyToKey(Dest, BCDToCurrOrZero(bcd));
      return;
    }
    case ftString: {
      auto* dest = static_cast<std::uint8_t*>(Dest);
      // Zeroing first pads a short text and is the whole form of a null one.
      std::memset(dest, 0, size);
      if (Value == nullptr) return;
      const auto* text = static_cast<const char*>(Value);
      // A text that fills the field has no terminator, so the search stops at the field size.
      const auto* end = static_cast<const char*>(std::memchr(text, 0, size));
      const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : size;
      if (Text.CaseInsensitive) {
        std::string upper(text, length);
        LocaleUpperCase(Text.LocaleID, upper);
        // Upper-casing may change the length, hence the second bound.
        std::memcpy(dest, upper.data(), std::min<std::size_t>(upper.size(), size));
      } else {
        std::memcpy(dest, text, length);
      }
      return;
    }
    default:
      if (Value != nullptr)
        std::memcpy(Dest, Value, size);
      else
        std::memset(Dest, 0, size);
      return;
  }
  auto* dest = static_cast<std::uint8_t*>(Dest);
  // A 4-byte integer form in a field of size 2 keeps its first two bytes; in one of size 6 it
  // gains two zeros.
  std::memcpy(dest, form, std::min<std::size_t>(width, size));
  if (size > width) std::memset(dest + width, 0, size - width);
}

std::size_t WholeKeySize(std::span<const TKeyFieldValue> Fields, bool Unique) {
  // One integer and one BCD field, not unique, take 4 + 5 + 9 = 18 bytes.
  std::size_t size = Unique ? 0 : 4;
  for (const TKeyFieldValue& f : Fields) size += 1 + KeyFormSize(f.DataType, f.DataSize);
  return size;
}

bool BuildWholeKey(std::span<const TKeyFieldValue> Fields, const TKeyTextOptions& Text, bool Unique,
                   std::int32_t RecordID, std::span<std::uint8_t> Key) {
  if (Key.size() < WholeKeySize(Fields, Unique)) return false;
  std::memset(Key.data(), 0, Key.size());
  std::uint8_t* p = Key.data();
  for (const TKeyFieldValue& f : Fields) {
    *p++ = f.Value != nullptr ? 1 : 0;
    // A null number gets the same form as 0; only the presence byte tells them apart.
    FieldValueToKeyForm(f.DataType, f.DataSize, f.Value, Text, p);
    p += KeyFormSize(f.DataType, f.DataSize);
  }
  if (!Unique) IntegerToKey(RecordID, p);
  return true;
}

}  // namespace vortaq
