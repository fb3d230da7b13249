// Numeric and Boolean fields: engine encodings, ranges, texts with ",".
#include "db/fields/numeric_fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/classes/exceptions.h"
#include "library/values/rtl_errors.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace numeric_fields_test {

using testing::RecordDataSet;

// Checks how numeric and Boolean fields turn values into record bytes and back, and which values
// they refuse. The tests write through one accessor and read through another or through the raw
// bytes, so both directions are covered. Integers are little-endian in the width of their type,
// and currency values are integers counted in ten-thousandths. Values out of range raise
// EDatabaseError, while text that is no number raises EConvertError.
TEST(NumericFields, IntegerEncodingsAndRanges) {
  RecordDataSet ds;
  auto* s = ds.Add<TSmallintField>("s");
  auto* w = ds.Add<TWordField>("w");
  auto* i = ds.Add<TIntegerField>("i");
  auto* l = ds.Add<TLargeintField>("l");
  s->SetAsInteger(-2);
  EXPECT_EQ(ds.Raw(s), (std::vector<std::uint8_t>{0xFE, 0xFF}));
  w->SetAsInteger(65535);
  EXPECT_EQ(w->AsInteger(), 65535);
  i->SetAsString(" -123");
  // -123 in two's complement ends in 256 - 123 = 133, or 0x85, and the higher bytes are all ones.
  EXPECT_EQ(ds.Raw(i), (std::vector<std::uint8_t>{0x85, 0xFF, 0xFF, 0xFF}));
  l->SetAsLargeInt(INT64_MIN);
  EXPECT_EQ(l->AsLargeInt(), INT64_MIN);
  EXPECT_EQ(l->AsVariant().VarType(), varInt64);
  EXPECT_THROW(s->SetAsInteger(32768), EDatabaseError);
  EXPECT_THROW(w->SetAsInteger(-1), EDatabaseError);
  EXPECT_THROW(i->SetAsLargeInt(1LL << 31), EDatabaseError);
  // The field still holds INT64_MIN, so the range is checked on reading as well.
  EXPECT_THROW(l->AsInteger(), EDatabaseError);
  EXPECT_THROW(i->SetAsString("12a"), EConvertError);
  EXPECT_THROW(i->AsBoolean(), EDatabaseError);
  i->MinValue = 1;
  i->MaxValue = 10;
  try {
    i->SetAsInteger(11);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "11 is not a valid value for field 'i'. The allowed range is 1 to 10");
  }
  i->SetAsFloat(2.5);  // halves to even
  EXPECT_EQ(i->AsInteger(), 2);
  // Null is not held to the range 1 to 10, although it reads as 0.
  i->SetAsString("");
  EXPECT_TRUE(i->IsNull());
  EXPECT_EQ(i->AsInteger(), 0);
  EXPECT_EQ(i->AsString(), "");
}

TEST(NumericFields, FloatsAndCurrency) {
  RecordDataSet ds;
  auto* f = ds.Add<TFloatField>("valor");
  f->SetAsString("1234,5");
  EXPECT_DOUBLE_EQ(f->AsFloat(), 1234.5);
  EXPECT_EQ(f->DisplayText(), "1234,5");
  EXPECT_EQ(f->AsCurrency(), 12345000);
  EXPECT_THROW(f->SetAsString("1234.5"), EConvertError);
  EXPECT_THROW(f->SetAsFloat(std::nan("")), EInvalidOp);
  f->Currency = true;
  EXPECT_EQ(f->DisplayText(), "R$ 1.234,50");
  // The editing text keeps the two decimals but leaves out the symbol and the thousands separator.
  EXPECT_EQ(f->Text(), "1234,50");
  auto* c = ds.Add<TCurrencyField>("c");
  c->SetAsCurrency(-5);
  EXPECT_DOUBLE_EQ(c->AsFloat(), -0.0005);
  // -0.0005 rounds to zero at two decimals, and the minus sign goes with it.
  EXPECT_EQ(c->DisplayText(), "R$ 0,00");
  EXPECT_EQ(c->DataType(), ftCurrency);
}

TEST(NumericFields, BcdInTheEnginesLayout) {
  RecordDataSet ds;
  auto* b = ds.Add<TBCDField>("b");
  EXPECT_EQ(b->DataSize(), 34);
  b->SetAsCurrency(-1234567);  // -123.4567
  const auto& raw = ds.Raw(b);
  ASSERT_EQ(raw.size(), 34u);
  EXPECT_EQ(raw[0], 32);
  // The top bit marks a negative number and the low bits give the 4 decimals.
  EXPECT_EQ(raw[1], 0x84);
  // 28 integer figures then 4 decimals: ...0123 4567.
  EXPECT_EQ(raw[2 + 12], 0x01);
  EXPECT_EQ(raw[2 + 13], 0x23);
  EXPECT_EQ(raw[2 + 14], 0x45);
  EXPECT_EQ(raw[2 + 15], 0x67);
  EXPECT_EQ(b->AsCurrency(), -1234567);
  EXPECT_EQ(b->AsString(), "-123,4567");
  EXPECT_EQ(b->AsVariant().VarType(), varCurrency);
  b->SetAsString("0,00015");
  // 0.00015 is 1.5 ten-thousandths, which goes to 2.
  EXPECT_EQ(b->AsCurrency(), 2);  // halves to even on reading the text
  b->SetSize(2);
  b->SetAsFloat(2.675);
  // As a binary double 2.675 lies slightly below the half, so rounding it directly to two places
  // would give 2.67.
  EXPECT_EQ(b->AsCurrency(), 26800);  // reads as 2,6750; two places round half away from zero
  auto* f = ds.Add<TFloatField>("f");
  f->SetAsBCD(b->AsBCD());
  EXPECT_DOUBLE_EQ(f->AsFloat(), 2.68);
  TBcd bad{};
  // The 34 bytes leave 32 for figures, two in each, so 64 is the most they can hold.
  bad.Precision = 70;
  EXPECT_THROW(f->SetAsBCD(bad), EDatabaseError);
  ds.SetRaw(b, std::vector<std::uint8_t>(34, 0xFF));  // malformed
  EXPECT_EQ(b->AsCurrency(), 0);
}

TEST(NumericFields, BooleanReadsAnyNonZeroWord) {
  RecordDataSet ds;
  auto* b = ds.Add<TBooleanField>("ativo");
  b->SetAsBoolean(true);
  EXPECT_EQ(ds.Raw(b), (std::vector<std::uint8_t>{1, 0}));
  // The word is 0x0200; testing only its low byte would read it as false.
  ds.SetRaw(b, {0, 2});
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_EQ(b->DisplayText(), "True");
  b->SetAsString("f");
  EXPECT_FALSE(b->AsBoolean());
  b->SetAsString("TRUE");
  EXPECT_TRUE(b->AsBoolean());
  EXPECT_THROW(b->SetAsString("sim"), EDatabaseError);
  // The text for true comes first. Both are needed, and "sim" was refused until they were set.
  b->SetDisplayValues("Sim;Não");
  b->SetAsString("não");
  EXPECT_EQ(b->AsString(), "Não");
  EXPECT_THROW(b->SetDisplayValues("Sim"), EDatabaseError);
  b->SetAsString("");
  EXPECT_TRUE(b->IsNull());
  EXPECT_EQ(b->AsString(), "");
  EXPECT_FALSE(b->AsBoolean());
}

}  // namespace numeric_fields_test
}  // namespace
}  // namespace vortaq::db
