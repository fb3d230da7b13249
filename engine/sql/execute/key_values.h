// The values of integer, date and time fields read back from an index
// key: where the key form holds the whole value in its own width, a key's
// leading part gives the field's record slot byte for byte, so that the
// keys of an index can stand in for its records.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/definitions/field_definitions.h"
#include "library/keys/index_keys.h"

namespace vortaq::sql_keys {

// Whether a field's key form is its value in its own width, decodable.
inline bool KeyGivesValueBack(const TFieldDefinition& Field) {
  if (IsSystemField(Field) || Field.ExpressionField != 0) return false;
  switch (Field.DataType) {
    case ftInteger:
    case ftDate:
    case ftTime:
      return Field.DataSize == 4 && GetFieldKeySize(Field) == 4;
    case ftSmallInt:
    case ftWord:
      return Field.DataSize == 2 && GetFieldKeySize(Field) == 2;
    case ftLargeInt:
      return Field.DataSize == 8 && GetFieldKeySize(Field) == 8;
    default:
      return false;
  }
}

inline std::uint16_t LoadBigEndian16(const std::uint8_t* From) {
  return static_cast<std::uint16_t>((From[0] << 8) | From[1]);
}

// The field's slot (presence byte, value) from its key part: the inverse
// of the key forms KeyGivesValueBack accepts. A blank field's value bytes
// are left zero; nothing reads them.
inline void PutSlotFromKey(const TFieldDefinition& Field, const std::uint8_t* KeyPart,
                           std::uint8_t* Record) {
  std::uint8_t* slot = Record + Field.Offset;
  std::memset(slot, 0, 1u + Field.DataSize);
  if (KeyPart[0] == 0) return;
  slot[0] = 1;
  const std::uint8_t* form = KeyPart + 1;
  std::uint8_t* value = slot + 1;
  switch (Field.DataType) {
    case ftInteger:
    case ftDate:
    case ftTime: {
      std::uint32_t v = 0;
      std::memcpy(&v, form, 4);
      v = __builtin_bswap32(v) ^ 0x80000000u;
      std::memcpy(value, &v, 4);
      return;
    }
    case ftSmallInt: {
      const auto v = static_cast<std::uint16_t>(LoadBigEndian16(form) ^ 0x8000u);
      std::memcpy(value, &v, 2);
      return;
    }
    case ftWord: {
      const std::uint16_t v = LoadBigEndian16(form);
      std::memcpy(value, &v, 2);
      return;
    }
    case ftLargeInt: {
      std::uint64_t v = 0;
      std::memcpy(&v, form, 8);
      v = __builtin_bswap64(v) ^ 0x8000000000000000u;
      std::memcpy(value, &v, 8);
      return;
    }
    default:
      return;
  }
}

}  // namespace vortaq::sql_keys
