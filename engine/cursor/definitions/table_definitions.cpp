// The checks of table definitions: header properties, fields, indexes.
#include "cursor/definitions/table_definitions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/data_engine.h"
#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

// Checks the definitions of a table and normalises them in place: trimmed names, cleared lengths,
// data sizes, record offsets, key field counts and key sizes are written back into the caller's
// structures. CheckTableDefinitions tests the header values, then runs the field check and last
// the index check, which looks up key fields in the definitions the field check has just settled.
// A failed check leaves through Fail, so the definitions may be partly rewritten when an error is
// raised. GetMaxPageSize stands apart: it raises no errors of its own and derives a page size from
// the longest key.
constexpr std::string_view kRecordIDName = "RecordID";
constexpr std::string_view kRecordHashName = "RecordHash";

// Works on a copy of Names. The field and index names in it are replaced even when the arguments
// are left empty, so values the caller had put there do not reach the error.
[[noreturn]] void Fail(std::uint16_t Code, const TErrorNames& Names,
                       std::string_view FieldName = {}, std::string_view IndexName = {}) {
  TErrorNames names = Names;
  names.FieldName = std::string(FieldName);
  names.IndexName = std::string(IndexName);
  GetDataEngine()->RaiseError(Code, names);
}

// Does not test Index against the list; callers stay below a FieldCount that CheckListSizes has
// already held to the list's size.
TFieldDefinition& FieldAt(TFieldDefinitionList List, std::size_t Index, const TErrorNames& Names) {
  TFieldDefinition* definition = List[Index];
  if (definition == nullptr) Fail(VORTAQ_INVALIDFLDTYPE, Names);
  return *definition;
}

// A count of 0 passes here; CheckTableDefinitions is the place that demands at least one field.
void CheckListSizes(const TErrorNames& Names, std::uint16_t FieldCount,
                    TFieldDefinitionList FieldDefinitions) {
  if (FieldCount > kMaxFieldDefinitions || FieldCount > FieldDefinitions.size()) {
    Fail(VORTAQ_FLDLIMIT, Names);
  }
}

// The definition of field number FieldNum among the first FieldCount, or
// nullptr.
const TFieldDefinition* FindField(std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                                  std::uint16_t FieldNum) {
  // Empty slots are skipped rather than reported, and the first match wins if a number occurs
  // twice.
  for (std::size_t i = 0; i < FieldCount; ++i) {
    const TFieldDefinition* definition = FieldDefinitions[i];
    if (definition != nullptr && definition->FieldNum == FieldNum) return definition;
  }
  return nullptr;
}

// Wide strings may have a length of 1 to 256, the other types with a length 1 to 512. A wide
// string of 257 is refused, while an ordinary string of 257 passes.
bool ValidLength(const TFieldDefinition& Definition) {
  const std::uint16_t limit = Definition.SubType == fstWideString ? 256 : 512;
  return Definition.Length >= 1 && Definition.Length <= limit;
}

// For these types the caller's Length counts and is checked; for the others CheckFieldDefinitions
// sets it to 0.
bool HasLength(std::uint8_t DataType) {
  return DataType == ftString || DataType == ftBytes || DataType == ftVarBytes;
}

// The key fields of an index read from the first on until the first 0; a
// non-zero number after that 0 is a gap. Returns the count; Gap tells
// whether one was found.
std::size_t ReadKeyFields(const TIndexDefinition& Definition, bool& Gap) {
  // Slots 3, 5, 0, 7 give a count of 2 and a gap, because the 7 lies behind the first 0. When all
  // slots are filled, the second loop has nothing to visit and Gap stays false.
  std::size_t count = 0;
  while (count < kKeyFieldSlots && GetKeyField(Definition.KeyFields, count) != 0) ++count;
  Gap = false;
  for (std::size_t i = count; i < kKeyFieldSlots; ++i) {
    if (GetKeyField(Definition.KeyFields, i) != 0) Gap = true;
  }
  return count;
}

// The bytes of one key field in a key: presence byte and key form.
std::int32_t KeyFieldLength(std::uint16_t FieldNum, const TFieldDefinition* Definition) {
  // The fixed sizes already include the presence byte: 1 + 4 for the record ID and 1 + 16 for the
  // record hash. A field without a definition adds 0, which lets GetMaxPageSize go on where
  // CheckIndex raises an error.
  if (FieldNum == kRecordIDFieldNum) return 5;
  if (FieldNum == kRecordHashFieldNum) return 17;
  return Definition == nullptr ? 0 : GetFieldKeySize(*Definition) + 1;
}

// Validates the key of a primary or secondary index and stores its field count and size. ErrorName
// serves only the messages, since the primary index has no name of its own to show.
void CheckIndex(const TErrorNames& Names, std::int32_t IndexPageSize, TIndexDefinition& Definition,
                std::string_view ErrorName, std::uint16_t FieldCount,
                TFieldDefinitionList FieldDefinitions) {
  bool gap = false;
  const std::size_t count = ReadKeyFields(Definition, gap);
  std::int32_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t fieldNum = GetKeyField(Definition.KeyFields, i);
    const TFieldDefinition* field = nullptr;
    // System fields have no entry to look up; field stays nullptr and KeyFieldLength works from
    // the number alone.
    if (!IsSystemFieldNum(fieldNum)) {
      field = FindField(FieldCount, FieldDefinitions, fieldNum);
      if (field == nullptr) Fail(VORTAQ_INVALIDIDXDESC, Names, {}, ErrorName);
      // A BLOB cannot be a key field here, not even a memo, which CheckTextIndex does accept.
      if (field->DataType == ftBlob) {
        Fail(VORTAQ_SEARCHCOLREQD, Names, field->FieldName.View(), ErrorName);
      }
    }
    length += KeyFieldLength(fieldNum, field);
  }
  // Tested after the loop, so an unknown or BLOB field in front of the gap is reported first.
  if (gap) Fail(VORTAQ_INVALIDIDXDESC, Names, {}, ErrorName);
  // A key may take at most a third of what the page holds after its header, so a small page can
  // set a tighter limit than kMaxKeyLength. A length below 1 means that no key field was given.
  const std::int32_t pageLimit = (IndexPageSize - kPageHeaderSize) / 3;
  if (length < 1 || length > kMaxKeyLength || length > pageLimit) {
    Fail(VORTAQ_INVALIDKEY, Names, {}, ErrorName);
  }
  // The suffix of a non-unique key is added after the limits were tested, so they apply to the key
  // fields alone while KeySize includes the suffix.
  if (Definition.KeyUnique == 0) length += kKeySuffixSize;
  Definition.KeyFieldCount = static_cast<std::uint8_t>(count);
  Definition.KeySize = static_cast<std::uint16_t>(length);
}

// Name, key size, compression and statistics flag are overwritten whatever the caller put there;
// only the key fields are the caller's choice. An index without key fields passes with a count of
// 0.
void CheckTextIndex(const TErrorNames& Names, TIndexDefinition& Definition,
                    std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions) {
  Definition.IndexName.Assign(kTextIndexName);
  Definition.KeySize = kTextIndexKeySize;
  Definition.KeyCompressionType = kTextIndexKeyCompression;
  Definition.NoKeyStatistics = 1;
  bool gap = false;
  const std::size_t count = ReadKeyFields(Definition, gap);
  for (std::size_t i = 0; i < count; ++i) {
    // Unlike in CheckIndex, system field numbers get no exemption: each number must be found among
    // the definitions.
    const TFieldDefinition* field =
        FindField(FieldCount, FieldDefinitions, GetKeyField(Definition.KeyFields, i));
    if (field == nullptr) Fail(VORTAQ_INVALIDIDXDESC, Names, {}, kTextIndexName);
    const bool text =
        field->DataType == ftString || (field->DataType == ftBlob && field->SubType == fstMemo);
    if (!text) Fail(VORTAQ_SEARCHCOLREQD, Names, field->FieldName.View(), kTextIndexName);
  }
  if (gap) Fail(VORTAQ_INVALIDIDXDESC, Names, {}, kTextIndexName);
  // The stored count is what the header checks hold the key fields to.
  Definition.KeyFieldCount = static_cast<std::uint8_t>(count);
}

}  // namespace

// The primary index is made nameless and unique in every case. The other properties are replaced
// only if its first key slot is empty, and then the record ID becomes the whole key.
void SetPrimaryIndexDefaults(TIndexDefinition& Definition) {
  Definition.IndexName.Assign({});
  Definition.KeyUnique = 1;
  if (GetKeyField(Definition.KeyFields, 0) != 0) return;
  Definition.KeyDescending = 0;
  Definition.KeyCaseInsensitive = 0;
  Definition.KeyFieldCount = 1;
  // Without clearing, slots 0, 4 would turn into the record ID followed by field 4 once the first
  // slot is filled.
  ClearKeyFields(Definition.KeyFields);
  SetKeyField(Definition.KeyFields, 0, kRecordIDFieldNum);
  Definition.KeySize = 5;
  Definition.KeyDescendingFields = {};
  Definition.KeyCompressionType = 0;
  Definition.NoKeyStatistics = 0;
}

// IndexCount covers the secondary indexes only; the primary and the text index are checked in
// addition to it.
void CheckTableDefinitions(const TErrorNames& Names, TLocaleID LocaleID, bool Encrypted,
                           std::string_view Password, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, std::uint8_t IndexCount,
                           TIndexDefinitionList IndexDefinitions, std::int32_t IndexPageSize,
                           std::int32_t BlobBlockSize) {
  if (Encrypted) {
    // The trimmed copy serves the test alone and is not handed back. A password of nothing but
    // blanks counts as empty.
    const std::string password = TrimText(Password);
    if (password.empty() || password.size() > kMaxTablePasswordLength) {
      Fail(VORTAQ_INVALIDPASSWORD, Names);
    }
  }
  if (LocaleID != kNoLocale && !OSIsValidLocale(LocaleID)) Fail(VORTAQ_CANNOTLOADLDDRV, Names);
  if (FieldCount < 1 || FieldCount > kMaxFieldDefinitions) Fail(VORTAQ_FLDLIMIT, Names);
  if (IndexPageSize < kMinTableIndexPageSize || IndexPageSize > kMaxTableIndexPageSize) {
    Fail(VORTAQ_INDEXLIMIT, Names);
  }
  if (IndexCount > kMaxSecondaryIndexes) Fail(VORTAQ_INDEXLIMIT, Names);
  if (BlobBlockSize < kMinTableBlobBlockSize || BlobBlockSize > kMaxTableBlobBlockSize) {
    Fail(VORTAQ_BLOBLIMIT, Names);
  }
  // Offsets are assigned and expression fields refused. This must come before the index check, so
  // that DataSize is set in each definition when key sizes are asked for.
  CheckFieldDefinitions(Names, true, FieldCount, FieldDefinitions, false);
  CheckIndexDefinitions(Names, IndexPageSize, IndexCount, IndexDefinitions, FieldCount,
                        FieldDefinitions);
}

void CheckFieldDefinitions(const TErrorNames& Names, bool AssignOffsets, std::uint16_t FieldCount,
                           TFieldDefinitionList FieldDefinitions, bool AllowExpressionFields) {
  CheckListSizes(Names, FieldCount, FieldDefinitions);
  // Every name trimmed once, for the uniqueness test against all others.
  std::vector<std::string> names(FieldCount);
  // A separate first pass, because each name is compared with later ones that have not been
  // rewritten yet. It also proves that no slot is null before the main loop starts.
  for (std::size_t i = 0; i < FieldCount; ++i) {
    names[i] = CutShortText(TrimText(FieldAt(FieldDefinitions, i, Names).FieldName.View()),
                            kMaxFieldNameLength);
  }
  // Kept in 32 bits so that the sum can be compared with the record limit before it is narrowed to
  // the 16-bit Offset.
  std::int32_t offset = kRecordPrefixSize;
  for (std::size_t i = 0; i < FieldCount; ++i) {
    TFieldDefinition& field = FieldAt(FieldDefinitions, i, Names);
    const std::string& name = names[i];
    field.FieldName.Assign(name);
    // The test for an empty name comes first, so name[0] is read only when there is a character.
    // The two system names are reserved without regard to case.
    if (name.empty() || AnsiSameText(name, kRecordIDName) || AnsiSameText(name, kRecordHashName) ||
        !IsIdentStartChar(name[0])) {
      Fail(VORTAQ_INVALIDFIELDNAME, Names, name);
    }
    for (std::size_t j = 0; j < FieldCount; ++j) {
      if (j != i && AnsiSameText(names[j], name)) Fail(VORTAQ_INVALIDFIELDNAME, Names, name);
    }
    // Two ordinary fields may not share a number, since FindField would reach only the first of
    // them. System numbers are left out of this test.
    if (!IsSystemFieldNum(field.FieldNum)) {
      for (std::size_t j = 0; j < FieldCount; ++j) {
        if (j != i && FieldAt(FieldDefinitions, j, Names).FieldNum == field.FieldNum) {
          Fail(VORTAQ_INVALIDFLDTYPE, Names, name);
        }
      }
    }
    if (field.DataType == ftUnknown) Fail(VORTAQ_INVALIDFLDTYPE, Names, name);
    if (HasLength(field.DataType)) {
      if (!ValidLength(field)) Fail(VORTAQ_INVALIDFLDTYPE, Names, name);
    } else {
      field.Length = 0;
    }
    if (!IsValidFieldValue(field.Default.View(), field.DataType) ||
        !IsValidFieldValue(field.Minimum.View(), field.DataType) ||
        !IsValidFieldValue(field.Maximum.View(), field.DataType)) {
      Fail(VORTAQ_INVALIDVCHKSTRUCT, Names, name);
    }
    // A level of 0 is allowed for every type. Levels 1 to 9 need a BLOB, so 9 passes on a BLOB, 10
    // fails, and 1 on a string fails.
    if (field.Compression > 0 && (field.DataType != ftBlob || field.Compression > 9)) {
      Fail(VORTAQ_INVALIDFLDTYPE, Names, name);
    }
    if (field.ExpressionField != 0 && !AllowExpressionFields) {
      Fail(VORTAQ_INVALIDFLDTYPE, Names, name);
    }
    if (field.DataType != ftBCD) field.Decimals = 0;
    // Follows the clean-up of Length and Decimals, and must precede the offset sums below, which
    // use DataSize.
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    if (field.ExpressionField == 0) {
      // With AssignOffsets false, existing offsets stay as they are and the record length is not
      // tested.
      if (AssignOffsets) {
        // A record longer than a data file can hold has no 16-bit offsets.
        if (offset + field.DataSize + 1 > kMaxRecordLength) Fail(VORTAQ_RECTOOBIG, Names, name);
        field.Offset = static_cast<std::uint16_t>(offset);
      }
      // Each stored field takes its data plus one presence byte. Sizes 4 and 8 starting at P lie
      // at P and P + 5, and the next free offset is P + 14. Expression fields take no room in the
      // record.
      offset += field.DataSize + 1;
    }
  }
}

void CheckIndexDefinitions(const TErrorNames& Names, std::int32_t IndexPageSize,
                           std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions,
                           std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions) {
  CheckListSizes(Names, FieldCount, FieldDefinitions);
  if (IndexCount > kMaxSecondaryIndexes) Fail(VORTAQ_INDEXLIMIT, Names);
  // A null slot is an error here, whereas GetMaxPageSize passes over it.
  auto slot = [&](std::size_t Position) -> TIndexDefinition& {
    TIndexDefinition* definition = IndexDefinitions[Position];
    if (definition == nullptr) Fail(VORTAQ_INVALIDIDXDESC, Names);
    return *definition;
  };
  // Secondary names trimmed once, for the uniqueness test.
  std::vector<std::string> names(IndexCount + 1u);
  // Starts at 1 so that a name's position equals its slot; names[0] stays empty and is not
  // compared.
  for (std::size_t i = 1; i <= IndexCount; ++i) {
    names[i] = CutShortText(TrimText(slot(i).IndexName.View()), kMaxIndexNameLength);
  }
  for (std::size_t i = 0; i <= IndexCount; ++i) {
    TIndexDefinition& definition = slot(i);
    // The defaults go in first, so an empty primary key is checked as a record ID key instead of
    // failing for lack of fields.
    if (i == kPrimaryIndexSlot) {
      SetPrimaryIndexDefaults(definition);
      CheckIndex(Names, IndexPageSize, definition, kPrimaryIndexErrorName, FieldCount,
                 FieldDefinitions);
      continue;
    }
    const std::string& name = names[i];
    definition.IndexName.Assign(name);
    if (name.empty() || !IsIdentStartChar(name[0])) {
      Fail(VORTAQ_INVALIDINDEXNAME, Names, {}, name);
    }
    for (std::size_t j = 1; j <= IndexCount; ++j) {
      if (j != i && AnsiSameText(names[j], name)) Fail(VORTAQ_INDEXEXISTS, Names, {}, name);
    }
    CheckIndex(Names, IndexPageSize, definition, name, FieldCount, FieldDefinitions);
  }
  CheckTextIndex(Names, slot(kTextIndexSlot), FieldCount, FieldDefinitions);
}

// Picks the page size from the longest key of the primary and secondary indexes; the text index is
// not considered. Although it checks nothing, it does write to the definitions: the primary
// defaults and the data sizes of key fields.
std::int32_t GetMaxPageSize(std::uint16_t FieldCount, TFieldDefinitionList FieldDefinitions,
                            std::uint8_t IndexCount, TIndexDefinitionList IndexDefinitions) {
  const std::size_t fields = std::min<std::size_t>(FieldCount, FieldDefinitions.size());
  const std::size_t slots = std::min<std::size_t>(IndexCount, kMaxSecondaryIndexes);
  std::int32_t longest = 0;
  for (std::size_t i = 0; i <= slots; ++i) {
    TIndexDefinition* definition = IndexDefinitions[i];
    if (definition == nullptr) continue;
    // Otherwise a primary index without key fields would count as 0 bytes instead of the 5 of the
    // record ID.
    if (i == kPrimaryIndexSlot) SetPrimaryIndexDefaults(*definition);
    bool gap = false;
    const std::size_t count = ReadKeyFields(*definition, gap);
    std::int32_t length = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint16_t fieldNum = GetKeyField(definition->KeyFields, k);
      TFieldDefinition* field = nullptr;
      for (std::size_t f = 0; f < fields && field == nullptr; ++f) {
        if (FieldDefinitions[f] != nullptr && FieldDefinitions[f]->FieldNum == fieldNum) {
          field = FieldDefinitions[f];
        }
      }
      // The field check may not have run yet, so the data size is set before the key size is taken
      // from it.
      if (field != nullptr) SetFieldDataSize(*field);
      length += KeyFieldLength(fieldNum, field);
    }
    if (definition->KeyUnique == 0) length += kKeySuffixSize;
    if (length > longest) longest = length;
  }
  // A longest key of 256 bytes gives 4096, 257 gives 8192 and 513 gives 16384. Longer keys also
  // get 16384; it is CheckIndex that refuses a key too long for its page.
  if (longest <= 256) return 4096;
  if (longest <= 512) return 8192;
  return 16384;
}

}  // namespace vortaq
