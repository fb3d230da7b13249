// Where expression tokens' memory comes from: each thread keeps the blocks
// of the last tokens it freed, and their minimum value buffers, and gives
// them to its next tokens, so that the trees a statement parses, copies and
// frees with every run do not go through the allocator for each node. Only
// a whole token's size and the minimum buffer size are kept, a bounded few
// of each; the rest goes straight to the allocator. The kept blocks are
// freed when the thread ends; a kept block is poisoned for the address
// checker, so a use after free still shows.
#include <atomic>
#include <cstddef>
#include <new>

#include "base/fast_paths.h"
#include "library/expression/exp_token.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORTAQ_TOKEN_POISON(Memory, Size) ASAN_POISON_MEMORY_REGION(Memory, Size)
#define VORTAQ_TOKEN_UNPOISON(Memory, Size) ASAN_UNPOISON_MEMORY_REGION(Memory, Size)
#else
#define VORTAQ_TOKEN_POISON(Memory, Size) ((void)(Memory), (void)(Size))
#define VORTAQ_TOKEN_UNPOISON(Memory, Size) ((void)(Memory), (void)(Size))
#endif

namespace vortaq {

namespace {

static_assert(alignof(TExpToken) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// A small statement's trees, their prepared copies and its filters' copies
// seldom hold more tokens than this at once.
constexpr std::size_t kKeptTokenBlocks = 48;

// Plain storage, so that it stays usable while the thread's other objects
// go at its end (a tree freed by a later destructor).
struct TKeptTokenBlocks {
  void* Tokens[kKeptTokenBlocks];
  std::size_t TokenCount;
  void* Buffers[kKeptTokenBlocks];
  std::size_t BufferCount;
  bool Closed;
};

thread_local TKeptTokenBlocks tKeptTokens{};
// Blocks kept by all threads together.
std::atomic<std::size_t> gKeptTokenBlocksInProcess{0};

// Frees the kept blocks when the thread ends; after that every block goes
// back to the allocator.
struct TKeptTokenBlocksCloser {
  TKeptTokenBlocksCloser() = default;
  TKeptTokenBlocksCloser(const TKeptTokenBlocksCloser&) = delete;
  TKeptTokenBlocksCloser& operator=(const TKeptTokenBlocksCloser&) = delete;
  ~TKeptTokenBlocksCloser() {
    tKeptTokens.Closed = true;
    while (tKeptTokens.TokenCount > 0) {
      void* block = tKeptTokens.Tokens[--tKeptTokens.TokenCount];
      gKeptTokenBlocksInProcess.fetch_sub(1, std::memory_order_relaxed);
      VORTAQ_TOKEN_UNPOISON(block, sizeof(TExpToken));
      ::operator delete(block);
    }
    while (tKeptTokens.BufferCount > 0) {
      auto* buffer = static_cast<std::uint8_t*>(tKeptTokens.Buffers[--tKeptTokens.BufferCount]);
      gKeptTokenBlocksInProcess.fetch_sub(1, std::memory_order_relaxed);
      VORTAQ_TOKEN_UNPOISON(buffer, kMinValueBufferSize);
      delete[] buffer;
    }
  }
};

thread_local TKeptTokenBlocksCloser tTokenBlocksCloser;

bool MayKeepTokenBlock(std::size_t Count) {
  return !tKeptTokens.Closed && Count < kKeptTokenBlocks && FastPathOn(TFastPath::ExpTokenMemoryKept);
}

}  // namespace

void* TExpToken::operator new(std::size_t Size) {
  if (Size == sizeof(TExpToken) && tKeptTokens.TokenCount > 0) {
    void* block = tKeptTokens.Tokens[--tKeptTokens.TokenCount];
    gKeptTokenBlocksInProcess.fetch_sub(1, std::memory_order_relaxed);
    VORTAQ_TOKEN_UNPOISON(block, Size);
    return block;
  }
  return ::operator new(Size);
}

void TExpToken::operator delete(void* Memory, std::size_t Size) noexcept {
  if (Memory == nullptr) return;
  if (Size == sizeof(TExpToken) && MayKeepTokenBlock(tKeptTokens.TokenCount)) {
    // The closer is made with the first block kept, so that it runs at the
    // thread's end.
    static_cast<void>(&tTokenBlocksCloser);
    VORTAQ_TOKEN_POISON(Memory, Size);
    tKeptTokens.Tokens[tKeptTokens.TokenCount++] = Memory;
    gKeptTokenBlocksInProcess.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  ::operator delete(Memory);
}

std::uint8_t* TExpToken::NewValueBuffer(std::int32_t Size) {
  if (Size == kMinValueBufferSize && tKeptTokens.BufferCount > 0) {
    auto* buffer = static_cast<std::uint8_t*>(tKeptTokens.Buffers[--tKeptTokens.BufferCount]);
    gKeptTokenBlocksInProcess.fetch_sub(1, std::memory_order_relaxed);
    VORTAQ_TOKEN_UNPOISON(buffer, Size);
    return buffer;
  }
  return new std::uint8_t[static_cast<std::size_t>(Size)];
}

void TExpToken::FreeValueBuffer(std::uint8_t* Buffer, std::int32_t Size) noexcept {
  if (Buffer == nullptr) return;
  if (Size == kMinValueBufferSize && MayKeepTokenBlock(tKeptTokens.BufferCount)) {
    static_cast<void>(&tTokenBlocksCloser);
    VORTAQ_TOKEN_POISON(Buffer, Size);
    tKeptTokens.Buffers[tKeptTokens.BufferCount++] = Buffer;
    gKeptTokenBlocksInProcess.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  delete[] Buffer;
}

std::size_t TExpToken::KeptMemoryBlocks() {
  return tKeptTokens.TokenCount + tKeptTokens.BufferCount;
}

std::size_t TExpToken::KeptMemoryBlocksInProcess() {
  return gKeptTokenBlocksInProcess.load(std::memory_order_relaxed);
}

}  // namespace vortaq
