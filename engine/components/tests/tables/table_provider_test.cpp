// The table's provider slots: the default order and key fields it offers
// for the fields the dataset has, its indexes reduced to the types asked
// for, and parameters that limit it to a range.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/tables/vortaq_table.h"
#include "db/fields/fields.h"
#include "db/fields/params.h"
#include "support/table_dataset.h"
#include "support/table_support.h"

namespace vortaq::components {
namespace {
namespace table_provider_test {

// Builds a small table with a primary key on codigo, a plain index on grupo and a unique index on
// nome, then checks what a table component reports to a provider about it. Each test takes a fresh
// component from the fixture's database, sets fields, index or parameters on it, and calls the PS
// methods. The order and key tests depend on which field objects exist, so they build their tables
// through WithFields, which leaves them closed.
class TableProvider : public testing::DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    Sql("CREATE TABLE cli (codigo INTEGER, grupo INTEGER, nome VARCHAR(20), "
        "PRIMARY KEY (codigo))");
    Sql("CREATE INDEX porgrupo ON cli (grupo)");
    const char* rows[] = {"(1, 1, 'a')", "(2, 2, 'b')", "(3, 2, 'c')", "(4, 3, 'd')"};
    for (const char* row : rows) Sql(std::string("INSERT INTO cli VALUES ") + row);
    auto table = testing::LojaTable("cli");
    table->AddIndex("pornome", "nome", {db::ixUnique});
  }

  // A closed table with field objects for Names only (none when empty).
  std::unique_ptr<TVORTAQTable> WithFields(const std::vector<std::string>& Names) {
    auto table = testing::LojaTable("cli");
    // The cast reaches the framework's field definitions, because the table class has a FieldDefs
    // of its own that returns a different collection type.
    db::TFieldDefs& defs = static_cast<db::TDataSet&>(*table).FieldDefs();
    // Definitions must be read from the table before Find can look up a name.
    defs.Update();
    for (const std::string& name : Names)
      defs.Find(name)->CreateField(table.get())->SetDataSet(table.get());
    return table;
  }
};

TEST_F(TableProvider, TheDefaultOrderIsTheCurrentIndexElseThePrimaryElseAUniqueOne) {
  struct Case {
    std::vector<std::string> Fields;
    std::string IndexName, IndexFieldNames;
    bool Found;
    std::string OrderFields;
  };
  // With only grupo and nome, porgrupo still wins because its one field is present. With nome
  // alone, both grupo and codigo are missing, so pornome supplies the order. With grupo alone and
  // no current index, neither codigo nor nome is covered, and the result is null.
  const std::vector<Case> cases = {
      {{"codigo", "grupo", "nome"}, "porgrupo", "", true, "grupo"},
      {{"codigo", "grupo", "nome"}, "", "grupo", true, "grupo"},
      {{"codigo", "grupo", "nome"}, "", "", true, "codigo"},
      // The current index names a field the dataset lacks: the primary.
      {{"codigo", "nome"}, "porgrupo", "", true, "codigo"},
      {{"grupo", "nome"}, "porgrupo", "", true, "grupo"},
      // Nor the primary's: the unique index.
      {{"nome"}, "porgrupo", "", true, "nome"},
      {{"grupo"}, "", "", false, ""},
      // An index that cannot be found counts as none.
      {{"codigo", "grupo", "nome"}, "sumiu", "", true, "codigo"},
  };
  for (const Case& c : cases) {
    auto table = WithFields(c.Fields);
    // Selecting by field list and selecting by name replace each other, so only the one the case
    // fills in is set.
    if (!c.IndexFieldNames.empty()) table->SetIndexFieldNames(c.IndexFieldNames);
    if (!c.IndexName.empty()) table->SetIndexName(c.IndexName);
    std::unique_ptr<db::TIndexDef> order = table->PSGetDefaultOrder();
    ASSERT_EQ(order != nullptr, c.Found) << c.IndexName << c.IndexFieldNames << c.Fields.size();
    if (order) {
      EXPECT_EQ(order->Fields, c.OrderFields) << c.IndexName << c.Fields.size();
    }
    // Zero flags show that the closed table no longer keeps the database in use after the query.
    EXPECT_EQ(table->DBFlags(), 0);
  }
}

TEST_F(TableProvider, KeyFieldsAreTheFlaggedOnesElseAUniqueIndexTheDatasetCovers) {
  struct Case {
    std::vector<std::string> Fields;
    std::string Flagged;
    std::string Keys;
  };
  // For grupo and nome the primary key is not covered and porgrupo is not unique, which leaves
  // nome.
  const std::vector<Case> cases = {
      {{"codigo", "grupo", "nome"}, "", "codigo"},
      {{"codigo", "grupo", "nome"}, "nome", "nome"},
      {{"grupo", "nome"}, "", "nome"},
      {{"grupo"}, "", ""},
      // No field objects: any unique index.
      {{}, "", "codigo"},
  };
  for (const Case& c : cases) {
    auto table = WithFields(c.Fields);
    // A flagged field wins even when the primary key is covered, as the second case shows.
    if (!c.Flagged.empty()) table->FieldByName(c.Flagged)->ProviderFlags.Include(db::pfInKey);
    EXPECT_EQ(table->PSGetKeyFields(), c.Keys) << c.Fields.size() << c.Flagged;
  }
  // A table that does not exist yields an empty key list instead of an exception.
  auto missing = testing::LojaTable("nada");
  EXPECT_EQ(missing->PSGetKeyFields(), "");
}

TEST_F(TableProvider, IndexDefsAreTheTablesReducedToTheTypesAskedFor) {
  auto table = testing::LojaTable("cli");
  auto names = [&](db::TIndexOptions types) {
    std::vector<std::string> result;
    db::TIndexDefs* defs = table->PSGetIndexDefs(types);
    for (int i = 0; i < defs->Count(); ++i)
      result.push_back(defs->Items(i)->Name() + "=" + defs->Items(i)->Fields);
    return result;
  };
  // An empty set filters nothing. The primary index has an empty name, hence "=codigo".
  EXPECT_EQ(names({}), (std::vector<std::string>{"=codigo", "porgrupo=grupo", "pornome=nome"}));
  EXPECT_EQ(names({db::ixPrimary}), std::vector<std::string>{"=codigo"});
  // The primary index carries the unique option too, so it is listed along with pornome.
  EXPECT_EQ(names({db::ixUnique}), (std::vector<std::string>{"=codigo", "pornome=nome"}));
  EXPECT_EQ(table->DBFlags(), 0);
}

TEST_F(TableProvider, ParametersLimitTheTableToARangeAndNoneRemoveIt) {
  auto table = testing::LojaTable("cli");
  // The range applies to the current index, so grupo is the field that parameters limit.
  table->SetIndexName("porgrupo");
  db::TParams named;
  named.CreateParam(db::ftInteger, "grupo", db::ptInput)->SetAsInteger(2);
  // The table was never opened here; setting the parameters leaves it active.
  table->PSSetParams(named);
  EXPECT_TRUE(table->Active());
  EXPECT_EQ(testing::IntegerValues(*table, "codigo"), (std::vector<int>{2, 3}));
  // An unnamed parameter stands for the index field at its place.
  db::TParams unnamed;
  unnamed.CreateParam(db::ftInteger, "", db::ptInput)->SetAsInteger(3);
  table->PSSetParams(unnamed);
  EXPECT_EQ(testing::IntegerValues(*table, "codigo"), (std::vector<int>{4}));
  // An empty parameter list drops the range but keeps the table usable, so all four rows return.
  table->PSSetParams(db::TParams());
  EXPECT_FALSE(table->Ranged());
  EXPECT_EQ(testing::IntegerValues(*table, "codigo"), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace table_provider_test
}  // namespace
}  // namespace vortaq::components
