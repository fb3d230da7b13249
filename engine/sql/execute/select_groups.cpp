// Grouped results: the single row of a select list of aggregates only
// (with its fast paths for COUNT(*) and for MIN or MAX along an index), the
// rows of GROUP BY kept in the result table through its "GroupBy" index, the
// folding of a result row into its group, and what is done to the stored
// groups after the walk: running sums, averages and deviations, aggregate
// expressions, HAVING, TOP and the handle's row limit.
//
// Sums whose result column is 32 bits wide (date, integer, time) are kept
// at 64 bits beside the rows (FWideSums, by the group row's record number)
// so that an average of many large values comes out right; a final sum
// that its column cannot hold raises 11950 instead of wrapping. The
// variance of STDDEV is never taken below 0, which rounding could make it.
// Row limits apply to the groups made, never to the rows read to make
// them.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "../prepare/sql_internal.h"
#include "core/buffers/buffered_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"
#include "cursor/records/record_buffers.h"
#include "library/expression/exp_evaluate.h"
#include "library/text/text_routines.h"
#include "library/values/bcd.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "deferred_keys.h"
#include "physical_order_on_exit.h"
#include "row_set.h"

namespace vortaq {

namespace {

constexpr std::string_view kIntegerOverflow = "Integer overflow";

// A COUNT or a SUM of floats folded from a source record straight into
// its group's row (GenerateGroupsInMemory).
struct TGroupFold {
  TResultCalculation Calculation = rcNone;
  bool CountAll = false;
  const TSourceTable* Table = nullptr;
  std::uint32_t SourceOffset = 0;
  std::uint32_t TargetOffset = 0;
};

// A plain column's flag and value bytes in its source record.
struct TGroupSlot {
  const TSourceTable* Table = nullptr;
  std::uint32_t Offset = 0;
  std::uint32_t Length = 0;
};

// A value buffer: a BCD, a float or a text of 513 bytes at most.
using TValue = std::vector<std::uint8_t>;
constexpr std::size_t kValueSize = 1024;

template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

bool IsWideType(std::uint8_t DataType) {
  return DataType == ftDate || DataType == ftInteger || DataType == ftTime;
}

// Sum / Count to the nearest currency unit, ties to even. Count is a row
// count (positive, at most 2^31 - 1).
Currency DivideCurrency(Currency Sum, std::int32_t Count) {
  if (Count <= 0) return 0;
  const Currency quotient = Sum / Count;
  const Currency remainder = Sum % Count;
  const std::uint64_t twice = (remainder < 0 ? 0u - static_cast<std::uint64_t>(remainder)
                                             : static_cast<std::uint64_t>(remainder)) *
                              2u;
  const auto count = static_cast<std::uint64_t>(Count);
  if (twice > count || (twice == count && (quotient % 2) != 0))
    return Sum < 0 ? quotient - 1 : quotient + 1;
  return quotient;
}

// Marks in Keep, among the rows it marks, the Limit ones that come first
// in the order of the result's primary index, equal keys in the order of
// Rows (the record IDs the rows get when appended in that order decide
// them so): the rows that trimming the filled table from its end leaves.
// False, leaving Keep as it is, where that order reads what a row gets
// only when it goes in (its hash, a computed column, its record ID but as
// the last key field, where it stands for the order the rows go in).
bool MarkFirstRows(TDataCursor& Result, const std::vector<std::uint8_t*>& Rows,
                   std::size_t Limit, std::vector<char>& Keep) {
  const TIndexDefinition* primary = Result.GetIndexDefinition(0);
  if (primary == nullptr || primary->KeyFieldCount == 0 || Result.IndexPos() != 1) return false;
  std::size_t fields = primary->KeyFieldCount;
  const bool byID = GetKeyField(primary->KeyFields, fields - 1) == kRecordIDFieldNum;
  if (byID) --fields;
  // The key bytes of the fields before the record ID's.
  std::int32_t leading = 0;
  for (std::size_t k = 0; k < fields; ++k) {
    const std::uint16_t number = GetKeyField(primary->KeyFields, k);
    const TFieldDefinition* field =
        IsSystemFieldNum(number) ? nullptr : Result.GetPhysicalFieldDefinitionByNumber(number);
    if (field == nullptr || field->DataType == ftBlob || field->ExpressionField != 0) return false;
    leading += GetFieldKeySize(*field) + 1;
  }
  std::vector<std::uint32_t> kept;
  for (std::size_t n = 0; n < Rows.size(); ++n)
    if (Keep[n] != 0) kept.push_back(static_cast<std::uint32_t>(n));
  if (kept.size() <= Limit) return true;
  Result.SelectIndex(0);
  const std::size_t keySize = static_cast<std::size_t>(Result.KeySize());
  // The record ID's field, or the suffix, is left out: the rows' order
  // stands in for it.
  const auto length = static_cast<std::int32_t>(
      byID ? leading : Result.KeyUnique() ? Result.KeySize() : Result.KeySize() - kKeySuffixSize);
  std::vector<std::uint8_t> keys(Rows.size() * keySize + kKeyBufferSize);
  for (const std::uint32_t n : kept) Result.GetKeyValues(Rows[n], keys.data() + n * keySize);
  const auto before = [&](std::uint32_t A, std::uint32_t B) {
    const int order =
        Result.CompareKeys(keys.data() + A * keySize, keys.data() + B * keySize, length);
    return order < 0 || (order == 0 && A < B);
  };
  std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(Limit), kept.end(),
                   before);
  for (std::size_t i = Limit; i < kept.size(); ++i) Keep[kept[i]] = 0;
  Result.SelectIndex(1);
  return true;
}

}  // namespace

// --- Values of result rows --------------------------------------------------------------

namespace {

// Reads a result column of Row into Value, which holds at least the
// field's size (zeros when blank).
bool ReadColumn(TDataCursor& Result, std::uint16_t FieldNum, const std::uint8_t* Row,
                std::uint8_t* Value) {
  const TFieldDefinition& field = *Result.GetPhysicalFieldDefinitionByNumber(FieldNum);
  bool blank = false;
  GetFieldValue(field, Row, blank, Value);
  if (blank) std::memset(Value, 0, field.DataSize);
  return !blank;
}

bool ReadColumn(TDataCursor& Result, std::uint16_t FieldNum, const std::uint8_t* Row,
                TValue& Value) {
  return ReadColumn(Result, FieldNum, Row, Value.data());
}

// A count or a float of a hidden column.
using TSmallValue = std::array<std::uint8_t, 16>;

std::int32_t ReadCount(TDataCursor& Result, std::uint16_t FieldNum, const std::uint8_t* Row) {
  TSmallValue value{};
  return ReadColumn(Result, FieldNum, Row, value.data()) ? Load<std::int32_t>(value.data()) : 0;
}

// Frees the BLOBs a row not written holds open (LIST values).
void ReleaseRowBlobs(TDataCursor& Result, const std::vector<std::unique_ptr<TResultField>>& Columns,
                     std::uint8_t* Row) {
  for (const auto& column : Columns) {
    if (column->FResultDataType != ftBlob) continue;
    if (Result.ValidBlobHandle(column->FResultNum, Row, false))
      Result.FreeBlob(column->FResultNum, Row, false, true);
  }
}

}  // namespace

std::int32_t TDataQuery::GroupedRowLimit() const {
  std::int32_t limit = -1;
  if (FTopRows >= 0 && FMergeQueries.empty()) limit = FTopRows;
  if (FMaxNumOfRows >= 0 && (limit < 0 || FMaxNumOfRows < limit)) limit = FMaxNumOfRows;
  return limit;
}

std::vector<std::int64_t>& TDataQuery::WideSums(const std::uint8_t* Row) {
  const std::int32_t number = TDataCursor::GetRecordNo(Row);
  auto found = FWideSums.find(number);
  if (found != FWideSums.end()) return found->second;
  // A row met for the first time holds its first values, which fit.
  std::vector<std::int64_t> sums(FWideColumns.size(), 0);
  TValue value(kValueSize);
  for (std::size_t k = 0; k < FWideColumns.size(); ++k) {
    if (ReadColumn(*FResultTable, FWideColumns[k]->FResultNum, Row, value))
      sums[k] = Load<std::int32_t>(value.data());
  }
  return FWideSums.emplace(number, std::move(sums)).first->second;
}

void TDataQuery::StartRow(std::uint8_t* Row) {
  // A count is never null, also when a group's first value is.
  TDataCursor& result = *FResultTable;
  for (const auto& column : FResultFields) {
    if (column->FCalculationType != rcCount) continue;
    bool blank = false;
    result.GetField(column->FResultNum, Row, nullptr, blank);
    if (!blank) continue;
    const std::int32_t zero = 0;
    result.PutField(column->FResultNum, Row, &zero);
  }
}

void TDataQuery::AccumulateRow(std::uint8_t* Row, std::uint8_t* Group) {
  TDataCursor& result = *FResultTable;
  // Kept between rows: this runs once per source row.
  TValue& value = FGroupValue;
  TValue& accumulator = FGroupAccumulator;
  value.resize(kValueSize);
  accumulator.resize(kValueSize);
  for (const auto& pointer : FResultFields) {
    TResultField& column = *pointer;
    const TResultCalculation calculation = column.FCalculationType;
    if (calculation == rcNone) continue;
    const std::uint16_t n = column.FResultNum;

    if (calculation == rcList) {
      if (!ReadColumn(result, n, Row, value)) continue;
      std::int32_t size = 0;
      result.GetBlobSize(n, Row, size, false);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
      std::int32_t read = 0;
      if (size > 0) result.GetBlob(n, Row, 0, bytes.data(), size, read, false);
      result.FreeBlob(n, Row, false, true);
      std::int32_t groupSize = 0;
      if (!result.ValidBlobHandle(n, Group, false))
        result.OpenBlob(n, Group, TDataCursor::kBlobReadWrite, false, true, groupSize);
      result.GetBlobSize(n, Group, groupSize, false);
      const std::string separator = column.FListSeparator.Str();
      std::vector<std::uint8_t> tail(separator.begin(), separator.end());
      tail.insert(tail.end(), bytes.begin(), bytes.begin() + read);
      if (!tail.empty())
        result.PutBlob(n, Group, groupSize, tail.data(), static_cast<std::int32_t>(tail.size()),
                       false);
      continue;
    }

    const bool rowValue = ReadColumn(result, n, Row, value);
    const bool groupValue = ReadColumn(result, n, Group, accumulator);
    if (rowValue) {
      const auto wide = std::find(FWideColumns.begin(), FWideColumns.end(), &column);
      if (wide != FWideColumns.end()) {
        std::int64_t& sum = WideSums(Group)[static_cast<std::size_t>(wide - FWideColumns.begin())];
        const std::int64_t add = Load<std::int32_t>(value.data());
        if (!groupValue) {
          sum = add;
        } else if (__builtin_add_overflow(sum, add, &sum)) {
          ExecuteError(kIntegerOverflow);
        }
        // The column holds the low half until the sums are finished.
        Store<std::int32_t>(accumulator.data(),
                            static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
      } else {
        AccumulateValue(calculation, column.FResultDataType, !groupValue, accumulator.data(),
                        value.data(), column.FResultDataDecimals);
      }
      result.PutField(n, Group, accumulator.data());
    } else if (calculation == rcCount) {
      result.PutField(n, Group, accumulator.data());
    }

    if (calculation == rcAvg && rowValue) {
      const std::int32_t count = ReadCount(result, column.FCountNum, Group) + 1;
      result.PutField(column.FCountNum, Group, &count);
    } else if (calculation == rcStdDev) {
      TSmallValue rowSum{};
      TSmallValue groupSum{};
      if (ReadColumn(result, column.FSumNum, Row, rowSum.data())) {
        const bool had = ReadColumn(result, column.FSumNum, Group, groupSum.data());
        const double sum =
            (had ? Load<double>(groupSum.data()) : 0.0) + Load<double>(rowSum.data());
        result.PutField(column.FSumNum, Group, &sum);
      }
      if (rowValue) {
        const std::int32_t count = ReadCount(result, column.FCountNum, Group) + 1;
        result.PutField(column.FCountNum, Group, &count);
      }
    }
  }
}

void TDataQuery::FinishAverages(std::uint8_t* Row) {
  TDataCursor& result = *FResultTable;
  TValue value(kValueSize);
  for (std::size_t k = 0; k < FWideColumns.size(); ++k) {
    const TResultField& column = *FWideColumns[k];
    if (!ReadColumn(result, column.FResultNum, Row, value)) continue;
    std::int64_t total = WideSums(Row)[k];
    if (column.FCalculationType == rcAvg) {
      const std::int32_t count = ReadCount(result, column.FCountNum, Row);
      total = count == 0 ? 0 : total / count;
    }
    if (total < std::numeric_limits<std::int32_t>::min() ||
        total > std::numeric_limits<std::int32_t>::max())
      ExecuteError(kIntegerOverflow);
    const auto final = static_cast<std::int32_t>(total);
    result.PutField(column.FResultNum, Row, &final);
  }
  for (const auto& pointer : FResultFields) {
    const TResultField& column = *pointer;
    const std::uint16_t n = column.FResultNum;
    if (column.FCalculationType == rcAvg) {
      if (IsWideType(column.FResultDataType)) continue;
      if (!ReadColumn(result, n, Row, value)) continue;
      const std::int32_t count = ReadCount(result, column.FCountNum, Row);
      switch (column.FResultDataType) {
        case ftFloat:
        case ftTimeStamp:
          Store<double>(value.data(), count == 0 ? 0.0 : Load<double>(value.data()) / count);
          break;
        case ftLargeInt:
          Store<std::int64_t>(value.data(),
                              count == 0 ? 0 : Load<std::int64_t>(value.data()) / count);
          break;
        case ftBCD: {
          TBcd bcd;
          std::memcpy(&bcd, value.data(), sizeof bcd);
          const Currency average = DivideCurrency(BCDToCurrOrZero(bcd), count);
          if (!TryCurrToBCDWithDecimals(column.FResultDataDecimals, bcd, average))
            ExecuteError(kIntegerOverflow);
          std::memcpy(value.data(), &bcd, sizeof bcd);
          break;
        }
        default:
          continue;
      }
      result.PutField(n, Row, value.data());
    } else if (column.FCalculationType == rcStdDev) {
      TValue sumValue(kValueSize);
      if (!ReadColumn(result, column.FSumNum, Row, sumValue)) continue;
      ReadColumn(result, n, Row, value);
      const double squares = Load<double>(value.data());
      const double sum = Load<double>(sumValue.data());
      const std::int32_t count = ReadCount(result, column.FCountNum, Row);
      double variance = squares - (count == 0 ? 0.0 : sum * sum / count);
      // Rounding can take equal values' variance just below 0.
      if (!(variance > 0.0)) variance = 0.0;
      const double deviation = count <= 1 ? 0.0 : std::sqrt(variance / (count - 1));
      result.PutField(n, Row, &deviation);
    }
  }
}

void TDataQuery::StartRunningSums(std::uint8_t* Row, std::uint8_t* Totals) {
  // Totals is fresh: the first group's sums are copied in.
  AddRunningSums(Row, Totals);
}

void TDataQuery::AddRunningSums(std::uint8_t* Row, std::uint8_t* Totals) {
  TDataCursor& result = *FResultTable;
  TValue value(kValueSize);
  TValue totals(kValueSize);
  for (const auto& pointer : FResultFields) {
    TResultField& column = *pointer;
    if (column.FCalculationType != rcRunSum) continue;
    const std::uint16_t n = column.FResultNum;
    if (!ReadColumn(result, n, Row, value)) continue;
    const bool had = ReadColumn(result, n, Totals, totals);
    const auto wide = std::find(FWideColumns.begin(), FWideColumns.end(), &column);
    if (wide != FWideColumns.end()) {
      const auto k = static_cast<std::size_t>(wide - FWideColumns.begin());
      std::int64_t& own = WideSums(Row)[k];
      std::int64_t& running = FWideTotals[k];
      if (!had) {
        running = own;
      } else if (__builtin_add_overflow(running, own, &running)) {
        ExecuteError(kIntegerOverflow);
      }
      own = running;
      // Totals' column only says whether a sum has begun.
      result.PutField(n, Totals, value.data());
      continue;
    }
    AccumulateValue(rcRunSum, column.FResultDataType, !had, totals.data(), value.data(),
                    column.FResultDataDecimals);
    result.PutField(n, Totals, totals.data());
    if (had) result.PutField(n, Row, totals.data());
  }
}

void TDataQuery::ComputeAggregateExpressions(std::uint8_t* RecordBuffer) {
  TDataCursor& result = *FResultTable;
  for (const auto& pointer : FResultFields) {
    TResultField& column = *pointer;
    TExpToken* tree = column.FExpressionTokens.get();
    if (!column.FIsAggregateExpression || tree == nullptr) continue;
    EvaluateExpToken(tree, RecordBuffer, reinterpret_cast<std::intptr_t>(this),
                     &TDataQuery::EvaluateResultFieldCallback, FLocaleID);
    if (column.FResultDataType == ftBlob) {
      if (!tree->IsNull) {
        std::size_t length = static_cast<std::size_t>(std::max(tree->DataSize(), 0));
        if ((tree->DataType == ftString || tree->SubType == fstMemo) && length > 0) --length;
        WriteResultBlob(result, column.FResultNum, RecordBuffer, tree->Value(), length);
      }
      continue;
    }
    if (tree->IsNull) {
      result.PutField(column.FResultNum, RecordBuffer, nullptr);
      continue;
    }
    TValue value(kValueSize);
    std::memcpy(value.data(), tree->Value(),
                std::min<std::size_t>(static_cast<std::size_t>(std::max(tree->DataSize(), 0)),
                                      value.size() - 1));
    result.PutField(column.FResultNum, RecordBuffer, value.data());
  }
}

bool TDataQuery::HavingMatches(const std::uint8_t* Row) {
  TExpToken* tree = FHavingExpressionTokens.get();
  if (tree == nullptr) return true;
  EvaluateExpToken(tree, Row, reinterpret_cast<std::intptr_t>(this),
                   &TDataQuery::EvaluateResultFieldCallback, FLocaleID);
  return ConditionHolds(*tree);
}

// --- Generators ----------------------------------------------------------------------------

namespace {

// Whether the "GroupBy" index, the current one, has a text key column.
bool GroupsByText(TDataCursor& Result) {
  const TIndexDefinition* index = Result.GetIndexDefinition(1);
  if (index == nullptr) return true;
  for (std::size_t k = 0; k < index->KeyFieldCount; ++k) {
    const TFieldDefinition* field =
        Result.GetPhysicalFieldDefinitionByNumber(GetKeyField(index->KeyFields, k));
    if (field == nullptr || field->DataType == ftString) return true;
  }
  return false;
}

std::vector<TResultField*> WideColumnsOf(const std::vector<std::unique_ptr<TResultField>>& Fields) {
  std::vector<TResultField*> wide;
  for (const auto& column : Fields) {
    const TResultCalculation c = column->FCalculationType;
    if ((c == rcSum || c == rcRunSum || c == rcAvg) && IsWideType(column->FResultDataType))
      wide.push_back(column.get());
  }
  return wide;
}

}  // namespace

void TDataQuery::SetIndexEndsWeighed(bool On) {
  SetFastPath(TFastPath::IndexEndsWeighed, On);
}

// A walk from an index's end steps past the keys the WHERE's filter hides
// until it meets one it shows: about the records over the rows shown, for
// each MIN and MAX, where the rows shown lie anywhere along the index.
// Folding reads each row shown once, a record read costing a few key
// steps.
bool TDataQuery::IndexEndsOutweighed() const {
  if (!FastPathOn(TFastPath::IndexEndsWeighed) || !FSimpleFunctionResult || !FHasWhereExpression) return false;
  TDataCursor& source = *MasterSourceTable()->FDataCursor;
  if (source.IsRemote() || source.FilterCount() == 0) return false;
  const std::int64_t shown = source.GetRecordCount();
  const std::int64_t records = source.TotalRecordCount();
  const auto ends = static_cast<std::int64_t>(
      std::count_if(FResultFields.begin(), FResultFields.end(),
                    [](const auto& Column) { return Column->FCalculationType != rcCount; }));
  constexpr std::int64_t kRecordReadSteps = 4;
  return shown * (shown + 1) * kRecordReadSteps < records * ends;
}

bool TDataQuery::GenerateSingleRow() {
  TDataCursor& result = *FResultTable;
  TSourceTable& driver = *MasterSourceTable();
  std::vector<std::uint8_t> row(result.RecordSize());
  std::vector<std::uint8_t> one(result.RecordSize());
  FWideColumns = WideColumnsOf(FResultFields);
  FWideSums.clear();
  const std::int32_t limit = GroupedRowLimit();
  bool done = true;
  FAggregatesFoldedDirectly = false;
  result.InitRecord(one.data());
  FIndexEndsPassedBy = IndexEndsOutweighed();

  if (FSimpleFunctionResult && !FIndexEndsPassedBy) {
    // Each column from its own index (COUNT(*) from the record count): its
    // value goes over from a row filled from the record found.
    TDataCursor& source = *driver.FDataCursor;
    for (std::size_t i = 0; i < FResultFields.size(); ++i) {
      const TResultField& column = *FResultFields[i];
      if (column.FCalculationType == rcCount) {
        const std::int32_t count = source.GetRecordCount();
        result.PutField(column.FResultNum, one.data(), &count);
        continue;
      }
      const std::uint8_t position = FSimpleFunctionIndexes[i];
      TPhysicalOrderOnExit restore(source);
      source.SelectIndex(position);
      const TIndexDefinition* index = source.GetIndexDefinition(position);
      const bool descending = index->KeyDescendingFields.Descending[0] != 0;
      // The wanted end: MIN from the low end of the values, MAX from the high.
      const bool forward = (column.FCalculationType == rcMin) != descending;
      const TFieldDefinition& field = *source.GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
      const TFieldDefinition* slot = result.GetPhysicalFieldDefinitionByNumber(column.FResultNum);
      std::uint8_t* record = driver.FCurRecordBuffer.get();
      if (forward) {
        source.SetToBegin();
      } else {
        source.SetToEnd();
      }
      while ((forward ? source.GetNextRecord(record) : source.GetPriorRecord(record)) ==
             TDataCursor::kReadOK) {
        FQueryStatement->Watch().Poll();
        bool blank = false;
        GetFieldValue(field, record, blank, nullptr);
        if (blank) continue;
        if (FResultFields.size() == 1 || slot == nullptr) {
          FillResultRow(one.data());
          if (FHasExpressions) ComputeExpressionColumns(one.data());
          break;
        }
        result.InitRecord(row.data());
        FillResultRow(row.data());
        if (FHasExpressions) ComputeExpressionColumns(row.data());
        std::memcpy(one.data() + slot->Offset, row.data() + slot->Offset, slot->DataSize + 1u);
        break;
      }
    }
    bool abort = false;
    DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
    done = !abort;
  } else if (!FoldAggregatesDirectly(one.data(), done)) {
    std::int32_t count = 0;
    std::function<bool()> handle = [&] {
      result.InitRecord(row.data());
      FillResultRow(row.data());
      if (FHasExpressions) ComputeExpressionColumns(row.data());
      if (count == 0) {
        std::memcpy(one.data(), row.data(), row.size());
      } else {
        AccumulateRow(row.data(), one.data());
      }
      ++count;
      return true;
    };
    done = WalkCandidateRows(handle);
  }
  StartRow(one.data());
  if (!done || limit == 0) {
    ReleaseRowBlobs(result, FResultFields, one.data());
    return done;
  }
  if (FHasAvgs || FHasStdDevs || !FWideColumns.empty()) FinishAverages(one.data());
  if (FHasAggregateCalcs) ComputeAggregateExpressions(one.data());
  result.AppendRecord(one.data(), true, true, true, true, false);
  return true;
}

void TDataQuery::SetGroupsBySourceBytes(bool On) {
  SetFastPath(TFastPath::GroupsBySourceBytes, On);
}

bool TDataQuery::GenerateGroupsInMemory() {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  std::vector<std::uint8_t> row(size);
  std::vector<std::uint8_t> key(kKeyBufferSize);
  const std::size_t keyLength = static_cast<std::size_t>(
      result.KeyUnique() ? result.KeySize() : result.KeySize() - kKeySuffixSize);
  TRowSet groups(keyLength, size);
  // Rows of one group often come one after another (a walk along the
  // grouping's order): the last group met is tried first, by the bytes of
  // its grouping columns (flag and value), which make its key, before any
  // key is made. Bytes that differ may still make the same key: the key
  // decides then.
  std::vector<std::pair<std::size_t, std::size_t>> grouping;
  const TIndexDefinition* index = result.GetIndexDefinition(1);
  bool byBytes = LeanResultFills() && index != nullptr && index->KeyFieldCount > 0;
  for (std::size_t k = 0; byBytes && k < index->KeyFieldCount; ++k) {
    const std::uint16_t number = GetKeyField(index->KeyFields, k);
    // Not the record ID or hash, which are no column of the row.
    const TFieldDefinition* field =
        number < kRecordHashFieldNum ? result.GetPhysicalFieldDefinitionByNumber(number) : nullptr;
    byBytes = field != nullptr && field->DataType != ftBlob &&
              field->Offset + field->DataSize + 1u <= size;
    if (byBytes) grouping.emplace_back(field->Offset, field->DataSize + 1u);
  }
  const auto sameGrouping = [&](const std::uint8_t* Group) {
    for (const auto& [offset, length] : grouping)
      if (std::memcmp(row.data() + offset, Group + offset, length) != 0) return false;
    return true;
  };
  std::size_t last = TRowSet::kNone;
  // Rows whose plain columns hold the same bytes in their source records
  // fill the same plain columns, so fall in the same group: once a group
  // is known for those bytes, COUNT and SUM of floats fold into it from
  // the records, with no result row made. Other bytes go the general way.
  std::vector<TGroupFold> folds;
  std::vector<TGroupSlot> slots;
  bool direct = FastPathOn(TFastPath::GroupsBySourceBytes) && !FHasExpressions && !FHasAvgs && !FHasStdDevs &&
                !FHasRunSums && FWideColumns.empty();
  for (std::size_t i = 0; direct && i < FResultFields.size(); ++i) {
    const TResultField& column = *FResultFields[i];
    direct = !column.FIsExpression && column.FSourceTable != nullptr &&
             column.FSourceTable->FDataCursor != nullptr;
    if (!direct) break;
    const TFieldDefinition* field =
        column.FSourceTable->FDataCursor->GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
    const TFieldDefinition* target = result.GetPhysicalFieldDefinitionByNumber(column.FResultNum);
    direct = field != nullptr && target != nullptr && target->ExpressionField == 0 &&
             !IsSystemField(*target) && field->DataType != ftBlob;
    if (!direct) break;
    const bool system = IsSystemField(*field);
    switch (column.FCalculationType) {
      case rcNone:
        direct = !system;
        slots.push_back({column.FSourceTable, field->Offset, field->DataSize + 1u});
        break;
      case rcCount:
        direct = target->DataType == ftInteger && (!system || column.FCountAll);
        folds.push_back({rcCount, column.FCountAll || system, column.FSourceTable, field->Offset,
                         target->Offset});
        break;
      case rcSum:
        direct = !system && field->DataType == ftFloat && target->DataType == ftFloat &&
                 column.FResultDataType == ftFloat;
        folds.push_back({rcSum, false, column.FSourceTable, field->Offset, target->Offset});
        break;
      default:
        direct = false;
        break;
    }
  }
  FGroupsBySourceBytes = direct;
  std::unordered_map<std::string, std::size_t> bySource;
  std::string sourceBytes;
  // Folds the current records into Group, all or nothing: false leaves a
  // count at its bound or a sum that leaves the floats' range to the
  // general way, which raises.
  const auto foldInto = [&](std::uint8_t* Group) {
    for (const TGroupFold& fold : folds) {
      const std::uint8_t* slot = fold.Table->FCurRecordBuffer.get() + fold.SourceOffset;
      const std::uint8_t* into = Group + fold.TargetOffset;
      if (fold.Calculation == rcCount) {
        if (into[0] == 0 || Load<std::int32_t>(into + 1) == std::numeric_limits<std::int32_t>::max())
          return false;
      } else if (slot[0] != 0) {
        const double a = into[0] == 0 ? 0.0 : Load<double>(into + 1);
        const double v = Load<double>(slot + 1);
        if (std::isinf(a + v) && std::isfinite(a) && std::isfinite(v)) return false;
      }
    }
    for (const TGroupFold& fold : folds) {
      const std::uint8_t* slot = fold.Table->FCurRecordBuffer.get() + fold.SourceOffset;
      std::uint8_t* into = Group + fold.TargetOffset;
      if (fold.Calculation == rcCount) {
        if (fold.CountAll || slot[0] != 0)
          Store<std::int32_t>(into + 1, Load<std::int32_t>(into + 1) + 1);
      } else if (slot[0] != 0) {
        const double a = into[0] == 0 ? 0.0 : Load<double>(into + 1);
        Store<double>(into + 1, a + Load<double>(slot + 1));
        into[0] = 1;
      }
    }
    return true;
  };
  std::function<bool()> general;
  std::function<bool()> handle = [&] {
    if (!direct) return general();
    sourceBytes.clear();
    for (const TGroupSlot& slot : slots)
      sourceBytes.append(
          reinterpret_cast<const char*>(slot.Table->FCurRecordBuffer.get() + slot.Offset),
          slot.Length);
    const auto found = bySource.find(sourceBytes);
    if (found != bySource.end() && foldInto(groups.Row(found->second))) {
      last = found->second;
      return true;
    }
    const bool more = general();
    if (found == bySource.end()) bySource.emplace(sourceBytes, last);
    return more;
  };
  general = [&] {
    result.InitRecord(row.data());
    FillResultRow(row.data());
    if (FHasExpressions) ComputeExpressionColumns(row.data());
    if (byBytes && last != TRowSet::kNone && sameGrouping(groups.Row(last))) {
      AccumulateRow(row.data(), groups.Row(last));
      return true;
    }
    result.GetKeyValues(row.data(), key.data());
    std::size_t number = last;
    if (number == TRowSet::kNone ||
        result.CompareKeys(key.data(), groups.Key(number), static_cast<std::int32_t>(keyLength)) !=
            0)
      number = groups.Find(key.data());
    if (number != TRowSet::kNone) {
      AccumulateRow(row.data(), groups.Row(number));
    } else {
      StartRow(row.data());
      // The group's number stands in for its record number, which keys
      // its wide sums until the group is stored.
      number = groups.Add(key.data(), row.data());
      TDataCursor::PutRecordNo(groups.Row(number), static_cast<std::int32_t>(number + 1));
    }
    last = number;
    return true;
  };
  // Groups counted from an index's keys: each group's row is made from
  // its first record's grouping values, its COUNT(*) set to the keys'
  // count.
  std::vector<std::uint32_t> counts;
  for (const auto& column : FResultFields) {
    if (column->FCalculationType != rcCount || !column->FCountAll) continue;
    const TFieldDefinition* target = result.GetPhysicalFieldDefinitionByNumber(column->FResultNum);
    if (target != nullptr && target->DataType == ftInteger && target->ExpressionField == 0)
      counts.push_back(target->Offset);
  }
  bool walked = false;
  // With TOP along an index of the grouping columns the walk stops once
  // the groups kept are whole; HAVING is tried on a finished copy of each.
  std::vector<std::uint8_t> finished;
  const auto groupKept = [&] {
    if (!FHavingResult || last == TRowSet::kNone) return true;
    const std::uint8_t* group = groups.Row(last);
    finished.assign(group, group + size);
    if (FHasAvgs || FHasStdDevs || FHasAggregateCalcs || !FWideColumns.empty())
      FinishAverages(finished.data());
    if (FHasAggregateCalcs) ComputeAggregateExpressions(finished.data());
    return HavingMatches(finished.data());
  };
  // The walk that stops at the limit first: the keys' walk reads them all.
  const bool topWalked = WalkTopGroups(handle, groupKept, walked);
  FGroupKeysWalked = false;
  if (!topWalked && std::count_if(FResultFields.begin(), FResultFields.end(), [](const auto& Column) {
        return Column->FCalculationType == rcCount;
      }) == static_cast<std::ptrdiff_t>(counts.size())) {
    FGroupKeysWalked = WalkGroupKeys(
        [&](std::int32_t Count) {
          const bool more = general();
          std::uint8_t* group = groups.Row(last);
          for (const std::uint32_t offset : counts) {
            group[offset] = 1;
            Store<std::int32_t>(group + offset + 1, Count);
          }
          return more;
        },
        walked);
  }
  if (!topWalked && !FGroupKeysWalked) walked = WalkCandidateRows(handle);
  // The groups go in without their hashes, made when read.
  const bool hashes = !MayLeaveOutGroupHashes();
  // Stored in the order they were met, as the groups of the walk through
  // the "GroupBy" index are, so that equal ORDER BY values keep it.
  std::vector<char> keep(groups.Size(), 1);
  std::vector<std::uint8_t*> rows(groups.Size());
  for (std::size_t n = 0; n < groups.Size(); ++n) {
    std::uint8_t* group = rows[n] = groups.Row(n);
    if (walked) {
      if (FHasAvgs || FHasStdDevs || FHasAggregateCalcs || !FWideColumns.empty())
        FinishAverages(group);
      if (FHasAggregateCalcs) ComputeAggregateExpressions(group);
      if (FHavingResult && !HavingMatches(group)) keep[n] = 0;
    }
  }
  // Under an ORDER BY with a row limit only the groups the limit leaves go
  // in, not all of them to be deleted again from the end.
  const std::int32_t limit = GroupedRowLimit();
  const std::vector<char> passed = keep;
  if (walked && FOrderedResult && limit >= 0 && FastPathOn(TFastPath::FirstGroupsKept))
    MarkFirstRows(result, rows, static_cast<std::size_t>(limit), keep);
  // The groups left out still take their record IDs, so that those kept
  // carry the IDs (and the table the last ID) storing them all would give.
  const bool cut = keep != passed;
  std::int32_t lastID = result.LastRecordID();
  struct TOwnIDs {
    TDataCursor& Result;
    bool On;
    ~TOwnIDs() {
      if (On) Result.SetSuppressRecordIDs(false);
    }
  } ownIDs{result, cut};
  if (cut) result.SetSuppressRecordIDs(true);
  TDeferredResultKeys deferred(result, true, static_cast<std::int64_t>(groups.Size()));
  for (std::size_t n = 0; n < groups.Size(); ++n) {
    if (cut && passed[n] != 0) lastID = NextID(lastID);
    if (keep[n] == 0) continue;
    std::uint8_t* group = rows[n];
    if (cut) TDataCursor::PutRecordID(group, lastID);
    deferred.Appending();
    result.AppendRecord(group, false, hashes, true, true, false);
  }
  deferred.End();
  if (cut) result.SetLastRecordID(lastID);
  FWideSums.clear();
  if (!walked) return false;
  result.ForceRefresh();
  result.SelectIndex(0);
  TrimResultRows(GroupedRowLimit());
  return true;
}

bool TDataQuery::GenerateGroupedRows() {
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> row(result.RecordSize());
  std::vector<std::uint8_t> group(result.RecordSize());
  std::vector<std::uint8_t> key(kKeyBufferSize);
  FWideColumns = WideColumnsOf(FResultFields);
  FWideSums.clear();
  // Running sums need the groups stored in their order; a group's BLOB
  // (LIST) is read back from its stored row for each value; texts under a
  // locale are equal by collation, which equal key bytes do not say.
  const bool inMemory =
      !FHasRunSums &&
      std::none_of(FResultFields.begin(), FResultFields.end(),
                   [](const auto& column) { return column->FResultDataType == ftBlob; }) &&
      !(result.LocaleID() != 0 && GroupsByText(result));
  if (inMemory) return GenerateGroupsInMemory();
  // The walk stands on the "GroupBy" index.
  // Rows of one group often come one after another (a walk along the
  // grouping's order): the group they fold into stays in memory, the
  // cursor standing on its record, and is written when the next group
  // begins.
  std::vector<std::uint8_t> cachedKey(kKeyBufferSize);
  const std::int32_t keyLength =
      result.KeyUnique() ? result.KeySize() : result.KeySize() - kKeySuffixSize;
  // Not with BLOB columns (LIST): a group's BLOB is opened from its stored
  // row for each value.
  const bool keepGroup =
      std::none_of(FResultFields.begin(), FResultFields.end(),
                   [](const auto& column) { return column->FResultDataType == ftBlob; });
  bool cached = false;
  bool dirty = false;
  auto flush = [&] {
    if (dirty) result.ModifyRecord(group.data(), false, false, true);
    dirty = false;
    cached = false;
  };
  std::function<bool()> handle = [&] {
    result.InitRecord(row.data());
    FillResultRow(row.data());
    if (FHasExpressions) ComputeExpressionColumns(row.data());
    result.GetKeyValues(row.data(), key.data());
    if (cached && result.CompareKeys(key.data(), cachedKey.data(), keyLength) == 0) {
      AccumulateRow(row.data(), group.data());
      dirty = true;
      return true;
    }
    flush();
    // The search stands on the group's key; its record becomes the current
    // one, read as an edit's last-read copy.
    if (result.ExactSearchKey(key.data()) && result.RefreshCurrentRecord(kDirectionNone) > 0 &&
        result.GetCurrentRecord(group.data(), false) == TDataCursor::kReadOK) {
      AccumulateRow(row.data(), group.data());
      dirty = true;
    } else {
      StartRow(row.data());
      // Refreshed: the search for a later row's group reads the view.
      result.AppendRecord(row.data(), true, true, true, true, false);
      // Any BLOB of the new group still open in the row is let go: later
      // rows read the group's BLOBs back from its stored row.
      ReleaseRowBlobs(result, FResultFields, row.data());
      return true;
    }
    if (!keepGroup) {
      flush();
      return true;
    }
    std::memcpy(cachedKey.data(), key.data(), static_cast<std::size_t>(keyLength));
    cached = true;
    return true;
  };
  const bool walked = WalkCandidateRows(handle);
  flush();
  if (!walked) return false;
  // Groups were written without refreshing the visible records.
  result.ForceRefresh();

  if (FHasRunSums) {
    result.SelectIndex(0);
    std::vector<std::uint8_t> totals(result.RecordSize());
    result.InitRecord(totals.data());
    FWideTotals.assign(FWideColumns.size(), 0);
    bool first = true;
    result.SetToBegin();
    while (result.GetNextRecord(group.data()) == TDataCursor::kReadOK) {
      FQueryStatement->Watch().Poll();
      if (first) {
        StartRunningSums(group.data(), totals.data());
        first = false;
      } else {
        AddRunningSums(group.data(), totals.data());
      }
      result.ModifyRecord(group.data(), false, false, true);
    }
  }
  if (FHasAvgs || FHasStdDevs || FHasAggregateCalcs || !FWideColumns.empty()) {
    result.SelectIndex(1);
    result.SetToBegin();
    while (result.GetNextRecord(group.data()) == TDataCursor::kReadOK) {
      FQueryStatement->Watch().Poll();
      FinishAverages(group.data());
      if (FHasAggregateCalcs) ComputeAggregateExpressions(group.data());
      result.ModifyRecord(group.data(), false, false, true);
    }
  }
  if (FHavingResult) {
    result.SelectIndex(1);
    result.SetToBegin();
    std::uint16_t status = result.GetNextRecord(group.data());
    while (status == TDataCursor::kReadOK) {
      FQueryStatement->Watch().Poll();
      if (HavingMatches(group.data())) {
        status = result.GetNextRecord(group.data());
        continue;
      }
      // The group after the deleted one is now current.
      result.DeleteRecord(group.data(), true);
      status = result.GetCurrentRecord(group.data(), false);
    }
  }
  result.SelectIndex(0);
  TrimResultRows(GroupedRowLimit());
  FWideSums.clear();
  return true;
}

}  // namespace vortaq
