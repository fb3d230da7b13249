// Variant kinds, coercions and their errors.
#include "db/values/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "db/classes/exceptions.h"
#include "db/values/time_stamp.h"

namespace vortaq::db {
namespace {
namespace variant_test {

// Pins down the type code that each way of building a Variant gives, the conversions that succeed
// and their rounding, the errors of those that fail, and how arrays and equality behave. A value
// with no reading in the target type throws EVariantTypeCastError, one that can be read but does
// not fit throws EVariantOverflowError, and a bad array index throws EVariantError. Texts of
// numbers and dates follow the application's fixed settings, so 12,75 is a number here.
TEST(Variant, KindsOfConstructedValues) {
  EXPECT_EQ(Variant().VarType(), varEmpty);
  EXPECT_EQ(Null().VarType(), varNull);
  EXPECT_EQ(Variant(true).VarType(), varBoolean);
  EXPECT_EQ(Variant(std::int16_t{1}).VarType(), varSmallint);
  EXPECT_EQ(Variant(1).VarType(), varInteger);
  EXPECT_EQ(Variant(1LL).VarType(), varInt64);
  EXPECT_EQ(Variant(std::uint8_t{1}).VarType(), varByte);
  EXPECT_EQ(Variant(1.5).VarType(), varDouble);
  EXPECT_EQ(Variant(1.5f).VarType(), varSingle);
  EXPECT_EQ(Variant("x").VarType(), varUString);
  EXPECT_EQ(Variant::FromAnsiString("x").VarType(), varString);
  EXPECT_EQ(Variant::FromCurrency(1).VarType(), varCurrency);
  EXPECT_EQ(Variant::FromDate(1).VarType(), varDate);
  EXPECT_EQ(VarArrayOf({1, "a"}).VarType(), varArray | varVariant);
  EXPECT_EQ(Variant::ByteArray({1, 2}).VarType(), varArray | varByte);
}

TEST(Variant, Coercions) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant("2,5").AsInteger(), 2);  // halves to even
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  // Currency is held in ten-thousandths: 25000 is 2.5 and goes to the even 2, 35000 is 3.5 and
  // goes to 4, and -25001 is just past the half and goes to -3.
  EXPECT_EQ(Variant::FromCurrency(25000).AsInteger(), 2);
  EXPECT_EQ(Variant::FromCurrency(35000).AsInteger(), 4);
  EXPECT_EQ(Variant::FromCurrency(-25001).AsInt64(), -3);
  // Empty converts to 0, whereas Null throws in the next test.
  EXPECT_EQ(Variant().AsInteger(), 0);
  // A string comes back as it is, although 1.234,5 would be refused as a number.
  EXPECT_EQ(Variant("1.234,5").AsString(), "1.234,5");
  EXPECT_DOUBLE_EQ(Variant("12,75").AsDouble(), 12.75);
  EXPECT_EQ(Variant("12,3456").AsCurrency(), 123456);
  EXPECT_EQ(Variant(0.1).AsCurrency(), 1000);
  EXPECT_EQ(Variant(2.5).AsString(), "2,5");
  EXPECT_EQ(Variant::FromCurrency(123450).AsString(), "12,345");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant(" FALSE ").AsBoolean());
  // Text other than True and False is read as a number, and a number other than 0 is true.
  EXPECT_TRUE(Variant("2").AsBoolean());
  EXPECT_EQ(Variant::FromDate(EncodeDate(2024, 3, 5)).AsString(), "05/03/2024");
  EXPECT_EQ(Variant("05/03/2024").AsDate(), EncodeDate(2024, 3, 5));
  // E7 and E3 are one byte each in the engine's code page, while the same letters take two bytes
  // each in UTF-8.
  EXPECT_EQ(Variant::FromAnsiString("A\xE7\xE3o").AsString(), "Ação");
  EXPECT_EQ(Variant("Ação").AsAnsiString(), "A\xE7\xE3o");
  EXPECT_EQ(Variant("Ação").AsType(varString).VarType(), varString);
  EXPECT_EQ(Variant(300).AsType(varSmallint).VarType(), varSmallint);
  EXPECT_EQ(VarToStr(Null()), "");
}

TEST(Variant, ConversionErrors) {
  EXPECT_THROW(Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Null().AsString(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").AsBoolean(), EVariantTypeCastError);
  EXPECT_THROW(Variant("32/13/2024").AsDate(), EVariantTypeCastError);
  EXPECT_THROW(VarArrayOf({1}).AsInteger(), EVariantTypeCastError);
  // Fits in 64 bits but is above 2147483647, so AsInteger's own range check throws.
  EXPECT_THROW(Variant(3000000000LL).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(1e300).AsCurrency(), EVariantOverflowError);
  // NaN is not a number that is too large, hence the cast error and not the overflow error.
  EXPECT_THROW(Variant(std::nan("")).AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant(70000).AsType(varSmallint), EVariantOverflowError);
  EXPECT_THROW(Variant(-1).AsType(varWord), EVariantOverflowError);
  EXPECT_THROW(Variant(18446744073709551615ULL).AsInt64(), EVariantOverflowError);
  try {
    Null().AsInteger();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Integer)");
  }
}

TEST(Variant, ArraysAndEquality) {
  const Variant a = VarArrayOf({1, "b", Null()});
  EXPECT_EQ(a.ArrayCount(), 3);
  EXPECT_EQ(a.Element(1).AsString(), "b");
  EXPECT_TRUE(a.Element(2).IsNull());
  EXPECT_THROW(a.Element(3), EVariantError);
  EXPECT_EQ(Variant::ByteArray({1, 2, 255}).AsBytes(), (std::vector<std::uint8_t>{1, 2, 255}));
  EXPECT_EQ(Variant::ByteArray({7}).Element(0).AsInteger(), 7);
  EXPECT_TRUE(Variant(1) == Variant(1.0));
  EXPECT_TRUE(Variant(std::int16_t{5}) == Variant(5LL));
  EXPECT_TRUE(Variant("Ação") == Variant::FromAnsiString("A\xE7\xE3o"));
  // A string does not equal a number, because no conversion between them is tried.
  EXPECT_FALSE(Variant("1") == Variant(1));
  EXPECT_FALSE(Null() == Variant());
  EXPECT_TRUE(Null() == Null());
  // As 64-bit patterns the two are the same, so the comparison has to look at the sign first.
  EXPECT_FALSE(Variant(-1) == Variant(18446744073709551615ULL));
  EXPECT_TRUE(VarArrayOf({1, "b"}) == VarArrayOf({1, "b"}));
}

}  // namespace variant_test
}  // namespace
}  // namespace vortaq::db
