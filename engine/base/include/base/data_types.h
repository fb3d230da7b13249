// Field data types and the stored layouts that every layer of the engine
// shares: the data-type numbers, the 34-byte BCD value and the 768-byte field
// and index definitions. These records are stored verbatim in table files and
// travel verbatim on the wire, so their sizes and offsets are fixed here and
// asserted; all multi-byte integers in them are little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/short_string.h"

namespace vortaq {

// The packed records below are read and written as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// Data type numbers (one byte in files, definitions and on the wire).
enum : std::uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftDate = 2,
  ftBlob = 3,
  ftBoolean = 4,
  ftSmallInt = 5,
  ftInteger = 6,
  ftFloat = 7,
  ftBCD = 8,
  ftBytes = 9,
  ftTime = 10,
  ftTimeStamp = 11,
  ftWord = 12,
  ftVarBytes = 15,
  ftLargeInt = 18,
};

// Sub-type numbers refining a data type.
enum : std::uint8_t {
  fstNone = 0,
  fstMoney = 21,       // float
  fstMemo = 22,        // BLOB
  fstGraphic = 26,     // BLOB
  fstAutoInc = 29,     // integer
  fstFixedChar = 31,   // string, trailing blanks kept
  fstWideString = 32,  // string, two bytes a character
  fstGUID = 50,        // string, 38-character text form
};

// Currency: a signed 64-bit count of ten-thousandths.
using Currency = std::int64_t;
inline constexpr Currency kCurrencyScale = 10000;

// Packed decimal. Byte 0 the precision (number of figures; 0 reads as zero),
// byte 1 the sign in bit 7 and the decimal places in bits 0-5, then 32 bytes
// of figures, two per byte, most significant first in the high nibble.
struct TBcd {
  std::uint8_t Precision;
  std::uint8_t SignSpecialPlaces;
  std::uint8_t Fraction[32];
};
static_assert(sizeof(TBcd) == 34);
static_assert(offsetof(TBcd, Fraction) == 2);

#pragma pack(push, 1)

// The stored definition of a field.
struct TFieldDefinition {
  std::uint16_t FieldNum;  // 1 up; 65535 RecordID, 65534 RecordHash
  ShortString<60> FieldName;
  ShortString<100> Description;
  std::uint8_t DataType;
  std::uint8_t SubType;
  std::uint16_t Length;  // declared size
  std::uint8_t Decimals;
  std::uint16_t DataSize;  // stored size
  std::uint8_t DataDecimals;
  std::uint16_t Offset;  // flag byte position in the record
  std::uint8_t Required;
  std::uint8_t CharCase;  // 0 unchanged, 1 lower, 2 upper
  ShortString<100> Minimum;
  ShortString<100> Maximum;
  ShortString<100> Default;
  std::uint8_t Compression;
  std::uint8_t ExpressionField;
  std::uint32_t ExpressionTokens;  // always 0 outside memory; trees live aside
  std::uint8_t Hidden;
  ShortString<100> FieldOrigin;
  std::uint16_t OriginFieldNum;
  std::uint16_t FieldPos;
  ShortString<100> FieldDatabaseOrigin;
  std::uint8_t EmptySpace[76];
};

inline constexpr std::size_t kMaxKeyFields = 128;

// Field numbers of the key fields of an index or a locate request.
struct TKeyFields {
  std::uint16_t Fields[kMaxKeyFields];
};

struct TDescendingKeyFields {
  std::uint8_t Descending[kMaxKeyFields];
};

// The stored definition of an index.
struct TIndexDefinition {
  ShortString<60> IndexName;  // empty for the primary index
  std::uint16_t KeySize;
  std::uint8_t KeyForeign;
  std::uint8_t KeyForeignRule;
  ShortString<60> KeyForeignTable;
  std::uint8_t KeyDescending;
  std::uint8_t KeyCaseInsensitive;
  std::uint8_t KeyUnique;
  std::uint8_t KeyCompressionType;  // 0 none, 1 duplicate, 2 trailing, 3 full
  std::uint8_t KeyFieldCount;
  TDescendingKeyFields KeyDescendingFields;
  TKeyFields KeyFields;
  std::uint8_t NoKeyStatistics;
  std::uint8_t IndexChanged;
  std::uint8_t RemoveIndex;
  std::uint8_t EmptySpace[250];
};

// A set of 8-bit characters: character c is bit (c mod 8) of byte (c div 8).
struct TCharSet {
  std::uint8_t Bits[32];
  bool Contains(std::uint8_t c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
  void Include(std::uint8_t c) { Bits[c >> 3] |= static_cast<std::uint8_t>(1u << (c & 7)); }
};

#pragma pack(pop)

static_assert(sizeof(TFieldDefinition) == 768);
static_assert(offsetof(TFieldDefinition, FieldName) == 2);
static_assert(offsetof(TFieldDefinition, Description) == 63);
static_assert(offsetof(TFieldDefinition, DataType) == 164);
static_assert(offsetof(TFieldDefinition, SubType) == 165);
static_assert(offsetof(TFieldDefinition, Length) == 166);
static_assert(offsetof(TFieldDefinition, Decimals) == 168);
static_assert(offsetof(TFieldDefinition, DataSize) == 169);
static_assert(offsetof(TFieldDefinition, DataDecimals) == 171);
static_assert(offsetof(TFieldDefinition, Offset) == 172);
static_assert(offsetof(TFieldDefinition, Required) == 174);
static_assert(offsetof(TFieldDefinition, CharCase) == 175);
static_assert(offsetof(TFieldDefinition, Minimum) == 176);
static_assert(offsetof(TFieldDefinition, Maximum) == 277);
static_assert(offsetof(TFieldDefinition, Default) == 378);
static_assert(offsetof(TFieldDefinition, Compression) == 479);
static_assert(offsetof(TFieldDefinition, ExpressionField) == 480);
static_assert(offsetof(TFieldDefinition, ExpressionTokens) == 481);
static_assert(offsetof(TFieldDefinition, Hidden) == 485);
static_assert(offsetof(TFieldDefinition, FieldOrigin) == 486);
static_assert(offsetof(TFieldDefinition, OriginFieldNum) == 587);
static_assert(offsetof(TFieldDefinition, FieldPos) == 589);
static_assert(offsetof(TFieldDefinition, FieldDatabaseOrigin) == 591);
static_assert(offsetof(TFieldDefinition, EmptySpace) == 692);

static_assert(sizeof(TKeyFields) == 256);
static_assert(sizeof(TDescendingKeyFields) == 128);
static_assert(sizeof(TCharSet) == 32);
static_assert(sizeof(TIndexDefinition) == 768);
static_assert(offsetof(TIndexDefinition, KeySize) == 61);
static_assert(offsetof(TIndexDefinition, KeyForeign) == 63);
static_assert(offsetof(TIndexDefinition, KeyForeignRule) == 64);
static_assert(offsetof(TIndexDefinition, KeyForeignTable) == 65);
static_assert(offsetof(TIndexDefinition, KeyDescending) == 126);
static_assert(offsetof(TIndexDefinition, KeyCaseInsensitive) == 127);
static_assert(offsetof(TIndexDefinition, KeyUnique) == 128);
static_assert(offsetof(TIndexDefinition, KeyCompressionType) == 129);
static_assert(offsetof(TIndexDefinition, KeyFieldCount) == 130);
static_assert(offsetof(TIndexDefinition, KeyDescendingFields) == 131);
static_assert(offsetof(TIndexDefinition, KeyFields) == 259);
static_assert(offsetof(TIndexDefinition, NoKeyStatistics) == 515);
static_assert(offsetof(TIndexDefinition, IndexChanged) == 516);
static_assert(offsetof(TIndexDefinition, RemoveIndex) == 517);
static_assert(offsetof(TIndexDefinition, EmptySpace) == 518);

}  // namespace vortaq
