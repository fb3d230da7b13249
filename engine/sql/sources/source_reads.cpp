// Opening a statement's source table and reading its records.
//
// A source table reads through its cursor, in the cursor's order (physical
// order unless an ORDER BY chose an index) and through the cursor's range
// and filters. A record deleted by another session meanwhile is skipped.
// The join scan condition, when there is one, is tested on every record
// read.
#include <cstring>

#include "../prepare/sql_internal.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_header.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_evaluate.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "sql/sources/source_table.h"
#include "sql/statements/data_query.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

void TSourceTable::CloseCursorAndDirectory() noexcept {
  if (FDataCursor != nullptr) {
    try {
      FDataCursor->CloseCursor(true);
    } catch (...) {
      // A failed close still lets go of the cursor.
    }
    delete FDataCursor;
    FDataCursor = nullptr;
  }
  if (FDataDirectory != nullptr) {
    TDataDirectory* directory = FDataDirectory;
    FDataDirectory = nullptr;
    try {
      directory->DataSession().CloseDataDirectory(directory, false);
    } catch (...) {
    }
  }
}

void TSourceTable::Open(bool WantLive) {
  TStatementDirectory* view = FDataQuery->DataDirectory();
  TDataDirectory* home = view != nullptr ? view->CoreDirectory() : nullptr;
  if (home == nullptr) FDataQuery->ExecuteError("Internal error: the statement has no database");
  TDataSession& session = home->DataSession();
  const bool keep = home->KeepTablesOpen();
  if (session.IsServer()) {
    std::string name = FDirectoryName.Str();
    std::string path;
    session.DoGetPath(name, path);
    FDataDirectory = session.OpenDataDirectory(FDirectoryName.View(), path, keep, false, true);
    std::uint32_t rights = 0;
    session.DoGetRights(name, rights);
    FDataDirectory->SetServerRights(rights);
    session.DoCheckRights(FDataDirectory, 0);
  } else if (IsMemoryDirectory(FDirectoryName.View())) {
    std::string name = FDirectoryName.Str();
    std::string path;
    session.DoGetPath(name, path);
    FDataDirectory = session.OpenDataDirectory(FDirectoryName.View(), path, keep, false, false);
  } else {
    FDataDirectory = session.OpenDataDirectory("", FDirectoryName.View(), keep, false, false);
  }
  try {
    FDataCursor = new TDataCursor(*FDataDirectory);
    FDataCursor->SetTableName(FTableName.View());
    FDataCursor->SetReadOnly(!WantLive);
    FDataCursor->SetExclusive(FExclusive);
    FDataCursor->SetSourceTable(true);
    FDataCursor->OpenCursor();
  } catch (...) {
    CloseCursorAndDirectory();
    throw;
  }
  FRecordSize = 0;
  FCurRecordBuffer.reset();
}

std::uint16_t TSourceTable::FindField(std::string_view SourceFieldName) const {
  if (FDataCursor == nullptr) return 0;
  const std::uint16_t count = FDataCursor->PhysicalFieldCount();
  for (std::uint16_t i = 1; i <= count; ++i) {
    const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinitionByPos(i);
    if (AnsiCompareText(field->FieldName.View(), SourceFieldName) == 0) return field->FieldNum;
  }
  return 0;
}

std::string TSourceTable::FindFirstFieldName(std::uint16_t& FieldNumber) const {
  FieldNumber = 0;
  if (FDataCursor == nullptr || FDataCursor->PhysicalFieldCount() == 0) return {};
  const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinitionByPos(1);
  FieldNumber = field->FieldNum;
  return field->FieldName.Str();
}

void TSourceTable::InitializeCurRecordBuffer() {
  FCurRecordBuffer.reset();
  FRecordSize = FDataCursor->RecordSize();
  FCurRecordBuffer = std::make_unique<std::uint8_t[]>(FRecordSize);
  std::memset(FCurRecordBuffer.get(), 0, FRecordSize);
}

void TSourceTable::FirstRecord() {
  FDataCursor->SetToBegin();
  ReadNext();
}

void TSourceTable::ReadNext() {
  FEndOfTable = false;
  std::uint8_t* record = FCurRecordBuffer.get();
  for (;;) {
    const std::uint16_t code = FDataCursor->GetNextRecord(record);
    if (code != 0) {
      // The end of the table, or nothing left to read.
      FEndOfTable = true;
      return;
    }
    if (TDataCursor::GetRecordStatus(record) != kRecordInUse) continue;
    if (FJoinScanTokens == nullptr) return;
    FDataQuery->EvaluateSourceRow(FJoinScanTokens.get());
    if (ConditionHolds(*FJoinScanTokens)) return;
  }
}

bool TSourceTable::FirstRecordRead() {
  FirstRecord();
  return !FEndOfTable;
}

bool TSourceTable::NextRecordRead() {
  NextRecord();
  return !FEndOfTable;
}

}  // namespace vortaq
