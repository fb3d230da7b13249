// Field and index definitions: the rules that derive a field's stored size
// from its declared size, the size of a value buffer of each type, a
// field's part of an index key, the test of default and range texts, and
// the key-field lists of an index.
//
// The 768-byte TFieldDefinition and TIndexDefinition and the data-type
// numbers live in base/data_types.h; every routine here works on those
// records in memory and keeps their stored meaning:
//
//   type                     DataSize (bytes after the field's flag byte)
//   1 string                 Length + 1; wide (sub-type 32) Length * 2 + 1
//   2 date, 6 integer,
//   10 time                  4
//   3 BLOB, 7 float,
//   11 timestamp,
//   18 large integer         8
//   4 Boolean, 5 small
//   integer, 12 word         2
//   8 BCD                    34 (key form 8: its currency value)
//   9 bytes, 15 variable
//   bytes, anything else     Length
//
// Key-field lists (TKeyFields) hold up to 128 field numbers, 1 upward, with
// 65535 and 65534 naming the system fields RecordID and RecordHash; the
// entries after the used ones are 0. The lists sit in packed records, so
// they are read and written entry by entry, never through a pointer to an
// entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/data_types.h"
#include "library/keys/index_keys.h"

namespace vortaq {

using pFieldDefinition = TFieldDefinition*;
using pIndexDefinition = TIndexDefinition*;

// System field numbers (FieldNum −1 and −2 as unsigned 16-bit values).
inline constexpr std::uint16_t kRecordIDFieldNum = 65535;
inline constexpr std::uint16_t kRecordHashFieldNum = 65534;

inline bool IsSystemFieldNum(std::uint16_t FieldNum) {
  return FieldNum == kRecordIDFieldNum || FieldNum == kRecordHashFieldNum;
}

// DataSize from DataType, SubType and Length (table above).
void SetFieldDataSize(TFieldDefinition& Definition);

// DataDecimals := Decimals.
void SetFieldDataDecimals(TFieldDefinition& Definition);

// Bytes of a value buffer for a value of the type (constants, parameters,
// custom-function values): string 513, but 256 for a wide string and 39
// for a GUID; BLOB, bytes and variable bytes 513; date, integer, time 4;
// Boolean, small integer, word 2; float, timestamp, large integer 8;
// BCD 34; any other type 0.
std::uint16_t GetDataTypeSize(std::uint8_t DataType, std::uint8_t SubType);

// Width of the field inside an index key: 8 for BCD, else DataSize.
std::uint16_t GetFieldKeySize(const TFieldDefinition& Definition);

// Writes the key form of a value at Key + 1 (GetFieldKeySize bytes); the
// caller writes the presence byte at Key. Value points at the field's
// DataSize bytes as a record holds them, or is null for a blank field. For
// a string of a case-insensitive index the value text itself is upper-cased
// in place under the locale first, up to its terminator within DataSize.
void FieldValueToKey(const TFieldDefinition& Definition, void* Value, std::uint8_t* Key,
                     const TKeyTextOptions& Text);

// Whether a Default, Minimum or Maximum text suits the data type: any text
// for strings, bytes and variable bytes; the empty text for every type;
// otherwise a valid text form of the type, or, ignoring case, the word
// CURRENT_DATE for a date, CURRENT_TIME for a time, and any of the three
// words for a timestamp. A BLOB takes no text at all.
bool IsValidFieldValue(std::string_view Value, std::uint8_t DataType);

// --- Key-field lists ---------------------------------------------------------

inline constexpr std::size_t kKeyFieldSlots = 128;

// Sets all 128 entries to 0.
void ClearKeyFields(TKeyFields& KeyFields);

// Stores the field numbers in order and zeroes the rest; false, with the
// list unchanged, for more than 128 numbers.
bool AssignKeyFields(TKeyFields& KeyFields, std::span<const std::uint16_t> FieldNums);

// The entry at Position (0-based), 0 for a position beyond the list.
std::uint16_t GetKeyField(const TKeyFields& KeyFields, std::size_t Position);

// Sets the entry at Position; false for a position beyond the list.
bool SetKeyField(TKeyFields& KeyFields, std::size_t Position, std::uint16_t FieldNum);

// The number of entries before the first 0 (lists ended by 0).
std::size_t CountKeyFields(const TKeyFields& KeyFields);

// The key fields of an index: entries 0 .. KeyFieldCount − 1, the count cut
// to 128 when a damaged definition claims more.
std::size_t IndexKeyFieldCount(const TIndexDefinition& Definition);

// Whether key field Position of the index sorts descending.
bool IsDescendingKeyField(const TIndexDefinition& Definition, std::size_t Position);

}  // namespace vortaq
