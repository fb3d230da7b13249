// The checks of a whole table definition before a table is created,
// restructured or copied, and of a cursor's logical field list.
//
// A definition travels as plain arrays of pointers to the stored 768-byte
// records: up to 1024 field definitions, of which the first FieldCount are
// used, and 32 index slots (0 the primary index, 1 .. IndexCount the
// secondary indexes, 31 the full-text index). The checks also complete the
// records in place: names are trimmed and cut to 60 characters, derived sizes
// are filled in, offsets are assigned and the primary and full-text slots get
// their defaults. They raise the first failure through the engine object,
// with the database and table names the caller gives and the field or index
// name; nothing is rolled back, so the records checked before the failing one
// stay completed.
//
// The order of the checks and their codes:
//
//   table     password of an encrypted table, trimmed, 1 .. 128     10015
//             a locale other than 0 installed                        15878
//             FieldCount 1 .. 1024                                   9492
//             IndexPageSize 1024 .. 16384, IndexCount at most 30     9487
//             BlobBlockSize 64 .. 65536                              9498
//   field     a name, not RecordID or RecordHash, starting like an
//             identifier, unique ignoring case                       10038
//             a FieldNum used once (the system numbers excepted),
//             a data type, a Length within its type's bounds,
//             compression on BLOBs only (0 .. 9), no expression
//             field unless allowed                                   10000
//             Default, Minimum, Maximum valid texts of the type      10006
//             the record within 65528 bytes                          9477
//   index     a secondary name starting like an identifier           10022
//             a secondary name unique ignoring case                  10027
//             key fields that name fields of the list, no gaps       10023
//             no BLOB key field (full text: strings and memos only)  12292
//             a key length of 1 .. 4106 and at most a third of the
//             page's data area                                       10026
//
// The key length of an index is the sum over its key fields of the field's
// key size plus its presence byte (5 for RecordID, 17 for RecordHash), plus 4
// for the record-ID suffix of an index that is not unique; the limit applies
// before the suffix, so a key buffer must hold kMaxKeyLength + 4 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/tables/data_header.h"
#include "core/tables/index_file.h"
#include "library/text/locale.h"

namespace vortaq {

// The definition arrays: the first FieldCount entries of a field list are
// used; an index list has one entry per slot, of which only 0 .. IndexCount
// and the full-text slot are read (the others may be null).
using TFieldDefinitionList = std::span<const pFieldDefinition>;
using TIndexDefinitionList = std::span<const pIndexDefinition, kIndexSlots>;

// What a new table may declare (the files themselves tolerate more).
inline constexpr std::int32_t kMinTableIndexPageSize = 1024;
inline constexpr std::int32_t kMaxTableIndexPageSize = 16384;
inline constexpr std::int32_t kMinTableBlobBlockSize = 64;
inline constexpr std::int32_t kMaxTableBlobBlockSize = 65536;
inline constexpr std::size_t kMaxTablePasswordLength = 128;
inline constexpr std::size_t kMaxFieldNameLength = 60;
inline constexpr std::size_t kMaxIndexNameLength = 60;

// Keys: the longest key an index may declare (kMaxKeyLength, the index
// file's), its record-ID suffix, and the size every key buffer has (the
// longest key with its suffix, rounded up to whole 8-byte words).
inline constexpr std::int32_t kKeySuffixSize = 4;
inline constexpr std::int32_t kKeyBufferSize = 4112;
static_assert(kKeyBufferSize >= kMaxKeyLength + kKeySuffixSize);

// The full-text slot's key compression (its key size is the index
// file's kTextIndexKeySize).
inline constexpr std::uint8_t kTextIndexKeyCompression = 3;

// The name errors of the primary slot give.
inline constexpr std::string_view kPrimaryIndexErrorName = "Primary";

// The whole table definition, in the order above; then
// CheckFieldDefinitions (offsets assigned, no expression fields) and
// CheckIndexDefinitions. IndexPageSize and BlobBlockSize are already rounded
// up to multiples of 8. Names gives the database and table names of the
// messages.
void CheckTableDefinitions(const TErrorNames& Names, TLocaleID LocaleID, bool Encrypted,
                           std::string_view Password, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                           TIndexDefinitionList IndexDefinitions, std::int32_t IndexPageSize,
                           std::int32_t BlobBlockSize);

// Checks and completes the first FieldCount field definitions. With
// AssignOffsets each field that is not an expression field gets the running
// record offset, which starts after the 25-byte record prefix and grows by
// DataSize + 1 per such field. More fields than the list holds, or than 1024,
// raise 9492; a record beyond 65528 bytes raises 9477.
void CheckFieldDefinitions(const TErrorNames& Names, bool AssignOffsets, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, bool AllowExpressionFields);

// Checks and completes slots 0 .. IndexCount, then slot 31, against the
// first FieldCount field definitions (already completed). An IndexCount
// above 30 raises 9487.
void CheckIndexDefinitions(const TErrorNames& Names, std::int32_t IndexPageSize,
                           std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions,
                           std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions);

// The smallest index page size that suits the longest key of slots 0 ..
// IndexCount: 4096 up to 256 bytes, 8192 up to 512, else 16384. Slot 0 first
// gets the primary defaults and each key field its DataSize; a key field
// number that names no field of the list adds nothing (CheckIndexDefinitions
// refuses it). IndexCount is taken as at most 30.
std::int32_t GetMaxPageSize(std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                            std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions);

// Slot 0 as the primary index: no name, unique; without key fields (the
// first one 0) the automatic record-ID index of key size 5.
void SetPrimaryIndexDefaults(TIndexDefinition& Definition);

}  // namespace vortaq
