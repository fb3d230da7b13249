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
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {

std::atomic<bool> gDirectAggregates{true};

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

}  // namespace

void TDataQuery::SetDirectAggregates(bool On) {
  gDirectAggregates = On;
}

bool TDataQuery::FoldAggregatesDirectly(std::uint8_t* One, bool& Done) {
  FAggregatesFoldedDirectly = false;
  if (!gDirectAggregates || FSimpleFunctionResult || FHasExpressions || FHasAggregateCalcs ||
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

  std::function<bool()> handle = [&] {
    for (TFold& fold : folds) {
      const std::uint8_t* slot = fold.Table->FCurRecordBuffer.get() + fold.Offset;
      const bool blank = !fold.System && slot[0] == 0;
      if (fold.Calculation == rcCount) {
        if (!blank || fold.CountAll) ++fold.Count;
        continue;
      }
      if (blank) continue;
      const std::uint8_t* value = slot + 1;
      if (!fold.Held) {
        std::memcpy(fold.Value, value, fold.Size);
        fold.Held = true;
        continue;
      }
      const int wanted = fold.Calculation == rcMin ? -1 : 1;
      bool replaces = false;
      switch (fold.DataType) {
        case ftSmallInt:
          replaces = Replaces<std::int16_t>(value, fold.Value, wanted);
          break;
        case ftWord:
          replaces = Replaces<std::uint16_t>(value, fold.Value, wanted);
          break;
        case ftInteger:
        case ftDate:
        case ftTime:
          replaces = Replaces<std::int32_t>(value, fold.Value, wanted);
          break;
        case ftLargeInt:
          replaces = Replaces<std::int64_t>(value, fold.Value, wanted);
          break;
        default:
          replaces = Replaces<double>(value, fold.Value, wanted);
          break;
      }
      if (replaces) std::memcpy(fold.Value, value, fold.Size);
    }
    return true;
  };
  Done = WalkCandidateRows(handle);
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
