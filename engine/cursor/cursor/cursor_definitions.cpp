// The cursor's table definition checks and the guards of maintenance
// operations.
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"

namespace vortaq {

// Hands proposed table, field and index definitions to the free functions of the same names,
// adding this cursor's Names() where the check takes names for its errors. The second half guards
// maintenance operations: each guard returns quietly when its condition holds and otherwise
// raises, so a caller runs it before it changes anything. CheckExclusive also has an effect on
// success, because it writes index keys that were held back.
void TDataCursor::CheckTableDefinitions(TLocaleID LocaleID, bool Encrypted,
                                        std::string_view Password, std::uint16_t FieldCount,
                                        TFieldDefinitionList FieldDefinitions,
                                        std::uint8_t IndexCount,
                                        TIndexDefinitionList IndexDefinitions,
                                        std::int32_t IndexPageSize, std::int32_t BlobBlockSize) {
  vortaq::CheckTableDefinitions(Names(), LocaleID, Encrypted, Password, FieldCount,
                                FieldDefinitions, IndexCount, IndexDefinitions, IndexPageSize,
                                BlobBlockSize);
}

void TDataCursor::CheckFieldDefinitions(bool AssignOffsets, std::uint16_t FieldCount,
                                        TFieldDefinitionList FieldDefinitions,
                                        bool AllowExpressionFields) {
  vortaq::CheckFieldDefinitions(Names(), AssignOffsets, FieldCount, FieldDefinitions,
                                AllowExpressionFields);
}

void TDataCursor::CheckIndexDefinitions(std::int32_t IndexPageSize, std::uint8_t IndexCount,
                                        TIndexDefinitionList IndexDefinitions,
                                        std::uint16_t FieldCount,
                                        TFieldDefinitionList FieldDefinitions) {
  vortaq::CheckIndexDefinitions(Names(), IndexPageSize, IndexCount, IndexDefinitions, FieldCount,
                                FieldDefinitions);
}

std::int32_t TDataCursor::GetMaxPageSize(std::uint16_t FieldCount,
                                         TFieldDefinitionList FieldDefinitions,
                                         std::uint8_t IndexCount,
                                         TIndexDefinitionList IndexDefinitions) {
  return vortaq::GetMaxPageSize(FieldCount, FieldDefinitions, IndexCount, IndexDefinitions);
}

// The access test comes first: a cursor without exclusive access raises before any gathered key is
// written.
void TDataCursor::CheckExclusive() {
  if (!FExclusive) RaiseError(VORTAQ_NEEDEXCLACCESS);
  // What needs the table to itself works on its files: the word keys kept
  // back go in first.
  AddGatheredWordKeys();
}

void TDataCursor::CheckNotReadOnly() {
  // A cursor opened for writing leaves here, so the reason is fetched from the directory only for
  // an error.
  if (!FReadOnly) return;
  TErrorNames names = Names();
  names.Message = FDataDirectory->ReadOnlyReason();
  // Raised through the engine because the error must carry a filled-in Message, which the names
  // record holds.
  DataSession().Engine().RaiseError(VORTAQ_OSEACCES, names);
}

void TDataCursor::CheckNotOpen() {
  if (FIsOpen) RaiseError(VORTAQ_TABLEOPEN);
}

void TDataCursor::CheckTransaction() {
  // Only a result set with no source table skips the directory's check. An ordinary table, or a
  // result set that has a source table, is checked.
  if (!FResultSet || FSourceTable) FDataDirectory->CheckTransaction();
}

}  // namespace vortaq
