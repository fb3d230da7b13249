// The long form of the tests (VORTAQ_LONG_TESTS=1). By default a test over
// a large space (a kill at every write of a long operation, many random
// rounds, thousands of rows) checks a sample of it that still shows its
// fault; the long form walks all of it.
#pragma once

#include <initializer_list>
#include <vector>

namespace vortaq::testing {

bool LongTests();

// Short by default, Long in the long form.
template <typename T>
T ByLength(T Short, T Long) {
  return LongTests() ? Long : Short;
}

// The points 1, 2, ... of a walk (kill points, steps) that a run takes:
// every one in the long form; by default every Stride-th from an offset
// drawn once per walk, so that runs in turn meet them all (a failure names
// its point, which the long form meets again), and the points Always,
// on which a test's own claims rest (e.g. "the walk has at least six").
class SampledWalk {
 public:
  explicit SampledWalk(int Stride, std::initializer_list<int> Always = {});
  bool Takes(int Point) const;

 private:
  int stride_;
  int offset_;
  std::vector<int> always_;
};

}  // namespace vortaq::testing
