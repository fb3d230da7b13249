// Record writes between processes: several processes, each with its own
// engine, session and files, write one shared table at once. Nothing of
// the parent's is open when it forks; each child ends with its result as
// its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "support/record_writes.h"
#include "support/table_definition.h"
#include "testing/temp_folder.h"

namespace vortaq::testing {
namespace {

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kNome = 2;
constexpr std::uint16_t kData = 3;

// One process's view of the database: an engine of its own that waits long
// for locks, a session and the directory.
struct TProcessDatabase {
  explicit TProcessDatabase(const std::string& Folder) {
    engine.Initialize("vortaq.lck");
    engine.SetReadLockRetries(60000);
    engine.SetReadLockWaitTime(1);
    engine.SetWriteLockRetries(60000);
    engine.SetWriteLockWaitTime(1);
    engine.SetTransLockRetries(60000);
    engine.SetTransLockWaitTime(1);
    session = engine.StartDataSession();
    session->SetLockRetries(255);
    session->SetLockWait(50);
    directory = session->OpenDataDirectory("Loja", Folder, false, false, false);
  }
  ~TProcessDatabase() { engine.CloseDataSession(session); }

  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// Runs Body in a child and returns the child's pid; the child's exit status
// is Body's result (100 when it raised).
pid_t StartChild(const std::function<int()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = Body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(code);
  }
  return pid;
}

int Finish(pid_t Child) {
  int status = 0;
  waitpid(Child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

class CursorWriteProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    TProcessDatabase db(folder.Engine());
    TTableDefinition t;
    t.AddField("Codigo", ftInteger, 0, fstAutoInc);
    t.AddField("Nome", ftString, 30).Required = 1;
    t.AddField("Data", ftDate);
    t.SetIndex(0, "", {kCodigo}, true);
    t.SetIndex(1, "PorNome", {kNome}, true).KeyCaseInsensitive = 1;
    t.SetIndex(2, "PorData", {kData});
    TDataCursor maker(*db.directory);
    maker.SetTableName("Itens");
    maker.SetExclusive(true);
    maker.CreateTable({}, false, t.FieldCount(), t.FieldList(), 2, t.IndexList(), false);
  }

  TempFolder folder;
};

// Four processes append 10,000 records each at once: every record lands,
// with an ID and a code of its own, and every key is in every index.
TEST_F(CursorWriteProcesses, ConcurrentAppendersLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kAppends = 10000;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    children.push_back(StartChild([&, k] {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);
      TProcessDatabase db(folder.Engine());
      TDataCursor cursor(*db.directory);
      cursor.SetTableName("Itens");
      cursor.OpenCursor();
      for (int i = 0; i < kAppends; ++i) {
        TRecordBytes record = NewRecord(cursor);
        PutText(cursor, record, kNome, "p" + std::to_string(k) + "-" + std::to_string(i));
        PutInteger(cursor, record, kData, 45000 + i % 365);
        cursor.AppendRecord(record.data());
      }
      return 0;
    }));
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (pid_t child : children) EXPECT_EQ(Finish(child), 0);

  TProcessDatabase db(folder.Engine());
  TDataCursor c(*db.directory);
  c.SetTableName("Itens");
  c.OpenCursor();
  constexpr int kTotal = kProcesses * kAppends;
  ASSERT_EQ(c.TotalRecordCount(), kTotal);
  ASSERT_EQ(c.PhysicalRecordsUsed(), kTotal);
  std::set<std::int32_t> ids;
  std::set<std::int32_t> codes;
  std::set<std::string> names;
  int missingKeys = 0;
  for (std::int32_t n = 1; n <= kTotal; ++n) {
    TRecord* slot = nullptr;
    while (!c.GetRecord(n, false, true, kDirectionNone, slot)) {
    }
    TRecordBytes record(slot->Buffer(), slot->Buffer() + c.RecordSize());
    c.PutRecord(slot);
    ASSERT_EQ(GetRecordStatus(record.data()), kRecordInUse) << n;
    ids.insert(GetRecordID(record.data()));
    codes.insert(GetInteger(c, record, kCodigo));
    std::string name(31, '\0');
    bool blank = false;
    c.GetField(kNome, record.data(), name.data(), blank);
    names.insert(name.c_str());
    for (std::uint8_t pos = 0; pos <= 2; ++pos) {
      if (!HasKey(c, record, pos)) ++missingKeys;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kTotal));
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kTotal));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kTotal));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kTotal);
  EXPECT_EQ(missingKeys, 0);
  EXPECT_EQ(c.LastRecordID(), kTotal);
  EXPECT_EQ(c.LastAutoIncID(), kTotal);
}

}  // namespace
}  // namespace vortaq::testing
