/*
 * Keeps idle buffers for reuse, grouped by size and held under a byte bound. Give moves the group
 * it adds to to the back of FSizes, so the front is the size given longest ago, and TrimLocked
 * frees from there. The groups and FHeldBytes change only under FLock.
 */
#include "core/buffers/spare_buffer_pool.h"

#include <algorithm>

#include "core/buffers/buffer.h"

namespace vortaq {

TSpareBufferPool::~TSpareBufferPool() = default;

std::int64_t TSpareBufferPool::Cost(std::int32_t Size) {
  // The object and its image, each with the allocator's own word.
  return static_cast<std::int64_t>(sizeof(TBuffer)) + Size + 2 * 16;
}

void TSpareBufferPool::Give(std::vector<std::unique_ptr<TBuffer>>& Buffers) {
  // The buffers the bound leaves out are freed outside the lock.
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (std::unique_ptr<TBuffer>& buffer : Buffers) {
      const std::int32_t size = buffer->BufferSize();
      // The first buffer that does not fit ends the loop: the rest are freed too, and older groups
      // are not evicted to make room.
      if (FHeldBytes + Cost(size) > BoundBytes()) break;
      auto sized = std::find_if(FSizes.begin(), FSizes.end(),
                                [&](const TSized& s) { return s.Size == size; });
      if (sized == FSizes.end()) {
        FSizes.push_back(TSized{size, {}});
        sized = FSizes.end() - 1;
      } else if (sized != FSizes.end() - 1) {
        // Giving size A to groups A, B, C leaves B, C, A; the iterator then points at B, hence its
        // reset to the last group.
        std::rotate(sized, sized + 1, FSizes.end());
        sized = FSizes.end() - 1;
      }
      sized->Buffers.push_back(std::move(buffer));
      FHeldBytes += Cost(size);
      FHeldCount.fetch_add(1, std::memory_order_relaxed);
    }
  }
  Buffers.clear();
}

std::size_t TSpareBufferPool::Take(std::int32_t Size, std::size_t Count,
                                   std::vector<std::unique_ptr<TBuffer>>& Into) {
  // Tested before locking, so an empty pool costs no wait.
  if (HeldCount() == 0) return 0;
  std::lock_guard<std::mutex> guard(FLock);
  const auto sized = std::find_if(FSizes.begin(), FSizes.end(),
                                  [&](const TSized& s) { return s.Size == Size; });
  if (sized == FSizes.end()) return 0;
  std::vector<std::unique_ptr<TBuffer>>& held = sized->Buffers;
  const std::size_t n = std::min(Count, held.size());
  Into.insert(Into.end(), std::make_move_iterator(held.end() - static_cast<std::ptrdiff_t>(n)),
              std::make_move_iterator(held.end()));
  // Drops the null pointers that the moves left at the tail.
  held.resize(held.size() - n);
  FHeldBytes -= static_cast<std::int64_t>(n) * Cost(Size);
  FHeldCount.fetch_sub(n, std::memory_order_relaxed);
  if (held.empty()) FSizes.erase(sized);
  return n;
}

// The caller holds FLock and receives the buffers in Freed, so it decides when they are destroyed.
void TSpareBufferPool::TrimLocked(std::vector<std::unique_ptr<TBuffer>>& Freed) {
  // The sizes given longest ago go first.
  while (FHeldBytes > BoundBytes() && !FSizes.empty()) {
    TSized& oldest = FSizes.front();
    while (FHeldBytes > BoundBytes() && !oldest.Buffers.empty()) {
      Freed.push_back(std::move(oldest.Buffers.back()));
      oldest.Buffers.pop_back();
      FHeldBytes -= Cost(oldest.Size);
      FHeldCount.fetch_sub(1, std::memory_order_relaxed);
    }
    if (oldest.Buffers.empty()) FSizes.erase(FSizes.begin());
  }
}

void TSpareBufferPool::SetBoundBytes(std::int64_t Bytes) {
  // Declared before the guard, so it is destroyed after the unlock and the buffers are freed
  // outside the lock.
  std::vector<std::unique_ptr<TBuffer>> freed;
  std::lock_guard<std::mutex> guard(FLock);
  FBoundBytes.store(std::max<std::int64_t>(Bytes, 0), std::memory_order_relaxed);
  TrimLocked(freed);
}

std::int64_t TSpareBufferPool::HeldBytes() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FHeldBytes;
}

}  // namespace vortaq
