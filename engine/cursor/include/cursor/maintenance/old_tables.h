// The files of table format versions 0 to 5, as the upgrade reads them.
//
// Only the upgrade reads these layouts; the engine writes version 6 alone.
// Integers are little-endian; short texts are a length byte and up to N
// characters (a stored length above N reads as cut). The 127-byte old data
// header is in tables/closed_header.h.
//
// Old data file: the header, FieldCount definitions of 265 bytes (versions
// 0 to 2) or 768 bytes (3 to 5) from offset 127, then NextEndingRecord - 1
// records of the old RecordLength, each starting with the 9-byte prefix
// (status, link, record ID) of the current 25-byte one.
//
//   definition  offset 0-2  offset 3-5  size
//   FieldNum         0           0        2
//   FieldName        2           2       31
//   Description     33          33       51
//   DataType        84          84        1
//   SubType         85          85        1
//   Length          86          86        1
//   Decimals        87          87        1
//   stored decimals  -          89        1   (0-2: Decimals)
//   old offset      88          90        2
//   Required        90          92        1
//   CharCase         -          93        1   (read from version 4 on)
//   Minimum         92          94       51
//   Maximum        143         145       51
//   Default        194         196       51
//
// Old index file: a header of 2560 bytes (0 to 2) or 4096 bytes (3 to 5),
// then pages of 4096 bytes, page p at offset p * 4096. Header: UpdateStamp
// at 0, IndexCount at 13, from 14 one entry per index (primary first) of 76
// bytes (0 to 2) or 120 bytes (3 to 5); versions 3 to 5 also hold the
// full-text entry at 3854, its first parameter page at 3950 and the
// no-primary-index flag at 3978.
//
//   index entry     offset 0-2  offset 3-5  size
//   IndexName        0           0       31
//   KeySize         31          31        1 / 2
//   KeyDescending   32          33        1
//   CaseInsensitive 33          34        1
//   KeyUnique       34          35        1
//   Compression      -          36        1
//   KeyFieldCount   35          37        1
//   KeyFields       36          54       32   (16 field numbers of 2 bytes)
//
// Old BLOB file: a 512-byte header (UpdateStamp at 0, NextFreeBlock at 25,
// NextEndingBlock at 29), then blocks of the old BlobBlockSize, each with
// the 18-byte block header of the current format. Versions 0 to 4 store
// block references (header, block links, record slots) as byte positions:
// a position x > 0 is block (x - 512) div BlobBlockSize + 1.
//
// Old BLOB slots in records: versions 0 to 3 a flag and a 4-byte position
// (5 bytes); version 4 a flag, a position and a signature (9 bytes);
// version 5 the current slot. Old BCD values (before version 5) are a flag
// and an 8-byte scaled integer.
//
// Scrambling: the definitions, records, index header and pages, BLOB
// header and blocks of an encrypted old table are scrambled with
// LegacyScramble and the data seeds below, each unit (one definition, one
// record, the index header, one page, the BLOB header, one block) on its
// own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/data_types.h"

namespace vortaq {

// The seeds of everything scrambled in an old table but the header texts.
inline constexpr std::uint8_t kOldDataSeed1 = 0x5A;
inline constexpr std::uint8_t kOldDataSeed2 = 0xC3;

inline constexpr std::int32_t kOldFieldDefinitionSize012 = 265;
inline constexpr std::int32_t kOldFieldDefinitionSize345 = 768;
inline constexpr std::int32_t kOldRecordPrefixSize = 9;

inline constexpr std::int32_t kOldIndexHeaderSize012 = 2560;
inline constexpr std::int32_t kOldIndexHeaderSize345 = 4096;
inline constexpr std::int32_t kOldIndexPageSize = 4096;
inline constexpr std::int32_t kOldIndexEntrySize012 = 76;
inline constexpr std::int32_t kOldIndexEntrySize345 = 120;
inline constexpr std::int32_t kOldIndexStampOffset = 0;
inline constexpr std::int32_t kOldIndexCountOffset = 13;
inline constexpr std::int32_t kOldIndexEntriesOffset = 14;
inline constexpr std::int32_t kOldTextEntryOffset = 3854;
inline constexpr std::int32_t kOldTextParamsPageOffset = 3950;
inline constexpr std::int32_t kOldNoPrimaryOffset = 3978;
inline constexpr std::int32_t kOldKeyFieldCount = 16;
// The link to the next page of a parameter chain.
inline constexpr std::int32_t kOldPageNextOffset = 7;

inline constexpr std::int32_t kOldBlobHeaderSize = 512;
inline constexpr std::int32_t kOldBlobStampOffset = 0;
inline constexpr std::int32_t kOldBlobNextFreeOffset = 25;
inline constexpr std::int32_t kOldBlobNextEndingOffset = 29;

inline constexpr std::int32_t kOldBlobSlotSize0123 = 5;
inline constexpr std::int32_t kOldBlobSlotSize4 = 9;
inline constexpr std::int32_t kOldBCDSlotSize = 9;

constexpr std::int32_t OldFieldDefinitionSize(std::uint8_t Version) {
  return Version <= 2 ? kOldFieldDefinitionSize012 : kOldFieldDefinitionSize345;
}
constexpr std::int32_t OldIndexHeaderSize(std::uint8_t Version) {
  return Version <= 2 ? kOldIndexHeaderSize012 : kOldIndexHeaderSize345;
}
constexpr std::int32_t OldIndexEntrySize(std::uint8_t Version) {
  return Version <= 2 ? kOldIndexEntrySize012 : kOldIndexEntrySize345;
}

// The block a stored old reference names: 0 stays 0 (no block), a position
// x > 0 becomes (x - 512) div BlockSize + 1 before version 5; version 5
// stores block numbers already. A position inside the header gives 0.
std::int32_t OldBlobReferenceToBlock(std::int32_t Reference, std::int32_t OldBlockSize,
                                     std::uint8_t Version);

// One old field definition as a current one (DataSize, DataDecimals and
// Offset not yet set), with what the old record needs.
struct TOldField {
  TFieldDefinition Definition{};
  std::uint16_t OldOffset = 0;
  // The decimals of the stored BCD value.
  std::uint8_t StoredDecimals = 0;
};

// Reads the definition at Stored (OldFieldDefinitionSize(Version) bytes,
// plain): the fields of the table above; CharCase only from version 4 on;
// a BLOB sub-type other than 0, 22 or 26 becomes 0.
TOldField ReadOldFieldDefinition(const std::uint8_t* Stored, std::uint8_t Version);

// Reads old index entry Entry of the header at Stored (OldIndexHeaderSize
// bytes, plain) into a current definition: name, KeySize, KeyDescending
// (also every descending flag), case, unique, compression (0 before
// version 3), key field count and the 16 key fields.
TIndexDefinition ReadOldIndexEntry(const std::uint8_t* Stored, std::uint8_t Version,
                                   std::int32_t EntryOffset);

// The little-endian integers of stored bytes.
std::int32_t LoadInt32(const std::uint8_t* Stored);
std::uint16_t LoadUInt16(const std::uint8_t* Stored);
void StoreInt32(std::uint8_t* Stored, std::int32_t Value);

// The locale-dependent Default, Minimum or Maximum text of a field of an
// older table in the locale-independent form of today's definitions, read
// under the process-wide formats the caller has set: dates, times,
// timestamps, floats and BCD values; every other type, an empty text and
// a text of none of the recognised forms come back unchanged.
std::string UpgradeDefaultValue(std::string_view Text, std::uint8_t DataType);

}  // namespace vortaq
