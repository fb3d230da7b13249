/*
 * Runs the expression operators over small hand-built token trees and checks what evaluation
 * leaves behind. TestNodes makes the tokens, EvaluateExpToken works on the root, and the answer is
 * read back from that same token: its IsNull flag, its value bytes and its size. Because the
 * result is written into the tree, several tests fill the value bytes with a pattern first, to
 * tell "nothing written" from "zero written". The sub-select tests put fake query objects behind a
 * column token and record which calls the evaluator makes. Integer and currency arithmetic are
 * also checked in bulk, against 128-bit sums and a reference text file.
 */
#include "library/expression/exp_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "base/int128.h"
#include "expression/exp_nodes.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_host.h"
#include "library/values/rtl_errors.h"

namespace vortaq {
namespace {
namespace exp_operators_test {

using namespace testing_nodes;

// Under this locale the tests expect equality to ignore accents but not case; under locale 0 they
// expect a plain byte comparison.
constexpr TLocaleID kPtBR = 1046;

// Evaluates a tree over an empty record.
void Eval(TExpToken* t, TLocaleID locale = 0) {
  // The record lives only during this call, so results are taken from the token. Tests that need
  // column S filled build their own record and call EvaluateExpToken themselves.
  TestRecord record;
  EvaluateExpToken(t, ContextFor(record, locale));
}

// Evaluates a tree that must yield a Boolean and returns it. It also demands that the result is
// not null and that its value is exactly 0 or 1, so a comparison that leaves 255 or stale bytes
// fails here even if the caller would have taken it for true.
bool Truth(TExpToken* t, TLocaleID locale = 0) {
  Eval(t, locale);
  EXPECT_FALSE(t->IsNull);
  const std::uint16_t bits = BoolBits(*t);
  EXPECT_TRUE(bits == 0 || bits == 1) << bits;
  return bits != 0;
}

// --- Null rule of the comparisons ------------------------------------------------

TEST(ExpOperatorsCompare, NullTable) {
  struct Case {
    TExpOperator op;
    bool leftNull, rightNull, expected;
  };
  // Null equals null and differs from a value. In the ordering rows one null side gives false, and
  // two null sides satisfy >= and <= through their equality half but not > or <.
  const Case cases[] = {
      {eoEQ, true, true, true},   {eoEQ, true, false, false}, {eoEQ, false, true, false},
      {eoNE, true, true, false},  {eoNE, false, true, true},  {eoNE, true, false, true},
      {eoGT, true, true, false},  {eoGT, false, true, false}, {eoLT, true, true, false},
      {eoLT, true, false, false}, {eoGE, true, true, true},   {eoGE, false, true, false},
      {eoLE, true, true, true},   {eoLE, true, false, false},
  };
  for (const Case& c : cases) {
    TestNodes n;
    // Both non-null operands are 1, so the outcome of a row depends on the null flags alone.
    TExpToken* l = c.leftNull ? n.Null() : n.Int(1);
    TExpToken* r = c.rightNull ? n.Null() : n.Int(1);
    EXPECT_EQ(Truth(n.Compare(c.op, l, r)), c.expected)
        << int(c.op) << " " << c.leftNull << c.rightNull;
  }
}

// IS NULL and IS NOT NULL are written as = and <> against a null constant. The integer 0 is tested
// as well, because a null whose value bytes are zero must not be mistaken for it.
TEST(ExpOperatorsCompare, IsNullIsEqualityWithNull) {
  TestNodes n;
  TExpToken* nullInt = n.NullOf(ftInteger, 4);
  EXPECT_TRUE(Truth(n.Compare(eoEQ, nullInt, n.Null())));
  EXPECT_FALSE(Truth(n.Compare(eoNE, nullInt, n.Null())));
  EXPECT_FALSE(Truth(n.Compare(eoEQ, n.Int(0), n.Null())));
  EXPECT_TRUE(Truth(n.Compare(eoNE, n.Int(0), n.Null())));
}

// A null string column takes part as the empty string, so "" < "a" holds. This differs from the
// untyped null in NullTable, where null < 1 is false.
TEST(ExpOperatorsCompare, NullStringColumnComparesAsEmpty) {
  TestNodes n;
  TestRecord record;
  record.SetText("S", "", true);
  // Evaluates over this test's record instead of an empty one, since the left operand has to be
  // fetched from column S.
  const auto eval = [&](TExpOperator op) {
    TExpToken* t = n.Compare(op, n.Field("S", ftString, 21), n.Str("a"));
    EvaluateExpToken(t, ContextFor(record));
    return BoolBits(*t) != 0;
  };
  EXPECT_TRUE(eval(eoLT));
  EXPECT_FALSE(eval(eoGT));
  EXPECT_FALSE(eval(eoEQ));
  EXPECT_TRUE(eval(eoNE));
  EXPECT_TRUE(eval(eoLE));
}

TEST(ExpOperatorsCompare, StringsUnderALocale) {
  struct Case {
    const char* a;
    const char* b;
    TLocaleID locale;
    bool equal;
  };
  // The same pair is listed with and without a locale where the answer changes: "\xE9" and "e" are
  // equal under kPtBR but are different bytes, 0xE9 and 0x65, under locale 0.
  const Case cases[] = {
      {"\xE9", "e", kPtBR, true},  // é = e: accents ignored
      {"a", "A", kPtBR, false},    // case counts
      {"\xE9", "e", 0, false},          {"a", "A", 0, false},
      {"Jos\xE9", "Jose", kPtBR, true}, {"abc", "abc", 0, true},
  };
  for (const Case& c : cases) {
    TestNodes n;
    EXPECT_EQ(Truth(n.Compare(eoEQ, n.Str(c.a), n.Str(c.b)), c.locale), c.equal) << c.a << c.b;
    // The inequality must be the exact opposite of the equality for the same pair and locale.
    EXPECT_EQ(Truth(n.Compare(eoNE, n.Str(c.a), n.Str(c.b)), c.locale), !c.equal);
  }
  TestNodes n;
  // A prefix sorts before the longer text, while the first differing character outweighs length:
  // "ab" < "abc", yet "b" > "abc".
  EXPECT_TRUE(Truth(n.Compare(eoLT, n.Str("ab"), n.Str("abc"))));
  EXPECT_TRUE(Truth(n.Compare(eoGT, n.Str("b"), n.Str("abc"))));
  EXPECT_TRUE(Truth(n.Compare(eoLT, n.Str("a"), n.Str("B")), kPtBR));
  EXPECT_FALSE(Truth(n.Compare(eoLT, n.Str("a"), n.Str("B"))));  // bytes: 'a' > 'B'
}

TEST(ExpOperatorsCompare, TypePairs) {
  TestNodes n;
  struct Case {
    TExpToken* l;
    TExpOperator op;
    TExpToken* r;
    bool expected;
  };
  // Mixed types need a common form first. If the word 65535 were read as signed it would be -1 and
  // equal to the small integer. The currency 922337203685477.5807 is 9223372036854775807
  // ten-thousandths, the same digits as INT64_MAX, so comparing unscaled counts would report
  // equality and scaling the integer by 10000 would overflow 64 bits. A date d meets a timestamp
  // at d * 86400000, and one unit more makes the timestamp greater. Against a Boolean only truth
  // counts, so true equals both 255 and 7.
  const Case cases[] = {
      {n.Int(3), eoLT, n.Float(3.5), true},
      {n.Small(-1), eoLT, n.Word(65535), true},  // words unsigned
      {n.Large(INT64_MAX), eoGT, n.Int(INT32_MAX), true},
      {n.Large(-5), eoEQ, n.Small(-5), true},
      {n.Bcd("10.5", 2), eoEQ, n.Float(10.5), true},
      {n.Bcd("10.5", 2), eoGT, n.Int(10), true},
      {n.Int(11), eoGT, n.Bcd("10.99", 2), true},
      {n.Large(INT64_MAX), eoGT, n.Bcd("922337203685477.5807", 4), true},  // no overflow
      {n.Bcd("1.0001", 4), eoGT, n.Bcd("1", 0), true},
      {n.Date(737456), eoGT, n.Date(737455), true},
      {n.Date(737456), eoEQ, n.Stamp(737456.0 * 86400000), true},
      {n.Stamp(737456.0 * 86400000 + 1), eoGT, n.Date(737456), true},
      {n.Time(1000), eoLT, n.Time(2000), true},
      {n.Stamp(5), eoLE, n.Stamp(5), true},
      {n.Const(ftBoolean, std::uint16_t{255}), eoEQ, n.Bool(true), true},
      {n.Bool(true), eoEQ, n.Int(7), true},
      {n.Int(0), eoNE, n.Bool(true), true},
      {n.Bool(false), eoEQ, n.Large(0), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Truth(n.Compare(c.op, c.l, c.r)), c.expected)
        << int(c.l->DataType) << " " << int(c.op) << " " << int(c.r->DataType);
  }
}

TEST(ExpOperatorsCompare, PairsWithoutARuleWriteNothing) {
  TestNodes n;
  struct Case {
    TExpToken* l;
    TExpOperator op;
    TExpToken* r;
  };
  const Case cases[] = {
      {n.Bool(true), eoGT, n.Bool(false)},  // Booleans: = and <> only
      {n.Date(1), eoEQ, n.Int(1)},
      {n.Int(1), eoEQ, n.Str("1")},
      {n.Time(1), eoEQ, n.Stamp(1)},
      {n.Str("a"), eoGT, n.Null()},  // only >= and <= take an untyped right side
  };
  for (const Case& c : cases) {
    TExpToken* t = n.Compare(c.op, c.l, c.r);
    // A Boolean result is 0 or 1, so finding 0x5A5A afterwards proves that nothing was written.
    // Eval is used here because Truth would reject that pattern.
    t->Value()[0] = 0x5A;
    t->Value()[1] = 0x5A;
    Eval(t);
    EXPECT_EQ(BoolBits(*t), 0x5A5A) << int(c.l->DataType) << " " << int(c.op);
  }
  // The counterpart of the last row: >= against an untyped null does produce a result, and an
  // empty string that is not null satisfies it.
  EXPECT_TRUE(Truth(n.Compare(eoGE, n.Str(""), n.Null())));
}

// The left operand's size sets how many bytes are compared. With {1, 2} on the left, the 9 at the
// end of {1, 2, 9} is not looked at.
TEST(ExpOperatorsCompare, BytesCompareOverTheLeftSize) {
  TestNodes n;
  // Makes a constant whose value is exactly the given bytes. No terminator is added, because the
  // size passed to Make is also the comparison length.
  const auto bytes = [&](std::initializer_list<std::uint8_t> b, std::uint8_t type = ftBytes) {
    TExpToken* t = n.Make(etCONST, eoNOTDEFINED, type, static_cast<std::int32_t>(b.size()));
    std::copy(b.begin(), b.end(), t->Value());
    return t;
  };
  EXPECT_TRUE(Truth(n.Compare(eoEQ, bytes({1, 2, 3}), bytes({1, 2, 3}, ftVarBytes))));
  EXPECT_FALSE(Truth(n.Compare(eoEQ, bytes({1, 2, 3}), bytes({1, 2, 4}))));
  EXPECT_TRUE(Truth(n.Compare(eoEQ, bytes({1, 2}), bytes({1, 2, 9}))));  // left size rules
  EXPECT_TRUE(Truth(n.Compare(eoNE, bytes({0xFF}), bytes({0x01}))));
}

// --- NOT, AND, OR, unary minus and plus ---------------------------------------------

TEST(ExpOperatorsBoolean, NotAndOrReadValueBytes) {
  TestNodes n;
  // A true value stored as 255 instead of 1. Inverting its bits would give 0xFF00, which is still
  // not zero, and a bitwise OR with a null would leave 255, so the operators have to test the
  // value as a whole and store a clean 0 or 1.
  TExpToken* odd = n.Const(ftBoolean, std::uint16_t{255});
  TExpToken* nullBool = n.NullOf(ftBoolean, 2);
  EXPECT_FALSE(Truth(n.Unary(eoNOT, odd, ftBoolean, 2)));
  EXPECT_TRUE(Truth(n.Unary(eoNOT, nullBool, ftBoolean, 2)));  // null reads as false
  EXPECT_TRUE(Truth(n.Binary(eoAND, odd, n.Bool(true), ftBoolean, 2)));
  EXPECT_FALSE(Truth(n.Binary(eoAND, odd, nullBool, ftBoolean, 2)));
  EXPECT_TRUE(Truth(n.Binary(eoOR, nullBool, odd, ftBoolean, 2)));
  EXPECT_FALSE(Truth(n.Binary(eoOR, nullBool, n.Bool(false), ftBoolean, 2)));
}

TEST(ExpOperatorsUnary, MinusAndPlusByType) {
  TestNodes n;
  // 2147483648 does not fit in 32 bits, so negating INT32_MIN gives INT32_MIN again without
  // raising an error.
  TExpToken* t = n.Unary(eoMINUS, n.Int(INT32_MIN), ftInteger, 4);
  Eval(t);
  EXPECT_EQ(IntOf(*t), INT32_MIN);  // wraps
  t = n.Unary(eoMINUS, n.Small(5), ftSmallInt, 2);
  Eval(t);
  EXPECT_EQ(ValueAs<std::int16_t>(*t), -5);
  // INT64_MIN + 1 is the lowest 64-bit value whose negation still fits.
  t = n.Unary(eoMINUS, n.Large(INT64_MIN + 1), ftLargeInt, 8);
  Eval(t);
  EXPECT_EQ(LargeOf(*t), INT64_MAX);
  t = n.Unary(eoMINUS, n.Float(2.5), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), -2.5);
  t = n.Unary(eoMINUS, n.Bcd("10.50", 2), ftBCD, 34);
  Eval(t);
  EXPECT_EQ(CurrOf(*t), Curr("-10.5"));
  // The low six bits hold the number of decimal places, and negation has to keep it: 10.50 with
  // two places becomes -10.50 with two places.
  EXPECT_EQ(ValueAs<TBcd>(*t).SignSpecialPlaces & 0x3F, 2);
  t = n.Unary(eoPLUS, n.Date(737456), ftDate, 4);
  Eval(t);
  EXPECT_EQ(IntOf(*t), 737456);
  // A null operand gives a null result here, whereas NOT reads a null Boolean as false and returns
  // true.
  t = n.Unary(eoMINUS, n.NullOf(ftInteger, 4), ftInteger, 4);
  Eval(t);
  EXPECT_TRUE(t->IsNull);
}

// --- Arithmetic -----------------------------------------------------------------------

// Integer +, - and * against 128-bit arithmetic cut to the width the
// operand types give.
TEST(ExpOperatorsArithmetic, IntegersWrapLikeTheReference) {
  // The fixed seed makes the 4000 cases the same on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // Limits of the 16, 32 and 64-bit types. 46341 is the smallest positive integer whose square,
  // 2147488281, exceeds INT32_MAX.
  const std::int64_t edges[] = {0,         1,         -1,        32767,     -32768, 65535,
                                INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, 46341,  -46341};
  // Draws an edge value about one time in four and otherwise any 64-bit pattern, then cuts it to
  // the operand's type. The reference has to start from the value the token really holds: 65535
  // drawn for a small integer becomes -1.
  const auto pick = [&](std::uint8_t type) -> std::int64_t {
    std::int64_t v =
        (rng() % 4 == 0) ? edges[rng() % std::size(edges)] : static_cast<std::int64_t>(rng());
    switch (type) {
      case ftSmallInt:
        return static_cast<std::int16_t>(v);
      case ftWord:
        return static_cast<std::uint16_t>(v);
      case ftInteger:
        return static_cast<std::int32_t>(v);
      default:
        return v;
    }
  };
  const std::uint8_t types[] = {ftSmallInt, ftInteger, ftWord, ftLargeInt};
  const TExpOperator ops[] = {eoADD, eoSUB, eoMUL};
  for (int i = 0; i < 4000; ++i) {
    const std::uint8_t lt = types[rng() % 4];
    const std::uint8_t rt = types[rng() % 4];
    const TExpOperator op = ops[rng() % 3];
    const std::int64_t a = pick(lt);
    const std::int64_t b = pick(rt);
    TestNodes n;
    // These casts lose nothing, because pick has already cut the value to the type.
    const auto node = [&](std::uint8_t type, std::int64_t v) {
      switch (type) {
        case ftSmallInt:
          return n.Small(static_cast<std::int16_t>(v));
        case ftWord:
          return n.Word(static_cast<std::uint16_t>(v));
        case ftInteger:
          return n.Int(static_cast<std::int32_t>(v));
        default:
          return n.Large(v);
      }
    };
    // One large integer operand makes the operation 64 bits wide. Otherwise it is done in 32 bits,
    // even for two words: 65535 * 65535 is 4294836225, which wraps to -131071.
    const bool wide = lt == ftLargeInt || rt == ftLargeInt;
    TExpToken* t = n.Binary(op, node(lt, a), node(rt, b), wide ? ftLargeInt : ftInteger, 8);
    Eval(t);
    // The reference itself cannot overflow: the largest product, INT64_MIN squared, is 2 to the
    // power of 126.
    const Int128 exact = op == eoADD ? Int128{a} + b : op == eoSUB ? Int128{a} - b : Int128{a} * b;
    // Going through unsigned types keeps the low 64 bits of a negative number too. The memcpy
    // below then reads those bits as a signed value without converting a number that is out of
    // range.
    const auto low = static_cast<std::uint64_t>(static_cast<UInt128>(exact));
    if (wide) {
      std::int64_t expected;
      std::memcpy(&expected, &low, 8);
      ASSERT_EQ(LargeOf(*t), expected) << a << " " << int(op) << " " << b;
    } else {
      const auto low32 = static_cast<std::uint32_t>(low);
      std::int32_t expected;
      std::memcpy(&expected, &low32, 4);
      ASSERT_EQ(IntOf(*t), expected) << a << " " << int(op) << " " << b;
    }
  }
}

TEST(ExpOperatorsArithmetic, DivisionAndModulo) {
  TestNodes n;
  // Dividing two integers gives a double and not a truncated quotient.
  TExpToken* t = n.Binary(eoDIV, n.Int(5), n.Int(2), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), 2.5);

  struct Mod {
    TExpToken* a;
    TExpToken* b;
    std::int64_t expected;
  };
  // The remainder takes the sign of the dividend: 7 by -2 leaves 1, -7 by 2 leaves -1. The rows
  // that divide the lowest integer by -1 must give 0. The C++ % operator is undefined there, as
  // the quotient does not fit the type.
  const Mod mods[] = {
      {n.Int(7), n.Int(-2), 1},
      {n.Int(-7), n.Int(2), -1},
      {n.Int(INT32_MIN), n.Int(-1), 0},
      {n.Large(INT64_MIN), n.Large(-1), 0},
      {n.Large(-9000000000), n.Int(7), -9000000000 % 7},
      {n.Word(65535), n.Word(10), 5},
      {n.Small(-7), n.Word(4), -3},
  };
  for (const Mod& m : mods) {
    const bool wide = m.a->DataType == ftLargeInt || m.b->DataType == ftLargeInt;
    t = n.Binary(eoMOD, m.a, m.b, wide ? ftLargeInt : ftInteger, 8);
    Eval(t);
    EXPECT_FALSE(t->IsNull);
    EXPECT_EQ(wide ? LargeOf(*t) : IntOf(*t), m.expected);
  }

  // By zero: null, the value bytes untouched.
  const std::pair<TExpOperator, TExpToken*> zeros[] = {
      {eoDIV, n.Int(0)}, {eoMOD, n.Int(0)}, {eoDIV, n.Float(0.0)}, {eoDIV, n.Bcd("0", 2)}};
  for (const auto& [op, zero] : zeros) {
    t = n.Binary(op, n.Int(7), zero, ftFloat, 8);
    // Finding 0x77 in the last byte afterwards shows that division by zero sets only the null
    // flag. A null operand is different and clears the value.
    std::memset(t->Value(), 0x77, 8);
    Eval(t);
    EXPECT_TRUE(t->IsNull) << int(op);
    EXPECT_EQ(t->Value()[7], 0x77);
  }
  t = n.Binary(eoDIV, n.Bcd("10.5", 2), n.Int(0), ftBCD, 34);
  Eval(t);
  EXPECT_TRUE(t->IsNull);
}

TEST(ExpOperatorsArithmetic, NullOperandMakesANullZeroedResult) {
  TestNodes n;
  for (TExpOperator op : {eoADD, eoSUB, eoMUL, eoDIV, eoMOD}) {
    TExpToken* t = n.Binary(op, n.Int(1), n.NullOf(ftInteger, 4), ftInteger, 4);
    // Replaced by zeros when an operand is null. The pattern is needed because a buffer that was
    // zero from the start would pass even if nothing were cleared.
    std::memset(t->Value(), 0x77, 8);
    Eval(t);
    EXPECT_TRUE(t->IsNull);
    EXPECT_EQ(IntOf(*t), 0);
  }
}

TEST(ExpOperatorsArithmetic, FloatTrapsBecomeErrors) {
  TestNodes n;
  const double inf = std::numeric_limits<double>::infinity();
  // Finite operands whose result is beyond the largest double, about 1.798e308, raise EOverflow
  // instead of storing an infinity: 1.7e308 twice is 3.4e308.
  EXPECT_THROW(Eval(n.Binary(eoMUL, n.Float(1e308), n.Float(10), ftFloat, 8)), EOverflow);
  EXPECT_THROW(Eval(n.Binary(eoADD, n.Float(1.7e308), n.Float(1.7e308), ftFloat, 8)), EOverflow);
  EXPECT_THROW(Eval(n.Binary(eoDIV, n.Float(1e300), n.Float(1e-300), ftFloat, 8)), EOverflow);
  // Infinity minus infinity and infinity times zero have no defined value, so they raise
  // EInvalidOp and no NaN is stored.
  EXPECT_THROW(Eval(n.Binary(eoSUB, n.Float(inf), n.Float(inf), ftFloat, 8)), EInvalidOp);
  EXPECT_THROW(Eval(n.Binary(eoMUL, n.Float(inf), n.Int(0), ftFloat, 8)), EInvalidOp);
  // An infinite operand alone is no error: infinity plus 1 is infinity.
  TExpToken* t = n.Binary(eoADD, n.Float(inf), n.Int(1), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), inf);
  t = n.Binary(eoMUL, n.Float(1.5), n.Large(4), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), 6.0);
}

TEST(ExpOperatorsArithmetic, DatesTimesAndTimestamps) {
  TestNodes n;
  struct Case {
    TExpToken* node;
    double expected;
  };
  // Timestamps count milliseconds and dates count days, so this factor turns a date into the
  // timestamp of its midnight.
  const double day = 86400000.0;
  // The operand types choose the unit of the result. Date minus date is in days, 737456 - 737425 =
  // 31, while an integer added to a timestamp moves it by milliseconds. The time 86399000 + 2000
  // passes the 86400000 of a full day and stays there. 0x100000005 added to a date is cut to 5,
  // giving 15.
  const Case cases[] = {
      {n.Binary(eoADD, n.Date(737455), n.Int(1), ftDate, 4), 737456},  // 2020-01-31 + 1
      {n.Binary(eoADD, n.Small(1), n.Date(737455), ftDate, 4), 737456},
      {n.Binary(eoSUB, n.Date(737456), n.Word(31), ftDate, 4), 737425},
      {n.Binary(eoSUB, n.Date(737456), n.Date(737425), ftInteger, 4), 31},
      {n.Binary(eoADD, n.Time(86399000), n.Int(2000), ftTime, 4), 86401000},  // no wrap
      {n.Binary(eoSUB, n.Time(1000), n.Time(3000), ftInteger, 4), -2000},
      {n.Binary(eoADD, n.Date(10), n.Large(0x100000005), ftDate, 4), 15},  // low 32 bits
      {n.Binary(eoSUB, n.Stamp(737456 * day), n.Stamp(737455 * day), ftFloat, 8), day},
      {n.Binary(eoADD, n.Stamp(737456 * day), n.Int(-1), ftTimeStamp, 8), 737456 * day - 1},
      {n.Binary(eoSUB, n.Stamp(737456 * day + 5), n.Date(737456), ftFloat, 8), 5},
      {n.Binary(eoSUB, n.Stamp(737456 * day + 5000), n.Time(1000), ftFloat, 8),
       737456 * day + 4000},
  };
  for (const Case& c : cases) {
    Eval(c.node);
    // Floats and timestamps hold a double and the other results a 32-bit integer, so the accessor
    // has to follow the result type. Exact comparison is fine, as the values stay far below 2 to
    // the power of 53.
    const double got = c.node->DataType == ftFloat || c.node->DataType == ftTimeStamp
                           ? DoubleOf(*c.node)
                           : IntOf(*c.node);
    EXPECT_EQ(got, c.expected);
  }
  // With the date on the left the large integer was cut to 32 bits; in this order the sum keeps
  // the part above them.
  TExpToken* t = n.Binary(eoADD, n.Large(1LL << 40), n.Date(5), ftLargeInt, 8);
  Eval(t);
  EXPECT_EQ(LargeOf(*t), (1LL << 40) + 5);  // a large integer on the left: 64-bit sum
}

TEST(ExpOperatorsArithmetic, CurrencyResults) {
  TestNodes n;
  TExpToken* t = n.Binary(eoMUL, n.Bcd("10.50", 2), n.Int(3), ftBCD, 34, 2);
  Eval(t);
  EXPECT_EQ(CurrOf(*t), Curr("31.5"));
  EXPECT_EQ(ValueAs<TBcd>(*t).SignSpecialPlaces & 0x3F, 2);  // the BCD operand's places

  // Both products exceed 922337203685477.5807, the most that a 64-bit count of ten-thousandths can
  // hold: the first is 9223372036854770, the second 10 to the power of 16. The error is
  // EInvalidOp, not the EOverflow of floating point.
  t = n.Binary(eoMUL, n.Bcd("922337203685477", 0), n.Int(10), ftBCD, 34);
  EXPECT_THROW(Eval(t), EInvalidOp);
  t = n.Binary(eoMUL, n.Bcd("100000000000", 0), n.Bcd("100000", 0), ftBCD, 34);
  EXPECT_THROW(Eval(t), EInvalidOp);

  // With a float: a double through the count.
  t = n.Binary(eoADD, n.Bcd("1.25", 2), n.Float(0.5), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), 1.75);
  t = n.Binary(eoDIV, n.Float(3), n.Bcd("1.5", 1), ftFloat, 8);
  Eval(t);
  EXPECT_EQ(DoubleOf(*t), 2.0);
}

// BCD arithmetic against Python's decimal (tests/data/gen_bcd_arith.py):
// each line op, left, left kind, right, right kind, result with four places,
// NULL or OVERFLOW.
TEST(ExpOperatorsArithmetic, CurrencyMatchesDecimalReference) {
  std::ifstream in(TEST_DATA_DIR "/bcd_arith.txt");
  ASSERT_TRUE(in) << "bcd_arith.txt";
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string op, a, ak, b, bk, result;
    fields >> op >> a >> ak >> b >> bk >> result;
    TestNodes n;
    // A currency operand is given four places. A kind other than "bcd" is read as a 64-bit
    // integer.
    const auto node = [&](const std::string& v, const std::string& kind) {
      return kind == "bcd" ? n.Bcd(v.c_str(), 4) : n.Large(std::stoll(v));
    };
    // An operator text other than +, - or * is taken as division.
    const TExpOperator o = op == "+" ? eoADD : op == "-" ? eoSUB : op == "*" ? eoMUL : eoDIV;
    TExpToken* t = n.Binary(o, node(a, ak), node(b, bk), ftBCD, 34, 4);
    ++lines;
    if (result == "OVERFLOW") {
      EXPECT_THROW(Eval(t), EInvalidOp) << line;
    } else if (result == "NULL") {
      Eval(t);
      EXPECT_TRUE(t->IsNull) << line;
    } else {
      Eval(t);
      ASSERT_FALSE(t->IsNull) << line;
      EXPECT_EQ(CurrOf(*t), Curr(result.c_str())) << line;
    }
  }
  // A file that opens but holds few usable lines would otherwise pass with next to nothing
  // checked.
  EXPECT_GT(lines, 1000);
}

// --- Texts ---------------------------------------------------------------------------

TEST(ExpOperatorsText, JoiningTexts) {
  TestNodes n;
  TestRecord record;
  record.SetText("S", "", true);
  // The null column adds no characters and does not make the result null, unlike in arithmetic.
  // The result token is created with size 1 and must end with size 4: three characters and the
  // terminator.
  TExpToken* t = n.Binary(eoADD, n.Str("abc"), n.Field("S", ftString, 21), ftString, 1);
  EvaluateExpToken(t, ContextFor(record));
  EXPECT_EQ(TextOf(*t), "abc");
  EXPECT_FALSE(t->IsNull);
  EXPECT_EQ(t->DataSize(), 4);

  t = n.Binary(eoADD, n.Str("abc"), n.Int(1), ftString, 10);
  // Five bytes include the terminator, so the text read back is exactly "keep" if the token is
  // left alone.
  std::memcpy(t->Value(), "keep", 5);
  Eval(t);
  EXPECT_EQ(TextOf(*t), "keep");  // a string with a non-string writes nothing
}

TEST(ExpOperatorsText, PartialCompare) {
  struct Case {
    const char* l;
    const char* r;
    std::int32_t partial;
    bool ignoreCase;
    bool equal;
  };
  // A partial length of 3 compares the first three characters, so "abcdef" equals "abc", while
  // "ab" is too short to match. With 0 the whole texts are compared.
  const Case cases[] = {
      {"abcdef", "abc", 3, false, true},  {"ab", "abc", 3, false, false},
      {"abcdef", "abc", 0, false, false}, {"ABCdef", "abc", 3, true, true},
      {"ABCdef", "abc", 3, false, false},
  };
  for (const Case& c : cases) {
    for (TExpOperator op : {eoEQ, eoNE}) {
      TestNodes n;
      TExpToken* t = n.Binary(op, n.Str(c.l), n.Str(c.r), ftBoolean, 2);
      // The kind is set by hand, along with the partial length and the case flag, which the
      // comparison takes from its own token and not from the operands.
      t->TokenType = etCOMPARE;
      t->PartialLength = c.partial;
      t->CaseInsensitive = c.ignoreCase;
      EXPECT_EQ(Truth(t), op == eoEQ ? c.equal : !c.equal) << c.l << " " << c.r;
    }
  }
  TestNodes n;
  // The null rule holds for this token kind too: a null string equals null, an empty string does
  // not.
  TExpToken* t = n.Binary(eoEQ, n.NullOf(ftString, 1), n.Null(), ftBoolean, 2);
  t->TokenType = etCOMPARE;
  EXPECT_TRUE(Truth(t));
  t = n.Binary(eoEQ, n.Str(""), n.Null(), ftBoolean, 2);
  t->TokenType = etCOMPARE;
  EXPECT_FALSE(Truth(t));
  // An operand without a type that does not come from Null(); the empty string has to be unequal
  // to it as well.
  TExpToken* untyped = n.Int(0);
  untyped->DataType = ftUnknown;
  t = n.Binary(eoNE, n.Str(""), untyped, ftBoolean, 2);
  t->TokenType = etCOMPARE;
  EXPECT_TRUE(Truth(t));
}

// --- Predicates ----------------------------------------------------------------------

TEST(ExpOperatorsPredicates, Like) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* escape;  // nullptr: none
    bool match;
  };
  // Unescaped, _ stands for any one character, so "abc" matches "a_c". After the escape character
  // it stands for itself, and only the text "a_c" matches.
  const Case cases[] = {
      {"abc", "a%", nullptr, true},  {"abc", "A%", nullptr, false}, {"a_c", "a\\_c", "\\", true},
      {"abc", "a\\_c", "\\", false}, {"abc", "a_c", nullptr, true}, {"", "%", nullptr, true},
      {"abc", "%c", nullptr, true},  {"abc", "%b", nullptr, false},
  };
  for (const Case& c : cases) {
    for (TExpOperator op : {eoLIKE, eoNOTLIKE}) {
      TestNodes n;
      TExpToken* t = c.escape != nullptr
                         ? n.Ext(op, {n.Str(c.text), n.Str(c.pattern), n.Str(c.escape)})
                         : n.Ext(op, {n.Str(c.text), n.Str(c.pattern)});
      EXPECT_EQ(Truth(t), op == eoLIKE ? c.match : !c.match) << c.text << " " << c.pattern;
    }
  }
  TestNodes n;
  // A null text or pattern does not match, and the result is an ordinary Boolean, not null: false
  // for LIKE and, with a null text, true for NOT LIKE.
  EXPECT_FALSE(Truth(n.Ext(eoLIKE, {n.Null(), n.Str("a_")})));
  EXPECT_TRUE(Truth(n.Ext(eoNOTLIKE, {n.Null(), n.Str("a")})));
  EXPECT_FALSE(Truth(n.Ext(eoLIKE, {n.Str("a"), n.Null()})));
  EXPECT_TRUE(Truth(n.Ext(eoLIKE, {n.Str("\xE9t\xE9"), n.Str("et%")}), kPtBR));
  EXPECT_FALSE(Truth(n.Ext(eoLIKE, {n.Str("\xE9t\xE9"), n.Str("et%")})));
}

TEST(ExpOperatorsPredicates, InStopsAtTheFirstMatch) {
  TestNodes n;
  // The third element is a column: evaluating it without a callback would
  // raise, so the match must stop the list before it.
  TExpToken* t = n.Ext(eoIN, {n.Int(2), n.Int(1), n.Int(2), n.Field("X", ftInteger, 4)});
  EXPECT_TRUE(Truth(t));
  // The empty context has no column callback, so the absence of an error shows that X was not
  // reached.
  EXPECT_NO_THROW(EvaluateExpToken(t, TExpEvaluateContext{}));
  // Here neither 3 nor 1 ends the search early, so evaluation gets to X and raises. Without this
  // half, the check above could pass for another reason.
  t = n.Ext(eoIN, {n.Int(3), n.Int(1), n.Field("X", ftInteger, 4)});
  EXPECT_THROW(EvaluateExpToken(t, TExpEvaluateContext{}), EVORTAQEngineError);

  // A null in the list matches a null tested value. Without one the answer is false, where
  // standard SQL would give unknown.
  EXPECT_TRUE(Truth(n.Ext(eoIN, {n.Null(), n.Int(1), n.Null()})));
  EXPECT_FALSE(Truth(n.Ext(eoIN, {n.Null(), n.Int(1), n.Int(2)})));
  EXPECT_TRUE(Truth(n.Ext(eoNOTIN, {n.Int(5), n.Int(1), n.Int(2)})));
  EXPECT_FALSE(Truth(n.Ext(eoNOTIN, {n.Int(2), n.Int(1), n.Int(2)})));
  EXPECT_TRUE(Truth(n.Ext(eoIN, {n.Str("\xE9"), n.Str("a"), n.Str("e")}), kPtBR));
  EXPECT_FALSE(Truth(n.Ext(eoIN, {n.Str("\xE9"), n.Str("a"), n.Str("e")})));
}

// The result table of the fake sub-select. Count is the answer the tests vary, as the number of
// rows left after filtering; the other methods return fixed values.
class FakeResultTable : public TExpCursorServices {
 public:
  std::int32_t Count = 0;
  bool TextSearch(const TTextSearchRequest&) override { return false; }
  std::int32_t TextOccurs(const TTextSearchRequest&) override { return 0; }
  std::int32_t GetLastAutoIncID() override { return 0; }
  std::int32_t GetRecordCount() override { return Count; }
  std::string CursorTableName() const override { return "Result"; }
};

// A query that notes each token handed to BuildSubSelectFilter and filters nothing. ResultTable
// returns a pointer to its own Rows member, so that pointer is good only as long as the fake
// exists.
class FakeSubSelect : public TExpQuery {
 public:
  FakeResultTable Rows;
  std::vector<TExpToken*> Built;
  void AddSubQuery(TExpQuery*) override {}
  void SetSubSelect() override {}
  void ParseQuery(TExpQuery*) override {}
  std::string StatementText() const override { return "SELECT X FROM T"; }
  void BuildSubSelectFilter(TExpToken* InToken) override { Built.push_back(InToken); }
  TExpCursorServices* ResultTable() override { return &Rows; }
  TExpSourceTable* AddExtraTable(std::string_view) override { return nullptr; }
};

TEST(ExpOperatorsPredicates, InWithASubSelect) {
  for (TExpOperator op : {eoSUBIN, eoNOTSUBIN}) {
    for (std::int32_t count : {0, 3}) {
      TestNodes n;
      FakeSubSelect query;
      query.Rows.Count = count;
      // The placeholder token leads the evaluator to the query through SourceObject. That is a
      // plain pointer to a local object, so the query has to exist until evaluation is over.
      TExpToken* placeholder = n.Field("SELECT X FROM T", ftUnknown, 0);
      placeholder->SourceObject = &query;
      // The tested value is a column: the sub-select reads it, not this node.
      TExpToken* t = n.Ext(op, {n.Field("Qty", ftInteger, 4), placeholder});
      // Reading a column with an empty context raises an error, so this call also shows that Qty
      // is not evaluated here.
      EvaluateExpToken(t, TExpEvaluateContext{});
      ASSERT_EQ(query.Built.size(), 1u);
      // The filter is built once, from the whole IN token and not from its left argument. The row
      // count then decides: more than zero rows means the value is in the set.
      EXPECT_EQ(query.Built[0], t);
      EXPECT_EQ(BoolBits(*t) != 0, op == eoSUBIN ? count > 0 : count == 0);
    }
  }
}

// A sub-select that keeps its values: the column is read from the record
// the evaluation is given and looked up; no filter is built.
class FakeLookupSubSelect : public FakeSubSelect {
 public:
  std::vector<std::int32_t> Looked;
  bool SubSelectLooksUpValues() const override { return true; }
  // Behaves as a set that holds only 7. The answer goes into Found, while the return value is true
  // either way; a null is not found whatever its bytes say.
  bool SubSelectContains(const TExpToken& Value, bool& Found) override {
    std::int32_t v = 0;
    std::memcpy(&v, Value.Value(), sizeof v);
    Looked.push_back(v);
    Found = !Value.IsNull && v == 7;
    return true;
  }
};

// Column callback that copies the first four bytes of the record into the token, whichever column
// is asked for. The size is set before the copy so that the value has room for them.
bool ReadRecordInteger(std::intptr_t, const std::uint8_t* Record, TExpToken* Field) {
  Field->SetDataSize(4);
  std::memcpy(Field->Value(), Record, 4);
  Field->IsNull = false;
  return true;
}

TEST(ExpOperatorsPredicates, InWithASubSelectThatLooksUpItsValues) {
  for (TExpOperator op : {eoSUBIN, eoNOTSUBIN}) {
    for (std::int32_t value : {7, 8}) {
      TestNodes n;
      FakeLookupSubSelect query;
      TExpToken* placeholder = n.Field("SELECT X FROM T", ftUnknown, 0);
      placeholder->SourceObject = &query;
      TExpToken* t = n.Ext(op, {n.Field("Qty", ftInteger, 4), placeholder});
      std::uint8_t record[4];
      std::memcpy(record, &value, sizeof value);
      // This context carries a record and a callback, because here the evaluator has to read Qty
      // itself before the lookup.
      EvaluateExpToken(t, TExpEvaluateContext{record, 0, ReadRecordInteger, 0});
      EXPECT_TRUE(query.Built.empty());
      EXPECT_EQ(query.Looked, std::vector<std::int32_t>{value});
      // Comparing the two conditions covers all four cases: IN with 7 and NOT IN with 8 are true,
      // the other two are false.
      EXPECT_EQ(BoolBits(*t) != 0, (op == eoSUBIN) == (value == 7));
    }
  }
}

// Both bounds are included, so 1 lies between 1 and 1. Null lies between two nulls, since >= and
// <= hold for null against null, but not between 1 and 2. The last case gives each bound another
// type than the tested value.
TEST(ExpOperatorsPredicates, Between) {
  TestNodes n;
  EXPECT_TRUE(Truth(n.Ext(eoBETWEEN, {n.Int(5), n.Int(1), n.Int(10)})));
  EXPECT_TRUE(Truth(n.Ext(eoBETWEEN, {n.Int(1), n.Int(1), n.Int(1)})));
  EXPECT_FALSE(Truth(n.Ext(eoBETWEEN, {n.Int(11), n.Int(1), n.Int(10)})));
  EXPECT_FALSE(Truth(n.Ext(eoBETWEEN, {n.Int(0), n.Int(1), n.Int(10)})));
  EXPECT_TRUE(Truth(n.Ext(eoNOTBETWEEN, {n.Int(0), n.Int(1), n.Int(10)})));
  EXPECT_TRUE(Truth(n.Ext(eoBETWEEN, {n.Null(), n.Null(), n.Null()})));
  EXPECT_FALSE(Truth(n.Ext(eoBETWEEN, {n.Null(), n.Int(1), n.Int(2)})));
  EXPECT_TRUE(Truth(n.Ext(eoNOTBETWEEN, {n.Null(), n.Int(1), n.Int(2)})));
  EXPECT_TRUE(Truth(n.Ext(eoBETWEEN, {n.Str("m"), n.Str("a"), n.Str("z")})));
  EXPECT_TRUE(Truth(n.Ext(eoBETWEEN, {n.Bcd("1.5", 1), n.Int(1), n.Float(2)})));
}

}  // namespace exp_operators_test
}  // namespace
}  // namespace vortaq
