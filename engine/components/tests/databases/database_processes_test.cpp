// A transaction of a database component seen from another process: two
// workstations on one database folder, each a process with its own engine
// through the components.
//   - A starts a transaction and writes rows; B's write to the same table
//     waits until A commits (the timestamps of both show it), and both
//     processes' rows are there afterwards.
//   - The same with A killed (SIGKILL) inside its transaction: B goes on,
//     and nothing of A's uncommitted rows is ever seen.
// The parent is B; A is a forked child that starts with nothing of the
// parent's open (the engine inactive), and tells the parent where it is
// through a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/sessions/vortaq_session.h"
#include "support/database_support.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace database_processes_test {

using testing::IntegerColumn;
using testing::MonotonicNow;
using testing::RunSql;
using ::vortaq::testing::TempFolder;

// A's rows are 1 to 5, B's 101 to 105.
const std::vector<std::int32_t> kRowsOfA{1, 2, 3, 4, 5};
const std::vector<std::int32_t> kRowsOfB{101, 102, 103, 104, 105};

class DatabaseProcesses : public testing::UnitTest {
 protected:
  void SetUp() override {
    testing::UnitTest::SetUp();
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    ASSERT_EQ(pipe(channel), 0);
    {
      TVORTAQDatabase database(nullptr);
      Place(database);
      RunSql(*database.Handle(), "CREATE TABLE os (n INTEGER, PRIMARY KEY (n))");
    }
    // Nothing of this process may be open when A forks.
    Engine().SetActive(false);
  }

  void TearDown() override {
    for (int end : channel)
      if (end >= 0) close(end);
    testing::UnitTest::TearDown();
  }

  // The database component of a workstation on the shared folder, open.
  void Place(TVORTAQDatabase& Database) {
    GetDefaultSession()->SetPrivateDir(privateFolder.System());
    Database.SetDatabaseName("Loja");
    Database.SetDirectory(folder.System());
    Database.Open();
  }

  // A: a transaction with its rows written, then the start time of the
  // commit sent to the parent, or, when KeepOpen, nothing more (it waits
  // to be killed).
  int StartA(bool KeepOpen, int CommitAfterMs) {
    const int child = testing::StartChild([this, KeepOpen, CommitAfterMs] {
      TVORTAQDatabase database(nullptr);
      Place(database);
      database.StartTransaction();
      for (std::int32_t n : kRowsOfA)
        RunSql(*database.Handle(), "INSERT INTO os VALUES (" + std::to_string(n) + ")");
      const std::int64_t started = MonotonicNow();
      if (write(channel[1], &started, sizeof started) != sizeof started) return 3;
      if (KeepOpen) {
        for (;;) pause();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(CommitAfterMs));
      const std::int64_t committing = MonotonicNow();
      database.Commit(true);
      if (write(channel[1], &committing, sizeof committing) != sizeof committing) return 3;
      return 0;
    });
    // Only A writes: should it die early, the parent's reads end instead of
    // waiting for ever.
    close(channel[1]);
    channel[1] = -1;
    return child;
  }

  std::int64_t Receive() {
    std::int64_t value = 0;
    EXPECT_EQ(read(channel[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
    return value;
  }

  // B writes its rows outside any transaction; the times it started and
  // finished.
  std::pair<std::int64_t, std::int64_t> WriteB(TVORTAQDatabase& Database) {
    const std::int64_t started = MonotonicNow();
    for (std::int32_t n : kRowsOfB)
      RunSql(*Database.Handle(), "INSERT INTO os VALUES (" + std::to_string(n) + ")");
    return {started, MonotonicNow()};
  }

  TempFolder folder;
  TempFolder privateFolder;
  int channel[2] = {-1, -1};
};

TEST_F(DatabaseProcesses, AWriteWaitsForAnotherProcesssCommitAndKeepsBothRows) {
  const int a = StartA(false, 600);
  const std::int64_t aWrote = Receive();
  TVORTAQDatabase database(nullptr);
  Place(database);
  const auto [bStarted, bFinished] = WriteB(database);
  const std::int64_t aCommitting = Receive();
  ASSERT_EQ(testing::FinishChild(a), 0);
  // B began while A's transaction ran, and finished only after A began to
  // commit, having waited for it.
  EXPECT_LT(aWrote, bStarted);
  EXPECT_LT(bStarted, aCommitting);
  EXPECT_GT(bFinished, aCommitting);
  std::vector<std::int32_t> both = kRowsOfA;
  both.insert(both.end(), kRowsOfB.begin(), kRowsOfB.end());
  EXPECT_EQ(IntegerColumn(*database.Handle(), "os", 1), both);
  database.Close();
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");
}

TEST_F(DatabaseProcesses, AProcessKilledInItsTransactionLeavesNothingOfItAndBGoesOn) {
  const int a = StartA(true, 0);
  Receive();
  TVORTAQDatabase database(nullptr);
  Place(database);
  std::int64_t killed = 0;
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    killed = MonotonicNow();
    kill(a, SIGKILL);
  });
  const auto [bStarted, bFinished] = WriteB(database);
  killer.join();
  EXPECT_EQ(testing::FinishChild(a), 100 + SIGKILL);
  EXPECT_LT(bStarted, killed);
  EXPECT_GT(bFinished, killed);
  EXPECT_EQ(IntegerColumn(*database.Handle(), "os", 1), kRowsOfB);
  // A fresh look, as another workstation would have it.
  database.Close();
  database.Open();
  EXPECT_EQ(IntegerColumn(*database.Handle(), "os", 1), kRowsOfB);
  database.StartTransaction();
  RunSql(*database.Handle(), "INSERT INTO os VALUES (1)");
  database.Commit(true);
  database.Close();
  EXPECT_EQ(testing::FolderLockedBy(folder.Engine()), "");
}

}  // namespace database_processes_test
}  // namespace
}  // namespace vortaq::components
