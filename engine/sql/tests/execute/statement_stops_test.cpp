// A statement asked to stop stops soon, wherever its time goes: joins of
// twelve tables that find no row for ages (the walk over candidate rows,
// and the joined reads beneath it that never yield one), grouping, set
// operations, sub-selects and changes over such joins. Each would run for
// about 10^12 combinations; the abort-progress callback answers Abort once
// a second (or less) has passed and the statement must end within a bound
// that only a hang passes, far shorter than its run. A handle's time limit ends such
// a statement with its error, and the handle runs its next statement.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace statement_stops_test {

using TClock = std::chrono::steady_clock;

// The join of the report is stopped after a second, its neighbours
// sooner to keep the test short.
constexpr auto kAbortAfter = std::chrono::milliseconds(1000);
constexpr auto kAbortSooner = std::chrono::milliseconds(300);
// Fails only on a hang: the unstopped runs take hours.
constexpr auto kBound = std::chrono::seconds(20);

struct TAbortLater {
  TClock::time_point At;
  int Calls = 0;
  bool Answered = false;
  static void Callback(TStatementClientData Data, std::uint16_t /*Percent*/, bool& Abort) {
    auto& self = *reinterpret_cast<TAbortLater*>(Data);
    ++self.Calls;
    if (TClock::now() < self.At) return;
    self.Answered = true;
    Abort = true;
  }
};

class StatementStops : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    if (HasFatalFailure()) return;
    CreateTable("u", {{"k", ftInteger}}, {{"", {1}, true}});
    std::vector<std::vector<TCell>> rows;
    for (int k = 1; k <= 10; ++k) rows.push_back({k});
    Insert("u", rows);
    CreateTable("w", {{"k", ftInteger}, {"v", ftInteger}}, {{"", {1}, true}});
    Insert("w", {{1, 0}, {2, 0}, {3, 0}});
  }

  // "u x0, u x1, ..." of Tables tables, each of 10 records.
  static std::string Tables(int Count, int First = 0) {
    std::string from;
    for (int i = First; i < First + Count; ++i)
      from += (from.empty() ? "" : ", ") + std::string("u x") + std::to_string(i);
    return from;
  }
};

TEST_F(StatementStops, ALongStatementStopsSoonAfterItsCallbackAnswersAbort) {
  const std::string twelve = Tables(12);
  const std::string never = " WHERE x0.k + x1.k = 100";
  struct Case {
    std::string Sql;
    // What ExecuteStatement answers: 0 (false) for a stopped SELECT, 1 for
    // a change stopped in its own walk, -1 either: a change whose
    // sub-select was stopped answers false locally (its child query's
    // stop), true on a remote handle, which reports a SELECT's stop only.
    int Done;
  };
  const Case cases[] = {
      {"SELECT COUNT(*) FROM " + twelve + never, 0},
      // Joined reads that yield no row at all.
      {"SELECT x0.k FROM " + Tables(11) + " INNER JOIN u x11 ON x11.k = x10.k + 100", 0},
      {"SELECT x0.k FROM " + Tables(11) + " LEFT OUTER JOIN u x11 ON x11.k = x10.k + 100 WHERE "
       "x11.k > 0",
       0},
      {"SELECT x0.k, COUNT(*) FROM " + twelve + never + " GROUP BY x0.k", 0},
      {"SELECT DISTINCT x0.k FROM " + twelve + never, 0},
      {"SELECT x0.k FROM " + twelve + never + " UNION SELECT k FROM u", 0},
      {"SELECT k FROM u WHERE k IN (SELECT x0.k FROM " + twelve + never + ")", 0},
      // A change stopped is done, having changed nothing.
      {"UPDATE w SET v = v + 1 WHERE k IN (SELECT x0.k FROM " + twelve + never + ")", -1},
      {"UPDATE w SET v = v + 1 FROM w, " + Tables(11, 1) + " WHERE w.k + x1.k = 100", 1},
      {"DELETE FROM w WHERE k IN (SELECT x0.k FROM " + twelve + never + ")", -1},
      {"DELETE FROM w, " + Tables(11, 1) + " WHERE w.k + x1.k = 100", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    TAbortLater abort;
    statement->SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&abort),
                                        &TAbortLater::Callback);
    const TClock::time_point start = TClock::now();
    const auto after = &c == &cases[0] ? kAbortAfter : kAbortSooner;
    abort.At = start + after;
    TDataCursor* result = nullptr;
    const bool done = statement->ExecuteStatement(result, {}, false, nullptr, true);
    const auto took = TClock::now() - start;
    if (c.Done >= 0) {
      EXPECT_EQ(done, c.Done == 1);
    }
    EXPECT_TRUE(abort.Answered) << abort.Calls << " calls";
    EXPECT_LT(took, kBound);
    EXPECT_GE(took, after);
    EXPECT_EQ(statement->RowsAffected(), 0);
  }
  EXPECT_EQ(SortedTable("w"),
            (std::vector<std::vector<std::string>>{{"1", "0"}, {"2", "0"}, {"3", "0"}}));
}

// The handle's own limit, which a local execution keeps; a remote
// session's statements keep the server's (the server's tests).
TEST_F(StatementStops, AHandlesTimeLimitEndsItsStatementWithItsError) {
  auto statement = Prepare("SELECT COUNT(*) FROM " + Tables(12) + " WHERE x0.k + x1.k = 100");
  statement->SetTimeLimit(1000);
  const TClock::time_point start = TClock::now();
  const EVORTAQEngineError error = ErrorOf([&] {
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
  });
  EXPECT_LT(TClock::now() - start, kBound);
  EXPECT_EQ(error.ErrorCode(), VORTAQ_SQLEXEC) << error.what();
  EXPECT_NE(error.ErrorMessage().find("ran longer than its time limit of 1000 ms"),
            std::string::npos)
      << error.ErrorMessage();
  // The same handle runs its next statement, within the limit.
  statement->PrepareStatement("SELECT COUNT(*) FROM u x0, u x1");
  TDataCursor* result = nullptr;
  ASSERT_TRUE(statement->ExecuteStatement(result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Rows(*result), (std::vector<std::vector<std::string>>{{"100"}}));
}

}  // namespace statement_stops_test
}  // namespace
}  // namespace vortaq::testing
