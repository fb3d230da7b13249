// Sessions reading one table through the process's shared block cache, as
// a server's sessions do: each session keeps only a few blocks of its
// own, the rest comes from the shared cache. What one session commits,
// here or in another process, the others read at their next read; what a
// transaction has not committed, only its own session sees; a rollback
// drops it; and a scan larger than the cache keeps it within its budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/engine_error.h"
#include "core/buffers/shared_block_cache.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "support/record_writes.h"
#include "support/table_definition.h"
#include "testing/child_process.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {
namespace cursor_shared_cache_test {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kValor = 3;
constexpr int kRows = 6000;  // about 2 MB of records

// An engine set as the server sets its own: small caches per session over
// the shared one. Its locks wait long enough for a loaded machine.
void Configure(TDataEngine& Engine) {
  Engine.Initialize("vortaq.lck");
  Engine.SetCacheKilobytes(16);
  Engine.SetReadLockRetries(60000);
  Engine.SetReadLockWaitTime(1);
  Engine.SetWriteLockRetries(60000);
  Engine.SetWriteLockWaitTime(1);
  Engine.SetTransLockRetries(60000);
  Engine.SetTransLockWaitTime(1);
}

// One session of an engine with a cursor on the table.
struct TReader {
  TReader(TDataEngine& Engine, const std::string& Folder)
      : engine(Engine),
        session(Engine.StartDataSession()),
        directory(session->OpenDataDirectory("Loja", Folder, false, false, false)),
        cursor(std::make_unique<TDataCursor>(*directory)) {
    cursor->SetTableName("Itens");
    cursor->OpenCursor();
    record.resize(cursor->RecordSize());
  }
  ~TReader() {
    cursor.reset();
    engine.CloseDataSession(session);
  }

  // Every record read to the end: the sum of Valor.
  std::int64_t Sum() {
    std::int64_t sum = 0;
    int rows = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      sum += GetInteger(*cursor, record, kValor);
      ++rows;
    }
    EXPECT_EQ(rows, kRows);
    return sum;
  }

  // Adds Delta to the first record's Valor.
  void AddToFirst(std::int32_t Delta) {
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    PutInteger(*cursor, record, kValor, GetInteger(*cursor, record, kValor) + Delta);
    cursor->ModifyRecord(record.data());
  }

  TDataEngine& engine;
  TDataSession* session;
  TDataDirectory* directory;
  std::unique_ptr<TDataCursor> cursor;
  TRecordBytes record;
};

class CursorSharedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    TDataEngine::SetSharedCacheMegabytes(8);
    TSharedBlockCache::Process().Clear();
    TDataEngine engine;
    Configure(engine);
    TDataSession* session = engine.StartDataSession();
    TDataDirectory* directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
    {
      TTableDefinition t;
      t.AddField("Codigo", ftInteger, 0, fstAutoInc);
      t.AddField("Nome", ftString, 300);
      t.AddField("Valor", ftInteger);
      t.SetIndex(0, "", {kCodigo}, true);
      TDataCursor maker(*directory);
      maker.SetTableName("Itens");
      maker.SetExclusive(true);
      maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 0, t.IndexList(), false);
    }
    {
      TDataCursor c(*directory);
      c.SetTableName("Itens");
      c.OpenCursor();
      for (int i = 0; i < kRows; ++i) {
        TRecordBytes record = NewRecord(c);
        PutText(c, record, kNome, "Item " + std::to_string(i) + std::string(250, 'x'));
        PutInteger(c, record, kValor, i % 100);
        c.AppendRecord(record.data());
      }
    }
    engine.CloseDataSession(session);
    for (int i = 0; i < kRows; ++i) base += i % 100;
  }
  void TearDown() override { TDataEngine::SetSharedCacheMegabytes(0); }

  TempFolder folder;
  std::int64_t base = 0;
};

// Two sessions of one engine: the second reads what the first read from
// the shared cache; a commit of either is read by the other at its next
// read; a transaction's changes are its own session's until the commit,
// and a rollback drops them for it too.
TEST_F(CursorSharedCache, SessionsShareReadsAndSeeOnlyCommittedChanges) {
  TDataEngine engine;
  Configure(engine);
  TReader a(engine, folder.Engine());
  TReader b(engine, folder.Engine());
  ASSERT_EQ(a.Sum(), base);
  const std::uint64_t misses = TSharedBlockCache::Process().Misses();
  ASSERT_EQ(b.Sum(), base);
  EXPECT_EQ(TSharedBlockCache::Process().Misses(), misses) << "b read what a had read";
  EXPECT_GT(TSharedBlockCache::Process().HeldBytes(), 0);

  a.AddToFirst(5);
  EXPECT_EQ(b.Sum(), base + 5);
  EXPECT_EQ(a.Sum(), base + 5);

  a.directory->StartTransaction(false);
  a.AddToFirst(100);
  EXPECT_EQ(a.Sum(), base + 105);
  EXPECT_EQ(b.Sum(), base + 5);
  a.directory->RollbackTransaction(false);
  EXPECT_EQ(a.Sum(), base + 5);
  EXPECT_EQ(b.Sum(), base + 5);

  b.directory->StartTransaction(false);
  b.AddToFirst(1000);
  EXPECT_EQ(a.Sum(), base + 5);
  b.directory->CommitTransaction(true, true, false);
  EXPECT_EQ(a.Sum(), base + 1005);
  EXPECT_EQ(b.Sum(), base + 1005);
}

// A commit of this process drops from the shared cache only what it wrote:
// the other session reads the change at its next read, and the rest of
// the table still from the shared cache. A rollback drops nothing there.
TEST_F(CursorSharedCache, ACommitKeepsTheChunksItDidNotWrite) {
  TDataEngine engine;
  Configure(engine);
  TReader a(engine, folder.Engine());
  TReader b(engine, folder.Engine());
  ASSERT_EQ(a.Sum(), base);
  ASSERT_EQ(b.Sum(), base);
  const std::int64_t chunks = TSharedBlockCache::Process().HeldBytes() / TSharedBlockCache::kChunkBytes;
  ASSERT_GT(chunks, 200);
  // A few chunks: the records' block, index pages, headers.
  constexpr std::uint64_t kFew = 16;

  std::uint64_t misses = TSharedBlockCache::Process().Misses();
  a.AddToFirst(5);
  EXPECT_EQ(b.Sum(), base + 5);
  EXPECT_LE(TSharedBlockCache::Process().Misses() - misses, kFew);

  b.directory->StartTransaction(false);
  b.AddToFirst(1000);
  // (A read here also leaves a's own cache without the first block, which
  // a hit of it would give unchanged: hits test nothing.)
  EXPECT_EQ(a.Sum(), base + 5);
  misses = TSharedBlockCache::Process().Misses();
  b.directory->CommitTransaction(true, true, false);
  EXPECT_EQ(a.Sum(), base + 1005);
  EXPECT_LE(TSharedBlockCache::Process().Misses() - misses, kFew);

  misses = TSharedBlockCache::Process().Misses();
  a.directory->StartTransaction(false);
  a.AddToFirst(7);
  a.directory->RollbackTransaction(false);
  EXPECT_EQ(a.Sum(), base + 1005);
  EXPECT_EQ(b.Sum(), base + 1005);
  EXPECT_LE(TSharedBlockCache::Process().Misses() - misses, kFew);

  // Another process's commit after this process's own: once a session's
  // test has found it (here a lock), nothing carried over here stands for
  // its bytes.
  const std::string where = folder.Engine();
  const pid_t child = StartChild([&] {
    TDataEngine other;
    Configure(other);
    TReader w(other, where);
    w.directory->StartTransaction(false);
    w.AddToFirst(7);
    w.directory->CommitTransaction(true, true, false);
    return 0;
  });
  ASSERT_EQ(FinishChild(child), 0);
  a.cursor->SetToBegin();
  ASSERT_EQ(a.cursor->GetNextRecord(a.record.data()), 0);
  try {
    a.cursor->GetCurrentRecord(a.record.data(), true);
    a.cursor->CancelRecord();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYORRECDELETED);
  }
  EXPECT_EQ(b.Sum(), base + 1012);
  EXPECT_EQ(a.Sum(), base + 1012);
}

// Another process on the same folder: its running transaction is not
// seen here and its rollback changes nothing. Its commit is found by the
// first session of this process that tests for changes (a miss of the
// caches, a lock; reads the caches serve test nothing, as with a session's
// own cache), and every other session of the process then reads it at its
// next read.
TEST_F(CursorSharedCache, AnotherProcesssCommitIsReadAtTheNextRead) {
  int changed[2];
  int go[2];
  ASSERT_EQ(pipe(changed), 0);
  ASSERT_EQ(pipe(go), 0);
  const std::string where = folder.Engine();
  const pid_t child = StartChild([&] {
    if (!HeardStep(go[0])) return 2;
    TDataEngine engine;
    Configure(engine);
    TReader w(engine, where);
    w.directory->StartTransaction(false);
    w.AddToFirst(50);
    TellStep(changed[1]);
    if (!HeardStep(go[0])) return 3;
    w.directory->RollbackTransaction(false);
    w.directory->StartTransaction(false);
    w.AddToFirst(7);
    w.directory->CommitTransaction(true, true, false);
    TellStep(changed[1]);
    return 0;
  });
  TDataEngine engine;
  Configure(engine);
  TReader a(engine, where);
  TReader b(engine, where);
  ASSERT_EQ(a.Sum(), base);
  ASSERT_EQ(b.Sum(), base);
  TellStep(go[1]);
  ASSERT_TRUE(HeardStep(changed[0]));
  EXPECT_EQ(a.Sum(), base);
  TellStep(go[1]);
  ASSERT_TRUE(HeardStep(changed[0]));
  a.cursor->SetToBegin();
  ASSERT_EQ(a.cursor->GetNextRecord(a.record.data()), 0);
  // The lock finds the record changed since a read it.
  try {
    a.cursor->GetCurrentRecord(a.record.data(), true);
    ADD_FAILURE() << "the lock did not find the change";
    a.cursor->CancelRecord();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_KEYORRECDELETED);
  }
  EXPECT_EQ(b.Sum(), base + 7);
  EXPECT_EQ(a.Sum(), base + 7);
  EXPECT_EQ(FinishChild(child), 0);
}

// A cache far smaller than the table: scans by several sessions keep it
// within its budget and read every record right.
TEST_F(CursorSharedCache, ScansLargerThanTheCacheKeepItsBudget) {
  TDataEngine::SetSharedCacheMegabytes(1);
  TDataEngine engine;
  Configure(engine);
  TReader a(engine, folder.Engine());
  TReader b(engine, folder.Engine());
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(a.Sum(), base);
    EXPECT_LE(TSharedBlockCache::Process().HeldBytes(), TSharedBlockCache::Process().Budget());
    EXPECT_EQ(b.Sum(), base);
    EXPECT_LE(TSharedBlockCache::Process().HeldBytes(), TSharedBlockCache::Process().Budget());
  }
  EXPECT_GT(TSharedBlockCache::Process().HeldBytes(), 0);
}

}  // namespace cursor_shared_cache_test
}  // namespace
}  // namespace vortaq::testing
