/*
 * Hands out equal pieces of one anonymous mapping, which the first Take after a Reset creates.
 * Take prefers a piece that was given back and otherwise carves the next unused one; Give only
 * queues a piece for reuse. One mutex guards all of this state. Reset unmaps the whole range, so
 * no piece may still be in use when it is called.
 */
#include "core/buffers/chunk_slab.h"
#include "base/fast_paths.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

namespace vortaq {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kPieceAlign = 64;

}  // namespace

void TChunkSlab::SetHugePages(bool On) { SetFastPath(TFastPath::HugePages, On); }
bool TChunkSlab::HugePages() { return FastPathOn(TFastPath::HugePages); }

void TChunkSlab::Reset(std::size_t Count) {
  const std::lock_guard<std::mutex> guard(FLock);
  if (FBase != nullptr) munmap(FBase, FMapped);
  FBase = nullptr;
  FFirst = nullptr;
  FMapped = 0;
  FNext = 0;
  FFailed = false;
  FCount = Count;
  std::vector<void*>().swap(FFree);
}

void* TChunkSlab::Take() {
  const std::lock_guard<std::mutex> guard(FLock);
  if (!FFree.empty()) {
    void* piece = FFree.back();
    FFree.pop_back();
    return piece;
  }
  // A failed mapping is remembered until the next Reset, so later calls do not repeat the system
  // call.
  if (FNext >= FCount || FFailed) return nullptr;
  if (FBase == nullptr) {
    // Rounded up to a multiple of 64: pieces of 100 bytes lie 128 apart.
    const std::size_t stride = (FPieceBytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
    const std::size_t bytes = stride * FCount;
    const bool huge = HugePages() && bytes >= kHugePage;
    // A huge page needs a 2 MiB-aligned range: the mapping has room to
    // start the pieces on one.
    const std::size_t mapped = bytes + (huge ? kHugePage : 0);
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                      -1, 0);
    if (base == MAP_FAILED) {
      FFailed = true;
      return nullptr;
    }
    try {
      FFree.reserve(FCount);  // a Give never allocates
    } catch (const std::bad_alloc&) {
      munmap(base, mapped);
      FFailed = true;
      return nullptr;
    }
    FBase = static_cast<std::uint8_t*>(base);
    FMapped = mapped;
    FFirst = FBase;
    if (huge) {
      const auto at = reinterpret_cast<std::uintptr_t>(FBase);
      // The outer remainder keeps an aligned base where it is; a base 0.5 MiB past a boundary
      // moves up by 1.5 MiB.
      FFirst = FBase + ((kHugePage - at % kHugePage) % kHugePage);
      madvise(FFirst, bytes, MADV_HUGEPAGE);  // a hint: refused, plain pages serve
    }
  }
  const std::size_t stride = (FPieceBytes + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
  return FFirst + stride * FNext++;
}

void TChunkSlab::Give(void* Piece) {
  if (Piece == nullptr) return;
  const std::lock_guard<std::mutex> guard(FLock);
  FFree.push_back(Piece);
}

std::size_t TChunkSlab::Count() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return FCount;
}

std::size_t TChunkSlab::MappedBytes() const {
  const std::lock_guard<std::mutex> guard(FLock);
  return FMapped;
}

}  // namespace vortaq
