// Provider support of the datasets: transactions and statements under use
// flag 6, released on every path, and the table's command text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {

using testing::DataSetTest;

constexpr std::uint16_t kProviderFlagBit = 1u << 6;

class ProviderSupport : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, v INTEGER, PRIMARY KEY (codigo))");
    for (int n = 1; n <= 4; ++n)
      Sql("INSERT INTO cli VALUES (" + std::to_string(n) + ", " + std::to_string(n) + ")");
  }
  std::vector<std::int32_t> Codes() { return testing::IntegerColumn(*database->Handle(), "cli", 1); }
};

TEST_F(ProviderSupport, ATransactionHoldsFlag6UntilItEnds) {
  for (bool commit : {false, true}) {
    auto table = Table("cli");
    EXPECT_FALSE(table->PSInTransaction());
    table->PSStartTransaction();
    EXPECT_EQ(table->DBFlags(), kProviderFlagBit);
    EXPECT_TRUE(table->PSInTransaction());
    EXPECT_EQ(table->PSExecuteStatement("DELETE FROM cli WHERE codigo = 4", nullptr), 1);
    EXPECT_EQ(table->DBFlags(), kProviderFlagBit);
    table->PSEndTransaction(commit);
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Codes().size(), commit ? 3u : 4u) << commit;
  }
}

TEST_F(ProviderSupport, StatementsReturnTheRowsAffectedAndReleaseTheFlagOnFailure) {
  auto table = Table("cli");
  TVORTAQParams params;
  params.CreateParam(db::ftInteger, "limite")->SetAsInteger(2);
  EXPECT_EQ(table->PSExecuteStatement("UPDATE cli SET v = 0 WHERE codigo > :limite", &params), 2);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);
  EXPECT_THROW(table->PSExecuteStatement("UPDATE nada SET v = 0", nullptr), std::exception);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);
  std::unique_ptr<TVORTAQQuery> result;
  table->PSExecuteStatement("SELECT codigo FROM cli", nullptr, &result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(table->DBFlags(), 0);
}

TEST_F(ProviderSupport, TheTablesCommandTextIsItsName) {
  TVORTAQTable table(nullptr);
  table.SetTableName("cli");
  table.PSSetCommandText("");
  EXPECT_EQ(table.PSGetTableName(), "cli");
  table.PSSetCommandText("os");
  EXPECT_EQ(table.PSGetTableName(), "os");
  EXPECT_FALSE(table.PSIsSQLBased());
  EXPECT_EQ(table.PSGetQuoteChar(), "\"");
}

}  // namespace
}  // namespace vortaq::components
