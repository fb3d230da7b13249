// Ranges in a WHERE clause seek both bounds: the plan says OPTIMIZED and
// counts the range's own rows, and the rows are those of the range, for
// each operator pair, BETWEEN, a leading equality followed by a range,
// exclusive bounds at existing keys, empty ranges and null values, on the
// primary index, a two-field index and a descending index.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace range_plans_test {

// Rows 1..1000: grp = num % 7; val = num * 37 % 100, null for every 50th.
std::optional<int> ValOf(int Num) {
  if (Num % 50 == 0) return std::nullopt;
  return Num * 37 % 100;
}

class RangePlans : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    CreateTable("nums", {{"num", ftInteger}, {"grp", ftInteger}, {"val", ftInteger}},
                {{"", {1}, true}, {"ByGrpVal", {2, 3}}, {"ByValDown", {3}, false, {true}}});
    std::vector<std::vector<TCell>> rows;
    for (int num = 1; num <= 1000; ++num) {
      const std::optional<int> val = ValOf(num);
      rows.push_back({num, num % 7, val ? TCell(*val) : TCell(nullptr)});
    }
    Insert("nums", rows);
  }
};

struct TRangeCase {
  const char* Where;
  std::function<bool(int Num, int Grp, std::optional<int> Val)> Holds;
};

const TRangeCase kCases[] = {
    {"num >= 500 AND num < 600", [](int n, int, auto) { return n >= 500 && n < 600; }},
    {"num > 500 AND num <= 600", [](int n, int, auto) { return n > 500 && n <= 600; }},
    {"num < 20 AND num > 10", [](int n, int, auto) { return n < 20 && n > 10; }},
    {"num >= 998 AND num <= 5000", [](int n, int, auto) { return n >= 998; }},
    {"num BETWEEN 250 AND 259", [](int n, int, auto) { return n >= 250 && n <= 259; }},
    {"num > 600 AND num < 601", [](int, int, auto) { return false; }},
    {"num >= 700 AND num <= 300", [](int, int, auto) { return false; }},
    {"grp = 3 AND val >= 20 AND val < 40",
     [](int, int g, auto v) { return g == 3 && v && *v >= 20 && *v < 40; }},
    {"grp = 3 AND val < 10", [](int, int g, auto v) { return g == 3 && v && *v < 10; }},
    {"grp = 5 AND val > 90", [](int, int g, auto v) { return g == 5 && v && *v > 90; }},
    {"grp = 4 AND val BETWEEN 30 AND 31",
     [](int, int g, auto v) { return g == 4 && v && *v >= 30 && *v <= 31; }},
    {"grp = 2 AND val = 74", [](int, int g, auto v) { return g == 2 && v && *v == 74; }},
    {"val > 95 AND val <= 98", [](int, int, auto v) { return v && *v > 95 && *v <= 98; }},
    {"val < 3 AND val >= 0", [](int, int, auto v) { return v && *v < 3; }},
};

TEST_F(RangePlans, BothBoundsAreSoughtAndThePlanCountsTheRange) {
  for (const TRangeCase& c : kCases) {
    const std::string sql = std::string("SELECT num FROM nums WHERE ") + c.Where;
    SCOPED_TRACE(sql);
    std::vector<std::vector<std::string>> expected;
    for (int num = 1; num <= 1000; ++num) {
      if (c.Holds(num, num % 7, ValOf(num))) expected.push_back({std::to_string(num)});
    }
    auto statement = Prepare(sql);
    for (int run = 0; run < 2; ++run) {
      std::string plan;
      TDataCursor* result = nullptr;
      statement->ExecuteStatement(result, {}, true, &plan);
      ASSERT_NE(result, nullptr);
      auto rows = Rows(*result);
      std::sort(rows.begin(), rows.end(),
                [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
      EXPECT_EQ(rows, expected);
      const std::string counted =
          "is OPTIMIZED, covers " + std::to_string(expected.size()) + " rows or index keys";
      EXPECT_NE(plan.find(counted), std::string::npos) << plan;
    }
  }
}

}  // namespace range_plans_test
}  // namespace
}  // namespace vortaq::testing
