#include "core/engine/engine_random.h"

#include <chrono>
#include <mutex>
#include <random>

#include "library/os/process.h"

namespace vortaq {

namespace {

std::mutex gRandomLock;

std::uint64_t Seed() {
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  return now ^ (static_cast<std::uint64_t>(OSGetCurrentProcessID()) << 32) ^
         (static_cast<std::uint64_t>(OSGetCurrentThreadID()) << 16);
}

std::mt19937_64& Generator() {
  static std::mt19937_64 generator(Seed());
  return generator;
}

}  // namespace

void Randomize() {
  std::lock_guard<std::mutex> guard(gRandomLock);
  Generator().seed(Seed());
}

std::int32_t Random(std::int32_t Range) {
  if (Range < 1) return 0;
  std::lock_guard<std::mutex> guard(gRandomLock);
  std::uniform_int_distribution<std::int32_t> draw(0, Range - 1);
  return draw(Generator());
}

}  // namespace vortaq
