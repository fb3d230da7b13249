// The full-text words of whole records: the word keys that a record write
// adds, replaces or removes, that repair and restructuring build and
// verify. The text-indexed fields are the key fields of index position 31;
// of them only strings and memos count. A record buffer carries its
// physical record number in bytes 1-4 (the key's reference) and its
// record ID (the key's suffix). Callers hold the table write lock (verify:
// the read lock); each routine leaves position 31 as the current index
// when it touched a key, and the caller selects its own index again.
#include <cstdint>
#include <cstring>
#include <string>

#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"

namespace vortaq {
namespace {

bool IsStringField(const TFieldDefinition& Field) {
  return Field.DataType == ftString;
}

bool IsMemoField(const TFieldDefinition& Field) {
  return Field.DataType == ftBlob && Field.SubType == fstMemo;
}

// The text of a string field up to its terminator; false when blank.
bool StringFieldText(const TFieldDefinition& Field, const std::uint8_t* Record,
                     std::string_view& Text) {
  bool blank = true;
  GetFieldValue(Field, Record, blank, nullptr);
  if (blank) {
    Text = {};
    return false;
  }
  const char* value = reinterpret_cast<const char*>(Record + Field.Offset + 1);
  Text = std::string_view(value, strnlen(value, Field.DataSize));
  return true;
}

}  // namespace

std::vector<TFieldDefinition*> TDataCursor::TextIndexedFields() {
  std::vector<TFieldDefinition*> fields;
  const TIndexDefinition& text = *Table().GetIndexDefinition(kTextIndexSlot);
  for (std::size_t i = 0; i < kMaxKeyFields; ++i) {
    const std::uint16_t number = text.KeyFields.Fields[i];
    if (number == 0) break;
    if (IsSystemFieldNum(number)) continue;
    TFieldDefinition* field = GetPhysicalFieldDefinition(number);
    if (IsStringField(*field) || IsMemoField(*field)) fields.push_back(field);
  }
  return fields;
}

void TDataCursor::AddRecordWords(const std::uint8_t* Record) {
  RequireLocal();
  const std::int32_t number = GetRecordNo(Record);
  const std::int32_t id = GetRecordID(Record);
  for (TFieldDefinition* field : TextIndexedFields()) {
    const std::uint16_t keyNum = FAlteringStructure ? field->FieldPos : field->FieldNum;
    if (IsStringField(*field)) {
      std::string_view text;
      if (StringFieldText(*field, Record, text)) {
        AddWords(keyNum, field->FieldName.View(), number, id, text);
      }
    } else {
      for (const std::string& text : OpenMemoTexts(*field, Record, false)) {
        AddWords(keyNum, field->FieldName.View(), number, id, text);
      }
    }
  }
}

void TDataCursor::IndexRecordWords(const std::uint8_t* Record) {
  RequireLocal();
  const std::int32_t number = GetRecordNo(Record);
  const std::int32_t id = GetRecordID(Record);
  for (TFieldDefinition* field : TextIndexedFields()) {
    const std::uint16_t keyNum = FAlteringStructure ? field->FieldPos : field->FieldNum;
    std::string stored;
    std::string_view text;
    if (IsStringField(*field)) {
      if (!StringFieldText(*field, Record, text)) continue;
    } else {
      if (!StoredMemoText(*field, Record, stored)) continue;
      text = stored;
    }
    AddWords(keyNum, field->FieldName.View(), number, id, text);
  }
}

bool TDataCursor::UpdateRecordWords(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord) {
  RequireLocal();
  std::int32_t number = GetRecordNo(NewRecord);
  if (number == 0) number = GetRecordNo(OldRecord);
  const std::int32_t oldID = GetRecordID(OldRecord);
  const std::int32_t newID = GetRecordID(NewRecord);
  bool changed = false;
  for (TFieldDefinition* field : TextIndexedFields()) {
    if (IsStringField(*field)) {
      std::string_view newText;
      std::string_view oldText;
      const bool hasNew = StringFieldText(*field, NewRecord, newText);
      const bool hasOld = StringFieldText(*field, OldRecord, oldText);
      if (!hasNew && !hasOld) continue;
      changed = UpdateWords(field->FieldNum, field->FieldName.View(), number, oldID, newID, oldText,
                            newText) ||
                changed;
    } else {
      const std::vector<std::string> olds = OpenMemoTexts(*field, NewRecord, true);
      const std::vector<std::string> news = OpenMemoTexts(*field, NewRecord, false);
      for (std::size_t i = 0; i < news.size() && i < olds.size(); ++i) {
        changed = UpdateWords(field->FieldNum, field->FieldName.View(), number, oldID, newID,
                              olds[i], news[i]) ||
                  changed;
      }
    }
  }
  return changed;
}

void TDataCursor::DeleteRecordWords(const std::uint8_t* Record) {
  RequireLocal();
  const std::int32_t id = GetRecordID(Record);
  for (TFieldDefinition* field : TextIndexedFields()) {
    if (IsStringField(*field)) {
      std::string_view text;
      if (StringFieldText(*field, Record, text)) {
        DeleteWords(field->FieldNum, field->FieldName.View(), id, text);
      }
    } else {
      for (const std::string& text : OpenMemoTexts(*field, Record, true)) {
        DeleteWords(field->FieldNum, field->FieldName.View(), id, text);
      }
    }
  }
}

bool TDataCursor::VerifyRecordWords(const std::uint8_t* Record) {
  RequireLocal();
  const std::int32_t number = GetRecordNo(Record);
  const std::int32_t id = GetRecordID(Record);
  for (TFieldDefinition* field : TextIndexedFields()) {
    std::string stored;
    std::string_view text;
    if (IsStringField(*field)) {
      if (!StringFieldText(*field, Record, text)) continue;
    } else {
      if (!StoredMemoText(*field, Record, stored)) continue;
      text = stored;
    }
    if (!VerifyWords(field->FieldNum, field->FieldName.View(), number, id, text)) return false;
  }
  return true;
}

}  // namespace vortaq
