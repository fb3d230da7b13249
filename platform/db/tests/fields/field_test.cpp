// The field base: events, labels, kinds, read-only and required, lookup
// properties and the dataset link.
#include "db/fields/field.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"
#include "db/fields/field_list.h"
#include "db/fields/numeric_fields.h"
#include "db/fields/string_fields.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace field_test {

using testing::RecordDataSet;

// Covers the behaviour shared by fields of different types, using string, integer and float fields
// over a test dataset. Setting a value runs OnValidate before the record changes and OnChange
// after it, while OnGetText and OnSetText stand between the value and its text. Fields belong to a
// dataset's list, which refuses duplicate names and follows fields as they are destroyed or
// detached. An active dataset locks a field's name and kind.
TEST(Field, GetAndSetTextEvents) {
  RecordDataSet ds;
  auto* f = ds.Add<TFloatField>("valor");
  f->SetAsFloat(1234.5);
  std::vector<bool> asked;
  // The flag tells the two texts apart: true for DisplayText, false for the editing Text. The
  // handler reads AsString, which does not come back through this event.
  f->OnGetText = [&](TField* sender, std::string& text, bool displayText) {
    asked.push_back(displayText);
    text = displayText ? "R$ " + sender->AsString() : sender->AsString();
  };
  EXPECT_EQ(f->DisplayText(), "R$ 1234,5");
  EXPECT_EQ(f->Text(), "1234,5");
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(f->AsString(), "1234,5");  // the value is not the text
  // The handler replaces the default storing and must set the value itself: "1,5" becomes "1,50",
  // which is still 1.5.
  f->OnSetText = [](TField* sender, const std::string& text) { sender->SetAsString(text + "0"); };
  f->SetText("1,5");
  EXPECT_DOUBLE_EQ(f->AsFloat(), 1.5);
  f->OnSetText = nullptr;
  f->SetText("2,5");
  EXPECT_DOUBLE_EQ(f->AsFloat(), 2.5);
}

TEST(Field, ValidateSeesTheNewValueAndMayRefuseIt) {
  RecordDataSet ds;
  auto* f = ds.Add<TIntegerField>("qtde");
  f->SetAsInteger(1);
  std::vector<std::int32_t> seen;
  int changes = 0;
  f->OnValidate = [&](TField* sender) {
    seen.push_back(sender->AsInteger());
    // Throwing from the handler stops the store before the record and OnChange are reached, so
    // changes stays at 1.
    if (sender->AsInteger() < 0) throw EDatabaseError("negative");
  };
  f->OnChange = [&](TField*) { ++changes; };
  f->SetAsInteger(5);
  EXPECT_THROW(f->SetAsInteger(-3), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, -3}));
  EXPECT_EQ(f->AsInteger(), 5);  // refused: the record keeps the old value
  EXPECT_EQ(changes, 1);
  // Clearing is validated as well, so a handler must expect to run when there is no value.
  f->Clear();
  EXPECT_EQ(seen.back(), 0);  // a null value being stored reads as 0
}

TEST(Field, LabelsKindsAndFlags) {
  RecordDataSet ds;
  auto* f = ds.Add<TStringField>("nome", 40);
  EXPECT_EQ(f->DisplayLabel(), "nome");
  f->SetDisplayLabel("Nome do cliente");
  EXPECT_EQ(f->DisplayName(), "Nome do cliente");
  EXPECT_EQ(f->DisplayWidth(), 40);
  EXPECT_EQ(f->Alignment(), taLeftJustify);
  EXPECT_EQ(ds.Add<TIntegerField>("n")->Alignment(), taRightJustify);
  f->Origin = "CLI.NOME";
  EXPECT_EQ(f->Origin, "CLI.NOME");
  EXPECT_TRUE(f->CanModify());
  f->SetReadOnly(true);
  EXPECT_FALSE(f->CanModify());
  EXPECT_THROW(f->SetAsString("x"), EDatabaseError);
  f->SetRequired(true);
  EXPECT_TRUE(f->Required());
  f->SetCalculated(true);
  EXPECT_EQ(f->FieldKind(), fkCalculated);
  // Calculated and Lookup are views of one field kind, so setting one replaces the other, and
  // setting the kind directly turns Lookup off.
  f->SetLookup(true);
  EXPECT_EQ(f->FieldKind(), fkLookup);
  f->SetFieldKind(fkInternalCalc);
  EXPECT_FALSE(f->Lookup());
  // From here the kind and the name can no longer change.
  ds.active = true;
  EXPECT_THROW(f->SetFieldKind(fkData), EDatabaseError);
  EXPECT_THROW(f->SetFieldName("outro"), EDatabaseError);
}

TEST(Field, AccessorsAClassDoesNotHaveRaise) {
  RecordDataSet ds;
  ds.SetName("tblos");
  auto* f = ds.Add<TIntegerField>("codigo");
  try {
    f->SetAsBoolean(true);
    FAIL();
  } catch (const EDatabaseError& e) {
    // Unlike the "not found" messages of a dataset, this one does not carry the name "tblos".
    EXPECT_STREQ(e.what(), "Cannot access field 'codigo' as type Boolean");
  }
  TIntegerField loose(nullptr);
  loose.SetFieldName("x");
  EXPECT_THROW(loose.AsInteger(), EDatabaseError);  // no dataset
}

TEST(Field, AssignValueAndAssign) {
  RecordDataSet ds;
  auto* s = ds.Add<TStringField>("s");
  auto* i = ds.Add<TIntegerField>("i");
  i->AssignValue(Variant("42"));
  EXPECT_EQ(i->AsInteger(), 42);
  s->AssignValue(Variant(7));
  EXPECT_EQ(s->AsString(), "7");
  s->Assign(i);
  EXPECT_EQ(s->AsString(), "42");
  i->Clear();
  // A null source makes the target null, rather than storing the empty text that a null field
  // reads as.
  s->Assign(i);
  EXPECT_TRUE(s->IsNull());
  i->SetValue(Variant(3.0));
  EXPECT_EQ(i->Value().AsInteger(), 3);
  EXPECT_EQ(i->OldValue().AsInteger(), 3);  // the test dataset's current value
}

TEST(Field, LookupDataSetClearedWhenItGoes) {
  RecordDataSet ds;
  auto* f = ds.Add<TStringField>("nomecli");
  f->SetLookup(true);
  f->KeyFields = "codigo";
  f->LookupKeyFields = "codigo";
  f->LookupResultField = "nome";
  auto* clients = new RecordDataSet();
  f->SetLookupDataSet(clients);
  EXPECT_EQ(f->LookupDataSet(), clients);
  // The field must drop its pointer when the lookup dataset is destroyed, or it would be left
  // dangling.
  delete clients;
  EXPECT_EQ(f->LookupDataSet(), nullptr);
}

TEST(Field, DataSetLinkAndDestruction) {
  RecordDataSet ds;
  auto* a = ds.Add<TIntegerField>("a");
  auto* b = ds.Add<TIntegerField>("b");
  EXPECT_EQ(ds.Fields().Count(), 2);
  EXPECT_EQ(b->Index(), 1);
  auto* dup = new TIntegerField(nullptr);
  // Names are compared without case, so "A" clashes with "a". The refused field never joins the
  // dataset, and the test deletes it itself.
  dup->SetFieldName("A");
  EXPECT_THROW(dup->SetDataSet(&ds), EDatabaseError);
  delete dup;
  delete a;
  EXPECT_EQ(ds.Fields().Count(), 1);
  // Detaching takes the field out of the list without destroying it, so b can still be asked for
  // its list.
  b->SetDataSet(nullptr);
  EXPECT_EQ(ds.Fields().Count(), 0);
  EXPECT_EQ(b->Fields(), nullptr);
}

}  // namespace field_test
}  // namespace
}  // namespace vortaq::db
