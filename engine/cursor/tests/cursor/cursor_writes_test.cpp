// Record writes through a cursor: what an insert, an update and a delete
// leave in the record slots, the indexes and the BLOB chains; refused writes
// that change nothing at all; the optimistic hash test; triggers and the
// error callback with its three answers; read-only cursors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/abort.h"
#include "core/hooks/record_hooks.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace cursor_writes_test {

constexpr std::uint16_t kCodigo = 1;  // auto-increment, primary
constexpr std::uint16_t kNome = 2;    // unique "PorNome", ignoring case; required
constexpr std::uint16_t kData = 3;    // "PorData"
constexpr std::uint16_t kValor = 4;   // no index
constexpr std::uint16_t kObs = 5;     // memo

std::string FileBytes(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// What the engine's callbacks saw, and what the error callback answers.
struct THookLog {
  std::vector<std::pair<std::uint8_t, std::int32_t>> triggers;
  std::vector<TRecordBytes> oldRecords;
  std::vector<TRecordBytes> newRecords;
  std::vector<std::uint16_t> errors;
  std::uint8_t response = kErrorFail;
  // Called before the answer with the failed record (may change it).
  std::function<void(std::uint8_t* Record)> mend;
  std::size_t recordSize = 0;
};

bool LogTrigger(TClientData ClientData, std::uint8_t TriggerType, TDataSession*, TDataDirectory*,
                TDataCursor*, std::int32_t RecordNumber, void* RecordBuffer,
                const void* OldRecordBuffer) {
  auto& log = *reinterpret_cast<THookLog*>(ClientData);
  log.triggers.emplace_back(TriggerType, RecordNumber);
  const auto* now = static_cast<const std::uint8_t*>(RecordBuffer);
  const auto* old = static_cast<const std::uint8_t*>(OldRecordBuffer);
  log.newRecords.emplace_back(now, now + log.recordSize);
  log.oldRecords.emplace_back(old, old + log.recordSize);
  return true;
}

bool AnswerError(TClientData ClientData, std::uint8_t, TDataSession*, TDataDirectory*, TDataCursor*,
                 std::int32_t, void* RecordBuffer, const std::exception& E,
                 std::uint8_t& Response) {
  auto& log = *reinterpret_cast<THookLog*>(ClientData);
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  log.errors.push_back(engineError != nullptr ? engineError->ErrorCode() : 0);
  if (log.mend) log.mend(static_cast<std::uint8_t*>(RecordBuffer));
  Response = log.response;
  return true;
}

class CursorWrites : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 30).Required = 1;
    t.AddField("Data", ftDate);
    t.AddField("Valor", ftInteger);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorNome", {kNome}, true).KeyCaseInsensitive = 1;
    t.SetIndex(2, "PorData", {kData});
    TCreateTableParams params;
    params.BlobBlockSize = 64;
    params.IndexPageSize = 1024;
    TDataCursor& maker = Cursor("Itens");
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 2, t.IndexList(), false);
  }

  void TearDown() override {
    engine->SetTriggerCallback(0, nullptr);
    engine->SetErrorCallback(0, nullptr);
    CursorFixture::TearDown();
  }

  TDataCursor& Open() {
    TDataCursor& c = Cursor("Itens");
    c.OpenCursor();
    return c;
  }

  TRecordBytes Item(TDataCursor& c, const std::string& Nome, std::int32_t Data = 45000,
                    std::int32_t Valor = 1) {
    TRecordBytes record = NewRecord(c);
    PutText(c, record, kNome, Nome);
    PutInteger(c, record, kData, Data);
    PutInteger(c, record, kValor, Valor);
    return record;
  }

  // Appends and returns the record as written (number in bytes 1-4).
  TRecordBytes Add(TDataCursor& c, const std::string& Nome, std::int32_t Data = 45000) {
    TRecordBytes record = Item(c, Nome, Data);
    c.AppendRecord(record.data());
    return Read(c, GetRecordNo(record.data()));
  }

  void Hook(THookLog& Log, TDataCursor& c) {
    Log.recordSize = c.RecordSize();
    engine->SetTriggerCallback(reinterpret_cast<TClientData>(&Log), LogTrigger);
    engine->SetErrorCallback(reinterpret_cast<TClientData>(&Log), AnswerError);
  }

  // The three files as they stand on disk.
  std::string Files() {
    return FileBytes(folder.System("Itens.dat")) + FileBytes(folder.System("Itens.idx")) +
           FileBytes(folder.System("Itens.blb"));
  }
};

// An insert stores the record with its counters and hash, puts its key into
// every index and makes it the cursor's current record.
TEST_F(CursorWrites, AnInsertStoresTheRecordAndEveryKey) {
  TDataCursor& c = Open();
  const char* names[] = {"ANA", "bruno", "Carla"};
  for (std::int32_t i = 0; i < 3; ++i) {
    TRecordBytes record = Item(c, names[i], 45000 + i);
    c.AppendRecord(record.data());
    const std::int32_t number = GetRecordNo(record.data());
    EXPECT_EQ(number, i + 1);
    EXPECT_EQ(GetRecordNo(c.CurrentRecord()->Buffer()), number);
    TRecordBytes stored = Read(c, number);
    EXPECT_EQ(GetInteger(c, stored, kCodigo), i + 1);
    EXPECT_EQ(GetRecordID(stored.data()), i + 1);
    EXPECT_EQ(GetRecordStatus(stored.data()), kRecordInUse);
    const TMD5Digest hash = c.CalcRecordHash(stored.data());
    EXPECT_EQ(std::memcmp(&hash, stored.data() + 9, 16), 0);
    EXPECT_EQ(GetRecordID(c.CurrentRecord()->Buffer()), i + 1);
    for (std::uint8_t pos = 0; pos <= 2; ++pos) EXPECT_TRUE(HasKey(c, stored, pos)) << int(pos);
  }
  EXPECT_EQ(c.TotalRecordCount(), 3);
  EXPECT_EQ(c.LastAutoIncID(), 3);
  EXPECT_EQ(c.LastRecordID(), 3);
}

// With CopyRecordNo the slot keeps bytes 1-4 of the buffer; otherwise they
// are 0 on disk. Either way the caller's buffer receives the number.
TEST_F(CursorWrites, CopyRecordNoDecidesTheStoredRecordNumberBytes) {
  const struct {
    bool copy;
    std::int32_t stored;
  } cases[] = {{false, 0}, {true, 777}};
  std::int32_t n = 0;
  for (const auto& k : cases) {
    TDataCursor& c = Open();
    TRecordBytes record = Item(c, "nome" + std::to_string(++n));
    PutRecordNo(record.data(), 777);
    c.AppendRecord(record.data(), true, true, false, false, k.copy);
    const std::int32_t number = GetRecordNo(record.data());
    EXPECT_EQ(number, n);
    const std::int32_t used = c.PhysicalRecordsUsed();
    const std::int32_t size = c.PhysicalRecordSize();
    cursors.clear();
    const std::string dat = FileBytes(folder.System("Itens.dat"));
    const std::size_t at = dat.size() - static_cast<std::size_t>((used - number + 1) * size);
    std::int32_t onDisk = 0;
    std::memcpy(&onDisk, dat.data() + at + 1, 4);
    EXPECT_EQ(onDisk, k.stored) << k.copy;
  }
}

// A refused insert changes nothing: not the count, not the free chain, not
// a byte of any file; 9729 names the index.
TEST_F(CursorWrites, ARefusedInsertChangesNothing) {
  const struct {
    const char* name;
    std::int32_t codigo;  // 0: blank, the next value
    const char* nome;
    std::uint16_t code;
    const char* index;
  } cases[] = {
      {"a primary key taken", 1, "NOVO", VORTAQ_KEYVIOL, "Primary"},
      {"a unique secondary key taken, in another case", 0, "bruno", VORTAQ_KEYVIOL, "PorNome"},
      {"a required field blank", 0, "", VORTAQ_REQDERR, ""},
  };
  {
    TDataCursor& c = Open();
    Add(c, "ANA");
    Add(c, "BRUNO");
    // The current record deleted: the free chain has a head.
    c.DeleteRecord(Add(c, "CARLA").data());
  }
  TDataCursor& c = Open();
  const std::int32_t freeHead = c.NextFreeRecordNumber();
  ASSERT_EQ(freeHead, 3);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string before = Files();
    TRecordBytes record = Item(c, k.nome);
    if (k.codigo != 0) PutInteger(c, record, kCodigo, k.codigo);
    const EVORTAQEngineError e = CatchEngineError([&] { c.AppendRecord(record.data()); });
    EXPECT_EQ(e.ErrorCode(), k.code);
    if (k.code == VORTAQ_KEYVIOL) {
      EXPECT_EQ(e.IndexName(), k.index);
    }
    EXPECT_EQ(c.TotalRecordCount(), 2);
    EXPECT_EQ(c.NextFreeRecordNumber(), freeHead);
    EXPECT_EQ(c.LastAutoIncID(), 3);
    EXPECT_EQ(c.LastRecordID(), 3);
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(c.TableIsLocked());
  }
  // The slot is still there for the next good insert.
  TRecordBytes good = Item(c, "EVA");
  c.AppendRecord(good.data());
  EXPECT_EQ(GetRecordNo(good.data()), freeHead);
}

// An update replaces only the keys that changed: an unchanged key is not
// looked up (a duplicate left by an unchecked insert does not stop it), and
// the index file is only touched when a key changed.
TEST_F(CursorWrites, AnUpdateReplacesOnlyChangedKeys) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  TRecordBytes twin = Item(c, "ana");
  c.AppendRecord(twin.data(), true, true, true);  // a duplicate name, unchecked
  TRecordBytes record = Read(c, GetRecordNo(twin.data()));

  // Past the header, the index file is as it was: no page was touched.
  const auto pages = [&] { return FileBytes(folder.System("Itens.idx")).substr(kIndexHeaderSize); };
  const std::string before = pages();
  const std::int32_t indexStamp = c.DataTable()->LastIndexUpdateStamp();
  PutInteger(c, record, kValor, 99);
  c.ModifyRecord(record.data());
  EXPECT_EQ(GetInteger(c, Read(c, 2), kValor), 99);
  EXPECT_EQ(pages(), before);

  TRecordBytes old = Read(c, 2);
  PutText(c, record, kNome, "BEATRIZ");
  PutInteger(c, record, kData, 46000);
  c.ModifyRecord(record.data());
  TRecordBytes now = Read(c, 2);
  EXPECT_NE(c.DataTable()->LastIndexUpdateStamp(), indexStamp);
  EXPECT_FALSE(HasKey(c, old, 2));
  EXPECT_TRUE(HasKey(c, now, 1));
  EXPECT_TRUE(HasKey(c, now, 2));
  EXPECT_TRUE(HasKey(c, now, 0));
  EXPECT_EQ(GetRecordID(now.data()), GetRecordID(old.data()));
  // The other record's name is still indexed (the keys are equal, record
  // 1's stays).
  EXPECT_TRUE(HasKey(c, Read(c, 1), 1));

  // With the record IDs suppressed the caller's ID is stored: the key that
  // ends with it ("PorData" is not unique) moves although its field stays.
  const auto key = [&](const TRecordBytes& Record) {
    std::vector<std::uint8_t> bytes(kKeyBufferSize);
    c.SelectIndex(2);
    c.GetKeyValues(Record.data(), bytes.data());
    return bytes;
  };
  const TRecordBytes numbered = Read(c, 2);
  PutRecordID(record.data(), GetRecordID(numbered.data()) + 1000);
  c.SetSuppressRecordIDs(true);
  c.ModifyRecord(record.data());
  c.SetSuppressRecordIDs(false);
  const TRecordBytes renumbered = Read(c, 2);
  ASSERT_EQ(GetRecordID(renumbered.data()), GetRecordID(numbered.data()) + 1000);
  EXPECT_FALSE(c.VerifyKey(key(numbered).data(), 2));
  EXPECT_TRUE(c.VerifyKey(key(renumbered).data(), 2));

  // Changing to a name that exists is refused and writes nothing.
  const std::string files = Files();
  PutText(c, record, kNome, "Ana");
  EXPECT_EQ(CatchEngineError([&] { c.ModifyRecord(record.data()); }).ErrorCode(), VORTAQ_KEYVIOL);
  EXPECT_EQ(Files(), files);
}

// Optimistic locking: a record another cursor changed since this cursor's
// edit began is not overwritten (8708), and no record lock is left behind.
TEST_F(CursorWrites, AnOptimisticUpdateOfAChangedRecordFails) {
  session->SetLockProtocol(lpOptimistic);
  TDataCursor& a = Open();
  TDataCursor& b = Open();
  Add(a, "ANA");
  TRecordBytes mine(a.RecordSize());
  TRecordBytes theirs(b.RecordSize());
  a.SetToBegin();
  ASSERT_EQ(a.GetNextRecord(mine.data()), 0);
  b.SetToBegin();
  ASSERT_EQ(b.GetNextRecord(theirs.data()), 0);
  ASSERT_EQ(a.GetCurrentRecord(mine.data(), true), 0);
  ASSERT_EQ(b.GetCurrentRecord(theirs.data(), true), 0);
  PutInteger(b, theirs, kValor, 2);
  b.ModifyRecord(theirs.data());
  EXPECT_FALSE(b.RecordIsLocked());

  const std::string before = Files();
  PutInteger(a, mine, kValor, 3);
  EXPECT_EQ(CatchEngineError([&] { a.ModifyRecord(mine.data()); }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(a.RecordIsLocked());
  EXPECT_EQ(GetInteger(a, Read(a, 1), kValor), 2);
  // Read again and begun again, the edit goes through.
  ASSERT_EQ(a.GetCurrentRecord(mine.data(), false), 0);
  ASSERT_EQ(a.GetCurrentRecord(mine.data(), true), 0);
  PutInteger(a, mine, kValor, 3);
  a.ModifyRecord(mine.data());
  EXPECT_EQ(GetInteger(a, Read(a, 1), kValor), 3);
}

// An update that does not touch a BLOB keeps the chain and signature the
// record has now, not the ones of the caller's older copy: a BLOB another
// cursor rewrote meanwhile stays readable and keeps its new value.
TEST_F(CursorWrites, AnUpdateKeepsABlobAnotherCursorRewrote) {
  session->SetLockProtocol(lpOptimistic);
  TDataCursor& a = Open();
  TDataCursor& b = Open();
  TRecordBytes first = Item(a, "ANA");
  PutBlobText(a, first, kObs, "original");
  a.AppendRecord(first.data());
  a.FreeAllBlobs(true, false);
  TRecordBytes mine(a.RecordSize());
  TRecordBytes theirs(b.RecordSize());
  a.SetToBegin();
  ASSERT_EQ(a.GetNextRecord(mine.data()), 0);
  ASSERT_EQ(a.GetCurrentRecord(mine.data(), true), 0);
  b.SetToBegin();
  ASSERT_EQ(b.GetNextRecord(theirs.data()), 0);
  ASSERT_EQ(b.GetCurrentRecord(theirs.data(), true), 0);
  PutBlobText(b, theirs, kObs, std::string(200, 'b'));
  b.ModifyRecord(theirs.data());
  b.FreeAllBlobs(true, false);

  // BLOBs are not in the hash: A's edit still passes the test.
  PutInteger(a, mine, kValor, 5);
  a.ModifyRecord(mine.data());
  TRecordBytes now = Read(a, 1);
  EXPECT_EQ(GetInteger(a, now, kValor), 5);
  EXPECT_EQ(BlobText(a, now, kObs), std::string(200, 'b'));
}

// A delete removes every key, frees the slot at the head of the free chain
// and empties the BLOB chain, which stays with the slot for the next record.
TEST_F(CursorWrites, ADeleteFreesTheSlotAndTheNextInsertReusesItWithItsChain) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  TRecordBytes record = Item(c, "BRUNO");
  PutBlobText(c, record, kObs, Pattern(500));
  c.AppendRecord(record.data());
  c.FreeAllBlobs(true, false);
  TRecordBytes stored = Read(c, 2);
  const std::int32_t blocks = c.PhysicalBlocksUsed();
  const std::int32_t chain = BlobSlot(c, stored, kObs);
  ASSERT_GT(chain, 0);

  c.DeleteRecord(stored.data());
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_EQ(c.NextFreeRecordNumber(), 2);
  for (std::uint8_t pos = 0; pos <= 2; ++pos) EXPECT_FALSE(HasKey(c, stored, pos)) << int(pos);
  EXPECT_TRUE(HasKey(c, Read(c, 1), 1));
  TRecordBytes freed = Read(c, 2);
  EXPECT_EQ(GetRecordStatus(freed.data()), kRecordFree);
  EXPECT_EQ(BlobSlot(c, freed, kObs), chain);

  // Deleting it again: the slot is free.
  EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(stored.data()); }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);

  TRecordBytes next = Item(c, "CARLA");
  PutBlobText(c, next, kObs, Pattern(400));
  c.AppendRecord(next.data());
  c.FreeAllBlobs(true, false);
  EXPECT_EQ(GetRecordNo(next.data()), 2);
  EXPECT_EQ(c.PhysicalBlocksUsed(), blocks);
  TRecordBytes reused = Read(c, 2);
  EXPECT_EQ(BlobSlot(c, reused, kObs), chain);
  EXPECT_EQ(BlobText(c, reused, kObs), Pattern(400));
}

// A delete of a record that changed since it was read, or without a current
// record, changes nothing.
TEST_F(CursorWrites, AStaleOrMissingRecordIsNotDeleted) {
  TDataCursor& empty = Open();
  TRecordBytes nothing = NewRecord(empty);
  EXPECT_EQ(CatchEngineError([&] { empty.DeleteRecord(nothing.data()); }).ErrorCode(),
            VORTAQ_NOCURRREC);

  TDataCursor& c = Open();
  TRecordBytes record = Add(c, "ANA");
  TRecordBytes stale = record;
  PutInteger(c, record, kValor, 5);
  c.ModifyRecord(record.data());
  const std::string before = Files();
  EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(stale.data()); }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_FALSE(c.RecordIsLocked());
}

// An exclusive cursor skips the hash test, but a slot it freed already (it
// stays current when the delete does not reposition) is refused as gone
// (8708), before any index is asked for its keys.
TEST_F(CursorWrites, AnExclusiveCursorNeverFreesASlotTwice) {
  TDataCursor& c = Cursor("Itens");
  c.SetExclusive(true);
  c.OpenCursor();
  Add(c, "ANA");
  TRecordBytes record = Add(c, "BIA");
  c.DeleteRecord(record.data(), false);
  EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(record.data(), false); }).ErrorCode(),
            VORTAQ_KEYORRECDELETED);
  TRecordBytes first = Item(c, "CAIO");
  c.AppendRecord(first.data());
  TRecordBytes second = Item(c, "DUDA");
  c.AppendRecord(second.data());
  EXPECT_NE(GetRecordNo(first.data()), GetRecordNo(second.data()));
  EXPECT_EQ(c.TotalRecordCount(), 3);
}

// Two records that differ only in a BLOB have the same hash.
TEST_F(CursorWrites, BlobContentsDoNotChangeTheHash) {
  TDataCursor& c = Open();
  TRecordBytes a = Item(c, "X");
  TRecordBytes b = a;
  PutBlobText(c, a, kObs, "um");
  c.AppendRecord(a.data(), true, true, true, true);
  c.FreeAllBlobs(true, false);
  PutBlobText(c, b, kObs, "dois");
  c.AppendRecord(b.data(), true, true, true, true);
  c.FreeAllBlobs(true, false);
  TRecordBytes x = Read(c, 1);
  TRecordBytes y = Read(c, 2);
  EXPECT_EQ(std::memcmp(x.data() + 9, y.data() + 9, 16), 0);
  EXPECT_EQ(BlobText(c, x, kObs), "um");
  EXPECT_EQ(BlobText(c, y, kObs), "dois");
}

// Triggers run before and after each write with the record numbers and
// records the hooks expect.
TEST_F(CursorWrites, TriggersSurroundEachWrite) {
  TDataCursor& c = Open();
  THookLog log;
  Hook(log, c);
  TRecordBytes record = Item(c, "ANA");
  c.AppendRecord(record.data());
  const std::int32_t n = GetRecordNo(record.data());
  TRecordBytes stored = Read(c, n);
  PutInteger(c, stored, kValor, 7);
  c.ModifyRecord(stored.data());
  c.DeleteRecord(Read(c, n).data());
  const std::vector<std::pair<std::uint8_t, std::int32_t>> expected = {
      {kTriggerBeforeInsert, -1}, {kTriggerAfterInsert, n},  {kTriggerBeforeUpdate, n},
      {kTriggerAfterUpdate, n},   {kTriggerBeforeDelete, n}, {kTriggerAfterDelete, n}};
  EXPECT_EQ(log.triggers, expected);
  const TRecordBytes zeros(c.RecordSize(), 0);
  EXPECT_EQ(log.oldRecords[0], zeros);
  EXPECT_EQ(GetInteger(c, log.newRecords[1], kCodigo), 1);
  EXPECT_EQ(GetInteger(c, log.newRecords[3], kValor), 7);
  EXPECT_EQ(GetInteger(c, log.oldRecords[5], kValor), 7);
  TRecordBytes deletedView = zeros;
  PutRecordNo(deletedView.data(), n);
  EXPECT_EQ(log.newRecords[5], deletedView);
  EXPECT_TRUE(log.errors.empty());

  // Suppressed triggers are not called.
  c.SetSuppressTriggers(true);
  TRecordBytes quiet = Item(c, "BIA");
  c.AppendRecord(quiet.data());
  EXPECT_EQ(log.triggers.size(), expected.size());
}

// A record inserted outside the cursor's range is still the one the
// after-insert trigger sees, though the cursor moves off it.
TEST_F(CursorWrites, TheAfterInsertTriggerSeesTheRecordOutsideTheRange) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  Add(c, "BIA");
  c.SelectIndex(1);
  TRecordBytes low = Item(c, "A");
  TRecordBytes high = Item(c, "BZ");
  c.SetRange(false, low.data(), 1, high.data(), 1);
  THookLog log;
  Hook(log, c);
  TRecordBytes record = Item(c, "ZECA");
  c.AppendRecord(record.data());
  ASSERT_EQ(log.triggers.size(), 2u);
  EXPECT_EQ(log.triggers[1].second, GetRecordNo(record.data()));
  EXPECT_EQ(GetRecordNo(log.newRecords[1].data()), GetRecordNo(record.data()));
  EXPECT_EQ(GetInteger(c, log.newRecords[1], kCodigo), 3);
  EXPECT_EQ(c.GetRecordCount(), 2);
}

// The error callback decides: fail re-raises, abort ends silently, retry
// runs the whole insert again, before-trigger included.
TEST_F(CursorWrites, TheErrorCallbackFailsAbortsOrRetries) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  const struct {
    const char* name;
    std::uint8_t response;
    bool mend;
  } cases[] = {
      {"fail", kErrorFail, false}, {"abort", kErrorAbort, false}, {"retry", kErrorRetry, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    THookLog log;
    log.response = k.response;
    Hook(log, c);
    TRecordBytes record = Item(c, "ana");
    if (k.mend) {
      // The callback gives the record a free name and asks again.
      log.mend = [&](std::uint8_t* Record) {
        c.PutField(kNome, Record, "OUTRA");
        log.response = kErrorRetry;
        log.mend = [&](std::uint8_t*) { log.response = kErrorFail; };
      };
    }
    const std::int32_t count = c.TotalRecordCount();
    if (k.response == kErrorFail) {
      EXPECT_EQ(CatchEngineError([&] { c.AppendRecord(record.data()); }).ErrorCode(),
                VORTAQ_KEYVIOL);
    } else if (k.response == kErrorAbort) {
      EXPECT_THROW(c.AppendRecord(record.data()), EAbort);
    } else {
      c.AppendRecord(record.data());
    }
    const std::vector<std::uint16_t> oneError = {VORTAQ_KEYVIOL};
    EXPECT_EQ(log.errors, oneError);
    if (k.mend) {
      EXPECT_EQ(c.TotalRecordCount(), count + 1);
      // Before-insert twice, after-insert once.
      ASSERT_EQ(log.triggers.size(), 3u);
      EXPECT_EQ(log.triggers[0].first, kTriggerBeforeInsert);
      EXPECT_EQ(log.triggers[1].first, kTriggerBeforeInsert);
      EXPECT_EQ(log.triggers[2].first, kTriggerAfterInsert);
    } else {
      EXPECT_EQ(c.TotalRecordCount(), count);
      EXPECT_EQ(log.triggers.size(), 1u);
    }
    engine->SetTriggerCallback(0, nullptr);
    engine->SetErrorCallback(0, nullptr);
  }
}

// Random inserts, updates and deletes against a model: afterwards the
// table holds exactly the model's records with their memos, each key in
// every index, and each index walks in the model's order.
TEST_F(CursorWrites, RandomWritesKeepRecordsAndIndexesEqualToTheModel) {
  struct TItem {
    std::string nome;
    std::int32_t data;
    std::string obs;
  };
  std::map<std::int32_t, TItem> model;  // by Codigo
  std::mt19937 random(7);
  TDataCursor& c = Open();
  TRecordBytes record(c.RecordSize());
  std::array<std::uint8_t, kKeyBufferSize> key{};
  // Makes the record with that code current and reads it.
  const auto seek = [&](std::int32_t Codigo) {
    c.SelectIndex(0);
    TRecordBytes probe = NewRecord(c);
    PutInteger(c, probe, kCodigo, Codigo);
    c.GetKeyValues(probe.data(), key.data());
    ASSERT_TRUE(c.SetToBookmark(key.data(), false)) << Codigo;
    ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
  };
  int nameSeed = 0;
  for (int step = 0; step < 1500; ++step) {
    const unsigned op = random() % 10;
    if (model.empty() || op < 5) {
      TItem item{"N" + std::to_string(random() % 100000) + "-" + std::to_string(++nameSeed),
                 static_cast<std::int32_t>(45000 + random() % 50)};
      TRecordBytes fresh = Item(c, item.nome, item.data);
      if (op % 2 == 0) {
        item.obs = Pattern(random() % 300, 1 + random() % 200);
        PutBlobText(c, fresh, kObs, item.obs);
      }
      c.AppendRecord(fresh.data());
      c.FreeAllBlobs(true, false);
      model[GetInteger(c, Read(c, GetRecordNo(fresh.data())), kCodigo)] = item;
      continue;
    }
    auto at = model.begin();
    std::advance(at, static_cast<long>(random() % model.size()));
    seek(at->first);
    if (op < 8) {
      at->second.nome = "M" + std::to_string(random() % 100000) + "-" + std::to_string(++nameSeed);
      if (op == 7) at->second.data = static_cast<std::int32_t>(45000 + random() % 50);
      PutText(c, record, kNome, at->second.nome);
      PutInteger(c, record, kData, at->second.data);
      if (op == 6) {
        at->second.obs = Pattern(random() % 300, 1 + random() % 200);
        PutBlobText(c, record, kObs, at->second.obs);
      }
      c.ModifyRecord(record.data());
      c.FreeAllBlobs(true, false);
    } else {
      c.DeleteRecord(record.data());
      model.erase(at);
    }
  }

  ASSERT_EQ(c.TotalRecordCount(), static_cast<std::int32_t>(model.size()));
  std::map<std::string, std::int32_t> byName;
  for (const auto& [codigo, item] : model) {
    seek(codigo);
    EXPECT_EQ(Text(c, record, kNome), item.nome);
    EXPECT_EQ(BlobText(c, record, kObs), item.obs) << codigo;
    for (std::uint8_t pos = 0; pos <= 2; ++pos) EXPECT_TRUE(HasKey(c, record, pos));
    byName[item.nome] = codigo;
  }
  // Each index walks in the model's order, with nothing left over.
  const struct {
    std::uint8_t index;
    std::vector<std::int32_t> codes;
  } orders[] = {
      {0,
       [&] {
         std::vector<std::int32_t> v;
         for (const auto& entry : model) v.push_back(entry.first);
         return v;
       }()},
      {1,
       [&] {
         std::vector<std::int32_t> v;
         for (const auto& entry : byName) v.push_back(entry.second);
         return v;
       }()},
  };
  for (const auto& order : orders) {
    c.SelectIndex(order.index);
    c.RefreshRangeAndFilters();
    c.SetToBegin();
    std::vector<std::int32_t> walked;
    while (c.GetNextRecord(record.data()) == 0) walked.push_back(GetInteger(c, record, kCodigo));
    EXPECT_EQ(walked, order.codes) << int(order.index);
  }
  c.SelectIndex(2);
  c.RefreshRangeAndFilters();
  c.SetToBegin();
  std::int32_t count = 0;
  std::int32_t last = 0;
  while (c.GetNextRecord(record.data()) == 0) {
    const std::int32_t data = GetInteger(c, record, kData);
    EXPECT_LE(last, data);
    last = data;
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::int32_t>(model.size()));
}

// A read-only cursor writes nothing: 11013 before anything happens.
TEST_F(CursorWrites, AReadOnlyCursorIsRefusedEveryWrite) {
  TDataCursor& writer = Open();
  TRecordBytes record = Add(writer, "ANA");
  TDataCursor& c = Cursor("Itens");
  c.SetReadOnly(true);
  c.OpenCursor();
  TRecordBytes fresh = Item(c, "BIA");
  EXPECT_EQ(CatchEngineError([&] { c.AppendRecord(fresh.data()); }).ErrorCode(), VORTAQ_OSEACCES);
  EXPECT_EQ(CatchEngineError([&] { c.ModifyRecord(record.data()); }).ErrorCode(), VORTAQ_OSEACCES);
  EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(record.data()); }).ErrorCode(), VORTAQ_OSEACCES);
  EXPECT_EQ(writer.TotalRecordCount(), 1);
}

// Cancelling a pessimistic edit gives its record lock back; cancelling
// without one is harmless.
TEST_F(CursorWrites, CancelReleasesAPessimisticEditLock) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  c.CancelRecord();
  c.LockRecord(0);
  EXPECT_TRUE(c.RecordIsLocked());
  c.CancelRecord();
  EXPECT_FALSE(c.RecordIsLocked());
}

// The record lock refuses a delete (10258) whoever holds it: another
// session, another cursor of the session, or the deleting cursor's own
// edit, for the delete locks the record itself and a table refuses a
// record it has locked already. The refused delete changes nothing and
// leaves the lock to its holder. Once the edit is cancelled the delete goes
// through (the caller's copy is checked instead), in and out of a
// transaction, and leaves no lock on the freed slot.
TEST_F(CursorWrites, ALockedRecordIsNotDeletedUntilTheEditIsCancelled) {
  TDataSession* other = NewSession();
  other->SetStrictChangeDetection(true);
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Outra", folder.Engine(), false, false, false);
  enum THolder { kThisCursor, kSibling, kOtherSession };
  struct TCase {
    const char* Name;
    THolder Holder;
    bool InTransaction;
  };
  const TCase cases[] = {
      {"this cursor", kThisCursor, false},
      {"this cursor, in a transaction", kThisCursor, true},
      {"another cursor of the session", kSibling, false},
      {"another cursor of the session, in a transaction", kSibling, true},
      {"another session", kOtherSession, false},
      {"another session, this one in a transaction", kOtherSession, true},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TDataCursor& c = Open();
    TDataCursor& holder = t.Holder == kThisCursor ? c
                          : t.Holder == kSibling  ? Open()
                                                  : Cursor("Itens", otherDirectory);
    if (t.Holder == kOtherSession) holder.OpenCursor();
    const std::string suffix = std::to_string(&t - cases);
    Add(c, "ANA" + suffix);
    Add(c, "BIA" + suffix);
    const std::int32_t count = c.TotalRecordCount();
    // The edit begins inside this session's transaction; another session's
    // edit before it (the transaction keeps other sessions out).
    const bool editInTransaction = t.InTransaction && t.Holder != kOtherSession;
    if (editInTransaction) directory->StartTransaction(false);
    // Both cursors on "ANA", the holder's edit begun.
    TRecordBytes mine(c.RecordSize());
    TRecordBytes theirs(holder.RecordSize());
    for (TDataCursor* on : {&c, &holder}) {
      TRecordBytes& record = on == &c ? mine : theirs;
      on->SetToEnd();
      ASSERT_EQ(on->GetPriorRecord(record.data()), 0);
      ASSERT_EQ(on->GetPriorRecord(record.data()), 0);
      ASSERT_EQ(Text(c, record, kNome), "ANA" + suffix);
    }
    if (&holder == &c) theirs = mine;
    const std::int32_t number = GetRecordNo(mine.data());
    ASSERT_EQ(holder.GetCurrentRecord(theirs.data(), true), 0);
    if (t.InTransaction && !editInTransaction) directory->StartTransaction(false);
    ASSERT_TRUE(holder.DataTable()->RecordIsLocked(number));

    EXPECT_EQ(CatchEngineError([&] { c.DeleteRecord(mine.data()); }).ErrorCode(),
              VORTAQ_RECLOCKFAILED);
    EXPECT_EQ(c.TotalRecordCount(), count);
    EXPECT_EQ(GetRecordStatus(Read(c, number).data()), kRecordInUse);
    EXPECT_TRUE(HasKey(c, Read(c, number), 1));
    EXPECT_TRUE(holder.DataTable()->RecordIsLocked(number));

    holder.CancelRecord();
    EXPECT_FALSE(holder.DataTable()->RecordIsLocked(number));
    c.DeleteRecord(mine.data());
    EXPECT_EQ(c.TotalRecordCount(), count - 1);
    EXPECT_EQ(GetRecordStatus(Read(c, number).data()), kRecordFree);
    EXPECT_FALSE(c.DataTable()->RecordIsLocked(number));
    // The freed slot takes the next insert.
    TRecordBytes next = Item(c, "CAIO" + suffix);
    c.AppendRecord(next.data());
    EXPECT_EQ(GetRecordNo(next.data()), number);
    if (t.InTransaction) directory->CommitTransaction(false, true, false);
    EXPECT_EQ(c.TotalRecordCount(), count);
    c.CloseCursor(false);
    if (&holder != &c) holder.CloseCursor(false);
  }
}

// Inside a transaction the writes wait for the commit, then stand as
// written.
TEST_F(CursorWrites, WritesInsideATransactionStandAfterTheCommit) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  directory->StartTransaction(false);
  Add(c, "BIA");
  TRecordBytes record = Read(c, 2);
  PutInteger(c, record, kValor, 9);
  c.ModifyRecord(record.data());
  directory->CommitTransaction(false, true, false);
  EXPECT_EQ(c.TotalRecordCount(), 2);
  EXPECT_EQ(GetInteger(c, Read(c, 2), kValor), 9);
  EXPECT_TRUE(HasKey(c, Read(c, 2), 1));
}

// Inside a transaction a cursor's flush only moves the header stamps,
// whether it goes the short way or through the table's flush: the same
// stamps move by the same steps (the commit's too), nothing reaches the
// files before the commit and the writing cursor sees no change of its
// own meanwhile.
TEST_F(CursorWrites, AFlushInATransactionMovesTheSameStampsTheShortWayOrNot) {
  TDataCursor& c = Open();
  for (const char* nome : {"ANA", "BIA", "CAIO"}) Add(c, nome);
  TDataTable& table = *c.DataTable();
  const auto stamps = [&] {
    return std::vector<std::int32_t>{table.LastDataUpdateStamp(), table.LastIndexUpdateStamp(),
                                     table.LastBlobUpdateStamp()};
  };
  std::vector<std::vector<std::int32_t>> steps[2];
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "short way" : "table's flush");
    TDataTable::SetCommitBookkeepingTogether(on);
    std::vector<std::vector<std::int32_t>>& moved = steps[on ? 0 : 1];
    const std::string before = Files();
    directory->StartTransaction(false);
    const std::vector<std::int32_t> start = stamps();
    const auto step = [&] {
      std::vector<std::int32_t> now = stamps();
      for (std::size_t i = 0; i < now.size(); ++i) now[i] -= start[i];
      moved.push_back(now);
    };
    const auto edit = [&](std::int32_t Number, const auto& Change) {
      c.SelectIndex(0);
      ASSERT_TRUE(c.SetToRecordNumber(Number));
      TRecordBytes record(c.RecordSize());
      ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
      Change(record);
      c.ModifyRecord(record.data());
      step();
    };
    edit(1, [&](TRecordBytes& r) { PutInteger(c, r, kValor, GetInteger(c, r, kValor) + 1); });
    // A key changes: the index's stamp moves too.
    edit(2, [&](TRecordBytes& r) { PutText(c, r, kNome, on ? "BETO" : "BIA"); });
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(c.PerformChangeDetection());
    directory->CommitTransaction(false, true, false);
    step();
    EXPECT_EQ(Text(c, Read(c, 2), kNome), on ? "BETO" : "BIA");
    EXPECT_TRUE(HasKey(c, Read(c, 2), 1));
  }
  TDataTable::SetCommitBookkeepingTogether(true);
  EXPECT_EQ(steps[0], steps[1]);
  EXPECT_EQ(GetInteger(c, Read(c, 1), kValor), 3);
}

// A commit that keeps the transaction open stands as a commit: a later
// write sees the keys it wrote, and a rollback after it undoes only what
// followed it.
TEST_F(CursorWrites, ACommitThatKeepsTheTransactionIsNotUndoneByALaterRollback) {
  TDataCursor& c = Open();
  Add(c, "ANA");
  Add(c, "BIA");
  Add(c, "CAIO");
  // The Number-th record in the primary order, changed and written.
  const auto edit = [&](std::int32_t Number, const auto& Change) {
    c.SelectIndex(0);
    EXPECT_TRUE(c.SetToRecordNumber(Number));
    TRecordBytes record(c.RecordSize());
    EXPECT_EQ(c.GetCurrentRecord(record.data(), false), 0);
    Change(record);
    c.ModifyRecord(record.data());
  };
  const std::vector<std::string> tables{"Itens"};
  directory->StartTransaction(false, &tables);
  edit(1, [&](TRecordBytes& r) { PutText(c, r, kNome, "ZECA"); });
  edit(2, [&](TRecordBytes& r) { PutText(c, r, kNome, "YARA"); });
  directory->CommitTransaction(false, false, false);
  ASSERT_TRUE(directory->InTransaction());
  const std::string committed = Files();

  // The key the commit wrote is taken, in the other case too.
  EXPECT_EQ(CatchEngineError([&] {
              edit(3, [&](TRecordBytes& r) { PutText(c, r, kNome, "zeca"); });
            }).ErrorCode(),
            VORTAQ_KEYVIOL);
  edit(3, [&](TRecordBytes& r) { PutInteger(c, r, kValor, 7); });
  TRecordBytes fourth = Item(c, "DORA");
  c.AppendRecord(fourth.data());
  directory->RollbackTransaction(false);

  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Files(), committed);
  EXPECT_EQ(c.TotalRecordCount(), 3);
  const struct {
    std::int32_t number;
    const char* nome;
    std::int32_t valor;
  } expected[] = {{1, "ZECA", 1}, {2, "YARA", 1}, {3, "CAIO", 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.nome);
    const TRecordBytes record = Read(c, e.number);
    TRecordBytes named = record;
    PutText(c, named, kNome, e.nome);
    EXPECT_EQ(named, record);
    EXPECT_EQ(GetInteger(c, record, kValor), e.valor);
    EXPECT_EQ(GetInteger(c, record, kData), 45000);
    for (std::uint8_t position = 0; position <= 2; ++position) {
      EXPECT_TRUE(HasKey(c, record, position)) << int{position};
    }
  }
  // The names the commit replaced are gone from their index.
  TRecordBytes gone = Read(c, 1);
  PutText(c, gone, kNome, "ANA");
  EXPECT_FALSE(HasKey(c, gone, 1));
}

}  // namespace cursor_writes_test
}  // namespace
}  // namespace vortaq::testing
