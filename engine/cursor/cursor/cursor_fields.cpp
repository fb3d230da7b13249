// The cursor's field definitions: the logical copies, the field mapping,
// their look-ups, the physical ones of the shared table, and expression
// fields.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/fast_paths.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/expression/exp_evaluate.h"
#include "library/objects/thread_blocks.h"
#include "library/text/locale_compare.h"
#include "library/values/stored_value.h"

namespace vortaq {
namespace {

// Holds a cursor's own list of field definitions, separate from those of the table it shares.
// InitFieldDefinitions copies the table's definitions, and SetFieldMapping can then replace them
// with a mapping that adds computed fields. Computed fields have slots behind the physical record,
// so FRecordSize and the record buffers must change together with the mapping. CalculateFields
// fills those slots by evaluating each field's expression tree, which reads its inputs through
// GetExpressionFieldValue. The logical look-ups search the cursor's list, the physical ones ask
// the table.
constexpr std::size_t kMaxOriginLength = 100;

// The definition lists of the last cursors a thread closed, kept for the
// next cursors it opens (with the cursors' own memory, cursor_memory.cpp):
// a statement's cursors open and close with every run, each copying its
// table's definitions into a list of its own. A few lists, none larger
// than the bound, are kept (library/objects/thread_blocks.h); a list's
// block starts with its whole size, so that a block kept from a longer
// list serves a shorter one and comes back whole.
constexpr std::size_t kKeptDefinitionLists = 2;
constexpr std::size_t kKeptDefinitionBytes = 64 * 1024;
// The header holds just one size, but takes a full alignment unit so that the definitions after it
// start at an aligned address.
constexpr std::size_t kListRoomHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
static_assert(alignof(TFieldDefinition) <= kListRoomHeader);
static_assert(sizeof(std::size_t) <= kListRoomHeader);

// The bound is for the definitions alone, so the header is added to it: a list of exactly 64 KiB
// can still be kept.
constinit TThreadBlockKind gDefinitionLists =
    TThreadBlockKind::UpTo(kListRoomHeader + kKeptDefinitionBytes, kKeptDefinitionLists);

// Clears the flag when the read is over, also on failure.
class TCalculatingGuard {
 public:
  // Ends by setting the flag to false, not to its former value. The flag must therefore be tested
  // before a guard is made, as a nested guard would clear it too early.
  explicit TCalculatingGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~TCalculatingGuard() { FFlag = false; }
  TCalculatingGuard(const TCalculatingGuard&) = delete;
  TCalculatingGuard& operator=(const TCalculatingGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TFieldDefinition* TDefinitionListRoom::allocate(std::size_t Count) {
  // Tested by division, because the product itself could wrap and yield a block far smaller than
  // the list.
  if (Count > (SIZE_MAX - kListRoomHeader) / sizeof(TFieldDefinition))
    throw std::bad_array_new_length();
  // Take may hand out a longer block than asked for; the header records the size it reports.
  std::size_t capacity = 0;
  auto* block = static_cast<std::uint8_t*>(
      gDefinitionLists.Take(kListRoomHeader + Count * sizeof(TFieldDefinition), capacity));
  std::memcpy(block, &capacity, sizeof capacity);
  return reinterpret_cast<TFieldDefinition*>(block + kListRoomHeader);
}

// The count is ignored because the block may be longer than the list; its real size comes from the
// header that allocate wrote.
void TDefinitionListRoom::deallocate(TFieldDefinition* List, std::size_t /*Count*/) noexcept {
  if (List == nullptr) return;
  std::uint8_t* block = reinterpret_cast<std::uint8_t*>(List) - kListRoomHeader;
  std::size_t capacity = 0;
  std::memcpy(&capacity, block, sizeof capacity);
  gDefinitionLists.Give(block, capacity, FastPathOn(TFastPath::CursorMemoryKept));
}

// The scan of the fields only ever raises these flags, so they have to be down before it starts.
void TDataCursor::ClearSummaryFlags() {
  FHasValidityChecks = false;
  FHasDefaultValues = false;
  FHasExpressionFields = false;
  FHasAutoIncFields = false;
}

std::string TDataCursor::FieldDatabaseOrigin() const {
  return DataSession().IsServer() ? FDataDirectory->Name() : FDataDirectory->Directory();
}

void TDataCursor::StampFieldOrigin(TFieldDefinition& Definition,
                                   std::string_view DatabaseOrigin) const {
  // "table.field", cut to the origin's room, put together in place: a
  // table's every field is stamped at each open.
  static_assert(decltype(Definition.FieldOrigin)::kCapacity == kMaxOriginLength);
  char origin[kMaxOriginLength];
  // "orders" and "id" give "orders.id". A table name of 98 characters leaves room for the dot and
  // one character of the field name; one of 100 or more leaves room for neither.
  std::size_t length = std::min(FTableName.size(), kMaxOriginLength);
  std::memcpy(origin, FTableName.data(), length);
  if (length < kMaxOriginLength) origin[length++] = '.';
  const std::string_view name = Definition.FieldName.View();
  const std::size_t nameLength = std::min(name.size(), kMaxOriginLength - length);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (nameLength != 0) std::memcpy(origin + length, name.data(), nameLength);
  length += nameLength;
  Definition.FieldOrigin.Assign(std::string_view(origin, length));
  Definition.OriginFieldNum = Definition.FieldNum;
  Definition.FieldDatabaseOrigin.Assign(DatabaseOrigin.substr(0, kMaxOriginLength));
}

// Appends one slot to the logical record: one leading byte, then the value. With FRecordSize at
// 120, fields of 4 and 8 bytes get offsets 120 and 125, and the record ends at 134. Each call
// moves the end on, so callers reset FRecordSize before they place a whole mapping.
void TDataCursor::PlaceExpressionField(TFieldDefinition& Definition) {
  // Added up in 32 bits so that the test sees the true end: 65535 is still accepted, 65536 raises.
  const std::uint32_t end = std::uint32_t{FRecordSize} + Definition.DataSize + 1u;
  // The logical record has a 16-bit size: more would wrap and leave the
  // record buffers too small.
  if (end > 0xFFFFu) RaiseError(VORTAQ_RECTOOBIG, Definition.FieldName.View());
  Definition.Offset = FRecordSize;
  FRecordSize = static_cast<std::uint16_t>(end);
  FHasExpressionFields = true;
}

void TDataCursor::InitFieldDefinitions() {
  ClearSummaryFlags();
  TDataTable& table = Table();
  // The bound for each field's slot, leading byte included. In a record of 100 bytes, a field at
  // offset 90 may have 9 bytes of data, as 90 + 9 + 1 = 100, but not 10.
  const std::int32_t recordSize = table.RecordSize();
  FFieldDefinitions.assign(FFieldCount, TFieldDefinition{});
  FFieldExpressions.assign(FFieldCount, nullptr);
  const std::string databaseOrigin = FResultSet ? std::string() : FieldDatabaseOrigin();
  for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos) {
    const TFieldDefinition* physical =
        table.GetFieldDefinitionByPos(static_cast<std::int16_t>(pos));
    // Each position up to FFieldCount must have a definition; a gap means the header can't be
    // relied on, so the open fails.
    if (physical == nullptr) RaiseError(VORTAQ_HEADERCORRUPT);
    // A slot outside the record would let every field access stray from
    // the buffers.
    if (physical->Offset < kRecordPrefixSize ||
        std::int32_t{physical->Offset} + physical->DataSize + 1 > recordSize) {
      RaiseError(VORTAQ_HEADERCORRUPT, physical->FieldName.View());
    }
    TFieldDefinition& field = FFieldDefinitions[pos - 1u];
    field = *physical;
    // Expression trees are kept in FFieldExpressions under the same index, so the copy takes over
    // no token value.
    field.ExpressionTokens = 0;
    if (field.DataType == ftInteger && field.SubType == fstAutoInc) FHasAutoIncFields = true;
    if (field.Required != 0 || !field.Minimum.Empty() || !field.Maximum.Empty()) {
      FHasValidityChecks = true;
    }
    if (!field.Default.Empty()) FHasDefaultValues = true;
    if (!FResultSet) {
      // A result set with a source table reaches neither branch and keeps the origin copied with
      // the definition.
      StampFieldOrigin(field, databaseOrigin);
    } else if (!FSourceTable) {
      // Such a result set is its own origin. Without this number,
      // GetPhysicalFieldDefinitionForFieldName could take a field for one without a physical
      // counterpart.
      field.OriginFieldNum = field.FieldNum;
    }
  }
}

void TDataCursor::FreeFieldDefinitions() {
  // The list's room goes back to the thread for its next cursor.
  decltype(FFieldDefinitions)().swap(FFieldDefinitions);
  FFieldExpressions.clear();
  FRemoteFieldTrees.clear();
  // These point to the table's definitions instead of holding copies, so they must not be kept
  // once the cursor lets go of its fields.
  FPhysicalFields.clear();
}

// The returned span looks into FPhysicalFields and is good only until the next call or until the
// definitions are freed. Positions without a definition are left out, so an index in the span need
// not match a field position.
std::span<const TFieldDefinition* const> TDataCursor::PhysicalFields() {
  TDataTable& table = Table();
  const std::uint16_t count = table.FieldCount();
  FPhysicalFields.clear();
  // Asked again and again while a statement is planned: one allocation
  // for the cursor's life, not a regrowth per call.
  FPhysicalFields.reserve(count);
  for (std::uint16_t pos = 1; pos <= count; ++pos) {
    const TFieldDefinition* field = table.GetFieldDefinitionByPos(static_cast<std::int16_t>(pos));
    if (field != nullptr) FPhysicalFields.push_back(field);
  }
  return FPhysicalFields;
}

// --- Field mapping ----------------------------------------------------------------------

void TDataCursor::SetFieldMapping(std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                                  std::span<TExpToken* const> ExpressionTrees) {
  // Checked before anything is replaced, so a rejected mapping leaves the present one intact. The
  // definitions passed in must not lie in FFieldDefinitions, whose elements are reset before the
  // copying starts.
  CheckFieldDefinitions(false, FieldCount, FieldDefinitions, true);
  FFieldDefinitions.assign(FieldCount, TFieldDefinition{});
  FFieldExpressions.assign(FieldCount, nullptr);
  FHasExpressionFields = false;
  // Expression slots follow the physical record; a second mapping starts
  // there again instead of after the first mapping's slots.
  FRecordSize = IsRemote() ? FRecordSize : PhysicalRecordSize();
  for (std::size_t i = 0; i < FieldCount; ++i) {
    TFieldDefinition& field = FFieldDefinitions[i];
    field = *FieldDefinitions[i];
    field.ExpressionTokens = 0;
    // Other fields keep the offset their definition came with; only expression fields are given a
    // new slot.
    if (field.ExpressionField == 0) continue;
    // A field beyond the end of the trees still gets its slot, but its tree stays null and
    // CalculateFields passes over it.
    if (i < ExpressionTrees.size()) FFieldExpressions[i] = ExpressionTrees[i];
    PlaceExpressionField(field);
  }
  FFieldCount = FieldCount;
  // The buffers must follow the new record size, or expression values would be written past their
  // end. Those not yet created are skipped.
  for (TRecord* record :
       {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()}) {
    if (record != nullptr) record->SetSize(FRecordSize);
  }
}

void TDataCursor::SetDefaultFieldMapping() {
  // Placed afresh, so that a mapping stamped again keeps one slot a field.
  FRecordSize = IsRemote() ? FRecordSize : PhysicalRecordSize();
  FHasExpressionFields = false;
  const std::string databaseOrigin = FieldDatabaseOrigin();
  for (TFieldDefinition& field : FFieldDefinitions) {
    // Fields are placed in list order, so a local cursor gives the same offsets each time.
    if (field.ExpressionField != 0) PlaceExpressionField(field);
    StampFieldOrigin(field, databaseOrigin);
  }
  for (TRecord* record :
       {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()}) {
    if (record != nullptr) record->SetSize(FRecordSize);
  }
}

// --- Logical look-ups ------------------------------------------------------------------

TFieldDefinition* TDataCursor::GetFieldDefinition(std::uint16_t FieldNum) {
  // While a local table's structure is being altered, the argument is matched against each field's
  // FieldNum; otherwise it serves directly as a position.
  if (!IsRemote() && FAlteringStructure) return GetFieldDefinitionByNumber(FieldNum);
  return GetFieldDefinitionByPos(FieldNum);
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByPos(std::uint16_t FieldIndex) {
  // Positions count from 1, so 0 raises just like one past the end.
  if (FieldIndex < 1 || FieldIndex > FFieldDefinitions.size()) {
    RaiseError(VORTAQ_OUTOFRANGE, std::to_string(FieldIndex));
  }
  return &FFieldDefinitions[FieldIndex - 1u];
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByNumber(std::uint16_t FieldNum) {
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (field.FieldNum == FieldNum) return &field;
  }
  RaiseError(VORTAQ_OUTOFRANGE, std::to_string(FieldNum));
}

TFieldDefinition* TDataCursor::GetFieldDefinitionByName(std::string_view NameOfField) {
  for (TFieldDefinition& field : FFieldDefinitions) {
    // The comparison ignores case, and the first match wins.
    if (AnsiSameText(field.FieldName.View(), NameOfField)) return &field;
  }
  RaiseError(VORTAQ_OUTOFRANGE, NameOfField);
}

bool TDataCursor::FieldExists(std::string_view NameOfField) const {
  for (const TFieldDefinition& field : FFieldDefinitions) {
    if (AnsiSameText(field.FieldName.View(), NameOfField)) return true;
  }
  return false;
}

// Replaces the whole definition but leaves the record size and the summary flags as they were.
void TDataCursor::UpdateFieldDefinitionByPos(std::uint16_t FieldIndex,
                                             const TFieldDefinition& Buffer) {
  *GetFieldDefinitionByPos(FieldIndex) = Buffer;
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionForFieldName(
    std::string_view NameOfField) {
  const TFieldDefinition* logical = GetFieldDefinitionByName(NameOfField);
  // An unknown name has already raised above; null means that the field exists but has no physical
  // field behind it.
  if (logical->OriginFieldNum == 0) return nullptr;
  return GetPhysicalFieldDefinitionByNumber(logical->OriginFieldNum);
}

TExpToken* TDataCursor::GetFieldExpression(std::uint16_t FieldIndex) const {
  // Out of range gives null here, the same answer as for a field without an expression, so callers
  // can ask about any position.
  if (FieldIndex < 1 || FieldIndex > FFieldExpressions.size()) return nullptr;
  return FFieldExpressions[FieldIndex - 1u];
}

// --- Physical look-ups ---------------------------------------------------------------------

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinition(std::uint16_t FieldNum) {
  if (!IsRemote() && FAlteringStructure) return GetPhysicalFieldDefinitionByNumber(FieldNum);
  return GetPhysicalFieldDefinitionByPos(FieldNum);
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByPos(std::uint16_t FieldIndex) {
  TDataTable& table = Table();
  TFieldDefinition* field = nullptr;
  // The range is tested before the cast, since a large unsigned position could turn negative as a
  // 16-bit signed value.
  if (FieldIndex >= 1 && FieldIndex <= table.FieldCount()) {
    field = table.GetFieldDefinitionByPos(static_cast<std::int16_t>(FieldIndex));
  }
  if (field == nullptr) RaiseError(VORTAQ_OUTOFRANGE, std::to_string(FieldIndex));
  return field;
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByNumber(std::uint16_t FieldNum) {
  TFieldDefinition* field = Table().GetFieldDefinitionByNumber(FieldNum);
  if (field == nullptr) RaiseError(VORTAQ_OUTOFRANGE, std::to_string(FieldNum));
  return field;
}

TFieldDefinition* TDataCursor::GetPhysicalFieldDefinitionByName(std::string_view NameOfField) {
  TFieldDefinition* field = Table().GetFieldDefinitionByName(NameOfField);
  if (field == nullptr) RaiseError(VORTAQ_OUTOFRANGE, NameOfField);
  return field;
}

std::uint16_t TDataCursor::GetPhysicalFieldNumber(std::string_view NameOfField) {
  return static_cast<std::uint16_t>(Table().GetFieldNumber(NameOfField));
}

// Changes the table's definition; the cursor's own copy in FFieldDefinitions stays as it is.
void TDataCursor::UpdatePhysicalFieldDefinitionByPos(std::uint16_t FieldIndex,
                                                     const TFieldDefinition& Buffer) {
  Table().UpdateFieldDefinitionByPos(static_cast<std::int16_t>(FieldIndex), Buffer);
}

TIndexDefinition* TDataCursor::GetIndexDefinition(std::uint8_t CurIndexPos) {
  DrainIfStreaming();
  return Table().GetIndexDefinition(CurIndexPos);
}

// --- Expression fields -----------------------------------------------------------------------

void TDataCursor::CalculateFields(std::uint8_t* RecordBuffer) {
  // While an expression's input is being read, a record read on the way must not start the
  // calculation again.
  if (!FHasExpressionFields || FCalculatingFields) return;
  for (std::size_t i = 0; i < FFieldDefinitions.size(); ++i) {
    TExpToken* tree = FFieldExpressions[i];
    if (tree == nullptr) continue;
    // The cursor travels as an integer and is turned back into a reference by the callback.
    // Expressions read physical fields only, so none depends on the result of an earlier one.
    EvaluateExpToken(tree, RecordBuffer, reinterpret_cast<std::intptr_t>(this),
                     &TDataCursor::GetExpressionFieldValue, FLocaleID);
    PutFieldValue(FFieldDefinitions[i], RecordBuffer, false, true,
                  tree->IsNull ? nullptr : tree->Value(), FLocaleID);
  }
}

bool TDataCursor::GetExpressionFieldValue(std::intptr_t ClientData, const std::uint8_t* RecordData,
                                          TExpToken* FieldToken) {
  TDataCursor& cursor = *reinterpret_cast<TDataCursor*>(ClientData);
  // A nested request leaves the token as it is and still reports success.
  if (cursor.FCalculatingFields) return true;
  TCalculatingGuard guard(cursor.FCalculatingFields);
  const TFieldDefinition& field =
      *cursor.GetPhysicalFieldDefinitionByNumber(FieldToken->FieldNumber);
  bool blank = false;
  if (field.DataType == ftBlob) {
    const bool memo = field.SubType == fstMemo;
    std::uint8_t slot[8] = {};
    GetFieldValue(field, RecordData, blank, slot);
    // The slot holds the block number in bytes 0 to 3 and the signature in bytes 4 to 7. In the
    // record the value starts one byte after the field's offset, so for offset 40 the signature is
    // at 45 to 48.
    std::memcpy(slot + 4, RecordData + field.Offset + 5, 4);
    std::vector<std::uint8_t> contents;
    if (!blank) {
      TBlobBuffer blob(&cursor, &cursor.DataSession().Engine());
      blob.SetFieldDefinition(&field);
      blob.SetBlockNumber(static_cast<std::int32_t>(LoadLE32(slot)));
      blob.SetSignature(static_cast<std::int32_t>(LoadLE32(slot + 4)));
      int restarts = 0;
      TBlobFile::TChainResult result;
      while ((result = cursor.Table().BlobFile().ReadBlobChain(&cursor, blob)) ==
             TBlobFile::TChainResult::TableChanged) {
        // The first read is not a restart: with a limit of 3, the fourth changed table raises.
        if (++restarts > kMaxRestarts) cursor.RaiseError(VORTAQ_MEMOCORRUPT);
        // The cursor must catch up with the changed table before the chain is read again.
        cursor.Resynchronize();
      }
      if (result == TBlobFile::TChainResult::OtherBlob) {
        cursor.RaiseError(VORTAQ_KEYORRECDELETED);
      }
      contents.assign(blob.Buffer(), blob.Buffer() + blob.Size());
    }
    // The terminator is added for a null memo too, giving a size of 1. A null blob of another kind
    // has size 0, and the copy below is skipped.
    if (memo) contents.push_back(0);
    FieldToken->SetDataSize(static_cast<std::int32_t>(contents.size()));
    if (!contents.empty()) std::memcpy(FieldToken->Value(), contents.data(), contents.size());
  } else if (field.DataType == ftString) {
    std::string text(field.DataSize, '\0');
    GetFieldValue(field, RecordData, blank, text.data());
    // Cuts the text at its first zero byte; the string's own terminator stops the search when the
    // field is full. "abc" in a field of 10 bytes gives a token size of 4, terminator included.
    text.resize(std::strlen(text.c_str()));
    FieldToken->SetDataSize(static_cast<std::int32_t>(text.size() + 1));
    std::memcpy(FieldToken->Value(), text.c_str(), text.size() + 1);
  } else {
    // The size is set before Value() is asked for, as in the other branches, so that the token has
    // room for what is written.
    FieldToken->SetDataSize(field.DataSize);
    GetFieldValue(field, RecordData, blank, FieldToken->Value());
  }
  FieldToken->IsNull = blank;
  return true;
}

}  // namespace vortaq
