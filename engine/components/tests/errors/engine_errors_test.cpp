/*
 * Checks that RaiseEngineError turns an engine error number and a set of TErrorNames into an
 * EVORTAQEngineError holding the number, the formatted message and the names or SQL position. Each
 * test fills the names, raises, and inspects what it catches. The first also reads the last error
 * back from the engine handle, and the last raises from several threads to show that one failure's
 * context does not leak into another's.
 */
#include "components/errors/engine_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "db/classes/exceptions.h"
#include "support/unit_fixture.h"

namespace vortaq::components {
namespace {
namespace engine_errors_test {

using EngineErrors = testing::UnitTest;

TEST_F(EngineErrors, DuplicateKeyCarriesTheEnginesContext) {
  TErrorNames names;
  names.TableName = "clientes";
  names.IndexName = "PorNome";
  names.DatabaseName = "dados";
  try {
    RaiseEngineError(9729, names);
    // Reached only if RaiseEngineError returns normally, so a call that fails to raise cannot pass
    // unnoticed.
    FAIL();
  } catch (const db::EDatabaseError& error) {
    // Catching by the base class shows that handlers written for db::EDatabaseError also receive
    // engine errors. The pointer form of dynamic_cast yields null on a mismatch, which the next
    // check reports before anything is dereferenced.
    const auto* e = dynamic_cast<const EVORTAQEngineError*>(&error);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorCode(), 9729);
    EXPECT_EQ(e->TableName(), "clientes");
    EXPECT_EQ(e->IndexName(), "PorNome");
    EXPECT_EQ(e->DatabaseName(), "dados");
    EXPECT_EQ(e->OSErrorNumber(), 0);
    EXPECT_EQ(e->SocketErrorNumber(), 0);
    EXPECT_STREQ(e->what(),
                 "VORTAQ Engine Error # 9729 Duplicate key found in the index 'PorNome' of the "
                 "table 'clientes'");
  }
  // The failure is the engine's last error too.
  TDataEngine& engine = *Engine().Handle();
  EXPECT_EQ(engine.LastErrorNumber(), 9729);
  EXPECT_EQ(engine.LastErrorTableName(), "clientes");
}

TEST_F(EngineErrors, SqlErrorsCarryLineAndColumn) {
  TErrorNames names;
  names.Message = "Expected FROM but found WHERE";
  names.Line = 3;
  names.Column = 14;
  try {
    RaiseEngineError(11949, names);
    FAIL();
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.Line(), 3);
    EXPECT_EQ(e.Column(), 14);
    EXPECT_EQ(e.ErrorMessage(), "Expected FROM but found WHERE");
    // rfind with start position 0 is a prefix test. The blank after the number keeps a longer
    // number beginning with the same digits from matching.
    EXPECT_EQ(std::string(e.what()).rfind("VORTAQ Engine Error # 11949 ", 0), 0u);
  }
}

// Threads failing at once each get the context of their own failure: the
// exception is built from the engine's record under its error lock.
TEST_F(EngineErrors, ThreadsFailingAtOnceKeepTheirOwnContext) {
  constexpr int kThreads = 4;
  constexpr int kRaises = 300;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it, while mismatches is shared and
    // has to outlive the threads.
    threads.emplace_back([t, &mismatches] {
      const std::string table = "table" + std::to_string(t);
      for (int i = 0; i < kRaises; ++i) {
        TErrorNames names;
        names.TableName = table;
        names.IndexName = table + "_" + std::to_string(i);
        try {
          // Even threads raise 9729 and odd ones 10022, so a context taken from a neighbouring
          // thread can differ in number as well as in names.
          RaiseEngineError(static_cast<std::uint16_t>(t % 2 == 0 ? 9729 : 10022), names);
        } catch (const EVORTAQEngineError& e) {
          // The index name is searched for with its quotes, so 'table1_2' is not mistaken for
          // 'table1_20'.
          const bool own = e.TableName() == table && e.IndexName() == names.IndexName &&
                           e.ErrorCode() == (t % 2 == 0 ? 9729 : 10022) &&
                           std::string(e.what()).find("'" + names.IndexName + "'") !=
                               std::string::npos;
          if (!own) ++mismatches;
        }
      }
    });
  }
  // All threads are joined before the counter is read, and before the vector goes, since
  // destroying a joinable thread terminates the process.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace engine_errors_test
}  // namespace
}  // namespace vortaq::components
