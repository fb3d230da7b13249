// Opening a statement's source table and reading its records.
//
// A source table reads through its cursor, in the cursor's order (physical
// order unless an ORDER BY chose an index) and through the cursor's range
// and filters. A record deleted by another session meanwhile is skipped.
// The join scan condition, when there is one, is tested on every record
// read. The target of a join that goes to its key is read through an index
// led by the key's column, from the first record of the outer row's value
// to the last. A driver walked along an index backwards reads from the last
// record to the first. A point seek goes to the one record of a unique key
// and reads nothing after it. The target of a join through a hash reads its
// records that pass its filters once, gathered by the join columns' values
// (sql/sources/join_hash.h), and each outer row's matches from there, in
// the cursor's order, testing the rest of the condition on each.
#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "../prepare/sql_internal.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_header.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/expression/exp_evaluate.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "sql/sources/source_table.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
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

namespace {

using TSeekValue = TSourceTable::TSeekValue;

// The table a seek column is read from, and its field (both null when it
// is no open source table's).
std::pair<const TSourceTable*, const TFieldDefinition*> SeekColumn(const TExpToken& Column) {
  const auto* table = dynamic_cast<const TSourceTable*>(Column.DataSource);
  if (table == nullptr || table->FDataCursor == nullptr) return {nullptr, nullptr};
  return {table, table->FDataCursor->GetPhysicalFieldDefinitionByNumber(Column.FieldNumber)};
}

TSeekValue ReadSeekValue(const TSourceTable* Table, const TFieldDefinition* Field) {
  TSeekValue value;
  if (Table == nullptr || Field == nullptr || Table->FCurRecordBuffer == nullptr) return value;
  GetFieldValue(*Field, Table->FCurRecordBuffer.get(), value.Blank, value.Bytes.data());
  return value;
}

TSeekValue ReadSeekValue(const TExpToken& Column) {
  const auto [table, field] = SeekColumn(Column);
  return ReadSeekValue(table, field);
}

}  // namespace

TSourceTable::TSeekValue TSourceTable::SeekValue(bool Outer) {
  if (!FKeepSeekResults)
    return ReadSeekValue(Outer ? *FSeekJoin->FSeekOuter : *FSeekJoin->FSeekTarget);
  ResolveSeekColumns();
  return Outer ? ReadSeekValue(FSeekOuterTable, FSeekOuterField)
               : ReadSeekValue(FSeekTargetTable, FSeekTargetField);
}

int TSourceTable::AcceptRecord(const std::uint8_t* Record) {
  if (TDataCursor::GetRecordStatus(Record) != kRecordInUse) return 0;
  if (FSeekJoin != nullptr) {
    if (FSeekJoin->FSeekByKey) {
      // Past the outer value's key nothing equals; two nulls have one key.
      FDataCursor->GetKeyValues(Record, FSeekRecordKey.data());
      if (FDataCursor->CompareKeys(FSeekRecordKey.data(), FSeekKey.data(), FSeekKeyLength) != 0)
        return -1;
    } else {
      // A join's equality holds between two nulls too; past the key nothing
      // equals.
      const TSeekValue mine = SeekValue(false);
      const TSeekValue outer = SeekValue(true);
      if (mine.Blank != outer.Blank || (!mine.Blank && mine.Bytes != outer.Bytes)) return -1;
    }
    for (TExpToken* part : FSeekJoin->FSeekRest) {
      FDataQuery->EvaluateSourceRow(part);
      if (!ConditionHolds(*part)) return 0;
    }
  }
  if (FJoinScanTokens == nullptr) return 1;
  FDataQuery->EvaluateSourceRow(FJoinScanTokens.get());
  return ConditionHolds(*FJoinScanTokens) ? 1 : 0;
}

void TSourceTable::EnterSeek(TJoin* Join, std::uint8_t IndexPos) {
  if (FSeekJoin == nullptr) FSeekSavedIndexPos = FDataCursor->IndexPos();
  FSeekJoin = Join;
  FDataCursor->SetIndexPos(IndexPos);
}

void TSourceTable::LeaveSeek() {
  LeaveHash();
  if (FSeekJoin == nullptr) return;
  FSeekJoin = nullptr;
  if (FDataCursor != nullptr && FDataCursor->IsOpen()) FDataCursor->SetIndexPos(FSeekSavedIndexPos);
}

bool TSourceTable::EnterHash(TJoin* Join) {
  // Beyond this the filter per outer row stays cheaper in memory.
  constexpr std::size_t kHashBytes = 64u << 20;
  FHashTargetFields.clear();
  FHashOuterFields.clear();
  for (const auto& [target, outer] : Join->FHashColumns) {
    const auto [targetTable, targetField] = SeekColumn(*target);
    const auto [outerTable, outerField] = SeekColumn(*outer);
    if (targetTable != this || targetField == nullptr || outerField == nullptr) return false;
    FHashTargetFields.push_back(targetField);
    FHashOuterFields.emplace_back(outerTable, outerField);
  }
  std::uint8_t* record = FCurRecordBuffer.get();
  FJoinHash.Clear(FRecordSize);
  FDataCursor->SetToBegin();
  while (FDataCursor->GetNextRecord(record) == 0) {
    if (TDataCursor::GetRecordStatus(record) != kRecordInUse) continue;
    FHashKey.clear();
    for (const TFieldDefinition* field : FHashTargetFields)
      TJoinHash::AppendKey(FHashKey, *field, record);
    FJoinHash.Add(FHashKey, record);
    if (FJoinHash.Bytes() > kHashBytes) {
      FJoinHash.Release();
      FDataCursor->ClearRecord(record);
      return false;
    }
  }
  FDataCursor->ClearRecord(record);
  FHashJoin = Join;
  FHashAt = TJoinHash::kEnd;
  return true;
}

void TSourceTable::LeaveHash() {
  if (FHashJoin == nullptr) return;
  FHashJoin = nullptr;
  FHashAt = TJoinHash::kEnd;
  constexpr std::size_t kHeldBetweenRuns = 256u << 10;
  if (FJoinHash.Bytes() > kHeldBetweenRuns) {
    FJoinHash.Release();
  } else {
    FJoinHash.Clear(FRecordSize);
  }
}

void TSourceTable::FirstRecordByHash() {
  FHashKey.clear();
  for (const auto& [table, field] : FHashOuterFields) {
    if (table->FCurRecordBuffer == nullptr) {
      FHashAt = TJoinHash::kEnd;
      ReadNextByHash();
      return;
    }
    TJoinHash::AppendKey(FHashKey, *field, table->FCurRecordBuffer.get());
  }
  FHashAt = FJoinHash.Find(FHashKey);
  ReadNextByHash();
}

void TSourceTable::ReadNextByHash() {
  FEndOfTable = false;
  std::uint8_t* record = FCurRecordBuffer.get();
  while (FHashAt != TJoinHash::kEnd) {
    FDataQuery->QueryStatement()->Watch().Poll();
    std::memcpy(record, FJoinHash.Record(FHashAt), FRecordSize);
    FHashAt = FJoinHash.Next(FHashAt);
    bool holds = true;
    for (TExpToken* part : FHashJoin->FSeekRest) {
      FDataQuery->EvaluateSourceRow(part);
      if (!ConditionHolds(*part)) {
        holds = false;
        break;
      }
    }
    if (holds && FJoinScanTokens != nullptr) {
      FDataQuery->EvaluateSourceRow(FJoinScanTokens.get());
      holds = ConditionHolds(*FJoinScanTokens);
    }
    if (holds) return;
  }
  FEndOfTable = true;
  FDataCursor->ClearRecord(record);
}

void TSourceTable::EnterPointSeek(std::uint8_t IndexPos, std::uint16_t FieldNumber,
                                  const TSeekValue& Value) {
  if (FPointSeekField == 0) FPointSeekSavedIndexPos = FDataCursor->IndexPos();
  FPointSeekField = FieldNumber;
  FPointSeekValue = Value;
  FDataCursor->SetIndexPos(IndexPos);
}

void TSourceTable::LeavePointSeek() {
  if (FPointSeekField == 0) return;
  FPointSeekField = 0;
  if (FDataCursor != nullptr && FDataCursor->IsOpen())
    FDataCursor->SetIndexPos(FPointSeekSavedIndexPos);
}

void TSourceTable::FirstRecordByPoint() {
  FEndOfTable = false;
  std::uint8_t* record = FCurRecordBuffer.get();
  FDataCursor->InitRecord(record);
  FDataCursor->PutField(FPointSeekField, record, FPointSeekValue.Bytes.data());
  // The key of the value, or the one after where it would be.
  FDataCursor->Find(false, record, 1, false, 0, record);
  if (!FDataCursor->IsEOF() && !FDataCursor->IsBOF() &&
      TDataCursor::GetRecordStatus(record) == kRecordInUse) {
    const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinitionByNumber(FPointSeekField);
    TSeekValue mine;
    GetFieldValue(*field, record, mine.Blank, mine.Bytes.data());
    if (!mine.Blank && mine.Bytes == FPointSeekValue.Bytes && AcceptRecord(record) > 0) return;
  }
  FEndOfTable = true;
  FDataCursor->ClearRecord(record);
}

void TSourceTable::ResolveSeekColumns() {
  if (FSeekColumnsFor == FSeekJoin) return;
  std::tie(FSeekOuterTable, FSeekOuterField) = SeekColumn(*FSeekJoin->FSeekOuter);
  std::tie(FSeekTargetTable, FSeekTargetField) = SeekColumn(*FSeekJoin->FSeekTarget);
  FSeekColumnsFor = FSeekJoin;
}

void TSourceTable::KeepSeekResults(bool On) {
  FKeepSeekResults = On;
  if (On) FSeekKeptHits = 0;
  FSeekColumnsFor = nullptr;
  FSeekKeptFor = nullptr;
  FSeekKeptBytes = 0;
  // The hash was made for the walk that kept the seeks: a later read has
  // the join built again.
  if (!On && FHashJoin != nullptr) {
    FHashJoin->FJoinPrepared = false;
    LeaveHash();
  }
  // Small buffers stay for the next run, which would grow them again.
  constexpr std::size_t kHeldBetweenRuns = 256u << 10;
  FSeekKept.Clear(!On && FSeekKept.HeldBytes() > kHeldBetweenRuns);
}

void TSourceTable::FirstRecord() {
  FCounting = false;
  if (FHashJoin != nullptr) {
    FirstRecordByHash();
    return;
  }
  if (FPointSeekField != 0) {
    FirstRecordByPoint();
    return;
  }
  if (FSeekJoin == nullptr) {
    if (FReadBackward) {
      FDataCursor->SetToEnd();
    } else {
      FDataCursor->SetToBegin();
    }
    ReadNext();
    return;
  }
  FEndOfTable = false;
  std::uint8_t* record = FCurRecordBuffer.get();
  if (FSeekJoin->FSeekByKey) {
    FirstRecordByKey();
    return;
  }
  const TSeekValue outer = SeekValue(true);
  FSeekOuterBlank = outer.Blank;
  if (!FSeekJoin->FSeekUnique && FirstRecordByCount(outer)) return;
  // A unique key without a scan condition: what a value finds depends on
  // nothing else, and ReadNext never reads on from it.
  const bool keep = FKeepSeekResults && FSeekJoin->FSeekUnique && FJoinScanTokens == nullptr &&
                    FSeekJoin->FSeekRest.empty() && !outer.Blank;
  if (keep) {
    if (FSeekKeptFor != FSeekJoin) {
      FSeekKept.Clear(false);
      FSeekKeptBytes = 0;
      FSeekKeptFor = FSeekJoin;
    }
    const std::size_t kept = FSeekKept.Find(outer.Bytes);
    if (kept != TKeptSeeks::kUnknown) {
      ++FSeekKeptHits;
      if (kept == TKeptSeeks::kNone) {
        FEndOfTable = true;
        FDataCursor->ClearRecord(record);
      } else {
        std::memcpy(record, FSeekKept.Record(kept), FRecordSize);
      }
      return;
    }
  }
  const auto remember = [&] {
    constexpr std::size_t kKeptBytes = 8u << 20;
    const std::size_t bytes = FRecordSize + sizeof(TKeptSeeks::TValue);
    if (!keep || FSeekKeptBytes + bytes > kKeptBytes) return;
    FSeekKeptBytes += bytes;
    FSeekKept.Keep(outer.Bytes, FEndOfTable ? nullptr : record, FRecordSize);
  };
  FDataCursor->InitRecord(record);
  FDataCursor->PutField(FSeekJoin->FSeekTarget->FieldNumber, record,
                        outer.Blank ? nullptr : outer.Bytes.data());
  // The first key of the value, or the one after where it would be.
  FDataCursor->Find(false, record, 1, false, 0, record);
  if (!FDataCursor->IsEOF() && !FDataCursor->IsBOF()) {
    const int accepted = AcceptRecord(record);
    if (accepted > 0) {
      remember();
      return;
    }
    if (accepted == 0) {
      ReadNext();
      remember();
      return;
    }
  }
  FEndOfTable = true;
  FDataCursor->ClearRecord(record);
  remember();
}

void TSourceTable::FirstRecordByKey() {
  std::uint8_t* record = FCurRecordBuffer.get();
  const auto [outerTable, outerField] = SeekColumn(*FSeekJoin->FSeekOuter);
  const auto [targetTable, targetField] = SeekColumn(*FSeekJoin->FSeekTarget);
  FDataCursor->InitRecord(record);
  FSeekOuterBlank = true;
  if (outerField != nullptr && targetField != nullptr && outerTable->FCurRecordBuffer != nullptr) {
    // The outer value goes into the target's record as it is: both columns
    // have one type and size.
    FSeekValueBytes.assign(static_cast<std::size_t>(outerField->DataSize) + 8, 0);
    bool blank = true;
    GetFieldValue(*outerField, outerTable->FCurRecordBuffer.get(), blank, FSeekValueBytes.data());
    FSeekOuterBlank = blank;
    FDataCursor->PutField(targetField->FieldNum, record,
                          blank ? nullptr : FSeekValueBytes.data());
  }
  const std::size_t keySize = std::max<std::size_t>(FDataCursor->KeySize(), 1);
  FSeekKey.assign(keySize, 0);
  FSeekRecordKey.assign(keySize, 0);
  FDataCursor->GetKeyValues(record, FSeekKey.data());
  FSeekKeyLength = targetField != nullptr ? 1 + GetFieldKeySize(*targetField) : 1;
  // The first key of the value, or the one after where it would be.
  FDataCursor->Find(true, FSeekKey.data(), 1, false, 0, record);
  if (!FDataCursor->IsEOF() && !FDataCursor->IsBOF()) {
    const int accepted = AcceptRecord(record);
    if (accepted > 0) return;
    if (accepted == 0) {
      ReadNext();
      return;
    }
  }
  FEndOfTable = true;
  FDataCursor->ClearRecord(record);
}

void TSourceTable::ReadNext() {
  if (FHashJoin != nullptr) {
    ReadNextByHash();
    return;
  }
  FEndOfTable = false;
  std::uint8_t* record = FCurRecordBuffer.get();
  if (FCounting) {
    // The record shown stands for the next key of the value too.
    if (--FKeysLeft > 0) return;
    FEndOfTable = true;
    FDataCursor->ClearRecord(record);
    return;
  }
  if (FPointSeekField != 0 ||
      (FSeekJoin != nullptr && FSeekJoin->FSeekUnique && !FSeekOuterBlank)) {
    // No second record has the key.
    FEndOfTable = true;
    FDataCursor->ClearRecord(record);
    return;
  }
  for (;;) {
    FDataQuery->QueryStatement()->Watch().Poll();
    const std::uint16_t code = FReadBackward && FSeekJoin == nullptr
                                   ? FDataCursor->GetPriorRecord(record)
                                   : FDataCursor->GetNextRecord(record);
    // The end of the table, or nothing left to read: the buffer reads as a
    // row of nulls (the target of a LEFT OUTER join without a match).
    const int accepted = code != 0 ? -1 : AcceptRecord(record);
    if (accepted > 0) return;
    if (accepted < 0) {
      FEndOfTable = true;
      FDataCursor->ClearRecord(record);
      return;
    }
  }
}

}  // namespace vortaq
