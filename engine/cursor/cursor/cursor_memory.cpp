// Where cursors' memory comes from: each thread keeps the blocks of the
// last few cursors it freed and gives them to its next cursors, so that the
// cursors of a statement (a source table's, a result's), made and freed
// with every statement, do not go through the allocator each time. A block
// is a whole cursor's size; anything else (a larger derived object) and
// anything past the few kept goes straight to the allocator. The kept
// blocks are freed when the thread ends; a kept block is poisoned for the
// address checker, so a use after free still shows.
#include "cursor/cursor/data_cursor.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "base/fast_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORTAQ_POISON(Memory, Size) ASAN_POISON_MEMORY_REGION(Memory, Size)
#define VORTAQ_UNPOISON(Memory, Size) ASAN_UNPOISON_MEMORY_REGION(Memory, Size)
#else
#define VORTAQ_POISON(Memory, Size) ((void)(Memory), (void)(Size))
#define VORTAQ_UNPOISON(Memory, Size) ((void)(Memory), (void)(Size))
#endif

namespace vortaq {

namespace {

static_assert(alignof(TDataCursor) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// A statement seldom has more cursors than this alive at once.
constexpr std::size_t kKeptBlocks = 4;

// Plain storage, so that it stays usable while the thread's other
// objects go at its end (a cursor freed by a later destructor).
struct TKeptBlocks {
  void* Blocks[kKeptBlocks];
  std::size_t Count;
  bool Closed;
};

thread_local TKeptBlocks tKept{};
// Blocks kept by all threads together.
std::atomic<std::size_t> gKeptInProcess{0};

// Frees the kept blocks when the thread ends; after that every block goes
// back to the allocator.
struct TKeptBlocksCloser {
  TKeptBlocksCloser() = default;
  TKeptBlocksCloser(const TKeptBlocksCloser&) = delete;
  TKeptBlocksCloser& operator=(const TKeptBlocksCloser&) = delete;
  ~TKeptBlocksCloser() {
    tKept.Closed = true;
    while (tKept.Count > 0) {
      void* block = tKept.Blocks[--tKept.Count];
      gKeptInProcess.fetch_sub(1, std::memory_order_relaxed);
      VORTAQ_UNPOISON(block, sizeof(TDataCursor));
      ::operator delete(block);
    }
  }
};

thread_local TKeptBlocksCloser tCloser;

}  // namespace

void* TDataCursor::operator new(std::size_t Size) {
  if (Size == sizeof(TDataCursor) && tKept.Count > 0) {
    void* block = tKept.Blocks[--tKept.Count];
    gKeptInProcess.fetch_sub(1, std::memory_order_relaxed);
    VORTAQ_UNPOISON(block, Size);
    return block;
  }
  return ::operator new(Size);
}

void TDataCursor::operator delete(void* Memory, std::size_t Size) noexcept {
  if (Memory == nullptr) return;
  if (Size == sizeof(TDataCursor) && !tKept.Closed && tKept.Count < kKeptBlocks &&
      FastPathOn(TFastPath::CursorMemoryKept)) {
    // The closer is made with the first block kept, so that it runs at
    // the thread's end.
    static_cast<void>(&tCloser);
    VORTAQ_POISON(Memory, Size);
    tKept.Blocks[tKept.Count++] = Memory;
    gKeptInProcess.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ::operator delete(Memory);
}

std::size_t TDataCursor::KeptCursorMemoryBlocks() {
  return tKept.Count;
}

std::size_t TDataCursor::KeptCursorMemoryBlocksInProcess() {
  return gKeptInProcess.load(std::memory_order_relaxed);
}

}  // namespace vortaq
