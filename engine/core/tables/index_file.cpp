/*
 * Keeps a table's index file: a header with page counters, root pages and an update stamp, an area
 * of index definitions, and the pages served through the buffer cache. OpenFile reads and checks
 * the header before the definitions, because IndexCount decides which slots are loaded. Changes
 * are made in memory and marked dirty; WriteHeader and WriteIndexDefinitions store them
 * separately, so adding or deleting an index needs both. FTouchedSlots and FUnsetSlots record
 * which slots need zeroing, so that the fast paths can skip the rest.
 */
#include "core/tables/index_file.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_file.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

// Goes through unsigned so that a damaged counter wraps instead of overflowing: 2147483647 becomes
// -2147483648.
std::int32_t Incremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) + 1u);
}

std::int32_t Decremented(std::int32_t Value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) - 1u);
}

TMD5Digest DigestOf(const std::uint8_t (&Bytes)[16]) {
  TMD5Digest digest;
  std::memcpy(&digest, Bytes, sizeof digest);
  return digest;
}

// A letter, "_" or a byte 128-254.
bool IsIdentifierStart(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || (b >= 128 && b <= 254);
}

// The members of a definition that describe its key, as SetIndexDefinition
// and the add operations take them.
void CopyKeyDescription(TIndexDefinition& Slot, const TIndexDefinition& From) {
  // IndexChanged and EmptySpace are left to the caller: the add operations start from a zeroed
  // definition, and SetIndexDefinition clears both itself.
  Slot.IndexName.Assign(From.IndexName.View());
  Slot.KeySize = From.KeySize;
  Slot.KeyDescending = From.KeyDescending;
  Slot.KeyCaseInsensitive = From.KeyCaseInsensitive;
  Slot.KeyUnique = From.KeyUnique;
  Slot.KeyCompressionType = From.KeyCompressionType;
  Slot.NoKeyStatistics = From.NoKeyStatistics;
  Slot.KeyFieldCount = From.KeyFieldCount;
  Slot.KeyFields = From.KeyFields;
  Slot.KeyDescendingFields = From.KeyDescendingFields;
}

}  // namespace

// Stands in when a table has no primary key of its own: a unique key on the record ID field alone.
// AutoPrimaryIndex recognises it by that first field number.
TIndexDefinition AutoPrimaryIndexDefinition() {
  TIndexDefinition definition{};
  definition.KeySize = 5;
  definition.KeyUnique = 1;
  definition.KeyFieldCount = 1;
  definition.KeyFields.Fields[0] = kRecordIDFieldNum;
  return definition;
}

void TIndexFile::SetLazySlotZeroing(bool On) {
  SetFastPath(TFastPath::LazySlotZeroing, On);
}

TIndexFile::TIndexFile(TOwningTable& Owner, TDataFile& DataFile, TDataEngine* Engine)
    : TBufferedFile(Owner, Engine), FDataFile(DataFile) {
  if (!FastPathOn(TFastPath::LazySlotZeroing)) {
    std::memset(static_cast<void*>(FIndexDefinitions.data()), 0, sizeof FIndexDefinitions);
    return;
  }
  // One bit for each slot, all set: a slot holds nothing usable until its first use zeroes it, so
  // slots must be reached through SlotAt.
  FUnsetSlots = ~std::uint32_t{0};
#ifndef NDEBUG
  // Checked builds fill them with a pattern, so that a read past SlotAt
  // changes results the tests compare with the path off.
  std::memset(static_cast<void*>(FIndexDefinitions.data()), 0xA5, sizeof FIndexDefinitions);
#endif
}

TIndexFile::~TIndexFile() {
  // The definitions go with the object: no clearing them first.
  TBufferedFile::CloseFile();
}

// --- Opening and closing -------------------------------------------------------------

void TIndexFile::OpenFile() {
  // Taken and reset at once, so an open that raises an error does not leave the flag on for the
  // next one. If it was set, the slots stay empty until ReadDefinitionsLater is called.
  const bool later = std::exchange(FDefinitionsLater, false);
  TBufferedFile::OpenFile();
  FHeader = TIndexHeader{};
  ClearIndexDefinitions();
  ReadHeader();
  if (FHeader.VersionNum != TDataEngine::kCurrentTableVersion) {
    RaiseTableError(FHeader.VersionNum < TDataEngine::kCurrentTableVersion ? VORTAQ_OLDVERSION
                                                                           : VORTAQ_BADSIGNATURE);
  }
  if (!DataEngine()->IsValidSignatureDigest(DigestOf(FHeader.FileSignature))) {
    RaiseTableError(VORTAQ_BADSIGNATURE);
  }
  // Must come before the definitions are read, as UsedSlots would quietly clamp a larger count.
  if (FHeader.IndexCount > kMaxSecondaryIndexes) RaiseTableError(VORTAQ_HEADERCORRUPT);
  if (!later) ReadIndexDefinitions();
  InitializeBuffers();
}

void TIndexFile::CloseFile() {
  ClearIndexDefinitions();
  TBufferedFile::CloseFile();
}

void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  FKeptDefinitions.Drop();
  FHeader = TIndexHeader{};
  ClearIndexDefinitions();
  FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(FHeader.FileSignature, &DataEngine()->SignatureDigest(), 16);
  FHeader.NextEndingPage = 1;
  MarkHeaderDirty();
}

// --- The file kind's answers to the cache ----------------------------------------------

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  return std::make_unique<TPage>(*this);
}

void TIndexFile::BufferError() {
  RaiseTableError(VORTAQ_INDEXCORRUPT);
}

void TIndexFile::IncIOBlocksUsed() {
  FHeader.NextEndingPage = Incremented(FHeader.NextEndingPage);
  MarkHeaderDirty();
}

std::int32_t TIndexFile::GetMaxBuffers() {
  return MaxBuffersFor(DataEngine()->MaxIndexBufferSize(), DataEngine()->MaxIndexBufferCount(),
                       sizeof(TPage));
}

std::int32_t TIndexFile::GetIOBlockSize() {
  return IndexPageSize();
}

std::int32_t TIndexFile::GetBufferSize() {
  // In 64 bits: a damaged page size must not overflow.
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(std::int64_t{IndexPageSize()} - kPageHeaderSize, 0));
}

std::int64_t TIndexFile::GetHeaderSize() {
  return kIndexFileHeaderSize;
}

std::int32_t TIndexFile::GetIOBlocksUsed() {
  return Decremented(FHeader.NextEndingPage);
}

std::int32_t TIndexFile::GetLastUpdateStamp() {
  return FHeader.UpdateStamp;
}

std::uint8_t TIndexFile::GetMRUBuffers() {
  return 2;
}

std::uint8_t TIndexFile::GetBufferExpand() {
  return 4;
}

// --- Header ------------------------------------------------------------------------------

bool TIndexFile::Encrypted() const {
  return FDataFile.Encrypted();
}

std::int32_t TIndexFile::IndexPageSize() const {
  return FDataFile.IndexPageSize();
}

void TIndexFile::ReadHeader() {
  std::uint8_t stored[kIndexHeaderSize];
  ReadAt(0, stored, kIndexHeaderSize, false);
  if (Encrypted()) FDataTable.Decrypt(stored, kIndexHeaderSize);
  std::memcpy(FStoredHeader.data(), stored, kIndexHeaderSize);
  ReadIndexHeader(stored, FHeader);
  FHeader.IsDirty = 0;
}

// Skips a clean header unless forced. A write moves the stamp on first, which is how
// CheckForChanges in another reader notices it. Encryption works on the copy in stored, so FHeader
// stays readable.
bool TIndexFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && FHeader.IsDirty == 0) return false;
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  std::uint8_t stored[kIndexHeaderSize];
  WriteIndexHeader(FHeader, stored);
  if (Encrypted()) FDataTable.Encrypt(stored, kIndexHeaderSize);
  {
    TFileSectionLock lock(*this);
    Seek(0, kSeekFromStart);
    Write(stored, kIndexHeaderSize);
  }
  FDataTable.SetWrittenTo(true);
  FHeader.IsDirty = 0;
  return true;
}

// Moves the stamp without writing it. The later WriteHeader adds one again, so 7 becomes 8 here
// and is stored as 9; CheckForChanges tests only for a difference, so the gap does not matter.
void TIndexFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = Incremented(FHeader.UpdateStamp);
  MarkHeaderDirty();
  FDataTable.SetWrittenTo(true);
}

void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
  // The stamp goes on: a reader that knew it must never meet it again
  // over other pages.
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  // Packed arrays: cleared as bytes, never through element pointers.
  std::memset(FHeader.RootPages, 0, sizeof FHeader.RootPages);
  std::memset(FHeader.DataRootPages, 0, sizeof FHeader.DataRootPages);
  MarkHeaderDirty();
}

// ReadHeader overwrites FHeader and clears its dirty flag, so pending header changes must be
// written before this call. Definitions and buffered pages are not reloaded here.
bool TIndexFile::CheckForChanges() {
  const std::int32_t stamp = FHeader.UpdateStamp;
  ReadHeader();
  return FHeader.UpdateStamp != stamp;
}

void TIndexFile::SetIndexCount(std::uint8_t Value) {
  if (FHeader.IndexCount == Value) return;
  FHeader.IndexCount = Value;
  MarkHeaderDirty();
}

bool TIndexFile::AutoPrimaryIndex() const {
  return SlotAt(kPrimaryIndexSlot).KeyFields.Fields[0] == kRecordIDFieldNum;
}

void TIndexFile::CheckPosition(std::uint8_t IndexPos) {
  if (IndexPos >= kIndexSlots) {
    TErrorNames names;
    names.DatabaseName = ProperDataDirectoryName();
    names.TableName = GetProperFileName();
    names.IndexName = std::to_string(IndexPos);
    DataEngine()->RaiseError(VORTAQ_OUTOFRANGE, names);
  }
}

std::int32_t TIndexFile::GetRootPageNumber(std::uint8_t IndexPos) {
  CheckPosition(IndexPos);
  return FHeader.RootPages[IndexPos];
}

void TIndexFile::SetRootPageNumber(std::uint8_t IndexPos, std::int32_t Value) {
  CheckPosition(IndexPos);
  // An unchanged value leaves the header clean, which spares a write and a new stamp that other
  // readers would take for a change.
  if (FHeader.RootPages[IndexPos] == Value) return;
  FHeader.RootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

std::int32_t TIndexFile::GetDataRootPageNumber(std::uint8_t IndexPos) {
  CheckPosition(IndexPos);
  return FHeader.DataRootPages[IndexPos];
}

void TIndexFile::SetDataRootPageNumber(std::uint8_t IndexPos, std::int32_t Value) {
  CheckPosition(IndexPos);
  if (FHeader.DataRootPages[IndexPos] == Value) return;
  FHeader.DataRootPages[IndexPos] = Value;
  MarkHeaderDirty();
}

// Prefers a freed page, otherwise names the one just past the end, and claims neither: with
// NextFreePage 0 and NextEndingPage 8 the answer stays 8 until the counters are moved.
std::int32_t TIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(std::int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  MarkHeaderDirty();
}

// 0 stands for no page and passes. A NextEndingPage of 8 accepts pages 1 to 7. Testing it against
// 1 first also keeps the subtraction from overflowing on a damaged negative value.
bool TIndexFile::ValidPageNumber(std::int32_t PageNumber) const {
  if (PageNumber == 0) return true;
  return FHeader.NextEndingPage > 1 && PageNumber >= 1 && PageNumber <= FHeader.NextEndingPage - 1;
}

// --- Definitions ---------------------------------------------------------------------------

std::int32_t TIndexFile::UsedSlots() const {
  // The primary slot plus the secondaries, so a count of 3 gives 4. The clamp matters because
  // CheckForChanges can load a new IndexCount without the limit check in OpenFile.
  return std::min<std::int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes) + 1;
}

std::vector<std::uint8_t> TIndexFile::ReadStoredDefinitions() {
  std::vector<std::uint8_t> stored(kIndexDefinitionAreaSize);
  {
    TFileSectionLock lock(*this);
    Seek(kIndexHeaderSize, kSeekFromStart);
    Read(stored.data(), kIndexDefinitionAreaSize, false);
  }
  if (Encrypted()) FDataTable.Decrypt(stored.data(), kIndexDefinitionAreaSize);
  return stored;
}

void TIndexFile::ReadIndexDefinitions() {
  TakeIndexDefinitions(ReadStoredDefinitions());
}

// Completes an open that skipped the definitions. The header must have been read already: it is
// part of the lookup key and supplies IndexCount. Encrypted tables are not kept, as the copy in
// memory would be the decrypted one.
void TIndexFile::ReadDefinitionsLater() {
  if (Encrypted() || !FastPathOn(TFastPath::ParkedTablesKeepMore)) {
    FKeptDefinitions.Drop();
    ReadIndexDefinitions();
    return;
  }
  // Keyed by both headers: the data header's generation tells a table
  // made anew from the one kept, which the index header alone may not.
  std::array<std::uint8_t, kDataHeaderSize + kIndexHeaderSize> headers;
  const std::span<const std::uint8_t> data = FDataFile.StoredHeader();
  std::copy(data.begin(), data.end(), headers.begin());
  std::copy(FStoredHeader.begin(), FStoredHeader.end(), headers.begin() + kDataHeaderSize);
  const std::vector<std::uint8_t>* kept = FKeptDefinitions.Find(BaseFile(), headers);
  // A copy of another size could be read past its end, so it counts as not found.
  if (kept != nullptr && kept->size() == std::size_t{kIndexDefinitionAreaSize}) {
    TakeIndexDefinitions(*kept);
    return;
  }
  std::vector<std::uint8_t> stored = ReadStoredDefinitions();
  TakeIndexDefinitions(stored);
  FKeptDefinitions.Keep(BaseFile(), headers, std::move(stored));
}

// Loads slots 0 to IndexCount and the text index slot, which the count does not cover. The others
// stay zeroed, whatever the file holds for them. Expects stored to be kIndexDefinitionAreaSize
// bytes long.
void TIndexFile::TakeIndexDefinitions(const std::vector<std::uint8_t>& stored) {
  ClearIndexDefinitions();
  const auto take = [&](std::int32_t slot) {
    Touch(slot);
    std::memcpy(&SlotAt(slot), stored.data() + std::size_t(slot) * kIndexDefinitionSize,
                kIndexDefinitionSize);
  };
  for (std::int32_t slot = 0; slot < UsedSlots(); ++slot) take(slot);
  take(kTextIndexSlot);
  FIndexesAreDirty = false;
}

bool TIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  // Starts zeroed, so slots beyond the count are stored as blanks and a deleted definition does
  // not linger in the file.
  std::vector<std::uint8_t> stored(kIndexDefinitionAreaSize, 0);
  const auto put = [&](std::int32_t slot) {
    std::memcpy(stored.data() + std::size_t(slot) * kIndexDefinitionSize, &SlotAt(slot),
                kIndexDefinitionSize);
  };
  for (std::int32_t slot = 0; slot < UsedSlots(); ++slot) put(slot);
  put(kTextIndexSlot);
  // Dropped before the write, so that a write failing partway cannot leave an outdated copy to be
  // found.
  FKeptDefinitions.Drop();
  if (Encrypted()) FDataTable.Encrypt(stored.data(), kIndexDefinitionAreaSize);
  {
    TFileSectionLock lock(*this);
    Seek(kIndexHeaderSize, kSeekFromStart);
    Write(stored.data(), kIndexDefinitionAreaSize);
  }
  TDataSession* session = FDataTable.DataSession();
  if (session != nullptr && session->ForceBufferFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

void TIndexFile::SetClearTouchedSlotsOnly(bool On) {
  SetFastPath(TFastPath::ClearTouchedSlotsOnly, On);
}

void TIndexFile::ClearIndexDefinitions() {
  // A memset, not a copy of an empty definition slot by slot (several
  // times the cost); at every table's creation and close, where a result
  // table has touched two slots of the 32.
  if (!FastPathOn(TFastPath::ClearTouchedSlotsOnly)) {
    std::memset(static_cast<void*>(FIndexDefinitions.data()), 0, sizeof FIndexDefinitions);
    FUnsetSlots = 0;
  } else {
    // A slot still unset is zeroed at its first use.
    for (std::int32_t slot = 0; slot < kIndexSlots; ++slot) {
      // With touched bits 0b101 and unset bits 0b100, slot 0 is zeroed, slot 1 is skipped as
      // untouched, and slot 2 is left to its first use.
      if ((FTouchedSlots >> slot & 1u) != 0 && (FUnsetSlots >> slot & 1u) == 0)
        std::memset(static_cast<void*>(&FIndexDefinitions[slot]), 0, sizeof(TIndexDefinition));
    }
  }
  FTouchedSlots = 0;
}

// Touched even if the caller only reads, since the pointer lets it write. Such a write does not
// set FIndexesAreDirty, so it is stored only if something else sets the flag or
// WriteIndexDefinitions is forced.
TIndexDefinition* TIndexFile::GetIndexDefinition(std::uint8_t IndexPos) {
  CheckPosition(IndexPos);
  Touch(IndexPos);
  return &SlotAt(IndexPos);
}

void TIndexFile::SetIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer) {
  CheckPosition(IndexPos);
  Touch(IndexPos);
  TIndexDefinition& slot = SlotAt(IndexPos);
  CopyKeyDescription(slot, Buffer);
  slot.IndexChanged = 0;
  std::memset(slot.EmptySpace, 0, sizeof slot.EmptySpace);
  FHeader.RootPages[IndexPos] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

// Changes only the name and the field lists. Key size, field count, flags and root page stay, so
// the pages already built remain in use and Buffer must describe a key of the same shape.
void TIndexFile::UpdateIndexDefinition(std::uint8_t IndexPos, const TIndexDefinition& Buffer) {
  CheckPosition(IndexPos);
  Touch(IndexPos);
  TIndexDefinition& slot = SlotAt(IndexPos);
  slot.IndexName.Assign(Buffer.IndexName.View());
  slot.KeyFields = Buffer.KeyFields;
  slot.KeyDescendingFields = Buffer.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TIndexFile::RaiseIndexError(std::uint16_t Code, std::string_view IndexName,
                                 std::string_view FieldName) {
  TErrorNames names;
  names.DatabaseName = ProperDataDirectoryName();
  names.TableName = GetProperFileName();
  names.IndexName = std::string(IndexName);
  names.FieldName = std::string(FieldName);
  DataEngine()->RaiseError(Code, names);
}

void TIndexFile::CheckKeyFields(const TIndexDefinition& Definition, std::string_view IndexName) {
  // A field number the table does not know is the cursor's to refuse; only
  // the fields the definition counts are looked at.
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, kMaxKeyFields);
  for (std::int32_t i = 0; i < count; ++i) {
    const TFieldDefinition* field =
        FDataFile.GetFieldDefinitionByNumber(Definition.KeyFields.Fields[i]);
    if (field != nullptr && field->DataType == ftBlob) {
      RaiseIndexError(VORTAQ_SEARCHCOLREQD, IndexName, field->FieldName.View());
    }
  }
}

// Only a blank slot or the automatic primary index may be replaced; a defined primary key has to
// be deleted first. The checks run before the slot is changed, so a refused call leaves it as it
// was.
void TIndexFile::AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const TIndexDefinition& slot = SlotAt(kPrimaryIndexSlot);
  if (slot.KeySize != 0 && !AutoPrimaryIndex()) RaiseIndexError(VORTAQ_PRIMARYKEYREDEFINE, {});
  if (NewIndexDefinition.KeyFieldCount > kMaxKeyFields) RaiseIndexError(VORTAQ_INDEXLIMIT, {});
  CheckKeyFields(NewIndexDefinition, {});
  TIndexDefinition primary{};
  CopyKeyDescription(primary, NewIndexDefinition);
  primary.IndexName.Assign({});
  primary.KeyUnique = 1;
  Touch(kPrimaryIndexSlot);
  SlotAt(kPrimaryIndexSlot) = primary;
  FHeader.RootPages[kPrimaryIndexSlot] = 0;
  FHeader.DataRootPages[kPrimaryIndexSlot] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const std::string_view name = NewIndexDefinition.IndexName.View();
  if (FHeader.IndexCount >= kMaxSecondaryIndexes ||
      NewIndexDefinition.KeyFieldCount > kMaxKeyFields) {
    RaiseIndexError(VORTAQ_INDEXLIMIT, name);
  }
  if (name.empty()) RaiseIndexError(VORTAQ_INDEXNAMEREQUIRED, name);
  if (!IsIdentifierStart(name[0])) RaiseIndexError(VORTAQ_INVALIDINDEXNAME, name);
  const std::string trimmed = TrimText(name);
  // Both names are trimmed, so "ByDate " clashes with "ByDate". The primary slot is left out, as
  // AddPrimaryIndex stores no name there.
  for (std::int32_t slot = 1; slot <= FHeader.IndexCount; ++slot) {
    if (AnsiSameText(TrimText(SlotAt(slot).IndexName.View()), trimmed)) {
      RaiseIndexError(VORTAQ_INDEXEXISTS, name);
    }
  }
  CheckKeyFields(NewIndexDefinition, name);
  // Secondaries fill slots 1 to IndexCount without gaps, so a count of 3 puts the new one in slot
  // 4. The limit check above keeps it within the secondary slots.
  const std::uint8_t position = FHeader.IndexCount + 1;
  TIndexDefinition secondary{};
  CopyKeyDescription(secondary, NewIndexDefinition);
  Touch(position);
  SlotAt(position) = secondary;
  FHeader.IndexCount = position;
  FHeader.RootPages[position] = 0;
  FHeader.DataRootPages[position] = 0;
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

// With AdjustIndexDefinitions a secondary is removed and those behind it move down. Otherwise the
// count stays and the slot's root page is cleared; the primary also gets the automatic definition,
// unless it already has it.
void TIndexFile::DeleteIndex(std::uint8_t IndexPos, bool AdjustIndexDefinitions) {
  CheckPosition(IndexPos);
  // The moves below can fill any slot, so all are marked; otherwise a later clearing of touched
  // slots only could leave old definitions behind.
  FTouchedSlots = ~std::uint32_t{0};
  if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= kMaxSecondaryIndexes) {
    // Runs upwards so that each slot is read before it is overwritten. Removing 1 of 3 copies 2 to
    // 1 and 3 to 2, then the blank slot 4 over 3. Root pages must move with their definitions.
    for (std::int32_t slot = IndexPos; slot < kMaxSecondaryIndexes; ++slot) {
      SlotAt(slot) = SlotAt(slot + 1);
      FHeader.RootPages[slot] = FHeader.RootPages[slot + 1];
      FHeader.DataRootPages[slot] = FHeader.DataRootPages[slot + 1];
    }
    SlotAt(kMaxSecondaryIndexes) = TIndexDefinition{};
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (IndexPos > 0 || !AutoPrimaryIndex()) {
    FHeader.RootPages[IndexPos] = 0;
    if (IndexPos == kPrimaryIndexSlot) {
      SlotAt(kPrimaryIndexSlot) = AutoPrimaryIndexDefinition();
    }
  }
  MarkHeaderDirty();
  FIndexesAreDirty = true;
}

// Compares names as given, without the trimming in AddSecondaryIndex. The primary slot is searched
// too, so an empty name finds a nameless primary index; the text index slot is not searched.
bool TIndexFile::IndexExists(std::string_view NewName) const {
  for (std::int32_t slot = 0; slot < UsedSlots(); ++slot) {
    if (AnsiSameText(SlotAt(slot).IndexName.View(), NewName)) return true;
  }
  return false;
}

}  // namespace vortaq
