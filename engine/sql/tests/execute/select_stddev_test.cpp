// STDDEV of grouped rows against Python's statistics.stdev: the groups and
// their deviations come from tests/data/stddev_fixture.txt, which
// tests/data/make_stddev_fixture.py writes. The engine sums squares, so it
// is held to a relative tolerance, and a group of equal values must give
// about 0, never a NaN from a variance rounded below 0.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/sql_database.h"

namespace vortaq::testing {
namespace {
namespace select_stddev_test {

class SelectStdDev : public SqlDatabase {};

TEST_F(SelectStdDev, GroupsGivePythonsSampleDeviation) {
  std::ifstream fixture(TEST_DATA_DIR "/stddev_fixture.txt");
  ASSERT_TRUE(fixture.good());
  std::vector<std::vector<TCell>> rows;
  std::map<int, double> expected;
  std::string line;
  int k = 0;
  while (std::getline(fixture, line)) {
    std::istringstream in(line);
    std::string kind;
    int group = 0;
    double value = 0;
    in >> kind >> group >> value;
    if (kind == "value") rows.push_back({++k, group, value});
    if (kind == "stdev") expected[group] = value;
  }
  ASSERT_GT(expected.size(), 5u);
  CreateTable("v", {{"k", ftInteger}, {"g", ftInteger}, {"x", ftFloat}});
  Insert("v", rows);

  auto statement = Prepare("SELECT g, STDDEV(x), COUNT(*) FROM v GROUP BY g");
  TDataCursor* result = nullptr;
  statement->ExecuteStatement(result);
  ASSERT_NE(result, nullptr);
  const auto got = Rows(*result);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& row : got) {
    const int group = std::stoi(row[0]);
    SCOPED_TRACE("group " + row[0] + " of " + row[2] + " values");
    ASSERT_NE(row[1], "NULL");
    const double deviation = std::stod(row[1]);
    const double want = expected.at(group);
    ASSERT_FALSE(std::isnan(deviation));
    if (want == 0.0) {
      // Equal values: the summed squares leave at most a trace.
      EXPECT_NEAR(deviation, 0.0, 1e-6);
    } else {
      EXPECT_NEAR(deviation, want, want * 1e-6);
    }
  }
}

}  // namespace select_stddev_test
}  // namespace
}  // namespace vortaq::testing
