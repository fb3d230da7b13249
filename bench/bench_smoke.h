// The benchmarks' smoke run: the test command runs every benchmark once
// with VORTAQ_BENCH_SMOKE set in its environment (bench/CMakeLists.txt),
// so that a benchmark that no longer runs fails it. A program whose data
// sizes are fixed takes the small ones below in that run; its figures then
// mean nothing and only its ending matters.
#pragma once

#include <cstdlib>

namespace vortaq::bench {

// Whether this is the smoke run.
inline bool Smoke() {
  static const bool smoke = std::getenv("VORTAQ_BENCH_SMOKE") != nullptr;
  return smoke;
}

// Full in a measuring run, Small in the smoke run.
template <typename T>
T Sized(T Full, T Small) {
  return Smoke() ? Small : Full;
}

}  // namespace vortaq::bench
