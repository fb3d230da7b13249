/*
 * Clears the caller's pointer before freeing its block; null is fine.
 */
#include "library/os/memory_block.h"

#include <cstdlib>

namespace vortaq {

void FreeMemAndNil(void*& p) noexcept {
  void* q = p;
  p = nullptr;
  std::free(q);
}

}  // namespace vortaq
