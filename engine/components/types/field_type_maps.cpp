// The two type tables and the size rule of declared fields.
#include "components/types/field_type_maps.h"

#include <array>

#include "db/classes/exceptions.h"
#include "db/classes/messages.h"
#include "db/values/engine_text.h"

namespace vortaq::components {
namespace {

// Engine data type codes 0 to 23; codes from 24 up have no framework type.
constexpr std::array<db::TFieldType, 24> kFieldTypeOfDataType = {
    db::ftUnknown,   // 0
    db::ftString,    // 1
    db::ftDate,      // 2
    db::ftBlob,      // 3
    db::ftBoolean,   // 4
    db::ftSmallint,  // 5
    db::ftInteger,   // 6
    db::ftFloat,     // 7
    db::ftBCD,       // 8
    db::ftBytes,     // 9
    db::ftTime,      // 10
    db::ftDateTime,  // 11
    db::ftWord,      // 12
    db::ftInteger,   // 13
    db::ftUnknown,   // 14
    db::ftVarBytes,  // 15
    db::ftUnknown,   // 16
    db::ftUnknown,   // 17
    db::ftLargeint,  // 18
    db::ftLargeint,  // 19
    db::ftADT,       // 20
    db::ftArray,     // 21
    db::ftReference, // 22
    db::ftDataSet,   // 23
};

// Framework types in their ordinal order up to ftGuid; later types (and
// ftVariant, ftInterface, ftIDispatch) have no engine type.
constexpr TEngineFieldType kEngineTypeOfFieldType[] = {
    {0, 0},                        // ftUnknown
    {vortaq::ftString, 0},         // ftString
    {vortaq::ftSmallInt, 0},       // ftSmallint
    {vortaq::ftInteger, 0},        // ftInteger
    {vortaq::ftWord, 0},           // ftWord
    {vortaq::ftBoolean, 0},        // ftBoolean
    {vortaq::ftFloat, 0},          // ftFloat
    {vortaq::ftFloat, fstMoney},   // ftCurrency
    {vortaq::ftBCD, 0},            // ftBCD
    {vortaq::ftDate, 0},           // ftDate
    {vortaq::ftTime, 0},           // ftTime
    {vortaq::ftTimeStamp, 0},      // ftDateTime
    {vortaq::ftBytes, 0},          // ftBytes
    {vortaq::ftVarBytes, 0},       // ftVarBytes
    {vortaq::ftInteger, fstAutoInc},  // ftAutoInc
    {vortaq::ftBlob, 0},           // ftBlob
    {vortaq::ftBlob, fstMemo},     // ftMemo
    {vortaq::ftBlob, fstGraphic},  // ftGraphic
    {vortaq::ftBlob, fstMemo},     // ftFmtMemo
    {vortaq::ftBlob, 0},           // ftParadoxOle
    {vortaq::ftBlob, 0},           // ftDBaseOle
    {vortaq::ftBlob, 0},           // ftTypedBinary
    {17, 0},                       // ftCursor
    {vortaq::ftString, fstFixedChar},   // ftFixedChar
    {vortaq::ftString, fstWideString},  // ftWideString
    {vortaq::ftLargeInt, 0},       // ftLargeint
    {20, 0},                       // ftADT
    {21, 0},                       // ftArray
    {22, 0},                       // ftReference
    {23, 0},                       // ftDataSet
    {vortaq::ftBlob, 0},           // ftOraBlob
    {vortaq::ftBlob, 0},           // ftOraClob
    {0, 0},                        // ftVariant
    {0, 0},                        // ftInterface
    {0, 0},                        // ftIDispatch
    {vortaq::ftString, fstGUID},   // ftGuid
};
// The table is indexed by the framework type's ordinal, so it needs exactly 36 entries, 0 for
// ftUnknown to 35 for ftGuid. A missing or extra row fails here, but two swapped rows do not: keep
// the order of the enumeration.
static_assert(std::size(kEngineTypeOfFieldType) == db::ftGuid + 1);

}  // namespace

// The bounds check comes before the index, so all 256 byte values are accepted: 18 gives
// ftLargeint, 99 gives ftUnknown.
db::TFieldType EngineDataTypeToFieldType(std::uint8_t DataType) {
  return DataType < kFieldTypeOfDataType.size() ? kFieldTypeOfDataType[DataType] : db::ftUnknown;
}

// Takes the base type from the table, then lets the sub type replace it where the engine stores
// several framework types under one code. Size is set only for texts, bytes and BCD; for the rest
// it keeps the initial value of the result.
TConvertedFieldDefinition ConvertFieldDefinition(const TFieldDefinition& FieldDefinition) {
  const TFieldDefinition& d = FieldDefinition;
  TConvertedFieldDefinition out;
  out.DataType = EngineDataTypeToFieldType(d.DataType);
  switch (d.DataType) {
    case vortaq::ftString:
    case vortaq::ftBytes:
    case vortaq::ftVarBytes:
      // The declared length becomes the size whatever the sub type: {1, 31} with length 10 gives
      // ftFixedChar of size 10. A sub type matching none of the tests below leaves the table's
      // type.
      out.Size = d.Length;
      if (d.SubType == fstFixedChar)
        out.DataType = db::ftFixedChar;
      else if (d.SubType == fstWideString)
        out.DataType = db::ftWideString;
      else if (d.SubType == fstGUID)
        out.DataType = db::ftGuid;
      break;
    case vortaq::ftBlob:
      // Only the type is refined for BLOBs. Their size is left alone, in line with CheckFieldSize,
      // which accepts nothing but 0 for them.
      switch (d.SubType) {
        case 22:
        case 24:
        case 33:
          out.DataType = db::ftMemo;
          break;
        case 26:
          out.DataType = db::ftGraphic;
          break;
        default:  // 23, 25, 27 to 32, 34 to 36 and any other: a plain BLOB
          break;
      }
      break;
    case vortaq::ftInteger:
      if (d.SubType == fstAutoInc) out.DataType = db::ftAutoInc;
      break;
    case vortaq::ftFloat:
      if (d.SubType == fstMoney) out.DataType = db::ftCurrency;
      break;
    case vortaq::ftBCD:
      // For BCD the size means the digits after the decimal point, so length 20 with 4 decimals
      // gives 4. CheckFieldSize limits the same number to 32.
      out.Size = d.Decimals;
      break;
    default:
      break;
  }
  out.FieldNo = d.FieldNum;
  // Texts are stored in the engine's code page and must be decoded before the application sees
  // them; numbers are copied as they are.
  out.Name = db::FromEngineText(d.FieldName.View());
  // Any nonzero value counts as required, not just 1.
  out.Required = d.Required != 0;
  out.CharCase = d.CharCase;
  out.DefaultValue = db::FromEngineText(d.Default.View());
  out.MinimumValue = db::FromEngineText(d.Minimum.View());
  out.MaximumValue = db::FromEngineText(d.Maximum.View());
  out.Description = db::FromEngineText(d.Description.View());
  out.Compression = d.Compression;
  return out;
}

// The reverse mapping, and not a full inverse: ftBlob, ftTypedBinary and ftOraBlob all become {3,
// 0}. Types after ftGuid get the empty pair {0, 0}, the same answer as ftUnknown.
TEngineFieldType EngineFieldType(db::TFieldType FieldType) {
  // As an unsigned index, a negative value would turn into a very large one, so the single
  // comparison below covers both ends.
  const auto i = static_cast<std::size_t>(FieldType);
  return i < std::size(kEngineTypeOfFieldType) ? kEngineTypeOfFieldType[i] : TEngineFieldType{};
}

// Returns quietly when the size suits the type and otherwise raises EDatabaseError with the
// invalid size message. What counts as a size follows ConvertFieldDefinition: length for texts and
// bytes, decimals for BCD.
void CheckFieldSize(db::TFieldType DataType, std::uint16_t Size) {
  bool valid;
  switch (DataType) {
    case db::ftString:
    case db::ftFixedChar:
    case db::ftWideString:
    case db::ftGuid:
    case db::ftBytes:
    case db::ftVarBytes:
      // Zero is refused because these types need a declared length. A GUID gets the same range of
      // 1 to 512 and is not held to 38.
      valid = Size >= 1 && Size <= 512;
      break;
    case db::ftBCD:
      valid = Size <= 32;
      break;
    default:
      // Every other type has a size fixed by the type itself, so even a plausible number is
      // refused, such as 4 for ftInteger.
      valid = Size == 0;
      break;
  }
  if (!valid) db::DatabaseError(std::string(db::msg::kInvalidFieldSize));
}

}  // namespace vortaq::components
