// START TRANSACTION, ROLLBACK and COMMIT drive the database's transaction
// and refuse to be used out of turn, but for a ROLLBACK after a COMMIT that
// failed; a disk that refuses writes fails them with a write error naming
// the table and the condition; a table statement commits the transaction
// first; every statement's plan opens with its header and closes with its
// footer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/sql_database.h"
#include "testing/refused_writes.h"

namespace vortaq::testing {
namespace {
namespace transaction_statements_test {

class TransactionStatements : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("t", {{"a", ftInteger}});
    CreateTable("u", {{"a", ftInteger}});
  }

  // Runs Sql; the engine error it raises, code 0 when none.
  EVORTAQEngineError Run(const std::string& Sql, std::string* Plan = nullptr) {
    try {
      auto statement = Prepare(Sql);
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result, {}, Plan != nullptr, Plan);
      EXPECT_EQ(result, nullptr);
    } catch (const EVORTAQEngineError& e) {
      return e;
    }
    return EVORTAQEngineError(0, {}, 0, 0);
  }
};

TEST_F(TransactionStatements, DriveTheDatabaseAndRefuseToBeUsedOutOfTurn) {
  const std::string name = directory->ProperDataDirectoryName();
  struct Step {
    std::string Sql;
    std::string Error;  // empty: succeeds
    bool InTransaction;
  };
  const Step steps[] = {
      {"ROLLBACK", "No transaction in progress for " + name + " database", false},
      {"COMMIT", "No transaction in progress for " + name + " database", false},
      {"COMMIT WORK FLUSH", "No transaction in progress for " + name + " database", false},
      {"START TRANSACTION", "", true},
      {"START TRANSACTION", "Transaction already in progress for " + name + " database", true},
      {"COMMIT", "", false},
      {"START TRANSACTION WITH t, u", "", true},
      {"ROLLBACK WORK", "", false},
      {"START TRANSACTION", "", true},
      {"COMMIT FLUSH", "", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Sql);
    const EVORTAQEngineError e = Run(step.Sql);
    if (step.Error.empty()) {
      EXPECT_EQ(e.ErrorCode(), 0) << e.what();
    } else {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC);
      EXPECT_EQ(e.ErrorMessage(), step.Error);
      EXPECT_EQ(e.DatabaseName(), name);
    }
    EXPECT_EQ(directory->InTransaction(), step.InTransaction);
  }
}

using TTable = std::vector<std::vector<std::string>>;

// A COMMIT that cannot write ends the transaction rolled back; the
// caller's ROLLBACK on failure then succeeds and does nothing, a second one
// finds no transaction, and the next transaction starts and commits.
TEST_F(TransactionStatements, ARollbackAfterACommitThatFailedSucceedsAndDoesNothing) {
  const std::string none = "No transaction in progress for " +
                           directory->ProperDataDirectoryName() + " database";
  ASSERT_EQ(Run("INSERT INTO t VALUES (1)").ErrorCode(), 0);
  const char* const starts[] = {"START TRANSACTION", "START TRANSACTION WITH u, t"};
  int next = 2;
  TTable t{{"1"}};
  for (const char* start : starts) {
    SCOPED_TRACE(start);
    ASSERT_EQ(Run(start).ErrorCode(), 0);
    ASSERT_EQ(Run("INSERT INTO t VALUES (100)").ErrorCode(), 0);
    ASSERT_EQ(Run("INSERT INTO u VALUES (100)").ErrorCode(), 0);
    {
      TRefusedWrites full(ENOSPC);
      EXPECT_EQ(Run("COMMIT").ErrorCode(), VORTAQ_WRITEERR);
    }
    EXPECT_FALSE(directory->InTransaction());
    const EVORTAQEngineError first = Run("ROLLBACK");
    EXPECT_EQ(first.ErrorCode(), 0) << first.what();
    const EVORTAQEngineError second = Run("ROLLBACK");
    EXPECT_EQ(second.ErrorCode(), VORTAQ_SQLEXEC);
    EXPECT_EQ(second.ErrorMessage(), none);
    EXPECT_EQ(SortedTable("t"), t);
    EXPECT_EQ(SortedTable("u"), TTable{});

    const std::string value = std::to_string(next++);
    ASSERT_EQ(Run(start).ErrorCode(), 0);
    EXPECT_TRUE(directory->InTransaction());
    ASSERT_EQ(Run("INSERT INTO t VALUES (" + value + ")").ErrorCode(), 0);
    EXPECT_EQ(Run("COMMIT").ErrorCode(), 0);
    t.push_back({value});
    EXPECT_EQ(SortedTable("t"), t);
  }
  // A COMMIT after the failed one is still misuse: nothing is committed,
  // and the ROLLBACK after it is still the failed commit's.
  ASSERT_EQ(Run("START TRANSACTION").ErrorCode(), 0);
  ASSERT_EQ(Run("INSERT INTO t VALUES (100)").ErrorCode(), 0);
  {
    TRefusedWrites full(ENOSPC);
    EXPECT_EQ(Run("COMMIT").ErrorCode(), VORTAQ_WRITEERR);
  }
  EXPECT_EQ(Run("COMMIT").ErrorMessage(), none);
  EXPECT_EQ(Run("ROLLBACK").ErrorCode(), 0);
  EXPECT_EQ(Run("ROLLBACK").ErrorMessage(), none);
  EXPECT_EQ(SortedTable("t"), t);
}

// A table statement inside a transaction commits it before its work, and
// the session knows: it is out of the transaction, a ROLLBACK finds none,
// and the rows written before the statement stay. On a remote session the
// server's transaction and the session's mirror of it end together.
TEST_F(TransactionStatements, ATableStatementCommitsTheTransactionFirst) {
  const std::string none = "No transaction in progress for " +
                           directory->ProperDataDirectoryName() + " database";
  const char* const statements[] = {"CREATE TABLE v (a INTEGER)", "ALTER TABLE v ADD b INTEGER",
                                    "CREATE INDEX ByA ON v (a)", "EMPTY TABLE v",
                                    "DROP TABLE v"};
  TTable t;
  int value = 0;
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    ASSERT_EQ(Run("START TRANSACTION").ErrorCode(), 0);
    const std::string row = std::to_string(++value);
    ASSERT_EQ(Run("INSERT INTO t VALUES (" + row + ")").ErrorCode(), 0);
    const EVORTAQEngineError e = Run(statement);
    EXPECT_EQ(e.ErrorCode(), 0) << e.what();
    EXPECT_FALSE(directory->InTransaction());
    EXPECT_EQ(Run("ROLLBACK").ErrorMessage(), none);
    t.push_back({row});
    EXPECT_EQ(SortedTable("t"), t);
  }
}

// A disk that refuses writes fails a COMMIT and a write outside any
// transaction alike with a write error that names the table and why, never
// the journal or commit record behind it.
TEST_F(TransactionStatements, AWriteTheDiskRefusesNamesTheTableAndTheCondition) {
  struct Case {
    const char* Name;
    int Errno;
    const char* Condition;
  } conditions[] = {
      {"a full disk", ENOSPC, "the disk is full"},
      {"the file-size limit", EFBIG, "the file would pass the largest size the system allows"},
  };
  struct Write {
    const char* Name;
    std::vector<std::string> Before;
    std::string Failing;
    const char* Table;
  } writes[] = {
      {"a commit of one table", {"START TRANSACTION", "INSERT INTO t VALUES (7)"}, "COMMIT", "t"},
      {"a commit of two tables",
       {"START TRANSACTION", "INSERT INTO t VALUES (7)", "INSERT INTO u VALUES (7)"},
       "COMMIT",
       "u"},
      {"a write outside a transaction", {}, "INSERT INTO u VALUES (7)", "u"},
  };
  for (const Case& c : conditions) {
    for (const Write& w : writes) {
      SCOPED_TRACE(std::string(c.Name) + ", " + w.Name);
      for (const std::string& sql : w.Before) ASSERT_EQ(Run(sql).ErrorCode(), 0);
      EVORTAQEngineError e(0, {}, 0, 0);
      {
        TRefusedWrites refused(c.Errno);
        e = Run(w.Failing);
      }
      EXPECT_EQ(e.ErrorCode(), VORTAQ_WRITEERR);
      EXPECT_EQ(e.TableName(), w.Table);
      EXPECT_EQ(e.ErrorMessage(), c.Condition);
      EXPECT_EQ(std::string(e.what()),
                "VORTAQ Engine Error # 9218 Error writing to the table or backup file '" +
                    std::string(w.Table) + "' - " + c.Condition);
      EXPECT_FALSE(directory->InTransaction());
      EXPECT_EQ(SortedTable("t"), TTable{});
      EXPECT_EQ(SortedTable("u"), TTable{});
    }
  }
}

TEST_F(TransactionStatements, RestrictedTransactionCoversTheNamedTables) {
  ASSERT_EQ(Run("START TRANSACTION WITH u").ErrorCode(), 0);
  EXPECT_TRUE(directory->RestrictedTransaction());
  ASSERT_EQ(directory->TransactionDataTableCount(), 1u);
  EXPECT_EQ(Run("ROLLBACK").ErrorCode(), 0);
}

TEST_F(TransactionStatements, PlanHasHeaderAndFooter) {
  std::string plan;
  ASSERT_EQ(Run("START TRANSACTION   ", &plan).ErrorCode(), 0);
  const std::string equals(80, '=');
  const std::string head = equals + "\r\nSQL statement (Executed with 4.29 Build 1)\r\n" + equals +
                           "\r\n\r\nSTART TRANSACTION\r\n\r\n" + equals +
                           "\r\n>>>>> 0 rows affected in ";
  const std::string tail = " seconds\r\n" + equals + "\r\n";
  ASSERT_GT(plan.size(), head.size() + tail.size()) << plan;
  EXPECT_EQ(plan.substr(0, head.size()), head);
  EXPECT_EQ(plan.substr(plan.size() - tail.size()), tail);
  const std::string time = plan.substr(head.size(), plan.size() - head.size() - tail.size());
  EXPECT_EQ(time.find_first_not_of("0123456789.,"), std::string::npos) << time;
  ASSERT_EQ(Run("ROLLBACK").ErrorCode(), 0);
  std::string none = "x";
  auto statement = Prepare("START TRANSACTION");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result, {}, false, &none);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(statement->Plan().empty());
  directory->RollbackTransaction(false);
}

}  // namespace transaction_statements_test
}  // namespace
}  // namespace vortaq::testing
