// The cursor suites' fixture for their second run: the same members and
// helpers as the cursor layer's own fixture, but the session, its
// directory and the cursors under test are remote, served by an
// in-process server on loopback from the test's scratch folder (the
// database "Suite"). This header stands in for the cursor layer's
// fixture (the suites' program puts its folder first on the include
// path), so the suites' test bodies run unchanged.
//
// A remote cursor has no record layer: the helpers that write or read
// record slots directly go through the cursor's own record writes and
// reads instead, which keep the indexes as well. Sessions made with
// NewSession are remote sessions of the same server.
//
// The sessions log in the user ann, who holds every right on the database
// but is no administrator; the suites named in SERVED_ADMINISTRATOR_SUITES
// (a list of suite names, each between ':') log in the harness's
// administrator root instead, because they name their files by full path,
// which the server allows administrators only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "server/config/configuration.h"
#include "support/server_harness.h"
#include "support/table_definition.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {

class CursorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    engine = &harness.engine;
    if (populateLocales) engine->PopulateLocales();
    bool directoryError = false;
    harness.Config().AddDatabase("Suite", "", folder.System(), directoryError);
    harness.Config().AddDatabaseUser("Suite", "ann", kAllDatabaseRights);
    session = NewSession();
    directory = session->OpenDataDirectory("Suite", "", false, false, true);
  }

  bool populateLocales = true;

  void TearDown() override {
    cursors.clear();
    remotes.clear();
    sessions.clear();
  }

  TDataSession* NewSession() {
    remotes.push_back(AsAdministrator() ? harness.Client("root", "raiz") : harness.Client());
    TDataSession* s = remotes.back().get();
    s->SetLockRetries(2);
    s->SetLockWait(1);
    sessions.push_back(s);
    return s;
  }

  TDataCursor& Cursor(const std::string& TableName, TDataDirectory* Directory = nullptr) {
    cursors.push_back(
        std::make_unique<TDataCursor>(Directory != nullptr ? *Directory : *directory));
    cursors.back()->SetTableName(TableName);
    return *cursors.back();
  }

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

  void CreateCustomers(const std::string& TableName, bool WithBlob = false, bool Open = false,
                       TCreateTableParams Params = {}) {
    TTableDefinition t;
    CustomerDefinition(t, WithBlob);
    TDataCursor& c = Cursor(TableName);
    c.SetExclusive(true);
    c.CreateTable(Params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), Open);
  }

  // The record written by the cursor's own append; returns its slot.
  std::int32_t Append(TDataCursor& c, const std::function<void(std::uint8_t*)>& Fill) {
    std::vector<std::uint8_t> buffer(c.RecordSize());
    c.InitRecord(buffer.data());
    Fill(buffer.data());
    c.AppendRecord(buffer.data(), true, true, false, false, false);
    return c.GetPhysicalRecordNumber();
  }

  // Positions c on the record in slot Number (by a walk from the start);
  // false when no visible record is there.
  bool SeekSlot(TDataCursor& c, std::int32_t Number, std::vector<std::uint8_t>& Record) {
    Record.assign(c.RecordSize(), 0);
    c.SetToBegin();
    while (c.GetNextRecord(Record.data()) == 0) {
      if (c.GetPhysicalRecordNumber() == Number) return true;
    }
    return false;
  }

  void Delete(TDataCursor& c, std::int32_t Number) {
    std::vector<std::uint8_t> record;
    if (SeekSlot(c, Number, record)) c.DeleteRecord(record.data(), true);
  }

  std::vector<std::uint8_t> Read(TDataCursor& c, std::int32_t Number) {
    std::vector<std::uint8_t> record;
    SeekSlot(c, Number, record);
    return record;
  }

  static std::string Text(TDataCursor& c, const std::vector<std::uint8_t>& Record,
                          std::uint16_t Field) {
    std::string value(c.GetFieldDefinitionByPos(Field)->DataSize, '\0');
    bool blank = false;
    c.GetField(Field, Record.data(), value.data(), blank);
    return value.c_str();
  }

  ServerHarness harness;
  TempFolder folder;
  TDataEngine* engine = nullptr;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<TDataSession*> sessions;
  std::vector<std::unique_ptr<TDataCursor>> cursors;

 private:
  static bool AsAdministrator() {
#ifdef SERVED_ADMINISTRATOR_SUITES
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return false;
    const std::string name = std::string(":") + test->test_suite_name() + ":";
    return std::string_view(SERVED_ADMINISTRATOR_SUITES).find(name) != std::string_view::npos;
#else
    return false;
#endif
  }

  std::vector<std::unique_ptr<TDataSession>> remotes;
};

}  // namespace vortaq::testing
