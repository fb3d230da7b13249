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
// With a switch of their own, SUM and AVG of a 32- or 64-bit integer
// column whose total is 64 bits wide fold into a 64-bit total that raises
// the walk's "Integer overflow" where it would; and SUM, AVG, MIN and MAX
// of a BCD column fold as
// currency, each step as that walk takes it: the first row's value goes
// over as its bytes, every later one is decoded, added (or compared) and
// held as the total that walk would store and read back at the column's
// places (CurrAtPlaces), with the same error where it overflows; the total
// is written once at the end, and an average's count beside it for the
// division that follows the walk.
//
// Over a whole table walked in record order (one source, no WHERE, no
// filter or range on its cursor) the records come from a record scan
// instead of the cursor's walk: the scan hands each slot's image as a
// filter's scan reads it, and only records in use are folded, which are
// the rows that walk would give, in its order. Under a WHERE placed whole
// as the table's filters, each of which compiles to a test of the record's
// bytes (compiled_condition.h), the scan folds the records that pass those
// tests, which are the rows the filters show, in the walk's order too; it
// is taken where the filters show a large share of the records, a record
// scanned costing far less than a row walked.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/tables/data_header.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/compiled_condition.h"
#include "cursor/filters/filter.h"
#include "cursor/records/record_buffers.h"
#include "library/keys/records_bitmap.h"
#include "library/values/bcd.h"
#include "library/values/rtl_errors.h"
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
  // An integer's 64-bit or a BCD's total: for a BCD, Raw while it is the
  // first row's own bytes in Bytes, else the currency Total; Failed when a
  // step overflowed.
  bool Summed = false;
  bool Money = false;
  bool Met = false;
  bool Raw = false;
  bool Failed = false;
  std::uint8_t Decimals = 0;
  std::uint16_t CountNum = 0;
  Currency Total = 0;
  std::uint8_t Bytes[sizeof(TBcd)] = {};
};

Currency MoneyAt(const std::uint8_t* Value) {
  TBcd bcd;
  std::memcpy(&bcd, Value, sizeof bcd);
  return BCDToCurrOrZero(bcd);
}

// One row's step of an integer's 64-bit total.
void FoldSum(TFold& Fold, const std::uint8_t* Record) {
  const std::uint8_t* slot = Record + Fold.Offset;
  if (slot[0] == 0 || Fold.Failed) return;
  std::int64_t v = 0;
  if (Fold.DataType == ftLargeInt) {
    std::memcpy(&v, slot + 1, sizeof v);
  } else {
    std::int32_t narrow = 0;
    std::memcpy(&narrow, slot + 1, sizeof narrow);
    v = narrow;
  }
  ++Fold.Count;
  Fold.Held = true;
  if (__builtin_add_overflow(Fold.Total, v, &Fold.Total)) Fold.Failed = true;
}

// One row's step of a BCD's total (the first row's whether null or not).
void FoldMoney(TFold& Fold, const std::uint8_t* Record) {
  const std::uint8_t* slot = Record + Fold.Offset;
  const bool first = !Fold.Met;
  Fold.Met = true;
  if (slot[0] == 0 || Fold.Failed) return;
  const std::uint8_t* value = slot + 1;
  ++Fold.Count;
  const bool extreme = Fold.Calculation == rcMin || Fold.Calculation == rcMax;
  // The first row's value is copied with its row, as is an extreme's
  // first value after nulls.
  if (first || (extreme && !Fold.Held)) {
    std::memcpy(Fold.Bytes, value, sizeof Fold.Bytes);
    Fold.Raw = true;
    Fold.Held = true;
    return;
  }
  // A sum after null rows starts from the blank total's zero.
  const Currency held = Fold.Raw ? MoneyAt(Fold.Bytes) : Fold.Total;
  const Currency v = MoneyAt(value);
  Currency next = 0;
  if (extreme) {
    const bool before = Fold.Calculation == rcMin;
    next = (v < held) == before && v != held ? v : held;
  } else if (__builtin_add_overflow(held, v, &next)) {
    Fold.Failed = true;
    return;
  }
  if (!CurrAtPlaces(Fold.Decimals, next, Fold.Total)) {
    Fold.Failed = true;
    return;
  }
  Fold.Raw = false;
  Fold.Held = true;
}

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
  if (Fold.Money) {
    FoldMoney(Fold, Record);
    return;
  }
  if (Fold.Summed) {
    FoldSum(Fold, Record);
    return;
  }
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

// The filtered scan's totals and the compiled WHERE filters.
struct TFilteredFolds {
  std::vector<TFold>* Folds = nullptr;
  std::vector<TCompiledCondition> Conditions;
};

bool FoldScannedPassing(TClientData ClientData, std::int32_t, const std::uint8_t* RecordBuffer,
                        std::int32_t) {
  if (TDataCursor::GetRecordStatus(RecordBuffer) != kRecordInUse) return true;
  auto& folds = *reinterpret_cast<TFilteredFolds*>(ClientData);
  for (const TCompiledCondition& condition : folds.Conditions)
    if (!condition.Passes(RecordBuffer)) return true;
  for (TFold& fold : *folds.Folds) FoldValue(fold, RecordBuffer);
  return true;
}

// A filter's walk reads a shown row for about what a record scan pays for
// this many records.
constexpr std::int64_t kScannedPerRowWalked = 16;

// Every active filter of Source compiled into Conditions; false when one
// does not compile (or is a callback's), or none is active.
bool CompileActiveFilters(TDataCursor& Source, std::vector<TCompiledCondition>& Conditions) {
  Conditions.clear();
  for (std::size_t i = 0; i < Source.FilterCount(); ++i) {
    const TFilter& filter = *Source.GetFilter(i);
    if (!filter.IsActive()) continue;
    if (filter.IsCallbackFilter() || filter.FilterTokens() == nullptr) return false;
    Conditions.emplace_back();
    if (!Source.CompileFilterCondition(Conditions.back(), filter.FilterTokens())) return false;
  }
  return !Conditions.empty();
}

}  // namespace

void TDataQuery::SetFilteredAggregatesByRecordScan(bool On) {
  SetFastPath(TFastPath::FilteredAggregatesByRecordScan, On);
}

void TDataQuery::SetDirectAggregates(bool On) {
  SetFastPath(TFastPath::DirectAggregates, On);
}

void TDataQuery::SetAggregatesByRecordScan(bool On) {
  SetFastPath(TFastPath::AggregatesByRecordScan, On);
}

void TDataQuery::SetDirectSums(bool On) {
  SetFastPath(TFastPath::DirectSums, On);
}

bool TDataQuery::FoldAggregatesDirectly(std::uint8_t* One, bool& Done) {
  FAggregatesFoldedDirectly = false;
  if (!FastPathOn(TFastPath::DirectAggregates) || (FSimpleFunctionResult && !FIndexEndsPassedBy) ||
      FHasExpressions || FHasAggregateCalcs ||
      (FHasAvgs && !FastPathOn(TFastPath::DirectSums)) || FHasStdDevs || FHasRunSums ||
      FResultFields.empty())
    return false;
  TDataCursor& result = *FResultTable;
  std::vector<TFold> folds;
  folds.reserve(FResultFields.size());
  for (const auto& pointer : FResultFields) {
    const TResultField& column = *pointer;
    const TResultCalculation calculation = column.FCalculationType;
    const bool summed = calculation == rcSum || calculation == rcAvg;
    if (calculation != rcCount && calculation != rcMin && calculation != rcMax && !summed)
      return false;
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
    if (field->DataType == ftBCD && calculation != rcCount) {
      if (!FastPathOn(TFastPath::DirectSums) || fold.System ||
          column.FResultDataType != ftBCD || target->DataType != ftBCD ||
          field->DataSize != sizeof(TBcd) || target->DataSize != sizeof(TBcd) ||
          (calculation == rcAvg && column.FCountNum == 0))
        return false;
      fold.Money = true;
      fold.Decimals = column.FResultDataDecimals;
      fold.CountNum = calculation == rcAvg ? column.FCountNum : 0;
    } else if (summed) {
      // The walk widens a 32-bit value to the 64-bit total's type.
      if (!FastPathOn(TFastPath::DirectSums) || fold.System ||
          (field->DataType != ftInteger && field->DataType != ftLargeInt) ||
          column.FResultDataType != ftLargeInt || target->DataType != ftLargeInt ||
          (calculation == rcAvg && column.FCountNum == 0))
        return false;
      fold.Summed = true;
      fold.CountNum = calculation == rcAvg ? column.FCountNum : 0;
    } else if (calculation == rcCount) {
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
  // Under a WHERE whose filters compile: weighed against the walk of the
  // rows they show.
  FAggregatesScanFiltered = false;
  TFilteredFolds filtered;
  if (!scan && FastPathOn(TFastPath::FilteredAggregatesByRecordScan) &&
      FastPathOn(TFastPath::AggregatesByRecordScan) && CompiledFilterConditions() &&
      FSourceTables.size() == 1 && FHasWhereExpression && !FHasScanExpressions &&
      !FHasTempScanExpressions && !source.IsRemote() && !source.RangeInEffect() &&
      source.IndexPos() == kPhysicalOrderIndexPos &&
      std::all_of(folds.begin(), folds.end(),
                  [&](const TFold& Fold) { return Fold.Table == &master; })) {
    const std::int64_t shown = source.GetRecordCount();
    const std::int64_t records = source.PhysicalRecordsUsed();
    if (shown * kScannedPerRowWalked >= records &&
        CompileActiveFilters(source, filtered.Conditions)) {
      filtered.Folds = &folds;
      FAggregatesScanFiltered = true;
    }
  }
  if (scan || FAggregatesScanFiltered) {
    FAggregatesScanned = true;
    TRecordsBitmap every;
    every.SetNumOfBits(source.PhysicalRecordsUsed());
    if (every.NumOfBits() > 0) {
      if (FAggregatesScanFiltered) {
        source.ScanRecordsIntoBitmap(every, nullptr, &FoldScannedPassing,
                                     reinterpret_cast<TClientData>(&filtered), eoOR);
      } else {
        source.ScanRecordsIntoBitmap(every, nullptr, &FoldScanned,
                                     reinterpret_cast<TClientData>(&folds), eoOR);
      }
    }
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
    if (fold.Summed) {
      if (fold.Failed) ExecuteError("Integer overflow");
      if (fold.Held) result.PutField(fold.ResultNum, One, &fold.Total);
      if (fold.CountNum != 0 && fold.Count > 0) {
        const auto count = static_cast<std::int32_t>(fold.Count);
        result.PutField(fold.CountNum, One, &count);
      }
    } else if (fold.Money) {
      // As the walk's folding would have raised it.
      if (fold.Failed) ExecuteError(EInvalidOp().what());
      if (fold.Held) {
        TBcd total;
        if (fold.Raw) {
          std::memcpy(&total, fold.Bytes, sizeof total);
        } else {
          CurrToBCDWithDecimals(fold.Decimals, total, fold.Total);
        }
        result.PutField(fold.ResultNum, One, &total);
      }
      if (fold.CountNum != 0 && fold.Count > 0) {
        const auto count = static_cast<std::int32_t>(fold.Count);
        result.PutField(fold.CountNum, One, &count);
      }
    } else if (fold.Calculation == rcCount) {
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
