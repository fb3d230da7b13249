/*
 * Drives two helpers with fixed inputs. ResizeBuffer goes through one sequence of growing,
 * shrinking and freeing, where the calls build on the pointer and size left by the one before, so
 * the order of the steps matters. RoundUpToMultiple is checked against a table that reaches to the
 * ends of the 64-bit range.
 */
#include "library/os/buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vortaq {
namespace {
namespace buffers_test {

TEST(ResizeBuffer, GrowsZeroFilledKeepsOnShrinkUnlessAskedAndFreesAtZero) {
  unsigned char* buffer = nullptr;
  std::int32_t allocated = 0;
  ASSERT_TRUE(ResizeBuffer(40, buffer, allocated, false));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(allocated, 40);
  std::memset(buffer, 0xAB, 40);

  ASSERT_TRUE(ResizeBuffer(100, buffer, allocated, false));
  EXPECT_EQ(allocated, 100);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buffer[i], 0xAB) << i;
  for (int i = 40; i < 100; ++i) EXPECT_EQ(buffer[i], 0) << i;

  std::memset(buffer, 0xCD, 100);
  unsigned char* before = buffer;
  // With the last argument false, a smaller request leaves pointer, size and contents as they
  // were.
  ASSERT_TRUE(ResizeBuffer(40, buffer, allocated, false));
  EXPECT_EQ(allocated, 100);
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(buffer[99], 0xCD);
  ASSERT_TRUE(ResizeBuffer(100, buffer, allocated, false));  // equal: nothing
  EXPECT_EQ(buffer[99], 0xCD);

  ASSERT_TRUE(ResizeBuffer(40, buffer, allocated, true));
  EXPECT_EQ(allocated, 40);
  EXPECT_EQ(buffer[39], 0xCD);
  // Bytes given up by a shrink come back zero-filled.
  ASSERT_TRUE(ResizeBuffer(50, buffer, allocated, false));
  EXPECT_EQ(buffer[39], 0xCD);
  EXPECT_EQ(buffer[49], 0);

  for (const std::int32_t size : {0, -5}) {
    ASSERT_TRUE(ResizeBuffer(size, buffer, allocated, false));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(allocated, 0);
    // Gives the next pass, and the call after the loop, a live buffer to free.
    ASSERT_TRUE(ResizeBuffer(8, buffer, allocated, false));
  }
  ASSERT_TRUE(ResizeBuffer(0, buffer, allocated, false));
}

TEST(RoundUpToMultiple, RoundsUpToTheNextMultiple) {
  struct Case {
    std::int64_t value, multiple, want;
  };
  // Negative values round towards zero, so -5 by 8 gives 0, and a multiple of zero or less returns
  // the value unchanged.
  const Case cases[] = {{17, 8, 24},
                        {16, 8, 16},
                        {0, 8, 0},
                        {1, 8, 8},
                        {-5, 8, 0},
                        {-8, 8, -8},
                        {7, 1, 7},
                        {9, 0, 9},
                        {9, -4, 9},
                        {1000, 512, 1024},
                        // Large multiples: no intermediate may overflow.
                        {INT64_MAX - 1, INT64_MAX, INT64_MAX},
                        {-5, INT64_MAX, 0},
                        {INT64_MIN, INT64_MAX, -INT64_MAX},
                        {INT64_MIN, 3, INT64_MIN + 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundUpToMultiple(c.value, c.multiple), c.want) << c.value << " " << c.multiple;
  }
  // Stops the build if the function can no longer be evaluated at compile time.
  static_assert(RoundUpToMultiple(17, 8) == 24);
}

}  // namespace buffers_test
}  // namespace
}  // namespace vortaq
