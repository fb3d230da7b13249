// Field and index definitions.
#include "db/fields/definitions.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace definitions_test {

using testing::RecordDataSet;

// Exercises field and index definitions against a test dataset that counts the calls the
// definitions make back to it. UpdateFieldDefs only counts here and does not set Updated, so a
// test can turn that flag on itself and see its effect. Definitions are added first, then looked
// up by name or by fields, and field definitions finally create real fields that join the dataset.
class Counting : public RecordDataSet {
 public:
  void UpdateFieldDefs() override { ++fieldUpdates; }
  void DefChanged(TDefCollection*) override { ++changes; }
  int fieldUpdates = 0;
  int changes = 0;
};

TEST(Definitions, FieldDefsAddFindAndCreateFields) {
  Counting ds;
  ds.SetName("tblos");
  TFieldDefs defs(&ds);
  defs.Add("numero", ftAutoInc);
  defs.Add("nome", ftFixedChar, 4, true);
  defs.Add("valor", ftBCD, 2);
  EXPECT_GT(ds.changes, 0);
  EXPECT_EQ(defs.Find("NOME")->FieldNo(), 2);
  EXPECT_THROW(defs.Add("", ftString, 10), EDatabaseError);
  EXPECT_THROW(defs.Add("Nome", ftString, 10), EDatabaseError);  // duplicate name
  EXPECT_EQ(defs.Count(), 3);
  try {
    defs.Find("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message starts with the dataset's name, which is why SetName was called above.
    EXPECT_STREQ(e.what(), "tblos: Field 'x' not found");
  }
  TField* nome = defs.Items(1)->CreateField(&ds);
  auto* s = dynamic_cast<TStringField*>(nome);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->FixedChar);
  EXPECT_TRUE(s->Required());
  EXPECT_EQ(s->Size(), 4);
  EXPECT_EQ(s->DataType(), ftFixedChar);
  EXPECT_EQ(s->DataSet(), &ds);
  EXPECT_NE(dynamic_cast<TAutoIncField*>(defs.Items(0)->CreateField(&ds, "n")), nullptr);
  // The field created under another name still carries the number of its definition, "numero".
  EXPECT_EQ(ds.Fields().FieldByName("n")->FieldNo(), 1);
  auto* bcd = dynamic_cast<TBCDField*>(defs.Items(2)->CreateField(&ds));
  ASSERT_NE(bcd, nullptr);
  EXPECT_EQ(bcd->Size(), 2);
  TFieldDef* adt = defs.AddFieldDef();
  adt->SetName("obj");
  adt->SetDataType(ftADT);
  EXPECT_EQ(adt->FieldClass(), nullptr);
  EXPECT_THROW(adt->CreateField(&ds), EDatabaseError);
  // Only the three successful calls added a field; the refused ftADT definition left nothing
  // behind in the dataset.
  EXPECT_EQ(ds.Fields().Count(), 3);
  // Updated is still false here, so this call reaches the dataset. The second one finds the flag
  // set and does nothing, which leaves the count at 1.
  defs.Update();
  defs.Updated = true;
  defs.Update();
  EXPECT_EQ(ds.fieldUpdates, 1);
}

TEST(Definitions, FieldDefAssignCopiesEverything) {
  TFieldDefs a(nullptr), b(nullptr);
  TFieldDef* d = a.Add("qtde", ftFloat);
  d->SetAttributes({faRequired, faReadonly});
  d->SetPrecision(10);
  d->SetFieldNo(7);
  b.Assign(&a);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(b.Items(0)->Name(), "qtde");
  EXPECT_EQ(b.Items(0)->FieldNo(), 7);
  EXPECT_EQ(b.Items(0)->Attributes(), (TFieldAttributes{faRequired, faReadonly}));
  EXPECT_EQ(b.Items(0)->Precision(), 10);
}

TEST(Definitions, IndexDefsChooseAnIndexForFields) {
  RecordDataSet ds;
  TIndexDefs defs(&ds);
  // Unnamed indexes may occur more than once, as here and in the last definition, while a repeated
  // "desc" is refused below.
  defs.Add("", "numero", {ixPrimary, ixUnique});
  defs.Add("desc", "nome", {ixDescending});
  defs.Add("nome", "nome;cidade", {});
  defs.Add("ci", "nome;cidade", {ixCaseInsensitive});
  defs.Add("", "expr", {ixExpression});
  EXPECT_EQ(defs.Items(0)->DisplayName(), "<Primary>");
  EXPECT_EQ(defs.GetIndexForFields("NUMERO", false), defs.Items(0));
  // The definition with "nome;cidade" serves a search on "nome" because the name matches its
  // leading field in full.
  EXPECT_EQ(defs.GetIndexForFields("nome", false), defs.Items(2));  // skips the descending one
  // Asking for case-insensitive search passes over the plain index on the same fields and takes
  // the one with ixCaseInsensitive.
  EXPECT_EQ(defs.GetIndexForFields("nome", true), defs.Items(3));
  EXPECT_EQ(defs.GetIndexForFields("nom", false), nullptr);  // not at a ";"
  EXPECT_EQ(defs.GetIndexForFields("expr", false), nullptr);
  // "cidade" is only the second field of an index, so nothing matches. Here that raises, where
  // GetIndexForFields would return null.
  EXPECT_THROW(defs.FindIndexForFields("cidade"), EDatabaseError);
  EXPECT_EQ(defs.Find("CI"), defs.Items(3));
  EXPECT_THROW(defs.Find("x"), EDatabaseError);
  EXPECT_THROW(defs.Add("desc", "x", {}), EDatabaseError);
  TIndexDefs copy(nullptr);
  copy.Assign(&defs);
  EXPECT_EQ(copy.Items(3)->Fields, "nome;cidade");
  EXPECT_EQ(copy.Items(3)->Options, (TIndexOptions{ixCaseInsensitive}));
}

}  // namespace definitions_test
}  // namespace
}  // namespace vortaq::db
