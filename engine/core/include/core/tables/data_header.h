// The layout of a table's data file (".dat"): the 512-byte header, the
// field definitions and the records. All integers are little-endian and
// nothing is aligned.
//
//   offset                      size                  contents
//   0                           512                   TDataHeader, never enciphered
//   512                         768 * FieldCount      one TFieldDefinition per field,
//                                                     positions 1 .. FieldCount
//   512 + 768 * FieldCount      RecordLength each     records 1, 2, 3, ...
//
// A record:
//
//   offset  size  contents
//   0       1     Status: 0 in use, 1 free; 3 changed under cached updates
//   1       4     a free record: the next free record (0 ends the chain);
//                 a record in use: its original number
//   5       4     record ID (signed)
//   9       16    record hash (MD5), made by the cursor from the contents
//   25      ...   one slot per field at the definition's Offset: a flag byte
//                 (1 a value, 0 blank) and DataSize bytes of value; a BLOB
//                 slot holds its first block (signed, 0 none) and its BLOB
//                 signature
//   ...     ...   zeros up to RecordLength
//
// RecordLength = 25 + the sum of (DataSize + 1) over the definitions,
// rounded up to a multiple of 8 (whole cipher blocks), at most 65528.
//
// In an encrypted table the definition area is enciphered as one run and
// each record as a run of its own with the table cipher; the header stays
// plain, since its Encrypted flag and Digest are what the password is
// checked against.
//
// TDataHeader is read and written only as a whole (ReadDataHeader and
// WriteDataHeader), by the data file under the file's section lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/data_types.h"
#include "base/short_string.h"

namespace vortaq {

inline constexpr std::int32_t kDataHeaderSize = 512;
inline constexpr std::int32_t kFieldDefinitionSize = 768;
inline constexpr std::int32_t kDataGenerationOffset = 4;
inline constexpr std::int32_t kMaxFieldDefinitions = 1024;
inline constexpr std::int32_t kMaxBlobFields = 128;
inline constexpr std::int32_t kMaxRecordLength = 65528;
// LastUpdated is stored as the date-time value minus this many days.
inline constexpr double kLastUpdatedDelta = 693594.0;

// The record prefix.
inline constexpr std::int32_t kRecordStatusOffset = 0;
inline constexpr std::int32_t kRecordLinkOffset = 1;  // next free or original number
inline constexpr std::int32_t kRecordIDOffset = 5;
inline constexpr std::int32_t kRecordHashOffset = 9;
inline constexpr std::int32_t kRecordHashSize = 16;
inline constexpr std::int32_t kRecordPrefixSize = 25;

// Record statuses.
inline constexpr std::uint8_t kRecordInUse = 0;
inline constexpr std::uint8_t kRecordFree = 1;
inline constexpr std::uint8_t kRecordCachedUpdate = 3;

#pragma pack(push, 1)

struct TDataHeader {
  std::int32_t UpdateStamp;  // raised by every header write; never set back
  // Drawn anew whenever the files start another history under the same
  // name (created, emptied, their keys rebuilt, restored): with the stamp,
  // it names one content of the table's files. 0 in files of engines
  // that left these bytes empty, until their first such change.
  std::uint32_t Generation;
  std::uint8_t VersionNum;         // 6
  std::uint8_t FileSignature[16];  // MD5 of the engine's signature text
  std::int32_t NextFreeRecord;     // head of the free chain, 0 when empty
  std::int32_t NextEndingRecord;   // records in the file + 1
  std::int32_t LastRecordID;
  std::int32_t LastAutoIncID;
  std::int32_t RecordCount;  // records in use
  std::uint16_t RecordLength;
  std::uint16_t FieldCount;
  std::uint16_t BlobFieldCount;
  std::int32_t BlobBlockSize;
  std::int32_t LastBlobSignature;
  std::int32_t IndexPageSize;
  double LastUpdated;  // local date-time of the last header write - 693594
  ShortString<100> Description;
  std::uint8_t Encrypted;   // 1 with a password
  std::uint8_t Digest[16];  // the password's check value; zeros when plain
  std::uint32_t LocaleID;
  std::uint16_t UserMajorVersion;
  std::uint16_t UserMinorVersion;
  std::uint8_t IsDirty;  // as it stood when written; means nothing to readers
  std::uint8_t EmptySpace2[314];
};

#pragma pack(pop)

static_assert(sizeof(TDataHeader) == kDataHeaderSize);
static_assert(offsetof(TDataHeader, UpdateStamp) == 0);
static_assert(offsetof(TDataHeader, Generation) == kDataGenerationOffset);
static_assert(offsetof(TDataHeader, VersionNum) == 8);
static_assert(offsetof(TDataHeader, FileSignature) == 9);
static_assert(offsetof(TDataHeader, NextFreeRecord) == 25);
static_assert(offsetof(TDataHeader, NextEndingRecord) == 29);
static_assert(offsetof(TDataHeader, LastRecordID) == 33);
static_assert(offsetof(TDataHeader, LastAutoIncID) == 37);
static_assert(offsetof(TDataHeader, RecordCount) == 41);
static_assert(offsetof(TDataHeader, RecordLength) == 45);
static_assert(offsetof(TDataHeader, FieldCount) == 47);
static_assert(offsetof(TDataHeader, BlobFieldCount) == 49);
static_assert(offsetof(TDataHeader, BlobBlockSize) == 51);
static_assert(offsetof(TDataHeader, LastBlobSignature) == 55);
static_assert(offsetof(TDataHeader, IndexPageSize) == 59);
static_assert(offsetof(TDataHeader, LastUpdated) == 63);
static_assert(offsetof(TDataHeader, Description) == 71);
static_assert(offsetof(TDataHeader, Encrypted) == 172);
static_assert(offsetof(TDataHeader, Digest) == 173);
static_assert(offsetof(TDataHeader, LocaleID) == 189);
static_assert(offsetof(TDataHeader, UserMajorVersion) == 193);
static_assert(offsetof(TDataHeader, UserMinorVersion) == 195);
static_assert(offsetof(TDataHeader, IsDirty) == 197);
static_assert(offsetof(TDataHeader, EmptySpace2) == 198);
static_assert(sizeof(TFieldDefinition) == kFieldDefinitionSize);

// The one reader and the one writer of the stored header (the layout is
// the machine's own: little-endian, packed).
inline void ReadDataHeader(const std::uint8_t* Stored, TDataHeader& Header) {
  std::memcpy(&Header, Stored, sizeof Header);
}
inline void WriteDataHeader(const TDataHeader& Header, std::uint8_t* Stored) {
  std::memcpy(Stored, &Header, sizeof Header);
}

// The offset of record 1 in a file of FieldCount definitions.
constexpr std::int64_t DataHeaderSize(std::int64_t FieldCount) {
  return kDataHeaderSize + std::int64_t{kFieldDefinitionSize} * FieldCount;
}

}  // namespace vortaq
