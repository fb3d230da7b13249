// Sessions reading one table through the process's shared block cache, as
// a server's sessions do: each session keeps only a few blocks of its
// own, the rest comes from the shared cache. What one session commits,
// here or in another process, the others read at their next read; what a
// transaction has not committed, only its own session sees; a rollback
// drops it; and a scan larger than the cache keeps it within its budget.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/buffers/shared_block_cache.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_table.h"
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
  void AddToFirst(std::int32_t Delta) { AddTo(1, Delta); }

  // Adds Delta to the Valor of the Nth record (from 1) of the primary order.
  void AddTo(int Nth, std::int32_t Delta) {
    cursor->SetToBegin();
    for (int i = 0; i < Nth; ++i) ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    PutInteger(*cursor, record, kValor, GetInteger(*cursor, record, kValor) + Delta);
    cursor->ModifyRecord(record.data());
  }

  // Every record's Valor in the primary order, after a change test.
  std::vector<std::int32_t> Values() {
    cursor->Refresh();
    std::vector<std::int32_t> values;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) values.push_back(GetInteger(*cursor, record, kValor));
    return values;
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
  void TearDown() override {
    TSharedBlockCache::Process().SetBudget(TSharedBlockCache::kProcessBudget);
  }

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

// Embedded engines as workstations run them: the engine's own table
// caches and the process's shared cache as it starts. Writers in other
// processes commit while this one reads; one is killed in the middle of
// its work. What this process reads, from the caches it filled before and
// from the disk, is always a committed state: each writer's record has
// grown by the commits it reported (the killed one's by one more at most,
// the commit it was in), nothing else changed, and a new process opens
// the table and reads the same.
TEST_F(CursorSharedCache, KilledWriterLeavesCommittedStateToEmbeddedReaders) {
  TSharedBlockCache::Process().SetBudget(TSharedBlockCache::kProcessBudget);
  TSharedBlockCache::Process().Clear();
  constexpr int kWriters = 3;
  constexpr int kCommits = 12;
  constexpr int kKilledAfter = 5;
  const std::string where = folder.Engine();
  const auto embedded = [](TDataEngine& Engine) {
    Engine.Initialize("vortaq.lck");
    Engine.SetReadLockRetries(60000);
    Engine.SetReadLockWaitTime(1);
    Engine.SetWriteLockRetries(60000);
    Engine.SetWriteLockWaitTime(1);
    Engine.SetTransLockRetries(60000);
    Engine.SetTransLockWaitTime(1);
  };
  TDataEngine engine;
  embedded(engine);
  TReader a(engine, where);
  const std::vector<std::int32_t> start = a.Values();
  ASSERT_EQ(start.size(), static_cast<std::size_t>(kRows));
  ASSERT_GT(TSharedBlockCache::Process().HeldBytes(), 0) << "the shared cache is on by default";

  std::vector<pid_t> writers;
  std::vector<int> heard(kWriters, 0);
  std::vector<int> pipes(kWriters, -1);
  for (int w = 0; w < kWriters; ++w) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    writers.push_back(StartChild([&, w, fds] {
      close(fds[0]);
      TDataEngine other;
      embedded(other);
      TReader writer(other, where);
      // The first one commits until it is killed (or five minutes have
      // gone: only a lost test gets that far).
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
      for (int i = 0; w == 0 ? std::chrono::steady_clock::now() < end : i < kCommits; ++i) {
        writer.directory->StartTransaction(false);
        writer.AddTo(w + 1, 1);
        writer.directory->CommitTransaction(true, true, false);
        TellStep(fds[1]);
      }
      return 0;
    }));
    close(fds[1]);
    pipes[static_cast<std::size_t>(w)] = fds[0];
  }
  // Each reading here sees every record at most where its writer may have
  // reached and never below an earlier reading.
  std::vector<std::int32_t> last = start;
  const auto check = [&](const std::vector<std::int32_t>& Now, bool Final) {
    ASSERT_EQ(Now.size(), start.size());
    for (std::size_t r = 0; r < Now.size(); ++r) {
      const std::int32_t grown = Now[r] - start[r];
      if (r < static_cast<std::size_t>(kWriters)) {
        EXPECT_GE(Now[r], last[r]) << "record " << r + 1 << " went back";
        if (r > 0) {
          EXPECT_LE(grown, kCommits) << "record " << r + 1;
        }
        if (Final) {
          const int reported = heard[r];
          if (r == 0) {
            EXPECT_TRUE(grown == reported || grown == reported + 1)
                << "the killed writer reported " << reported << " commits; read " << grown;
          } else {
            EXPECT_EQ(grown, kCommits) << "record " << r + 1;
          }
        }
      } else {
        ASSERT_EQ(grown, 0) << "record " << r + 1 << " changed";
      }
    }
    last = Now;
  };
  // The others run to their end; then the first writer, alone, is killed
  // once it has reported kKilledAfter commits, inside a later one or
  // between two, and what it reported before it died is read to the
  // pipe's end. No other writer comes after it to settle what it left.
  // The deadline bounds the wait for living writers only: once the first
  // is dead its pipe ends, however many commits it had reported while
  // the others ran (many, on a loaded machine), and those are read without
  // a check each, as they tell nothing new.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  bool killed = false;
  for (const int w : {1, 2, 0}) {
    const auto at = static_cast<std::size_t>(w);
    while ((w == 0 || heard[at] < kCommits) &&
           (killed || std::chrono::steady_clock::now() < deadline) && HeardStep(pipes[at])) {
      ++heard[at];
      if (w == 0 && heard[at] == kKilledAfter) {
        ASSERT_EQ(kill(writers[0], SIGKILL), 0);
        EXPECT_EQ(FinishChild(writers[0]), 100 + SIGKILL);
        killed = true;
      }
      if (heard[at] % 3 == 0 && !killed) check(a.Values(), false);
    }
  }
  for (int w = 1; w < kWriters; ++w) EXPECT_EQ(FinishChild(writers[static_cast<std::size_t>(w)]), 0);
  for (const int fd : pipes) close(fd);
  ASSERT_GE(heard[0], kKilledAfter);
  ASSERT_EQ(heard[1], kCommits);
  ASSERT_EQ(heard[2], kCommits);

  // A new process opens the table first: what the killed writer left in
  // the middle of its commit is settled there, present or not.
  const pid_t settler = StartChild([&] {
    TDataEngine other;
    embedded(other);
    TReader c(other, where);
    return c.Values().size() == static_cast<std::size_t>(kRows) ? 0 : 1;
  });
  ASSERT_EQ(FinishChild(settler), 0);
  // This session, its caches full of what it read before, then a session
  // of a new engine of this process and another new process.
  const std::vector<std::int32_t> seen = a.Values();
  check(seen, true);
  {
    TDataEngine fresh;
    embedded(fresh);
    TReader b(fresh, where);
    EXPECT_EQ(b.Values(), seen);
  }
  const pid_t opener = StartChild([&] {
    TDataEngine other;
    embedded(other);
    TReader c(other, where);
    const std::vector<std::int32_t> values = c.Values();
    if (values.size() != seen.size()) return 1;
    // The first record that differs and by how much.
    for (std::size_t r = 0; r < values.size(); ++r)
      if (values[r] != seen[r]) return 10 + static_cast<int>(r) * 10 + (values[r] - seen[r]);
    return 0;
  });
  EXPECT_EQ(FinishChild(opener), 0) << "a new process read another state";
}

// A table whose index "PorValor" points all over it (Valor is a
// permutation of the rows), plain or enciphered, for walks along it.
constexpr int kWalkRows = 1200;
constexpr const char* kWalkPassword = "segredo";

void MakeWalkTable(const std::string& Folder, const std::string& Name, bool Encrypted) {
  TDataEngine engine;
  Configure(engine);
  TDataSession* session = engine.StartDataSession();
  if (Encrypted) session->AddPassword(kWalkPassword);
  TDataDirectory* directory = session->OpenDataDirectory("Loja", Folder, false, false, false);
  {
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 40);
    t.AddField("Valor", ftInteger);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorValor", {kValor});
    TCreateTableParams params;
    params.Encrypted = Encrypted;
    if (Encrypted) params.Password = kWalkPassword;
    TDataCursor maker(*directory);
    maker.SetTableName(Name);
    maker.SetExclusive(true);
    maker.CreateTable(params, false, t.FieldCount(), t.FieldList(), 1, t.IndexList(), false);
  }
  {
    TDataCursor c(*directory);
    c.SetTableName(Name);
    c.OpenCursor();
    for (int i = 0; i < kWalkRows; ++i) {
      TRecordBytes record = NewRecord(c);
      PutText(c, record, kNome, "Nome " + std::to_string(i));
      PutInteger(c, record, kValor, static_cast<std::int32_t>(std::int64_t{i} * 7919 % kWalkRows));
      c.AppendRecord(record.data());
    }
  }
  engine.CloseDataSession(session);
}

// A session with a cursor along PorValor.
struct TWalker {
  TWalker(TDataEngine& Engine, const std::string& Folder, const std::string& Name, bool Encrypted)
      : engine(Engine), session(Engine.StartDataSession()) {
    if (Encrypted) session->AddPassword(kWalkPassword);
    directory = session->OpenDataDirectory("Loja", Folder, false, false, false);
    cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(Name);
    cursor->OpenCursor();
    cursor->SelectIndex(1);
    record.resize(cursor->RecordSize());
  }
  ~TWalker() {
    cursor.reset();
    engine.CloseDataSession(session);
  }

  // What the current record shows, its prefix (status, number) included.
  std::string Shown() {
    std::string name(41, '\0');
    bool blank = false;
    cursor->GetField(kNome, record.data(), name.data(), blank);
    return std::to_string(GetInteger(*cursor, record, kCodigo)) + "/" +
           std::to_string(GetInteger(*cursor, record, kValor)) + "/" + name.c_str() + "/" +
           std::to_string(GetRecordNo(record.data())) + "/" +
           std::to_string(GetRecordStatus(record.data()));
  }
  // Steps records along the index (from the start when From is true),
  // backward when Steps is negative, each one's Shown into Log.
  void Walk(int Steps, bool From, std::vector<std::string>& Log) {
    if (From) {
      if (Steps > 0) cursor->SetToBegin();
      else cursor->SetToEnd();
    }
    for (int i = 0; i < std::abs(Steps); ++i) {
      const std::uint16_t result =
          Steps > 0 ? cursor->GetNextRecord(record.data()) : cursor->GetPriorRecord(record.data());
      if (result != 0) {
        Log.push_back("end " + std::to_string(result));
        return;
      }
      Log.push_back(Shown());
    }
  }
  // Renames the Nth record (from 1) along the index.
  void Rename(int Nth, const std::string& Name) {
    cursor->SetToBegin();
    for (int i = 0; i < Nth; ++i) ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    PutText(*cursor, record, kNome, Name);
    cursor->ModifyRecord(record.data());
  }

  TDataEngine& engine;
  TDataSession* session;
  TDataDirectory* directory = nullptr;
  std::unique_ptr<TDataCursor> cursor;
  TRecordBytes record;
};

// Whether a read from From on showed the name Name.
bool Saw(const std::vector<std::string>& Log, std::size_t From, const std::string& Name) {
  for (std::size_t i = From; i < Log.size(); ++i) {
    if (Log[i].find("/" + Name + "/") != std::string::npos) return true;
  }
  return false;
}

// One walker's reads along the index while others write: another session
// of this process, the walker's own transaction (and its rollback),
// another process (seen after a change test). Returns every read.
// Past: whether the reads past the table cache are on, which a walk over
// records the shared cache holds shows by evicting (almost) nothing.
std::vector<std::string> WalkWhileOthersWrite(const std::string& Folder, const std::string& Name,
                                              bool Encrypted, bool Past) {
  std::vector<std::string> log;
  TDataEngine engine;
  Configure(engine);
  TWalker a(engine, Folder, Name, Encrypted);
  TWalker b(engine, Folder, Name, Encrypted);
  a.Walk(kWalkRows + 1, true, log);
  const TDataFile& file = a.cursor->DataTable()->DataFile();
  const std::int64_t evictions = file.EvictionSteps();
  a.Walk(-(kWalkRows + 1), true, log);
  const std::int64_t evicted = file.EvictionSteps() - evictions;
  if (Past) {
    EXPECT_LT(evicted, kWalkRows / 10) << "the walk went through the table cache";
  } else {
    EXPECT_GT(evicted, kWalkRows / 2) << "the walk did not go through the table cache";
  }
  a.Walk(kWalkRows / 2, true, log);
  b.Rename(kWalkRows / 2 + 10, "de b");
  std::size_t from = log.size();
  a.Walk(kWalkRows, false, log);
  EXPECT_TRUE(Saw(log, from, "de b")) << "the walk did not read the other session's change ahead of it";

  a.directory->StartTransaction(false);
  a.Rename(100, "da transacao");
  from = log.size();
  a.Walk(kWalkRows + 1, true, log);
  EXPECT_TRUE(Saw(log, from, "da transacao")) << "the walk missed its own transaction's change";
  from = log.size();
  b.Walk(kWalkRows + 1, true, log);
  EXPECT_FALSE(Saw(log, from, "da transacao")) << "another session read an uncommitted change";
  a.directory->RollbackTransaction(false);
  from = log.size();
  a.Walk(-(kWalkRows + 1), true, log);
  EXPECT_FALSE(Saw(log, from, "da transacao")) << "the walk read a change rolled back";

  a.Walk(kWalkRows / 3, true, log);
  const pid_t child = StartChild([&] {
    TDataEngine other;
    Configure(other);
    TWalker w(other, Folder, Name, Encrypted);
    w.Rename(kWalkRows / 3 + 5, "de outro processo");
    return 0;
  });
  EXPECT_EQ(FinishChild(child), 0);
  a.cursor->Refresh();
  from = log.size();
  a.Walk(kWalkRows, false, log);
  EXPECT_TRUE(Saw(log, from, "de outro processo"))
      << "the walk did not read another process's commit after a change test";
  b.Walk(-(kWalkRows + 1), true, log);
  return log;
}

// Walks along an index whose keys point all over the table read each
// record as the table cache would give it, with the reads past that cache
// on and off (and past it with the shared cache's chunks brought near once
// per chunk or per record): the same records, bytes and ends, whoever
// wrote in between, for a plain and an enciphered table.
TEST_F(CursorSharedCache, IndexWalksReadPastTheTableCacheAsThroughIt) {
  struct Way {
    bool past;
    bool oncePerChunk;
  };
  for (const bool encrypted : {false, true}) {
    std::vector<std::string> seen[3];
    int n = 0;
    for (const Way way : {Way{false, true}, Way{true, true}, Way{true, false}}) {
      const std::string name = std::string("Passos") + (encrypted ? "C" : "P") + std::to_string(n);
      MakeWalkTable(folder.Engine(), name, encrypted);
      SetReadsPastCache(way.past);
      SetPrefetchOncePerChunk(way.oncePerChunk);
      seen[n++] = WalkWhileOthersWrite(folder.Engine(), name, encrypted, way.past);
      SetReadsPastCache(true);
      SetPrefetchOncePerChunk(true);
    }
    for (int way = 1; way < 3; ++way) {
      ASSERT_EQ(seen[0].size(), seen[way].size()) << "encrypted " << encrypted << ", way " << way;
      for (std::size_t i = 0; i < seen[0].size(); ++i) {
        ASSERT_EQ(seen[0][i], seen[way][i])
            << "read " << i << ", encrypted " << encrypted << ", way " << way;
      }
    }
  }
}

}  // namespace cursor_shared_cache_test
}  // namespace
}  // namespace vortaq::testing
