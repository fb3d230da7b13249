// Stored images of a table's data, index and BLOB file for the header
// tests: a sound customer table (a code, a name, a balance and a memo with
// three records, the automatic primary index, two secondary indexes and the
// full-text index, two BLOB blocks) whose headers and definitions a test
// damages as it likes before writing the files and opening them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_header.h"
#include "core/tables/index_file.h"

namespace vortaq::testing {

inline TFieldDefinition StoredField(std::uint16_t FieldNum, std::string_view Name,
                                    std::uint8_t DataType, std::uint16_t Length = 0,
                                    std::uint8_t SubType = 0, std::uint8_t Decimals = 0) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.SubType = SubType;
  d.Length = Length;
  d.Decimals = Decimals;
  SetFieldDataSize(d);
  SetFieldDataDecimals(d);
  return d;
}

inline TIndexDefinition StoredIndex(std::string_view Name,
                                    std::initializer_list<std::uint16_t> Keys,
                                    std::uint16_t KeySize, bool Unique = true) {
  TIndexDefinition d{};
  d.IndexName.Assign(Name);
  d.KeySize = KeySize;
  d.KeyUnique = Unique ? 1 : 0;
  d.KeyCompressionType = 3;
  d.KeyFieldCount = static_cast<std::uint8_t>(Keys.size());
  std::size_t i = 0;
  for (std::uint16_t k : Keys) d.KeyFields.Fields[i++] = k;
  return d;
}

struct TStoredTable {
  TDataHeader data{};
  std::vector<TFieldDefinition> fields;
  std::size_t records = 0;
  std::string dataTail;  // bytes after the whole records
  TIndexHeader index{};
  std::vector<TIndexDefinition> slots;  // 0 .. IndexCount; IndexCount follows it
  TIndexDefinition text{};
  std::int32_t pages = 0;
  TBlobHeader blob{};
  std::int32_t blocks = 0;
  std::string blobTail;

  // Offsets and RecordLength as a sound table has them.
  void LayOut() {
    std::int64_t offset = kRecordPrefixSize;
    std::uint16_t blobFields = 0;
    for (TFieldDefinition& d : fields) {
      SetFieldDataSize(d);
      d.Offset = static_cast<std::uint16_t>(offset);
      offset += d.DataSize + 1;
      if (d.DataType == ftBlob) ++blobFields;
    }
    data.FieldCount = static_cast<std::uint16_t>(fields.size());
    data.RecordLength = static_cast<std::uint16_t>((offset + 7) / 8 * 8);
    data.BlobFieldCount = blobFields;
  }

  std::string DataBytes() const {
    std::string bytes(reinterpret_cast<const char*>(&data), sizeof data);
    for (const TFieldDefinition& d : fields)
      bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
    bytes.append(records * data.RecordLength, '\0');
    return bytes + dataTail;
  }

  std::string IndexBytes() const {
    TIndexHeader header = index;
    header.IndexCount = static_cast<std::uint8_t>(slots.empty() ? 0 : slots.size() - 1);
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    std::vector<TIndexDefinition> area(kIndexSlots, TIndexDefinition{});
    for (std::size_t i = 0; i < slots.size() && i < kIndexSlots - 1; ++i) area[i] = slots[i];
    area[kTextIndexSlot] = text;
    for (const TIndexDefinition& d : area)
      bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
    const std::int64_t pageSize = data.IndexPageSize > 0 ? data.IndexPageSize : 0;
    bytes.append(static_cast<std::size_t>(pages * pageSize), '\0');
    return bytes;
  }

  std::string BlobBytes() const {
    std::string bytes(reinterpret_cast<const char*>(&blob), sizeof blob);
    const std::int64_t blockSize =
        UsableBlobBlockSize(data.BlobBlockSize) ? data.BlobBlockSize : 512;
    bytes.append(static_cast<std::size_t>(blocks * blockSize), '\0');
    return bytes + blobTail;
  }
};

// The sound customer table: Codigo (integer), Nome (string of 30), Saldo
// (BCD, 2 decimals), Obs (memo); records of 112 bytes, the second one free;
// pages of 1024 bytes, BLOB blocks of 512.
inline TStoredTable SoundStoredTable() {
  TStoredTable t;
  const TMD5Digest& signature = TDataEngine::DefaultSignatureDigest();
  t.fields = {StoredField(1, "Codigo", ftInteger), StoredField(2, "Nome", ftString, 30),
              StoredField(3, "Saldo", ftBCD, 0, 0, 2), StoredField(4, "Obs", ftBlob, 0, fstMemo)};
  t.data.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(t.data.FileSignature, &signature, 16);
  t.data.BlobBlockSize = 512;
  t.data.IndexPageSize = 1024;
  t.data.LocaleID = 1046;
  t.LayOut();
  t.records = 3;
  t.data.NextEndingRecord = 4;
  t.data.NextFreeRecord = 2;
  t.data.RecordCount = 2;

  t.index.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(t.index.FileSignature, &signature, 16);
  t.slots = {AutoPrimaryIndexDefinition(), StoredIndex("PorNome", {2}, 36, false),
             StoredIndex("PorSaldo", {3, kRecordIDFieldNum}, 14)};
  t.text = StoredIndex(kTextIndexName, {2, 4}, kTextIndexKeySize, false);
  t.text.NoKeyStatistics = 1;
  t.pages = 3;
  t.index.NextEndingPage = 4;
  t.index.NextFreePage = 3;
  t.index.RootPages[0] = 1;
  t.index.RootPages[1] = 2;

  t.blob.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(t.blob.FileSignature, &signature, 16);
  t.blocks = 2;
  t.blob.NextEndingBlock = 3;
  return t;
}

}  // namespace vortaq::testing
