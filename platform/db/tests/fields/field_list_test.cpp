// The field list: finding fields by name and number, and lists of names
// resolved once while the fields stay as they are.
#include "db/fields/field_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/classes/exceptions.h"
#include "db/classes/strings.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace field_list_test {

using testing::RecordDataSet;

TEST(FieldList, FindsByNameIgnoringCase) {
  RecordDataSet ds;
  ds.SetName("tblcli");
  auto* a = ds.Add<TStringField>("Descrição");
  auto* b = ds.Add<TIntegerField>("codigo");
  a->SetFieldNo(1);
  b->SetFieldNo(2);
  TFields& fields = ds.Fields();
  EXPECT_EQ(fields.FindField("DESCRIÇÃO"), a);
  EXPECT_EQ(fields.FieldByName("CODIGO"), b);
  EXPECT_EQ(fields.FieldByNumber(2), b);
  EXPECT_EQ(fields.FindField("nome"), nullptr);
  try {
    fields.FieldByName("nome");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "tblcli: Field 'nome' not found");
  }
  TStringList names;
  fields.GetFieldNames(names);
  EXPECT_EQ(names.CommaText(), "Descrição,codigo");
  fields.SetFieldIndex(b, 0);
  EXPECT_EQ(fields[0], b);
  EXPECT_THROW(fields[2], EListError);
}

TEST(FieldList, ClearDeletesTheFields) {
  RecordDataSet ds;
  auto* loose = new TStringField(nullptr);
  loose->SetFieldName("x");
  loose->SetDataSet(&ds);
  EXPECT_EQ(ds.Fields().Count(), 1);
  ds.Fields().Clear();  // deletes loose; ASan would report a leak otherwise
  EXPECT_EQ(ds.Fields().Count(), 0);
}

TEST(FieldList, ListsOfNamesFollowTheFieldsChanges) {
  RecordDataSet ds;
  auto* nome = ds.Add<TStringField>("nome");
  auto* codigo = ds.Add<TIntegerField>("codigo");
  TFields& fields = ds.Fields();
  using List = std::vector<TField*>;
  const std::string names = " CODIGO ; nome;";
  EXPECT_EQ(fields.FieldList(names), (List{codigo, nome}));
  EXPECT_EQ(fields.FieldList(names), (List{codigo, nome}));  // kept
  EXPECT_TRUE(fields.FieldList("").empty());

  codigo->SetFieldName("numero");  // the old name no longer resolves
  EXPECT_THROW(fields.FieldList(names), EDatabaseError);
  EXPECT_EQ(fields.FieldList("numero"), (List{codigo}));

  auto* other = new TIntegerField(nullptr);  // a new field under the old name
  other->SetFieldName("codigo");
  other->SetDataSet(&ds);
  EXPECT_EQ(fields.FieldList(names), (List{other, nome}));

  delete other;  // a destroyed field leaves the lists it was in
  EXPECT_THROW(fields.FieldList(names), EDatabaseError);
  const std::uint64_t before = fields.Generation();
  ds.Fields().Clear();
  EXPECT_NE(fields.Generation(), before);
  EXPECT_THROW(fields.FieldList("nome"), EDatabaseError);
}

}  // namespace field_list_test
}  // namespace
}  // namespace vortaq::db
