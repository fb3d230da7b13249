// Ranges of the current index counted from the per-page key counts and
// walked into record bitmaps (see cursor/optimizer/optimizer.h). A fetch
// that reports another session's change starts the descents again; a
// change reported again and again gives up with 8965.
#include <array>
#include <cstddef>
#include <cstring>

#include "../indexes/page_holder.h"
#include "core/definitions/field_definitions.h"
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

std::int32_t TDataCursor::CountKeysOfValue(const std::uint8_t* Record,
                                           const TFieldDefinition& Field, bool IsNull) {
  RequireLocal();
  PrepareRead();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() { Cursor.ReadUnlockTable(); }
  } unlock{*this};
  std::array<std::uint8_t, kKeyBufferSize> begin{};
  std::array<std::uint8_t, kKeyBufferSize> end{};
  GetKeyValues(Record, begin.data());
  BuildRangeKeys(eoEQ, Field.DataType, false, IsNull, end.data(), begin.data(), 0,
                 GetFieldKeySize(Field));
  return CountKeysInRange(begin.data(), end.data());
}

bool TDataCursor::DescendToFirstNotBelow(const std::uint8_t* Key, TIndexPageHolder& Page,
                                         std::int32_t& KeyCounter, bool& Restart) {
  Page.Reset();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) return false;
  Page.Reset(root);
  for (int level = 1; !IsLeafPage(Page->PageType()); ++level) {
    if (!IsBranchPage(Page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    std::int32_t k = 0;
    SearchInsertPosition(*Page, Key, k);
    TPage* child = nullptr;
    if (!GetChildPage(*Page, k < 1 ? 1 : k, child)) {
      Page.Reset();
      Restart = true;
      return false;
    }
    Page.Reset(child);
  }
  if (Page->NumberOfKeys() == 0) IndexCorrupt();
  std::int32_t k = 0;
  SearchInsertPosition(*Page, Key, k);
  if (k < 1 || CompareKeys(Page->GetKey(k), Key, FKeySize) < 0) ++k;
  KeyCounter = k;
  return true;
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
    TIndexPageHolder page(table);
    std::int32_t k = 0;
    if (!DescendToFirstNotBelow(BeginKey, page, k, restart)) {
      if (restart) continue;
      return;
    }
    TPage* held = page.Release();
    SetKeyBitsUpTo(held, Bitmap, restart, k, EndKey);
    if (held != nullptr) PutPage(held);
    if (!restart) return;
  }
}

void TDataCursor::ScanSortedRangesIntoBitmap(const std::uint8_t* Ranges, std::size_t Count,
                                             TRecordsBitmap& Bitmap) {
  RequireLocal();
  struct TUnlock {
    TDataCursor& Cursor;
    ~TUnlock() { Cursor.ReadUnlockTable(); }
  } unlock{*this};
  const std::size_t size = static_cast<std::size_t>(FKeySize);
  const auto begin = [&](std::size_t i) { return Ranges + 2 * i * size; };
  const auto end = [&](std::size_t i) { return Ranges + (2 * i + 1) * size; };
  TDataTable& table = Table();
  const bool plain = KeysComparePlain();
  const auto compare = [&](const std::uint8_t* A, const std::uint8_t* B) {
    return plain ? ComparePlainKeys(A, B, FKeySize) : CompareKeys(A, B, FKeySize);
  };
  std::size_t i = 0;
  const auto nextRange = [&] {
    while (i < Count && compare(begin(i), end(i)) > 0) ++i;
  };
  nextRange();
  // Restarts are counted per range: a long walk beside a busy writer
  // is no damaged index.
  int restarts = 0;
  std::size_t restartedAt = i;
  while (i < Count) {
    if (i != restartedAt) restarts = 0;
    restartedAt = i;
    if (restarts++ > kMaxRestarts) IndexCorrupt();
    bool restart = false;
    TIndexPageHolder page(table);
    std::int32_t k = 0;
    if (!DescendToFirstNotBelow(begin(i), page, k, restart)) {
      if (restart) continue;
      return;
    }
    // Leaves stepped since the descent: more than pages means the links
    // run in a circle.
    std::int32_t steps = 0;
    const auto stepRight = [&] {
      if (++steps > PhysicalPagesUsed()) IndexCorrupt();
      TPage* next = nullptr;
      if (!GetSiblingPage(*page, true, next)) return false;
      page.Reset(next);
      if (page->NumberOfKeys() == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
      k = 1;
      return true;
    };
    bool descend = false;
    while (!restart && !descend) {
      // Range i from key k on, across leaves. Every key before k from
      // range i's begin on lies in the ranges already walked.
      for (;;) {
        const std::int32_t count = page->NumberOfKeys();
        if (count == 0 || !IsLeafPage(page->PageType())) IndexCorrupt();
        for (; k <= count; ++k) {
          if (compare(page->GetKey(k), end(i)) > 0) break;
          Bitmap.SetBit(page->GetRecordNumber(k));
        }
        if (k <= count) break;
        // Every key from range i's begin on was in range i, and the later
        // ranges begin there or above.
        if (page->RightNumber() == 0) return;
        if (!stepRight()) {
          restart = true;
          break;
        }
      }
      if (restart) break;
      ++i;
      nextRange();
      if (i == Count) return;
      // Key k lies above range i - 1. The first key not below range i's
      // begin: on this leaf, on its right sibling, or else by a descent.
      const std::uint8_t* low = begin(i);
      if (compare(page->GetKey(page->NumberOfKeys()), low) < 0) {
        if (page->RightNumber() == 0) return;
        if (!stepRight()) {
          restart = true;
          break;
        }
        if (compare(page->GetKey(page->NumberOfKeys()), low) < 0) {
          descend = true;
          break;
        }
      }
      // The answer lies in [k, count]: galloping from k, then halving.
      const std::int32_t count = page->NumberOfKeys();
      std::int32_t first = k;
      std::int32_t last = k;
      for (std::int32_t stride = 1; compare(page->GetKey(last), low) < 0; stride *= 2) {
        first = last + 1;
        last = last + stride < count ? last + stride : count;
      }
      while (first < last) {
        const std::int32_t mid = first + (last - first) / 2;
        if (compare(page->GetKey(mid), low) < 0) {
          first = mid + 1;
        } else {
          last = mid;
        }
      }
      k = first;
    }
  }
}

}  // namespace vortaq
