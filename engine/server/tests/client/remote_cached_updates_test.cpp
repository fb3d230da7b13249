// Cached updates of a remote cursor: the private copy is a temporary table
// of the client (in its session's private folder), filled from what the
// server's cursor sees and applied back through the server, whose
// conflicts reach the client's cache-error callback. The same bodies run
// on a local session, so both kinds give the same rows and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/abort.h"
#include "base/engine_error.h"
#include "support/session_kinds.h"
#include "support/table_builders.h"

namespace vortaq::testing {
namespace {
namespace remote_cached_updates_test {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kFoto = 3;  // in Cofre only

std::int32_t CodeOf(TDataCursor& c, const std::uint8_t* Record) {
  std::int32_t code = 0;
  bool blank = false;
  c.GetField(kCodigo, Record, &code, blank);
  return code;
}

std::string NameOf(TDataCursor& c, const std::uint8_t* Record) {
  std::string value(31, '\0');
  bool blank = false;
  c.GetField(kNome, Record, value.data(), blank);
  return value.c_str();
}

void PutBlobText(TDataCursor& c, std::uint8_t* Record, const std::string& Value) {
  std::int32_t size = 0;
  c.OpenBlob(kFoto, Record, TDataCursor::kBlobReadWrite, false, false, size);
  c.TruncateBlob(kFoto, Record, 0, false);
  c.PutBlob(kFoto, Record, 0, Value.data(), static_cast<std::int32_t>(Value.size()), false);
}

std::string BlobText(TDataCursor& c, std::uint8_t* Record) {
  std::int32_t size = 0;
  c.OpenBlob(kFoto, Record, TDataCursor::kBlobRead, false, false, size);
  std::string value(static_cast<std::size_t>(size), '\0');
  std::int32_t got = 0;
  c.GetBlob(kFoto, Record, 0, value.data(), size, got, false);
  c.FreeBlob(kFoto, Record, false, false);
  return value;
}

// What the cache-error callback saw, and its answers in turn (the last one
// repeated).
struct TCallbackLog {
  struct TCall {
    std::int32_t number;
    std::uint8_t operation;
    bool retrying;
    std::uint16_t code;
    std::string newName;
    std::string oldName;
  };
  std::vector<TCall> calls;
  std::vector<std::uint8_t> answers;
  TDataCursor* cursor = nullptr;
  std::string fix;  // when set, the name put into the record before answering
};

void LogCacheError(TClientData ClientData, std::int32_t RecordNumber, std::uint16_t,
                   std::uint8_t* RecordBuffer, std::uint8_t* OldRecordBuffer, const std::exception& E,
                   std::uint8_t OperationType, bool Retrying, std::uint8_t& Response) {
  TCallbackLog& log = *reinterpret_cast<TCallbackLog*>(ClientData);
  const auto* engineError = dynamic_cast<const EVORTAQEngineError*>(&E);
  log.calls.push_back({RecordNumber, OperationType, Retrying,
                       engineError != nullptr ? engineError->ErrorCode() : std::uint16_t{0},
                       NameOf(*log.cursor, RecordBuffer),
                       OldRecordBuffer != nullptr ? NameOf(*log.cursor, OldRecordBuffer) : ""});
  const std::size_t i = std::min(log.calls.size(), log.answers.size()) - 1;
  Response = log.answers[i];
  if (!log.fix.empty()) log.cursor->PutField(kNome, RecordBuffer, log.fix.c_str());
}

class RemoteCachedUpdates : public SessionKinds {
 protected:
  // Clientes: codes 1..4 named "Cliente n", 2 deleted; by name too.
  RemoteCachedUpdates() {
    h_.MakeFilledTable("Clientes", 4, true);
    Connect();
  }

  TDataCursor& Real() {
    TDataCursor& c = NewCursor("Clientes");
    c.OpenCursor();
    Remove(c, 2);
    return c;
  }

  // "code:name" of the records in the cursor's order.
  static std::vector<std::string> Contents(TDataCursor& c) {
    std::vector<std::string> seen;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TDataCursor::kReadOK) {
      seen.push_back(std::to_string(CodeOf(c, r.data())) + ":" + NameOf(c, r.data()));
    }
    return seen;
  }

  static std::vector<std::uint8_t> Find(TDataCursor& c, std::int32_t Code) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TDataCursor::kReadOK) {
      if (CodeOf(c, r.data()) == Code) return r;
    }
    ADD_FAILURE() << "no record " << Code;
    return r;
  }

  static void Rename(TDataCursor& c, std::int32_t Code, const std::string& Name) {
    std::vector<std::uint8_t> r = Find(c, Code);
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    c.PutField(kNome, r.data(), Name.c_str());
    c.ModifyRecord(r.data());
  }

  static void Remove(TDataCursor& c, std::int32_t Code) {
    std::vector<std::uint8_t> r = Find(c, Code);
    c.DeleteRecord(r.data());
  }

  static void Add(TDataCursor& c, std::int32_t Code, const std::string& Name) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(kCodigo, r.data(), &Code);
    c.PutField(kNome, r.data(), Name.c_str());
    c.AppendRecord(r.data());
  }

  // A second session of the same kind, for another user's changes.
  TDataCursor& Theirs() {
    if (Remote()) {
      other_ = h_.Client();
      otherDirectory_ = other_->OpenDataDirectory("Loja", "", false, false, true);
    } else {
      otherLocal_ = h_.engine.StartDataSession();
      otherLocal_->SetInsideEngine(true);
      otherDirectory_ = otherLocal_->OpenDataDirectory("Loja", h_.DatabaseFolder(), false, true, false);
    }
    theirs_ = std::make_unique<TDataCursor>(*otherDirectory_);
    theirs_->SetTableName("Clientes");
    theirs_->OpenCursor();
    return *theirs_;
  }

  ~RemoteCachedUpdates() override {
    theirs_.reset();
    if (otherLocal_ != nullptr) h_.engine.CloseDataSession(otherLocal_);
    other_.reset();
  }

  std::unique_ptr<TDataSession> other_;
  TDataSession* otherLocal_ = nullptr;
  TDataDirectory* otherDirectory_ = nullptr;
  std::unique_ptr<TDataCursor> theirs_;
};

INSTANTIATE_TEST_SUITE_P(Sessions, RemoteCachedUpdates,
                         ::testing::Values(SessionKind::Local, SessionKind::Remote), KindName);

// The copy holds what the cursor sees, each record with its number in the
// table, on the index the cursor has; asked again it is the same copy,
// filled anew; the cursor's close takes it away.
TEST_P(RemoteCachedUpdates, TheCopyHoldsTheRecordsWithTheirNumbers) {
  TDataCursor& real = Real();
  real.SetIndexName("PorNome");
  TDataCursor* copy = real.GetCachedUpdatesCursor();
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->IsRemote());
  EXPECT_TRUE(copy->CachedUpdates());
  EXPECT_EQ(copy->ProperTableName(), "Clientes");
  EXPECT_EQ(copy->IndexName(), "PorNome");
  EXPECT_EQ(Contents(*copy), (std::vector<std::string>{"1:Cliente 1", "3:Cliente 3", "4:Cliente 4"}));
  std::vector<std::int32_t> numbers;
  std::vector<std::uint8_t> r(copy->RecordSize());
  copy->SetToBegin();
  while (copy->GetNextRecord(r.data()) == TDataCursor::kReadOK) numbers.push_back(TDataCursor::GetRecordNo(r.data()));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(copy->LastAutoIncID(), real.LastAutoIncID());
  EXPECT_EQ(copy->FieldCount(), real.FieldCount());

  Rename(*copy, 1, "MUDOU");
  EXPECT_EQ(real.GetCachedUpdatesCursor(), copy);
  EXPECT_EQ(Contents(*copy), (std::vector<std::string>{"1:Cliente 1", "3:Cliente 3", "4:Cliente 4"}));
  // Unapplied: the table never saw the change.
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:Cliente 1", "3:Cliente 3", "4:Cliente 4"}));
  real.CloseCursor(false);
  EXPECT_EQ(real.CachedUpdatesCursor(), nullptr);
}

// Updates, deletes and inserts made in the copy reach the table; a record
// inserted and deleted again in the copy sends nothing.
TEST_P(RemoteCachedUpdates, ApplyReplaysTheChanges) {
  TDataCursor& real = Real();
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  Rename(copy, 1, "ANA");
  Remove(copy, 3);
  Add(copy, 10, "NOVO");
  Add(copy, 11, "PASSAGEIRO");
  Remove(copy, 11);
  Rename(copy, 10, "NOVO MUDADO");
  copy.ApplyCachedUpdatesToCursor(real, false);
  real.ForceRefresh();
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:ANA", "4:Cliente 4", "10:NOVO MUDADO"}));
  EXPECT_EQ(real.GetRecordCount(), 3);
  // The secondary index follows.
  real.SetIndexName("PorNome");
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:ANA", "4:Cliente 4", "10:NOVO MUDADO"}));
}

// Another session changes or deletes records the copy changed: each
// failure reaches the callback as a modify with the table's current
// version as the old record; the answers decide.
TEST_P(RemoteCachedUpdates, ConflictsGoToTheCallback) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> answers;
    std::vector<bool> retrying;
    std::uint16_t raised;  // 0: none; 1: silent abort
    std::vector<std::string> contents;
  };
  const Case cases[] = {
      {"skip goes on", {3, 3}, {false, false}, 0, {"1:OUTRA", "4:Cliente 4", "20:INSERIDO"}},
      {"retry while asked, then skip",
       {3, 2, 2, 3},
       {false, false, true, true},
       0,
       {"1:OUTRA", "4:Cliente 4", "20:INSERIDO"}},
      {"fail raises the error", {0}, {false}, VORTAQ_KEYORRECDELETED, {"1:OUTRA", "4:Cliente 4"}},
      {"abort ends silently", {1}, {false}, 1, {"1:OUTRA", "4:Cliente 4"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    theirs_.reset();
    cursors_.clear();
    h_.MakeFilledTable("Clientes", 4, true);
    TDataCursor& real = Real();
    TDataCursor& copy = *real.GetCachedUpdatesCursor();
    Rename(copy, 1, "ANA CACHE");
    Rename(copy, 3, "CAIO CACHE");
    Add(copy, 20, "INSERIDO");
    TDataCursor& theirs = Theirs();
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
    EXPECT_EQ(log.calls[0].number, 1);
    EXPECT_EQ(log.calls[0].operation, 1);
    EXPECT_EQ(log.calls[0].code, VORTAQ_KEYORRECDELETED);
    EXPECT_EQ(log.calls[0].newName, "ANA CACHE");
    EXPECT_EQ(log.calls[0].oldName, "OUTRA");
    for (std::size_t i = 1; i < log.calls.size(); ++i) {
      EXPECT_EQ(log.calls[i].number, 3) << i;
      EXPECT_EQ(log.calls[i].operation, 1) << i;
      EXPECT_EQ(log.calls[i].newName, "CAIO CACHE") << i;
    }
    for (std::size_t i = 0; i < log.calls.size(); ++i) EXPECT_EQ(log.calls[i].retrying, k.retrying[i]) << i;
    real.ForceRefresh();
    EXPECT_EQ(Contents(real), k.contents);
  }
}

// Answering retry lets the copy's version win, with what the handler put
// into the record.
TEST_P(RemoteCachedUpdates, RetryOverwrites) {
  TDataCursor& real = Real();
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  Rename(copy, 1, "ANA CACHE");
  Rename(Theirs(), 1, "OUTRA");
  TCallbackLog log;
  log.cursor = &real;
  log.answers = {2};
  log.fix = "ANA CORRIGIDA";
  real.SetCacheErrorCallback(reinterpret_cast<TClientData>(&log), &LogCacheError);
  copy.ApplyCachedUpdatesToCursor(real, false);
  ASSERT_EQ(log.calls.size(), 1u);
  real.ForceRefresh();
  EXPECT_EQ(Contents(real), (std::vector<std::string>{"1:ANA CORRIGIDA", "3:Cliente 3", "4:Cliente 4"}));
}

// The copy of an encrypted table is made although the private session
// knew no password; a BLOB changed in the copy reaches the table.
TEST_P(RemoteCachedUpdates, EncryptedTableWithABlob) {
  const std::vector<TFieldDefinition> fields = CustomerFields(true);
  std::vector<TFieldDefinition> definitions = fields;
  std::vector<TFieldDefinition*> fieldList;
  for (TFieldDefinition& field : definitions) fieldList.push_back(&field);
  std::array<TIndexDefinition, kIndexSlots> indexes = CustomerIndexes();
  std::array<TIndexDefinition*, kIndexSlots> indexList{};
  for (std::size_t i = 0; i < kIndexSlots; ++i) indexList[i] = &indexes[i];
  TCreateTableParams params;
  params.Encrypted = true;
  params.Password = "cofre";
  session_->AddPassword("cofre");
  TDataCursor& maker = NewCursor("Cofre");
  maker.SetExclusive(true);
  maker.CreateTable(params, false, static_cast<std::uint16_t>(fieldList.size()), fieldList, 1, indexList, false);
  TDataCursor& real = NewCursor("Cofre");
  real.OpenCursor();
  const std::string big(5000, 'f');
  {
    std::vector<std::uint8_t> r(real.RecordSize());
    real.InitRecord(r.data());
    const std::int32_t code = 1;
    real.PutField(kCodigo, r.data(), &code);
    real.PutField(kNome, r.data(), "ANA");
    PutBlobText(real, r.data(), big);
    real.AppendRecord(r.data());
    real.FreeRecordBlobs(r.data(), false);
  }
  TDataCursor& copy = *real.GetCachedUpdatesCursor();
  EXPECT_TRUE(copy.Encrypted());
  EXPECT_EQ(copy.DataSession().PasswordCount(), 0u);
  std::vector<std::uint8_t> r = Find(copy, 1);
  EXPECT_EQ(BlobText(copy, r.data()), big);
  ASSERT_EQ(copy.GetCurrentRecord(r.data(), true), 0);
  copy.PutField(kNome, r.data(), "ANA NOVA");
  PutBlobText(copy, r.data(), "outra foto");
  copy.ModifyRecord(r.data());
  copy.FreeRecordBlobs(r.data(), false);
  copy.ApplyCachedUpdatesToCursor(real, false);
  real.ForceRefresh();
  EXPECT_EQ(Contents(real), std::vector<std::string>{"1:ANA NOVA"});
  std::vector<std::uint8_t> stored = Find(real, 1);
  EXPECT_EQ(BlobText(real, stored.data()), "outra foto");
}

}  // namespace remote_cached_updates_test
}  // namespace
}  // namespace vortaq::testing
