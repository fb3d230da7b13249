// Where expression tokens' memory comes from: each thread keeps the blocks
// of the last tokens it freed, and their minimum value buffers, and gives
// them to its next tokens, so that the trees a statement parses, copies and
// frees with every run do not go through the allocator for each node. Only
// a whole token's size and the minimum buffer size are kept, a bounded few
// of each; the rest goes straight to the allocator. The thread's kept
// blocks (library/objects/thread_blocks.h) are freed when it ends and
// poisoned for the address checker while kept.
#include <cstddef>

#include "base/fast_paths.h"
#include "library/expression/exp_token.h"
#include "library/objects/thread_blocks.h"

namespace vortaq {

namespace {

static_assert(alignof(TExpToken) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// A small statement's trees, their prepared copies and its filters' copies
// seldom hold more tokens than this at once.
constexpr std::size_t kKeptTokenBlocks = 48;

constinit TThreadBlockKind gTokenBlocks =
    TThreadBlockKind::OfSize(sizeof(TExpToken), kKeptTokenBlocks);
constinit TThreadBlockKind gValueBuffers =
    TThreadBlockKind::OfSize(kMinValueBufferSize, kKeptTokenBlocks);

bool TokenBlocksKept() {
  return FastPathOn(TFastPath::ExpTokenMemoryKept);
}

}  // namespace

void* TExpToken::operator new(std::size_t Size) {
  return gTokenBlocks.Take(Size);
}

void TExpToken::operator delete(void* Memory, std::size_t Size) noexcept {
  gTokenBlocks.Give(Memory, Size, TokenBlocksKept());
}

std::uint8_t* TExpToken::NewValueBuffer(std::int32_t Size) {
  return static_cast<std::uint8_t*>(gValueBuffers.Take(static_cast<std::size_t>(Size)));
}

void TExpToken::FreeValueBuffer(std::uint8_t* Buffer, std::int32_t Size) noexcept {
  gValueBuffers.Give(Buffer, static_cast<std::size_t>(Size), TokenBlocksKept());
}

std::size_t TExpToken::KeptMemoryBlocks() {
  return gTokenBlocks.KeptInThread() + gValueBuffers.KeptInThread();
}

std::size_t TExpToken::KeptMemoryBlocksInProcess() {
  return gTokenBlocks.KeptInProcess() + gValueBuffers.KeptInProcess();
}

}  // namespace vortaq
