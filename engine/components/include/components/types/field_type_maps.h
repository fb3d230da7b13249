// The maps between the engine's field types and the dataset framework's
// TFieldType, and the size rule of declared fields.
//
// An engine type is a pair of bytes, data type and sub-type (base/
// data_types.h). ConvertFieldDefinition reads an engine field definition
// as the datasets describe a field; EngineFieldType gives the pair that
// every component hands to the engine for a declared type (custom
// functions, parameters, field definitions). The two maps are not inverse:
// several framework types share one engine type (ftFmtMemo is stored as a
// memo and reads back as ftMemo), and engine types without a framework
// counterpart read as ftUnknown. Both are constant tables; nothing here
// needs the engine.
#pragma once

#include <cstdint>
#include <string>

#include "base/data_types.h"
#include "db/fields/field_types.h"

namespace vortaq::components {

struct TEngineFieldType {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;

  bool operator==(const TEngineFieldType&) const = default;
};

// A field of an engine table as the datasets describe it. Texts are the
// application's (UTF-8); Size is the length of strings and bytes, the
// decimals of a BCD field and 0 for every other type.
struct TConvertedFieldDefinition {
  std::int32_t FieldNo = 0;
  std::string Name;
  db::TFieldType DataType = db::ftUnknown;
  std::uint16_t Size = 0;
  bool Required = false;
  std::uint8_t CharCase = 0;
  std::string DefaultValue;
  std::string MinimumValue;
  std::string MaximumValue;
  std::string Description;
  std::uint8_t Compression = 0;
};

// The engine data type alone to its framework type (the first table);
// unknown codes give ftUnknown.
db::TFieldType EngineDataTypeToFieldType(std::uint8_t DataType);

// The whole definition: the data type's framework type refined by the
// sub-type (fixed-length, wide and GUID strings, memo and graphic BLOBs,
// auto-increment integers, money floats), with its size.
TConvertedFieldDefinition ConvertFieldDefinition(const TFieldDefinition& FieldDefinition);

// The engine type of a framework type; (0, 0) for the types the engine
// cannot store.
TEngineFieldType EngineFieldType(db::TFieldType FieldType);

// Raises EDatabaseError "Invalid field size" unless Size suits the type:
// 1 to 512 for strings, bytes and GUIDs, 0 to 32 for BCD, 0 for every
// other type.
void CheckFieldSize(db::TFieldType DataType, std::uint16_t Size);

}  // namespace vortaq::components
