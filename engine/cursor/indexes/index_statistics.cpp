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
                                 TIndexSpace& Space) {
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
    ++Space.InternalCount;
    Space.InternalUsed += keys * (FKeySize + 8);
    Space.InternalFree += area - keys * (FKeySize + 8);
    for (std::int32_t k = 1; k <= page->NumberOfKeys(); ++k) {
      WalkIndexSpace(page->GetRecordNumber(k), Depth + 1, Visited, Space);
    }
    return;
  }
  if (!IsLeafPage(page->PageType())) IndexCorrupt();
  ++Space.ExternalCount;
  Space.KeyCount += static_cast<std::int32_t>(keys);
  const bool compressed = FKeyCompressionType != 0;
  const std::int64_t plain = keys * (FKeySize + 4);
  Space.ExternalUsed += compressed ? page->CompressedSize() : plain;
  const bool packedBeyondPlain = compressed && keys > area / (FKeySize + 4);
  Space.ExternalFree += packedBeyondPlain ? area - page->CompressedSize() : area - plain;
}

TDataCursor::TIndexSpace TDataCursor::MeasureIndexSpace(std::uint8_t IndexPosToCheck) {
  TIndexSpace space;
  CheckSelectableIndex(IndexPosToCheck);
  const std::uint8_t previous = FIndexPos;
  ReadLockTable();
  try {
    ReloadIndex(IndexPosToCheck);
    const std::int32_t root = GetRootPageNumber();
    if (root != 0) {
      std::vector<bool> visited(static_cast<std::size_t>(PhysicalPagesUsed()) + 1, false);
      WalkIndexSpace(root, 1, visited, space);
    }
  } catch (...) {
    ReloadIndex(previous);
    ReadUnlockTable();
    throw;
  }
  ReloadIndex(previous);
  ReadUnlockTable();
  return space;
}

void TDataCursor::GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                     std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                     std::int64_t& ExternalSpace, std::int32_t& KeyCount) {
  RequireLocal();
  const TIndexSpace space = MeasureIndexSpace(IndexPosToCheck);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalUsed;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalUsed;
  KeyCount = space.KeyCount;
}

void TDataCursor::GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                         std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                         std::int64_t& ExternalSpace) {
  RequireLocal();
  const TIndexSpace space = MeasureIndexSpace(IndexPosToCheck);
  InternalCount = space.InternalCount;
  InternalSpace = space.InternalFree;
  ExternalCount = space.ExternalCount;
  ExternalSpace = space.ExternalFree;
}

}  // namespace vortaq
