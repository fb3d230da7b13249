// Provider support of the datasets: transactions and statements under use
// flag 6, released on every path, the table's command text, update
// objects and the updates a provider hands over, and its update errors.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/databases/vortaq_database.h"
#include "components/datasets/update_objects.h"
#include "components/params/vortaq_params.h"
#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "db/classes/messages.h"
#include "db/fields/fields.h"
#include "db/memory/client_data_set.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace provider_support_test {

using testing::DataSetTest;

// Flag 6 as a mask, 64. The tests compare DBFlags with it for equality, so another flag left set
// beside it would fail them too.
constexpr std::uint16_t kProviderFlagBit = 1u << 6;

class ProviderSupport : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Four rows whose v equals codigo, so the expected lists below show at once which row a
    // statement changed or removed.
    Sql("CREATE TABLE cli (codigo INTEGER, v INTEGER, PRIMARY KEY (codigo))");
    for (int n = 1; n <= 4; ++n)
      Sql("INSERT INTO cli VALUES (" + std::to_string(n) + ", " + std::to_string(n) + ")");
  }
  // Reads codigo through the fixture's own database handle, so the check does not depend on the
  // flags or the open state of the table being tested.
  std::vector<std::int32_t> Codes() { return testing::IntegerColumn(*database->Handle(), "cli", 1); }
};

TEST_F(ProviderSupport, ATransactionHoldsFlag6UntilItEnds) {
  // The rollback round has to come first: it leaves all four rows for the commit round. In the
  // other order row 4 would already be gone and the second DELETE would affect 0 rows instead of
  // 1.
  for (bool commit : {false, true}) {
    auto table = Table("cli");
    EXPECT_FALSE(table->PSInTransaction());
    table->PSStartTransaction();
    EXPECT_EQ(table->DBFlags(), kProviderFlagBit);
    EXPECT_TRUE(table->PSInTransaction());
    EXPECT_EQ(table->PSExecuteStatement("DELETE FROM cli WHERE codigo = 4", nullptr), 1);
    // The statement ran inside the transaction, so finishing it must not drop the flag;
    // PSEndTransaction does that. Outside a transaction the statement releases the flag itself, as
    // the next test checks.
    EXPECT_EQ(table->DBFlags(), kProviderFlagBit);
    table->PSEndTransaction(commit);
    EXPECT_EQ(table->DBFlags(), 0);
    // The table was never opened, so once the flag is released nothing keeps it attached to a
    // database.
    EXPECT_EQ(table->Database(), nullptr);
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(Codes().size(), commit ? 3u : 4u) << commit;
  }
}

TEST_F(ProviderSupport, StatementsReturnTheRowsAffectedAndReleaseTheFlagOnFailure) {
  auto table = Table("cli");
  TVORTAQParams params;
  params.CreateParam(db::ftInteger, "limite")->SetAsInteger(2);
  // With limite = 2 the condition matches codigo 3 and 4, hence 2 rows affected.
  EXPECT_EQ(table->PSExecuteStatement("UPDATE cli SET v = 0 WHERE codigo > :limite", &params), 2);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);
  // The table nada does not exist. The call throws, and the flag and the database must be let go
  // on that path as well.
  EXPECT_THROW(table->PSExecuteStatement("UPDATE nada SET v = 0", nullptr), std::exception);
  EXPECT_EQ(table->DBFlags(), 0);
  EXPECT_EQ(table->Database(), nullptr);
  std::unique_ptr<TVORTAQQuery> result;
  // With a result pointer the caller receives the query and owns it. The table's flag is released
  // even though that query is still alive.
  table->PSExecuteStatement("SELECT codigo FROM cli", nullptr, &result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(table->DBFlags(), 0);
}

TEST_F(ProviderSupport, TheTablesCommandTextIsItsName) {
  TVORTAQTable table(nullptr);
  table.SetTableName("cli");
  // An empty command text leaves the table name as it was; only a text with content replaces it.
  table.PSSetCommandText("");
  EXPECT_EQ(table.PSGetTableName(), "cli");
  table.PSSetCommandText("os");
  EXPECT_EQ(table.PSGetTableName(), "os");
  EXPECT_FALSE(table.PSIsSQLBased());
  EXPECT_EQ(table.PSGetQuoteChar(), "\"");
}

// A provider's delta: one record of codigo and v, with the values before
// the change and the new values the change assigned (the others read as
// unassigned).
class TDelta : public db::TClientDataSet {
 public:
  // The field definitions must be in place before CreateDataSet. The posted record gets no values
  // of its own, because GetStateFieldValue answers from the two maps instead.
  TDelta() : db::TClientDataSet(nullptr) {
    FieldDefs().Add("codigo", db::ftInteger);
    FieldDefs().Add("v", db::ftInteger);
    CreateDataSet();
    Append();
    Post();
  }
  std::map<std::string, db::Variant> Old, New;

  db::Variant GetStateFieldValue(db::TDataSetState State, db::TField* Field) override {
    // Only dsOldValue reads Old; a request for any other state is answered from New.
    const auto& values = State == db::dsOldValue ? Old : New;
    auto it = values.find(Field->FieldName());
    // A missing column answers unassigned, which is not the same as null: it lets the update SQL
    // fall back to the old value for a column the change left alone.
    return it == values.end() ? db::Unassigned() : it->second;
  }
};

TEST_F(ProviderSupport, AnUpdateObjectServesOneDatasetAtATime) {
  auto first = Table("cli");
  auto second = Table("cli");
  auto update = std::make_unique<TVORTAQUpdateSQL>(nullptr);
  first->SetUpdateObject(update.get());
  EXPECT_EQ(update->GetDataSet(), first.get());
  // Giving the object to a second dataset has to clear the first one's link too, or two datasets
  // would claim the same object.
  second->SetUpdateObject(update.get());
  EXPECT_EQ(first->UpdateObject(), nullptr);
  EXPECT_EQ(update->GetDataSet(), second.get());
  second->SetUpdateObject(nullptr);
  EXPECT_EQ(update->GetDataSet(), nullptr);

  second->SetUpdateObject(update.get());
  // Either side may be destroyed first: here the dataset goes and the object forgets it, and below
  // the object goes and the dataset forgets it.
  second.reset();
  EXPECT_EQ(update->GetDataSet(), nullptr);
  first->SetUpdateObject(update.get());
  update.reset();
  EXPECT_EQ(first->UpdateObject(), nullptr);
}

TEST_F(ProviderSupport, OnUpdateRecordAppliesOnlyWhenItAnswersApplied) {
  auto table = Table("cli");
  TDelta delta;
  // With neither a handler nor an update object the answer is false, meaning the record was not
  // applied here.
  EXPECT_FALSE(table->PSUpdateRecord(db::ukModify, delta));
  for (db::TUpdateAction answer : {db::uaFail, db::uaSkip, db::uaApplied}) {
    std::vector<db::TUpdateAction> preset;
    table->OnUpdateRecord = [&](db::TDataSet* data, db::TUpdateKind kind,
                                db::TUpdateAction& action) {
      // The handler is given the delta, not the table that PSUpdateRecord was called on.
      EXPECT_EQ(data, &delta);
      EXPECT_EQ(kind, db::ukDelete);
      preset.push_back(action);
      action = answer;
    };
    EXPECT_EQ(table->PSUpdateRecord(db::ukDelete, delta), answer == db::uaApplied) << answer;
    // One call per record, and the action is uaFail on entry, so a handler that never sets it does
    // not count as having applied the change.
    EXPECT_EQ(preset, std::vector<db::TUpdateAction>{db::uaFail});
  }
}

TEST_F(ProviderSupport, UpdateSQLTakesOldAndNewValuesFromTheDelta) {
  struct Case {
    db::TUpdateKind Kind;
    std::string SQL;
    std::map<std::string, db::Variant> Old, New;
    std::vector<std::int32_t> Codes;
    std::vector<std::int32_t> Values;
  };
  // The prefix appears as OLD_, old_ and Old_, and each spelling must read the old value. Values
  // is in ascending order and not paired with Codes: the first case leaves v as 1, 40, 3, 4 by
  // codigo and expects 1, 3, 4, 40.
  const std::vector<Case> cases = {
      // A new value where the change assigned one, the old one elsewhere.
      {db::ukModify,
       "UPDATE cli SET v = :v, codigo = :codigo WHERE codigo = :OLD_codigo",
       {{"codigo", 2}, {"v", 2}},
       {{"v", 40}},
       {1, 2, 3, 4},
       {1, 3, 4, 40}},
      {db::ukModify,
       "UPDATE cli SET codigo = :codigo WHERE codigo = :old_codigo",
       {{"codigo", 2}, {"v", 2}},
       {{"codigo", 9}},
       {1, 3, 4, 9},
       {1, 2, 3, 4}},
      {db::ukDelete,
       "DELETE FROM cli WHERE codigo = :Old_Codigo",
       {{"codigo", 3}},
       {},
       {1, 2, 4},
       {1, 2, 4}},
      {db::ukInsert,
       "INSERT INTO cli VALUES (:codigo, :v)",
       {},
       {{"codigo", 7}, {"v", 70}},
       {1, 2, 3, 4, 7},
       {1, 2, 3, 4, 70}},
  };
  for (const Case& c : cases) {
    // Each case starts from the same four rows, since the one before it has changed them.
    Sql("DELETE FROM cli");
    for (int n = 1; n <= 4; ++n)
      Sql("INSERT INTO cli VALUES (" + std::to_string(n) + ", " + std::to_string(n) + ")");
    auto table = Table("cli");
    TVORTAQUpdateSQL update(nullptr);
    update.SetSQL(c.Kind, c.SQL);
    table->SetUpdateObject(&update);
    TDelta delta;
    delta.Old = c.Old;
    delta.New = c.New;
    EXPECT_TRUE(table->PSUpdateRecord(c.Kind, delta)) << c.SQL;
    EXPECT_EQ(Codes(), c.Codes) << c.SQL;
    EXPECT_EQ(testing::IntegerColumn(*database->Handle(), "cli", 2), c.Values) << c.SQL;
    EXPECT_EQ(table->DBFlags(), 0);
    table->SetUpdateObject(nullptr);
  }
}

TEST_F(ProviderSupport, UpdateSQLThatFindsNoRowIsRefusedAndAnEmptyTextIsLeftToTheProvider) {
  auto table = Table("cli");
  TVORTAQUpdateSQL update(nullptr);
  update.SetDeleteSQL("DELETE FROM cli WHERE codigo = :OLD_codigo");
  table->SetUpdateObject(&update);
  TDelta delta;
  // No row has codigo 99, so the DELETE runs but affects nothing, which is reported as a record
  // changed by someone else.
  delta.Old = {{"codigo", 99}};
  try {
    table->PSUpdateRecord(db::ukDelete, delta);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), db::msg::kRecordChanged);
  }
  EXPECT_EQ(table->DBFlags(), 0);
  // Only the delete text was set. For a modify the empty text gives false without an error, and
  // the rows stay untouched.
  EXPECT_FALSE(table->PSUpdateRecord(db::ukModify, delta));
  EXPECT_EQ(Codes().size(), 4u);
}

TEST_F(ProviderSupport, EngineErrorsBecomeUpdateErrorsWithTheirCode) {
  auto table = Table("cli");
  // Keeps the engine error alive after the catch block, so it can be passed on twice and compared
  // with OriginalException.
  std::exception_ptr engineError;
  try {
    table->PSExecuteStatement("UPDATE nada SET v = 0", nullptr);
  } catch (const EVORTAQEngineError&) {
    engineError = std::current_exception();
  }
  ASSERT_TRUE(engineError);
  auto first = table->PSGetUpdateException(engineError, nullptr);
  EXPECT_NE(first->ErrorCode(), 0);
  EXPECT_NE(std::string(first->what()).find("VORTAQ Engine Error"), std::string::npos);
  EXPECT_EQ(first->Context(), "");
  EXPECT_EQ(first->PreviousError(), 0);
  EXPECT_EQ(first->OriginalException(), engineError);
  auto second = table->PSGetUpdateException(engineError, first.get());
  // Passing the previous update error chains the codes: the new error carries the code of the one
  // before it, while the first, given null, has 0.
  EXPECT_EQ(second->PreviousError(), first->ErrorCode());
  // Anything else gets the framework's: no code of its own.
  auto other =
      table->PSGetUpdateException(std::make_exception_ptr(std::runtime_error("x")), first.get());
  EXPECT_EQ(other->ErrorCode(), 0);
  EXPECT_EQ(other->PreviousError(), first->ErrorCode());
  EXPECT_STREQ(other->what(), "x");
}

}  // namespace provider_support_test
}  // namespace
}  // namespace vortaq::components
