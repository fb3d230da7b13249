#include "core/engine/engine_random.h"

#include <atomic>
#include <chrono>
#include <random>

#include "library/os/process.h"

namespace vortaq {

namespace {

// Bumped by Randomize: a thread whose generator was seeded under an older
// value seeds it again before its next draw.
std::atomic<std::uint64_t> gSeeding{1};
// Tells apart threads seeded in the same clock tick.
std::atomic<std::uint64_t> gSeeded{0};

std::uint64_t Seed() {
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  return now ^ (static_cast<std::uint64_t>(OSGetCurrentProcessID()) << 32) ^
         (static_cast<std::uint64_t>(OSGetCurrentThreadID()) << 16) ^
         (gSeeded.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

// Each thread draws from a generator of its own: a read lock draws a slot
// on every read, and one shared generator behind a lock made every reader
// of the process wait for the others.
struct TThreadGenerator {
  std::uint64_t seeding = 0;
  std::mt19937_64 generator;
};

thread_local TThreadGenerator tGenerator;

}  // namespace

void Randomize() {
  gSeeding.fetch_add(1, std::memory_order_relaxed);
}

std::int32_t Random(std::int32_t Range) {
  if (Range < 1) return 0;
  TThreadGenerator& mine = tGenerator;
  const std::uint64_t seeding = gSeeding.load(std::memory_order_relaxed);
  if (mine.seeding != seeding) {
    mine.generator.seed(Seed());
    mine.seeding = seeding;
  }
  std::uniform_int_distribution<std::int32_t> draw(0, Range - 1);
  return draw(mine.generator);
}

}  // namespace vortaq
