// Cached updates: the private copy (its session, directory and temporary
// table), filled from what the real cursor sees with each record's number
// in the real table, edited through its own cursor and applied back by a
// change stream; failures go to the cache-error callback, whose answers
// fail, abort, retry or skip. Another session's changes make the
// conflicts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/abort.h"
#include "support/cursor_fixture.h"
#include "support/record_writes.h"

namespace vortaq::testing {
namespace {
namespace cursor_cached_updates_test {

constexpr std::uint16_t kId = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kObs = 3;

// What the cache-error callback saw, and the answers it gives in turn (the
// last one repeated).
struct TCallbackLog {
  struct TCall {
    std::int32_t number;
    std::uint8_t operation;
    bool retrying;
    std::uint16_t code;
    std::string newNome;
    std::string oldNome;
  };
  std::vector<TCall> calls;
  std::vector<std::uint8_t> answers;
  TDataCursor* cursor = nullptr;
};

std::string NomeOf(TDataCursor& c, const std::uint8_t* Record) {
  std::string value(31, '\0');
  bool blank = false;
  c.GetField(kNome, Record, value.data(), blank);
  return value.c_str();
}

void LogCacheError(TClientData ClientData, std::int32_t RecordNumber, std::uint16_t,
                   std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer,
                   const std::exception& E, std::uint8_t OperationType, bool Retrying,
                   std::uint8_t& Response) {
  TCallbackLog& log = *reinterpret_cast<TCallbackLog*>(ClientData);
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  log.calls.push_back({RecordNumber, OperationType, Retrying,
                       engineError != nullptr ? engineError->ErrorCode() : std::uint16_t{0},
                       NomeOf(*log.cursor, RecordBuffer), NomeOf(*log.cursor, OldRecordBuffer)});
  const std::size_t i = std::min(log.calls.size(), log.answers.size()) - 1;
  Response = log.answers[i];
}

class CachedUpdates : public CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    std::filesystem::create_directory(folder.System("priv"));
    engine->SetWriteLockRetries(3);
    engine->SetWriteLockWaitTime(1);
    session->SetPrivateDirectory(folder.Engine("priv"));
  }

  void Make(const std::string& Name, TCreateTableParams Params = {}) {
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 30);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kId}, true);
    t.SetIndex(1, "PorNome", {kNome});
    TDataCursor& maker = Cursor(Name);
    maker.SetExclusive(true);
    maker.CreateTable(Params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  }

  TDataCursor& Open(const std::string& Name, TDataDirectory* Directory = nullptr) {
    TDataCursor& c = Cursor(Name, Directory);
    c.OpenCursor();
    return c;
  }

  std::int32_t Add(TDataCursor& c, std::int32_t Id, const std::string& Nome,
                   const std::string& Obs = "") {
    TRecordBytes record = NewRecord(c);
    PutInteger(c, record, kId, Id);
    PutText(c, record, kNome, Nome);
    if (!Obs.empty()) PutBlobText(c, record, kObs, Obs);
    c.AppendRecord(record.data());
    c.FreeRecordBlobs(record.data(), false);
    return GetRecordNo(record.data());
  }

  // Makes the record with that Id current (walking the cursor's order)
  // and returns it as read.
  TRecordBytes Find(TDataCursor& c, std::int32_t Id) {
    TRecordBytes record(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(record.data()) == TDataCursor::kReadOK) {
      if (GetInteger(c, record, kId) == Id) return record;
    }
    ADD_FAILURE() << "no record " << Id;
    return record;
  }

  // Begins an edit of the record with that Id, changes its name, writes.
  void Rename(TDataCursor& c, std::int32_t Id, const std::string& Nome) {
    TRecordBytes record = Find(c, Id);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, kNome, Nome);
    c.ModifyRecord(record.data());
  }

  // Changes the name of the record just written, as a dataset edits the
  // record it has just posted.
  void RenameCurrent(TDataCursor& c, const std::string& Nome) {
    TRecordBytes record(c.RecordSize());
    ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutText(c, record, kNome, Nome);
    c.ModifyRecord(record.data());
  }

  // Begins an edit of the record with that Id, replaces its BLOB, writes.
  void Retext(TDataCursor& c, std::int32_t Id, const std::string& Obs) {
    TRecordBytes record = Find(c, Id);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    PutBlobText(c, record, kObs, Obs);
    c.ModifyRecord(record.data());
    c.FreeRecordBlobs(record.data(), false);
  }

  void Remove(TDataCursor& c, std::int32_t Id) {
    TRecordBytes record = Find(c, Id);
    c.DeleteRecord(record.data());
  }

  // "Id:Nome" of the live records in physical order, read from the slots.
  std::vector<std::string> Contents(TDataCursor& c) {
    std::vector<std::string> seen;
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      TRecordBytes record = Slot(c, n);
      if (GetRecordStatus(record.data()) == kRecordFree) continue;
      seen.push_back(std::to_string(GetInteger(c, record, kId)) + ":" + NomeOf(c, record.data()));
    }
    return seen;
  }

  // A slot as stored: status and record number included.
  TRecordBytes Slot(TDataCursor& c, std::int32_t Number) {
    TRecord* record = nullptr;
    while (!c.GetRecord(Number, false, false, kDirectionNone, record)) {
    }
    TRecordBytes bytes(record->Buffer(), record->Buffer() + c.RecordSize());
    c.PutRecord(record);
    c.ReadUnlockTable();
    return bytes;
  }

  // The real table: four customers, the second deleted (a hole).
  TDataCursor& Real(const std::string& Name = "Clientes") {
    Make(Name);
    TDataCursor& c = Open(Name);
    Add(c, 1, "ANA", "obs da ana");
    Add(c, 2, "BRUNO");
    Add(c, 3, "CAIO");
    Add(c, 4, "DORA", std::string(3000, 'd'));
    Remove(c, 2);
    return c;
  }

  // The table files in the private folder (its lock file left aside).
  std::vector<std::string> PrivateTableFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.System("priv"))) {
      const std::string name = entry.path().filename().string();
      if (name != engine->LockFileName()) names.push_back(name);
    }
    return names;
  }
};

TEST_F(CachedUpdates, TheCopyHoldsWhatTheCursorSeesWithRealNumbers) {
  TDataCursor& real = Real();
  const std::size_t sessionsBefore = engine->DataSessionCount();
  TDataCursor* copy = real.GetCachedUpdatesCursor();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(engine->DataSessionCount(), sessionsBefore + 1);
  EXPECT_NE(&copy->DataSession(), session);
  EXPECT_TRUE(copy->CachedUpdates());
  EXPECT_TRUE(copy->Temporary());
  EXPECT_TRUE(copy->Exclusive());
  EXPECT_EQ(copy->ProperTableName(), "Clientes");
  EXPECT_EQ(Contents(*copy), (std::vector<std::string>{"1:ANA", "3:CAIO", "4:DORA"}));
  // Each copy slot: status 0, the real number, the real ID and hash.
  const std::int32_t realNumbers[] = {1, 3, 4};
  for (std::int32_t n = 1; n <= 3; ++n) {
    TRecordBytes mine = Slot(*copy, n);
    TRecordBytes theirs = Slot(real, realNumbers[n - 1]);
    EXPECT_EQ(GetRecordStatus(mine.data()), 0);
    EXPECT_EQ(GetRecordNo(mine.data()), realNumbers[n - 1]);
    EXPECT_EQ(GetRecordID(mine.data()), GetRecordID(theirs.data()));
    EXPECT_TRUE(SameMD5Digest(GetRecordHash(mine.data()), GetRecordHash(theirs.data())));
  }
  TRecordBytes dora = Slot(*copy, 3);
  EXPECT_EQ(BlobText(*copy, dora, kObs), std::string(3000, 'd'));
  EXPECT_EQ(copy->LastAutoIncID(), real.LastAutoIncID());
  // No change yet: the change stream is the header alone.
  std::vector<std::uint8_t> changes;
  copy->SaveToStream(changes, kStreamChanges, false);
  TStreamReader reader(changes.data(), changes.size());
  TStreamHeader header;
  EXPECT_EQ(reader.ReadHeader(engine->SignatureDigest(), engine->SignatureDigest(), header),
            TStreamError::None);
  EXPECT_EQ(header.Fields.size(), 3u);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(copy->IndexExists("PorNome"));
  EXPECT_EQ(copy->IndexPos(), kPrimaryIndexSlot);
  // Asked again: the same cursor, filled anew (its change is gone).
  Rename(*copy, 1, "MUDOU");
  EXPECT_EQ(real.GetCachedUpdatesCursor(), copy);
  EXPECT_EQ(Contents(*copy), (std::vector<std::string>{"1:ANA", "3:CAIO", "4:DORA"}));
  // Closing the real cursor frees the copy, its table and its session.
  EXPECT_EQ(PrivateTableFiles().size(), 3u);
  real.CloseCursor(false);
  EXPECT_EQ(real.CachedUpdatesCursor(), nullptr);
  EXPECT_EQ(engine->DataSessionCount(), sessionsBefore);
  EXPECT_EQ(PrivateTableFiles(), std::vector<std::string>{});
}

// Deletes, updates and inserts made in the copy reach the table; a record
// inserted and deleted again in the copy sends nothing, and one inserted
// and then changed is inserted with its change.
TEST_F(CachedUpdates, ApplyReplaysTheChanges) {
  TDataCursor& real = Real();
  // The copy takes the index of the real cursor, by name.
  real.SelectIndex(1);
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  EXPECT_EQ(copy.IndexPos(), 1);
  Rename(copy, 1, "ANA MARIA");
  Remove(copy, 3);
  const std::int32_t kept = Add(copy, 10, "NOVO");
  Add(copy, 11, "PASSAGEIRO");
  Remove(copy, 11);
  Rename(copy, 10, "NOVO MUDADO");
  Add(copy, 12, "LOGO");
  RenameCurrent(copy, "LOGO EDITADO");
  EXPECT_EQ(GetRecordStatus(Slot(copy, 1).data()), kRecordCachedUpdate);
  EXPECT_EQ(GetRecordStatus(Slot(copy, 2).data()), kRecordFree);
  EXPECT_EQ(GetRecordNo(Slot(copy, kept).data()), 0);
  EXPECT_EQ(GetRecordStatus(Slot(copy, 3).data()), 0);  // not changed yet
  Retext(copy, 4, "novo texto da dora");
  EXPECT_EQ(GetRecordStatus(Slot(copy, 3).data()), kRecordCachedUpdate);
  EXPECT_EQ(GetRecordNo(Slot(copy, 3).data()), 4);

  // The change stream: the changed records of the copy in physical order,
  // each with its number in the table (0 for one inserted in the copy).
  std::vector<std::uint8_t> stream;
  copy.SaveToStream(stream, kStreamChanges, false);
  TStreamReader reader(stream.data(), stream.size());
  TStreamHeader header;
  ASSERT_EQ(reader.ReadHeader(engine->SignatureDigest(), engine->SignatureDigest(), header),
            TStreamError::None);
  std::vector<std::string> changes;
  while (!reader.AtEnd()) {
    TStreamRecordHeader record;
    ASSERT_EQ(reader.ReadRecordHeader(header, record), TStreamError::None);
    changes.push_back(std::to_string(record.RecordNumber) + "/" + std::to_string(record.Status));
    for (const TStreamField& field : header.Fields) {
      bool present = false;
      ASSERT_EQ(reader.ReadPresence(present), TStreamError::None);
      std::span<const std::uint8_t> value;
      if (!present) continue;
      if (field.DataType == ftBlob) {
        ASSERT_EQ(reader.ReadBlobValue(value), TStreamError::None);
      } else {
        ASSERT_EQ(reader.ReadFixedValue(field.DataSize, value), TStreamError::None);
      }
    }
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"1/3", "3/1", "4/3", "0/3", "0/1", "0/3"}));

  const std::int32_t lastID = real.LastRecordID();
  copy.ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:ANA MARIA", "12:LOGO EDITADO",
                                                      "10:NOVO MUDADO", "4:DORA"}));
  EXPECT_EQ(real.TotalRecordCount(), 4);
  // Two inserts reached the table, so two new record IDs.
  EXPECT_EQ(real.LastRecordID(), lastID + 2);
  // The index of names follows.
  TRecordBytes ana = Slot(real, 1);
  EXPECT_TRUE(HasKey(real, ana, 1));
  // The changed record's BLOB came along with it.
  EXPECT_EQ(BlobText(real, ana, kObs), "obs da ana");
  // The BLOB changed in the copy is the table's now.
  TRecordBytes dora = Slot(real, 4);
  EXPECT_EQ(BlobText(real, dora, kObs), "novo texto da dora");
}

// Another session changes or deletes records the copy changed: each
// failure reaches the callback as a modify or delete with the table's
// current version as the old record; the answers decide.
TEST_F(CachedUpdates, ConflictsGoToTheCallback) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> answers;  // one per call
    std::vector<bool> retrying;         // one per call
    std::uint16_t raised;               // 0: none; 1: silent abort
    std::vector<std::string> contents;
  };
  const Case cases[] = {
      {"skip goes on", {3, 3}, {false, false}, 0, {"1:OUTRA", "20:INSERIDO", "4:DORA"}},
      {"retry while asked, then skip",
       {3, 2, 2, 3},
       {false, false, true, true},
       0,
       {"1:OUTRA", "20:INSERIDO", "4:DORA"}},
      {"fail raises the error", {0}, {false}, VORTAQ_KEYORRECDELETED, {"1:OUTRA", "4:DORA"}},
      {"abort ends silently", {1}, {false}, 1, {"1:OUTRA", "4:DORA"}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = "Clientes" + std::to_string(++n);
    TDataCursor& real = Real(name);
    TDataCursor& copy = *real.GetCachedUpdatesCursor();
    Rename(copy, 1, "ANA CACHE");
    Rename(copy, 3, "CAIO CACHE");
    Add(copy, 20, "INSERIDO");
    // Meanwhile, in another session: ANA renamed, CAIO deleted.
    TDataSession* other = NewSession();
    TDataDirectory* otherDirectory =
        other->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
    TDataCursor& theirs = Open(name, otherDirectory);
    Rename(theirs, 1, "OUTRA");
    Remove(theirs, 3);

    TCallbackLog log;
    log.cursor = &real;
    log.answers = k.answers;
    real.SetCacheErrorCallback(reinterpret_cast<TClientData>(&log), &LogCacheError);
    std::uint16_t raised = 0;
    try {
      copy.ApplyCachedUpdatesToCursor(real, false);
    } catch (const EVORTAQEngineError& e) {
      raised = e.ErrorCode();
    } catch (const EAbort&) {
      raised = 1;
    }
    EXPECT_EQ(raised, k.raised);
    ASSERT_EQ(log.calls.size(), k.answers.size());
    // ANA: changed meanwhile; the old record is the other session's.
    EXPECT_EQ(log.calls[0].number, 1);
    EXPECT_EQ(log.calls[0].operation, 1);
    EXPECT_EQ(log.calls[0].code, VORTAQ_KEYORRECDELETED);
    EXPECT_EQ(log.calls[0].newNome, "ANA CACHE");
    EXPECT_EQ(log.calls[0].oldNome, "OUTRA");
    // CAIO: deleted meanwhile, still a modify of its record.
    for (std::size_t i = 1; i < log.calls.size(); ++i) {
      EXPECT_EQ(log.calls[i].number, 3) << i;
      EXPECT_EQ(log.calls[i].operation, 1) << i;
      EXPECT_EQ(log.calls[i].newNome, "CAIO CACHE") << i;
    }
    for (std::size_t i = 0; i < log.calls.size(); ++i) {
      EXPECT_EQ(log.calls[i].retrying, k.retrying[i]) << i;
    }
    EXPECT_EQ(Contents(real), k.contents);
  }
}

// Answering retry lets the copy's version win once the callback has
// decided so.
TEST_F(CachedUpdates, RetryOverwritesAfterTheCallback) {
  TDataCursor& real = Real();
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  Rename(copy, 1, "ANA CACHE");
  TDataSession* other = NewSession();
  TDataDirectory* otherDirectory =
      other->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  Rename(Open("Clientes", otherDirectory), 1, "OUTRA");
  TCallbackLog log;
  log.cursor = &real;
  log.answers = {2};
  real.SetCacheErrorCallback(reinterpret_cast<TClientData>(&log), &LogCacheError);
  copy.ApplyCachedUpdatesToCursor(real, false);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:ANA CACHE", "3:CAIO", "4:DORA"}));
}

// The copy of an encrypted table is made although the private session knew
// no password, and that session keeps none afterwards.
TEST_F(CachedUpdates, EncryptedTable) {
  TCreateTableParams params;
  params.Encrypted = true;
  params.Password = "segredo";
  session->AddPassword("segredo");
  Make("Cofre", params);
  TDataCursor& real = Open("Cofre");
  Add(real, 1, "ANA", "guardado");
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  EXPECT_EQ(Contents(copy), std::vector<std::string>{"1:ANA"});
  EXPECT_TRUE(copy.Encrypted());
  EXPECT_EQ(copy.DataSession().PasswordCount(), 0u);
  Rename(copy, 1, "ANA NOVA");
  copy.ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(Contents(real), std::vector<std::string>{"1:ANA NOVA"});
  TRecordBytes record = Slot(real, 1);
  EXPECT_EQ(BlobText(real, record, kObs), "guardado");
}

// A copy that cannot be made leaves no session, directory or table.
TEST_F(CachedUpdates, AFailedCopyLeavesNothing) {
  TDataCursor& real = Real();
  const std::size_t sessionsBefore = engine->DataSessionCount();
  session->SetPrivateDirectory(folder.Engine("nao existe"));
  EXPECT_THROW(real.GetCachedUpdatesCursor(), EVORTAQEngineError);
  EXPECT_EQ(real.CachedUpdatesCursor(), nullptr);
  EXPECT_EQ(engine->DataSessionCount(), sessionsBefore);
  session->SetPrivateDirectory(folder.Engine("priv"));
  ASSERT_NE(real.GetCachedUpdatesCursor(), nullptr);
}

// Emptying an exclusive table (the copy's refill) leaves no record, key or
// BLOB behind: the same keys go in again, old ones are not found.
TEST_F(CachedUpdates, EmptyTableLeavesNothingBehind) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  for (TDataDirectory* where : {directory, memory}) {
    SCOPED_TRACE(where == memory);
    TTableDefinition t;
    t.AddField("Id", ftInteger);
    t.AddField("Nome", ftString, 30);
    t.AddField("Obs", ftBlob, 0, fstMemo);
    t.SetIndex(0, "", {kId}, true);
    t.SetIndex(1, "PorNome", {kNome});
    TDataCursor& c = Cursor("Vazia", where);
    c.SetExclusive(true);
    c.CreateTable({}, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), true);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      for (std::int32_t id = 1; id <= 40; ++id)
        Add(c, id + round * 5, "N" + std::to_string(id), "b");
      EXPECT_EQ(c.TotalRecordCount(), 40);
      TRecordBytes record = NewRecord(c);
      PutInteger(c, record, kId, 1 + round * 5);
      EXPECT_TRUE(HasKey(c, record, 0));
      c.SelectIndex(0);
      c.EmptyTable();
      EXPECT_EQ(c.TotalRecordCount(), 0);
      EXPECT_EQ(c.PhysicalRecordsUsed(), 0);
      EXPECT_FALSE(HasKey(c, record, 0));
      c.SelectIndex(0);
    }
    c.CloseCursor(false);
    // Only an exclusive cursor empties its table.
    EXPECT_EQ(CatchEngineError([&] { Open("Vazia", where).EmptyTable(); }).ErrorCode(),
              VORTAQ_NEEDEXCLACCESS);
  }
}

}  // namespace cursor_cached_updates_test
}  // namespace
}  // namespace vortaq::testing
