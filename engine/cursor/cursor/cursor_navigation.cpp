// Ordered navigation: the cracks at both ends, stepping by n records in
// physical order (through the bitmap of visible records) or along the leaf
// chain of the current index (inside the range, through the filter bitmap),
// positioning on the n-th record, and the read-ahead counts the data file's
// cache asks for.
//
// In index order the cursor holds a private copy of its current leaf
// (FCurrentPage) and the change stamp of the cached page it copied. A step
// that stays on an unchanged leaf copies nothing. A leaf that changed since
// the copy (this process's own writes, or the cache re-reading it after
// another session wrote) is re-found by the current key before stepping,
// so keys moving inside the leaf never make a step skip or repeat a key.
//
// A restart after a reported change is bounded (kMaxRestarts, then 8965),
// a leaf chain walked further than the index has pages, or to a neighbour
// that does not link back, is a corrupt index, never an endless walk, and
// a search never re-finds (and so never searches again) from within
// itself.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "../indexes/page_holder.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/remote_client.h"
#include "core/tables/data_file.h"
#include "cursor/cursor/cursor_request.h"
#include "cursor/cursor/record_order_bits.h"
#include "cursor/indexes/indexes.h"
#include "library/values/stored_value.h"
#include "navigation_support.h"

namespace vortaq {

// --- Position ------------------------------------------------------------------------

void TDataCursor::ClearPosition() {
  FSequenceNumber = 0;
  FBeginSequenceNumber = 0;
  FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FCurRecordNumber = 0;
  FPhysicalOrdinal = 0;
  FFilterKeyPos = 0;
  FCurKeyCounter = 0;
  FBOF = true;
  FEOF = true;
  if (FCurrentPage) FCurrentPage->SetNumberOfKeys(0);
  FCurrentPageStamp = 0;
}

void TDataCursor::TakeCurrentPage(const TPage& Page) {
  // Page is the cache's: the copy stands for it while nothing of the index
  // file's cache changes.
  FCurrentPageGeneration = Table().IndexFile().ContentGeneration();
  if (FCurrentPage->Number() == Page.Number() && FCurrentPageStamp == Page.ChangeStamp() &&
      FCurrentPageIndexPos == FIndexPos && FCurrentPage->NumberOfKeys() == Page.NumberOfKeys()) {
    return;
  }
  FCurrentPage->Copy(Page);
  FCurrentPageStamp = Page.ChangeStamp();
  FCurrentPageIndexPos = FIndexPos;
  ++FCurrentPageCopies;
}

bool TDataCursor::CurrentPageOfThisIndex() const {
  return FCurrentPageIndexPos == FIndexPos && FCurrentPage->NumberOfKeys() > 0 &&
         FCurrentPage->KeySize() == FKeySize;
}

void TDataCursor::StoreIndexPosition(TPage& Page, std::int32_t KeyCounter, std::int32_t Sequence,
                                     bool AtBOF, bool AtEOF) {
  TakeCurrentPage(Page);
  FCurKeyCounter = KeyCounter;
  FSequenceNumber = Sequence;
  FBOF = AtBOF;
  FEOF = AtEOF;
}

bool TDataCursor::NothingVisible() const {
  // Without range and filters the index itself tells: an empty index
  // leaves every descent without a key.
  if (FRangeInEffect || IndexFiltersActive()) return GetRecordCount() <= 0;
  return false;
}

// --- Range bounds --------------------------------------------------------------------

bool TDataCursor::KeyBelowRange(const std::uint8_t* Key) const {
  return FRangeInEffect && CompareKeys(Key, FBeginBuffer.data(), FKeySize) < 0;
}

bool TDataCursor::KeyAboveRange(const std::uint8_t* Key) const {
  return FRangeInEffect && CompareKeys(Key, FEndBuffer.data(), FKeySize) > 0;
}

bool TDataCursor::KeyVisible(TPage& Page, std::int32_t KeyCounter) const {
  const std::uint8_t* key = Page.GetKey(KeyCounter);
  if (key == nullptr || KeyBelowRange(key) || KeyAboveRange(key)) return false;
  return !IndexFiltersActive() || FFilterBitmap.IsBitSet(Page.GetRecordNumber(KeyCounter));
}

// --- Steps ---------------------------------------------------------------------------

namespace {

// Entries tested at once when their record numbers follow each other.
constexpr std::int32_t kRunEntries = 16;

// What a pass found of a leaf's image: whether the record numbers of its
// entries 1, 2, ... are n, n + 1, ..., kept by the image's change stamp
// (unique in the process and new at every change, buffer.h), so that a
// later pass over the same image reads the bitmap's words alone. Slots are
// per thread; a stamp names one image whichever thread asks.
struct TLeafRun {
  std::uint64_t Stamp = 0;  // no image has stamp 0
  std::uint32_t First = 0;  // entry 1's record number; 0: not such a run
  std::int32_t Keys = 0;
  std::int32_t KeySize = 0;
};
constexpr std::uint32_t kLeafRunSlots = 256;
thread_local std::array<TLeafRun, kLeafRunSlots> tLeafRuns{};

// Entry 1's record number when every entry of Page runs on from it, else 0.
std::uint32_t LeafRunStart(TPage& Page, std::int32_t KeySize, const std::uint8_t* Numbers,
                           std::size_t Stride) {
  const std::uint64_t stamp = Page.ChangeStamp();
  const std::int32_t keys = Page.NumberOfKeys();
  TLeafRun& slot = tLeafRuns[static_cast<std::uint32_t>(Page.Number()) % kLeafRunSlots];
  if (slot.Stamp == stamp && slot.Keys == keys && slot.KeySize == KeySize) return slot.First;
  const std::uint32_t first = LoadLE32(Numbers);
  bool run = first != 0 && first <= 0x7FFFFFFFu - static_cast<std::uint32_t>(keys);
  const std::uint8_t* at = Numbers;
  for (std::int32_t e = 1; run && e < keys; ++e) {
    at += Stride;
    run = LoadLE32(at) == first + static_cast<std::uint32_t>(e);
  }
  slot = {stamp, run ? first : 0u, keys, KeySize};
  return slot.First;
}

// The first (or, Last, the last) selected bit from From to To of Words,
// or -1; From <= To, both inside the bitmap.
std::int64_t SelectedBitBetween(const std::uint32_t* Words, std::int64_t From, std::int64_t To,
                                bool Last) {
  const std::int64_t low = From >> 5;
  const std::int64_t high = To >> 5;
  const std::uint32_t lowMask = ~0u << (From & 31);
  const std::uint32_t highMask = ~0u >> (31 - (To & 31));
  if (!Last) {
    for (std::int64_t w = low; w <= high; ++w) {
      std::uint32_t word = Words[w];
      if (w == low) word &= lowMask;
      if (w == high) word &= highMask;
      if (word != 0) return w * 32 + std::countr_zero(word);
    }
  } else {
    for (std::int64_t w = high; w >= low; --w) {
      std::uint32_t word = Words[w];
      if (w == low) word &= lowMask;
      if (w == high) word &= highMask;
      if (word != 0) return w * 32 + 31 - std::countl_zero(word);
    }
  }
  return -1;
}

// KeyCounter moved over the entries of a leaf beside it, in the walk's
// direction, whose records Words (a dense bitmap of Bits records) hides;
// never past the leaf's first or last entry. KeyCounter lies in 1 ..
// NumberOfKeys. A record number of 0 or beyond the bitmap, or a negative
// one, is hidden, as IsBitSet says.
//
// By runs (HiddenKeyRunsByWord): kRunEntries entries whose numbers are
// n, n + 1, ... (an index in the order the records were added) have their
// bits side by side in the bitmap, so one window of two words tests them
// all. Each entry's own number is still compared, so a run that breaks
// anywhere (another order, a damaged entry) is tested entry by entry.
std::int32_t PassHiddenEntries(TPage& Page, std::int32_t KeySize, const std::uint32_t* Words,
                               std::uint32_t Bits, std::int32_t KeyCounter, bool Forward) {
  const auto stride =
      static_cast<std::size_t>(PageEntrySize(static_cast<std::uint16_t>(KeySize)));
  const std::uint8_t* numbers = Page.GetKey(1) + KeySize + kEntryNumberOffset;
  const auto number = [&](std::int32_t Entry) {
    return LoadLE32(numbers + static_cast<std::size_t>(Entry - 1) * stride);
  };
  const auto shown = [&](std::int32_t Entry) {
    const std::uint32_t i = number(Entry) - 1u;
    return i < Bits && ((Words[i >> 5] >> (i & 31u)) & 1u) != 0;
  };
  // The bits of entries First .. First + kRunEntries - 1, the first lowest,
  // when their numbers run on from First's inside the bitmap; else false.
  const auto runBits = [&](std::int32_t First, std::uint32_t& Run) {
    const std::uint8_t* at = numbers + static_cast<std::size_t>(First - 1) * stride;
    const std::uint32_t n = LoadLE32(at);
    at += stride;
    if (LoadLE32(at) != n + 1u) return false;  // most other orders stop here
    std::uint32_t off = 0;
    for (std::uint32_t j = 2; j < std::uint32_t{kRunEntries}; ++j) {
      at += stride;
      off |= LoadLE32(at) ^ (n + j);
    }
    const std::uint32_t i = n - 1u;
    if (off != 0 || i >= Bits || Bits - i < std::uint32_t{kRunEntries}) return false;
    // Both words lie inside the bitmap (the run's last bit does); when the
    // run stays in one word the second copy of it is shifted past the mask.
    const std::uint64_t window =
        Words[i >> 5] | (std::uint64_t{Words[(i + kRunEntries - 1) >> 5]} << 32);
    Run = static_cast<std::uint32_t>(window >> (i & 31u)) & ((1u << kRunEntries) - 1u);
    return true;
  };
  const bool runs = FastPathOn(TFastPath::HiddenKeyRunsByWord);
  std::int32_t k = KeyCounter;
  // A leaf whose entries all run on (LeafRunsRemembered): entry e is bit
  // base + e - 1, and only the bitmap's words between are read.
  if (runs && FastPathOn(TFastPath::LeafRunsRemembered)) {
    const std::uint32_t first = LeafRunStart(Page, KeySize, numbers, stride);
    if (first != 0) {
      const std::int64_t base = std::int64_t{first} - 1;
      const std::int64_t lastBit = std::int64_t{Bits} - 1;
      if (Forward) {
        const std::int32_t last = Page.NumberOfKeys();
        const std::int64_t from = base + k;
        const std::int64_t to = std::min(base + last - 1, lastBit);
        const std::int64_t bit = from <= to ? SelectedBitBetween(Words, from, to, false) : -1;
        return bit < 0 ? last : static_cast<std::int32_t>(bit - base);
      }
      const std::int64_t to = std::min(base + k - 2, lastBit);
      const std::int64_t bit = base <= to ? SelectedBitBetween(Words, base, to, true) : -1;
      return bit < 0 ? 1 : static_cast<std::int32_t>(bit - base + 2);
    }
  }
  if (Forward) {
    const std::int32_t last = Page.NumberOfKeys();
    while (runs && last - k >= kRunEntries) {
      std::uint32_t bits = 0;
      if (!runBits(k + 1, bits)) {
        // Entry by entry over these, then runs again.
        for (const std::int32_t stop = k + kRunEntries; k < stop; ++k)
          if (shown(k + 1)) return k;
        continue;
      }
      if (bits != 0) return k + std::countr_zero(bits);
      k += kRunEntries;
    }
    while (k < last && !shown(k + 1)) ++k;
  } else {
    while (runs && k - 1 >= kRunEntries) {
      std::uint32_t bits = 0;
      if (!runBits(k - kRunEntries, bits)) {
        for (const std::int32_t stop = k - kRunEntries; k > stop; --k)
          if (shown(k - 1)) return k;
        continue;
      }
      // Entry k - kRunEntries + j is bit j; the highest shown one is met first.
      if (bits != 0) return k - kRunEntries + (31 - std::countl_zero(bits)) + 1;
      k -= kRunEntries;
    }
    while (k > 1 && !shown(k - 1)) --k;
  }
  return k;
}

}  // namespace

void SetHiddenKeysPassedInLine(bool On) {
  SetFastPath(TFastPath::HiddenKeysPassedInLine, On);
}

bool HiddenKeysPassedInLine() {
  return FastPathOn(TFastPath::HiddenKeysPassedInLine);
}

void SetHiddenKeyRunsByWord(bool On) {
  SetFastPath(TFastPath::HiddenKeyRunsByWord, On);
}

bool HiddenKeyRunsByWord() {
  return FastPathOn(TFastPath::HiddenKeyRunsByWord);
}

void SetLeafRunsRemembered(bool On) {
  SetFastPath(TFastPath::LeafRunsRemembered, On);
}

bool LeafRunsRemembered() {
  return FastPathOn(TFastPath::LeafRunsRemembered);
}

bool TDataCursor::NextKey(TIndexPageHolder& Page, std::int32_t& KeyCounter, std::int32_t& Sequence,
                          bool& Restart) {
  if (KeyCounter < Page->NumberOfKeys()) {
    ++KeyCounter;
    ++Sequence;
    return true;
  }
  if (Page->RightNumber() == 0) return false;
  TPage* next = nullptr;
  if (!GetSiblingPage(*Page, true, next)) {
    Page.Reset();
    Restart = true;
    return false;
  }
  Page.Reset(next);
  KeyCounter = 1;
  ++Sequence;
  return true;
}

bool TDataCursor::PriorKey(TIndexPageHolder& Page, std::int32_t& KeyCounter, std::int32_t& Sequence,
                           bool& Restart) {
  if (KeyCounter > 1) {
    --KeyCounter;
    --Sequence;
    return true;
  }
  if (Page->LeftNumber() == 0) return false;
  TPage* prior = nullptr;
  if (!GetSiblingPage(*Page, false, prior)) {
    Page.Reset();
    Restart = true;
    return false;
  }
  Page.Reset(prior);
  KeyCounter = Page->NumberOfKeys();
  --Sequence;
  return true;
}

bool TDataCursor::StepKey(bool Forward, TIndexPageHolder& Page, std::int32_t& KeyCounter,
                          std::int32_t& Sequence, bool& Moved, bool& Restart) {
  Moved = false;
  const bool filtered = IndexFiltersActive();
  const bool inLine = HiddenKeysPassedInLine();
  // Passing more pages than the index has means the links run in a circle.
  std::int32_t pages = 0;
  const std::int32_t pageLimit = PhysicalPagesUsed();
  for (;;) {
    // A filter without a range: the keys it hides on this leaf are passed
    // in one loop, each a bit test, not one step each.
    if (filtered && !FRangeInEffect) {
      // The record number follows each key in the leaf's entries.
      const auto hidden = [&](std::int32_t Entry) {
        const std::uint8_t* key = Page->GetKey(Entry);
        return !FFilterBitmap.IsBitSet(
            static_cast<std::int32_t>(LoadLE32(key + FKeySize + kEntryNumberOffset)));
      };
      std::int32_t k = KeyCounter;
      const std::uint32_t* words = FFilterBitmap.DenseWords();
      if (inLine && words != nullptr && k >= 1 && k <= Page->NumberOfKeys()) {
        k = PassHiddenEntries(*Page, FKeySize, words,
                              static_cast<std::uint32_t>(FFilterBitmap.NumOfBits()), k, Forward);
      } else if (Forward) {
        const std::int32_t last = Page->NumberOfKeys();
        while (k < last && hidden(k + 1)) ++k;
      } else {
        while (k > 1 && hidden(k - 1)) --k;
      }
      if (k != KeyCounter) {
        Sequence += k - KeyCounter;
        KeyCounter = k;
        Moved = true;
      }
    }
    const std::int32_t number = Page->Number();
    const bool stepped = Forward ? NextKey(Page, KeyCounter, Sequence, Restart)
                                 : PriorKey(Page, KeyCounter, Sequence, Restart);
    if (!stepped) return false;
    Moved = true;
    if (Page->Number() != number && ++pages > pageLimit) IndexCorrupt();
    const std::uint8_t* key = Page->GetKey(KeyCounter);
    if (Forward ? KeyAboveRange(key) : KeyBelowRange(key)) return false;
    if (!filtered || FFilterBitmap.IsBitSet(Page->GetRecordNumber(KeyCounter))) return true;
  }
}

bool TDataCursor::AdjustToRange(TIndexPageHolder& Page, std::int32_t& Sequence, bool& Restart,
                                std::int32_t& KeyCounter) {
  const std::uint8_t* key = Page->GetKey(KeyCounter);
  if (KeyBelowRange(key)) {
    // Every key of this leaf is below the begin: the range can only start
    // on the right sibling's first key.
    if (KeyCounter < Page->NumberOfKeys()) return false;
    std::int32_t k = KeyCounter;
    std::int32_t s = Sequence;
    if (!NextKey(Page, k, s, Restart)) return false;
    if (KeyBelowRange(Page->GetKey(k))) return false;
    KeyCounter = k;
    Sequence = s;
    return !KeyAboveRange(Page->GetKey(k));
  }
  if (!KeyAboveRange(key)) return true;
  if (KeyCounter > 1) return false;
  std::int32_t k = KeyCounter;
  std::int32_t s = Sequence;
  if (!PriorKey(Page, k, s, Restart)) return false;
  if (KeyAboveRange(Page->GetKey(k))) return false;
  KeyCounter = k;
  Sequence = s;
  return !KeyBelowRange(Page->GetKey(k));
}

// --- Descents ------------------------------------------------------------------------

namespace {

// Entries of Page below Key, or not above it (NotAbove), by binary search.
std::int32_t CountEntriesBefore(const TDataCursor& Cursor, TPage& Page, const std::uint8_t* Key,
                                bool NotAbove) {
  std::int32_t low = 1;
  std::int32_t high = Page.NumberOfKeys();
  while (low <= high) {
    const std::int32_t mid = low + (high - low) / 2;
    const int result = Cursor.CompareKeys(Page.GetKey(mid), Key, Cursor.KeySize());
    if (result < 0 || (NotAbove && result == 0)) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return high;
}

}  // namespace

bool TDataCursor::DescendToBound(const std::uint8_t* Key, bool High, TIndexPageHolder& Page,
                                 std::int32_t& Sequence, std::int32_t& KeyCounter, bool& Restart) {
  Page.Reset();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) return false;
  Page.Reset(root);
  Sequence = 1;
  for (int level = 1;; ++level) {
    const std::int32_t count = Page->NumberOfKeys();
    if (count == 0) IndexCorrupt();
    if (IsLeafPage(Page->PageType())) {
      std::int32_t k;
      if (High) {
        // The last key not above Key (the first when all are above).
        k = std::max(CountEntriesBefore(*this, *Page, Key, true), 1);
      } else {
        // The first key not below Key (the last when all are below).
        k = std::min(CountEntriesBefore(*this, *Page, Key, false) + 1, count);
      }
      Sequence += k - 1;
      KeyCounter = k;
      return true;
    }
    if (!IsBranchPage(Page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    // The last entry not above Key holds the subtree of either bound.
    const std::int32_t k = std::max(CountEntriesBefore(*this, *Page, Key, true), 1);
    Sequence += Page->GetPageKeyCount(k);
    TPage* child = nullptr;
    if (!GetChildPage(*Page, k, child)) {
      Page.Reset();
      Restart = true;
      return false;
    }
    Page.Reset(child);
  }
}

bool TDataCursor::DescendToEnd(bool Last, TIndexPageHolder& Page, std::int32_t& Sequence,
                               std::int32_t& KeyCounter, bool& Restart) {
  Page.Reset();
  TPage* root = nullptr;
  if (!GetRootPage(root, Restart)) return false;
  Page.Reset(root);
  Sequence = 1;
  for (int level = 1;; ++level) {
    const std::int32_t count = Page->NumberOfKeys();
    if (count == 0) IndexCorrupt();
    const std::int32_t k = Last ? count : 1;
    if (IsLeafPage(Page->PageType())) {
      Sequence += k - 1;
      KeyCounter = k;
      return true;
    }
    if (!IsBranchPage(Page->PageType()) || level >= kMaxIndexLevels) IndexCorrupt();
    Sequence += Page->GetPageKeyCount(k);
    TPage* child = nullptr;
    if (!GetChildPage(*Page, k, child)) {
      Page.Reset();
      Restart = true;
      return false;
    }
    Page.Reset(child);
  }
}

// --- First and last ------------------------------------------------------------------

bool TDataCursor::SetToEndKey(bool Last) {
  bool restart = false;
  TIndexPageHolder page(Table());
  std::int32_t sequence = 0;
  std::int32_t k = 0;
  const bool descended = FRangeInEffect
                             ? DescendToBound(Last ? FEndBuffer.data() : FBeginBuffer.data(), Last,
                                              page, sequence, k, restart)
                             : DescendToEnd(Last, page, sequence, k, restart);
  if (!descended) {
    if (restart) return false;
    ClearPosition();
    return true;
  }
  bool ok = true;
  if (FRangeInEffect) ok = AdjustToRange(page, sequence, restart, k);
  if (ok && !restart && IndexFiltersActive() && !FFilterBitmap.IsBitSet(page->GetRecordNumber(k))) {
    bool moved = false;
    ok = StepKey(!Last, page, k, sequence, moved, restart);
  }
  if (restart) return false;
  if (!ok) {
    ClearPosition();
    return true;
  }
  StoreIndexPosition(*page, k, sequence, false, false);
  return true;
}

void TDataCursor::SetToFirstKey() {
  RequireLocal();
  if (NavigatesRecordOrder()) {
    std::int32_t first = 0;
    if (GetRecordCount() <= 0 || !FFilterBitmap.GetNextBitsSet(first, 1)) {
      ClearPosition();
      return;
    }
    FBOF = false;
    FEOF = false;
    FSequenceNumber = 0;
    FCurRecordNumber = first;
    FPhysicalOrdinal = 1;
    return;
  }
  if (NothingVisible()) {
    ClearPosition();
    return;
  }
  if (SetToEndFilterKey(false)) return;
  for (int restarts = 0; !SetToEndKey(false); ++restarts) {
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

void TDataCursor::SetToLastKey() {
  RequireLocal();
  if (NavigatesRecordOrder()) {
    std::int32_t last = std::min(PhysicalRecordsUsed(), FFilterBitmap.NumOfBits()) + 1;
    if (GetRecordCount() <= 0 || !FFilterBitmap.GetPreviousBitsSet(last, 1)) {
      ClearPosition();
      return;
    }
    FBOF = false;
    FEOF = false;
    FSequenceNumber = 0;
    FCurRecordNumber = last;
    FPhysicalOrdinal = GetRecordCount();
    return;
  }
  if (NothingVisible()) {
    ClearPosition();
    return;
  }
  if (SetToEndFilterKey(true)) return;
  for (int restarts = 0; !SetToEndKey(true); ++restarts) {
    if (restarts >= kMaxRestarts) IndexCorrupt();
  }
}

// --- Stepping ------------------------------------------------------------------------

void TDataCursor::MoveBy(std::int32_t N) {
  RequireLocal();
  if (N == 0) return;
  if (NavigatesRecordOrder()) {
    MoveByPhysical(N);
    return;
  }
  if (MoveByFilterKeys(N)) return;
  for (int restarts = 0; !MoveByIndex(N); ++restarts) {
    if (restarts >= kMaxRestarts) IndexCorrupt();
    RefindCurrentKey();
  }
}

void TDataCursor::MoveByPhysical(std::int32_t N) {
  if (GetRecordCount() <= 0) {
    ClearPosition();
    return;
  }
  std::int32_t number = FCurRecordNumber;
  // N = INT_MIN has no positive counterpart; no table holds that many.
  const std::int32_t steps = N > 0 ? N : (N == INT32_MIN ? INT32_MAX : -N);
  const bool found = N > 0 ? FFilterBitmap.GetNextBitsSet(number, steps)
                           : FFilterBitmap.GetPreviousBitsSet(number, steps);
  if (found) {
    // The ordinal follows the steps when it was known.
    if (FPhysicalOrdinal > 0 && FCurRecordNumber > 0) {
      const std::int64_t ordinal = std::int64_t{FPhysicalOrdinal} + (N > 0 ? steps : -steps);
      FPhysicalOrdinal =
          ordinal > 0 && ordinal <= INT32_MAX ? static_cast<std::int32_t>(ordinal) : 0;
    } else {
      FPhysicalOrdinal = 0;
    }
    FCurRecordNumber = number;
    FBOF = false;
    FEOF = false;
    return;
  }
  // Too few records that way: the last one reached is the last visible
  // one, as in index order.
  if (N > 0) {
    number = std::min(PhysicalRecordsUsed(), FFilterBitmap.NumOfBits()) + 1;
    if (FFilterBitmap.GetPreviousBitsSet(number, 1)) FCurRecordNumber = number;
    FPhysicalOrdinal = GetRecordCount();
  } else {
    number = 0;
    if (FFilterBitmap.GetNextBitsSet(number, 1)) FCurRecordNumber = number;
    FPhysicalOrdinal = 1;
  }
  FEOF = N > 0;
  FBOF = N < 0;
}

bool TDataCursor::FetchCurrentLeaf(TIndexPageHolder& Page, bool& Restart, bool MayRefind) {
  Page.Reset();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::int32_t number = FCurrentPage->Number();
    if (CurrentPageOfThisIndex() && number >= 1 && number <= PhysicalPagesUsed()) {
      TPage* fetched = nullptr;
      if (!GetPage(number, fetched)) {
        Restart = true;
        return false;
      }
      Page.Reset(fetched);
      const bool leaf = IsLeafPage(Page->PageType()) && Page->NumberOfKeys() > 0;
      if (leaf && Page->ChangeStamp() == FCurrentPageStamp) {
        FCurrentPageGeneration = Table().IndexFile().ContentGeneration();
        return true;
      }
      // Re-found by key once; a leaf that changed again meanwhile is taken
      // as it is now.
      if (leaf && attempt == 1) {
        TakeCurrentPage(*Page);
        return true;
      }
      Page.Reset();
    }
    if (attempt == 1 || !MayRefind) break;
    RefindCurrentKey();
    if (FBOF && FEOF) return false;
  }
  // The key held could not be found again: start over from it.
  Restart = true;
  return false;
}

bool TDataCursor::MoveByIndex(std::int32_t N) {
  if (NothingVisible()) {
    ClearPosition();
    return true;
  }
  if (StepInCurrentLeaf(N)) return true;
  bool restart = false;
  TIndexPageHolder page(Table());
  if (!FetchCurrentLeaf(page, restart)) return !restart;
  std::int32_t k = std::min<std::int32_t>(FCurKeyCounter, page->NumberOfKeys());
  if (k < 1) k = 1;
  std::int32_t sequence = FSequenceNumber;
  const bool forward = N > 0;
  std::int64_t remaining = N > 0 ? std::int64_t{N} : -std::int64_t{N};
  bool failed = false;
  bool moved = false;
  for (; remaining > 0; --remaining) {
    if (!StepKey(forward, page, k, sequence, moved, restart)) {
      failed = true;
      break;
    }
  }
  if (restart) return false;
  if (failed) {
    const bool invalidMove = moved && !KeyVisible(*page, k);
    const bool invalidHere =
        !moved && IndexFiltersActive() && !FFilterBitmap.IsBitSet(page->GetRecordNumber(k));
    if (invalidMove || invalidHere) {
      bool back = false;
      const bool ok = StepKey(!forward, page, k, sequence, back, restart);
      if (restart) return false;
      if (!ok) {
        ClearPosition();
        return true;
      }
    }
    StoreIndexPosition(*page, k, sequence, !forward, forward);
    return true;
  }
  StoreIndexPosition(*page, k, sequence, false, false);
  return true;
}

bool TDataCursor::StepInCurrentLeaf(std::int32_t N) {
  // The copy of the leaf is the cached leaf as long as the index file's
  // content generation stands (buffered_file.h, rule 9): a step to a
  // visible key of the same leaf needs neither the cached page nor its
  // stamp. Anything else (another leaf, an end, filters) takes the
  // general step.
  if ((N != 1 && N != -1) || !LeafStepsInPlace() || IndexFiltersActive() ||
      !CurrentPageOfThisIndex() ||
      FCurrentPageGeneration != Table().IndexFile().ContentGeneration())
    return false;
  const std::int32_t keys = FCurrentPage->NumberOfKeys();
  const std::int32_t k = FCurKeyCounter + N;
  if (FCurKeyCounter < 1 || FCurKeyCounter > keys || k < 1 || k > keys) return false;
  const std::uint8_t* key = FCurrentPage->GetKey(k);
  if (N > 0 ? KeyAboveRange(key) : KeyBelowRange(key)) return false;
  FCurKeyCounter = k;
  FSequenceNumber += N;
  FBOF = false;
  FEOF = false;
  return true;
}

bool TDataCursor::SettleSearchPosition(const std::uint8_t* Key, bool& Found, bool& Restart) {
  if (FBOF && FEOF) return true;
  // Every key is visible without range and filters, and the copy taken by
  // the search is the cached leaf as it stands: no other page was fetched
  // since, so fetching it again would find it unchanged.
  if (!FRangeInEffect && !IndexFiltersActive() && FastKeySearchUsed() &&
      CurrentPageOfThisIndex() && IsLeafPage(FCurrentPage->PageType())) {
    const std::uint8_t* key = FCurrentPage->GetKey(FCurKeyCounter);
    if (key == nullptr || CompareKeys(key, Key, FKeySize) >= 0) return true;
  }
  TIndexPageHolder page(Table());
  // The search just took this leaf: one that is not as taken sends the
  // search back to its start (a bounded restart), never into a re-find,
  // which would search again from here.
  if (!FetchCurrentLeaf(page, Restart, false)) return !Restart;
  std::int32_t k = FCurKeyCounter;
  std::int32_t sequence = FSequenceNumber;
  const std::uint8_t* key = page->GetKey(k);
  if (key == nullptr) return true;
  const bool below = CompareKeys(key, Key, FKeySize) < 0;
  if (!below && KeyVisible(*page, k)) return true;
  Found = false;
  bool moved = false;
  if (!below && KeyAboveRange(key)) {
    // Nothing of the range at or after Key: its last record, at the end.
    if (!StepKey(false, page, k, sequence, moved, Restart)) {
      if (Restart) return false;
      ClearPosition();
      return true;
    }
    StoreIndexPosition(*page, k, sequence, false, true);
    return true;
  }
  if (StepKey(true, page, k, sequence, moved, Restart)) {
    StoreIndexPosition(*page, k, sequence, false, false);
    return true;
  }
  if (Restart) return false;
  if (moved || !KeyVisible(*page, k)) {
    if (!StepKey(false, page, k, sequence, moved, Restart)) {
      if (Restart) return false;
      ClearPosition();
      return true;
    }
  }
  StoreIndexPosition(*page, k, sequence, false, true);
  return true;
}

void TDataCursor::SetToPhysicalSequence(std::int32_t N) {
  const std::int32_t count = GetRecordCount();
  if (count <= 0) {
    ClearPosition();
    return;
  }
  if (N < 1) {
    SetToFirstKey();
    FBOF = true;
    return;
  }
  std::int32_t number = 0;
  if (!FFilterBitmap.GetNextBitsSet(number, N)) {
    SetToLastKey();
    FEOF = true;
    return;
  }
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FCurRecordNumber = number;
  FPhysicalOrdinal = N;
}

// --- Repositioning -------------------------------------------------------------------

void TDataCursor::RepositionByKey() {
  RequireLocal();
  if (NothingVisible()) {
    ClearPosition();
    return;
  }
  std::array<std::uint8_t, kKeyBufferSize> key{};
  GetKeyValues(FCurrentRecord->Buffer(), key.data());
  SearchKey(key.data(), true, true);
}

void TDataCursor::RefindCurrentKey() {
  if (NothingVisible()) {
    ClearPosition();
    return;
  }
  // The key of the leaf copy names the position exactly, also between a
  // move and the re-read of the record; a copy of another index's leaf
  // (the index changed) does not. The caller's move sets the flags, so the
  // search keeps no crack (and so never moves itself).
  std::array<std::uint8_t, kKeyBufferSize> key{};
  const std::int32_t keys = FCurrentPage->NumberOfKeys();
  if (CurrentPageOfThisIndex() && FCurKeyCounter >= 1 && FCurKeyCounter <= keys) {
    std::memcpy(key.data(), FCurrentPage->GetKey(FCurKeyCounter), FKeySize);
  } else {
    GetKeyValues(FCurrentRecord->Buffer(), key.data());
  }
  SearchKey(key.data(), true, false);
}

void TDataCursor::SnapPhysicalPosition() {
  RequireLocal();
  if (GetRecordCount() <= 0) {
    ClearPosition();
    return;
  }
  const std::int32_t start = std::max(FCurRecordNumber, 0);
  std::int32_t number = start;
  if (start > 0 && FFilterBitmap.IsBitSet(start)) return;
  FPhysicalOrdinal = 0;
  if (FFilterBitmap.GetNextBitsSet(number, 1)) {
    FCurRecordNumber = number;
    return;
  }
  number = std::min(start, FFilterBitmap.NumOfBits() + 1);
  if (FFilterBitmap.GetPreviousBitsSet(number, 1)) {
    FCurRecordNumber = number;
    return;
  }
  ClearPosition();
}

void TDataCursor::SetToPhysicalRecordNumber(std::int32_t N) {
  RequireLocal();
  FBOF = false;
  FEOF = false;
  FSequenceNumber = 0;
  FPhysicalOrdinal = 0;
  FCurRecordNumber = std::clamp(N, 1, std::max(PhysicalRecordsUsed(), 1));
  // The current record is the one the position names, so that a read and
  // a write after this never meet another record's contents.
  if (NavigatesRecordOrder()) {
    SnapPhysicalPosition();
    RefreshCurrentRecord(kDirectionNone);
    return;
  }
  // An index's position is its key: the record's own key puts the cursor
  // on it, or on the next key the view shows when the view hides it.
  SetCurrentRecord(FCurRecordNumber);
  RepositionByKey();
  RefreshCurrentRecord(kPreferForward);
  VerifyCurrentRecord(kPreferForward);
}

// --- Public operations ---------------------------------------------------------------

void TDataCursor::SetToBegin() {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_SETTOBEGIN);
    request.Exchange();
    request.UnpackCursorInfo();
    return;
  }
  if (FStream != nullptr) {
    if (FStreamRow == 0) {
      // Back at the start before any row was read: the first row is read
      // ahead, as the filled result would show it there.
      if (!FStreamAhead && !FStreamEnded) {
        if (ReadStreamRow()) {
          FStreamAhead = true;
        } else {
          FStreamEnded = true;
        }
      }
      FBOF = true;
      FEOF = !FStreamAhead;
      return;
    }
    DrainResultStream();
  }
  TCursorReadScope scope(*this);
  SetToFirstKey();
  RefreshCurrentRecord(kPreferForward);
  VerifyCurrentRecord(kPreferForward);
  MoveBy(-1);
  RefreshCurrentRecord(kPreferBackward);
  VerifyCurrentRecord(kPreferBackward);
}

void TDataCursor::SetToEnd() {
  if (IsRemote()) {
    TCursorRequest request(*this, REQUEST_SETTOEND);
    request.Exchange();
    request.UnpackCursorInfo();
    return;
  }
  TCursorReadScope scope(*this);
  SetToLastKey();
  RefreshCurrentRecord(kPreferBackward);
  VerifyCurrentRecord(kPreferBackward);
  MoveBy(1);
  RefreshCurrentRecord(kPreferForward);
  VerifyCurrentRecord(kPreferForward);
}

bool TDataCursor::SetToRecordNumber(std::int32_t Value) {
  if (IsRemote()) {
    // Success is the record number the server reports back, not the
    // request's completion, so a failed positioning shows.
    TCursorRequest request(*this, REQUEST_SETTORECNO);
    request.PackInt32(Value);
    request.Exchange();
    request.UnpackCursorInfo();
    return GetRecordNumber() == Value;
  }
  TCursorReadScope scope(*this);
  SetToSequenceNumber(Value);
  RefreshCurrentRecord(kPreferForward);
  VerifyCurrentRecord(kPreferForward);
  return GetRecordNumber() == Value;
}

void TDataCursor::CheckError(std::uint16_t ErrorCode, std::string_view ErrorMsg) const {
  if (ErrorCode == 0) return;
  TErrorNames names = Names();
  names.Message = std::string(ErrorMsg);
  if (TRemoteClient* client = IsRemote() ? DataSession().RemoteClient() : nullptr) {
    names.RemoteName = client->Host().empty() ? client->Address() : client->Host();
  }
  DataSession().Engine().RaiseError(ErrorCode, names);
}

// --- Read-ahead ----------------------------------------------------------------------

std::int32_t TDataCursor::CountConsecutiveKeys(std::int32_t Limit, std::uint8_t Direction) const {
  TPage& page = *FCurrentPage;
  const std::int32_t keys = page.NumberOfKeys();
  std::int32_t k = FCurKeyCounter;
  if (k < 1 || k > keys) return 1;
  std::int32_t count = 1;
  std::int32_t number = page.GetRecordNumber(k);
  const std::int32_t step = Direction == kPreferBackward ? -1 : 1;
  const std::int32_t first = k;
  for (k += step; k >= 1 && k <= keys && count < Limit; k += step) {
    const std::int32_t next = page.GetRecordNumber(k);
    if (next != number + step) break;
    number = next;
    ++count;
  }
  // Records past the range's end would be read for nothing (a short range
  // over a large table evicts as many blocks as it reads): the keys are in
  // order, so the last one inside is found by halving.
  if (count > 1 && FRangeInEffect) {
    const auto outside = [&](std::int32_t Counted) {
      const std::uint8_t* key = page.GetKey(first + step * (Counted - 1));
      return step > 0 ? KeyAboveRange(key) : KeyBelowRange(key);
    };
    if (outside(count)) {
      std::int32_t inside = 1;  // the current key is inside
      while (count - inside > 1) {
        const std::int32_t middle = inside + (count - inside) / 2;
        if (outside(middle))
          count = middle;
        else
          inside = middle;
      }
      count = inside;
    }
  }
  return count;
}

namespace {

// The records from N on (stepping Step) whose bit is Selected, in a row,
// at most Most of them: Most stays within the bitmap's records (past them
// every bit reads as 0).
std::int32_t RunOfBits(const TRecordsBitmap& Bitmap, std::int32_t N, std::int32_t Step,
                       bool Selected, std::int32_t Most) {
  std::int32_t count = 0;
  while (count < Most) {
    const auto i = static_cast<std::uint32_t>(N - 1);
    std::uint32_t word = Bitmap.GetWord(static_cast<std::int32_t>(i / 32));
    if (!Selected) word = ~word;
    const std::uint32_t bit = i % 32;
    // The bits shifted in are 0: the run found never passes the word.
    const std::int32_t available = Step > 0 ? 32 - std::int32_t(bit) : std::int32_t(bit) + 1;
    const std::int32_t run =
        Step > 0 ? std::countr_one(word >> bit) : std::countl_one(word << (31 - bit));
    const std::int32_t take = std::min(run, Most - count);
    count += take;
    N += Step * take;
    if (run < available) break;
  }
  return count;
}

}  // namespace

void SetRecordOrderBitsByWord(bool On) {
  SetFastPath(TFastPath::RecordOrderBitsByWord, On);
}

bool RecordOrderBitsByWord() {
  return FastPathOn(TFastPath::RecordOrderBitsByWord);
}

std::int32_t PhysicalReadAheadCount(const TRecordsBitmap& Visible, std::int32_t Current,
                                    std::int32_t Limit, std::int32_t Step, std::int32_t WidestGap) {
  const std::int32_t bits = Visible.NumOfBits();
  const std::int32_t gapLimit = std::min(Limit / 4 + 2, std::max(WidestGap, 0));
  std::int32_t count = 1;
  std::int32_t number = Current + Step;
  if (RecordOrderBitsByWord()) {
    // The records left that way, this one included.
    const auto room = [&] { return Step > 0 ? bits - number + 1 : number; };
    while (count < Limit && number >= 1 && number <= bits) {
      const std::int32_t visible =
          RunOfBits(Visible, number, Step, true, std::min(Limit - count, room()));
      if (visible > 0) {
        count += visible;
        number += Step * visible;
        continue;
      }
      const std::int32_t gap =
          RunOfBits(Visible, number, Step, false, std::min(gapLimit + 1, room()));
      number += Step * gap;
      if (gap > gapLimit || number < 1 || number > bits) break;
      count += gap;
      if (count >= Limit) break;
    }
    return std::min(count, Limit);
  }
  while (count < Limit && number >= 1 && number <= bits) {
    if (Visible.IsBitSet(number)) {
      ++count;
      number += Step;
      continue;
    }
    // A short gap is read through when a visible record follows it.
    std::int32_t gap = 0;
    while (number >= 1 && number <= bits && !Visible.IsBitSet(number) && gap <= gapLimit) {
      ++gap;
      number += Step;
    }
    if (gap > gapLimit || number < 1 || number > bits) break;
    count += gap;
    if (count >= Limit) break;
  }
  return std::min(count, Limit);
}

void GatherVisibleRecords(const TRecordsBitmap& Visible, std::int32_t After, std::int32_t Used,
                          std::size_t Most, std::vector<std::int32_t>& Numbers) {
  std::int32_t number = std::max(After, 0);
  if (!RecordOrderBitsByWord()) {
    while (Numbers.size() < Most && Visible.GetNextBitsSet(number, 1) && number <= Used)
      Numbers.push_back(number);
    return;
  }
  const std::int32_t last = std::min(Used, Visible.NumOfBits());
  // The bit of the next record to look at (the one after After).
  std::int64_t bit = number;
  while (Numbers.size() < Most && bit < last) {
    const auto w = static_cast<std::int32_t>(bit / 32);
    std::uint32_t word = Visible.GetWord(w) & (~0u << (bit % 32));
    if (word == 0) {
      // Past an empty word the bitmap finds the next selected record
      // itself: a sparse one skips its empty stretch at once, where a walk
      // word by word would cost the whole table on a short view.
      std::int32_t next = static_cast<std::int32_t>(std::min<std::int64_t>(
          std::int64_t{w} * 32 + 32, last));
      if (!Visible.GetNextBitsSet(next, 1) || next > last) return;
      bit = next - 1;
      continue;
    }
    for (; word != 0 && Numbers.size() < Most; word &= word - 1) {
      const std::int64_t n = std::int64_t{w} * 32 + std::countr_zero(word) + 1;
      if (n > last) return;
      Numbers.push_back(static_cast<std::int32_t>(n));
    }
    bit = std::int64_t{w} * 32 + 32;
  }
}

std::int32_t TDataCursor::CountPhysicalReadAhead(std::int32_t Limit, std::uint8_t Direction) const {
  // A gap wider than a small read's bytes costs more to read through than
  // a read of its own past it: a sparse view would read the whole table.
  std::int32_t widest = INT32_MAX;
  if (FastPathOn(TFastPath::ReadAheadGapsBounded)) {
    const std::int64_t length = std::max<std::int64_t>(Table().DataFile().RecordLength(), 1);
    widest =
        static_cast<std::int32_t>(std::max<std::int64_t>(TBufferedFile::kGapBytes / length, 2));
  }
  return PhysicalReadAheadCount(FFilterBitmap, FCurRecordNumber, Limit,
                                Direction == kPreferBackward ? -1 : 1, widest);
}

std::int32_t TDataCursor::GetReadAheadCount(std::int32_t ReadAheadBuffers, std::uint8_t Direction) {
  const std::int32_t limit = std::max(ReadAheadBuffers, 1);
  std::int32_t count = 1;
  if (FPositioningAtOpen && OpenReadsOneRecord()) {
    // The open's own positioning: what the cursor reads next is the
    // caller's to say.
  } else if (FScanBitmap != nullptr && Direction == kDirectionForward) {
    // A record scan reads on through the records of its set.
    count = ScanReadAheadCount(limit);
  } else if (FIsOpen && FCurrentPage && !IsRemote()) {
    if (NavigatesRecordOrder()) {
      count = CountPhysicalReadAhead(limit, Direction);
    } else {
      count = CountConsecutiveKeys(limit, Direction);
      // Along an index the window grows with the walk: a seek reads its
      // own record, then each step may read twice as far as the last, so
      // a join's seek reading the few records of one key does not read
      // the leaf's whole run, while a long walk soon reads full windows.
      if (IndexReadAheadRamps()) {
        const std::int64_t reach = std::int64_t{1} << std::min<std::int64_t>(FWalkSteps, 30);
        count = static_cast<std::int32_t>(std::min<std::int64_t>(count, reach));
      }
    }
  }
  // Backward never before the first record.
  if (Direction == kPreferBackward && FCurRecordNumber > 0) {
    count = std::min(count, FCurRecordNumber);
  }
  count = std::clamp(count, 1, limit);
  ++FTotalReadAheads;
  FTotalSizeReadAheads += count;
  return count;
}

void TDataCursor::GetReadAheadRecords(std::int32_t Limit, std::uint8_t Direction,
                                      std::vector<std::int32_t>& Numbers) {
  Numbers.clear();
  // Physical order and scans read consecutive records already.
  if (!FStepping || !FIsOpen || !FCurrentPage || IsRemote() || NavigatesRecordOrder() ||
      FScanBitmap != nullptr) {
    return;
  }
  TPage& page = *FCurrentPage;
  const std::int32_t keys = page.NumberOfKeys();
  std::int32_t k = FCurKeyCounter;
  if (k < 1 || k > keys || page.GetRecordNumber(k) != FCurRecordNumber) return;
  const bool forward = Direction != kPreferBackward;
  const bool filtered = IndexFiltersActive();
  // The same ramp as consecutive keys: a short walk (a TOP of a few rows)
  // asks for the few records it reads, not the leaf's whole run, each of
  // which may bring its chunk of the file.
  if (IndexReadAheadRamps()) {
    const std::int64_t reach = std::int64_t{1} << std::min<std::int64_t>(FWalkSteps, 30);
    Limit = static_cast<std::int32_t>(std::min<std::int64_t>(Limit, reach));
  }
  Numbers.push_back(FCurRecordNumber);
  for (k += forward ? 1 : -1; k >= 1 && k <= keys && std::ssize(Numbers) < Limit;
       k += forward ? 1 : -1) {
    const std::uint8_t* key = page.GetKey(k);
    if (forward ? KeyAboveRange(key) : KeyBelowRange(key)) break;
    const std::int32_t number = page.GetRecordNumber(k);
    if (!filtered || FFilterBitmap.IsBitSet(number)) Numbers.push_back(number);
  }
}

}  // namespace vortaq
