// Generating a SELECT's result: the live result's WHERE filters, the walk
// over the candidate rows with progress and abort, the filling of a result
// row, the row limits of TOP and MaxNumOfRows, and the generators of plain
// rows, DISTINCT rows and the @@IDENTITY row.
//
// Row limits. TOP and the handle's MaxNumOfRows both limit the rows of the
// result, never the rows read to make them: without an ORDER BY that the
// result table itself sorts, the walk stops once the limit is reached;
// with one, the result table keeps the first rows in its order while the
// walk goes on (AddTopRow); DISTINCT counts distinct rows and trims the
// result to the limit in its primary order at the end.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../prepare/sql_internal.h"
#include "base/engine_error.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "library/digest/md5.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_tree.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

bool IsTrue(const TExpToken& Token) {
  return ConditionHolds(Token);
}

// A value of Source stored into Target comes out as the bytes it was:
// the same type and size, no system or computed field, no BLOB, no
// boolean (stored normalised), no text stored wide or changed in case.
bool SameStoredValue(const TFieldDefinition& Source, const TFieldDefinition& Target) {
  if (Source.DataType != Target.DataType || Source.DataSize != Target.DataSize) return false;
  if (IsSystemField(Source) || IsSystemField(Target) || Target.ExpressionField != 0) return false;
  if (Source.DataType == ftBlob || Source.DataType == ftBoolean) return false;
  if (Source.DataType == ftString)
    return Source.SubType != fstWideString && Target.SubType != fstWideString &&
           Target.CharCase == 0;
  return true;
}

// What GetFieldValue from Source then PutFieldValue into Target store,
// without the value buffer in between: a blank value as zeros; a text up
// to its end or one byte short of the field, trailing blanks dropped
// unless the target keeps fixed-length texts; other values as they are.
void CopyStoredValue(const TFieldDefinition& Source, const std::uint8_t* From,
                     const TFieldDefinition& Target, std::uint8_t* To) {
  const std::uint8_t* slot = From + Source.Offset;
  std::uint8_t* flag = To + Target.Offset;
  std::uint8_t* value = flag + 1;
  const std::size_t size = Target.DataSize;
  if (slot[0] == 0) {
    std::memset(value, 0, size);
    *flag = 0;
    return;
  }
  if (Target.DataType != ftString) {
    std::memcpy(value, slot + 1, size);
    *flag = 1;
    return;
  }
  std::size_t length = 0;
  if (size > 0) {
    const void* end = std::memchr(slot + 1, 0, size - 1);
    length = end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) -
                                                       (slot + 1))
                            : size - 1;
  }
  if (Target.SubType != fstFixedChar)
    while (length > 0 && slot[length] == ' ') --length;
  std::memcpy(value, slot + 1, length);
  std::memset(value + length, 0, size - length);
  *flag = length > 0 ? 1 : 0;
}

}  // namespace

void TDataQuery::DropAllFilters(TDataCursor& Cursor) {
  if (Cursor.IsOpen() && Cursor.FilterCount() != 0) Cursor.DropFilter(nullptr, false);
}

TOptimizeLevel TDataQuery::ExpressionOptimizeLevel(TDataCursor& Cursor, TExpToken* Tree) {
  return Cursor.GetExpressionOptimizeLevel(Tree, false);
}

std::int32_t TDataQuery::ResultRowLimit() const {
  // The parts of a set operation are merged first; the limits apply to
  // the whole (MergeResults).
  if (!FMergeQueries.empty()) return -1;
  std::int32_t limit = -1;
  if (FTopRows >= 0 && FMergeQueries.empty() && !FHavingResult && !FGroupedResult) limit = FTopRows;
  if (FMaxNumOfRows >= 0 && (limit < 0 || FMaxNumOfRows < limit)) limit = FMaxNumOfRows;
  return limit;
}

bool TDataQuery::OrderedThroughResultTable() const {
  return FOrderedResult && !FOrderByExistingIndex;
}

bool TDataQuery::ScanMatches() {
  EvaluateSourceRow(FScanExpressionTokens.get());
  return IsTrue(*FScanExpressionTokens);
}

bool TDataQuery::TempScanMatches() {
  EvaluateSourceRow(FTempScanExpressionTokens.get());
  return IsTrue(*FTempScanExpressionTokens);
}

bool TDataQuery::FirstCandidateRow() {
  // A condition without columns is decided once, before any row is read.
  if (FHasScanExpressions && !ExpTokenHasFields(FScanExpressionTokens.get()) && !ScanMatches())
    return false;
  if (FHasTempScanExpressions && !ExpTokenHasFields(FTempScanExpressionTokens.get()) &&
      !TempScanMatches())
    return false;
  return MasterSourceTable()->FirstRecordRead();
}

bool TDataQuery::NextCandidateRow() {
  return MasterSourceTable()->NextRecordRead();
}

void TDataQuery::FillResultRow(std::uint8_t* RecordBuffer, std::vector<TPendingBlob>* Pending) {
  TDataCursor& result = *FResultTable;
  // One value at a time, in a buffer kept between rows: a BCD or a text
  // of 513 bytes at most, converted in place to a wider type.
  std::vector<std::uint8_t>& value = FRowValue;
  if (value.size() < 1024) value.assign(1024, 0);
  if (FRowSourceFields.size() != FResultFields.size()) {
    FRowSourceFields.assign(FResultFields.size(), {});
    for (std::size_t i = 0; i < FResultFields.size(); ++i) {
      const TResultField& column = *FResultFields[i];
      if (column.FIsExpression || column.FSourceTable == nullptr) continue;
      const TFieldDefinition* field =
          column.FSourceTable->FDataCursor->GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
      FRowSourceFields[i].Source = field;
      if (column.FCalculationType != rcNone || column.FCountAll ||
          column.FResultDataType != field->DataType || result.HasExpressionFields())
        continue;
      const TFieldDefinition* target = result.GetFieldDefinition(column.FResultNum);
      if (SameStoredValue(*field, *target)) FRowSourceFields[i].Copy = target;
    }
  }
  for (std::size_t i = 0; i < FResultFields.size(); ++i) {
    const TResultField& column = *FResultFields[i];
    if (column.FIsExpression || column.FSourceTable == nullptr) continue;
    TSourceTable& table = *column.FSourceTable;
    TDataCursor& source = *table.FDataCursor;
    const std::uint8_t* record = table.FCurRecordBuffer.get();
    const TFieldDefinition& field = *FRowSourceFields[i].Source;
    if (FRowSourceFields[i].Copy != nullptr) {
      CopyStoredValue(field, record, *FRowSourceFields[i].Copy, RecordBuffer);
      continue;
    }
    bool blank = false;
    if (field.DataType == ftBlob) {
      GetFieldValue(field, record, blank, nullptr);
      if (blank) {
        result.PutField(column.FResultNum, RecordBuffer, nullptr);
      } else if (column.FResultDataType == ftBlob) {
        std::vector<std::uint8_t> bytes = ReadBlobField(source, column.FFieldNum, record);
        if (Pending != nullptr) {
          Pending->push_back({column.FResultNum, std::move(bytes)});
        } else {
          WriteResultBlob(result, column.FResultNum, RecordBuffer, bytes.data(), bytes.size());
        }
      } else if (column.FCalculationType == rcCount) {
        // COUNT is the only aggregate of a BLOB that is no BLOB itself: the
        // value counts, its content does not matter.
        std::uint8_t type = field.DataType;
        PrepareAggregateValue(rcCount, field.DataType, value.data(), type);
        result.PutField(column.FResultNum, RecordBuffer, value.data());
      }
      continue;
    }
    std::fill_n(value.begin(), std::min<std::size_t>(value.size(), field.DataSize + 16u), 0);
    GetFieldValue(field, record, blank, value.data());
    if (column.FCountAll) blank = false;
    if (blank) {
      result.PutField(column.FResultNum, RecordBuffer, nullptr);
      continue;
    }
    if (column.FResultDataType == ftBlob) {
      // LIST of a text column: the text becomes the row's BLOB.
      const auto* text = reinterpret_cast<const char*>(value.data());
      const std::size_t length = field.DataType == ftString ? std::strlen(text) : field.DataSize;
      if (Pending != nullptr) {
        Pending->push_back({column.FResultNum, {value.data(), value.data() + length}});
      } else {
        WriteResultBlob(result, column.FResultNum, RecordBuffer, value.data(), length);
      }
      continue;
    }
    std::uint8_t type = field.DataType;
    switch (column.FCalculationType) {
      case rcAvg: {
        PrepareAggregateValue(rcAvg, field.DataType, value.data(), type);
        result.PutField(column.FResultNum, RecordBuffer, value.data());
        const std::int32_t one = 1;
        result.PutField(column.FCountNum, RecordBuffer, &one);
        break;
      }
      case rcStdDev: {
        PrepareAggregateValue(rcStdDevSum, field.DataType, value.data(), type);
        result.PutField(column.FSumNum, RecordBuffer, value.data());
        PrepareAggregateValue(rcStdDev, field.DataType, value.data(), type);
        result.PutField(column.FResultNum, RecordBuffer, value.data());
        const std::int32_t one = 1;
        result.PutField(column.FCountNum, RecordBuffer, &one);
        break;
      }
      default:
        PrepareAggregateValue(column.FCalculationType, field.DataType, value.data(), type);
        result.PutField(column.FResultNum, RecordBuffer, value.data());
        break;
    }
  }
}

}  // namespace vortaq
