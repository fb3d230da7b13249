/*
 * Keeps one index page in memory and converts it to and from its stored form. In memory each entry
 * has the same length, the key followed by a record number, a lower key count and two compression
 * counts, so entries can be reached by stride. On disk a compressed leaf packs its keys.
 * Initialization copies the key layout from the index definition and must come before entries are
 * read or added. Inserting or deleting changes the entries and their count, while the compressed
 * size that decides whether a compressed leaf has overflowed is kept by separate calls.
 */
#include "core/tables/index_page.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/tables/index_file.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// icFull satisfies both this test and UsesTrailing, so such a page carries both counts in each
// leaf entry.
bool UsesLeading(std::uint8_t Compression) {
  return Compression == icDuplicateByte || Compression == icFull;
}

bool UsesTrailing(std::uint8_t Compression) {
  return Compression == icTrailingByte || Compression == icFull;
}

}  // namespace

TPage::TPage(TIndexFile& Owner) : TBuffer(Owner) {}

TIndexFile& TPage::IndexFile() const {
  return static_cast<TIndexFile&>(BufferedFile());
}

// Callers go straight on after this call with no return of their own, so it must not come back to
// them.
void TPage::Corrupt() {
  IndexFile().BufferError();
  std::abort();  // BufferError never returns
}

// --- Cache operations --------------------------------------------------------------

void TPage::Copy(const TBuffer& BufferToCopy) {
  const auto* other = dynamic_cast<const TPage*>(&BufferToCopy);
  SetSize(BufferToCopy.Size());
  TBuffer::Copy(BufferToCopy);
  // A buffer that is not a TPage has no page header or key layout to give, so this page keeps its
  // own. Between pages both must travel with the bytes, because the key size sets the stride of
  // the entries.
  if (other == nullptr) return;
  FHeader = other->FHeader;
  FKeySize = other->FKeySize;
  FKeyUnique = other->FKeyUnique;
  FKeyCompressionType = other->FKeyCompressionType;
  FNoKeyStatistics = other->FNoKeyStatistics;
}

void TPage::Initialize(std::uint8_t DefinitionPos) {
  TBuffer::Initialize(DefinitionPos);
  TakeDefinition(DefinitionPos);
}

void TPage::InitializeNew(std::uint8_t DefinitionPos) {
  SetIsDirty(false);
  TakeDefinition(DefinitionPos);
}

void TPage::InitializeForRead(std::uint8_t DefinitionPos) {
  SetIsDirty(false);
  TakeDefinition(DefinitionPos);
}

void TPage::TakeDefinition(std::uint8_t DefinitionPos) {
  FHeader = TPageHeader{};
  SetSize(0);
  FKeySize = 0;
  FKeyUnique = false;
  FKeyCompressionType = icNone;
  FNoKeyStatistics = false;
  // A position of kIndexSlots or more takes no definition and leaves a key size of 0 without
  // compression. The values are copied, so a later change to the definition reaches this page only
  // at its next initialization.
  if (DefinitionPos < kIndexSlots) {
    const TIndexDefinition* definition = IndexFile().GetIndexDefinition(DefinitionPos);
    FKeySize = definition->KeySize;
    FKeyUnique = definition->KeyUnique != 0;
    FKeyCompressionType = definition->KeyCompressionType;
    FNoKeyStatistics = definition->NoKeyStatistics != 0;
  }
}

std::int32_t TPage::CheckedPageSize() {
  const std::int32_t pageSize = IndexFile().IndexPageSize();
  // Read and Write subtract the header from this size, and a smaller one would give them a
  // negative key area.
  if (pageSize < kPageHeaderSize) Corrupt();
  return pageSize;
}

void TPage::Read(std::uint8_t* ReadBuffer) {
  TIndexFile& file = IndexFile();
  const std::int32_t pageSize = CheckedPageSize();
  const std::int32_t area = pageSize - kPageHeaderSize;
  // The whole page is encrypted, header included, so this must come before the header is loaded.
  if (file.Encrypted()) file.DataTable().Decrypt(ReadBuffer, pageSize);
  LoadPageHeader(ReadBuffer, FHeader);
  SetIsDirty(false);
  // A data page has no entries to unpack: the area after the header is kept as one image, and its
  // size is the whole area.
  if (FHeader.PageType == kDataPage) {
    CopyImageIn(ReadBuffer + kPageHeaderSize, area);
    SetSize(area);
    return;
  }
  const TPageKeys keys = Keys();
  const std::int32_t count = FHeader.NumberOfKeys;
  // A count the key area cannot hold is refused before anything is
  // allocated for it.
  const bool fits = count == 0 || std::int64_t{count} * MinimumPackedEntrySize(keys, PageType()) <=
                                      std::int64_t{area};
  if (fits) {
    // The buffer is sized for unpacked entries, which can take more room than the packed area they
    // come from, and it must have that size before the unpacking writes into it.
    SetSize(static_cast<std::int32_t>(std::int64_t{count} * EntrySize()));
    if (UnpackPageKeys(keys, FHeader.PageType, count, ReadBuffer + kPageHeaderSize, area,
                       Buffer())) {
      return;
    }
  }
  // The page is emptied before the error is raised, so whoever catches it does not find a header
  // that counts half-unpacked entries.
  FHeader = TPageHeader{};
  SetSize(0);
  Corrupt();
}

void TPage::Write(std::uint8_t* WriteBuffer) {
  TIndexFile& file = IndexFile();
  const std::int32_t pageSize = CheckedPageSize();
  const std::int32_t area = pageSize - kPageHeaderSize;
  StorePageHeader(FHeader, WriteBuffer);
  std::uint8_t* keyArea = WriteBuffer + kPageHeaderSize;
  if (FHeader.PageType == kDataPage) {
    CopyImageOut(keyArea, area);
  } else {
    const std::int32_t used =
        PackPageKeys(Keys(), FHeader.PageType, FHeader.NumberOfKeys, Buffer(), keyArea, area);
    // Raising here skips the reset of the dirty flag below, so the page still counts as unwritten.
    if (used < 0) Corrupt();
    // The bytes after the last entry mean nothing; zeros keep the file free
    // of stale scratch bytes.
    std::memset(keyArea + used, 0, static_cast<std::size_t>(area - used));
  }
  // Encryption comes last because it covers the header, the keys and the zeros after them.
  if (file.Encrypted()) file.DataTable().Encrypt(WriteBuffer, pageSize);
  SetIsDirty(false);
}

void TPage::AllocateBuffer() {
  SetSize(IndexFile().BufferSize());
}

// --- Header ----------------------------------------------------------------------------

void TPage::SetPageType(std::uint8_t Value) {
  // Setting the value already held leaves the dirty flag alone, so it causes no write. The other
  // header setters follow the same rule.
  if (FHeader.PageType == Value) return;
  FHeader.PageType = Value;
  SetIsDirty(true);
}

void TPage::SetNumberOfKeys(std::uint16_t Value) {
  const std::int64_t bytes = std::int64_t{Value} * EntrySize();
  if (bytes > INT32_MAX) Corrupt();
  // A page filling up key by key grows to twice what it holds in one step
  // (a split half becomes a whole page without growing again), never past
  // the most entries its key area can hold and the one that overflows it:
  // each growth is a fresh allocation, and fresh memory is costly to touch.
  if (bytes > BufferSize()) {
    // With a page size of 4096 and a most of 5000, a need of 1000 bytes takes 4096, a need of 3000
    // takes 5000 instead of 6000, and a need of 5200 takes exactly 5200.
    const std::int64_t most = MostEntryBytes();
    const std::int64_t wanted =
        std::max<std::int64_t>(2 * bytes, IndexFile().IndexPageSize());
    SetSize(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(wanted, bytes, std::max(bytes, std::min<std::int64_t>(most, INT32_MAX)))));
  }
  // The growth above may have set the size beyond the entries; this brings it back to what they
  // use and leaves the rest as room.
  SetSize(static_cast<std::int32_t>(bytes));
  if (FHeader.NumberOfKeys == Value) return;
  FHeader.NumberOfKeys = Value;
  SetIsDirty(true);
}

std::int64_t TPage::MostEntryBytes() const {
  const std::int64_t area = IndexFile().IndexPageSize() - kPageHeaderSize;
  // An area of 4000 bytes with packed entries of at least 10 gives 401 entries: 400 that may fit
  // and the one that overflows. The floor of 1 guards the division.
  return (area / std::max(MinimumPackedEntrySize(Keys(), PageType()), 1) + 1) * EntrySize();
}

void TPage::ReserveKeys(std::int32_t Count) {
  const std::int64_t bytes =
      std::min<std::int64_t>(std::int64_t{std::max(Count, 0)} * EntrySize(), MostEntryBytes());
  // Entries past the used size are written whole (InsertKey) before they
  // count: the room needs no zeros.
  ReserveForOverwrite(static_cast<std::int32_t>(std::min<std::int64_t>(bytes, INT32_MAX)));
}

void TPage::SetLeftNumber(std::int32_t Value) {
  if (FHeader.LeftNumber == Value) return;
  FHeader.LeftNumber = Value;
  SetIsDirty(true);
}

void TPage::SetRightNumber(std::int32_t Value) {
  if (FHeader.RightNumber == Value) return;
  FHeader.RightNumber = Value;
  SetIsDirty(true);
}

// --- Entries ---------------------------------------------------------------------------

void TPage::InsertKey(const void* NewBuffer, std::int32_t& KeyCounter) {
  const std::int32_t count = FHeader.NumberOfKeys;
  // KeyCounter comes in as the number of entries before the new one, from 0 for the front to the
  // count for the end. One more entry than 65535 would wrap the 16-bit count to 0.
  if (KeyCounter < 0 || KeyCounter > count || count >= 0xFFFF) Corrupt();
  SetNumberOfKeys(static_cast<std::uint16_t>(count + 1));
  const std::int32_t size = EntrySize();
  // The address is taken only now because the growth above may have moved the buffer. With 5
  // entries and KeyCounter 2, entries 3 to 5 move up, the new key becomes the third, and
  // KeyCounter leaves as 3, its position counted from 1.
  std::uint8_t* at = Buffer() + std::int64_t{KeyCounter} * size;
  std::memmove(at + size, at, static_cast<std::size_t>(count - KeyCounter) * size);
  std::memcpy(at, NewBuffer, FKeySize);
  // The record number and all counts start at 0; the caller sets them afterwards through the
  // position returned in KeyCounter.
  std::memset(at + FKeySize, 0, kEntryExtraSize);
  ++KeyCounter;
  SetIsDirty(true);
}

// Takes entries from the front of the list until the page is full and returns how many it took, so
// the caller can place the rest elsewhere. They are added in the order given, with no check
// against the keys already there.
std::size_t TPage::AppendLeafEntries(std::span<const std::uint8_t* const> Entries) {
  if (!IsLeafPage(FHeader.PageType) || Entries.empty()) return 0;
  const TPageKeys keys = Keys();
  const bool compressed = IsCompressedLeaf(keys, FHeader.PageType);
  const bool leading = UsesLeading(FKeyCompressionType);
  const bool trailing = UsesTrailing(FKeyCompressionType);
  const std::int32_t area = IndexFile().BufferSize();
  // A compressed leaf is limited by its packed bytes, which are tested per entry below, so here
  // only the 16-bit count bounds it.
  const std::int32_t most = compressed ? 0xFFFF : MaximumKeys();
  const std::int32_t count = FHeader.NumberOfKeys;
  const std::int32_t size = EntrySize();
  // Entries are written past the used size and count once the header says
  // so; the room doubles as they need it (a new page comes with the room
  // the page before took), never past the most the page can hold.
  std::int64_t room = BufferSize() / size;
  std::int64_t packed = FHeader.CompressedSize;
  std::int32_t at = count;
  const std::uint8_t* previous = count > 0 ? Entry(count) : nullptr;
  for (const std::uint8_t* source : Entries) {
    if (at >= most) break;
    if (at >= room) {
      // The entries written so far are the used size the growth keeps.
      SetSize(at * size);
      const std::int64_t wanted = std::max<std::int64_t>(2 * room, 16) * size;
      ReserveForOverwrite(static_cast<std::int32_t>(std::min(wanted, MostEntryBytes())));
      room = BufferSize() / size;
      // No room gained means the buffer already has the most the page may take.
      if (at >= room) break;
      // The growth may have moved the entries, so the pointer to the last one is taken anew.
      previous = at > 0 ? Buffer() + std::int64_t{at - 1} * size : nullptr;
    }
    std::uint8_t* entry = Buffer() + std::int64_t{at} * size;
    std::uint8_t l = 0;
    std::uint8_t t = 0;
    if (compressed) {
      if (leading && previous != nullptr) l = LeadingCount(keys, source, previous);
      if (trailing) t = TrailingCount(keys, source, l);
      const std::int64_t next = packed + std::max(PackedEntrySize(keys, FHeader.PageType,
                                                                  at == 0 ? 0 : l, t), 0);
      // The test comes before the entry is written. With an area of 4000 and 3990 bytes packed, an
      // entry of 12 would reach 4002 and is refused, leaving the totals of the entries already
      // accepted.
      if (next > area) break;
      packed = next;
    }
    std::memcpy(entry, source, FKeySize);
    // The number is copied as raw bytes, so the source must already hold it in the stored
    // little-endian order.
    std::memcpy(entry + FKeySize + kEntryNumberOffset, source + FKeySize, 4);
    std::memset(entry + FKeySize + kEntryLowerKeyCountOffset, 0, 4);
    entry[FKeySize + kEntryLeadingOffset] = l;
    entry[FKeySize + kEntryTrailingOffset] = t;
    previous = entry;
    ++at;
  }
  const std::int32_t taken = at - count;
  if (taken == 0) return 0;
  // The entries already lie within the buffer's room, so this only makes them count and does not
  // move them.
  SetNumberOfKeys(static_cast<std::uint16_t>(at));
  SetCompressedSize(compressed ? packed : 0);
  SetIsDirty(true);
  return static_cast<std::size_t>(taken);
}

void TPage::UpdateKey(const void* NewBuffer, std::int32_t KeyCounter) {
  // A position outside the page is ignored here, whereas DeleteKey raises an error for it. Only
  // the key bytes change; the number and counts behind them stay.
  if (!ValidPosition(KeyCounter)) return;
  std::memcpy(Entry(KeyCounter), NewBuffer, FKeySize);
  SetIsDirty(true);
}

void TPage::DeleteKey(std::int32_t& KeyCounter) {
  const std::int32_t count = FHeader.NumberOfKeys;
  if (!ValidPosition(KeyCounter)) Corrupt();
  const std::int32_t size = EntrySize();
  std::uint8_t* at = Entry(KeyCounter);
  std::memmove(at, at + size, static_cast<std::size_t>(count - KeyCounter) * size);
  SetNumberOfKeys(static_cast<std::uint16_t>(count - 1));
  // Deleting the last of 5 entries moves KeyCounter to 4, and deleting the only one moves it to 0.
  // Elsewhere it keeps its value and so names the entry that followed.
  if (KeyCounter > count - 1) KeyCounter = count - 1;
  SetIsDirty(true);
}

void TPage::SetRecordNumber(std::int32_t KeyCounter, std::int32_t Value) {
  if (!ValidPosition(KeyCounter)) return;
  StoreLE32(Entry(KeyCounter) + FKeySize + kEntryNumberOffset, static_cast<std::uint32_t>(Value));
  SetIsDirty(true);
}

// --- Key statistics --------------------------------------------------------------------

std::int32_t TPage::GetLowerKeyCount(std::int32_t KeyCounter) const {
  // A leaf entry stands for one key, itself, while a branch entry stores the count for the page
  // below it.
  if (!IsBranchPage(FHeader.PageType)) return 1;
  if (!ValidPosition(KeyCounter)) return 0;
  return static_cast<std::int32_t>(
      LoadLE32(Entry(KeyCounter) + FKeySize + kEntryLowerKeyCountOffset));
}

void TPage::SetLowerKeyCount(std::int32_t KeyCounter, std::int32_t Value) {
  // Without key statistics the stored counts are left untouched, and so the increment and
  // decrement below have no effect either.
  if (!IsBranchPage(FHeader.PageType) || FNoKeyStatistics || !ValidPosition(KeyCounter)) return;
  StoreLE32(Entry(KeyCounter) + FKeySize + kEntryLowerKeyCountOffset,
            static_cast<std::uint32_t>(Value));
  SetIsDirty(true);
}

void TPage::IncLowerKeyCount(std::int32_t KeyCounter) {
  // Counts wrap instead of overflowing.
  const auto count = static_cast<std::uint32_t>(GetLowerKeyCount(KeyCounter));
  SetLowerKeyCount(KeyCounter, static_cast<std::int32_t>(count + 1u));
}

void TPage::DecLowerKeyCount(std::int32_t KeyCounter) {
  const auto count = static_cast<std::uint32_t>(GetLowerKeyCount(KeyCounter));
  SetLowerKeyCount(KeyCounter, static_cast<std::int32_t>(count - 1u));
}

std::int32_t TPage::TotalLowerKeyCount() const {
  if (!IsBranchPage(FHeader.PageType)) return FHeader.NumberOfKeys;
  // One past the last position makes every entry count as coming before it.
  return GetPageKeyCount(FHeader.NumberOfKeys + 1);
}

std::int32_t TPage::GetPageKeyCount(std::int32_t KeyCounter) const {
  // Counts the keys before KeyCounter, not including it: position 4 sums entries 1 to 3. Positions
  // outside the page are clamped, so 0 gives nothing and a large one gives the whole page.
  const std::int32_t before = std::clamp(KeyCounter - 1, 0, std::int32_t{FHeader.NumberOfKeys});
  if (!IsBranchPage(FHeader.PageType) || before == 0) return before;
  // Two sums walked by stride: a descent counts up to a page of entries
  // on every branch level.
  const std::int32_t step = EntrySize();
  const std::uint8_t* count = Buffer() + FKeySize + kEntryLowerKeyCountOffset;
  std::uint32_t even = 0;
  std::uint32_t odd = 0;
  std::int32_t i = 0;
  for (; i + 1 < before; i += 2, count += 2 * step) {
    even += LoadLE32(count);
    odd += LoadLE32(count + step);
  }
  // With an odd number of entries the pairs leave one over: for 5, the loop adds four and this
  // adds the fifth.
  if (i < before) even += LoadLE32(count);
  return static_cast<std::int32_t>(even + odd);
}

// Includes KeyCounter itself, so this and GetPageKeyCount for the same position add up to
// TotalLowerKeyCount.
std::int32_t TPage::GetPageKeyCountFrom(std::int32_t KeyCounter) const {
  const std::int32_t first = std::max(KeyCounter, 1);
  const std::int32_t keys = FHeader.NumberOfKeys;
  if (!IsBranchPage(FHeader.PageType)) return std::max(keys - first + 1, 0);
  std::uint32_t sum = 0;
  for (std::int32_t i = first; i <= keys; ++i) {
    sum += LoadLE32(Entry(i) + FKeySize + kEntryLowerKeyCountOffset);
  }
  return static_cast<std::int32_t>(sum);
}

// --- Size and compression --------------------------------------------------------------

std::int32_t TPage::MaximumKeys() {
  return MaximumPageKeys(Keys(), FHeader.PageType, IndexFile().BufferSize());
}

bool TPage::PageDataOverflowed() {
  if (FHeader.PageType == kDataPage) return false;
  // A compressed leaf is judged by the size in its header, so that size must be brought up to date
  // after an insertion before this is asked.
  if (IsCompressedLeaf(Keys(), FHeader.PageType)) {
    return FHeader.CompressedSize > IndexFile().BufferSize();
  }
  return FHeader.NumberOfKeys > MaximumKeys();
}

std::int32_t TPage::StoredEntrySize(std::int32_t KeyCounter) const {
  const std::uint8_t* entry = Entry(KeyCounter);
  // The first entry has no key before it to share bytes with, so it is stored from its first byte
  // whatever its leading count says.
  const std::uint8_t l = KeyCounter == 1 ? 0 : entry[FKeySize + kEntryLeadingOffset];
  const std::int32_t size =
      PackedEntrySize(Keys(), FHeader.PageType, l, entry[FKeySize + kEntryTrailingOffset]);
  return std::max(size, 0);
}

// Previous is passed in rather than taken as the position before, so that a deletion can measure
// an entry against the one that will precede it. The trailing count depends on the leading one and
// is computed after it.
void TPage::RecountEntry(std::int32_t KeyCounter, std::int32_t Previous) {
  const TPageKeys keys = Keys();
  std::uint8_t* entry = Entry(KeyCounter);
  std::uint8_t l = 0;
  if (UsesLeading(FKeyCompressionType) && Previous >= 1) {
    l = LeadingCount(keys, entry, Entry(Previous));
  }
  entry[FKeySize + kEntryLeadingOffset] = l;
  entry[FKeySize + kEntryTrailingOffset] =
      UsesTrailing(FKeyCompressionType) ? TrailingCount(keys, entry, l) : 0;
}

void TPage::SetCompressedSize(std::int64_t Value) {
  // The header holds 16 bits; a larger sum can only belong to an overflowed
  // page (BufferSize is below 65535), which still reads as overflowed.
  const auto size = static_cast<std::uint16_t>(std::clamp<std::int64_t>(Value, 0, 0xFFFF));
  if (FHeader.CompressedSize == size) return;
  FHeader.CompressedSize = size;
  SetIsDirty(true);
}

// Call this after InsertKey, with the position it returned, but before DeleteKey, while the entry
// to be removed can still be measured. Only the entry and its successor can change size. For an
// insertion into 500 bytes, a new entry of 20 whose successor shrinks from 12 to 9 gives 517.
void TPage::AdjustCompressedSize(std::int32_t KeyCounter, bool Inserted) {
  if (!IsCompressedLeaf(Keys(), FHeader.PageType)) {
    SetCompressedSize(0);
    return;
  }
  if (!ValidPosition(KeyCounter)) return;
  const bool hasNext = KeyCounter < FHeader.NumberOfKeys;
  const bool leading = UsesLeading(FKeyCompressionType);
  std::int64_t size = FHeader.CompressedSize;
  if (Inserted) {
    RecountEntry(KeyCounter, KeyCounter - 1);
    size += StoredEntrySize(KeyCounter);
    if (leading && hasNext) {
      size -= StoredEntrySize(KeyCounter + 1);
      RecountEntry(KeyCounter + 1, KeyCounter);
      size += StoredEntrySize(KeyCounter + 1);
    }
  } else {
    size -= StoredEntrySize(KeyCounter);
    if (leading && hasNext) {
      size -= StoredEntrySize(KeyCounter + 1);
      // The successor will follow the entry before the deleted one. When the first entry goes,
      // that position is 0 and the leading count becomes 0.
      RecountEntry(KeyCounter + 1, KeyCounter - 1);
      size += StoredEntrySize(KeyCounter + 1);
    }
  }
  SetCompressedSize(size);
  SetIsDirty(true);
}

// Sums the sizes from the counts stored in the entries without recounting them, so those counts
// must already match the keys.
void TPage::CalculateCompressedSize() {
  std::int64_t size = 0;
  if (IsCompressedLeaf(Keys(), FHeader.PageType)) {
    for (std::int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) size += StoredEntrySize(i);
  }
  SetCompressedSize(size);
}

}  // namespace vortaq
