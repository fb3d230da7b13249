// An UPDATE or DELETE whose WHERE names one record by a unique key goes to
// that key instead of filtering the table: each statement here runs on the
// same fresh rows with the point seek on and off and must leave the same
// table, report the same rows, raise the same error and report the same
// progress; the cases where the seek must not be taken are checked to
// fall back to the filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sessions/data_session.h"
#include "sql/statements/data_query.h"
#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace change_point_seek_test {

using TRows = std::vector<std::vector<std::string>>;

struct TOutcome {
  int Rows = -1;
  int Error = 0;
  TRows Table;
  std::vector<int> Progress;
  bool Seek = false;
};

void RecordProgress(TStatementClientData ClientData, std::uint16_t Percent, bool& /*Abort*/) {
  reinterpret_cast<std::vector<int>*>(ClientData)->push_back(Percent);
}

class ChangePointSeek : public SqlDatabase {
 protected:
  void TearDown() override {
    TDataQuery::SetChangePointSeek(true);
    SqlDatabase::TearDown();
  }

  // t: k INTEGER primary key, w SMALLINT unique (null in one row),
  // i INTEGER with an index that is not unique, s CHAR(10).
  void MakeTable() {
    CreateTable("t",
                {{"k", ftInteger}, {"w", ftSmallInt}, {"i", ftInteger}, {"s", ftString, 10}},
                {{"", {1}, true}, {"ByW", {2}, true}, {"ByI", {3}}});
    std::vector<std::vector<TCell>> rows;
    for (int k = 0; k < 30; ++k)
      rows.push_back({k, k == 3 ? TCell() : TCell(k * 2), k % 5, "r" + std::to_string(k)});
    Insert("t", rows);
  }

  void Exec(const std::string& Text) {
    TDataCursor* result = nullptr;
    Prepare(Text)->ExecuteStatement(result);
  }

  TOutcome Run(const std::string& Text, bool Seek) {
    TDataQuery::SetChangePointSeek(Seek);
    MakeTable();
    TOutcome outcome;
    {
      auto statement = Prepare(Text);
      statement->SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&outcome.Progress),
                                          &RecordProgress);
      outcome.Error = ErrorOf([&] {
                        TDataCursor* result = nullptr;
                        statement->ExecuteStatement(result);
                      }).ErrorCode();
      outcome.Rows = statement->RowsAffected();
      outcome.Seek = statement->DataQuery()->ChangePointSeekUsed();
    }
    outcome.Table = SortedTable("t");
    Exec("DROP TABLE t");
    return outcome;
  }
};

TEST_F(ChangePointSeek, SameRowsErrorsAndProgressWithTheSeekOnAndOff) {
  session->SetProgress(100);
  struct TCase {
    const char* Statement;
    bool Seeks;
  };
  const TCase cases[] = {
      {"UPDATE t SET i = i + 1, s = 'x' WHERE k = 7", true},
      {"UPDATE t SET s = 'y' WHERE 12 = k", true},
      {"UPDATE t SET i = 0 WHERE k = 99", true},
      // A negative number is a minus applied to a constant: left to the filter.
      {"UPDATE t SET i = 0 WHERE k = -1", false},
      {"DELETE FROM t WHERE k = 3", true},
      {"DELETE FROM t WHERE w = 8", true},
      {"UPDATE t SET i = 2 WHERE w = 20", true},
      {"UPDATE t SET w = w + 1 WHERE k = 9", true},
      // The unique index of w refuses the second 2.
      {"UPDATE t SET w = 2 WHERE k = 5", true},
      {"UPDATE t SET k = 100 WHERE k = 5", false},
      {"UPDATE t SET k = 1 WHERE k = 5", false},
      {"UPDATE t SET s = 'z' WHERE i = 2", false},
      {"UPDATE t SET s = 'z' WHERE k = NULL", false},
      {"UPDATE t SET s = 'z' WHERE w = NULL", false},
      {"UPDATE t SET s = 'z' WHERE w IS NULL", false},
      {"UPDATE t SET s = 'z' WHERE k = 4.0", false},
      {"UPDATE t SET s = 'z' WHERE k = 4.5", false},
      {"UPDATE t SET s = 'z' WHERE w = 70000", false},
      {"UPDATE t SET s = 'z' WHERE k = 9999999999", false},
      {"UPDATE t SET s = 'z' WHERE k = 4 AND i = 4", false},
      {"UPDATE t SET s = 'z' WHERE k = k", false},
      {"DELETE FROM t WHERE k >= 3", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Statement);
    const TOutcome on = Run(c.Statement, true);
    const TOutcome off = Run(c.Statement, false);
    EXPECT_EQ(on.Seek, c.Seeks);
    EXPECT_FALSE(off.Seek);
    EXPECT_EQ(on.Error, off.Error);
    if (off.Error == 0) {
      EXPECT_EQ(on.Rows, off.Rows);
    }
    EXPECT_EQ(on.Table, off.Table);
    EXPECT_EQ(on.Progress, off.Progress);
  }
}

TEST_F(ChangePointSeek, TheSeekChangesTheOneRecordOfItsKey) {
  MakeTable();
  const auto run = [&](const std::string& Text) {
    auto statement = Prepare(Text);
    TDataCursor* result = nullptr;
    statement->ExecuteStatement(result);
    EXPECT_TRUE(statement->DataQuery()->ChangePointSeekUsed()) << Text;
    return statement->RowsAffected();
  };
  // Repeated runs of one prepared statement, and runs inside the caller's
  // transaction, which sees its own changes.
  auto again = Prepare("UPDATE t SET i = i + 10 WHERE k = 4");
  for (int n = 0; n < 3; ++n) {
    TDataCursor* result = nullptr;
    again->ExecuteStatement(result);
    EXPECT_EQ(again->RowsAffected(), 1);
  }
  Exec("START TRANSACTION");
  EXPECT_EQ(run("DELETE FROM t WHERE k = 6"), 1);
  EXPECT_EQ(run("UPDATE t SET s = 'gone' WHERE k = 6"), 0);
  EXPECT_EQ(run("UPDATE t SET s = 'kept' WHERE k = 8"), 1);
  Exec("COMMIT");
  const TRows rows = SortedTable("t");
  ASSERT_EQ(rows.size(), 29u);
  for (const auto& row : rows) {
    if (row[0] == "4") {
      EXPECT_EQ(row[2], "34");
    }
    if (row[0] == "8") {
      EXPECT_EQ(row[3], "kept");
    }
    EXPECT_NE(row[0], "6");
  }
}

}  // namespace change_point_seek_test
}  // namespace
}  // namespace vortaq::testing
