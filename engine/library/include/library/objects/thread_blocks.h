// A thread's kept memory blocks: the blocks of objects made and freed with
// every statement (cursors, expression tokens and their value buffers,
// bitmap words, definition lists) go back to the thread that freed them
// and serve its next objects of the same kind without the allocator.
//
// Each kind of block is one TThreadBlockKind, a namespace-scope constinit
// object with its own bound:
//  - OfSize(Size, MaxBlocks): blocks of exactly Size bytes; a block of any
//    other size is never kept. The last block given is the first taken.
//  - UpTo(MaxSize, MaxBlocks): blocks of any size up to MaxSize; a request
//    takes the smallest kept block that holds it, and a block given while
//    MaxBlocks are kept replaces the smallest kept one if it is larger.
// A thread keeps at most MaxBlocks blocks of a kind; the rest go straight
// back to the allocator.
//
// What holds for every kind:
//  - Take returns a block of at least the size asked for (a kept one or a
//    new one); Give takes back a block that Take returned, with its
//    capacity, on any thread. Keep false frees it (a switched-off path).
//  - A kept block is poisoned for the address checker, so a use of a freed
//    object still shows; a block taken is unpoisoned, its bytes undefined.
//  - A thread's kept blocks are freed when its thread-local objects go at
//    its end; from then on every block it gives back is freed at once, so
//    nothing is kept by a thread that has begun to end, and a block freed by
//    a later thread-local destructor is not lost.
//  - Blocks come from operator new[] and go back to operator delete[]: an
//    array of a trivial type taken here may also be freed with delete[].
//  - The kept blocks are the thread's own: only the counts across the
//    process are shared (atomics), so kinds are used from any thread
//    without locking.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vortaq {

class TThreadBlockKind {
 public:
  static constexpr TThreadBlockKind OfSize(std::size_t Size, std::size_t MaxBlocks) {
    return TThreadBlockKind(Size, Size, MaxBlocks);
  }
  static constexpr TThreadBlockKind UpTo(std::size_t MaxSize, std::size_t MaxBlocks) {
    return TThreadBlockKind(0, MaxSize, MaxBlocks);
  }

  TThreadBlockKind(const TThreadBlockKind&) = delete;
  TThreadBlockKind& operator=(const TThreadBlockKind&) = delete;

  // A block of at least Size bytes; Capacity receives its whole size.
  void* Take(std::size_t Size, std::size_t& Capacity);
  void* Take(std::size_t Size) {
    std::size_t capacity = 0;
    return Take(Size, capacity);
  }
  // Keeps Block for the thread's next Take, or frees it. Null is ignored.
  void Give(void* Block, std::size_t Capacity, bool Keep) noexcept;

  // Blocks of this kind kept by the calling thread, and by all threads.
  std::size_t KeptInThread() const;
  std::size_t KeptInProcess() const { return FKeptInProcess.load(std::memory_order_relaxed); }

 private:
  constexpr TThreadBlockKind(std::size_t Size, std::size_t MaxSize, std::size_t MaxBlocks)
      : FSize(Size), FMaxSize(MaxSize), FMaxBlocks(MaxBlocks) {}

  bool Fits(std::size_t Size) const {
    return FSize != 0 ? Size == FSize : Size <= FMaxSize;
  }
  // The kind's place in each thread's kept blocks, given at its first use.
  std::uint32_t Slot();
  std::uint32_t Register();

  friend struct TThreadBlocksCloser;

  std::size_t FSize;  // 0: any size up to FMaxSize
  std::size_t FMaxSize;
  std::size_t FMaxBlocks;
  std::atomic<std::size_t> FKeptInProcess{0};
  // 0 until placed; then place + 1, or kNoSlot when every place is taken.
  std::atomic<std::uint32_t> FSlot{0};
};

}  // namespace vortaq
