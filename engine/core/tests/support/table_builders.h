// Tables for the tests of the shared table state: a customer table (a
// code, a name and, when asked, a photo) with its automatic primary index,
// one secondary index and the full-text definition, made and filled the way
// the cursors will: records appended at the next free number, each holding
// its code and name.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/tables/data_table.h"
#include "library/values/stored_value.h"

namespace vortaq::testing {

inline TFieldDefinition TableField(std::uint16_t FieldNum, std::string_view Name,
                                   std::uint8_t DataType, std::uint16_t Length = 0) {
  TFieldDefinition d{};
  d.FieldNum = FieldNum;
  d.FieldName.Assign(Name);
  d.DataType = DataType;
  d.Length = Length;
  SetFieldDataSize(d);
  return d;
}

// Codigo (integer), Nome (string of 30) and, with WithBlob, Foto (BLOB),
// laid out one after the other.
inline std::vector<TFieldDefinition> CustomerFields(bool WithBlob) {
  std::vector<TFieldDefinition> fields{TableField(1, "Codigo", ftInteger),
                                       TableField(2, "Nome", ftString, 30)};
  if (WithBlob) fields.push_back(TableField(3, "Foto", ftBlob));
  std::uint16_t offset = kRecordPrefixSize;
  for (TFieldDefinition& d : fields) {
    d.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + d.DataSize + 1);
  }
  return fields;
}

// Slot 0 the automatic primary index, slot 1 "PorNome", slot 31 the
// full-text definition.
inline std::array<TIndexDefinition, 32> CustomerIndexes() {
  std::array<TIndexDefinition, 32> indexes{};
  indexes[0] = AutoPrimaryIndexDefinition();
  TIndexDefinition& byName = indexes[1];
  byName.IndexName.Assign("PorNome");
  // The name's presence byte and key, and the record ID of a key that is
  // not unique.
  byName.KeySize = static_cast<std::uint16_t>(GetFieldKeySize(CustomerFields(false)[1]) + 1 + 4);
  byName.KeyFieldCount = 1;
  byName.KeyFields.Fields[0] = 2;
  TIndexDefinition& text = indexes[31];
  text.IndexName.Assign(kTextIndexName);
  text.KeySize = 68;
  text.KeyCompressionType = icFull;
  text.KeyFieldCount = 1;
  text.KeyFields.Fields[0] = 2;
  text.NoKeyStatistics = 1;
  return indexes;
}

// What CreateTable is given for a customer table; Fields and Indexes must
// outlive the settings.
inline TTableCreateSettings CustomerSettings(const std::vector<TFieldDefinition>& Fields,
                                             const std::array<TIndexDefinition, 32>& Indexes) {
  TTableCreateSettings s;
  s.LocaleID = 0;
  s.UserMajorVersion = 1;
  s.UserMinorVersion = 2;
  s.Description = "Clientes da loja";
  s.IndexPageSize = 1024;
  s.BlobBlockSize = 512;
  s.LastAutoIncID = 0;
  s.FieldDefinitions = Fields;
  s.IndexCount = 1;
  s.IndexDefinitions = Indexes;
  return s;
}

// Appends a record as a cursor does: the next free number (the chain is
// empty in these tests), a new ID, the code and the name; the record count
// rises. The caller holds the table's write lock and flushes.
inline std::int32_t AppendCustomer(TDataTable& Table, std::int32_t Code, std::string_view Name) {
  const std::int32_t number = Table.GetNextFreeRecordNumber();
  TRecord* record = nullptr;
  if (!Table.GetRecord(nullptr, number, false, 0, record)) return 0;
  record->SetStatus(kRecordInUse);
  record->SetOriginalNumber(number);
  record->SetID(Table.GetNextRecordID());
  const std::vector<TFieldDefinition> fields = CustomerFields(false);
  std::uint8_t* image = record->Buffer();
  image[fields[0].Offset] = 1;
  StoreLE32(image + fields[0].Offset + 1, static_cast<std::uint32_t>(Code));
  image[fields[1].Offset] = 1;
  std::memset(image + fields[1].Offset + 1, 0, fields[1].DataSize);
  std::memcpy(image + fields[1].Offset + 1, Name.data(), Name.size());
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.SetNextFreeRecordNumber(0);
  Table.IncRecordCount();
  return number;
}

// The code stored in record Number; -1 when it cannot be read.
inline std::int32_t CustomerCode(TDataTable& Table, std::int32_t Number) {
  TRecord* record = nullptr;
  if (!Table.GetRecord(nullptr, Number, false, 0, record)) return -1;
  const std::vector<TFieldDefinition> fields = CustomerFields(false);
  const auto code = static_cast<std::int32_t>(LoadLE32(record->Buffer() + fields[0].Offset + 1));
  Table.PutRecord(record);
  return code;
}

inline std::string CustomerName(TDataTable& Table, std::int32_t Number) {
  TRecord* record = nullptr;
  if (!Table.GetRecord(nullptr, Number, false, 0, record)) return {};
  const std::vector<TFieldDefinition> fields = CustomerFields(false);
  const char* name = reinterpret_cast<const char*>(record->Buffer() + fields[1].Offset + 1);
  std::string result(name, strnlen(name, fields[1].DataSize));
  Table.PutRecord(record);
  return result;
}

}  // namespace vortaq::testing
