// Space statistics of one index's tree, page by page. The data area of a
// page is the index page size less its 13-byte header. A leaf entry takes
// the key and its 4-byte record number, a branch entry the key, the child
// page number and the lower-key count; a compressed leaf takes its packed
// size. A free compressed leaf holding more keys than fit unpacked reports
// the room its packed size leaves.
#include <vector>

#include "core/tables/index_page_format.h"
#include "cursor/indexes/indexes.h"
#include "page_holder.h"

namespace vortaq {

void TDataCursor::WalkIndexSpace(std::int32_t PageNumber, int Depth, std::vector<bool>& Visited,
                                 std::int32_t& InternalCount, std::int64_t& InternalFree,
                                 std::int64_t& InternalUsed, std::int32_t& ExternalCount,
                                 std::int64_t& ExternalFree, std::int64_t& ExternalUsed,
                                 std::int32_t& KeyCount) {
  if (Depth > kMaxIndexLevels || PageNumber < 1 || PageNumber > PhysicalPagesUsed()) {
    IndexCorrupt();
  }
  const auto slot = static_cast<std::size_t>(PageNumber);
  if (slot >= Visited.size() || Visited[slot]) IndexCorrupt();
  Visited[slot] = true;
  TIndexPageHolder page(Table(), FetchPage(PageNumber));
  const std::int64_t area = IndexPageBufferSize();
  const std::int64_t keys = page->NumberOfKeys();
  if (IsBranchPage(page->PageType())) {
    ++InternalCount;
    InternalUsed += keys * (FKeySize + 8);
    InternalFree += area - keys * (FKeySize + 8);
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      WalkIndexSpace(page->GetRecordNumber(k), Depth + 1, Visited, InternalCount, InternalFree,
                     InternalUsed, ExternalCount, ExternalFree, ExternalUsed, KeyCount);
    }
    return;
  }
  if (!IsLeafPage(page->PageType())) IndexCorrupt();
  ++ExternalCount;
  KeyCount += static_cast<std::int32_t>(keys);
  const bool compressed = FKeyCompressionType != 0;
  const std::int64_t plain = keys * (FKeySize + 4);
  ExternalUsed += compressed ? page->CompressedSize() : plain;
  const bool packedBeyondPlain = compressed && keys > area / (FKeySize + 4);
  ExternalFree += packedBeyondPlain ? area - page->CompressedSize() : area - plain;
}

namespace {

struct TSpaceTotals {
  std::int32_t InternalCount = 0;
  std::int64_t InternalFree = 0;
  std::int64_t InternalUsed = 0;
  std::int32_t ExternalCount = 0;
  std::int64_t ExternalFree = 0;
  std::int64_t ExternalUsed = 0;
  std::int32_t KeyCount = 0;
};

}  // namespace

void TDataCursor::GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                     std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                     std::int64_t& ExternalSpace, std::int32_t& KeyCount) {
  TSpaceTotals totals;
  const std::uint8_t previous = FIndexPos;
  CheckSelectableIndex(IndexPosToCheck);
  ReadLockTable();
  try {
    ReloadIndex(IndexPosToCheck);
    const std::int32_t root = GetRootPageNumber();
    if (root != 0) {
      std::vector<bool> visited(static_cast<std::size_t>(PhysicalPagesUsed()) + 1, false);
      WalkIndexSpace(root, 1, visited, totals.InternalCount, totals.InternalFree,
                     totals.InternalUsed, totals.ExternalCount, totals.ExternalFree,
                     totals.ExternalUsed, totals.KeyCount);
    }
  } catch (...) {
    ReloadIndex(previous);
    ReadUnlockTable();
    throw;
  }
  ReloadIndex(previous);
  ReadUnlockTable();
  InternalCount = totals.InternalCount;
  InternalSpace = totals.InternalUsed;
  ExternalCount = totals.ExternalCount;
  ExternalSpace = totals.ExternalUsed;
  KeyCount = totals.KeyCount;
}

void TDataCursor::GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                         std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                         std::int64_t& ExternalSpace) {
  TSpaceTotals totals;
  const std::uint8_t previous = FIndexPos;
  CheckSelectableIndex(IndexPosToCheck);
  ReadLockTable();
  try {
    ReloadIndex(IndexPosToCheck);
    const std::int32_t root = GetRootPageNumber();
    if (root != 0) {
      std::vector<bool> visited(static_cast<std::size_t>(PhysicalPagesUsed()) + 1, false);
      WalkIndexSpace(root, 1, visited, totals.InternalCount, totals.InternalFree,
                     totals.InternalUsed, totals.ExternalCount, totals.ExternalFree,
                     totals.ExternalUsed, totals.KeyCount);
    }
  } catch (...) {
    ReloadIndex(previous);
    ReadUnlockTable();
    throw;
  }
  ReloadIndex(previous);
  ReadUnlockTable();
  InternalCount = totals.InternalCount;
  InternalSpace = totals.InternalFree;
  ExternalCount = totals.ExternalCount;
  ExternalSpace = totals.ExternalFree;
}

}  // namespace vortaq
