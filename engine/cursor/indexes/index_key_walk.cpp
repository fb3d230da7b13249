// A walk over every key of one index, leaf by leaf, handing each key with
// the number of the record it stands for: no record is read. The cursor's
// own index, range and position stay as they were.
#include <cstdint>
#include <string>

#include "cursor/indexes/indexes.h"
#include "page_holder.h"

namespace vortaq {

void TDataCursor::WalkIndexKeys(std::uint8_t IndexPos, const TIndexKeyVisitor& Visit,
                                const std::function<void()>& Restarted) {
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
      for (std::int32_t k = 1; k <= count; ++k) Visit(page->GetKey(k), page->GetRecordNumber(k));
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
