// START TRANSACTION, ROLLBACK and COMMIT drive the database's transaction
// and refuse to be used out of turn; every statement's plan opens with its
// header and closes with its footer.
#include <gtest/gtest.h>

#include <string>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {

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

}  // namespace
}  // namespace vortaq::testing
