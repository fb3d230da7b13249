/*
 * Resizes a heap block to an exact byte count, keeping the caller's pointer and size in step and
 * zeroing any bytes gained; a size of zero or less frees the block.
 */
#include "library/os/buffers.h"

#include <cstdlib>
#include <cstring>

namespace vortaq {

bool ResizeBuffer(std::int32_t Size, void*& Buffer, std::int32_t& AllocatedSize, bool Shrink) {
  if (Size <= 0) {
    std::free(Buffer);
    Buffer = nullptr;
    AllocatedSize = 0;
    return true;
  }
  if (Buffer == nullptr) AllocatedSize = 0;
  if (Size == AllocatedSize || (Size < AllocatedSize && !Shrink)) return true;
  void* resized = std::realloc(Buffer, static_cast<std::size_t>(Size));
  // On failure realloc leaves the old block allocated, so the caller's untouched pointer and size
  // still describe it.
  if (resized == nullptr) return false;
  if (Size > AllocatedSize) {
    std::memset(static_cast<unsigned char*>(resized) + AllocatedSize, 0,
                static_cast<std::size_t>(Size - AllocatedSize));
  }
  Buffer = resized;
  AllocatedSize = Size;
  return true;
}

}  // namespace vortaq
