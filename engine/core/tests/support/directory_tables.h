// Customer tables made and changed through a database directory, the way
// the cursors will: created exclusive and closed, then opened shared;
// changes written under the table's write lock and flushed after each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/tables/data_table.h"
#include "library/values/stored_value.h"
#include "support/table_builders.h"

namespace vortaq::testing {

// Makes the table with Records records (codes 1, 2, ...; names "Cliente n")
// and closes it.
inline void MakeCustomers(TDataDirectory& Directory, const std::string& Name,
                          std::int32_t Records = 0, bool WithBlob = false,
                          std::string_view Password = {}) {
  const std::vector<TFieldDefinition> fields = CustomerFields(WithBlob);
  // The automatic primary index and the full-text slot: the tables pass
  // every header check.
  std::array<TIndexDefinition, 32> indexes{};
  indexes[0] = CustomerIndexes()[0];
  indexes[31] = CustomerIndexes()[31];
  indexes[31].KeyCompressionType = icFull;
  TTableCreateSettings settings = CustomerSettings(fields, indexes);
  settings.IndexCount = 0;
  if (!Password.empty()) {
    settings.Encrypted = true;
    settings.Password = std::string(Password);
  }
  TDataTable* table = Directory.CreateDataTable(Name, settings, false, false);
  for (std::int32_t i = 1; i <= Records; ++i) {
    AppendCustomer(*table, i, "Cliente " + std::to_string(i));
  }
  table->FlushBuffers(false, false, false, false, false);
  Directory.CloseDataTable(table, {});
}

// Opens the table as a cursor does (shared).
inline TDataTable* OpenCustomers(TDataDirectory& Directory, const std::string& Name) {
  return Directory.OpenDataTable(Name, Name, {});
}

// Sets the code of record Number as a cursor edits it: under the table's
// write lock, flushed at once (inside a transaction the flush keeps it).
inline void SetCustomerCode(TDataTable& Table, std::int32_t Number, std::int32_t Code) {
  Table.WriteLockTable();
  TRecord* record = nullptr;
  Table.GetRecord(nullptr, Number, false, 0, record);
  const std::vector<TFieldDefinition> fields = CustomerFields(false);
  StoreLE32(record->Buffer() + fields[0].Offset + 1, static_cast<std::uint32_t>(Code));
  record->SetIsDirty(true);
  Table.PutRecord(record);
  Table.FlushBuffers(false, false, false, false, false);
  Table.WriteUnlockTable();
}

// Appends a customer as a cursor does.
inline std::int32_t AddCustomer(TDataTable& Table, std::int32_t Code, std::string_view Name) {
  Table.WriteLockTable();
  const std::int32_t number = AppendCustomer(Table, Code, Name);
  Table.FlushBuffers(false, false, false, false, false);
  Table.WriteUnlockTable();
  return number;
}

// The code of record Number, read under the table's read lock.
inline std::int32_t ReadCustomerCode(TDataTable& Table, std::int32_t Number) {
  Table.ReadLockTable();
  const std::int32_t code = CustomerCode(Table, Number);
  Table.ReadUnlockTable();
  return code;
}

}  // namespace vortaq::testing
