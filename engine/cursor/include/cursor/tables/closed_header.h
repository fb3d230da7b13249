// The data header of a table that no cursor has open: read straight from
// the first bytes of its data file, checked, and, for the tables of format
// versions 0 to 5, converted from their 127-byte header.
//
// Old data header (versions 0 to 5), little-endian, packed:
//
//   offset  size  contents
//   0       4     UpdateStamp
//   4       4     BlobBlockSize
//   8       1     VersionNum
//   9       4     NextFreeRecord
//   13      4     NextEndingRecord
//   17      4     last record ID (also the last auto-increment value)
//   21      2     RecordLength
//   23      2     FieldCount
//   25      2     BlobFieldCount
//   27      8     LastUpdated (date-time double)
//   35      51    Description: length byte and up to 50 characters
//   86      1     Encrypted
//   87      16    password: length byte and up to 15 characters
//   103     2     language id
//   105     2     sort id
//   107     2     UserMajorVersion
//   109     2     UserMinorVersion
//   111     1     (not read)
//   112     4     LastBlobSignature
//   116     11    (not read)
//
// In an encrypted old header the description and the password fields
// (each as a whole: length byte and characters) are scrambled with the
// legacy byte scramble and the two header seeds below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/engine_error.h"
#include "base/short_string.h"
#include "core/tables/data_header.h"
#include "library/digest/md5.h"

namespace vortaq {

class TDataEngine;

inline constexpr std::int32_t kOldDataHeaderSize = 127;
inline constexpr std::uint8_t kLastOldTableVersion = 5;
// The seeds of the scrambled texts of old data headers.
inline constexpr std::uint8_t kOldHeaderSeed1 = 0x4B;
inline constexpr std::uint8_t kOldHeaderSeed2 = 0xB4;
// What an old table reads as.
inline constexpr std::int32_t kOldTableIndexPageSize = 4096;

#pragma pack(push, 1)

struct TOldDataHeader {
  std::int32_t UpdateStamp;
  std::int32_t BlobBlockSize;
  std::uint8_t VersionNum;
  std::int32_t NextFreeRecord;
  std::int32_t NextEndingRecord;
  std::int32_t LastID;
  std::uint16_t RecordLength;
  std::uint16_t FieldCount;
  std::uint16_t BlobFieldCount;
  double LastUpdated;
  ShortString<50> Description;
  std::uint8_t Encrypted;
  ShortString<15> Password;
  std::uint16_t LanguageID;
  std::uint16_t SortID;
  std::uint16_t UserMajorVersion;
  std::uint16_t UserMinorVersion;
  std::uint8_t Unused1;
  std::int32_t LastBlobSignature;
  std::uint8_t Unused2[11];
};

#pragma pack(pop)

static_assert(sizeof(TOldDataHeader) == kOldDataHeaderSize);
static_assert(offsetof(TOldDataHeader, BlobBlockSize) == 4);
static_assert(offsetof(TOldDataHeader, VersionNum) == 8);
static_assert(offsetof(TOldDataHeader, NextFreeRecord) == 9);
static_assert(offsetof(TOldDataHeader, NextEndingRecord) == 13);
static_assert(offsetof(TOldDataHeader, LastID) == 17);
static_assert(offsetof(TOldDataHeader, RecordLength) == 21);
static_assert(offsetof(TOldDataHeader, FieldCount) == 23);
static_assert(offsetof(TOldDataHeader, BlobFieldCount) == 25);
static_assert(offsetof(TOldDataHeader, LastUpdated) == 27);
static_assert(offsetof(TOldDataHeader, Description) == 35);
static_assert(offsetof(TOldDataHeader, Encrypted) == 86);
static_assert(offsetof(TOldDataHeader, Password) == 87);
static_assert(offsetof(TOldDataHeader, LanguageID) == 103);
static_assert(offsetof(TOldDataHeader, SortID) == 105);
static_assert(offsetof(TOldDataHeader, UserMajorVersion) == 107);
static_assert(offsetof(TOldDataHeader, UserMinorVersion) == 109);
static_assert(offsetof(TOldDataHeader, LastBlobSignature) == 112);

// What a closed table's data file says about it.
struct TClosedDataHeader {
  TDataHeader Header{};
  // An old header's password in the clear; empty otherwise.
  std::string OldPassword;
  // The header was converted from a version 0 to 5 header.
  bool OldVersion = false;
};

// The old header in Stored (127 bytes) as a current one: UpdateStamp,
// VersionNum, the free and ending records, RecordLength, FieldCount,
// BlobFieldCount, BlobBlockSize, LastBlobSignature, LastUpdated and the
// description (unscrambled) taken over; LastRecordID and LastAutoIncID the
// old last ID; RecordCount 0; IndexPageSize 4096; the given signature
// digest; no digest; the locale made of sort id and language id. Password
// receives the unscrambled password of an encrypted header, else empty.
void ConvertOldDataHeader(const std::uint8_t* Stored, const TMD5Digest& SignatureDigest,
                          TDataHeader& Header, std::string& Password);

// Reads the data header of the table whose data file is FileName (on disk,
// or in the engine's in-memory files when InMemory): the file is opened
// shared and read-write, its first 512 bytes are read under the file's
// section lock, and it is closed again in every case. A version above 6
// or a version-6 header without the engine's (or the default) signature
// raises 12036; a file too short for its header 9217; the file layer's own
// errors (11010 for a missing file, 11013) pass through. Names gives the
// table and database names of the messages.
TClosedDataHeader ReadClosedDataHeader(TDataEngine& Engine, const std::string& FileName,
                                       bool InMemory, const TErrorNames& Names);

}  // namespace vortaq
