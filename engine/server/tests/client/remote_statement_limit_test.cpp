// The server's statement time limit ([limits] statement_ms) ends a
// client's statement that runs past it with the statement's error, as a
// local handle's own limit does: a join of twelve tables that would run for
// hours ends soon after the limit, the error crosses the wire, and the
// session, its handle and the server's thread go on to the next statement.
// A statement asked to stop through its callback stops over the server
// too (StatementStops in the served SQL suites).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/engine_error.h"
#include "cursor/cursor/data_cursor.h"
#include "server/server/database_server.h"
#include "sql/statements/query_statement.h"
#include "support/session_kinds.h"

namespace vortaq::testing {
namespace {
namespace remote_statement_limit_test {

using TClock = std::chrono::steady_clock;

// Fails only on a hang: unstopped, the statement takes hours.
constexpr auto kBound = std::chrono::seconds(20);

class RemoteStatementLimit : public SessionKinds {
 protected:
  void SetUp() override {
    h_.MakeFilledTable("Dez", 10);
    Connect();
  }
};

TEST_P(RemoteStatementLimit, AStatementPastTheLimitEndsWithItsError) {
  std::string from;
  for (int i = 0; i < 12; ++i)
    from += (i == 0 ? "" : ", ") + std::string("Dez x") + std::to_string(i);
  TQueryStatement statement(*directory_);
  statement.PrepareStatement("SELECT COUNT(*) FROM " + from + " WHERE x0.Codigo + x1.Codigo = 100");
  if (Remote()) {
    h_.server->SetStatementTimeLimit(1000);
    // The handle's own limit is the server's business on a remote session.
    statement.SetTimeLimit(0);
  } else {
    statement.SetTimeLimit(1000);
  }
  const TClock::time_point start = TClock::now();
  std::uint16_t code = 0;
  std::string message;
  try {
    TDataCursor* result = nullptr;
    statement.ExecuteStatement(result);
  } catch (const EVORTAQEngineError& e) {
    code = e.ErrorCode();
    message = e.ErrorMessage();
  }
  const auto took = TClock::now() - start;
  EXPECT_LT(took, kBound);
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(code, VORTAQ_SQLEXEC) << message;
  EXPECT_NE(message.find("The statement ran longer than its time limit of 1000 ms and was stopped"),
            std::string::npos)
      << message;
  // The same handle, and the session, go on.
  statement.PrepareStatement("SELECT x0.Codigo FROM Dez x0, Dez x1 WHERE x1.Codigo = 3");
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement.ExecuteStatement(result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->GetRecordCount(), 10);
  EXPECT_EQ(statement.RowsAffected(), 10);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteStatementLimit,
                         ::testing::Values(SessionKind::Local, SessionKind::Remote), KindName);

}  // namespace remote_statement_limit_test
}  // namespace
}  // namespace vortaq::testing
