// Ranges of the current index counted from the per-page key counts and
// walked into record bitmaps (see cursor/optimizer/optimizer.h). A fetch
// that reports another session's change starts the descents again; a
// change reported again and again gives up with 8965.
#include <array>
#include <cstring>

#include "../indexes/page_holder.h"
#include "cursor/indexes/indexes.h"
#include "cursor/optimizer/optimizer.h"

namespace vortaq {

std::int32_t TDataCursor::CountKeysBelow(const std::uint8_t* Key, bool Inclusive, bool& Restart) {
  TDataTable& table = Table();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) return 0;
  TIndexPageHolder page(table, root);
  // Whether an entry's key counts (lies below Key, or not above it).
  const auto counts = [&](std::int32_t k) {
    const int result = CompareKeys(page->GetKey(k), Key, FKeySize);
    return Inclusive ? result <= 0 : result < 0;
  };
  std::int32_t below = 0;
  for (int level = 1;; ++level) {
    const std::int32_t n = page->NumberOfKeys();
    if (n == 0) IndexCorrupt();
    // The number of leading entries that count.
    std::int32_t low = 1;
    std::int32_t high = n;
    while (low <= high) {
      const std::int32_t mid = (low + high) / 2;
      if (counts(mid)) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    if (IsLeafPage(page->PageType())) return below + high;
    if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    // Every key under the entries before the last one that counts lies
    // below its first key, so below Key; none under the later entries do.
    const std::int32_t k = high < 1 ? 1 : high;
    below += page->GetPageKeyCount(k);
    TPage* child = nullptr;
    if (!GetChildPage(*page, k, child)) {
      Restart = true;
      return 0;
    }
    page.Reset(child);
  }
}

std::int32_t TDataCursor::CountKeysInRange(const std::uint8_t* BeginKey,
                                           const std::uint8_t* EndKey) {
  RequireLocal();
  if (CompareKeys(BeginKey, EndKey, FKeySize) > 0) return 0;
  for (int restarts = 0;; ++restarts) {
    if (restarts > kMaxRestarts) IndexCorrupt();
    bool restart = false;
    const std::int32_t before = CountKeysBelow(BeginKey, false, restart);
    if (restart) continue;
    const std::int32_t upTo = CountKeysBelow(EndKey, true, restart);
    if (restart) continue;
    return upTo > before ? upTo - before : 0;
  }
}

void TDataCursor::ScanRangeIntoBitmap(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                                      TRecordsBitmap& Bitmap, bool KeepBits) {
  RequireLocal();
  // The read lock the page fetches take goes with the scan, also on error.
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() { Cursor.ReadUnlockTable(); }
  } unlock{*this};
  if (!KeepBits) Bitmap.ClearBits();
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
    // Down to the leaf that holds the first key not below BeginKey.
    for (int level = 1; !IsLeafPage(page->PageType()); ++level) {
      if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
      std::int32_t k = 0;
      SearchInsertPosition(*page, BeginKey, k);
      TPage* child = nullptr;
      if (!GetChildPage(*page, k < 1 ? 1 : k, child)) {
        restart = true;
        break;
      }
      page.Reset(child);
    }
    if (restart) continue;
    if (page->NumberOfKeys() == 0) IndexCorrupt();
    // The first key not below BeginKey; past the leaf's end the walk goes
    // on at the right sibling.
    std::int32_t k = 0;
    SearchInsertPosition(*page, BeginKey, k);
    if (k < 1 || CompareKeys(page->GetKey(k), BeginKey, FKeySize) < 0) ++k;
    TPage* held = page.Release();
    SetKeyBitsUpTo(held, Bitmap, restart, k, EndKey);
    if (held != nullptr) PutPage(held);
    if (!restart) return;
  }
}

}  // namespace vortaq
