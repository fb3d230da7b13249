// Numeric and mathematical functions: rounding of each type, 64-bit
// CEILING and FLOOR, the C library's reference values and the null or
// error each failure gives, PI, RAND on several threads.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "exp_nodes.h"
#include "library/expression/exp_evaluate.h"
#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace exp_functions_numeric_test {

using namespace testing_nodes;

// Evaluates function nodes over constants and compares the result left in the node with an
// expected value of the node's type: exactly for integers and BCD, within a small tolerance for
// most floats. Func builds a node, Eval runs it against the fixture's record and returns the same
// token, so a whole check fits in one expression. The reader used on the result has to match the
// type and size given to Func. Evaluation writes into the nodes, so the threaded test builds
// separate nodes and a separate record in each thread.
class NumericFunctions : public ::testing::Test {
 protected:
  // type, size and decimals describe the result and not the arguments. Nothing is computed until
  // Eval.
  TExpToken* Func(TExpOperator op, std::initializer_list<TExpToken*> args, std::uint8_t type,
                  std::int32_t size, std::uint8_t decimals = 0) {
    TExpToken* t = nodes_.Make(etFUNC, op, type, size);
    t->DataDecimals = decimals;
    std::size_t i = 0;
    for (TExpToken* a : args) t->SetArgumentExpToken(i++, a);
    return t;
  }
  // Lets exceptions through, which the EXPECT_THROW checks depend on.
  TExpToken* Eval(TExpToken* t) {
    EvaluateExpToken(t, ContextFor(record_));
    return t;
  }
  TExpToken* Float(TExpOperator op, std::initializer_list<TExpToken*> args) {
    return Eval(Func(op, args, ftFloat, 8));
  }

  TestNodes nodes_;
  TestRecord record_;
};

TEST_F(NumericFunctions, RoundAndTruncateFloats) {
  struct Case {
    TExpOperator op;
    double x;
    std::int32_t d;  // -1: no decimals argument
    double expected;
  };
  // Halves go away from zero, so -2.5 gives -3, while truncation drops digits towards zero, so
  // -1.99 gives -1. With 256 decimals 1.5 becomes 2, the same as with none. 1e300 must come back
  // unchanged although it fits no 64-bit integer.
  const Case cases[] = {
      {eoROUND, 2.5, -1, 3},          {eoROUND, -2.5, -1, -3},       {eoROUND, 1.234, 2, 1.23},
      {eoROUND, 1.235, 2, 1.24},      {eoROUND, -1.235, 2, -1.24},   {eoROUND, 0.0, 3, 0},
      {eoROUND, 123.456, 0, 123},     {eoROUND, 2.4999, -1, 2},      {eoROUND, 1.5, 256, 2},
      {eoTRUNCATE, -1.99, -1, -1},    {eoTRUNCATE, 1.99, -1, 1},     {eoTRUNCATE, 1.239, 2, 1.23},
      {eoTRUNCATE, -1.239, 2, -1.23}, {eoTRUNCATE, 1e300, 0, 1e300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.d));
    // A negative d selects the form without a decimals argument, which works like 0 decimals.
    TExpToken* t = c.d < 0 ? Float(c.op, {nodes_.Float(c.x)})
                           : Float(c.op, {nodes_.Float(c.x), nodes_.Int(c.d)});
    EXPECT_FALSE(t->IsNull);
    // Compares within a few units in the last place, since a result such as 1.23 has no exact
    // binary form.
    EXPECT_DOUBLE_EQ(DoubleOf(*t), c.expected);
  }
}

TEST_F(NumericFunctions, RoundAndTruncateKeepTheArgumentsType) {
  // Integers are unchanged whatever the decimals.
  TExpToken* small = Eval(Func(eoROUND, {nodes_.Small(-7), nodes_.Int(2)}, ftSmallInt, 2));
  EXPECT_EQ(ValueAs<std::int16_t>(*small), -7);
  // This value has no exact double, so a detour through floating point would change it.
  TExpToken* large = Eval(Func(eoTRUNCATE, {nodes_.Large(INT64_MAX)}, ftLargeInt, 8));
  EXPECT_EQ(LargeOf(*large), INT64_MAX);
  // BCD: halves away from zero, at most 4 places, written with the node's
  // decimals (ROUND) or the argument's (TRUNCATE).
  TExpToken* r = Eval(Func(eoROUND, {nodes_.Bcd("1.235", 3), nodes_.Int(2)}, ftBCD, 34, 3));
  EXPECT_EQ(CurrOf(*r), Curr("1.24"));
  TExpToken* rn = Eval(Func(eoROUND, {nodes_.Bcd("-1.235", 3), nodes_.Int(2)}, ftBCD, 34, 3));
  EXPECT_EQ(CurrOf(*rn), Curr("-1.24"));
  TExpToken* r9 = Eval(Func(eoROUND, {nodes_.Bcd("1.23456", 4), nodes_.Int(9)}, ftBCD, 34, 4));
  EXPECT_EQ(CurrOf(*r9), Curr("1.2346"));
  TExpToken* tr = Eval(Func(eoTRUNCATE, {nodes_.Bcd("-1.239", 3), nodes_.Int(2)}, ftBCD, 34, 3));
  EXPECT_EQ(CurrOf(*tr), Curr("-1.23"));
  // The mask leaves the six bits that hold the number of decimal places: the value is cut to two
  // places but still written with three.
  EXPECT_EQ(ValueAs<TBcd>(*tr).SignSpecialPlaces & 0x3F, 3);
}

TEST_F(NumericFunctions, CeilingFloorSignAbs) {
  struct Case {
    double x;
    std::int64_t ceiling, floor;
    std::int32_t sign;
  };
  // Ceiling and floor part ways below zero: -1.5 gives -1 and -2, and -0.1 gives 0 and -1, while
  // its sign is still -1.
  const Case cases[] = {
      {-1.5, -1, -2, -1},
      {1.5, 2, 1, 1},
      {-0.1, 0, -1, -1},
      {0, 0, 0, 0},
      // Beyond 32 bits: computed in 64.
      {5e9 + 0.5, 5000000001, 5000000000, 1},
      {-3e12 - 0.25, -3000000000000, -3000000000001, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(LargeOf(*Eval(Func(eoCEILING, {nodes_.Float(c.x)}, ftLargeInt, 8))), c.ceiling);
    EXPECT_EQ(LargeOf(*Eval(Func(eoFLOOR, {nodes_.Float(c.x)}, ftLargeInt, 8))), c.floor);
    EXPECT_EQ(IntOf(*Eval(Func(eoSIGN, {nodes_.Float(c.x)}, ftInteger, 4))), c.sign);
  }
  // The largest 64-bit integer is about 9.22e18, so 1e19 has no result and must raise instead of
  // wrapping around.
  EXPECT_THROW(Eval(Func(eoCEILING, {nodes_.Float(1e19)}, ftLargeInt, 8)), EInvalidOp);
  EXPECT_THROW(Eval(Func(eoFLOOR, {nodes_.Float(-1e300)}, ftLargeInt, 8)), EInvalidOp);

  EXPECT_EQ(ValueAs<std::int16_t>(*Eval(Func(eoABS, {nodes_.Small(-5)}, ftSmallInt, 2))), 5);
  // The magnitude, 2147483648, does not fit in 32 bits; the value comes back unchanged and no
  // error is raised.
  EXPECT_EQ(IntOf(*Eval(Func(eoABS, {nodes_.Int(INT32_MIN)}, ftInteger, 4))), INT32_MIN);
  EXPECT_EQ(LargeOf(*Eval(Func(eoABS, {nodes_.Large(-9)}, ftLargeInt, 8))), 9);
  EXPECT_DOUBLE_EQ(DoubleOf(*Eval(Func(eoABS, {nodes_.Float(-2.5)}, ftFloat, 8))), 2.5);
  EXPECT_EQ(CurrOf(*Eval(Func(eoABS, {nodes_.Bcd("-10.50", 2)}, ftBCD, 34, 2))), Curr("10.5"));
}

TEST_F(NumericFunctions, ANullArgumentGivesNull) {
  // Each is called with a single argument, ROUND and TRUNCATE included, as their decimals are
  // optional.
  const TExpOperator ops[] = {eoABS,  eoSIGN, eoCEILING, eoFLOOR, eoROUND, eoTRUNCATE,
                              eoACOS, eoSQRT, eoLOG,     eoEXP,   eoSIN,   eoDEGREES};
  for (TExpOperator op : ops) {
    SCOPED_TRACE(op);
    TExpToken* t = Eval(Func(op, {nodes_.NullOf(ftFloat, 8)}, ftFloat, 8));
    EXPECT_TRUE(t->IsNull);
  }
  // With two arguments one null is enough, whether it stands second, as here, or first, as in
  // ATAN2 below.
  EXPECT_TRUE(Float(eoPOWER, {nodes_.Float(2), nodes_.NullOf(ftFloat, 8)})->IsNull);
  EXPECT_TRUE(Float(eoATAN2, {nodes_.NullOf(ftInteger, 4), nodes_.Float(2)})->IsNull);
  TExpToken* mod = Eval(Func(eoMOD, {nodes_.Int(7), nodes_.NullOf(ftInteger, 4)}, ftInteger, 4));
  EXPECT_TRUE(mod->IsNull);
  // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1.
  TExpToken* mod2 = Eval(Func(eoMOD, {nodes_.Int(-7), nodes_.Int(2)}, ftInteger, 4));
  EXPECT_EQ(IntOf(*mod2), -1);
}

// Each function against the C library's value (through Python's math
// module, tests/data/gen_math_cases.py), and the failures that give null
// against those that raise.
TEST_F(NumericFunctions, AgreeWithTheCLibrary) {
  // A function named in the table but absent here makes at() throw, so the table and this map have
  // to grow together.
  const std::map<std::string, TExpOperator> names = {
      {"ACOS", eoACOS},       {"ASIN", eoASIN},   {"ATAN", eoATAN},   {"COS", eoCOS},
      {"SIN", eoSIN},         {"TAN", eoTAN},     {"COT", eoCOT},     {"DEGREES", eoDEGREES},
      {"RADIANS", eoRADIANS}, {"EXP", eoEXP},     {"LOG", eoLOG},     {"LOG10", eoLOG10},
      {"SQRT", eoSQRT},       {"ATAN2", eoATAN2}, {"POWER", eoPOWER},
  };
  const auto rows = testing::ReadCaseTable("math_cases.tsv");
  // Guards against a missing or shortened table, which would otherwise pass with little or nothing
  // compared.
  ASSERT_GT(rows.size(), 200u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    SCOPED_TRACE(row[0] + "(" + row[1] + ", " + row[2] + ")");
    std::vector<TExpToken*> args{nodes_.Float(std::strtod(row[1].c_str(), nullptr))};
    // A "-" in the third column marks a function of one argument.
    if (row[2] != "-") args.push_back(nodes_.Float(std::strtod(row[2].c_str(), nullptr)));
    // Created without arguments and filled in the loop below, because their number is known only
    // at run time and Func takes an initializer list.
    TExpToken* t = Func(names.at(row[0]), {}, ftFloat, 8);
    for (std::size_t i = 0; i < args.size(); ++i) t->SetArgumentExpToken(i, args[i]);
    // The last column holds ERROR for a call that must raise, NULL for one that must give null,
    // and otherwise the expected number.
    if (row[3] == "ERROR") {
      EXPECT_THROW(Eval(t), EMathError);
      continue;
    }
    Eval(t);
    if (row[3] == "NULL") {
      EXPECT_TRUE(t->IsNull);
      continue;
    }
    ASSERT_FALSE(t->IsNull);
    const double expected = std::strtod(row[3].c_str(), nullptr);
    const double got = DoubleOf(*t);
    // Computed in extended precision and rounded once: within an ulp or
    // two of the C library's double (or both tiny).
    const double ulp = std::nextafter(std::fabs(expected), INFINITY) - std::fabs(expected);
    EXPECT_LE(std::fabs(got - expected), 2 * ulp + 1e-300) << got << " vs " << expected;
  }
}

TEST_F(NumericFunctions, PiHasTheBitsOfTheDouble) {
  TExpToken* pi = Float(eoPI, {});
  // Compares the bits, so even the neighbouring double would fail.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(DoubleOf(*pi)), 0x400921FB54442D18u);
}

TEST_F(NumericFunctions, RandDrawsInItsRangeOnEveryThread) {
  // Each thread evaluates its own trees, as each cursor does.
  auto draw = [](bool* ok) {
    TestNodes nodes;
    TestRecord record;
    TExpToken* unit = nodes.Make(etFUNC, eoRAND, ftFloat, 8);
    TExpToken* range = nodes.Make(etFUNC, eoRAND, ftFloat, 8);
    range->SetArgumentExpToken(0, nodes.Int(10));
    TExpToken* nullRange = nodes.Make(etFUNC, eoRAND, ftFloat, 8);
    // A null range is expected to act like no range at all and draw from 0 up to, but not
    // including, 1.
    nullRange->SetArgumentExpToken(0, nodes.NullOf(ftInteger, 4));
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 2000; ++i) {
      EvaluateExpToken(unit, ContextFor(record));
      EvaluateExpToken(range, ContextFor(record));
      EvaluateExpToken(nullRange, ContextFor(record));
      const double u = DoubleOf(*unit), r = DoubleOf(*range), n = DoubleOf(*nullRange);
      // The conditions on u and n are written as negated ranges so that a NaN fails them too. A
      // range of 10 must give whole numbers from 0 to 9, which also keeps r a valid index into
      // seen.
      if (!(u >= 0 && u < 1) || !(n >= 0 && n < 1) || r != std::floor(r) || r < 0 || r > 9) {
        *ok = false;
        return;
      }
      ++seen[static_cast<int>(r)];
    }
    // With 2000 draws each of the ten values should come up about 200 times, so one that never
    // appears points to a wrong range and not to chance.
    for (int count : seen) *ok = *ok && count > 0;
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  // Each thread writes only its own element of ok, so no lock is needed, and joining them all
  // makes the flags readable afterwards.
  for (bool& flag : ok) threads.emplace_back(draw, &flag);
  for (std::thread& t : threads) t.join();
  for (bool flag : ok) EXPECT_TRUE(flag);

  TExpToken* empty = nodes_.Make(etFUNC, eoRAND, ftFloat, 8);
  // A negative range is no error: the draw is simply 0.
  empty->SetArgumentExpToken(0, nodes_.Int(-5));
  EXPECT_EQ(DoubleOf(*Eval(empty)), 0);
}

}  // namespace exp_functions_numeric_test
}  // namespace
}  // namespace vortaq
