// The cursor tests' session and record writes: a local session of the
// process's engine, records written into their slots directly.
#include "support/cursor_fixture.h"

namespace vortaq::testing {

// The process's engine is shared by every test of the program: the write
// lock settings a test gives it are put back in TearDown, so that no later
// test (whatever the program's order) runs with them.
struct CursorFixture::Host {
  std::uint16_t writeLockRetries = 0;
  std::uint16_t writeLockWaitTime = 0;
};

CursorFixture::CursorFixture() = default;
CursorFixture::~CursorFixture() = default;

void CursorFixture::SetUp() {
  ASSERT_TRUE(folder.ok());
  engine = GetDataEngine();
  if (!engine->Initialized()) engine->Initialize("vortaq.lck");
  host_ = std::make_unique<Host>();
  host_->writeLockRetries = engine->WriteLockRetries();
  host_->writeLockWaitTime = engine->WriteLockWaitTime();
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
  if (host_ != nullptr) {
    engine->SetWriteLockRetries(host_->writeLockRetries);
    engine->SetWriteLockWaitTime(host_->writeLockWaitTime);
  }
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
