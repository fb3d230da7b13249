#include "library/expression/exp_verifier.h"

#include <gtest/gtest.h>

#include <string>

#include "base/data_types.h"

namespace vortaq {
namespace {

using namespace ExpTypeGroups;

// --- Message lists ----------------------------------------------------------------

TEST(ExpVerifierMessages, TypeListsNameEachAdmittedTypeInOrder) {
  struct Case {
    TExpTypeGroup Group;
    const char* Text;
  };
  const Case cases[] = {
      {Whole, "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression"},
      {Boolean, "NULL, Boolean expression"},
      {Nothing, "NULL expression"},
      {TextOrMemo, "NULL, FixedChar, GUID, String, Memo, or BLOB expression"},
      {Text, "NULL, FixedChar, GUID, or String expression"},
      {Memo, "NULL, Memo expression"},
      {AnyBlob, "NULL, Memo, Graphic, or BLOB expression"},
      {Numeric,
       "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression"},
      {BooleanLike, "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression"},
      {BooleanOrNumeric,
       "NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
       "expression"},
      {Date, "NULL, Date, or Timestamp expression"},
      {Time, "NULL, Time expression"},
      {DateTime, "NULL, Date, Time, or Timestamp expression"},
      {ByteStrings, "NULL, Bytes, or VarBytes expression"},
      {EveryType,
       "NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
       "Integer, LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB "
       "expression"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TExpressionVerifier::ExpectedTypesText(c.Group.DataTypes, c.Group.SubTypes), c.Text);
}

TEST(ExpVerifierMessages, KindListsPutOrBeforeTheLastName) {
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFIELD}), "column name");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFIELD, etCONST}),
            "column name, or constant value");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText({etFUNC, etUNARY, etCONST}),
            "unary operator, constant value, or function name");
  EXPECT_EQ(TExpressionVerifier::ExpectedTokenTypesText(
                {etUNARY, etBINARY, etCOMPARE, etEXTBINARY, etFIELD, etCONST, etFUNC}),
            "unary operator, binary operator, compare operator, extended binary operator, "
            "column name, constant value, or function name");
}

// --- Result rules ------------------------------------------------------------------

TEST(ExpVerifierRules, BinaryResultTypes) {
  struct Case {
    TExpOperator Op;
    std::uint8_t Left, Right, Result;
  };
  const Case cases[] = {
      {eoEQ, ftString, ftString, ftBoolean},
      {eoLE, ftDate, ftDate, ftBoolean},
      {eoAND, ftBoolean, ftBoolean, ftBoolean},
      {eoOR, ftUnknown, ftUnknown, ftBoolean},
      {eoADD, ftString, ftString, ftString},
      {eoADD, ftString, ftBlob, ftBlob},
      {eoADD, ftBlob, ftString, ftBlob},
      {eoADD, ftBlob, ftBlob, ftBlob},
      {eoADD, ftDate, ftInteger, ftDate},
      {eoADD, ftSmallInt, ftTime, ftTime},  // tried the other way round
      {eoADD, ftTimeStamp, ftLargeInt, ftTimeStamp},
      {eoADD, ftSmallInt, ftWord, ftInteger},
      {eoADD, ftInteger, ftLargeInt, ftLargeInt},
      {eoADD, ftLargeInt, ftSmallInt, ftLargeInt},
      {eoADD, ftInteger, ftFloat, ftFloat},
      {eoADD, ftInteger, ftBCD, ftBCD},
      {eoADD, ftFloat, ftBCD, ftFloat},
      {eoADD, ftBCD, ftFloat, ftFloat},
      {eoADD, ftBCD, ftBCD, ftBCD},
      {eoADD, ftString, ftInteger, ftUnknown},
      {eoADD, ftString, ftUnknown, ftUnknown},
      {eoSUB, ftDate, ftDate, ftInteger},
      {eoSUB, ftDate, ftWord, ftDate},
      {eoSUB, ftTime, ftTime, ftInteger},
      {eoSUB, ftTime, ftInteger, ftTime},
      {eoSUB, ftTimeStamp, ftDate, ftFloat},
      {eoSUB, ftTimeStamp, ftTime, ftFloat},
      {eoSUB, ftTimeStamp, ftTimeStamp, ftFloat},
      {eoSUB, ftTimeStamp, ftSmallInt, ftTimeStamp},
      {eoSUB, ftInteger, ftInteger, ftInteger},
      {eoMUL, ftSmallInt, ftSmallInt, ftInteger},
      {eoMUL, ftWord, ftLargeInt, ftLargeInt},
      {eoMUL, ftLargeInt, ftLargeInt, ftLargeInt},
      {eoMUL, ftLargeInt, ftFloat, ftFloat},
      {eoMUL, ftBCD, ftInteger, ftBCD},
      {eoMUL, ftFloat, ftFloat, ftFloat},
      {eoMUL, ftDate, ftInteger, ftUnknown},
      {eoDIV, ftInteger, ftInteger, ftFloat},
      {eoDIV, ftInteger, ftFloat, ftFloat},
      {eoDIV, ftInteger, ftBCD, ftBCD},
      {eoDIV, ftBCD, ftSmallInt, ftBCD},
      {eoDIV, ftBCD, ftFloat, ftFloat},
      {eoDIV, ftFloat, ftBCD, ftFloat},
      {eoMOD, ftSmallInt, ftWord, ftInteger},
      {eoMOD, ftInteger, ftLargeInt, ftLargeInt},
      {eoMOD, ftLargeInt, ftSmallInt, ftLargeInt},
      {eoMOD, ftFloat, ftInteger, ftUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TExpressionVerifier::BinaryResultType(c.Op, c.Left, c.Right), c.Result)
        << int(c.Op) << " " << int(c.Left) << " " << int(c.Right);
}

TEST(ExpVerifierRules, BinaryResultSubTypes) {
  struct Case {
    TExpOperator Op;
    std::uint8_t Left, LeftSub, Right, RightSub, Result;
  };
  const Case cases[] = {
      {eoEQ, ftFloat, fstMoney, ftFloat, fstMoney, fstNone},
      {eoMOD, ftInteger, fstAutoInc, ftInteger, fstNone, fstNone},
      {eoADD, ftString, fstNone, ftBlob, fstMemo, fstMemo},
      {eoADD, ftString, fstFixedChar, ftString, fstNone, fstNone},
      {eoADD, ftBlob, fstNone, ftString, fstNone, fstMemo},
      {eoADD, ftFloat, fstMoney, ftInteger, fstNone, fstMoney},
      {eoMUL, ftFloat, fstMoney, ftFloat, fstNone, fstMoney},
      {eoMUL, ftInteger, fstNone, ftFloat, fstMoney, fstMoney},
      // Currency times an operand that is not a number keeps currency only
      // when the other sub-type is plain.
      {eoMUL, ftFloat, fstMoney, ftUnknown, fstNone, fstMoney},
      {eoMUL, ftInteger, fstAutoInc, ftFloat, fstMoney, fstMoney},
      {eoMUL, ftFloat, fstMoney, ftUnknown, fstAutoInc, fstNone},
      {eoSUB, ftFloat, fstMoney, ftInteger, fstNone, fstMoney},
      {eoSUB, ftFloat, fstMoney, ftUnknown, fstNone, fstNone},
      {eoDIV, ftInteger, fstNone, ftFloat, fstMoney, fstMoney},
      {eoDIV, ftFloat, fstNone, ftFloat, fstNone, fstNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        TExpressionVerifier::BinaryResultSubType(c.Op, c.Left, c.LeftSub, c.Right, c.RightSub),
        c.Result)
        << int(c.Op) << " " << int(c.Left) << "/" << int(c.LeftSub) << " " << int(c.Right) << "/"
        << int(c.RightSub);
}

}  // namespace
}  // namespace vortaq
