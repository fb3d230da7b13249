// One step of an aggregate column, type by type: sums, minimums and maximums
// in each record form, standard-deviation sums and counts, and the refusal
// of sums that would leave their type's range.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include "base/engine_error.h"
#include "library/values/bcd.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace accumulate_value_test {

using Bytes = std::array<std::uint8_t, 64>;

// Copies the raw bytes of v to the front of a zero-filled 64-byte buffer. T must be trivially
// copyable and no larger than the buffer. The zero tail lets two buffers be compared whole, as the
// overflow test does.
template <typename T>
Bytes Of(T v) {
  Bytes b{};
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// Reads the value back with memcpy, because a byte array need not be aligned for T.
template <typename T>
T As(const Bytes& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

// c counts ten-thousandths, so Bcd(1000, 2) is 0.10 held with two decimals.
Bytes Bcd(Currency c, std::uint8_t decimals) {
  TBcd bcd;
  CurrToBCDWithDecimals(decimals, bcd, c);
  Bytes b{};
  std::memcpy(b.data(), &bcd, sizeof bcd);
  return b;
}

// Gives the value in ten-thousandths again, whatever number of places the BCD keeps: 0.30 comes
// back as 3000.
Currency BcdValue(const Bytes& b) {
  TBcd bcd;
  std::memcpy(&bcd, b.data(), sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

// The terminating zero is copied too, so s may have at most 63 characters.
Bytes Text(const char* s) {
  Bytes b{};
  std::memcpy(b.data(), s, std::strlen(s) + 1);
  return b;
}

// Calls AccumulateValue directly on the statement's query; no SQL is prepared and no table is
// read, so each test supplies the record bytes itself.
class AccumulateValue : public ::testing::Test {
 protected:
  // Folds the values in order into a blank accumulator; a missing value
  // (nullptr) is a NULL row, which the caller skips.
  Bytes Fold(TResultCalculation calc, std::uint8_t type, std::initializer_list<const Bytes*> values,
             std::uint8_t decimals = 0) {
    Bytes acc{};
    // Stays true until the first value that is not NULL. The zero bytes of acc are no real value:
    // compared as one, they would make MAX over -5 give 0.
    bool blank = true;
    for (const Bytes* v : values) {
      if (v == nullptr) continue;
      Query().AccumulateValue(calc, type, blank, acc.data(), v->data(), decimals);
      blank = false;
    }
    return acc;
  }
  TDataQuery& Query() { return *FStatement.DataQuery(); }

  // Declared before FStatement, which is constructed with it, so it exists first and is destroyed
  // last.
  testing::TFakeDirectory FDirectory;
  TQueryStatement FStatement{FDirectory};
};

TEST_F(AccumulateValue, SumsEachTypeInItsOwnForm) {
  const Bytes i5 = Of<std::int32_t>(5), i7 = Of<std::int32_t>(-7);
  EXPECT_EQ(As<std::int32_t>(Fold(rcSum, ftInteger, {&i5, &i7})), -2);
  EXPECT_EQ(As<std::int32_t>(Fold(rcRunSum, ftDate, {&i5, &i5})), 10);
  // An average accumulates only its sum at this step: 5 - 7 + 5 gives 3, not yet divided by the
  // three rows.
  EXPECT_EQ(As<std::int32_t>(Fold(rcAvg, ftTime, {&i5, &i7, &i5})), 3);

  const Bytes f1 = Of<double>(1.5), f2 = Of<double>(2.25);
  EXPECT_EQ(As<double>(Fold(rcSum, ftFloat, {&f1, &f2})), 3.75);
  EXPECT_EQ(As<double>(Fold(rcAvg, ftTimeStamp, {&f2, &f2})), 4.5);

  const Bytes l1 = Of<std::int64_t>(std::int64_t{1} << 40), l2 = Of<std::int64_t>(-1);
  // The result, 2^40 - 1, does not fit in 32 bits, so a narrower sum would show here.
  EXPECT_EQ(As<std::int64_t>(Fold(rcSum, ftLargeInt, {&l1, &l2})), (std::int64_t{1} << 40) - 1);

  // 0.10 + 0.20 with two decimals is 0.30, kept with two places.
  const Bytes b1 = Bcd(1000, 2), b2 = Bcd(2000, 2);
  const Bytes sum = Fold(rcSum, ftBCD, {&b1, &b2}, 2);
  EXPECT_EQ(BcdValue(sum), 3000);
  // The low six bits of the second byte hold the number of decimal places; the mask drops the two
  // bits above them.
  EXPECT_EQ(sum[1] & 0x3F, 2);
}

TEST_F(AccumulateValue, SumsOfOtherTypesLeaveTheAccumulator) {
  // Starts at 4 with blank passed as false, so an addition would show as 7 and a plain copy as 3.
  Bytes acc = Of<std::int16_t>(4);
  const Bytes v = Of<std::int16_t>(3);
  for (std::uint8_t type : {ftSmallInt, ftWord, ftString, ftBoolean}) {
    Query().AccumulateValue(rcSum, type, false, acc.data(), v.data(), 0);
    EXPECT_EQ(As<std::int16_t>(acc), 4) << int(type);
  }
}

// Each accumulator starts at the edge of its type's range and the value pushes it past, upwards
// or, for ftDate, downwards. DBL_MAX added to itself would become infinity.
TEST_F(AccumulateValue, SumsThatLeaveTheirRangeAreRefused) {
  struct {
    std::uint8_t Type;
    Bytes Acc;
    Bytes Value;
    const char* Message;
  } const cases[] = {
      {ftInteger, Of(std::numeric_limits<std::int32_t>::max()), Of<std::int32_t>(1),
       "Integer overflow"},
      {ftDate, Of(std::numeric_limits<std::int32_t>::min()), Of<std::int32_t>(-1),
       "Integer overflow"},
      {ftLargeInt, Of(std::numeric_limits<std::int64_t>::max()), Of<std::int64_t>(1),
       "Integer overflow"},
      {ftFloat, Of<double>(DBL_MAX), Of<double>(DBL_MAX), "Floating point overflow"},
  };
  for (const auto& c : cases) {
    // Works on a copy, so c.Acc still holds the starting bytes for the comparison after the call.
    Bytes acc = c.Acc;
    try {
      Query().AccumulateValue(rcSum, c.Type, false, acc.data(), c.Value.data(), 0);
      ADD_FAILURE() << "no error for type " << int(c.Type);
    } catch (const EVORTAQEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), VORTAQ_SQLEXEC);
      EXPECT_EQ(e.ErrorMessage(), c.Message);
      EXPECT_EQ(e.DatabaseName(), FDirectory.ProperName);
    }
    // Compares all 64 bytes: a refused sum must leave the accumulator as it was, not half written
    // or wrapped.
    EXPECT_EQ(acc, c.Acc) << "changed on failure, type " << int(c.Type);
  }
}

TEST_F(AccumulateValue, MinimumsAndMaximumsByType) {
  // MIN over 5, NULL, 3 gives 3; MAX over NULL then -5 gives -5.
  const Bytes i5 = Of<std::int32_t>(5), i3 = Of<std::int32_t>(3), m5 = Of<std::int32_t>(-5);
  EXPECT_EQ(As<std::int32_t>(Fold(rcMin, ftInteger, {&i5, nullptr, &i3})), 3);
  EXPECT_EQ(As<std::int32_t>(Fold(rcMax, ftInteger, {nullptr, &m5})), -5);
  EXPECT_EQ(As<std::int32_t>(Fold(rcMax, ftInteger, {&m5, &i3, &i5})), 5);

  const Bytes s1 = Of<std::int16_t>(-2), s2 = Of<std::int16_t>(7);
  EXPECT_EQ(As<std::int16_t>(Fold(rcMin, ftSmallInt, {&s2, &s1})), -2);
  // Words compare unsigned: 65535 is the largest.
  const Bytes w1 = Of<std::uint16_t>(65535), w2 = Of<std::uint16_t>(1);
  // Read as signed 16-bit numbers, 65535 would be -1 and lose to 1.
  EXPECT_EQ(As<std::uint16_t>(Fold(rcMax, ftWord, {&w2, &w1})), 65535);
  EXPECT_EQ(As<std::uint16_t>(Fold(rcMin, ftWord, {&w1, &w2})), 1);

  const Bytes l1 = Of<std::int64_t>(-(std::int64_t{1} << 50)), l2 = Of<std::int64_t>(3);
  EXPECT_EQ(As<std::int64_t>(Fold(rcMin, ftLargeInt, {&l2, &l1})), -(std::int64_t{1} << 50));
  const Bytes f1 = Of<double>(-0.5), f2 = Of<double>(0.25);
  EXPECT_EQ(As<double>(Fold(rcMax, ftTimeStamp, {&f1, &f2})), 0.25);

  const Bytes b1 = Bcd(12345, 2), b2 = Bcd(-500, 2);
  EXPECT_EQ(BcdValue(Fold(rcMin, ftBCD, {&b1, &b2}, 2)), -500);
  EXPECT_EQ(BcdValue(Fold(rcMax, ftBCD, {&b2, &b1}, 2)), 12300);  // 1.2345 kept with 2 places

  const Bytes pear = Text("pear"), apple = Text("apple"), zoo = Text("zoo");
  // The winner stands in the middle, so it must both replace the value before it and withstand the
  // one after; the maximum below does the same with zoo.
  const Bytes min = Fold(rcMin, ftString, {&pear, &apple, &zoo});
  EXPECT_STREQ(reinterpret_cast<const char*>(min.data()), "apple");
  const Bytes max = Fold(rcMax, ftString, {&pear, &zoo, &apple});
  EXPECT_STREQ(reinterpret_cast<const char*>(max.data()), "zoo");
}

TEST_F(AccumulateValue, CountsStandardDeviationsAndTheRest) {
  // COUNT adds one per row whatever the type of the row's value.
  Bytes count = Of<std::int32_t>(0);
  const Bytes text = Text("x");
  // The same bytes of "x" are passed under every type, so the four calls give 4 only if the value
  // is not interpreted.
  for (std::uint8_t type : {ftString, ftFloat, ftBlob, ftInteger})
    Query().AccumulateValue(rcCount, type, false, count.data(), text.data(), 0);
  EXPECT_EQ(As<std::int32_t>(count), 4);
  // A count already at the 32-bit maximum must throw instead of wrapping to a negative number.
  Bytes full = Of(std::numeric_limits<std::int32_t>::max());
  EXPECT_THROW(Query().AccumulateValue(rcCount, ftInteger, false, full.data(), text.data(), 0),
               EVORTAQEngineError);

  const Bytes f = Of<double>(2.5);
  // The values are added as doubles although the type passed is ftInteger: three times 2.5 is 7.5.
  EXPECT_EQ(As<double>(Fold(rcStdDev, ftInteger, {&f, &f, &f})), 7.5);

  // These calculations do nothing in this step: 9 stays 9, where a sum would give 10 and a copy or
  // minimum 1.
  for (TResultCalculation calc : {rcNone, rcStdDevSum, rcList}) {
    Bytes acc = Of<std::int32_t>(9);
    const Bytes v = Of<std::int32_t>(1);
    Query().AccumulateValue(calc, ftInteger, false, acc.data(), v.data(), 0);
    EXPECT_EQ(As<std::int32_t>(acc), 9) << int(calc);
  }
}

}  // namespace accumulate_value_test
}  // namespace
}  // namespace vortaq
