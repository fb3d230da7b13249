// A statement stopped by its abort-progress callback reports the same on
// both kinds of session: a SELECT says it was stopped and keeps the rows it
// had found, a change keeps what it committed and counts as done. Remotely
// the server stops where the client's answer told it to, and its reply
// carries no sign of it: the handle remembers its own answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "sql/statements/query_statement.h"
#include "support/session_kinds.h"

namespace vortaq::testing {
namespace {
namespace remote_statement_abort_test {

constexpr std::int32_t kRecords = 200;

class RemoteStatementAbort : public SessionKinds {
 protected:
  void SetUp() override {
    h_.MakeTable("Muitos", kRecords);
    Connect();
    // A report for every percent.
    session_->SetProgress(100);
  }
};

struct AbortAt {
  int At = -1;  // the percent that answers Abort; -1 never
  int Calls = 0;
  static void Callback(TStatementClientData Data, std::uint16_t Percent, bool& Abort) {
    auto& self = *reinterpret_cast<AbortAt*>(Data);
    ++self.Calls;
    if (self.At >= 0 && Percent >= self.At) Abort = true;
  }
};

TEST_P(RemoteStatementAbort, OnlyAStoppedSelectReportsItAndKeepsTheRowsItFound) {
  struct Case {
    const char* Sql;
    int At;
    bool Done;
    std::int32_t Rows;  // -1: some, but fewer than the table holds
  };
  const Case cases[] = {
      {"SELECT * FROM Muitos", -1, true, kRecords},
      {"SELECT * FROM Muitos", 50, false, -1},
      {"SELECT * FROM Muitos WHERE Codigo > 0", 0, false, -1},
      // A change stopped before its end commits nothing and is done.
      {"UPDATE Muitos SET Codigo = Codigo + 1000", 50, true, 0},
      {"DELETE FROM Muitos WHERE Codigo > 5000", -1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sql) + " abort at " + std::to_string(c.At));
    TQueryStatement statement(*directory_);
    AbortAt abort{c.At};
    statement.SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&abort),
                                       &AbortAt::Callback);
    statement.PrepareStatement(c.Sql);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      abort.Calls = 0;
      TDataCursor* result = nullptr;
      EXPECT_EQ(statement.ExecuteStatement(result, {}, false, nullptr, true), c.Done);
      EXPECT_GT(abort.Calls, 0);
      const std::int32_t rows = statement.RowsAffected();
      if (c.Rows >= 0) {
        EXPECT_EQ(rows, c.Rows);
      } else {
        EXPECT_GT(rows, 0);
        EXPECT_LT(rows, kRecords);
      }
      if (result != nullptr) {
        EXPECT_EQ(result->GetRecordCount(), rows);
      }
    }
  }
  // Nothing was changed.
  TQueryStatement count(*directory_);
  count.PrepareStatement("SELECT * FROM Muitos WHERE Codigo > 1000");
  TDataCursor* result = nullptr;
  EXPECT_TRUE(count.ExecuteStatement(result));
  EXPECT_EQ(count.RowsAffected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoteStatementAbort,
                         ::testing::Values(SessionKind::Local, SessionKind::Remote), KindName);

}  // namespace remote_statement_abort_test
}  // namespace
}  // namespace vortaq::testing
