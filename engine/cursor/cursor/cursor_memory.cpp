// Where cursors' memory comes from: each thread keeps the blocks of the
// last few cursors it freed and gives them to its next cursors, so that the
// cursors of a statement (a source table's, a result's), made and freed
// with every statement, do not go through the allocator each time. A block
// is a whole cursor's size; anything else (a larger derived object) and
// anything past the few kept goes straight to the allocator. The thread's
// kept blocks (library/objects/thread_blocks.h) are freed when it ends and
// poisoned for the address checker while kept.
#include "cursor/cursor/data_cursor.h"

#include <cstddef>

#include "base/fast_paths.h"
#include "library/objects/thread_blocks.h"

namespace vortaq {

namespace {

static_assert(alignof(TDataCursor) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

// A statement seldom has more cursors than this alive at once.
constinit TThreadBlockKind gCursorBlocks = TThreadBlockKind::OfSize(sizeof(TDataCursor), 4);

}  // namespace

void* TDataCursor::operator new(std::size_t Size) {
  return gCursorBlocks.Take(Size);
}

void TDataCursor::operator delete(void* Memory, std::size_t Size) noexcept {
  gCursorBlocks.Give(Memory, Size, FastPathOn(TFastPath::CursorMemoryKept));
}

std::size_t TDataCursor::KeptCursorMemoryBlocks() {
  return gCursorBlocks.KeptInThread();
}

std::size_t TDataCursor::KeptCursorMemoryBlocksInProcess() {
  return gCursorBlocks.KeptInProcess();
}

}  // namespace vortaq
