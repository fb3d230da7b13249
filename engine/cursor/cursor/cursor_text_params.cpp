// The table's full-text parameters as the cursor loads, changes and writes
// them: the stream of tables/text_index_params.h on the chain of index
// pages whose first page is slot 31's data-root page.
#include <array>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <mutex>

#include "core/engine/data_engine.h"
#include "core/tables/index_page_format.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/indexes/indexes.h"
#include "cursor/tables/text_index_params.h"

namespace vortaq {
namespace {

// The parameters last read from a table's chain, for the next cursor of
// the table to take instead of reading the chain again: one is taken while
// the table's index file is at the content generation it was read at (the
// chain's pages then hold the bytes it was read from: buffered_file.h,
// rule 9; a change of them, this process's or one another's that a change
// test found, makes a new generation) and its chain starts at the same
// page. Generations are unique in the process, so a table made anew at a
// freed one's address never takes that one's.
struct TKeptTextParams {
  const TDataTable* Table = nullptr;
  std::uint64_t Generation = 0;
  std::int32_t Root = 0;
  TLocaleStringList StopWords;
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};
};

constexpr std::size_t kKeptTextParams = 8;
std::mutex gKeptTextParamsLock;
std::array<TKeptTextParams, kKeptTextParams> gKeptTextParamsList;
std::size_t gKeptTextParamsNext = 0;

// Gives a fetched page back on every path.
class TPageHolder {
 public:
  TPageHolder(TDataTable& Table, TPage* Page) : FTable(Table), FPage(Page) {}
  ~TPageHolder() { Release(); }
  TPageHolder(const TPageHolder&) = delete;
  TPageHolder& operator=(const TPageHolder&) = delete;

  TPage* operator->() const { return FPage; }
  TPage* Get() const { return FPage; }
  void Reset(TPage* Page) {
    Release();
    FPage = Page;
  }

 private:
  void Release() {
    if (FPage != nullptr) FTable.PutPage(FPage);
    FPage = nullptr;
  }

  TDataTable& FTable;
  TPage* FPage;
};

// Holds the read lock a page fetch may take on a cache miss until the
// operation ends.
class TReadUnlockGuard {
 public:
  explicit TReadUnlockGuard(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TReadUnlockGuard() {
    try {
      FCursor.ReadUnlockTable();
    } catch (...) {
      // An unlock failure must not replace the operation's own outcome.
    }
  }
  TReadUnlockGuard(const TReadUnlockGuard&) = delete;
  TReadUnlockGuard& operator=(const TReadUnlockGuard&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// The chain as the stream reader sees it, through the table's page cache.
class TCursorTextParamsChain : public TTextParamsChain {
 public:
  TCursorTextParamsChain(TDataCursor& Cursor, TDataTable& Table) : FCursor(Cursor), FTable(Table) {}

  void ReadPage(std::int32_t PageNumber, std::vector<std::uint8_t>& Data, std::uint8_t& PageType,
                std::int32_t& RightNumber) override {
    TPageHolder page(FTable, FCursor.FetchTextParamsPage(PageNumber));
    PageType = page->PageType();
    RightNumber = page->RightNumber();
    const auto size = static_cast<std::size_t>(std::max(page->Size(), 0));
    Data.assign(page->Buffer(), page->Buffer() + size);
  }

 private:
  TDataCursor& FCursor;
  TDataTable& FTable;
};

TPage* TDataCursor::FetchTextParamsPage(std::int32_t PageNumber) {
  TDataTable& table = Table();
  // A link beyond the pages in use would make the cache append a page.
  if (PageNumber < 1 || PageNumber > table.PhysicalPagesUsed()) RaiseError(VORTAQ_INDEXCORRUPT);
  TPage* page = nullptr;
  for (int restarts = 0; !GetTextParamsPage(PageNumber, page); ++restarts) {
    if (restarts >= kMaxRestarts) RaiseError(VORTAQ_INDEXCORRUPT);
  }
  return page;
}

bool TDataCursor::GetTextParamsPage(std::int32_t PageNumber, TPage*& Page) {
  Page = nullptr;
  return Table().GetPage(this, kTextIndexSlot, PageNumber, Page) && Page != nullptr;
}

TPage* TDataCursor::AllocateTextParamsPage() {
  TDataTable& table = Table();
  const std::int32_t number = table.GetNextFreePageNumber();
  if (number < 1 || number > table.PhysicalPagesUsed() + 1) RaiseError(VORTAQ_INDEXCORRUPT);
  const bool appended = number == table.PhysicalPagesUsed() + 1;
  TPage* page = nullptr;
  for (int restarts = 0; !GetTextParamsPage(number, page); ++restarts) {
    if (restarts >= kMaxRestarts) RaiseError(VORTAQ_INDEXCORRUPT);
  }
  // As for the trees' pages: the chain must lead to a free page and on to
  // a page of the file.
  const std::int32_t next = page->RightNumber();
  if (next < 0 || next > table.PhysicalPagesUsed() || (!appended && !IsFreeIndexPage(*page))) {
    table.PutPage(page);
    RaiseError(VORTAQ_INDEXCORRUPT);
  }
  table.SetNextFreePageNumber(next);
  page->Initialize(kTextIndexSlot);
  page->SetPageType(kDataPage);
  page->AllocateBuffer();
  page->SetIsDirty(true);
  return page;
}

void TDataCursor::ResetTextIndexParams() {
  FSearchTermsValid = false;
  FStopWordLengthsValid = false;
  FTextStopWords.Clear();
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextSpaceChars = {};
  FTextIncludeChars = {};
}

void TDataCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  if (IsRemote()) {
    RemoteGetTextIndexParams();
    return;
  }
  ReadTextIndexParams();
}

void TDataCursor::ReadTextIndexParams() {
  RequireLocal();
  TDataTable& table = Table();
  TReadUnlockGuard unlock(*this);
  // The read lock and its change test before the chain's root is looked
  // at: another session's or process's change of the settings empties the
  // cache (the pages would otherwise be read as this process last held
  // them) and gives the index file a new content generation.
  table.ReadLockTable();
  ResetTextIndexParams();
  const std::int32_t root = table.GetDataRootPageNumber(kTextIndexSlot);
  if (root == 0) {
    TDataEngine::GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
    FTextStopWords.Sort();
  } else if (!TakeKeptTextParams(table, root)) {
    TCursorTextParamsChain chain(*this, table);
    try {
      vortaq::ReadTextIndexParams(chain, root, table.IndexPageBufferSize(), FTextStopWords,
                                  FTextSpaceChars, FTextIncludeChars, Names());
    } catch (...) {
      ResetTextIndexParams();
      throw;
    }
    KeepTextParams(table, root);
  }
  FStopWordLengthsValid = false;
  FTextParamsRead = true;
  FTextParamsDirty = false;
}

void TDataCursor::SetTextParamsKept(bool On) {
  SetFastPath(TFastPath::TextParamsKept, On);
}

bool TDataCursor::TakeKeptTextParams(TDataTable& Table, std::int32_t Root) {
  // Under the read lock ReadTextIndexParams took, after its change test.
  if (!FastPathOn(TFastPath::TextParamsKept)) return false;
  const std::uint64_t generation = Table.IndexFile().ContentGeneration();
  const std::lock_guard<std::mutex> lock(gKeptTextParamsLock);
  for (const TKeptTextParams& kept : gKeptTextParamsList) {
    if (kept.Table != &Table || kept.Generation != generation || kept.Root != Root) continue;
    FTextStopWords = kept.StopWords;
    FTextSpaceChars = kept.SpaceChars;
    FTextIncludeChars = kept.IncludeChars;
    return true;
  }
  return false;
}

void TDataCursor::KeepTextParams(TDataTable& Table, std::int32_t Root) {
  if (!FastPathOn(TFastPath::TextParamsKept)) return;
  // The generation after the read: the pages it brought in are part of it.
  const std::uint64_t generation = Table.IndexFile().ContentGeneration();
  const std::lock_guard<std::mutex> lock(gKeptTextParamsLock);
  TKeptTextParams* slot = nullptr;
  for (TKeptTextParams& kept : gKeptTextParamsList)
    if (kept.Table == &Table) slot = &kept;
  if (slot == nullptr) {
    slot = &gKeptTextParamsList[gKeptTextParamsNext];
    gKeptTextParamsNext = (gKeptTextParamsNext + 1) % kKeptTextParams;
  }
  slot->Table = &Table;
  slot->Generation = generation;
  slot->Root = Root;
  slot->StopWords = FTextStopWords;
  slot->SpaceChars = FTextSpaceChars;
  slot->IncludeChars = FTextIncludeChars;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                                     const TCharSet& IncludeChars) {
  FSearchTermsValid = false;
  FStopWordLengthsValid = false;
  FTextStopWords.Clear();
  if (StopWords != nullptr) {
    for (int i = 0; i < StopWords->Count(); ++i) FTextStopWords.Add(StopWords->Strings(i));
  }
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsDirty = true;
}

void TDataCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || IsRemote()) return;
  CheckNotReadOnly();
  TDataTable& table = Table();
  const auto images = LayOutTextIndexParams(table.IndexPageBufferSize(), FTextStopWords,
                                            FTextSpaceChars, FTextIncludeChars);
  // A shared table's pages reach the disk now, under the write lock, as
  // every change of a shared table does; an exclusive one keeps them until
  // it is closed.
  WriteLockTable();
  try {
    TReadUnlockGuard unlock(*this);
    const std::int32_t root = table.GetDataRootPageNumber(kTextIndexSlot);
    TPageHolder page(table, nullptr);
    if (root == 0) {
      page.Reset(AllocateTextParamsPage());
      table.SetDataRootPageNumber(kTextIndexSlot, page->Number());
    } else {
      page.Reset(FetchTextParamsPage(root));
      if (page->PageType() != kDataPage) RaiseError(VORTAQ_INDEXCORRUPT);
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
      page->AllocateBuffer();
      std::memcpy(page->Buffer(), images[i].data(), images[i].size());
      page->SetIsDirty(true);
      if (i + 1 == images.size()) break;
      TPage* next = nullptr;
      if (page->RightNumber() != 0) {
        next = FetchTextParamsPage(page->RightNumber());
        if (next->PageType() != kDataPage) {
          table.PutPage(next);
          RaiseError(VORTAQ_INDEXCORRUPT);
        }
      } else {
        next = AllocateTextParamsPage();
        page->SetRightNumber(next->Number());
      }
      page.Reset(next);
    }
    page.Reset(nullptr);
    FlushBuffers(false, false, false, true, false);
  } catch (...) {
    WriteUnlockTable();
    throw;
  }
  WriteUnlockTable();
  FTextParamsDirty = false;
}

const TLocaleStringList& TDataCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextStopWords;
}

const TCharSet& TDataCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}

const TCharSet& TDataCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

}  // namespace vortaq
