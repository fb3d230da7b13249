// Editing through datasets of two processes on one database folder, each
// with its own engine (the parent is B, A a forked child that starts with
// nothing of the parent's open):
//   - pessimistic: A's edit holds the record lock, B's edit fails with
//     10258 after its session's retries, and goes through once A cancels;
//   - optimistic: A edits, B edits and posts, A's post fails with 8708;
//   - a killed editor's lock goes with it;
//   - BLOB bytes written through the stream by one process read back the
//     same in the other.
// The processes talk through two pipes, one byte or number at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "components/datasets/vortaq_blob_stream.h"
#include "components/sessions/vortaq_session.h"
#include "support/database_support.h"
#include "support/table_dataset.h"
#include "support/unit_fixture.h"
#include "testing/temp_folder.h"

namespace vortaq::components {
namespace {
namespace dataset_processes_test {

using testing::EngineErrorOf;
using testing::TTableDataSet;
using ::vortaq::testing::TempFolder;

class DataSetProcesses : public testing::UnitTest {
 protected:
  void SetUp() override {
    testing::UnitTest::SetUp();
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(privateFolder.ok());
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    {
      TVORTAQDatabase setup(nullptr);
      GetDefaultSession()->SetPrivateDir(privateFolder.System());
      setup.SetDatabaseName("Loja");
      setup.SetDirectory(folder.System());
      setup.Open();
      testing::RunSql(*setup.Handle(),
                      "CREATE TABLE os (n INTEGER, nome VARCHAR(20), foto BLOB, PRIMARY KEY (n))");
      testing::RunSql(*setup.Handle(), "INSERT INTO os (n, nome) VALUES (1, 'um')");
      testing::RunSql(*setup.Handle(), "INSERT INTO os (n, nome) VALUES (2, 'dois')");
    }
    // Nothing of this process may be open when A forks.
    Engine().SetActive(false);
  }

  void TearDown() override {
    table.reset();
    database.reset();
    for (int* ends : {toParent, toChild})
      for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) close(ends[i]);
    testing::UnitTest::TearDown();
  }

  // This process's workstation: the default session with the lock
  // settings, the database and a dataset on os, open.
  TTableDataSet& Place(TLockProtocol Protocol, std::uint8_t Retries = 15,
                       std::uint16_t WaitMs = 100) {
    TVORTAQSession& session = *GetDefaultSession();
    session.SetPrivateDir(privateFolder.System());
    session.SetLockProtocol(Protocol);
    session.SetLockRetryCount(Retries);
    session.SetLockWaitTime(WaitMs);
    database = std::make_unique<TVORTAQDatabase>(nullptr);
    database->SetDatabaseName("Loja");
    database->SetDirectory(folder.System());
    database->Open();
    table = std::make_unique<TTableDataSet>();
    table->SetDatabaseName("Loja");
    table->TableName = "os";
    table->Open();
    return *table;
  }

  // A's side of the pipes; false when the other end is gone.
  bool Send(int Fd, std::int32_t Value) {
    return write(Fd, &Value, sizeof Value) == static_cast<ssize_t>(sizeof Value);
  }
  std::int32_t Receive(int Fd) {
    std::int32_t value = -1;
    if (read(Fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return -1;
    return value;
  }
  // After the fork the parent keeps the ends it uses.
  void ParentEnds() {
    close(toParent[1]);
    toParent[1] = -1;
    close(toChild[0]);
    toChild[0] = -1;
  }

  TempFolder folder;
  TempFolder privateFolder;
  int toParent[2] = {-1, -1};
  int toChild[2] = {-1, -1};
  std::unique_ptr<TVORTAQDatabase> database;
  std::unique_ptr<TTableDataSet> table;
};

TEST_F(DataSetProcesses, PessimisticEditWaitsForTheOtherProcesssCancel) {
  const pid_t a = testing::StartChild([this] {
    TTableDataSet& mine = Place(lpPessimistic);
    mine.Edit();
    if (!Send(toParent[1], 1)) return 2;
    if (Receive(toChild[0]) != 'c') return 3;
    mine.Cancel();
    if (!Send(toParent[1], 2)) return 2;
    return Receive(toChild[0]) == 'q' ? 0 : 4;
  });
  ParentEnds();
  ASSERT_EQ(Receive(toParent[0]), 1);
  TTableDataSet& mine = Place(lpPessimistic, 3, 50);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), 10258);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_EQ(mine.State(), db::dsBrowse);
  ASSERT_TRUE(Send(toChild[1], 'c'));
  ASSERT_EQ(Receive(toParent[0]), 2);
  mine.Edit();
  mine.FieldByName("nome")->SetAsString("de B");
  mine.Post();
  ASSERT_TRUE(Send(toChild[1], 'q'));
  EXPECT_EQ(testing::FinishChild(a), 0);
  mine.Refresh();
  EXPECT_EQ(mine.FieldByName("nome")->AsString(), "de B");
}

TEST_F(DataSetProcesses, OptimisticPostAfterTheOtherProcesssPostFails) {
  const pid_t a = testing::StartChild([this] {
    TTableDataSet& mine = Place(lpOptimistic);
    mine.Edit();
    mine.FieldByName("nome")->SetAsString("de A");
    if (!Send(toParent[1], 1)) return 2;
    if (Receive(toChild[0]) != 'p') return 3;
    const std::uint16_t code = EngineErrorOf([&] { mine.Post(); });
    const bool stillEditing = mine.State() == db::dsEdit;
    mine.Cancel();
    return Send(toParent[1], stillEditing ? code : 0) ? 0 : 2;
  });
  ParentEnds();
  ASSERT_EQ(Receive(toParent[0]), 1);
  TTableDataSet& mine = Place(lpOptimistic);
  mine.Edit();
  mine.FieldByName("nome")->SetAsString("de B");
  mine.Post();
  ASSERT_TRUE(Send(toChild[1], 'p'));
  EXPECT_EQ(Receive(toParent[0]), 8708);
  EXPECT_EQ(testing::FinishChild(a), 0);
  mine.Refresh();
  EXPECT_EQ(mine.FieldByName("nome")->AsString(), "de B");
}

TEST_F(DataSetProcesses, AKilledEditorReleasesItsLock) {
  const pid_t a = testing::StartChild([this] {
    TTableDataSet& mine = Place(lpPessimistic);
    mine.Edit();
    if (!Send(toParent[1], 1)) return 2;
    for (;;) pause();
  });
  ParentEnds();
  ASSERT_EQ(Receive(toParent[0]), 1);
  TTableDataSet& mine = Place(lpPessimistic, 2, 20);
  EXPECT_EQ(EngineErrorOf([&] { mine.Edit(); }), 10258);
  kill(a, SIGKILL);
  EXPECT_EQ(testing::FinishChild(a), 100 + SIGKILL);
  mine.Edit();
  mine.FieldByName("nome")->SetAsString("depois");
  mine.Post();
  EXPECT_EQ(mine.FieldByName("nome")->AsString(), "depois");
}

// Bytes of every value, in a length that spans many BLOB blocks.
std::string SomeBytes(std::uint32_t Seed, std::size_t Length) {
  std::mt19937 random(Seed);
  std::string bytes(Length, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST_F(DataSetProcesses, BlobBytesReadBackTheSameInAnotherProcess) {
  const std::string fromB = SomeBytes(7, 200000);
  const std::string fromA = SomeBytes(8, 70001);
  {
    TTableDataSet& mine = Place(lpPessimistic);
    mine.Edit();
    {
      auto stream = mine.CreateBlobStream(mine.FieldByName("foto"), db::bmWrite);
      // In pieces, as a photo is loaded.
      for (std::size_t at = 0; at < fromB.size(); at += 65536)
        ASSERT_EQ(stream->Write(fromB.data() + at,
                                static_cast<std::int64_t>(std::min<std::size_t>(65536, fromB.size() - at))),
                  static_cast<std::int64_t>(std::min<std::size_t>(65536, fromB.size() - at)));
    }
    mine.Post();
    table.reset();
    database.reset();
    Engine().SetActive(false);
  }
  // A reads B's BLOB of row 1 and writes its own into row 2.
  const pid_t a = testing::StartChild([this, &fromB, &fromA] {
    TTableDataSet& mine = Place(lpPessimistic);
    std::vector<std::uint8_t> read;
    const std::int32_t size = mine.GetBlobFieldData(mine.FieldByName("foto")->FieldNo(), read);
    if (size != static_cast<std::int32_t>(fromB.size())) return 2;
    if (std::string(read.begin(), read.end()) != fromB) return 3;
    mine.Next();
    mine.Edit();
    dynamic_cast<db::TBlobField*>(mine.FieldByName("foto"))->SetAsBytes(fromA);
    mine.Post();
    return 0;
  });
  EXPECT_EQ(testing::FinishChild(a), 0);
  TTableDataSet& mine = Place(lpPessimistic);
  mine.Next();
  EXPECT_EQ(mine.FieldByName("n")->AsInteger(), 2);
  EXPECT_TRUE(dynamic_cast<db::TBlobField*>(mine.FieldByName("foto"))->AsBytes() == fromA);
}

}  // namespace dataset_processes_test
}  // namespace
}  // namespace vortaq::components
