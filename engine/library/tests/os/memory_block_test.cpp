/*
 * Checks that FreeMemAndNil leaves the caller's own variable null, for void* and char* alike, and
 * that a second call on the nulled variable keeps it null.
 */
#include "library/os/memory_block.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vortaq {
namespace {
namespace memory_block_test {

TEST(MemoryBlock, FreesAndClearsAndIgnoresNull) {
  void* p = std::malloc(16);
  FreeMemAndNil(p);
  EXPECT_EQ(p, nullptr);
  FreeMemAndNil(p);  // null: nothing happens
  EXPECT_EQ(p, nullptr);
  char* c = static_cast<char*>(std::malloc(4));
  FreeMemAndNil(c);
  EXPECT_EQ(c, nullptr);
}

}  // namespace memory_block_test
}  // namespace
}  // namespace vortaq
