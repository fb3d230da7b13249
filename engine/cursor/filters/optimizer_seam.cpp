// The filters' side of the optimizer seam (see optimizer_seam.h): the
// cursor's optimizer marks and rewrites the trees (the optimized branches of
// EvaluateTokens are in optimizer/filter_tokens.cpp), and the range bitmap
// comes from a walk of the current index between the range's keys.
#include "optimizer_seam.h"

#include "../indexes/page_holder.h"
#include "cursor/indexes/indexes.h"

namespace vortaq {

TOptimizeLevel FilterOptimizeLevel(TDataCursor& Cursor, TExpToken* Node, bool CalculateCosts) {
  return Cursor.GetExpressionOptimizeLevel(Node, CalculateCosts);
}

bool RewriteFilterExpression(TDataCursor& Cursor, TExpToken*& Tree, bool CalculateCosts) {
  return Cursor.RewriteExpression(Tree, CalculateCosts);
}

void TDataCursor::ScanFilterRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                                  TRecordsBitmap& Bitmap) {
  Bitmap.ClearBits();
  if (CompareKeys(BeginKey, EndKey, FKeySize) > 0) return;
  TDataTable& table = Table();
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    bool restart = false;
    TPage* root = nullptr;
    if (!GetRootPage(root, restart)) {
      if (restart) continue;
      return;
    }
    TIndexPageHolder page(table, root);
    std::int32_t k = 0;
    for (int level = 1;; ++level) {
      if (page->NumberOfKeys() == 0) IndexCorrupt();
      if (IsLeafPage(page->PageType())) break;
      if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
      SearchDeletePosition(*page, BeginKey, k);
      TPage* child = nullptr;
      if (!GetChildPage(*page, k, child)) {
        restart = true;
        break;
      }
      page.Reset(child);
    }
    if (restart) continue;
    // The first key not below BeginKey, on this leaf or the next.
    std::int32_t low = 1;
    std::int32_t high = page->NumberOfKeys();
    while (low <= high) {
      const std::int32_t mid = (low + high) / 2;
      if (CompareKeys(page->GetKey(mid), BeginKey, FKeySize) < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    k = low;
    if (k > page->NumberOfKeys()) {
      const std::int32_t right = page->RightNumber();
      if (right == 0) return;
      TPage* next = nullptr;
      if (!GetSiblingPage(*page, true, next)) continue;
      page.Reset(next);
      if (page->NumberOfKeys() == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
      k = 1;
    }
    TPage* walk = page.Release();
    SetKeyBitsUpTo(walk, Bitmap, restart, k, EndKey);
    if (walk != nullptr) PutPage(walk);
    if (!restart) return;
  }
}

}  // namespace vortaq
