// The kept blocks of each thread: one plain record per thread with a stack
// of blocks per kind, and one thread-local closer that frees them at the
// thread's end.
#include "library/objects/thread_blocks.h"

#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORTAQ_BLOCK_POISON(Memory, Size) ASAN_POISON_MEMORY_REGION(Memory, Size)
#define VORTAQ_BLOCK_UNPOISON(Memory, Size) ASAN_UNPOISON_MEMORY_REGION(Memory, Size)
#else
#define VORTAQ_BLOCK_POISON(Memory, Size) ((void)(Memory), (void)(Size))
#define VORTAQ_BLOCK_UNPOISON(Memory, Size) ((void)(Memory), (void)(Size))
#endif

namespace vortaq {

namespace {

// More kinds than the engine has; a kind past these keeps nothing.
constexpr std::uint32_t kPooledKinds = 16;
constexpr std::uint32_t kNoPooledSlot = ~std::uint32_t{0};

struct TPooledBlock {
  void* Block;
  std::size_t Capacity;
};

struct TPooledKindBlocks {
  TPooledBlock* Blocks;  // room for the kind's MaxBlocks, made at its first keep
  std::size_t Count;
};

// Plain storage, so that it stays usable while the thread's other objects
// go at its end (an object freed by a later destructor).
struct TPooledThreadBlocks {
  TPooledKindBlocks Kinds[kPooledKinds];
  bool Closed;
};

thread_local TPooledThreadBlocks tPooledBlocks{};

// The kinds by place, for the closer to count their blocks out. Written
// once per place before the place is published (FSlot, release).
TThreadBlockKind* gPooledKinds[kPooledKinds] = {};
std::uint32_t gPooledKindCount = 0;
std::mutex gPooledKindsMutex;

void FreePooledBlock(void* Block, std::size_t Capacity) noexcept {
  VORTAQ_BLOCK_UNPOISON(Block, Capacity);
  ::operator delete[](Block);
}

}  // namespace

// Frees the thread's kept blocks when the thread ends; after that every
// block given goes back to the allocator.
struct TThreadBlocksCloser {
  TThreadBlocksCloser() = default;
  TThreadBlocksCloser(const TThreadBlocksCloser&) = delete;
  TThreadBlocksCloser& operator=(const TThreadBlocksCloser&) = delete;
  ~TThreadBlocksCloser() {
    tPooledBlocks.Closed = true;
    for (std::uint32_t slot = 0; slot < kPooledKinds; ++slot) {
      TPooledKindBlocks& kept = tPooledBlocks.Kinds[slot];
      if (kept.Blocks == nullptr) continue;
      // A place with blocks was published to this thread by its kind.
      TThreadBlockKind& kind = *gPooledKinds[slot];
      while (kept.Count > 0) {
        const TPooledBlock block = kept.Blocks[--kept.Count];
        kind.FKeptInProcess.fetch_sub(1, std::memory_order_relaxed);
        FreePooledBlock(block.Block, block.Capacity);
      }
      ::operator delete(kept.Blocks);
      kept.Blocks = nullptr;
    }
  }
};

namespace {
thread_local TThreadBlocksCloser tPooledBlocksCloser;
}  // namespace

std::uint32_t TThreadBlockKind::Slot() {
  const std::uint32_t slot = FSlot.load(std::memory_order_acquire);
  if (slot != 0) return slot == kNoPooledSlot ? kNoPooledSlot : slot - 1;
  return Register();
}

std::uint32_t TThreadBlockKind::Register() {
  std::lock_guard<std::mutex> lock(gPooledKindsMutex);
  std::uint32_t slot = FSlot.load(std::memory_order_relaxed);
  if (slot == 0) {
    if (gPooledKindCount < kPooledKinds) {
      gPooledKinds[gPooledKindCount] = this;
      slot = ++gPooledKindCount;
    } else {
      slot = kNoPooledSlot;
    }
    FSlot.store(slot, std::memory_order_release);
  }
  return slot == kNoPooledSlot ? kNoPooledSlot : slot - 1;
}

void* TThreadBlockKind::Take(std::size_t Size, std::size_t& Capacity) {
  if (Fits(Size)) {
    const std::uint32_t slot = Slot();
    if (slot != kNoPooledSlot && tPooledBlocks.Kinds[slot].Count > 0) {
      TPooledKindBlocks& kept = tPooledBlocks.Kinds[slot];
      // From the last given down: the first exact fit, else the smallest
      // that holds Size. A kind of one size stops at the first.
      std::size_t best = kept.Count;
      for (std::size_t i = kept.Count; i-- > 0;) {
        const std::size_t room = kept.Blocks[i].Capacity;
        if (room < Size) continue;
        if (best == kept.Count || room < kept.Blocks[best].Capacity) best = i;
        if (room == Size) break;
      }
      if (best < kept.Count) {
        const TPooledBlock block = kept.Blocks[best];
        kept.Blocks[best] = kept.Blocks[--kept.Count];
        FKeptInProcess.fetch_sub(1, std::memory_order_relaxed);
        VORTAQ_BLOCK_UNPOISON(block.Block, block.Capacity);
        Capacity = block.Capacity;
        return block.Block;
      }
    }
  }
  Capacity = Size;
  return ::operator new[](Size);
}

void TThreadBlockKind::Give(void* Block, std::size_t Capacity, bool Keep) noexcept {
  if (Block == nullptr) return;
  if (!Keep || tPooledBlocks.Closed || FMaxBlocks == 0 || !Fits(Capacity)) {
    FreePooledBlock(Block, Capacity);
    return;
  }
  std::uint32_t slot = kNoPooledSlot;
  try {
    slot = Slot();
  } catch (...) {  // a mutex that cannot be locked: nothing kept
  }
  if (slot == kNoPooledSlot) {
    FreePooledBlock(Block, Capacity);
    return;
  }
  // The closer is made with the first block kept, so that it runs at the
  // thread's end.
  static_cast<void>(&tPooledBlocksCloser);
  TPooledKindBlocks& kept = tPooledBlocks.Kinds[slot];
  if (kept.Blocks == nullptr) {
    kept.Blocks = static_cast<TPooledBlock*>(
        ::operator new(sizeof(TPooledBlock) * FMaxBlocks, std::nothrow));
    if (kept.Blocks == nullptr) {
      FreePooledBlock(Block, Capacity);
      return;
    }
  }
  if (kept.Count < FMaxBlocks) {
    VORTAQ_BLOCK_POISON(Block, Capacity);
    kept.Blocks[kept.Count++] = {Block, Capacity};
    FKeptInProcess.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Full: a larger block of a kind of sizes takes the smallest one's place.
  if (FSize != 0) {
    FreePooledBlock(Block, Capacity);
    return;
  }
  std::size_t smallest = 0;
  for (std::size_t i = 1; i < kept.Count; ++i)
    if (kept.Blocks[i].Capacity < kept.Blocks[smallest].Capacity) smallest = i;
  if (kept.Blocks[smallest].Capacity >= Capacity) {
    FreePooledBlock(Block, Capacity);
    return;
  }
  FreePooledBlock(kept.Blocks[smallest].Block, kept.Blocks[smallest].Capacity);
  VORTAQ_BLOCK_POISON(Block, Capacity);
  kept.Blocks[smallest] = {Block, Capacity};
}

std::size_t TThreadBlockKind::KeptInThread() const {
  const std::uint32_t slot = FSlot.load(std::memory_order_acquire);
  if (slot == 0 || slot == kNoPooledSlot) return 0;
  return tPooledBlocks.Kinds[slot - 1].Count;
}

}  // namespace vortaq
