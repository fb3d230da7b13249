// The pages of the current index's tree as the cursor fetches, allocates
// and frees them, and the searches that turn a key into a position (and a
// sequence number back into one). The tree's invariants stand in
// cursor/indexes/indexes.h.
#include <array>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <vector>

#include "cursor/indexes/indexes.h"
#include "library/values/stored_value.h"
#include "page_holder.h"

namespace vortaq {
namespace {

// Starts fetching the two entries the step after the one probing Mid may
// probe: the entries of a large page lie far apart in memory, and a search
// would otherwise wait for each in turn.
void PrefetchNextProbes(TPage& Page, std::int32_t Low, std::int32_t Mid, std::int32_t High) {
  if (const std::uint8_t* below = Page.GetKey((Low + Mid - 1) / 2)) __builtin_prefetch(below);
  if (const std::uint8_t* above = Page.GetKey((Mid + 1 + High) / 2)) __builtin_prefetch(above);
}

// A page entry's key against the key searched for: as bytes where the
// index allows (decided once per page search), else by CompareKeys.
class TPageKeyCompare {
 public:
  TPageKeyCompare(const TDataCursor& Cursor, const std::uint8_t* Key)
      : FCursor(Cursor), FKey(Key), FPlain(Cursor.KeysComparePlain()) {}
  int operator()(const std::uint8_t* Entry, std::int32_t Length) const {
    if (FPlain && Entry != nullptr && FKey != nullptr) return ComparePlainKeys(Entry, FKey, Length);
    return FCursor.CompareKeys(Entry, FKey, Length);
  }

 private:
  const TDataCursor& FCursor;
  const std::uint8_t* FKey;
  bool FPlain;
};

// The keys before entry K of a page met on a descent. Subtree is what the
// parent's entry counts below the page (-1 for the root): as the tree's
// counts add up, the keys from K on taken from it give the same number
// from the shorter side of the page.
std::int32_t KeysBeforeEntry(const TPage& Page, std::int32_t K, std::int32_t Subtree) {
  if (Subtree < 0 || !FastKeySearchUsed() || !IsBranchPage(Page.PageType()) ||
      Page.NoKeyStatistics() || K < 1 || K > Page.NumberOfKeys() ||
      K - 1 <= Page.NumberOfKeys() / 2) {
    return Page.GetPageKeyCount(K);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Subtree) -
                                   static_cast<std::uint32_t>(Page.GetPageKeyCountFrom(K)));
}

}  // namespace

void SetRangeBitsByPage(bool On) {
  SetFastPath(TFastPath::RangeBitsByPage, On);
}

bool RangeBitsByPage() {
  return FastPathOn(TFastPath::RangeBitsByPage);
}

void TDataCursor::IndexCorrupt() const {
  RaiseError(VORTAQ_INDEXCORRUPT);
}

// --- Pages -------------------------------------------------------------------------

std::int32_t TDataCursor::GetRootPageNumber() {
  RequireLocal();
  return Table().GetRootPageNumber(FIndexPos);
}

void TDataCursor::SetRootPageNumber(std::int32_t Value) {
  RequireLocal();
  Table().SetRootPageNumber(FIndexPos, Value);
}

std::int32_t TDataCursor::GetNextFreePageNumber() {
  RequireLocal();
  return Table().GetNextFreePageNumber();
}

void TDataCursor::SetNextFreePageNumber(std::int32_t Value) {
  RequireLocal();
  Table().SetNextFreePageNumber(Value);
}

bool TDataCursor::GetPage(std::int32_t PageNumber, TPage*& Page) {
  // A link beyond the pages in use would make the cache append a page.
  if (PageNumber < 1 || PageNumber > PhysicalPagesUsed()) IndexCorrupt();
  Page = nullptr;
  if (!Table().GetPage(this, FIndexPos, PageNumber, Page) || Page == nullptr) return false;
  // A data page carries no entries; a page the cache holds for an index
  // of another key size would be read past its entries.
  if (Page->PageType() > kRootLeafPage || Page->KeySize() != FKeySize) {
    PutPage(Page);
    Page = nullptr;
    IndexCorrupt();
  }
  return true;
}

bool TDataCursor::GetChildPage(const TPage& Parent, std::int32_t KeyCounter, TPage*& Page) {
  const std::int32_t number = Parent.GetRecordNumber(KeyCounter);
  if (number == Parent.Number()) IndexCorrupt();
  if (!GetPage(number, Page)) return false;
  if (Page->PageType() != kBranchPage && Page->PageType() != kLeafPage) {
    PutPage(Page);
    Page = nullptr;
    IndexCorrupt();
  }
  return true;
}

bool TDataCursor::GetSiblingPage(const TPage& From, bool Right, TPage*& Page) {
  const std::int32_t number = Right ? From.RightNumber() : From.LeftNumber();
  if (number == From.Number()) IndexCorrupt();
  if (!GetPage(number, Page)) return false;
  const std::int32_t back = Right ? Page->LeftNumber() : Page->RightNumber();
  // Neither a root nor a page of the other kind lies beside a page, and
  // every neighbour names the page it was reached from.
  const bool sameKind = IsLeafPage(Page->PageType()) == IsLeafPage(From.PageType()) &&
                        Page->PageType() != kRootPage && Page->PageType() != kRootLeafPage;
  if (!sameKind || back != From.Number() || Page->NumberOfKeys() == 0) {
    PutPage(Page);
    Page = nullptr;
    IndexCorrupt();
  }
  return true;
}

TPage* TDataCursor::FetchPage(std::int32_t PageNumber) {
  TPage* page = nullptr;
  for (int restarts = 0; !GetPage(PageNumber, page); ++restarts) {
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
  return page;
}

void TDataCursor::PutPage(TPage* Page) {
  Table().PutPage(Page);
}

bool TDataCursor::GetRootPage(TPage*& Page, bool& Restart) {
  Page = nullptr;
  const std::int32_t root = GetRootPageNumber();
  if (root == 0) return false;
  if (!GetPage(root, Page)) {
    Restart = true;
    return false;
  }
  if ((Page->PageType() != kRootPage && Page->PageType() != kRootLeafPage) ||
      Page->NumberOfKeys() == 0) {
    PutPage(Page);
    Page = nullptr;
    IndexCorrupt();
  }
  return true;
}

TPage* TDataCursor::AllocatePage() {
  TDataTable& table = Table();
  const std::int32_t number = table.GetNextFreePageNumber();
  if (number < 1 || number > table.PhysicalPagesUsed() + 1) IndexCorrupt();
  const bool appended = number == table.PhysicalPagesUsed() + 1;
  TPage* page = nullptr;
  for (int restarts = 0; !table.GetPage(this, FIndexPos, number, page) || page == nullptr;
       ++restarts) {
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
  // A free page names the next free one; an appended page names none.
  const std::int32_t next = page->RightNumber();
  if (next < 0 || next > table.PhysicalPagesUsed() || (!appended && !IsFreeIndexPage(*page))) {
    table.PutPage(page);
    IndexCorrupt();
  }
  table.SetNextFreePageNumber(next);
  page->Initialize(FIndexPos);
  page->SetPageType(kRootPage);
  page->SetNumberOfKeys(0);
  page->SetIsDirty(true);
  return page;
}

void TDataCursor::DeallocatePage(TPage* Page) {
  TDataTable& table = Table();
  const std::int32_t head = table.GetNextFreePageNumber();
  Page->SetRightNumber(head == table.PhysicalPagesUsed() + 1 ? 0 : head);
  Page->SetLeftNumber(0);
  Page->SetNumberOfKeys(0);
  Page->SetIsDirty(true);
  table.SetNextFreePageNumber(Page->Number());
}

// --- Level arrays -----------------------------------------------------------------

std::int32_t TDataCursor::GetLevelKeyCounter() const {
  return FIndexKeyCounters[FCurIndexLevel];
}
void TDataCursor::SetLevelKeyCounter(std::int32_t Value) {
  FIndexKeyCounters[FCurIndexLevel] = Value;
}
void TDataCursor::ClearLevelKeyCounters() {
  FIndexKeyCounters.fill(0);
}
std::int32_t TDataCursor::GetParentPageNumber() const {
  return FParentPages[FCurIndexLevel];
}
void TDataCursor::SetParentPageNumber(std::int32_t Value) {
  FParentPages[FCurIndexLevel] = Value;
}
void TDataCursor::ClearParentPages() {
  FParentPages.fill(0);
}
void TDataCursor::IncIndexLevel() {
  if (FCurIndexLevel >= kMaxIndexLevels) IndexCorrupt();
  ++FCurIndexLevel;
}
void TDataCursor::DecIndexLevel() {
  if (FCurIndexLevel > 1) --FCurIndexLevel;
}

// --- Page searches ----------------------------------------------------------------

void TDataCursor::SearchInsertPosition(TPage& Page, const std::uint8_t* Key,
                                       std::int32_t& KeyCounter) const {
  // The last entry not above Key; 0 when Key is below every entry.
  std::int32_t low = 1;
  std::int32_t high = Page.NumberOfKeys();
  const TPageKeyCompare compare(*this, Key);
  // Keys added in ascending order (result tables, appended records) land
  // after the last entry: one comparison instead of a search.
  if (high > 0 && compare(Page.GetKey(high), FKeySize) <= 0) {
    KeyCounter = high;
    return;
  }
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    PrefetchNextProbes(Page, low, mid, high);
    if (compare(Page.GetKey(mid), FKeySize) <= 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  KeyCounter = high;
}

void TDataCursor::SearchDeletePosition(TPage& Page, const std::uint8_t* Key,
                                       std::int32_t& KeyCounter) const {
  if (Page.NumberOfKeys() == 0) IndexCorrupt();
  std::int32_t low = 1;
  std::int32_t high = Page.NumberOfKeys();
  const TPageKeyCompare compare(*this, Key);
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    PrefetchNextProbes(Page, low, mid, high);
    const int result = compare(Page.GetKey(mid), FKeySize);
    if (result == 0) {
      KeyCounter = mid;
      return;
    }
    if (result < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  KeyCounter = high < 1 ? 1 : high;
}

bool TDataCursor::SearchPage(TPage& Page, const std::uint8_t* Key, std::int32_t Length,
                             std::int32_t& KeyCounter) const {
  if (Page.NumberOfKeys() == 0) IndexCorrupt();
  const bool leaf = IsLeafPage(Page.PageType());
  std::int32_t low = 1;
  std::int32_t high = Page.NumberOfKeys();
  const TPageKeyCompare compare(*this, Key);
  while (low <= high) {
    const std::int32_t mid = (low + high) / 2;
    PrefetchNextProbes(Page, low, mid, high);
    const int result = compare(Page.GetKey(mid), Length);
    if (result == 0) {
      KeyCounter = mid;
      return leaf;
    }
    if (result < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  KeyCounter = high < 1 ? 1 : high;
  return false;
}

bool TDataCursor::ExactDescent(const std::uint8_t* Key, std::int32_t Length, bool Copy,
                               std::int32_t* Sequence, std::int32_t* KeyCounter, bool& Restart) {
  TDataTable& table = Table();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) return false;
  TIndexPageHolder page(table, root);
  std::int32_t sequence = 1;
  std::int32_t subtree = -1;
  for (int level = 1;; ++level) {
    if (!IsBranchPage(page->PageType()) && !IsLeafPage(page->PageType())) IndexCorrupt();
    std::int32_t k = 0;
    const bool found = SearchPage(*page, Key, Length, k);
    // A bare existence test skips the count of the keys before.
    if (Sequence != nullptr) sequence += KeysBeforeEntry(*page, k, subtree);
    if (IsLeafPage(page->PageType())) {
      if (!found) return false;
      if (Copy) TakeCurrentPage(*page);
      if (Sequence != nullptr) *Sequence = sequence;
      if (KeyCounter != nullptr) *KeyCounter = k;
      return true;
    }
    if (level >= kMaxIndexLevels) IndexCorrupt();
    subtree = page->GetLowerKeyCount(k);
    TPage* child = nullptr;
    if (!GetChildPage(*page, k, child)) {
      Restart = true;
      return false;
    }
    page.Reset(child);
  }
}

// --- Searches ---------------------------------------------------------------------

bool TDataCursor::KeyExists(const std::uint8_t* Key) {
  RequireLocal();
  for (int restarts = 0;; ++restarts) {
    bool restart = false;
    const bool found = ExactDescent(Key, FKeySize, false, nullptr, nullptr, restart);
    if (!restart) return found;
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

bool TDataCursor::IsDuplicateKey(const std::uint8_t* Key) {
  RequireLocal();
  return KeyExists(Key);
}

void TDataCursor::RaiseKeyViolation() const {
  RaiseError(VORTAQ_KEYVIOL, {}, FIndexName.empty() ? std::string_view("Primary") : FIndexName);
}

bool TDataCursor::ExactSearchKey(const std::uint8_t* Key) {
  RequireLocal();
  const std::int32_t length = FKeyUnique ? FKeySize : FKeySize - kKeySuffixSize;
  for (int restarts = 0;; ++restarts) {
    bool restart = false;
    std::int32_t k = 0;
    std::int32_t sequence = 0;
    const bool found = ExactDescent(Key, length, true, &sequence, &k, restart);
    if (!restart) {
      if (found) {
        // The sequence number too, or steps from here would count wrong.
        FCurKeyCounter = k;
        FSequenceNumber = sequence;
        FBOF = false;
        FEOF = false;
      }
      return found;
    }
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

bool TDataCursor::PositionOnKey(const std::uint8_t* Key, bool& Restart) {
  RequireLocal();
  Restart = false;
  std::int32_t k = 0;
  std::int32_t sequence = 0;
  const bool found = ExactDescent(Key, FKeySize, true, &sequence, &k, Restart);
  if (found) {
    FCurKeyCounter = k;
    FSequenceNumber = sequence;
    FBOF = false;
    FEOF = false;
  } else if (!Restart && GetRootPageNumber() == 0) {
    ClearIndexPosition();
  }
  return found;
}

const std::uint8_t* TDataCursor::GetCurrentKey() {
  RequireLocal();
  if (!FCurrentPage) return nullptr;
  return FCurrentPage->GetKey(FCurKeyCounter);
}

void TDataCursor::ClearIndexPosition() {
  FBOF = true;
  FEOF = true;
  FSequenceNumber = 0;
  FCurKeyCounter = 0;
  if (FCurrentPage) FCurrentPage->SetNumberOfKeys(0);
}

// --- Search core -------------------------------------------------------------------

bool TDataCursor::SearchKey(const std::uint8_t* Key, bool Nearest, bool KeepEnds) {
  RequireLocal();
  // Record order has no keys to search.
  if (RecordOrderStandsIn()) EndRecordOrderStandIn();
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  bool found = false;
  if (KeyBelowRange(Key) || KeyAboveRange(Key)) {
    // Outside the range: its nearest end.
    if (!Nearest) return false;
    if (KeyBelowRange(Key)) {
      SetToFirstKey();
    } else {
      SetToLastKey();
    }
  } else if (SearchFilterKeys(Key, Nearest, found)) {
    // The few visible keys of a selective filter are searched directly.
    if (!found && !Nearest) return false;
  } else {
    for (int restarts = 0;; ++restarts) {
      bool restart = false;
      found = SearchKeyOnce(Key, Nearest, false, restart);
      if (!restart) {
        if (!found && !Nearest) return false;
        // The key landed on may lie beyond the range or be filtered out.
        if (SettleSearchPosition(Key, found, restart)) break;
      }
      if (restarts >= kMaxRestarts) IndexCorrupt();
    }
  }
  if (KeepEnds && !(FBOF && FEOF)) {
    // A cursor on a crack keeps it while the key found is still at that end.
    if (wasBOF) {
      MoveBy(-1);
      if (!FBOF) MoveBy(1);
    } else if (wasEOF) {
      MoveBy(1);
      if (!FEOF) MoveBy(-1);
    }
  }
  return found;
}

bool TDataCursor::SearchKeyOnce(const std::uint8_t* Key, bool Nearest, bool KeepEnds,
                                bool& Restart) {
  TDataTable& table = Table();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) {
    if (!Restart) ClearIndexPosition();
    return false;
  }
  const bool wasBOF = FBOF;
  const bool wasEOF = FEOF;
  TIndexPageHolder page(table, root);
  // The key count is needed only to keep an EOF crack; it sums the root.
  const std::int32_t total = KeepEnds && wasEOF ? page->TotalLowerKeyCount() : 0;
  std::int32_t sequence = 1;
  std::int32_t k = 0;
  std::int32_t subtree = -1;
  bool found = false;
  for (int level = 1;; ++level) {
    if (page->NumberOfKeys() == 0) IndexCorrupt();
    if (IsLeafPage(page->PageType())) {
      // An equal key, or else the first key above Key (past the page when
      // every key is below it).
      found = SearchPage(*page, Key, FKeySize, k);
      if (!found) {
        SearchInsertPosition(*page, Key, k);
        ++k;
      }
      sequence += k - 1;
      break;
    }
    if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    SearchDeletePosition(*page, Key, k);
    sequence += KeysBeforeEntry(*page, k, subtree);
    subtree = page->GetLowerKeyCount(k);
    TPage* child = nullptr;
    if (!GetChildPage(*page, k, child)) {
      Restart = true;
      return false;
    }
    page.Reset(child);
  }
  bool eof = false;
  if (!found && !Nearest) return false;
  if (k > page->NumberOfKeys()) {
    // Past the leaf's last key: the first key of the right sibling.
    const std::int32_t right = page->RightNumber();
    if (right == 0) {
      k = page->NumberOfKeys();
      --sequence;
      eof = true;
    } else {
      TPage* next = nullptr;
      if (!GetSiblingPage(*page, true, next)) {
        Restart = true;
        return false;
      }
      page.Reset(next);
      k = 1;
    }
  }
  TakeCurrentPage(*page);
  FCurKeyCounter = k;
  FSequenceNumber = sequence;
  FBOF = false;
  FEOF = eof;
  if (KeepEnds) {
    // A cursor on a crack keeps it while the key found is still at that end.
    if (wasBOF && sequence == 1) FBOF = true;
    if (wasEOF && sequence == total) FEOF = true;
  }
  return found;
}

void TDataCursor::SetToSequenceNumber(std::int32_t N) {
  RequireLocal();
  if (NavigatesRecordOrder()) {
    SetToPhysicalSequence(N);
    return;
  }
  if (SetToSequenceNumberFilterKeys(N)) return;
  if (FRangeInEffect) {
    // N counts inside the range.
    const std::int32_t count = GetRecordCount();
    if (count <= 0) {
      ClearPosition();
      return;
    }
    if (N < 1 || N > count) {
      if (N < 1) {
        SetToFirstKey();
      } else {
        SetToLastKey();
      }
      if (!(FBOF && FEOF)) {
        FBOF = N < 1;
        FEOF = N > count;
      }
      return;
    }
    N = static_cast<std::int32_t>(std::int64_t{N} + FBeginSequenceNumber - 1);
  }
  for (int restarts = 0;; ++restarts) {
    bool restart = false;
    SetToSequenceNumberOnce(N, restart);
    if (!restart && IndexFiltersActive() && !(FBOF && FEOF)) {
      // A record filtered out gives way to the next visible one.
      std::array<std::uint8_t, kKeyBufferSize> key{};
      std::memcpy(key.data(), FCurrentPage->GetKey(FCurKeyCounter), FKeySize);
      const bool atBOF = FBOF;
      bool found = false;
      if (SettleSearchPosition(key.data(), found, restart) && atBOF && !FEOF) FBOF = true;
    }
    if (!restart) return;
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

void TDataCursor::SetToSequenceNumberOnce(std::int32_t N, bool& Restart) {
  TDataTable& table = Table();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) {
    if (!Restart) ClearIndexPosition();
    return;
  }
  TIndexPageHolder page(table, root);
  const std::int32_t total = page->TotalLowerKeyCount();
  bool bof = false;
  bool eof = false;
  if (N < 1) {
    N = 1;
    bof = true;
  } else if (N > total) {
    N = total;
    eof = true;
  }
  // Keys before the wanted one that are still to be passed.
  std::int32_t remaining = N - 1;
  for (int level = 1;; ++level) {
    const std::int32_t count = page->NumberOfKeys();
    if (count == 0) IndexCorrupt();
    if (IsLeafPage(page->PageType())) {
      const std::int32_t k = remaining + 1 > count ? count : remaining + 1;
      TakeCurrentPage(*page);
      FCurKeyCounter = k;
      FSequenceNumber = N;
      FBOF = bof;
      FEOF = eof;
      return;
    }
    if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    std::int32_t k = 1;
    for (; k < count; ++k) {
      const std::int32_t below = page->GetLowerKeyCount(k);
      if (remaining < below) break;
      remaining -= below;
    }
    TPage* child = nullptr;
    if (!GetChildPage(*page, k, child)) {
      Restart = true;
      return;
    }
    page.Reset(child);
  }
}

// --- Range scans -------------------------------------------------------------------

void TDataCursor::SetKeyBitsUpTo(TPage*& Page, TRecordsBitmap& Bitmap, bool& Restart,
                                 std::int32_t& KeyCounter, const std::uint8_t* HighKey) {
  RequireLocal();
  Restart = false;
  if (KeyCounter < 1) KeyCounter = 1;
  const bool byPage = RangeBitsByPage();
  for (std::int32_t steps = 0;; ++steps) {
    const std::int32_t count = Page->NumberOfKeys();
    if (count == 0 || !IsLeafPage(Page->PageType())) IndexCorrupt();
    if (!byPage) {
      for (; KeyCounter <= count; ++KeyCounter) {
        if (CompareKeys(Page->GetKey(KeyCounter), HighKey, FKeySize) > 0) return;
        Bitmap.SetBit(Page->GetRecordNumber(KeyCounter));
      }
    } else if (KeyCounter <= count) {
      // A leaf's keys are in order: when its last is not above HighKey none
      // is, else the first above lies where a halving search finds it.
      std::int32_t end = count + 1;
      if (CompareKeys(Page->GetKey(count), HighKey, FKeySize) > 0) {
        std::int32_t low = KeyCounter;
        end = count;
        while (low < end) {
          const std::int32_t mid = low + (end - low) / 2;
          if (CompareKeys(Page->GetKey(mid), HighKey, FKeySize) > 0) {
            end = mid;
          } else {
            low = mid + 1;
          }
        }
      }
      // The entries lie one after another (index_page_format.h).
      const std::int32_t stride = PageEntrySize(Page->KeySize());
      const std::uint8_t* number = Page->GetKey(KeyCounter) + Page->KeySize() + kEntryNumberOffset;
      for (std::int32_t k = KeyCounter; k < end; ++k, number += stride) {
        Bitmap.SetBit(static_cast<std::int32_t>(LoadLE32(number)));
      }
      KeyCounter = end;
      if (end <= count) return;
    }
    const std::int32_t right = Page->RightNumber();
    if (right == 0) {
      KeyCounter = count;
      return;
    }
    // More steps than pages: the links run in a circle.
    if (steps >= PhysicalPagesUsed()) IndexCorrupt();
    TPage* next = nullptr;
    if (!GetSiblingPage(*Page, true, next)) {
      PutPage(Page);
      Page = nullptr;
      Restart = true;
      return;
    }
    PutPage(Page);
    Page = next;
    KeyCounter = 1;
  }
}

// --- Repair checks -----------------------------------------------------------------

bool TDataCursor::VerifyKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
  RequireLocal();
  TDataTable& table = Table();
  bool restart = false;
  TPage* root = nullptr;
  if (!GetRootPage(root, restart)) return false;
  TIndexPageHolder page(table, root);
  for (int level = 1;; ++level) {
    std::int32_t k = 0;
    const bool found = SearchPage(*page, Key, FKeySize, k);
    if (IsLeafPage(page->PageType())) return found && page->GetRecordNumber(k) == RecordNumber;
    if (!IsBranchPage(page->PageType()) || level >= kMaxIndexLevels) return false;
    const std::int32_t childNumber = page->GetRecordNumber(k);
    if (childNumber < 1 || childNumber > PhysicalPagesUsed()) return false;
    TPage* child = FetchPage(childNumber);
    const bool first =
        child->NumberOfKeys() > 0 && std::memcmp(child->GetKey(1), page->GetKey(k), FKeySize) == 0;
    page.Reset(child);
    if (!first) return false;
  }
}

bool TDataCursor::VerifyIndexPage(std::int32_t PageNumber, const std::uint8_t* ParentKey,
                                  std::int32_t ParentCount) {
  RequireLocal();
  // A set, not a bitmap over every page: a damaged header may claim
  // billions of pages.
  std::unordered_set<std::int32_t> visited;
  return VerifyIndexPageLevel(PageNumber, ParentKey, ParentCount, 1, visited);
}

bool TDataCursor::VerifyIndexPageLevel(std::int32_t PageNumber, const std::uint8_t* ParentKey,
                                       std::int32_t ParentCount, int Depth,
                                       std::unordered_set<std::int32_t>& Visited) {
  if (Depth > kMaxIndexLevels || PageNumber < 1 || PageNumber > PhysicalPagesUsed()) return false;
  if (!Visited.insert(PageNumber).second) return false;
  TIndexPageHolder page(Table(), FetchPage(PageNumber));
  const std::int32_t count = page->NumberOfKeys();
  if (count == 0) return false;
  if (ParentKey != nullptr && std::memcmp(page->GetKey(1), ParentKey, FKeySize) != 0) return false;
  if (IsLeafPage(page->PageType())) {
    for (std::int32_t k = 1; k <= count; ++k) {
      const std::int32_t record = page->GetRecordNumber(k);
      if (record < 1 || record > PhysicalRecordsUsed()) return false;
    }
    return FNoKeyStatistics || ParentCount == count;
  }
  if (!IsBranchPage(page->PageType())) return false;
  // The page goes back before the children are checked: a deep tree must
  // not pin a page per level.
  std::array<std::uint8_t, kKeyBufferSize> key{};
  std::uint32_t sum = 0;
  for (std::int32_t k = 1; k <= count; ++k) {
    TIndexPageHolder held(Table(), FetchPage(PageNumber));
    if (held->NumberOfKeys() != count) return false;
    std::memcpy(key.data(), held->GetKey(k), FKeySize);
    const std::int32_t child = held->GetRecordNumber(k);
    const std::int32_t below = held->GetLowerKeyCount(k);
    held.Reset();
    if (k == 1) page.Reset();
    sum += static_cast<std::uint32_t>(below);
    if (!VerifyIndexPageLevel(child, key.data(), below, Depth + 1, Visited)) return false;
  }
  return FNoKeyStatistics || static_cast<std::int32_t>(sum) == ParentCount;
}

}  // namespace vortaq
