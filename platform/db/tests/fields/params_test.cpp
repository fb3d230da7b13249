// Parameters: types taken from values, typed accessors, fields.
#include "db/fields/params.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"
#include "db/classes/streams.h"
#include "db/fields/binary_fields.h"
#include "db/fields/string_fields.h"
#include "db/values/time_stamp.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace params_test {

using testing::RecordDataSet;

// Sets parameters from variants, typed accessors, fields, streams and other collections, then
// checks the type, the value and the bound state that result. A parameter of unknown type takes
// its type from the value, and most typed setters shown here set the type too. Being null and
// being bound are separate: a null can be assigned on purpose, while Clear leaves the parameter
// unbound.
TEST(Params, TypeFromTheValuesKind) {
  // Small types are widened, int8 to ftSmallint and uint8 to ftWord, while an unsigned 32-bit
  // value shares ftInteger. A currency variant gives ftBCD, whereas SetAsCurrency gives
  // ftCurrency.
  const struct {
    Variant value;
    TFieldType type;
  } cases[] = {
      {Variant(std::int16_t{1}), ftSmallint},
      {Variant(std::int8_t{1}), ftSmallint},
      {Variant(1), ftInteger},
      {Variant(1u), ftInteger},
      {Variant(1.5), ftFloat},
      {Variant(1.5f), ftFloat},
      {Variant::FromCurrency(1), ftBCD},
      {Variant::FromDate(1), ftDateTime},
      {Variant("a"), ftString},
      {Variant::FromAnsiString("a"), ftString},
      {Variant(true), ftBoolean},
      {Variant(std::uint8_t{1}), ftWord},
      {Variant(1LL), ftLargeint},
      {VarArrayOf({1}), ftUnknown},
  };
  for (const auto& c : cases) {
    TParams params;
    TParam* p = params.CreateParam(ftUnknown, "p", ptInput);
    p->SetValue(c.value);
    EXPECT_EQ(p->DataType(), c.type) << VarTypeAsText(c.value.VarType());
    // Holds for the array as well, whose type stays unknown.
    EXPECT_TRUE(p->Bound());
  }
}

TEST(Params, TypedAccessorsAndNulls) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, "valor", ptInput);
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsString(), "");
  EXPECT_FALSE(p->AsBoolean());
  // Counted in ten-thousandths, so 123450 is 12.345.
  p->SetAsCurrency(123450);
  EXPECT_EQ(p->DataType(), ftCurrency);
  EXPECT_EQ(p->AsString(), "12,345");
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->IsNull());  // a new type drops the value
  // The text is taken under the type already set, so the parameter stays ftInteger.
  p->SetText("42");
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_EQ(p->AsInteger(), 42);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "True");
  p->SetAsDate(EncodeDate(2024, 3, 5));
  EXPECT_EQ(p->DataType(), ftDate);
  EXPECT_EQ(p->AsString(), "05/03/2024");
  p->SetAsString("abc");
  // Raises for text that is no number, where a null parameter reads as 0.
  EXPECT_THROW(p->AsInteger(), EVariantTypeCastError);
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
}

TEST(Params, FieldsAndCollections) {
  RecordDataSet ds;
  auto* nome = ds.Add<TStringField>("nome", 10);
  nome->FixedChar = true;
  nome->SetAsString("Ana");
  auto* memo = ds.Add<TMemoField>("obs", 600);
  TParams params;
  TParam* p = params.AddParam();
  p->AssignField(*nome);
  EXPECT_EQ(p->Name(), "nome");
  EXPECT_EQ(p->DataType(), ftFixedChar);
  EXPECT_EQ(p->AsString(), "Ana");
  TParam* q = params.AddParam();
  // The field supplies the type and the second argument the value, so the parameter is bound to a
  // null.
  q->AssignFieldValue(*memo, Null());
  EXPECT_EQ(q->DataType(), ftString);
  EXPECT_TRUE(q->IsNull());
  EXPECT_TRUE(q->Bound());
  p->SetAsString("Bia");
  p->AssignToField(*nome);
  EXPECT_EQ(nome->AsString(), "Bia");
  EXPECT_EQ(params.ParamByName("NOME"), p);
  EXPECT_THROW(params.ParamByName("x"), EDatabaseError);
  TParams other;
  other.CreateParam(ftInteger, "nome", ptInput)->SetAsInteger(5);
  other.CreateParam(ftInteger, "zzz", ptInput)->SetAsInteger(6);
  // Values are matched by name: "nome" takes the 5 together with its integer type, and "zzz" has
  // no counterpart here and is ignored.
  params.AssignValues(other);
  EXPECT_EQ(p->AsInteger(), 5);
  EXPECT_EQ(p->DataType(), ftInteger);
  TParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.IsEqual(params));
  // Changing the copy from 5 to 6 leaves the source as it was, so the two now differ.
  copy.Items(0)->SetAsInteger(6);
  EXPECT_FALSE(copy.IsEqual(params));
  TMemoryStream m;
  m.WriteBuffer("\x01\x02", 2);
  q->LoadFromStream(m, ftBlob);
  EXPECT_EQ(q->AsBlob(), "\x01\x02");
  EXPECT_EQ(q->DataType(), ftBlob);
}

}  // namespace params_test
}  // namespace
}  // namespace vortaq::db
