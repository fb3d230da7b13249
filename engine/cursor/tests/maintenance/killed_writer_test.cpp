// A writer killed with SIGKILL at arbitrary points, many times over: what
// it leaves on disk either opens and verifies, or a repair makes it verify
// again. The writer is a child process with its own session; the parent
// holds nothing open while it runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "maintenance/maintenance_support.h"
#include "support/record_writes.h"
#include "testing/fuzz_replay.h"

namespace vortaq::testing {
namespace {

class KilledWriterTest : public MaintenanceFixture {
 protected:
  // Closes the test's own sessions, so that the child inherits no open
  // table and no lock file.
  void CloseSessions() {
    cursors.clear();
    for (TDataSession* s : sessions) engine->CloseDataSession(s);
    sessions.clear();
    session = nullptr;
    directory = nullptr;
  }
  void OpenSession() {
    session = NewSession();
    directory = session->OpenDataDirectory("Loja", folder.Engine(), false, false, false);
  }

  // The child: appends records with BLOBs through the cursor's writes
  // until it is killed.
  [[noreturn]] void Writer(const std::string& Table, int Round) {
    try {
      OpenSession();
      TDataCursor& c = Cursor(Table);
      c.OpenCursor();
      for (int i = 0;; ++i) {
        TRecordBytes record = NewRecord(c);
        PutText(c, record, 2, "R" + std::to_string(Round) + " " + std::to_string(i));
        PutBlobText(c, record, 4, std::string(static_cast<std::size_t>(100 + (i * 37) % 900), 'x'));
        c.AppendRecord(record.data());
        c.FreeAllBlobs(true, false);
      }
    } catch (...) {
    }
    _exit(3);
  }
};

TEST_F(KilledWriterTest, TableOpensOrIsRepairedAfterEveryKill) {
  const std::string t = "vitima";
  MakeCustomers(t, 3, true, 300);
  CloseSessions();
  TSequence random(20261212);
  int repaired = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) Writer(t, round);
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random.Below(60)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: " << status;

    OpenSession();
    bool opens = true;
    try {
      TDataCursor& c = Cursor(t);
      c.OpenCursor();
      c.CloseCursor(false);
    } catch (const EVORTAQEngineError&) {
      opens = false;
    }
    RepairOutcome v = Verify(t);
    if (!opens || !v.result) {
      ++repaired;
      Repair(t, {.verifyOnly = false});
      v = Verify(t);
    }
    EXPECT_TRUE(v.result) << v.Text();
    CloseSessions();
  }
  RecordProperty("repaired", repaired);
  // The writers got somewhere before they were killed.
  OpenSession();
  TDataCursor& c = Cursor(t);
  c.OpenCursor();
  EXPECT_GT(c.TotalRecordCount(), 3);
  c.CloseCursor(false);
}

}  // namespace
}  // namespace vortaq::testing
