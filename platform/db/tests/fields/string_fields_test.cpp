// String fields: engine-character sizes, the code page at the boundary,
// nulls and conversions.
#include "db/fields/string_fields.h"

#include <gtest/gtest.h>

#include "db/classes/exceptions.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace string_fields_test {

using testing::RecordDataSet;

// Stores texts in string fields and checks what survives the size limit, the code page and
// conversion to other types. Text is converted before it is cut, so the limit counts single-byte
// characters: "Ação" fits in 4 though it takes 6 bytes in UTF-8. The data size is one more than
// the text, for the closing zero byte.
TEST(StringField, SizeCountsEngineCharacters) {
  RecordDataSet ds;
  auto* f = ds.Add<TStringField>("nome", 4);
  EXPECT_EQ(f->DataSize(), 5);
  f->SetAsString("Ação");
  EXPECT_EQ(f->AsString(), "Ação");
  EXPECT_EQ(ds.Raw(f), (std::vector<std::uint8_t>{'A', 0xE7, 0xE3, 'o', 0}));
  f->SetAsString("Açãozinha");
  EXPECT_EQ(f->AsString(), "Ação");
  f->SetAsString("日本");  // outside the code page
  EXPECT_EQ(f->AsString(), "??");
  // The explicit length passes the zero byte in; reading stops there and drops what follows.
  f->SetAsAnsiString(std::string("ab\0cd", 5));
  EXPECT_EQ(f->AsString(), "ab");
}

TEST(StringField, NullReadsAsEmptyAndZero) {
  RecordDataSet ds;
  auto* f = ds.Add<TStringField>("x", 10);
  EXPECT_TRUE(f->IsNull());
  EXPECT_EQ(f->AsString(), "");
  EXPECT_EQ(f->AsInteger(), 0);
  EXPECT_EQ(f->AsFloat(), 0);
  EXPECT_FALSE(f->AsBoolean());
  EXPECT_TRUE(f->AsVariant().IsNull());
  // An empty text is a value here, unlike in the numeric fields, where it makes the field null.
  f->SetAsString("");
  EXPECT_FALSE(f->IsNull());
  f->Clear();
  EXPECT_TRUE(f->IsNull());
}

TEST(StringField, Conversions) {
  RecordDataSet ds;
  auto* f = ds.Add<TStringField>("x", 20);
  f->SetAsInteger(-12);
  EXPECT_EQ(f->AsInteger(), -12);
  f->SetAsFloat(2.5);
  EXPECT_EQ(f->AsString(), "2,5");
  EXPECT_DOUBLE_EQ(f->AsFloat(), 2.5);
  f->SetAsString("abc");
  EXPECT_THROW(f->AsInteger(), EConvertError);
  EXPECT_THROW(f->AsFloat(), EConvertError);
  f->SetAsBoolean(true);
  // Booleans are stored as one letter, which AsBoolean reads back.
  EXPECT_EQ(f->AsString(), "T");
  EXPECT_TRUE(f->AsBoolean());
  f->SetAsVariant(Variant::FromAnsiString("S\xE3o"));
  EXPECT_EQ(f->AsString(), "São");
  f->SetAsVariant(Null());
  EXPECT_TRUE(f->IsNull());
}

TEST(StringField, WideAndGuidSizes) {
  RecordDataSet ds;
  auto* w = ds.Add<TWideStringField>("w", 3);
  // Size 3 allows two bytes for each character plus the closing zero, 3 * 2 + 1 = 7, so six
  // single-byte letters fit.
  EXPECT_EQ(w->DataSize(), 7);
  w->SetAsString("abcdefgh");
  EXPECT_EQ(w->AsString(), "abcdef");
  auto* g = ds.Add<TGuidField>("g");
  // 32 hexadecimal digits, 4 hyphens and 2 braces.
  EXPECT_EQ(g->Size(), 38);
  EXPECT_EQ(g->DataSize(), 39);
  EXPECT_EQ(g->DataType(), ftGuid);
}

}  // namespace string_fields_test
}  // namespace
}  // namespace vortaq::db
