// The cursor tests' session and record writes: a local session of the
// process's engine, records written into their slots directly.
#include "support/cursor_fixture.h"

namespace vortaq::testing {

// A local session needs nothing beside it.
struct CursorFixture::Host {};

CursorFixture::CursorFixture() = default;
CursorFixture::~CursorFixture() = default;

void CursorFixture::SetUp() {
  ASSERT_TRUE(folder.ok());
  engine = GetDataEngine();
  if (!engine->Initialized()) engine->Initialize("vortaq.lck");
  // As the application does at start: cursors take their locale's
  // character order from this list.
  if (populateLocales) engine->PopulateLocales();
  session = NewSession();
  directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
}

void CursorFixture::TearDown() {
  cursors.clear();
  for (TDataSession* s : sessions) engine->CloseDataSession(s);
  sessions.clear();
}

TDataSession* CursorFixture::NewSession() {
  TDataSession* s = engine->StartDataSession();
  s->SetLockRetries(2);
  s->SetLockWait(1);
  sessions.push_back(s);
  return s;
}

std::int32_t CursorFixture::Append(TDataCursor& c, const std::function<void(std::uint8_t*)>& Fill) {
  std::vector<std::uint8_t> buffer(c.RecordSize());
  c.InitRecord(buffer.data());
  Fill(buffer.data());
  c.WriteLockTable();
  TRecord* record = nullptr;
  while (!c.GetFreeRecord(record)) {
  }
  const std::int32_t number = record->Number();
  c.SetAutoIncFields(buffer.data(), false);
  c.SetRecordID(buffer.data(), false);
  PutRecordHash(buffer.data(), c.CalcRecordHash(buffer.data()));
  PutRecordStatus(buffer.data(), kRecordInUse);
  PutRecordNo(buffer.data(), 0);
  std::memcpy(record->Buffer(), buffer.data(), c.PhysicalRecordSize());
  record->SetIsDirty(true);
  c.PutRecord(record);
  c.IncRecordCount();
  c.SetAutoIncFields(buffer.data(), true);
  c.SetRecordID(buffer.data(), true);
  c.FlushBuffers(false, false, true, false, false);
  c.WriteUnlockTable();
  return number;
}

void CursorFixture::Delete(TDataCursor& c, std::int32_t Number) {
  c.WriteLockTable();
  TRecord* record = nullptr;
  while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
  }
  c.PutFreeRecord(*record);
  c.PutRecord(record);
  c.DecRecordCount();
  c.FlushBuffers(false, false, true, false, false);
  c.WriteUnlockTable();
}

std::vector<std::uint8_t> CursorFixture::Read(TDataCursor& c, std::int32_t Number) {
  TRecord* record = nullptr;
  while (!c.GetRecord(Number, false, true, kDirectionNone, record)) {
  }
  std::vector<std::uint8_t> bytes(record->Buffer(), record->Buffer() + c.RecordSize());
  c.PutRecord(record);
  c.ReadUnlockTable();
  return bytes;
}

}  // namespace vortaq::testing
