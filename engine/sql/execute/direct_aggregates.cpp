// Direct aggregates: the single row of COUNT, MIN and MAX over plain
// numeric and date columns, folded straight from each source record into
// typed totals held beside the walk, then stored into the result row once.
//
// It gives what the walk that fills a result row per source row and folds
// it into the group's gives (select_groups.cpp): COUNT(*) counts every
// row, COUNT(column) the rows whose column is not null; MIN and MAX start
// from the first value that is not null and are replaced only by a value
// that orders strictly before (MIN) or after (MAX) it, as the types'
// comparisons order them, so a NaN never replaces and never is replaced,
// and of equal values the first stays. A column of any other kind (texts,
// BCDs, BLOBs, expressions, sums and averages, plain columns) leaves the
// row to that walk.
//
// Over a whole table walked in record order (one source, no WHERE, no
// filter or range on its cursor) the records come from a record scan
// instead of the cursor's walk: the scan hands each slot's image as a
// filter's scan reads it, and only records in use are folded, which are
// the rows that walk would give, in its order.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "core/tables/data_header.h"
#include "cursor/records/record_buffers.h"
#include "library/keys/records_bitmap.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {

// One result column's total.
struct TFold {
  TResultCalculation Calculation = rcNone;
  bool CountAll = false;
  TSourceTable* Table = nullptr;
  std::uint32_t Offset = 0;
  std::uint8_t DataType = 0;
  std::uint8_t Size = 0;
  bool System = false;
  std::uint16_t ResultNum = 0;
  bool Held = false;
  std::int64_t Count = 0;
  alignas(8) std::uint8_t Value[8] = {};
};

template <typename T>
T FoldedLoad(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Whether Value orders strictly before (Wanted -1) or after (1) Held.
template <typename T>
bool Replaces(const std::uint8_t* Value, const std::uint8_t* Held, int Wanted) {
  const T v = FoldedLoad<T>(Value);
  const T a = FoldedLoad<T>(Held);
  return Wanted < 0 ? v < a : a < v;
}

bool Foldable(std::uint8_t DataType) {
  switch (DataType) {
    case ftSmallInt:
    case ftWord:
    case ftInteger:
    case ftDate:
    case ftTime:
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return true;
    default:
      return false;
  }
}

// Folds one column's value of its source record into its total.
void FoldValue(TFold& Fold, const std::uint8_t* Record) {
  const std::uint8_t* slot = Record + Fold.Offset;
  const bool blank = !Fold.System && slot[0] == 0;
  if (Fold.Calculation == rcCount) {
    if (!blank || Fold.CountAll) ++Fold.Count;
    return;
  }
  if (blank) return;
  const std::uint8_t* value = slot + 1;
  if (!Fold.Held) {
    std::memcpy(Fold.Value, value, Fold.Size);
    Fold.Held = true;
    return;
  }
  const int wanted = Fold.Calculation == rcMin ? -1 : 1;
  bool replaces = false;
  switch (Fold.DataType) {
    case ftSmallInt:
      replaces = Replaces<std::int16_t>(value, Fold.Value, wanted);
      break;
    case ftWord:
      replaces = Replaces<std::uint16_t>(value, Fold.Value, wanted);
      break;
    case ftInteger:
    case ftDate:
    case ftTime:
      replaces = Replaces<std::int32_t>(value, Fold.Value, wanted);
      break;
    case ftLargeInt:
      replaces = Replaces<std::int64_t>(value, Fold.Value, wanted);
      break;
    default:
      replaces = Replaces<double>(value, Fold.Value, wanted);
      break;
  }
  if (replaces) std::memcpy(Fold.Value, value, Fold.Size);
}

// The record scan's callback: each record in use is folded; the scan's
// bitmap is not used.
bool FoldScanned(TClientData ClientData, std::int32_t, const std::uint8_t* RecordBuffer,
                 std::int32_t) {
  if (TDataCursor::GetRecordStatus(RecordBuffer) != kRecordInUse) return true;
  for (TFold& fold : *reinterpret_cast<std::vector<TFold>*>(ClientData))
    FoldValue(fold, RecordBuffer);
  return true;
}

}  // namespace

void TDataQuery::SetDirectAggregates(bool On) {
  SetFastPath(TFastPath::DirectAggregates, On);
}

void TDataQuery::SetAggregatesByRecordScan(bool On) {
  SetFastPath(TFastPath::AggregatesByRecordScan, On);
}

bool TDataQuery::FoldAggregatesDirectly(std::uint8_t* One, bool& Done) {
  FAggregatesFoldedDirectly = false;
  if (!FastPathOn(TFastPath::DirectAggregates) || (FSimpleFunctionResult && !FIndexEndsPassedBy) || FHasExpressions || FHasAggregateCalcs ||
      FHasAvgs || FHasStdDevs || FHasRunSums || FResultFields.empty())
    return false;
  TDataCursor& result = *FResultTable;
  std::vector<TFold> folds;
  folds.reserve(FResultFields.size());
  for (const auto& pointer : FResultFields) {
    const TResultField& column = *pointer;
    const TResultCalculation calculation = column.FCalculationType;
    if (calculation != rcCount && calculation != rcMin && calculation != rcMax) return false;
    if (column.FIsExpression || column.FSourceTable == nullptr ||
        column.FSourceTable->FDataCursor == nullptr)
      return false;
    const TFieldDefinition* field =
        column.FSourceTable->FDataCursor->GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
    const TFieldDefinition* target = result.GetPhysicalFieldDefinitionByNumber(column.FResultNum);
    if (field == nullptr || target == nullptr || target->ExpressionField != 0) return false;
    TFold fold;
    fold.Calculation = calculation;
    fold.CountAll = column.FCountAll;
    fold.Table = column.FSourceTable;
    fold.Offset = field->Offset;
    fold.DataType = field->DataType;
    fold.System = IsSystemField(*field);
    fold.ResultNum = column.FResultNum;
    if (calculation == rcCount) {
      if (target->DataType != ftInteger) return false;
    } else {
      if (fold.System || !Foldable(field->DataType) || column.FResultDataType != field->DataType ||
          target->DataType != field->DataType || target->DataSize != field->DataSize ||
          field->DataSize > sizeof fold.Value)
        return false;
      fold.Size = static_cast<std::uint8_t>(field->DataSize);
    }
    folds.push_back(fold);
  }
  FAggregatesFoldedDirectly = true;

  FAggregatesScanned = false;
  TSourceTable& master = *MasterSourceTable();
  TDataCursor& source = *master.FDataCursor;
  const bool scan = FastPathOn(TFastPath::AggregatesByRecordScan) && FSourceTables.size() == 1 &&
                    !FHasWhereExpression && !FHasScanExpressions && !FHasTempScanExpressions &&
                    !source.IsRemote() && source.FilterCount() == 0 && !source.RangeInEffect() &&
                    // Of equal values the first met stays (0.0 and -0.0):
                    // the scan meets them in the walk's order. (Walking
                    // record order counts as a filter in effect, whence
                    // the look at the filters themselves.)
                    source.IndexPos() == kPhysicalOrderIndexPos &&
                    std::all_of(folds.begin(), folds.end(),
                                [&](const TFold& Fold) { return Fold.Table == &master; });
  if (scan) {
    FAggregatesScanned = true;
    TRecordsBitmap every;
    every.SetNumOfBits(source.PhysicalRecordsUsed());
    if (every.NumOfBits() > 0)
      source.ScanRecordsIntoBitmap(every, nullptr, &FoldScanned,
                                   reinterpret_cast<TClientData>(&folds), eoOR);
    bool abort = false;
    DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
    Done = !abort;
  } else {
    // Each column from its own table's record: a join's tables each
    // hold theirs.
    std::function<bool()> handle = [&] {
      for (TFold& fold : folds) FoldValue(fold, fold.Table->FCurRecordBuffer.get());
      return true;
    };
    Done = WalkCandidateRows(handle);
  }
  for (const TFold& fold : folds) {
    if (fold.Calculation == rcCount) {
      if (fold.Count > std::numeric_limits<std::int32_t>::max()) ExecuteError("Integer overflow");
      const auto count = static_cast<std::int32_t>(fold.Count);
      result.PutField(fold.ResultNum, One, &count);
    } else if (fold.Held) {
      result.PutField(fold.ResultNum, One, fold.Value);
    }
  }
  return true;
}

}  // namespace vortaq
