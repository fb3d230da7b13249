/*
 * Checks that Random(n) draws from 0 to n - 1, or gives 0 when n is below 1, and that separate
 * processes and threads get different sequences. To compare sequences, the tests pack four draws
 * into one 64-bit value per process or thread.
 */
#include "core/engine/engine_random.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace vortaq {
namespace {
namespace engine_random_test {

TEST(EngineRandom, DrawsStayInTheirRange) {
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  EXPECT_EQ(Random(1), 0);
  Randomize();
  std::set<std::int32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t draw = Random(65534);
    ASSERT_GE(draw, 0);
    ASSERT_LT(draw, 65534);
    seen.insert(draw);
  }
  // About 8 of 1000 draws from 65534 values repeat by chance, so some 992 distinct ones are normal
  // and 900 leaves ample room.
  EXPECT_GT(seen.size(), 900u);
}

// Two processes that seed at once draw different slots.
TEST(EngineRandom, ProcessesDrawApart) {
  std::uint64_t draws[2] = {};
  for (std::uint64_t& result : draws) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      // Both children inherit the same generator state from the parent, so it takes their own
      // seeding to separate them.
      Randomize();
      std::uint64_t value = 0;
      for (int i = 0; i < 4; ++i) value = value << 16 | static_cast<std::uint64_t>(Random(65534));
      (void)!write(out[1], &value, sizeof value);
      // Leaves without running the exit handlers and stream flushes inherited from the test
      // program.
      _exit(0);
    }
    ASSERT_EQ(read(out[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
    waitpid(child, nullptr, 0);
    close(out[0]);
    close(out[1]);
  }
  EXPECT_NE(draws[0], draws[1]);
}

// Threads draw from generators of their own, seeded apart, and every draw
// stays in its range while they draw at once.
TEST(EngineRandom, ThreadsDrawApart) {
  constexpr int kThreads = 4;
  std::uint64_t draws[kThreads] = {};
  bool inRange[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool ok = true;
      for (int i = 0; i < 2000; ++i) {
        const std::int32_t draw = Random(65534);
        ok = ok && draw >= 0 && draw < 65534;
        // A draw below 65534 fits in 16 bits, so four of them fill the value without overlap.
        if (i < 4) draws[t] = draws[t] << 16 | static_cast<std::uint64_t>(draw);
      }
      inRange[t] = ok;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(inRange[t]) << t;
    for (int u = t + 1; u < kThreads; ++u) EXPECT_NE(draws[t], draws[u]) << t << " " << u;
  }
}

}  // namespace engine_random_test
}  // namespace
}  // namespace vortaq
