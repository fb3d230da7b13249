// The served suites' main: the tests that a remote session cannot run (the
// program's excluded list, compiled in as SERVED_EXCLUDED) stay out of every
// run, with or without a filter given, as the test command leaves them out;
// run alone, the program would otherwise reach tests that take a local
// handle's parts from a remote one.
#include <gtest/gtest.h>

#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string excluded = SERVED_EXCLUDED;
  if (!excluded.empty()) {
    std::string filter = GTEST_FLAG_GET(filter);
    // A filter has one negative part, after its first '-'.
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + excluded);
  }
  return RUN_ALL_TESTS();
}
