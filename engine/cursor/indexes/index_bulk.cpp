// Adding a sorted run of keys to the current index at once. Where the index
// is empty or every key of the run comes after its last key, the keys fill
// the rightmost leaf and then new leaves to the right, each page as full as
// it holds, and each level above gets its new pages' entries the same way,
// the root growing a level when it fills: every page is filled once instead
// of split on the way. Elsewhere the keys go in one by one; in the word
// index each goes into the leaf the one before went to, without a new
// descent, while it lies inside that leaf and no page split.
//
// The branch entries of the right edge carry their lower-key counts only
// once a page is closed (or at the end of the run); the caller holds the
// table write lock, so no reader sees the tree in between, and its next
// flush writes the records and their keys in one journaled write.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "page_entries.h"
#include "page_holder.h"

namespace vortaq {
namespace {

// Puts the entry last on Page; false (the page unchanged) when it does not
// fit.
bool AppendEntry(TPage& Page, const std::uint8_t* Key, std::int32_t Reference,
                 std::int32_t LowerKeyCount) {
  std::int32_t k = Page.NumberOfKeys();
  Page.InsertKey(Key, k);
  Page.SetRecordNumber(k, Reference);
  Page.SetLowerKeyCount(k, LowerKeyCount);
  Page.AdjustCompressedSize(k, true);
  if (!Page.PageDataOverflowed()) return true;
  Page.AdjustCompressedSize(k, false);
  Page.DeleteKey(k);
  return false;
}

}  // namespace

void SetLeavesFilledWhole(bool On) {
  SetFastPath(TFastPath::LeavesFilledWhole, On);
}

bool LeavesFilledWhole() {
  return FastPathOn(TFastPath::LeavesFilledWhole);
}

void TDataCursor::AddSortedKeys(std::span<const std::uint8_t* const> Entries) {
  RequireLocal();
  if (Entries.empty()) return;
  TDataTable& table = Table();
  std::vector<std::int32_t> spine;
  bool bulk = true;
  for (std::int32_t number = GetRootPageNumber(); number != 0;) {
    if (spine.size() >= kMaxIndexLevels) IndexCorrupt();
    TIndexPageHolder page(table, FetchPage(number));
    if (page->NumberOfKeys() == 0) IndexCorrupt();
    spine.push_back(number);
    if (IsLeafPage(page->PageType())) {
      bulk = CompareKeys(page->GetKey(page->NumberOfKeys()), Entries.front(), FKeySize) < 0;
      break;
    }
    if (!IsBranchPage(page->PageType())) IndexCorrupt();
    number = page->GetRecordNumber(page->NumberOfKeys());
  }
  if (!bulk) {
    AddSortedKeysAlongLeaves(Entries);
    return;
  }
  std::reverse(spine.begin(), spine.end());
  const bool whole = LeavesFilledWhole();
  for (std::size_t i = 0; i < Entries.size();) {
    // The rightmost leaf takes what fits at once; the key that does not
    // opens the next leaf the way a key at a time does.
    if (whole && !spine.empty()) {
      TIndexPageHolder leaf(table, FetchPage(spine[0]));
      i += leaf->AppendLeafEntries(Entries.subspan(i));
      if (i == Entries.size()) break;
    }
    std::int32_t number = 0;
    std::memcpy(&number, Entries[i] + FKeySize, sizeof number);
    AppendEntryAtRightEdge(spine, 0, Entries[i], number, 0);
    ++i;
  }
  // The right edge's entries above count their subtrees now. A branch page
  // below the root holds at least half its capacity unless it is an only
  // child: the right edge's last one takes entries from its full left
  // sibling.
  for (std::size_t level = 0; level + 1 < spine.size(); ++level) {
    TIndexPageHolder child(table, FetchPage(spine[level]));
    TIndexPageHolder parent(table, FetchPage(spine[level + 1]));
    const std::int32_t last = parent->NumberOfKeys();
    if (level > 0 && last > 1 && child->NumberOfKeys() < child->MaximumKeys() / 2) {
      TIndexPageHolder left(table, FetchPage(child->LeftNumber()));
      if (parent->GetRecordNumber(last - 1) != left->Number()) IndexCorrupt();
      ShiftEntriesRight(*left, *child, (left->NumberOfKeys() - child->NumberOfKeys()) / 2);
      parent->UpdateKey(child->GetKey(1), last);
      parent->SetLowerKeyCount(last - 1, left->TotalLowerKeyCount());
    }
    parent->SetLowerKeyCount(last, child->TotalLowerKeyCount());
  }
}

void TDataCursor::AddSortedKeysAlongLeaves(std::span<const std::uint8_t* const> Entries) {
  // Without key statistics a descent changes nothing on its way, and while
  // no page splits the path to a leaf stays as the last descent left it:
  // a key strictly between the first and the last key of the leaf the one
  // before went to goes there again (every branch key on the way is at
  // most the leaf's first key, the next leaf's above its last), without
  // a new descent. A split, or a key outside, takes the descent again.
  const bool alongLeaves =
      FIndexPos == kTextIndexSlot && FNoKeyStatistics && WordKeyShortcutsUsed();
  TDataTable& table = Table();
  std::int32_t leafNumber = 0;
  std::uint8_t leafLevel = 0;
  for (const std::uint8_t* entry : Entries) {
    std::int32_t number = 0;
    std::memcpy(&number, entry + FKeySize, sizeof number);
    if (leafNumber != 0) {
      TIndexPageHolder leaf(table, FetchPage(leafNumber));
      const std::int32_t count = leaf->NumberOfKeys();
      if (IsLeafPage(leaf->PageType()) && count >= 2 &&
          CompareKeys(leaf->GetKey(1), entry, FKeySize) < 0 &&
          CompareKeys(entry, leaf->GetKey(count), FKeySize) < 0) {
        FCurIndexLevel = leafLevel;
        std::int32_t k = 0;
        SearchInsertPosition(*leaf, entry, k);
        SetLevelKeyCounter(k);
        InsertKeyIntoPage(*leaf, entry, 0, number);
        if (leaf->NumberOfKeys() != count + 1) leafNumber = 0;
        continue;
      }
    }
    leafNumber = 0;
    const std::int32_t pagesUsed = PhysicalPagesUsed();
    const std::int32_t freePage = GetNextFreePageNumber();
    AddKey(entry, number);
    if (!alongLeaves || PhysicalPagesUsed() != pagesUsed || GetNextFreePageNumber() != freePage) {
      continue;
    }
    // No page split: the descent's path holds, its last page the leaf.
    leafLevel = FCurIndexLevel;
    if (leafLevel == 1) {
      leafNumber = GetRootPageNumber();
    } else {
      TIndexPageHolder parent(table, FetchPage(GetParentPageNumber()));
      DecIndexLevel();
      leafNumber = parent->GetRecordNumber(std::max(GetLevelKeyCounter(), 1));
      FCurIndexLevel = leafLevel;
    }
  }
}

void TDataCursor::AppendEntryAtRightEdge(std::vector<std::int32_t>& Spine, std::size_t Level,
                                         const std::uint8_t* Key, std::int32_t Reference,
                                         std::int32_t LowerKeyCount) {
  TDataTable& table = Table();
  const bool leaf = Level == 0;
  if (Level == Spine.size()) {
    // The first page of an empty index.
    TIndexPageHolder root(table, AllocatePage());
    root->SetPageType(leaf ? kRootLeafPage : kRootPage);
    if (!AppendEntry(*root, Key, Reference, LowerKeyCount)) IndexCorrupt();
    Spine.push_back(root->Number());
    SetRootPageNumber(root->Number());
    return;
  }
  TIndexPageHolder page(table, FetchPage(Spine[Level]));
  if (AppendEntry(*page, Key, Reference, LowerKeyCount)) return;
  if (page->NumberOfKeys() == 0) IndexCorrupt();

  // The page is full: a new page to its right takes the entry.
  TIndexPageHolder next(table, AllocatePage());
  next->SetPageType(leaf ? kLeafPage : kBranchPage);
  // Sorted keys pack alike from page to page: the new page gets the room
  // the full one took, and a little more, in one allocation instead of
  // growing (and being copied) key by key.
  next->ReserveKeys(page->NumberOfKeys() + page->NumberOfKeys() / 8 + 1);
  if (Level + 1 == Spine.size()) {
    if (Spine.size() + 1 >= kMaxIndexLevels) RaiseError(VORTAQ_TABLEFULL);
    // The full page was the root: a new root above holds it.
    page->SetPageType(leaf ? kLeafPage : kBranchPage);
    TIndexPageHolder root(table, AllocatePage());
    root->SetPageType(kRootPage);
    if (!AppendEntry(*root, page->GetKey(1), page->Number(), page->TotalLowerKeyCount()))
      IndexCorrupt();
    Spine.push_back(root->Number());
    SetRootPageNumber(root->Number());
  } else {
    // The full page's entry above is final.
    TIndexPageHolder parent(table, FetchPage(Spine[Level + 1]));
    parent->SetLowerKeyCount(parent->NumberOfKeys(), page->TotalLowerKeyCount());
  }
  page->SetRightNumber(next->Number());
  next->SetLeftNumber(page->Number());
  next->SetRightNumber(0);
  if (!AppendEntry(*next, Key, Reference, LowerKeyCount)) IndexCorrupt();
  Spine[Level] = next->Number();
  page.Reset();
  std::array<std::uint8_t, kKeyBufferSize> first{};
  std::memcpy(first.data(), next->GetKey(1), FKeySize);
  const std::int32_t count = next->TotalLowerKeyCount();
  const std::int32_t number = next->Number();
  next.Reset();
  AppendEntryAtRightEdge(Spine, Level + 1, first.data(), number, count);
}

void TDataCursor::AddDeferredKeys() {
  const std::uint8_t indexPos = FIndexPos;
  try {
    for (std::size_t pos = 0; pos < FDeferredKeys.size(); ++pos) {
      std::vector<std::uint8_t>& kept = FDeferredKeys[pos];
      if (kept.empty()) continue;
      SelectIndex(static_cast<std::uint8_t>(pos));
      const std::size_t width = static_cast<std::size_t>(FKeySize) + sizeof(std::int32_t);
      std::vector<const std::uint8_t*> order(kept.size() / width);
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = kept.data() + i * width;
      const auto less = [this](const std::uint8_t* a, const std::uint8_t* b) {
        return CompareKeys(a, b, FKeySize) < 0;
      };
      // Rows often come in key order already (a walk along the key).
      if (!std::is_sorted(order.begin(), order.end(), less))
        std::stable_sort(order.begin(), order.end(), less);
      AddSortedKeys(order);
      kept.clear();
    }
    for (std::unordered_set<std::string>& held : FDeferredUniqueKeys) held.clear();
  } catch (...) {
    SelectIndex(indexPos);
    throw;
  }
  SelectIndex(indexPos);
}

}  // namespace vortaq
