// Taking a key out of the current index's tree: one descent that lowers the
// lower-key counts on its path, the delete from the leaf, and the upkeep
// above it. Leaves are never rebalanced: a leaf goes only when its last key
// goes. A branch page below half its capacity merges with or balances
// against a sibling under the same parent; a root branch with one entry
// hands the root to its child. Callers hold the table write lock.
#include "cursor/indexes/indexes.h"
#include "page_entries.h"
#include "page_holder.h"

namespace vortaq {

// Removes and replaces keys, with the position and the parent page number of each level kept on
// the cursor. DeleteKeyFromTree records them on the way down while it moves FCurIndexLevel;
// DeleteKeyFromPage and UpdateParentKey read them on the way up, so nothing may reset them in
// between. When a page goes, DeleteKeyFromPage calls itself on the parent to take out that page's
// entry, and it puts FCurIndexLevel back afterwards. RemoveKey and ReplaceKey look the key up
// first, because the descent lowers counts before it reaches the leaf.
void TDataCursor::RemoveKey(const std::uint8_t* Key) {
  RequireLocal();
  if (!KeyExists(Key)) IndexCorrupt();
  DeleteKeyFromTree(Key);
}

void TDataCursor::ReplaceKey(const std::uint8_t* OldKey, const std::uint8_t* NewKey,
                             std::int32_t RecordNumber) {
  RequireLocal();
  if (!KeyExists(OldKey)) IndexCorrupt();
  DeleteKeyFromTree(OldKey);
  // The insert reads the root number afresh: if OldKey was the only key, the delete left it 0 and
  // the insert starts a new root leaf.
  InsertKeyIntoTree(NewKey, RecordNumber);
}

void TDataCursor::DeleteKeyFromTree(const std::uint8_t* Key) {
  RequireLocal();
  const std::int32_t root = GetRootPageNumber();
  if (root == 0) IndexCorrupt();
  FCurIndexLevel = 1;
  ClearLevelKeyCounters();
  ClearParentPages();
  TIndexPageHolder page(Table(), FetchPage(root));
  if (page->PageType() != kRootPage && page->PageType() != kRootLeafPage) IndexCorrupt();
  for (;;) {
    std::int32_t k = 0;
    SearchDeletePosition(*page, Key, k);
    SetLevelKeyCounter(k);
    if (IsLeafPage(page->PageType())) break;
    if (!IsBranchPage(page->PageType())) IndexCorrupt();
    page->DecLowerKeyCount(k);
    const std::int32_t child = page->GetRecordNumber(k);
    IncIndexLevel();
    // Set after the step down, so the number belongs to the child's level. Level 1 keeps 0, which
    // is how DeleteKeyFromPage recognises the root.
    SetParentPageNumber(page->Number());
    page.Reset(FetchPage(child));
    if (page->PageType() != kBranchPage && page->PageType() != kLeafPage) IndexCorrupt();
  }
  DeleteKeyFromPage(*page);
}

void TDataCursor::DeleteKeyFromPage(TPage& Page) {
  TDataTable& table = Table();
  std::int32_t k = GetLevelKeyCounter();
  // The size is adjusted while entry k is still on the page; an insert does it after the entry is
  // there.
  Page.AdjustCompressedSize(k, false);
  Page.DeleteKey(k);
  SetLevelKeyCounter(k);
  // Has an effect only at position 1, where the page has a new first key that the parent entry
  // must repeat.
  if (Page.NumberOfKeys() > 0) UpdateParentKey(Page, Page.GetKey(k));

  const std::int32_t parentNumber = GetParentPageNumber();
  if (Page.NumberOfKeys() == 0) {
    // An empty page leaves the tree: an empty branch page can only come of
    // an underfull page that had no sibling to merge with.
    const std::int32_t left = Page.LeftNumber();
    const std::int32_t right = Page.RightNumber();
    if (parentNumber == 0) {
      Page.SetLeftNumber(0);
      Page.SetRightNumber(0);
      DeallocatePage(&Page);
      SetRootPageNumber(0);
      return;
    }
    TIndexPageHolder parent(table, FetchPage(parentNumber));
    // One level up, the level counter names the parent entry the descent followed. That is the
    // entry the call on the parent deletes.
    const std::uint8_t level = FCurIndexLevel;
    DecIndexLevel();
    if (right != 0) {
      TIndexPageHolder sibling(table, FetchPage(right));
      sibling->SetLeftNumber(left);
    }
    if (left != 0) {
      TIndexPageHolder sibling(table, FetchPage(left));
      sibling->SetRightNumber(right);
    }
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
    DeallocatePage(&Page);
    DeleteKeyFromPage(*parent);
    FCurIndexLevel = level;
    return;
  }
  if (!IsBranchPage(Page.PageType())) return;

  if (parentNumber == 0) {
    // The root: one entry left hands the root to that child.
    if (Page.NumberOfKeys() != 1) return;
    // The child loses its sibling links and takes a root type, since both descents refuse a root
    // page of any other type.
    TIndexPageHolder child(table, FetchPage(Page.GetRecordNumber(1)));
    child->SetPageType(IsLeafPage(child->PageType()) ? kRootLeafPage : kRootPage);
    child->SetLeftNumber(0);
    child->SetRightNumber(0);
    SetRootPageNumber(child->Number());
    DeallocatePage(&Page);
    return;
  }
  const std::int32_t maximum = Page.MaximumKeys();
  // With a maximum of 10, a page of 5 entries stays as it is and one of 4 goes on to merge or
  // balance.
  if (Page.NumberOfKeys() >= maximum / 2) return;

  TIndexPageHolder parent(table, FetchPage(parentNumber));
  const std::uint8_t level = FCurIndexLevel;
  DecIndexLevel();
  const std::int32_t c = GetLevelKeyCounter();
  // An only child has no sibling under its parent; it stays underfull.
  if (parent->NumberOfKeys() > 1) {
    // The first entry has no left neighbour under this parent, so it pairs with the right one; all
    // others pair with the left. The page link and the parent entry must name the same sibling.
    if (c == 1) {
      const std::int32_t right = Page.RightNumber();
      if (right == 0 || parent->GetRecordNumber(c + 1) != right) IndexCorrupt();
      TIndexPageHolder sibling(table, FetchPage(right));
      if (!IsBranchPage(sibling->PageType()) || sibling->NumberOfKeys() > maximum) IndexCorrupt();
      // With a maximum of 10, 4 and 5 entries merge into 9, while 4 and 6 are balanced. A merged
      // page thus keeps room for at least one more entry.
      if (Page.NumberOfKeys() + sibling->NumberOfKeys() < maximum) {
        MergeIntoRight(Page, *sibling);
        DeallocatePage(&Page);
        // The sibling now starts with this page's first key. Its entry is corrected before the
        // delete below, which takes out entry c and moves the later ones down.
        parent->UpdateKey(sibling->GetKey(1), c + 1);
        parent->SetLowerKeyCount(c + 1, sibling->TotalLowerKeyCount());
        DeleteKeyFromPage(*parent);
      } else {
        BalanceWithRight(Page, *sibling);
        parent->SetLowerKeyCount(c, Page.TotalLowerKeyCount());
        parent->UpdateKey(sibling->GetKey(1), c + 1);
        parent->SetLowerKeyCount(c + 1, sibling->TotalLowerKeyCount());
      }
    } else {
      const std::int32_t left = Page.LeftNumber();
      if (left == 0 || parent->GetRecordNumber(c - 1) != left) IndexCorrupt();
      TIndexPageHolder sibling(table, FetchPage(left));
      if (!IsBranchPage(sibling->PageType()) || sibling->NumberOfKeys() > maximum) IndexCorrupt();
      if (Page.NumberOfKeys() + sibling->NumberOfKeys() < maximum) {
        MergeIntoLeft(Page, *sibling);
        DeallocatePage(&Page);
        // The left page keeps its first key, so only its count changes. The parent's total stays
        // the same, and no count higher up needs a correction.
        parent->SetLowerKeyCount(c - 1, sibling->TotalLowerKeyCount());
        DeleteKeyFromPage(*parent);
      } else {
        BalanceWithLeft(Page, *sibling);
        // Entries arrived at the front of this page. As c is above 1 here, the parent's own first
        // key is untouched and nothing has to climb further.
        parent->UpdateKey(Page.GetKey(1), c);
        parent->SetLowerKeyCount(c, Page.TotalLowerKeyCount());
        parent->SetLowerKeyCount(c - 1, sibling->TotalLowerKeyCount());
      }
    }
  }
  FCurIndexLevel = level;
}

void TDataCursor::MergeIntoLeft(TPage& Page, TPage& Left) {
  ShiftEntriesLeft(Left, Page, Page.NumberOfKeys());
  const std::int32_t right = Page.RightNumber();
  Left.SetRightNumber(right);
  if (right != 0) {
    TIndexPageHolder sibling(Table(), FetchPage(right));
    sibling->SetLeftNumber(Left.Number());
  }
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Left.CalculateCompressedSize();
  Page.CalculateCompressedSize();
}

void TDataCursor::MergeIntoRight(TPage& Page, TPage& Right) {
  ShiftEntriesRight(Page, Right, Page.NumberOfKeys());
  const std::int32_t left = Page.LeftNumber();
  Right.SetLeftNumber(left);
  // A page that is first under its parent can still have a left neighbour, under the parent
  // before; that link must skip the emptied page too.
  if (left != 0) {
    TIndexPageHolder sibling(Table(), FetchPage(left));
    sibling->SetRightNumber(Right.Number());
  }
  Page.SetLeftNumber(0);
  Page.SetRightNumber(0);
  Right.CalculateCompressedSize();
  Page.CalculateCompressedSize();
}

void TDataCursor::BalanceWithLeft(TPage& Page, TPage& Left) {
  const std::int32_t total = Left.NumberOfKeys() + Page.NumberOfKeys();
  // The left page gets the odd entry: with 8 on the left and 3 here, keep is 6, two entries move
  // over and this page ends with 5.
  const std::int32_t keep = total - total / 2;
  if (Left.NumberOfKeys() > keep) {
    ShiftEntriesRight(Left, Page, Left.NumberOfKeys() - keep);
  } else {
    ShiftEntriesLeft(Left, Page, keep - Left.NumberOfKeys());
  }
}

void TDataCursor::BalanceWithRight(TPage& Page, TPage& Right) {
  const std::int32_t total = Page.NumberOfKeys() + Right.NumberOfKeys();
  // Here the right page gets the odd entry: 3 here and 8 on the right give keep 5, so two entries
  // come over and 6 stay.
  const std::int32_t keep = total / 2;
  if (Page.NumberOfKeys() > keep) {
    ShiftEntriesRight(Page, Right, Page.NumberOfKeys() - keep);
  } else {
    ShiftEntriesLeft(Page, Right, keep - Page.NumberOfKeys());
  }
}

}  // namespace vortaq
