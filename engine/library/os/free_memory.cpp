// Returning free memory; the contract is in library/os/free_memory.h.
#include "library/os/free_memory.h"

#include <malloc.h>

namespace vortaq {

void ReleaseFreeMemory() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  ::malloc_trim(0);
#endif
}

}  // namespace vortaq
