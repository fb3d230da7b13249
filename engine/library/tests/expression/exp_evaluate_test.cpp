/*
 * Checks expression evaluation at three levels. The first tests build trees by hand and evaluate
 * them against a small record that answers the column callback; the next call the value readers
 * and normalizers directly; the last parse and verify filter or statement texts before evaluating
 * them over a bench table. Nodes keep their values between evaluations, so several tests change
 * the record and evaluate the same tree again to show that nothing stale survives. Record and
 * table values must be in place before the evaluation that reads them.
 */
#include "library/expression/exp_evaluate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "expression/exp_nodes.h"
#include "expression/support/exp_bench.h"
#include "library/values/bcd.h"

namespace vortaq {
namespace {
namespace exp_evaluate_test {

using namespace testing_nodes;

TEST(ExpEvaluateWalk, ConstantsKeepTheirValues) {
  TestNodes n;
  TExpToken* c = n.Int(42);
  // Set by hand so that the evaluation has something to clear.
  c->InvalidValue = true;
  EvaluateExpToken(c, TExpEvaluateContext{});
  EXPECT_EQ(IntOf(*c), 42);
  EXPECT_FALSE(c->IsNull);
  EXPECT_FALSE(c->InvalidValue);  // cleared by every evaluation

  TExpToken* null = n.Null();
  EvaluateExpToken(null, TExpEvaluateContext{});
  EXPECT_TRUE(null->IsNull);
  // An untyped NULL constant carries no value buffer, so code that reads values has to look at
  // IsNull first.
  EXPECT_EQ(null->Value(), nullptr);
  EvaluateExpToken(nullptr, TExpEvaluateContext{});  // an empty slot
}

TEST(ExpEvaluateWalk, ColumnWithoutCallbackRaises) {
  TestNodes n;
  TExpToken* t = n.Compare(eoGT, n.Field("Qty", ftInteger, 4), n.Int(1));
  try {
    EvaluateExpToken(t, nullptr, 0, nullptr, 0);
    // Reached only when the call above returns normally, which makes a missing exception a
    // failure.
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
  // A null left operand is enough to settle an AND: the result is 0 and not NULL, without a look
  // at the right side.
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
  // One callback for each of the two evaluations: the left operand is a constant, and the right
  // column is fetched again every time.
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
  // Two characters from each side plus the terminator, although the node was declared with 61
  // bytes.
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
  // Unlike the string node, which grew to 1503 bytes, the BLOB node keeps its declared size of 1,
  // so nothing of "pq" appears in the result.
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
  // The last argument marks the column as null.
  record.Set("Qty", ftInteger, std::int32_t{0}, true);
  EvaluateExpToken(sum, ContextFor(record));
  EXPECT_TRUE(qty->IsNull);
  EXPECT_TRUE(sum->IsNull);  // 1 + NULL
  record.Set("Qty", ftInteger, std::int32_t{20});
  EvaluateExpToken(sum, ContextFor(record));
  // The null state of the previous record has to be cleared in the column and in the sum, or one
  // null would stick for the rest of a scan.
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
  // NOT works on truth, not on bits: inverting 255 bitwise in 16 bits would give 0xFF00, which is
  // still non-zero.
  EXPECT_EQ(BoolBits(*notNode), 0);
  TExpToken* isTrue = n.Compare(eoEQ, field, n.Bool(true));
  EvaluateExpToken(isTrue, ContextFor(record));
  EXPECT_EQ(BoolBits(*isTrue), 1);
}

TEST(ExpEvaluateWalk, PreparedComparisonOfNumbersUsesTheOperator) {
  TestNodes n;
  TExpToken* t = n.Binary(eoEQ, n.Int(3), n.Large(3), ftBoolean, 2);
  // Marks the node as a prepared comparison although its operands are numbers of different widths;
  // the result must still come from eoEQ, with 3 equal to 3.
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
  // Takes the value by reference, so the pointer refers to the caller's variable and not to a copy
  // that is gone after the call.
  const auto bytes = [](const auto& v) { return reinterpret_cast<const std::uint8_t*>(&v); };
  EXPECT_EQ(GetIntegerValue(ftSmallInt, bytes(small)), -2);
  EXPECT_EQ(GetIntegerValue(ftWord, bytes(word)), 65535);
  EXPECT_EQ(GetIntegerValue(ftInteger, bytes(integer)), -70000);
  // Only the low 32 bits are kept, and 0x87654321 is negative as a signed 32-bit number.
  EXPECT_EQ(GetIntegerValue(ftLargeInt, bytes(large)), static_cast<std::int32_t>(0x87654321));
  // The integer reader does not round 2.5; a float type yields 0, as does a null pointer.
  EXPECT_EQ(GetIntegerValue(ftFloat, bytes(f)), 0);
  EXPECT_EQ(GetIntegerValue(ftInteger, nullptr), 0);
  EXPECT_EQ(GetFloatValue(ftSmallInt, bytes(small)), -2.0L);
  EXPECT_EQ(GetFloatValue(ftWord, bytes(word)), 65535.0L);
  EXPECT_EQ(GetFloatValue(ftLargeInt, bytes(large)), static_cast<long double>(large));
  EXPECT_EQ(GetFloatValue(ftFloat, bytes(f)), 2.5L);
  // The expected value is written as a quotient because -12.3456 has no exact binary form; both
  // sides must round the same way.
  EXPECT_EQ(GetFloatValue(ftBCD, bytes(bcd)), -123456.0L / 10000.0L);
  // A date is not a number to this reader, so the stored -70000 is ignored and the result is 0.
  EXPECT_EQ(GetFloatValue(ftDate, bytes(integer)), 0.0L);
}

TEST(ExpEvaluateValues, Normalizers) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(255), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  // The extreme values matter because INT32_MIN cannot be negated in 32 bits; only the sign may
  // count.
  EXPECT_EQ(NormalizeCompareResult(INT32_MIN), -1);
  EXPECT_EQ(NormalizeCompareResult(-5), -1);
  EXPECT_EQ(NormalizeCompareResult(0), 0);
  EXPECT_EQ(NormalizeCompareResult(INT32_MAX), 1);
}

// --- From text: parse, verify, evaluate -------------------------------------------

// Runs texts through the whole path as a cursor's filter (or a statement)
// over the bench's record.
class ExpEvaluateText : public ::testing::Test {
 protected:
  // Parses and verifies without evaluating, for tests that need to set something up or pass their
  // own callback first.
  TExpTokenTreePtr Prepare(const std::string& text,
                           testing::TBenchOwner owner = testing::TBenchOwner::Filter,
                           TParseOptions options = {pmAllowExtPredicates}) {
    testing::TEvalOptions parse;
    parse.Owner = owner;
    parse.ParseOptions = options;
    return bench.ParseVerified(text, parse);
  }

  // The evaluated tree of a filter text under a locale.
  TExpTokenTreePtr Eval(const std::string& text, TLocaleID locale = 0) {
    TExpTokenTreePtr tree = Prepare(text);
    bench.Evaluate(tree.get(), locale);
    return tree;
  }

  bool Holds(const std::string& text, TLocaleID locale = 0) {
    TExpTokenTreePtr tree = Eval(text, locale);
    // EXPECT is used because GoogleTest's ASSERT macros work only in functions returning void. A
    // condition must also come out as a Boolean that is not null, even when its operands are null.
    EXPECT_EQ(tree->DataType, ftBoolean) << text;
    EXPECT_FALSE(tree->IsNull) << text;
    return BoolBits(*tree) != 0;
  }

  // GoogleTest creates a new fixture object for each test, so table changes made in one test do
  // not carry over through this member to the next.
  testing::TExpBench bench;
};

TEST_F(ExpEvaluateText, Conditions) {
  struct Case {
    const char* text;
    bool expected;
  };
  // The expected results rest on the bench's default record: Qty is 150, Name is 'Smith', Small is
  // -12, W is 65535, Big is 3000000000, and City is null. Comparisons treat two nulls as equal
  // instead of giving an unknown result. MOD takes the sign of the left operand, so 7 MOD -2 is 1
  // and -7 MOD 2 is -1. W + 1 reaches 65536, so word arithmetic does not wrap at 16 bits.
  const Case cases[] = {
      {"Qty > 100 AND Price < 50.5", true},
      {"Qty > 100 AND Price > 50.5", false},
      {"NULL = NULL", true},
      {"NULL <> NULL", false},
      {"1 > NULL", false},
      {"NULL >= NULL", true},
      {"City IS NULL", true},
      {"City IS NOT NULL", false},
      {"City < 'a'", true},  // a null string column compares as empty
      {"City > 'a'", false},
      {"City = 'a'", false},
      {"NOT (Qty = 150)", false},
      {"Qty = 150 OR Name = 'x'", true},
      {"7 MOD -2 = 1", true},
      {"-7 MOD 2 = -1", true},
      {"5 / 2 = 2.5", true},
      {"Small * 2 = -24", true},
      {"W + 1 = 65536", true},
      {"Big - 3000000000 = 0", true},
      {"'abc' LIKE 'a%'", true},
      {"'abc' LIKE 'A%'", false},
      {"'a_c' LIKE 'a\\_c' ESCAPE '\\'", true},
      {"'abc' LIKE 'a\\_c' ESCAPE '\\'", false},
      {"NULL LIKE 'a_'", false},
      {"NULL NOT LIKE 'a'", true},
      {"Name LIKE 'Sm%'", true},
      {"2 IN (1, 2, 3)", true},
      {"NULL IN (1, NULL)", true},
      {"Qty NOT IN (1, 2)", true},
      {"NULL BETWEEN NULL AND NULL", true},
      {"NULL NOT BETWEEN 1 AND 2", true},
      {"Qty BETWEEN 100 AND 200", true},
      {"Name + City = 'Smith'", true},
      {"Active", true},
      {"NOT Active", false},
      {"Born < Stamp", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Holds(c.text), c.expected) << c.text;
}

TEST_F(ExpEvaluateText, ComparisonsUnderALocale) {
  // Under locale 1046 an accent makes no difference but case does; under locale 0 both do. LIKE
  // follows the same rule as the equals sign.
  EXPECT_TRUE(Holds("'\xE9' = 'e'", 1046));
  EXPECT_FALSE(Holds("'a' = 'A'", 1046));
  EXPECT_FALSE(Holds("'\xE9' = 'e'", 0));
  EXPECT_FALSE(Holds("'a' = 'A'", 0));
  EXPECT_TRUE(Holds("'\xE9l\xE9' LIKE 'el%'", 1046));
  EXPECT_FALSE(Holds("'\xE9l\xE9' LIKE 'el%'", 0));
}

TEST_F(ExpEvaluateText, Values) {
  bench.Table().SetDate("Born", 2020, 1, 31);
  bench.Table().SetTime("Alarm", 23, 59, 59);
  bench.Table().SetCurrency("Price", 105000);  // 10.50

  TExpTokenTreePtr t = Eval("Born + 1");
  EXPECT_EQ(t->DataType, ftDate);
  // The day number of 1 February 2020: adding 1 to 31 January crosses the month.
  EXPECT_EQ(IntOf(*t), 737456);
  t = Eval("Alarm + 2000");
  EXPECT_EQ(t->DataType, ftTime);
  // 23:59:59 is 86399000 milliseconds; adding 2000 passes the 86400000 of a full day, and the
  // value does not wrap to the next morning.
  EXPECT_EQ(IntOf(*t), 86401000);
  t = Eval("Price * 3");
  EXPECT_EQ(t->DataType, ftBCD);
  EXPECT_EQ(CurrOf(*t), Curr("31.5"));
  // The low six bits hold the number of decimal places. It stays at 2, although 31.5 needs only
  // one.
  EXPECT_EQ(ValueAs<TBcd>(*t).SignSpecialPlaces & 0x3F, 2);
  // A zero divisor gives NULL instead of an error, for BCD and float division as well as for MOD.
  t = Eval("Price / 0");
  EXPECT_TRUE(t->IsNull);
  t = Eval("5 / 0");
  EXPECT_TRUE(t->IsNull);
  t = Eval("7 MOD 0");
  EXPECT_TRUE(t->IsNull);
  t = Eval("5 / 2");
  EXPECT_EQ(DoubleOf(*t), 2.5);
  t = Eval("Qty + NULL");
  EXPECT_TRUE(t->IsNull);
  t = Eval("Name + 'ab' + Name");
  EXPECT_EQ(TextOf(*t), "SmithabSmith");
  EXPECT_EQ(t->DataSize(), 13);
  t = Eval("2147483647 + Qty");
  // With Qty at 150, the first unit moves the maximum to INT32_MIN and the other 149 count up from
  // there.
  EXPECT_EQ(IntOf(*t), INT32_MIN + 149);  // wraps in 32 bits
}

TEST_F(ExpEvaluateText, ColumnWithoutCallback) {
  TExpTokenTreePtr tree = Prepare("Qty > 1");
  try {
    EvaluateExpToken(tree.get(), nullptr, 0, nullptr, 0);
    FAIL() << "no error";
  } catch (const EVORTAQEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLPARSE);
    EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"Qty\" specified illegally");
    // The position is 0 even though this tree came from parsed text.
    EXPECT_EQ(e.Line(), 0);
    EXPECT_EQ(e.Column(), 0);
  }
}

TEST_F(ExpEvaluateText, InWithASubSelect) {
  for (std::int32_t rows : {0, 2}) {
    TExpTokenTreePtr tree =
        Prepare("Qty IN (SELECT Qty FROM orders)", testing::TBenchOwner::Statement,
                {pmAllowExtPredicates, pmAllowSubSelects});
    // There must be at least the outer query and the sub-select; the latter is taken from the end
    // of the list.
    ASSERT_GE(bench.Statement().Queries.size(), 2u);
    testing::TFakeQuery& sub = *bench.Statement().Queries.back();
    // Has to be set before the evaluation, since the row count alone changes between the two
    // rounds and decides the result.
    sub.ResultCursor.RecordCount = rows;
    bench.Evaluate(tree.get());
    EXPECT_EQ(sub.FilterBuilds, 1);
    EXPECT_EQ(BoolBits(*tree) != 0, rows > 0);
  }
}

TEST_F(ExpEvaluateText, ArithmeticFailuresReachTheCaller) {
  // The square would be 1e600, far above the largest double of about 1.8e308.
  bench.Table().SetFloat("Amount", 1e300);
  const testing::TEvalResult r = bench.EvaluateFilter("Amount * Amount > 0");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.ErrorCode, VORTAQ_OSUNKNOWN);
  EXPECT_EQ(r.Message, "Floating point overflow");
  // The same bench still evaluates correctly after the failure: 150 * 2 is 300.
  const testing::TEvalResult ok = bench.EvaluateSql("Qty * 2", {pmAllowExtPredicates});
  EXPECT_TRUE(ok.Ok);
  EXPECT_EQ(ok.AsInteger(), 300);
}

// LIKE with ESCAPE through the whole path against the sqlite3 results of
// tests/data/like_cases.tsv (case-sensitive LIKE, escape '!').
TEST_F(ExpEvaluateText, LikeMatchesSqlite) {
  std::ifstream in(TEST_DATA_DIR "/like_cases.tsv");
  ASSERT_TRUE(in) << "like_cases.tsv";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string text, pattern, result;
    std::getline(fields, text, '\t');
    std::getline(fields, pattern, '\t');
    std::getline(fields, result, '\t');
    // The text goes in through the column, while the pattern is pasted into the filter between
    // quotes; a pattern with a single quote would end the literal early.
    bench.Table().SetString("Name", text);
    const bool expected = result == "1";
    // ASSERT stops at the first mismatch instead of reporting thousands of them.
    ASSERT_EQ(Holds("Name LIKE '" + pattern + "' ESCAPE '!'"), expected) << text << " " << pattern;
    ASSERT_EQ(Holds("Name NOT LIKE '" + pattern + "' ESCAPE '!'"), !expected)
        << text << " " << pattern;
    ++cases;
  }
  // An empty or truncated data file would otherwise pass without testing much.
  EXPECT_GT(cases, 5000);
}

}  // namespace exp_evaluate_test
}  // namespace
}  // namespace vortaq
