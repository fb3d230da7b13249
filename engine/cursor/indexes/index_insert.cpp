// Putting a key into the current index's tree: one descent that raises the
// lower-key counts on its path, the insert into the leaf, and splits that
// run upward, making a new root when the old one splits. The callers test
// uniqueness first (IsDuplicateKey) and hold the table write lock.
// Deferred keys (appends of an SQL result) are put in at their end,
// index by index in key order (index_bulk.cpp); keys left out are put in
// the same way, taken from the records, once an index is selected.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/with_cleanup.h"
#include "cursor/indexes/indexes.h"
#include "page_entries.h"
#include "page_holder.h"

namespace vortaq {

// Puts keys into the index trees, at once or gathered first. InsertKeyIntoTree descends and
// records position and parent per level; InsertKeyIntoPage then inserts, splits an overflowing
// page and calls itself on the parent, while UpdateParentKey carries a changed first key upward.
// Gathered keys wait in FDeferredKeys, one list per index slot, between BeginDeferredKeys and
// EndDeferredKeys. After LeaveOutKeys returns true no keys are kept at all; NoteLeftOutOrder
// watches whether the records arrive in primary key order, and DeferLeftOutKeys later builds the
// lists from the stored records.
void TDataCursor::BeginDeferredKeys() {
  RequireLocal();
  FDeferredKeys.assign(kIndexSlots, {});
  FDeferredSlots.assign(kIndexSlots, true);
  FDeferredUniqueKeys.clear();
  FDeferKeys = true;
}

void TDataCursor::EndDeferredKeys() {
  // Left-out keys whose records came in primary key order stay left out, and the call then usually
  // ends at the next test. Otherwise DeferLeftOutKeys turns deferring on and the lists it fills
  // are written below.
  if (FKeysLeftOut && !FLeftOutInOrder) DeferLeftOutKeys();
  if (!FDeferKeys) return;
  FDeferKeys = false;
  const bool inTransaction = InTransaction();
  if (!inTransaction) WriteLockTable();
  const auto cleanup = [&] {
    FDeferredKeys.clear();
    FDeferredUniqueKeys.clear();
    if (!inTransaction) WriteUnlockTable();
  };
  WithCleanup(
      [&] {
        AddDeferredKeys();
        // Flushed inside the body, so the pages are written before the cleanup lets the write lock
        // go.
        FlushBuffers(false, false, false, true, false);
      },
      cleanup);
}

bool TDataCursor::LeaveOutKeys() {
  RequireLocal();
  FPrimaryInRecordOrder = false;
  if (FKeysLeftOut) return true;
  // With no freed slot every append takes the next record number, so the
  // record order is the order of the appends.
  if (TotalRecordCount() != 0 || PhysicalRecordsUsed() != 0 || FDeferKeys) return false;
  // A range kept on the cursor is one of keys.
  if (FRangeInEffect) return false;
  // The trees hold no keys from here on, so the cursor must be in physical order. SelectIndex adds
  // the left-out keys as soon as another index is asked for.
  SelectIndex(kPhysicalOrderIndexPos);
  FKeysLeftOut = true;
  FLeftOutInOrder = true;
  FLeftOutHasLast = false;
  FLeftOutKeyAt = 0;
  FLeftOutIndexLoaded = false;
  // The automatic primary index's key compares as the record ID does.
  const TIndexDefinition& primary = *Table().GetIndexDefinition(kPrimaryIndexSlot);
  FLeftOutByRecordID = primary.KeyFieldCount == 1 &&
                       GetKeyField(primary.KeyFields, 0) == kRecordIDFieldNum &&
                       primary.KeyDescending == 0 && primary.KeyDescendingFields.Descending[0] == 0;
  return true;
}

// Compares each record with the one before it by primary key. Equal keys count as in order: IDs 5,
// 7, 7 keep the flag, a following 6 clears it, and from then on the method returns at once.
void TDataCursor::NoteLeftOutOrder(const std::uint8_t* Record) {
  if (!FLeftOutInOrder) return;
  if (FLeftOutByRecordID) {
    const std::int32_t id = GetRecordID(Record);
    if (FLeftOutHasLast && id < FLeftOutLastID) FLeftOutInOrder = false;
    FLeftOutLastID = id;
    FLeftOutHasLast = true;
    return;
  }
  // The primary definition is loaded once and parked in FLeftOutIndex, then the cursor's own is
  // loaded again. Later records only swap the two instead of loading.
  if (!FLeftOutIndexLoaded) {
    const std::uint8_t indexPos = FIndexPos;
    FIndexPos = kPrimaryIndexSlot;
    LoadIndexDefinition();
    FLeftOutIndex = {};
    SwapLoadedIndex(FLeftOutIndex);
    FIndexPos = indexPos;
    LoadIndexDefinition();
    FLeftOutIndexLoaded = true;
  }
  // Two key buffers, made only for keys that are not the record ID.
  if (FLeftOutLastKey.size() < 2 * kKeyBufferSize) FLeftOutLastKey.assign(2 * kKeyBufferSize, 0);
  // The new key goes into the half that held the one before last.
  const std::size_t next = kKeyBufferSize - FLeftOutKeyAt;
  // The offset flips between 0 and kKeyBufferSize, so the last key survives while the new one is
  // built. Both pointers are taken after the assign above, which can move the buffer.
  std::uint8_t* key = FLeftOutLastKey.data() + next;
  const std::uint8_t* last = FLeftOutLastKey.data() + FLeftOutKeyAt;
  SwapLoadedIndex(FLeftOutIndex);
  WithCleanup(
      [&] {
        GetKeyValues(Record, key);
        if (FLeftOutHasLast && CompareKeys(key, last, FKeySize) < 0) FLeftOutInOrder = false;
      },
      [&] { SwapLoadedIndex(FLeftOutIndex); });
  // Reached only when the key was built and compared; after an error the offset still points to
  // the previous key.
  FLeftOutKeyAt = next;
  FLeftOutHasLast = true;
}

// Its own inverse: a second call with the same argument puts everything back. It must cover each
// field LoadIndexDefinition sets. The field count and the definitions have to move together,
// because LoadIndexDefinition clears only the first FKeyFieldCount definitions and relies on the
// rest being null.
void TDataCursor::SwapLoadedIndex(TLoadedIndex& Index) {
  std::swap(FIndexName, Index.IndexName);
  std::swap(FIndexPos, Index.IndexPos);
  std::swap(FKeySize, Index.KeySize);
  std::swap(FKeyFieldCount, Index.KeyFieldCount);
  std::swap(FKeyFields, Index.KeyFields);
  std::swap(FKeyCompressionType, Index.KeyCompressionType);
  std::swap(FKeyDescending, Index.KeyDescending);
  std::swap(FKeyUnique, Index.KeyUnique);
  std::swap(FKeyCaseInsensitive, Index.KeyCaseInsensitive);
  std::swap(FKeyDescendingFields, Index.KeyDescendingFields);
  std::swap(FNoKeyStatistics, Index.NoKeyStatistics);
  std::swap(FKeyFieldDefinitions, Index.KeyFieldDefinitions);
}

// Builds the keys of all indexes from the stored records and leaves them in FDeferredKeys with
// FDeferKeys on; the trees are not touched until EndDeferredKeys runs.
void TDataCursor::DeferLeftOutKeys() {
  if (!FKeysLeftOut) return;
  // Cleared first: the keys are made under the indexes they go to.
  FKeysLeftOut = false;
  FLeftOutLastKey.clear();
  const std::uint8_t indexPos = FIndexPos;
  const bool inTransaction = InTransaction();
  if (!inTransaction) ReadLockTable();
  BeginDeferredKeys();
  bool gathered = false;
  const auto cleanup = [&] {
    // A failure part way drops the incomplete lists and ends deferring, so that no index is filled
    // with only some of its keys.
    if (!gathered) {
      FDeferKeys = false;
      FDeferredKeys.clear();
    }
    ReloadIndex(indexPos);
    if (!inTransaction) ReadUnlockTable();
  };
  WithCleanup(
      [&] {
        const std::uint8_t indexCount = Table().IndexCount();
        const std::int32_t used = PhysicalRecordsUsed();
        std::vector<std::uint8_t> image;
        std::array<std::uint8_t, kKeyBufferSize> key{};
        // With no further index the inner loop runs once per record, for slot 0 alone, so the
        // definition is loaded here once and not for every record.
        if (indexCount == 0) ReloadIndex(kPrimaryIndexSlot);
        for (std::int32_t number = 1; number <= used; ++number) {
          ReadStoredRecord(number, image);
          if (GetRecordStatus(image.data()) != kRecordInUse) continue;
          const auto* bytes = reinterpret_cast<const std::uint8_t*>(&number);
          for (std::uint8_t pos = 0; pos <= indexCount; ++pos) {
            if (indexCount != 0) ReloadIndex(pos);
            GetKeyValues(image.data(), key.data());
            std::vector<std::uint8_t>& kept = FDeferredKeys[pos];
            // An entry is the key followed by the four bytes of its record number: a key size of
            // 10 gives entries of 14 bytes. The shared key buffer carries nothing over, as
            // GetKeyValues zeroes FKeySize bytes first.
            kept.insert(kept.end(), key.data(), key.data() + FKeySize);
            kept.insert(kept.end(), bytes, bytes + sizeof number);
          }
        }
        gathered = true;
      },
      cleanup);
}

void TDataCursor::AddLeftOutKeys() {
  if (!FKeysLeftOut) return;
  DeferLeftOutKeys();
  // FKeysLeftOut is already false here, so EndDeferredKeys does not gather again and goes straight
  // to writing the lists.
  EndDeferredKeys();
}

void TDataCursor::AddKey(const std::uint8_t* Key, std::int32_t RecordNumber) {
  RequireLocal();
  InsertKeyIntoTree(Key, RecordNumber);
}

void TDataCursor::InsertKeyIntoTree(const std::uint8_t* Key, std::int32_t RecordNumber) {
  RequireLocal();
  TDataTable& table = Table();
  const std::int32_t root = GetRootPageNumber();
  if (root == 0) {
    TIndexPageHolder page(table, AllocatePage());
    page->SetPageType(kRootLeafPage);
    std::int32_t k = 0;
    // InsertKey puts the key after position k and moves k to the new entry, so 0 goes in and 1
    // comes out.
    page->InsertKey(Key, k);
    page->SetRecordNumber(k, RecordNumber);
    page->AdjustCompressedSize(k, true);
    SetRootPageNumber(page->Number());
    return;
  }
  FCurIndexLevel = 1;
  ClearLevelKeyCounters();
  ClearParentPages();
  TIndexPageHolder page(table, FetchPage(root));
  if (page->PageType() != kRootPage && page->PageType() != kRootLeafPage) IndexCorrupt();
  for (;;) {
    if (page->NumberOfKeys() == 0) IndexCorrupt();
    std::int32_t k = 0;
    SearchInsertPosition(*page, Key, k);
    SetLevelKeyCounter(k);
    if (IsLeafPage(page->PageType())) break;
    if (!IsBranchPage(page->PageType())) IndexCorrupt();
    // A key below the first entry gives k = 0 and still belongs in the first child. With entries
    // 10 and 20, key 5 follows entry 1, whose key UpdateParentKey later lowers to 5.
    const std::int32_t entry = std::max(k, 1);
    page->IncLowerKeyCount(entry);
    const std::int32_t child = page->GetRecordNumber(entry);
    IncIndexLevel();
    SetParentPageNumber(page->Number());
    page.Reset(FetchPage(child));
    // Below the root only plain branches and leaves.
    if (page->PageType() != kBranchPage && page->PageType() != kLeafPage) IndexCorrupt();
  }
  InsertKeyIntoPage(*page, Key, 0, RecordNumber);
}

// Inserts after the position recorded for the current level and lets the page overflow for a
// moment; only then is it split. LowerKeyCount is 0 for a leaf entry, and the total of the new
// page when a split calls this for the parent.
void TDataCursor::InsertKeyIntoPage(TPage& Page, const std::uint8_t* Key,
                                    std::int32_t LowerKeyCount, std::int32_t Reference) {
  TDataTable& table = Table();
  std::int32_t k = GetLevelKeyCounter();
  Page.InsertKey(Key, k);
  SetLevelKeyCounter(k);
  Page.SetRecordNumber(k, Reference);
  Page.SetLowerKeyCount(k, LowerKeyCount);
  Page.AdjustCompressedSize(k, true);
  UpdateParentKey(Page, Page.GetKey(k));
  if (!Page.PageDataOverflowed()) return;

  // Read before the split, because SplitPage turns a root type into a plain one.
  const std::uint8_t type = Page.PageType();
  TIndexPageHolder newPage(table, AllocatePage());
  SplitPage(Page, *newPage);
  if (type == kRootPage || type == kRootLeafPage) {
    if (FCurIndexLevel != 1) RaiseError(VORTAQ_TABLEFULL);
    // The old root keeps its page number and becomes the left child of a new root with two
    // entries, so the tree grows by one level at the top.
    TIndexPageHolder root(table, AllocatePage());
    root->SetPageType(kRootPage);
    std::int32_t r = 0;
    root->InsertKey(Page.GetKey(1), r);
    root->SetRecordNumber(r, Page.Number());
    root->SetLowerKeyCount(r, Page.TotalLowerKeyCount());
    root->InsertKey(newPage->GetKey(1), r);
    root->SetRecordNumber(r, newPage->Number());
    root->SetLowerKeyCount(r, newPage->TotalLowerKeyCount());
    root->AdjustCompressedSize(r, true);
    SetLevelKeyCounter(2);
    SetRootPageNumber(root->Number());
    return;
  }
  const std::int32_t parentNumber = GetParentPageNumber();
  if (parentNumber == 0) IndexCorrupt();
  TIndexPageHolder parent(table, FetchPage(parentNumber));
  const std::uint8_t level = FCurIndexLevel;
  DecIndexLevel();
  const std::int32_t c = std::max(GetLevelKeyCounter(), 1);
  SetLevelKeyCounter(c);
  // The descent already counted the new key here, so the split only divides that count: 101
  // becomes 51 for this page and 50 for the new one. Counts further up stay right.
  parent->SetLowerKeyCount(c, Page.TotalLowerKeyCount());
  // The new entry lands right after c. If the parent overflows in turn, the same steps repeat one
  // level up, at most to the root.
  InsertKeyIntoPage(*parent, newPage->GetKey(1), newPage->TotalLowerKeyCount(), newPage->Number());
  FCurIndexLevel = level;
}

// Moves the upper n / 2 entries to NewPage and links it in as the right neighbour: of 101 entries
// 51 stay and 50 move. The parent is left to the caller.
void TDataCursor::SplitPage(TPage& FullPage, TPage& NewPage) {
  const std::int32_t n = FullPage.NumberOfKeys();
  const std::uint8_t type = IsBranchPage(FullPage.PageType()) ? kBranchPage : kLeafPage;
  FullPage.SetPageType(type);
  NewPage.SetPageType(type);
  // The old page keeps the larger half.
  ShiftEntriesRight(FullPage, NewPage, n / 2);

  const std::int32_t right = FullPage.RightNumber();
  if (right != 0) {
    TIndexPageHolder sibling(Table(), FetchPage(right));
    sibling->SetLeftNumber(NewPage.Number());
  }
  NewPage.SetRightNumber(right);
  NewPage.SetLeftNumber(FullPage.Number());
  FullPage.SetRightNumber(NewPage.Number());

  FullPage.CalculateCompressedSize();
  // Entry 1 no longer follows the entry it had before it, so its packed size is adjusted before
  // the page total is calculated.
  NewPage.AdjustCompressedSize(1, true);
  NewPage.CalculateCompressedSize();
  if (IsCompressedLeaf(NewPage.Keys(), type)) {
    // Compressed halves of unequal packed size: move entries one at a time
    // until both fit.
    const std::int32_t area = Table().IndexPageSize() - kPageHeaderSize;
    while (FullPage.CompressedSize() > area && FullPage.NumberOfKeys() > 1) {
      ShiftEntriesRight(FullPage, NewPage, 1);
      NewPage.AdjustCompressedSize(1, true);
      NewPage.CalculateCompressedSize();
      FullPage.CalculateCompressedSize();
    }
    // Entries go back only while the old page still fits, so the two loops cannot pass the same
    // entry to and fro for ever. Each loop leaves the page it takes from at least one key.
    while (NewPage.CompressedSize() > area && NewPage.NumberOfKeys() > 1 &&
           FullPage.CompressedSize() <= area) {
      ShiftEntriesLeft(FullPage, NewPage, 1);
      FullPage.AdjustCompressedSize(FullPage.NumberOfKeys(), true);
      FullPage.CalculateCompressedSize();
      NewPage.AdjustCompressedSize(1, true);
      NewPage.CalculateCompressedSize();
    }
  }
  if (FullPage.PageDataOverflowed() || NewPage.PageDataOverflowed()) IndexCorrupt();
}

// Copies a page's new first key into its parent entry and climbs on while that entry is itself the
// first. With position 1 in the leaf and 3 in the parent, entry 3 is rewritten and the climb ends
// there. Deletes use it as well.
void TDataCursor::UpdateParentKey(TPage& Page, const std::uint8_t* Key) {
  if (GetParentPageNumber() == 0 || GetLevelKeyCounter() != 1) return;
  TIndexPageHolder parent(Table(), FetchPage(GetParentPageNumber()));
  const std::uint8_t level = FCurIndexLevel;
  DecIndexLevel();
  // A recorded 0 means the descent went below the first entry, which is entry 1. It is stored as 1
  // so that the next call does not stop the climb.
  if (GetLevelKeyCounter() == 0) SetLevelKeyCounter(1);
  parent->UpdateKey(Key, GetLevelKeyCounter());
  UpdateParentKey(*parent, Key);
  FCurIndexLevel = level;
  (void)Page;
}

}  // namespace vortaq
