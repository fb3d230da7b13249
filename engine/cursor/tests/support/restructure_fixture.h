// Tables for the restructuring tests (alter, empty, copy, optimize): the
// customer table filled through the cursor's writes, its records read back
// as text rows, and the files and tables of the folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/expression/exp_convert.h"
#include "maintenance/maintenance_support.h"
#include "support/record_writes.h"

namespace vortaq::testing {

class RestructureFixture : public MaintenanceFixture {
 protected:
  // Work tables of rebuilds go to a scratch folder of their own.
  void SetUp() override {
    MaintenanceFixture::SetUp();
    ASSERT_TRUE(work.ok());
    session->SetPrivateDirectory(work.Engine());
  }

  // The customer table (with its memo) and Count records written through
  // the cursor: name NameOf(i) (by default "CLIENTE i"; Duplicates: every
  // name twice), value i, memo "memo i".
  void Customers(const std::string& Table, int Count, bool Duplicates = false,
                 const std::function<int(int)>& NameOf = nullptr, TCreateTableParams Params = {}) {
    CreateCustomers(Table, true, false, Params);
    TDataCursor& c = Cursor(Table);
    c.OpenCursor();
    for (int i = 1; i <= Count; ++i) {
      TRecordBytes record = NewRecord(c);
      const int n = NameOf ? NameOf(i) : Duplicates ? (i + 1) / 2 : i;
      PutText(c, record, 2, Name(n));
      std::vector<std::uint8_t> value(600, 0);
      const std::int32_t number = i;
      std::memcpy(value.data(), &number, 4);
      ASSERT_TRUE(ConvertFieldValue(ftInteger, 4, 0, ftBCD, 34, 2, value.data()));
      c.PutField(3, record.data(), value.data());
      PutBlobText(c, record, 4, "memo " + std::to_string(i));
      c.AppendRecord(record.data());
      c.FreeAllBlobs(true, false);
    }
    c.CloseCursor(false);
  }

  // Every record of Table as "ID|field 1|field 2|...", BLOBs as their text,
  // blanks as "-", in the order of IndexPos (255: physical order).
  std::vector<std::string> Rows(const std::string& Table, std::uint8_t IndexPos = 0,
                                TDataDirectory* Directory = nullptr) {
    TDataCursor& c = Cursor(Table, Directory);
    c.OpenCursor();
    c.SetIndexPos(IndexPos);
    std::vector<std::string> rows = Rows(c);
    c.CloseCursor(false);
    return rows;
  }
  std::vector<std::string> Rows(TDataCursor& c) {
    std::vector<std::string> rows;
    TRecordBytes record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == 0) {
      std::string row = std::to_string(TDataCursor::GetRecordID(record.data()));
      for (std::uint16_t f = 1; f <= c.FieldCount(); ++f) {
        const TFieldDefinition* d = c.GetFieldDefinitionByPos(f);
        bool blank = false;
        c.GetField(f, record.data(), nullptr, blank);
        row += "|";
        if (blank) {
          row += "-";
        } else if (d->DataType == ftBlob) {
          row += BlobText(c, record, f);
        } else {
          std::vector<std::uint8_t> value(600, 0);
          c.GetField(f, record.data(), value.data(), blank);
          ConvertFieldValue(d->DataType, d->DataSize, d->DataDecimals, ftString, 100, 0,
                            value.data());
          row += reinterpret_cast<const char*>(value.data());
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  bool Exists(const std::string& Table, const char* Extension) {
    return !ReadSystemFile(File(Table, Extension)).empty();
  }
  // The data file after its header and the four field definitions.
  std::string RecordArea(const std::string& Table) {
    return Bytes(Table, ".dat").substr(512 + 768 * 4);
  }
  // The table names of the folder.
  std::vector<std::string> Tables() {
    std::vector<std::string> names;
    directory->ListTableNames(names, false);
    return names;
  }

  TempFolder work;
};

// A scratch folder on another file system than the system's temporary
// folder (the shared-memory one).
inline std::unique_ptr<TempFolder> FolderOnAnotherFileSystem() {
  const char* saved = getenv("TMPDIR");
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/dev/shm", 1);
  auto folder = std::make_unique<TempFolder>();
  if (previous.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", previous.c_str(), 1);
  }
  return folder;
}

}  // namespace vortaq::testing
