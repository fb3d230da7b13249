/*
 * Checks currency products, quotients and conversions from floating point against tables of
 * expected results, then the ends of the range by hand. Amounts are integer counts of 0.0001, so
 * 10000 is one unit. The word ERROR in a table cell means that the operation must fail: arithmetic
 * by raising, the float conversion by returning false.
 */
#include "library/values/currency.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "library/values/rtl_errors.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace currency_test {

TEST(Currency, ProductsAndQuotientsMatchPythonDecimalHalfEven) {
  const auto rows = testing::ReadCaseTable("curr_arith.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    const Currency a = std::stoll(r[0]), b = std::stoll(r[1]);
    if (r[2] == "ERROR") {
      EXPECT_THROW(CurrMultiply(a, b), EInvalidOp) << a << " * " << b;
    } else {
      EXPECT_EQ(CurrMultiply(a, b), std::stoll(r[2])) << a << " * " << b;
    }
    // EMathError is the wider expectation, since a quotient can fail by a zero divisor or by
    // overflow. The two checks after the loop tell these apart: the lowest amount divided by -1
    // lands one step above the highest.
    if (r[3] == "ERROR") {
      EXPECT_THROW(CurrDivide(a, b), EMathError) << a << " / " << b;
    } else {
      EXPECT_EQ(CurrDivide(a, b), std::stoll(r[3])) << a << " / " << b;
    }
  }
  EXPECT_THROW(CurrDivide(1, 0), EZeroDivide);
  EXPECT_THROW(CurrDivide(kMinCurrency, -10000), EInvalidOp);
}

TEST(Currency, FloatToCurrencyIsExactHalfEven) {
  const auto rows = testing::ReadCaseTable("float_curr.txt");
  ASSERT_GT(rows.size(), 100u);
  for (const auto& r : rows) {
    double x = 0;
    std::from_chars(r[0].data(), r[0].data() + r[0].size(), x);
    Currency c = 777;
    const bool ok = TryFloatToCurr(x, c);
    if (r[1] == "ERROR") {
      EXPECT_FALSE(ok) << r[0];
    } else {
      ASSERT_TRUE(ok) << r[0];
      EXPECT_EQ(c, std::stoll(r[1])) << r[0];
    }
  }
  Currency c;
  EXPECT_FALSE(TryFloatToCurr(std::nanl(""), c));
  EXPECT_FALSE(TryFloatToCurr(HUGE_VALL, c));
  EXPECT_FALSE(TryFloatToCurr(-1e300L, c));
  EXPECT_TRUE(TryFloatToCurr(-922337203685477.5808L, c));
  EXPECT_EQ(c, kMinCurrency);
}

}  // namespace currency_test
}  // namespace
}  // namespace vortaq
