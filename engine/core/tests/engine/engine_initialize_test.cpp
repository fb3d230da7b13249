/*
 * Checks what a TDataEngine sets up in Initialize and gives up in Reset: lock positions, custom
 * functions, registered files and the server object. The layout tests compare the positions with
 * fixed numbers, then take real locks on a lock file and probe the bytes around them from a second
 * process. The other tests install a callback or a server factory before Initialize and count what
 * exists before and after Reset. The factory lives outside the engine, so a fixture installs and
 * removes it.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/engine/data_engine.h"
#include "core/engine/data_server.h"
#include "core/engine/lock_layout.h"
#include "core/files/engine_file.h"
#include "core/hooks/custom_functions.h"
#include "files/files_test_support.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace engine_initialize_test {

using testing::OtherProcessCanLock;
using testing::TempFolder;

struct LayoutCase {
  const char* field;
  std::int64_t normal, large;
  std::int64_t (TDataEngine::*get)() const;
};

constexpr std::int64_t kTop63 = INT64_MAX;

// The positions hang together, so a change to one range moves those below it. In normal mode
// 4294967295 - 65535 = 4294901760 is TransLockByte, 4096 less is ReadLockByte at 4294897664, and
// 4294967295 - 200000000 = 4094967295 is SemaphoreLockByte. TransWriteLockRange is 4096 * 65535 =
// 268431360, one read/write range for each of 4096 tables.
const LayoutCase kLayout[] = {
    {"MaximumFileSize", 4000000000, 128000000000, &TDataEngine::MaximumFileSize},
    {"FileLockByte", 4294967295, kTop63, &TDataEngine::FileLockByte},
    {"RecordLockByte", 4294967295, kTop63, &TDataEngine::RecordLockByte},
    {"FileLockRange", 65535, 65535, &TDataEngine::FileLockRange},
    {"TransLockRange", 4096, 4096, &TDataEngine::TransLockRange},
    {"ReadLockRange", 65535, 65535, &TDataEngine::ReadLockRange},
    {"WriteLockRange", 65535, 65535, &TDataEngine::WriteLockRange},
    {"TransWriteLockRange", 268431360, 268431360, &TDataEngine::TransWriteLockRange},
    {"RecordLockRange", 200000000, 1000000000, &TDataEngine::RecordLockRange},
    {"TransLockByte", 4294901760, kTop63 - 65535, &TDataEngine::TransLockByte},
    {"ReadLockByte", 4294897664, kTop63 - 65535 - 4096, &TDataEngine::ReadLockByte},
    {"WriteLockByte", 4294897664, kTop63 - 65535 - 4096, &TDataEngine::WriteLockByte},
    {"TransWriteLockByte", 4294897664, kTop63 - 65535 - 4096, &TDataEngine::TransWriteLockByte},
    {"SemaphoreLockByte", 4094967295, kTop63 - 1000000000, &TDataEngine::SemaphoreLockByte},
    {"SemaphoreLockRange", 1024, 1024, &TDataEngine::SemaphoreLockRange},
};

TEST(EngineInitialize, LockLayoutOfBothFileModes) {
  for (const bool large : {false, true}) {
    TDataEngine engine;
    engine.SetLargeFileSupport(large);
    engine.Initialize("vortaq.lck");
    EXPECT_TRUE(engine.Initialized());
    EXPECT_FALSE(engine.IsWindows95());
    EXPECT_EQ(engine.MaximumNumRecords(), large ? 1000000000 : 200000000);
    for (const LayoutCase& c : kLayout) {
      // The parentheses around engine.*c.get are required, since a call binds tighter than .*
      // does.
      EXPECT_EQ((engine.*c.get)(), large ? c.large : c.normal) << c.field << " large " << large;
    }
  }
}

TEST(EngineInitialize, WhereRecordsTablesAndSemaphoresLock) {
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  // Records: record 1 just below the top, record 200000000 the lowest
  // record byte, semaphore 1 just below that.
  EXPECT_EQ(engine.RecordLockByte() - 1, 4294967294);
  EXPECT_EQ(engine.RecordLockByte() - engine.MaximumNumRecords(), 4294967295 - 200000000);
  EXPECT_EQ(engine.SemaphoreLockByte() - 1, 4294967295 - 200000000 - 1);
  // Tables: table 1 takes the range just below ReadLockByte and the byte
  // just below TransLockByte; table 4096 the lowest range and byte.
  EXPECT_EQ(engine.ReadLockByte() - 1 * engine.ReadLockRange(), engine.ReadLockByte() - 65535);
  // Holds because 4096 * 65535 is 268431360: the table ranges fill the database-wide range without
  // a gap, so one lock over it meets a lock held on whichever table.
  EXPECT_EQ(engine.ReadLockByte() - 4096 * engine.ReadLockRange(),
            engine.ReadLockByte() - engine.TransWriteLockRange());
  EXPECT_EQ(engine.TransLockByte() - 4096, engine.TransLockByte() - engine.TransLockRange());
  // Every lock byte above the largest file.
  EXPECT_GT(engine.ReadLockByte() - engine.TransWriteLockRange(), engine.MaximumFileSize());
  EXPECT_GT(engine.SemaphoreLockByte() - engine.SemaphoreLockRange(), engine.MaximumFileSize());
}

TEST(EngineInitialize, LockFileNameIsTheOneGiven) {
  TDataEngine engine;
  engine.Initialize("outro.lck");
  EXPECT_EQ(engine.LockFileName(), "outro.lck");
}

// Locks taken at the layout's positions, seen from another process.
TEST(EngineInitialize, LayoutLocksAreSeenFromAnotherProcess) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large files" : "normal files");
    TDataEngine engine;
    engine.SetLargeFileSupport(large);
    engine.Initialize("vortaq.lck");
    TEngineFile lockFile(&engine);
    lockFile.SetFileName(folder.Engine("vortaq.lck"));
    lockFile.CreateFile();
    lockFile.CloseFile();
    lockFile.OpenFile();  // shared, as every database user opens it
    const std::string path = folder.System("vortaq.lck");

    // Write lock of table 3: its whole read/write range.
    const std::int64_t table3 = engine.ReadLockByte() - 3 * engine.ReadLockRange();
    // In normal mode table3 is 4294897664 - 196605 = 4294701059 and the lock runs to 4294766593.
    // Table 2 starts at the next byte.
    ASSERT_TRUE(lockFile.LockRegion(table3, engine.WriteLockRange(), true));
    // Transaction lock of table 3.
    const std::int64_t trans3 = engine.TransLockByte() - 3;
    ASSERT_TRUE(lockFile.LockRegion(trans3, 1, true));
    // Write lock of the lock file: its whole region, up to FileLockByte - 1.
    const std::int64_t fileRegion = engine.FileLockByte() - engine.FileLockRange();
    // The region starts at TransLockByte itself, 4294967295 - 65535 = 4294901760, so the byte
    // below it is the transaction byte of table 1.
    ASSERT_TRUE(lockFile.LockRegion(fileRegion, engine.FileLockRange(), true));

    // Offsets 0 and 65534 are the first and last byte of the range. The bytes next to it must stay
    // free, or users of tables 2 and 4 would be blocked by table 3.
    EXPECT_FALSE(OtherProcessCanLock(path, table3, 1));
    EXPECT_FALSE(OtherProcessCanLock(path, table3 + 65534, 1));
    EXPECT_TRUE(OtherProcessCanLock(path, table3 - 1, 1));      // table 4's range
    EXPECT_TRUE(OtherProcessCanLock(path, table3 + 65535, 1));  // table 2's range
    EXPECT_FALSE(OtherProcessCanLock(path, trans3, 1));
    EXPECT_TRUE(OtherProcessCanLock(path, trans3 - 1, 1));
    EXPECT_TRUE(OtherProcessCanLock(path, trans3 + 1, 1));
    EXPECT_FALSE(OtherProcessCanLock(path, engine.FileLockByte() - 1, 1));
    EXPECT_TRUE(OtherProcessCanLock(path, fileRegion - 1, 1));
    // The database's transaction write lock would cover table 3's range.
    EXPECT_FALSE(OtherProcessCanLock(path,
                                     engine.TransWriteLockByte() - engine.TransWriteLockRange(),
                                     engine.TransWriteLockRange()));

    ASSERT_TRUE(lockFile.LockRegion(table3, engine.WriteLockRange(), false));
    EXPECT_TRUE(OtherProcessCanLock(path, table3, engine.WriteLockRange()));
    lockFile.CloseFile();
  }
}

std::uint16_t gHighIndex = 0;

// Custom function callback that fills the first three slots and reports their number through
// FunctionCount. The definitions come from calloc, so their fields start zeroed; nothing here
// frees them, as the engine takes them over.
bool ThreeFunctions(TClientData, std::uint16_t& FunctionCount,
                    TFunctionDefinition** FunctionDefinitions, std::uint16_t HighIndex) {
  gHighIndex = HighIndex;
  for (int i = 0; i < 3; ++i) {
    FunctionDefinitions[i] =
        static_cast<TFunctionDefinition*>(std::calloc(1, sizeof(TFunctionDefinition)));
  }
  FunctionCount = 3;
  return true;
}

TEST(EngineInitialize, CustomFunctionsLoadAndResetFreesThem) {
  TDataEngine engine;
  engine.SetGetCustomFunctionsCallback(0, ThreeFunctions);
  engine.Initialize("vortaq.lck");
  EXPECT_EQ(engine.FunctionCount(), 3);
  EXPECT_EQ(gHighIndex, 1023);
  engine.Initialize("vortaq.lck");  // a second one loads them afresh
  // Still 3 and not 6, because the second load replaces the first.
  EXPECT_EQ(engine.FunctionCount(), 3);
  engine.Reset();
  EXPECT_EQ(engine.FunctionCount(), 0);
  EXPECT_FALSE(engine.Initialized());
}

TEST(EngineInitialize, ResetFreesEveryRegisteredFile) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  TDataEngine engine;
  engine.Initialize("vortaq.lck");
  {
    // Both objects end at the closing brace, so the counts after it show what the engine itself
    // still has registered.
    TEngineFile table(&engine);
    table.SetInMemory(true);
    table.SetFileName("\\Memory\\clientes.dat");
    table.CreateFile();
    table.Write("in memory", 9);
    TEngineFile disk(&engine);
    disk.SetFileName(folder.Engine("disk.dat"));
    disk.CreateFile();
    // A copy leaves its target registered without a handle.
    table.CopyToFile("\\Memory\\clientes.cpy", 1, 0, nullptr, 0);
    disk.CopyToFile(folder.Engine("disk.cpy"), 0, 0, nullptr, 0);
  }
  // In memory these are clientes.dat and its copy. On disk just the copy's target is left, as
  // disk.dat no longer counts once its object is gone.
  EXPECT_EQ(engine.FileCount(true), 2u);
  EXPECT_EQ(engine.FileCount(false), 1u);
  engine.Reset();
  EXPECT_EQ(engine.FileCount(true), 0u);
  EXPECT_EQ(engine.FileCount(false), 0u);
  // The engine can start again after Reset. Memory files are lost with the registry, while the
  // disk copy is still found by its path.
  engine.Initialize("vortaq.lck");
  EXPECT_FALSE(engine.FileExists("\\Memory\\clientes.dat", true, false));
  EXPECT_TRUE(engine.FileExists(folder.Engine("disk.cpy"), false, false));  // still on disk
}

// Keeps the settings it was built with and counts living instances, which lets a test tell a
// server that was kept from one destroyed and made again.
struct FakeServer : TDataServer {
  explicit FakeServer(const TDataServerSettings& s) : settings(s) { ++alive; }
  ~FakeServer() override { --alive; }
  TDataServerSettings settings;
  static int alive;
};
int FakeServer::alive = 0;

std::unique_ptr<TDataServer> MakeFakeServer(TDataEngine&, const TDataServerSettings& Settings) {
  return std::make_unique<FakeServer>(Settings);
}

// The factory is not tied to one engine, so TearDown sets it back to nullptr. Otherwise the test
// that expects no server would depend on the order of the tests.
class ServerFactory : public ::testing::Test {
 protected:
  void SetUp() override { SetDataServerFactory(MakeFakeServer); }
  void TearDown() override { SetDataServerFactory(nullptr); }
};

TEST_F(ServerFactory, ServerEngineGetsOneServerUntilReset) {
  TDataEngine engine;
  engine.SetIsServer(true);
  TDataServerSettings settings;
  settings.ServerName = "Oficina";
  settings.ServerMainPort = 12005;
  settings.ServerAdminPort = 12006;
  settings.ServerConfigFileName = "server.cfg";
  engine.Initialize("vortaq.lck", settings);
  ASSERT_NE(engine.Server(), nullptr);
  EXPECT_EQ(FakeServer::alive, 1);
  const auto* server = static_cast<FakeServer*>(engine.Server());
  EXPECT_EQ(server->settings.ServerName, "Oficina");
  EXPECT_EQ(server->settings.ServerMainPort, 12005);
  EXPECT_EQ(server->settings.ServerAdminPort, 12006);
  EXPECT_EQ(server->settings.ServerConfigFileName, "server.cfg");
  // A second Initialize keeps the existing server: the address is the same, and alive stays at 1,
  // so no extra one was made.
  engine.Initialize("vortaq.lck", settings);
  EXPECT_EQ(engine.Server(), server);
  EXPECT_EQ(FakeServer::alive, 1);
  engine.Reset();
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_EQ(FakeServer::alive, 0);
}

TEST_F(ServerFactory, OnlyServerEnginesGetAServer) {
  TDataEngine engine;
  // SetIsServer is not called, yet the factory is installed, so the null server is the engine's
  // own choice.
  engine.Initialize("vortaq.lck");
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_EQ(FakeServer::alive, 0);
}

// Uses TEST instead of TEST_F, so no factory is installed. The engine must still come up
// initialized.
TEST(EngineInitialize, WithoutAServerInTheProgramNoServerIsMade) {
  TDataEngine engine;
  engine.SetIsServer(true);
  engine.Initialize("vortaq.lck");
  EXPECT_EQ(engine.Server(), nullptr);
  EXPECT_TRUE(engine.Initialized());
}

}  // namespace engine_initialize_test
}  // namespace
}  // namespace vortaq
