// A walk over every key of one index, leaf by leaf, handing each key with
// the number of the record it stands for: no record is read. A walk that
// wants each leading part once skips, leaf by leaf, the keys that repeat
// the one just handed. The cursor's
// own index, range and position stay as they were.
#include <cstdint>
#include <cstring>
#include <string>

#include "cursor/indexes/indexes.h"
#include "page_holder.h"

namespace vortaq {

void TDataCursor::WalkIndexKeys(std::uint8_t IndexPos, const TIndexKeyVisitor& Visit,
                                const std::function<void()>& Restarted, std::size_t SkipPrefix) {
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
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    if (restarts > 0) Restarted();
    bool restart = false;
    TPage* root = nullptr;
    if (!GetRootPage(root, restart)) {
      if (restart) continue;
      return;
    }
    TIndexPageHolder page(table, root);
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
    for (std::int32_t steps = 0;; ++steps) {
      const std::int32_t count = page->NumberOfKeys();
      if (count == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
      for (std::int32_t k = 1; k <= count; ++k) {
        const std::uint8_t* key = page->GetKey(k);
        Visit(key, page->GetRecordNumber(k));
        if (SkipPrefix == 0) continue;
        // The keys of one prefix lie together: the last of this leaf that
        // shares it is found by halving.
        std::int32_t low = k;
        std::int32_t high = count;
        while (low < high) {
          const std::int32_t middle = low + (high - low + 1) / 2;
          if (std::memcmp(page->GetKey(middle), key, SkipPrefix) == 0) {
            low = middle;
          } else {
            high = middle - 1;
          }
        }
        k = low;
      }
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
