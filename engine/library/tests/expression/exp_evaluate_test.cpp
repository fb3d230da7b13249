#include "library/expression/exp_evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/exp_nodes.h"

namespace vortaq {
namespace {

using namespace testing_nodes;

TEST(ExpEvaluateWalk, ConstantsKeepTheirValues) {
  TestNodes n;
  TExpToken* c = n.Int(42);
  c->InvalidValue = true;
  EvaluateExpToken(c, TExpEvaluateContext{});
  EXPECT_EQ(IntOf(*c), 42);
  EXPECT_FALSE(c->IsNull);
  EXPECT_FALSE(c->InvalidValue);  // cleared by every evaluation

  TExpToken* null = n.Null();
  EvaluateExpToken(null, TExpEvaluateContext{});
  EXPECT_TRUE(null->IsNull);
  EXPECT_EQ(null->Value(), nullptr);
  EvaluateExpToken(nullptr, TExpEvaluateContext{});  // an empty slot
}

TEST(ExpEvaluateWalk, ColumnWithoutCallbackRaises) {
  TestNodes n;
  TExpToken* t = n.Compare(eoGT, n.Field("Qty", ftInteger, 4), n.Int(1));
  try {
    EvaluateExpToken(t, nullptr, 0, nullptr, 0);
    FAIL() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"Qty\" specified illegally");
    EXPECT_EQ(e.Line(), 0);
    EXPECT_EQ(e.Column(), 0);
  }
}

TEST(ExpEvaluateWalk, AndOrSkipTheRightOperand) {
  // The right operands are columns without a callback: evaluating one
  // would raise.
  TestNodes n;
  TExpToken* nullBool = n.NullOf(ftBoolean, 2);
  TExpToken* andNode = n.Binary(eoAND, nullBool, n.Field("Never", ftBoolean, 2), ftBoolean, 2);
  EvaluateExpToken(andNode, TExpEvaluateContext{});
  EXPECT_EQ(BoolBits(*andNode), 0);
  EXPECT_FALSE(andNode->IsNull);

  TExpToken* odd = n.Const(ftBoolean, std::uint16_t{255});
  TExpToken* orNode = n.Binary(eoOR, odd, n.Field("Never", ftBoolean, 2), ftBoolean, 2);
  EvaluateExpToken(orNode, TExpEvaluateContext{});
  EXPECT_EQ(BoolBits(*orNode), 1);  // the left value, normalized

  // An OR with a null left operand takes the right operand's value.
  TestRecord record;
  record.Set("Active", ftBoolean, std::uint16_t{1});
  orNode = n.Binary(eoOR, n.NullOf(ftBoolean, 2), n.Field("Active", ftBoolean, 2), ftBoolean, 2);
  EvaluateExpToken(orNode, ContextFor(record));
  EXPECT_EQ(BoolBits(*orNode), 1);
  record.Set("Active", ftBoolean, std::uint16_t{0});
  EvaluateExpToken(orNode, ContextFor(record));
  EXPECT_EQ(BoolBits(*orNode), 0);
  EXPECT_EQ(record.Calls, 2);
}

TEST(ExpEvaluateWalk, ConcatenationIsSizedFromTheCurrentOperands) {
  TestNodes n;
  TestRecord record;
  TExpToken* t =
      n.Binary(eoADD, n.Field("A", ftString, 31), n.Field("B", ftString, 31), ftString, 61);
  record.SetText("A", "ab");
  record.SetText("B", "cd");
  EvaluateExpToken(t, ContextFor(record));
  EXPECT_EQ(t->DataSize(), 5);
  EXPECT_EQ(TextOf(*t), "abcd");

  // A longer pair on the next record grows the node past its buffer.
  const std::string big(1500, 'x');
  record.SetText("A", big);
  record.SetText("B", "yz");
  EvaluateExpToken(t, ContextFor(record));
  EXPECT_EQ(t->DataSize(), 1503);
  EXPECT_EQ(TextOf(*t), big + "yz");

  // An empty BLOB and a binary one: the node stays within its size.
  record.SetBlob("A", {});
  record.SetBlob("B", {'p', 'q'});
  t = n.Binary(eoADD, n.Field("A", ftBlob, 0), n.Field("B", ftBlob, 0), ftBlob, 1);
  EvaluateExpToken(t, ContextFor(record));
  EXPECT_EQ(t->DataSize(), 1);
  EXPECT_EQ(TextOf(*t), "");
}

TEST(ExpEvaluateWalk, EachRecordReplacesTheValues) {
  TestNodes n;
  TestRecord record;
  TExpToken* qty = n.Field("Qty", ftInteger, 4);
  TExpToken* sum = n.Binary(eoADD, qty, n.Int(1), ftInteger, 4);
  record.Set("Qty", ftInteger, std::int32_t{10});
  EvaluateExpToken(sum, ContextFor(record));
  EXPECT_EQ(IntOf(*sum), 11);
  record.Set("Qty", ftInteger, std::int32_t{0}, true);
  EvaluateExpToken(sum, ContextFor(record));
  EXPECT_TRUE(qty->IsNull);
  EXPECT_TRUE(sum->IsNull);  // 1 + NULL
  record.Set("Qty", ftInteger, std::int32_t{20});
  EvaluateExpToken(sum, ContextFor(record));
  EXPECT_FALSE(qty->IsNull);
  EXPECT_FALSE(sum->IsNull);
  EXPECT_EQ(IntOf(*qty), 20);
  EXPECT_EQ(IntOf(*sum), 21);
}

TEST(ExpEvaluateWalk, BooleanColumnOf255) {
  TestNodes n;
  TestRecord record;
  record.Set("Active", ftBoolean, std::uint16_t{255});
  TExpToken* field = n.Field("Active", ftBoolean, 2);
  TExpToken* notNode = n.Unary(eoNOT, field, ftBoolean, 2);
  EvaluateExpToken(notNode, ContextFor(record));
  EXPECT_EQ(BoolBits(*notNode), 0);
  TExpToken* isTrue = n.Compare(eoEQ, field, n.Bool(true));
  EvaluateExpToken(isTrue, ContextFor(record));
  EXPECT_EQ(BoolBits(*isTrue), 1);
}

TEST(ExpEvaluateWalk, PreparedComparisonOfNumbersUsesTheOperator) {
  TestNodes n;
  TExpToken* t = n.Binary(eoEQ, n.Int(3), n.Large(3), ftBoolean, 2);
  t->TokenType = etCOMPARE;
  EvaluateExpToken(t, TExpEvaluateContext{});
  EXPECT_EQ(BoolBits(*t), 1);
}

TEST(ExpEvaluateValues, IntegerAndFloatReaders) {
  const std::int16_t small = -2;
  const std::uint16_t word = 65535;
  const std::int32_t integer = -70000;
  const std::int64_t large = 0x1234567887654321;
  const double f = 2.5;
  const TBcd bcd = BcdOf(Curr("-12.3456"), 4);
  const auto bytes = [](const auto& v) { return reinterpret_cast<const std::uint8_t*>(&v); };
  EXPECT_EQ(GetIntegerValue(ftSmallInt, bytes(small)), -2);
  EXPECT_EQ(GetIntegerValue(ftWord, bytes(word)), 65535);
  EXPECT_EQ(GetIntegerValue(ftInteger, bytes(integer)), -70000);
  EXPECT_EQ(GetIntegerValue(ftLargeInt, bytes(large)), static_cast<std::int32_t>(0x87654321));
  EXPECT_EQ(GetIntegerValue(ftFloat, bytes(f)), 0);
  EXPECT_EQ(GetIntegerValue(ftInteger, nullptr), 0);
  EXPECT_EQ(GetFloatValue(ftSmallInt, bytes(small)), -2.0L);
  EXPECT_EQ(GetFloatValue(ftWord, bytes(word)), 65535.0L);
  EXPECT_EQ(GetFloatValue(ftLargeInt, bytes(large)), static_cast<long double>(large));
  EXPECT_EQ(GetFloatValue(ftFloat, bytes(f)), 2.5L);
  EXPECT_EQ(GetFloatValue(ftBCD, bytes(bcd)), -123456.0L / 10000.0L);
  EXPECT_EQ(GetFloatValue(ftDate, bytes(integer)), 0.0L);
}

TEST(ExpEvaluateValues, Normalizers) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(255), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeCompareResult(INT32_MIN), -1);
  EXPECT_EQ(NormalizeCompareResult(-5), -1);
  EXPECT_EQ(NormalizeCompareResult(0), 0);
  EXPECT_EQ(NormalizeCompareResult(INT32_MAX), 1);
}

}  // namespace
}  // namespace vortaq
