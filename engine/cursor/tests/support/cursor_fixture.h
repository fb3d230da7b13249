// A database for cursor tests: the process's engine, a session with a
// directory on a scratch folder, cursors that the test owns, a customer
// table made through the cursor, and records written the way a write does
// (without the index upkeep, which is not the cursor's record layer).
//
// The suites that the server's tests run again with remote cursors compile
// once for both programs, as do their tables' helpers (indexed_fixture.h,
// filters/filter_table.h, maintenance/maintenance_support.h,
// optimizer/optimizer_fixture.h): the members declared here without a body
// are defined by each program, the cursor layer's in the .cpp beside each
// header, the server's in its tests/cursor_suites, where the session, its
// directory and the cursors are remote and the record writes and reads go
// through the cursor's own writes and reads; what that session needs beside
// the members below is its Host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "support/table_definition.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {

class CursorFixture : public ::testing::Test {
 protected:
  CursorFixture();
  ~CursorFixture() override;
  void SetUp() override;

  // A fixture that starts from a fresh engine whose locale list was never
  // filled clears this and frees the process's engine first.
  bool populateLocales = true;

  void TearDown() override;

  TDataSession* NewSession();

  // A cursor of Directory (the test's directory when null) on TableName.
  TDataCursor& Cursor(const std::string& TableName, TDataDirectory* Directory = nullptr) {
    cursors.push_back(
        std::make_unique<TDataCursor>(Directory != nullptr ? *Directory : *directory));
    cursors.back()->SetTableName(TableName);
    return *cursors.back();
  }

  // Codigo (auto-increment), Nome (string of 30, upper case, required),
  // Valor (BCD of 2 places, 0 .. 1000), Obs (memo) when WithBlob; the
  // primary index on Codigo and "PorNome" on Nome.
  void CustomerDefinition(TTableDefinition& t, bool WithBlob) {
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    TFieldDefinition& name = t.AddField("Nome", ftString, 30);
    name.CharCase = 2;
    name.Required = 1;
    TFieldDefinition& value = t.AddField("Valor", ftBCD);
    value.Decimals = 2;
    value.Minimum.Assign("0");
    value.Maximum.Assign("1000");
    if (WithBlob) t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {1}, true);
    t.SetIndex(1, "PorNome", {2});
  }

  // Makes the customer table (closed afterwards unless Open).
  void CreateCustomers(const std::string& TableName, bool WithBlob = false, bool Open = false,
                       TCreateTableParams Params = {}) {
    TTableDefinition t;
    CustomerDefinition(t, WithBlob);
    TDataCursor& c = Cursor(TableName);
    c.SetExclusive(true);
    c.CreateTable(Params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), Open);
  }

  // Writes a new record: a free slot, the caller's values, the
  // auto-increment values, the record ID and the hash, under the write
  // lock, flushed. Returns the slot's number.
  std::int32_t Append(TDataCursor& c, const std::function<void(std::uint8_t*)>& Fill);

  // Frees a record slot the way a delete does.
  void Delete(TDataCursor& c, std::int32_t Number);

  // A copy of a record's stored bytes (RecordSize).
  std::vector<std::uint8_t> Read(TDataCursor& c, std::int32_t Number);

  // The string value of a field.
  static std::string Text(TDataCursor& c, const std::vector<std::uint8_t>& Record,
                          std::uint16_t Field) {
    std::string value(c.GetFieldDefinitionByPos(Field)->DataSize, '\0');
    bool blank = false;
    c.GetField(Field, Record.data(), value.data(), blank);
    return value.c_str();
  }

 private:
  // What its program's sessions need beside them: declared before the
  // scratch folder, it outlives it.
  struct Host;
  std::unique_ptr<Host> host_;

 protected:
  TempFolder folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<TDataSession*> sessions;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
};

}  // namespace vortaq::testing
