// TSpareBufferPool: block buffers a closing table file leaves behind for
// the next file of the same kind to open in the process, so that a table
// opened and closed by each statement does not free and re-make its whole
// cache of buffer objects every time.
//
// Buffers are kept by their allocation size, and a taker gets only buffers
// of exactly the size it asks for (its file's BufferSize), so no taker holds
// more memory per buffer than it would have made. A pool holds at most its
// bound of bytes (objects and images counted); what a giver leaves past the
// bound is freed at once. A bound of 0 keeps nothing. The pool never holds a
// buffer in use, dirty or linked into a cache: givers hand over spares
// only (TBufferedFile::FSpare), which TBufferedFile::FreeBuffers unlinked.
// A buffer taken is rebound to its new owner by the taker before any use.
//
// Thread-safe: one mutex guards the lists; a give or take holds it once for
// a whole batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vortaq {

class TBuffer;

class TSpareBufferPool {
 public:
  explicit TSpareBufferPool(std::int64_t BoundBytes) : FBoundBytes(BoundBytes) {}
  ~TSpareBufferPool();

  TSpareBufferPool(const TSpareBufferPool&) = delete;
  TSpareBufferPool& operator=(const TSpareBufferPool&) = delete;

  // Takes Buffers over (up to the bound; the rest are freed); Buffers ends
  // empty.
  void Give(std::vector<std::unique_ptr<TBuffer>>& Buffers);
  // Moves up to Count buffers of allocation Size onto the end of Into;
  // returns how many (0 without taking the lock when the pool is empty).
  std::size_t Take(std::int32_t Size, std::size_t Count,
                   std::vector<std::unique_ptr<TBuffer>>& Into);

  // Bytes a pool keeps at most; lowering it frees what lies above it.
  void SetBoundBytes(std::int64_t Bytes);
  std::int64_t BoundBytes() const { return FBoundBytes.load(std::memory_order_relaxed); }
  std::int64_t HeldBytes() const;
  std::size_t HeldCount() const { return FHeldCount.load(std::memory_order_relaxed); }

 private:
  struct TSized {
    std::int32_t Size = 0;
    std::vector<std::unique_ptr<TBuffer>> Buffers;
  };
  static std::int64_t Cost(std::int32_t Size);
  void TrimLocked(std::vector<std::unique_ptr<TBuffer>>& Freed);

  // The bound and the count are changed under the lock and read without it.
  mutable std::mutex FLock;
  std::vector<TSized> FSizes;  // most recently given size last
  std::atomic<std::int64_t> FBoundBytes;
  std::int64_t FHeldBytes = 0;
  std::atomic<std::size_t> FHeldCount{0};
};

}  // namespace vortaq
