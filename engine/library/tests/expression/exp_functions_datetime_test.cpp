// EXTRACT and the millisecond splitters, and the current date and time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "base/data_types.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_functions.h"
#include "library/expression/exp_token.h"
#include "library/values/day_number.h"
#include "testing/case_table.h"

namespace vortaq {
namespace {
namespace exp_functions_datetime_test {

// Checks date and time functions along two paths: EXTRACT mostly by handing a constant token
// straight to ExtractDateTimePart, the others by building a function node and running it through
// EvaluateExpToken. The nodes hold constants or no argument, so they are evaluated without a
// record or field callback. Dates are day numbers, times are milliseconds since midnight, and
// timestamps are doubles holding the day number times 86,400,000 plus the milliseconds of the day;
// DayOf supplies the day numbers from which inputs are composed.
template <typename T>
TExpToken* Value(std::uint8_t type, T v) {
  auto* t = new TExpToken;
  t->TokenType = etCONST;
  t->DataType = type;
  t->SetDataSize(sizeof v);
  std::memcpy(t->Value(), &v, sizeof v);
  return t;
}

// The argument is optional because the current date, time and GUID functions take none.
TExpTokenTreePtr Function(TExpOperator op, std::uint8_t type, std::int32_t size,
                          TExpToken* argument = nullptr) {
  TExpTokenTreePtr node(new TExpToken);
  node->TokenType = etFUNC;
  node->TokenOperator = op;
  node->DataType = type;
  node->SetDataSize(size);
  if (argument != nullptr) node->ArgumentExpTokens.push_back(argument);
  return node;
}

std::int32_t Int32Of(const TExpToken& t) {
  std::int32_t v = 0;
  std::memcpy(&v, t.Value(), 4);
  return v;
}

// The result token is given only the operator, which selects the part; every part is read back as
// a 32-bit integer.
std::int32_t Extract(TExpOperator part, const TExpToken& source) {
  TExpToken result;
  result.TokenOperator = part;
  ExtractDateTimePart(source, result);
  return Int32Of(result);
}

// A date that cannot be encoded is reported as a test failure here, but the caller carries on with
// the returned number.
std::int32_t DayOf(int y, int m, int d) {
  std::int32_t n = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, n));
  return n;
}

// Every row of the table (written by tests/data/gen_extract_cases.py from
// Python's datetime) as a date, and as a timestamp at 23:59:59.999.
TEST(Extract, AgreesWithPythonsCalendar) {
  const auto rows = testing::ReadCaseTable("extract_cases.tsv");
  // Without this an empty or truncated table would pass with nothing compared.
  ASSERT_GT(rows.size(), 1000u);
  for (const auto& row : rows) {
    // The columns are a label, year, month, day, week, day of week and day of year.
    ASSERT_EQ(row.size(), 7u);
    SCOPED_TRACE(row[0]);
    const int y = std::stoi(row[1]), m = std::stoi(row[2]), d = std::stoi(row[3]);
    const std::int32_t day = DayOf(y, m, d);
    TExpTokenTreePtr date(Value<std::int32_t>(ftDate, day));
    // 86,399,999 is the last whole millisecond of the day, so any slip upwards would move all the
    // date parts to the next day.
    TExpTokenTreePtr stamp(
        Value<double>(ftTimeStamp, static_cast<double>(day) * 86400000.0 + 86399999.0));
    for (const TExpToken* source : {date.get(), stamp.get()}) {
      EXPECT_EQ(Extract(eoEXTRACTYEAR, *source), y);
      EXPECT_EQ(Extract(eoEXTRACTMONTH, *source), m);
      EXPECT_EQ(Extract(eoEXTRACTDAY, *source), d);
      EXPECT_EQ(Extract(eoEXTRACTWEEK, *source), std::stoi(row[4]));
      EXPECT_EQ(Extract(eoEXTRACTDAYOFWEEK, *source), std::stoi(row[5]));
      EXPECT_EQ(Extract(eoEXTRACTDAYOFYEAR, *source), std::stoi(row[6]));
    }
    EXPECT_EQ(Extract(eoEXTRACTHOUR, *stamp), 23);
    EXPECT_EQ(Extract(eoEXTRACTMSECOND, *stamp), 999);
  }
}

TEST(Extract, PartsASourceLacksAreZero) {
  // A Sunday, expected below as day 7: the week is counted from Monday = 1.
  TExpTokenTreePtr date(Value<std::int32_t>(ftDate, DayOf(2024, 1, 7)));
  // 10:30:15.250, which is 37,815,250 milliseconds after midnight.
  TExpTokenTreePtr time(Value<std::int32_t>(ftTime, ((10 * 60 + 30) * 60 + 15) * 1000 + 250));
  EXPECT_EQ(Extract(eoEXTRACTDAYOFWEEK, *date), 7);
  EXPECT_EQ(Extract(eoEXTRACTHOUR, *date), 0);
  EXPECT_EQ(Extract(eoEXTRACTMSECOND, *date), 0);
  EXPECT_EQ(Extract(eoEXTRACTYEAR, *time), 0);
  EXPECT_EQ(Extract(eoEXTRACTHOUR, *time), 10);
  EXPECT_EQ(Extract(eoEXTRACTMINUTE, *time), 30);
  EXPECT_EQ(Extract(eoEXTRACTSECOND, *time), 15);
  EXPECT_EQ(Extract(eoEXTRACTMSECOND, *time), 250);
}

TEST(Extract, ATimestampIsRoundedToAWholeMillisecondFirst) {
  // 2023-12-31 23:59:59.9996 rounds into the next year.
  const double ms = static_cast<double>(DayOf(2023, 12, 31)) * 86400000.0 + 86399999.6;
  TExpTokenTreePtr stamp(Value<double>(ftTimeStamp, ms));
  EXPECT_EQ(Extract(eoEXTRACTYEAR, *stamp), 2024);
  EXPECT_EQ(Extract(eoEXTRACTHOUR, *stamp), 0);
}

TEST(Extract, ValuesOutsideTheCalendarGiveZeroParts) {
  // One value before the calendar, one far beyond any integer type, one not a number, and one
  // whose day number lies past the last day. The range has to be settled before any conversion to
  // an integer, which C++ leaves undefined for such doubles.
  for (double ms : {-1.0, 1e300, std::nan(""), 3652060.0 * 86400000.0}) {
    SCOPED_TRACE(ms);
    TExpTokenTreePtr stamp(Value<double>(ftTimeStamp, ms));
    EXPECT_EQ(Extract(eoEXTRACTYEAR, *stamp), 0);
    EXPECT_EQ(Extract(eoEXTRACTWEEK, *stamp), 0);
    EXPECT_EQ(Extract(eoEXTRACTHOUR, *stamp), 0);
  }
  // Day number 0 is no date either.
  TExpTokenTreePtr date(Value<std::int32_t>(ftDate, 0));
  EXPECT_EQ(Extract(eoEXTRACTDAYOFWEEK, *date), 0);
}

TEST(Extract, ANullSourceGivesNull) {
  TExpToken* source = Value<std::int32_t>(ftDate, DayOf(2024, 1, 7));
  // The day number stays valid, so only the flag can make the result null.
  source->IsNull = true;
  TExpTokenTreePtr node = Function(eoEXTRACTYEAR, ftInteger, 4, source);
  EvaluateExpToken(node.get(), nullptr, 0, nullptr, 0);
  EXPECT_TRUE(node->IsNull);
}

TEST(MSecsSplitters, SplitYearsDaysAndTheRest) {
  struct Case {
    double msecs;
    std::int32_t parts[6];  // years, days, hours, minutes, seconds, msecs
  };
  // A year here is 365 days, 31,536,000,000 ms, so the first case is 1 year, 2 days and 5 ms. In
  // the second, 26 hours become 1 day and 2 hours. The third is minus one day, hour, minute,
  // second and millisecond: the parts are cut towards zero and each keeps the sign.
  const Case cases[] = {
      {31536000000.0 + 86400000.0 * 2 + 5, {1, 2, 0, 0, 0, 5}},
      {((26.0 * 60 + 7) * 60 + 8) * 1000 + 9, {0, 1, 2, 7, 8, 9}},
      {-90061001.0, {0, -1, -1, -1, -1, -1}},
      {0.0, {0, 0, 0, 0, 0, 0}},
  };
  // In the same order as Case::parts, because one index serves both.
  const TExpOperator ops[] = {eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS,
                              eoMSECSMINS,  eoMSECSSECS, eoMSECSMSECS};
  for (const Case& c : cases) {
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(std::to_string(c.msecs) + " part " + std::to_string(i));
      TExpTokenTreePtr node = Function(ops[i], ftInteger, 4, Value<double>(ftFloat, c.msecs));
      EvaluateExpToken(node.get(), nullptr, 0, nullptr, 0);
      EXPECT_FALSE(node->IsNull);
      EXPECT_EQ(Int32Of(*node), c.parts[i]);
    }
  }
  TExpToken* null = Value<double>(ftFloat, 5);
  null->IsNull = true;
  TExpTokenTreePtr node = Function(eoMSECSDAYS, ftInteger, 4, null);
  EvaluateExpToken(node.get(), nullptr, 0, nullptr, 0);
  EXPECT_TRUE(node->IsNull);
}

TEST(CurrentDateAndTime, AreTheLocalOnesOfThisMoment) {
  TExpTokenTreePtr date = Function(eoCURDATE, ftDate, 4);
  TExpTokenTreePtr time = Function(eoCURTIME, ftTime, 4);
  TExpTokenTreePtr stamp = Function(eoCURTIMESTAMP, ftTimeStamp, 8);
  // Read before the evaluations, so the day computed from it can serve as the lower bound for the
  // date.
  const std::time_t before = std::time(nullptr);
  EvaluateExpToken(date.get(), nullptr, 0, nullptr, 0);
  EvaluateExpToken(time.get(), nullptr, 0, nullptr, 0);
  EvaluateExpToken(stamp.get(), nullptr, 0, nullptr, 0);
  std::tm local{};
  localtime_r(&before, &local);
  // Across a midnight between the two readings the test would see the
  // next day; that one second is allowed for.
  const std::int32_t today = DayOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_GE(Int32Of(*date), today);
  EXPECT_LE(Int32Of(*date), today + 1);
  const std::int32_t ms = Int32Of(*time);
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 86400000);
  double v = 0;
  std::memcpy(&v, stamp->Value(), 8);
  // Dividing by the milliseconds of a day and dropping the fraction recovers the day number.
  EXPECT_EQ(std::floor(v / 86400000.0), static_cast<double>(Int32Of(*date)));
}

TEST(CurrentGuid, IsANewBracedGuidEachTime) {
  TExpTokenTreePtr a = Function(eoCURGUID, ftString, 39);
  TExpTokenTreePtr b = Function(eoCURGUID, ftString, 39);
  EvaluateExpToken(a.get(), nullptr, 0, nullptr, 0);
  EvaluateExpToken(b.get(), nullptr, 0, nullptr, 0);
  const std::string ga = a->ValueText();
  // 32 hex digits, 4 hyphens and 2 braces; DataSize adds the closing zero.
  EXPECT_EQ(ga.size(), 38u);
  EXPECT_EQ(a->DataSize(), 39);
  EXPECT_EQ(ga.front(), '{');
  EXPECT_EQ(ga.back(), '}');
  EXPECT_NE(ga, std::string(b->ValueText()));
}

}  // namespace exp_functions_datetime_test
}  // namespace
}  // namespace vortaq
