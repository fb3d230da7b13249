/*
 * Decides whether the long tests run in full, and picks which points of a long walk a shorter run
 * visits.
 */
#include "testing/long_tests.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vortaq::testing {

bool LongTests() {
  const char* flag = std::getenv("VORTAQ_LONG_TESTS");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

SampledWalk::SampledWalk(int Stride, std::initializer_list<int> Always)
    : stride_(LongTests() || Stride < 1 ? 1 : Stride), offset_(0), always_(Always) {
  if (stride_ > 1) offset_ = static_cast<int>(std::random_device{}() % static_cast<unsigned>(stride_));
}

// Points count from 1: stride 5 with offset 2 takes 3, 8 and 13, while stride 1 takes every point.
bool SampledWalk::Takes(int Point) const {
  return (Point - 1) % stride_ == offset_ ||
         std::find(always_.begin(), always_.end(), Point) != always_.end();
}

}  // namespace vortaq::testing
