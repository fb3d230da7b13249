// The cursor suites' session and record writes for their second run,
// linked in place of the cursor layer's own (cursor/tests/support/
// cursor_fixture.cpp) under the same suites' objects: the session, its
// directory and the cursors under test are remote, served by an in-process
// server on loopback from the test's scratch folder (the database "Suite").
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
#include "support/cursor_fixture.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/config/configuration.h"
#include "support/server_harness.h"

namespace vortaq::testing {
namespace {

bool AsAdministrator() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return false;
  const std::string name = std::string(":") + test->test_suite_name() + ":";
  return std::string_view(SERVED_ADMINISTRATOR_SUITES).find(name) != std::string_view::npos;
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

}  // namespace

struct CursorFixture::Host {
  ServerHarness harness;
  std::vector<std::unique_ptr<TDataSession>> remotes;
};

CursorFixture::CursorFixture() = default;
CursorFixture::~CursorFixture() = default;

void CursorFixture::SetUp() {
  ASSERT_TRUE(folder.ok());
  host_ = std::make_unique<Host>();
  engine = &host_->harness.engine;
  if (populateLocales) engine->PopulateLocales();
  bool directoryError = false;
  host_->harness.Config().AddDatabase("Suite", "", folder.System(), directoryError);
  host_->harness.Config().AddDatabaseUser("Suite", "ann", kAllDatabaseRights);
  session = NewSession();
  directory = session->OpenDataDirectory("Suite", "", false, false, true);
}

void CursorFixture::TearDown() {
  cursors.clear();
  if (host_ != nullptr) host_->remotes.clear();
  sessions.clear();
}

TDataSession* CursorFixture::NewSession() {
  host_->remotes.push_back(AsAdministrator() ? host_->harness.Client("root", "raiz")
                                             : host_->harness.Client());
  TDataSession* s = host_->remotes.back().get();
  s->SetLockRetries(2);
  s->SetLockWait(1);
  sessions.push_back(s);
  return s;
}

// The record written by the cursor's own append; returns its slot.
std::int32_t CursorFixture::Append(TDataCursor& c, const std::function<void(std::uint8_t*)>& Fill) {
  std::vector<std::uint8_t> buffer(c.RecordSize());
  c.InitRecord(buffer.data());
  Fill(buffer.data());
  c.AppendRecord(buffer.data(), true, true, false, false, false);
  return c.GetPhysicalRecordNumber();
}

void CursorFixture::Delete(TDataCursor& c, std::int32_t Number) {
  std::vector<std::uint8_t> record;
  if (SeekSlot(c, Number, record)) c.DeleteRecord(record.data(), true);
}

std::vector<std::uint8_t> CursorFixture::Read(TDataCursor& c, std::int32_t Number) {
  std::vector<std::uint8_t> record;
  SeekSlot(c, Number, record);
  return record;
}

}  // namespace vortaq::testing
