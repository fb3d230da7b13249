// The workstation's table cache setting: its text, and the engine sized by
// it when the data module starts (its tables' caches alone, no shared one).
#include <gtest/gtest.h>

#include <cstdlib>

#include "components/engine/engine_unit.h"
#include "components/engine/vortaq_engine.h"
#include "core/buffers/shared_block_cache.h"
#include "core/engine/data_engine.h"
#include "shell/settings/table_cache.h"
#include "support/module_fixture.h"

namespace vortaq::shell::testing {
namespace {
namespace table_cache_test {

// The accepted range is 1 to 2047. At 2048 the size in bytes would be 2147483648, one more than a
// signed 32-bit integer holds. Signs, spaces, units and numbers too long to convert give the
// default, not an error.
TEST(LeCacheMb, TakesAWholeNumberOfMegabytesElseTheDefault) {
  const struct {
    const char* texto;
    int mb;
  } casos[] = {
      {nullptr, kCacheMbPadrao}, {"", kCacheMbPadrao},   {"256", 256},
      {"1", 1},                  {"2047", 2047},         {"0", kCacheMbPadrao},
      {"2048", kCacheMbPadrao},  {"-5", kCacheMbPadrao}, {"64MB", kCacheMbPadrao},
      {" 64", kCacheMbPadrao},   {"99999999999", kCacheMbPadrao},
  };
  for (const auto& c : casos) {
    // A null pointer must not be streamed as text, so the message replaces it.
    EXPECT_EQ(le_cache_mb(c.texto), c.mb) << (c.texto ? c.texto : "(null)");
  }
}

class TableCacheTest : public ModuleTest {
 protected:
  // Clears the variable even when an ASSERT ended the test early, so that the setting does not
  // reach the next test in the process.
  void TearDown() override {
    ::unsetenv(kVariavelCacheMb);
    ModuleTest::TearDown();
  }
  // The engine belongs to the process and not to one module, so its sizes can be read after Start.
  static TDataEngine& Engine() { return *components::GetEngineComponent()->Handle(); }
};

TEST_F(TableCacheTest, TheStartSizesTheEnginesCachesFromTheSetting) {
  ::setenv(kVariavelCacheMb, "200", 1);
  Start();
  ASSERT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(Engine().MaxDataBufferSize(), 200 * 1024 * 1024);
  EXPECT_EQ(Engine().MaxIndexBufferSize(), 200 * 1024 * 1024);
  // Blobs get a quarter of the setting: 200 / 4 = 50 megabytes.
  EXPECT_EQ(Engine().MaxBlobBufferSize(), 50 * 1024 * 1024);
  EXPECT_EQ(TSharedBlockCache::Process().Budget(), 0) << "a second copy of what the tables cache";
  Stop();
  ::unsetenv(kVariavelCacheMb);
  // A second start without the variable must set the default again and not keep the 200 megabytes
  // of the first.
  Start();
  EXPECT_EQ(Engine().MaxDataBufferSize(), kCacheMbPadrao * 1024 * 1024);
}

}  // namespace table_cache_test
}  // namespace
}  // namespace vortaq::shell::testing
