// Record buffers: the flat byte form in which a record travels between the
// engine and its users, and the rules for the values in it.
//
//   offset  size  contents
//   0       1     status: 0 active, 1 free slot, 2 a failed entry of a
//                 record-block reply, 3 written through cached updates
//   1       4     record number: the physical number in a buffer the cursor
//                 hands out; the next free slot (0 ends the chain) in a free
//                 slot on disk; the error code of a failed block entry
//   5       4     record ID (signed)
//   9       16    record hash: MD5 of the record's field area
//   25      ...   each field at its definition's Offset: a flag byte (1 a
//                 value, 0 blank) and DataSize bytes of value
//
// The system fields RecordID (field number 65535) and RecordHash (65534)
// lie in the prefix, at 5 and 9, without a flag byte; the field operations
// read them and never write them. Integers are little-endian.
//
// Field values are stored in their record forms (library/values): strings
// zero-terminated, dates as day numbers, times as milliseconds, timestamps as
// day number x 86400000 + milliseconds in a double, Booleans as 16-bit 0 or
// 1, BCDs as 34-byte packed decimals; a BLOB slot holds its first block (or
// the handle of its open BLOB) and, 4 bytes later, its BLOB signature.
//
// The routines here work on raw buffers and one definition at a time; they
// trust the definition (the cursor checks that every slot lies inside the
// record) and keep no state.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "core/tables/data_header.h"
#include "library/digest/md5.h"
#include "library/text/locale.h"

namespace vortaq {

// Record statuses beyond the data file's own.
inline constexpr std::uint8_t kRecordFailed = 2;

// --- The prefix ------------------------------------------------------------

std::uint8_t GetRecordStatus(const std::uint8_t* RecordBuffer);
void PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value);
std::int32_t GetRecordNo(const std::uint8_t* RecordBuffer);
void PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value);
std::int32_t GetRecordID(const std::uint8_t* RecordBuffer);
void PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value);
TMD5Digest GetRecordHash(const std::uint8_t* RecordBuffer);
void PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value);

// --- Field values ------------------------------------------------------------

// A system field's value: DataSize bytes at Offset of the prefix, never
// blank.
bool IsSystemField(const TFieldDefinition& Definition);

// IsBlank from the flag byte (a system field is never blank); with a
// FieldBuffer, the value bytes copied even when blank: 4 bytes of a BLOB
// (its block or handle), DataSize bytes of any other field.
void GetFieldValue(const TFieldDefinition& Definition, const std::uint8_t* RecordBuffer,
                   bool& IsBlank, void* FieldBuffer);

// Stores a value; a null FieldBuffer makes the field blank (a BLOB keeps its
// block). A string takes at most DataSize - 1 characters of the
// zero-terminated text, loses its trailing blanks unless of sub-type 31,
// is cased by CharCase under the locale, and is blank when empty. A BLOB
// takes 4 bytes; a negative one (an open BLOB's handle) sets the flag unless
// BlobEmpty, a non-negative one leaves the flag. Any other type takes
// DataSize bytes and sets the flag; a Boolean is stored as 0 or 1. Nothing
// happens for a system field, nor for an expression field unless
// WriteToExpressions. True when the value was stored. A wide string
// (sub-type 32) takes two-byte characters up to a zero character, loses its
// trailing blank characters, and is stored as given otherwise.
bool PutFieldValue(const TFieldDefinition& Definition, std::uint8_t* RecordBuffer, bool BlobEmpty,
                   bool WriteToExpressions, const void* FieldBuffer, TLocaleID LocaleID);

// --- Defaults and constraints --------------------------------------------------

// The value a Default text gives the field, in its record form (DataSize
// bytes; a string zero-terminated): CURRENT_GUID a new 38-character GUID of
// a string field, CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP the local
// date and time of a date, time or timestamp field (a timestamp takes all
// three: today at midnight, the time of day on 1899-12-30, now), otherwise
// the locale-independent text form of the type. A text that does not
// convert raises the library's conversion error.
std::vector<std::uint8_t> DefaultFieldValue(const TFieldDefinition& Definition,
                                            std::string_view Text);

// Whether the value (the field's record form) violates a Minimum
// (IsMinimum) or Maximum constraint text: strings compare under the locale,
// case counting; dates, times and timestamps as date-times (the CURRENT_
// words read as for defaults); integers, floats, currency and large
// integers by value; a Boolean minimum of True is violated by False and a
// maximum of False by True. Other types never violate. A text that does not
// convert raises the conversion error.
bool CheckFieldConstraint(std::string_view Constraint, bool IsMinimum,
                          const TFieldDefinition& Definition, const std::uint8_t* Value,
                          TLocaleID LocaleID);

// The validity checks of a record before it is written, over the physical
// fields in position order that are Required or have a Minimum or Maximum:
// a blank required field raises 9732; a field with a value, or a blank
// string, raises 9730 below its Minimum, then 9731 above its Maximum; blank
// fields of other types skip both. The first failing field stops the check;
// the message names it, with the names Names gives.
void CheckRecordValidity(const std::uint8_t* RecordBuffer,
                         std::span<const TFieldDefinition* const> PhysicalFields,
                         TLocaleID LocaleID, const TErrorNames& Names);

// --- The record hash -----------------------------------------------------------

// The MD5 digest of the field area of a physical record (bytes 25 up to
// PhysicalRecordSize). With WholeRecord the record's own bytes; otherwise an
// image holding only the flag and value bytes of the fields that are neither
// BLOBs nor hidden, zeros elsewhere, built in HashImage (PhysicalRecordSize
// bytes). So BLOB contents, their blocks and signatures and hidden fields
// never change the hash of a table with BLOB fields or of a result set.
TMD5Digest CalcRecordHash(const std::uint8_t* RecordBuffer, std::int32_t PhysicalRecordSize,
                          bool WholeRecord, std::span<const TFieldDefinition* const> PhysicalFields,
                          std::uint8_t* HashImage);

// The bytes CalcRecordHash digests, RecordHashAreaSize of them: two
// records whose areas are equal byte for byte have the same hash, so a
// caller may match records on the area itself instead of the digest.
const std::uint8_t* RecordHashArea(const std::uint8_t* RecordBuffer,
                                   std::int32_t PhysicalRecordSize, bool WholeRecord,
                                   std::span<const TFieldDefinition* const> PhysicalFields,
                                   std::uint8_t* HashImage);
std::size_t RecordHashAreaSize(std::int32_t PhysicalRecordSize);

// Stores in each record's prefix the hash CalcRecordHash gives it, the
// digests of up to sixteen records worked side by side. HashImages holds
// PhysicalRecordSize bytes for each record (unused with WholeRecord).
void PutRecordHashes(std::span<std::uint8_t* const> RecordBuffers,
                     std::int32_t PhysicalRecordSize, bool WholeRecord,
                     std::span<const TFieldDefinition* const> PhysicalFields,
                     std::uint8_t* HashImages);

}  // namespace vortaq
