// A walk over the keys of one index, leaf by leaf, handing each key with
// the number of the record it stands for: no record is read. A walk that
// wants each leading part once skips, leaf by leaf, the keys that repeat
// the one just handed. A walk bounded by leading parts starts with a
// descent to the first key not below its low part and stops at the first
// key above its high one. The cursor's own index, range and position stay
// as they were.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "cursor/indexes/indexes.h"
#include "page_holder.h"

namespace vortaq {

void TDataCursor::WalkIndexKeys(std::uint8_t IndexPos, const TIndexKeyVisitor& Visit,
                                const std::function<void()>& Restarted, std::size_t SkipPrefix,
                                const TKeyPrefixBounds* Bounds) {
  RequireLocal();
  if (IndexPos == kPhysicalOrderIndexPos || IndexPos == kTextIndexSlot ||
      IndexPos > GetIndexCount())
    RaiseError(VORTAQ_INVALIDINDEXNAME, {}, std::to_string(IndexPos));
  // The index is put in place by its definition alone: selecting it would
  // clear the range and move the cursor. Put back, with the read lock the
  // page fetches take let go, also on error.
  struct TRestore {
    TDataCursor& Cursor;
    std::uint8_t IndexPos;
    ~TRestore() {
      Cursor.ReadUnlockTable();
      Cursor.FIndexPos = IndexPos;
      Cursor.LoadIndexDefinition();
    }
  } restore{*this, FIndexPos};
  FIndexPos = IndexPos;
  LoadIndexDefinition();
  TDataTable& table = Table();
  // The whole keys of the bounds: the low part filled with the index's
  // lowest bytes, the high part with its highest.
  std::array<std::uint8_t, kKeyBufferSize> low{};
  std::array<std::uint8_t, kKeyBufferSize> high{};
  if (Bounds != nullptr) {
    const std::size_t size = std::min<std::size_t>(Bounds->Size, FKeySize);
    std::memcpy(low.data(), Bounds->Low, size);
    std::memcpy(high.data(), Bounds->High, size);
    FillKeyLow(low.data(), static_cast<std::int32_t>(size));
    FillKeyHigh(high.data(), static_cast<std::int32_t>(size));
    if (CompareKeys(low.data(), high.data(), FKeySize) > 0) return;
  }
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    if (restarts > 0) Restarted();
    bool restart = false;
    TIndexPageHolder page(table);
    std::int32_t first = 1;
    if (Bounds != nullptr) {
      if (!DescendToFirstNotBelow(low.data(), page, first, restart)) {
        if (restart) continue;
        return;
      }
    } else {
      TPage* root = nullptr;
      if (!GetRootPage(root, restart)) {
        if (restart) continue;
        return;
      }
      page.Reset(root);
      // Down the leftmost entries to the first leaf.
      for (int level = 1; !IsLeafPage(page->PageType()); ++level) {
        if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
        TPage* child = nullptr;
        if (!GetChildPage(*page, 1, child)) {
          restart = true;
          break;
        }
        page.Reset(child);
      }
      if (restart) continue;
    }
    for (std::int32_t steps = 0;; ++steps) {
      const std::int32_t count = page->NumberOfKeys();
      if (count == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
      for (std::int32_t k = first; k <= count; ++k) {
        const std::uint8_t* key = page->GetKey(k);
        if (Bounds != nullptr && CompareKeys(key, high.data(), FKeySize) > 0) return;
        Visit(key, page->GetRecordNumber(k));
        if (SkipPrefix == 0) continue;
        // The keys of one prefix lie together: the last of this leaf that
        // shares it is found by halving.
        std::int32_t same = k;
        std::int32_t other = count;
        while (same < other) {
          const std::int32_t middle = same + (other - same + 1) / 2;
          if (std::memcmp(page->GetKey(middle), key, SkipPrefix) == 0) {
            same = middle;
          } else {
            other = middle - 1;
          }
        }
        k = same;
      }
      first = 1;
      if (page->RightNumber() == 0) return;
      // More steps than pages: the links run in a circle.
      if (steps >= PhysicalPagesUsed()) IndexCorrupt();
      TPage* next = nullptr;
      if (!GetSiblingPage(*page, true, next)) {
        restart = true;
        break;
      }
      page.Reset(next);
    }
  }
}

}  // namespace vortaq
