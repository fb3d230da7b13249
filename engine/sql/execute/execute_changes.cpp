// Running INSERT, UPDATE and DELETE: the values stored into the target's
// record, the rows written through the target's cursor, and the
// transaction that frames the statements touching many rows.
//
// Transaction frame (INSERT ... SELECT, UPDATE, DELETE). With no
// transaction open on the target's database the statement opens one
// restricted to the target and commits it every commit interval rows,
// keeping it open, and at the end; an abort or an error rolls back what
// followed the last commit. The interval is COMMIT INTERVAL or, when not
// given, what the engine's data buffers hold of the target's records; an
// interval below 1 means no intermediate commit (the final one only).
// Inside a transaction of the caller nothing is committed unless COMMIT
// INTERVAL asks for it, and nothing is undone.
//
// UPDATE locks each record it changes, stores the SET values in list
// order (a later one sees the earlier ones) and changes a record once per
// candidate; joined, once per joined row. DELETE steps on from the place
// of the record it deleted and deletes a record once, however many joined
// rows meet it. Joined statements read their candidates as a joined
// SELECT does; the target is written wherever the join ordering put it,
// and a joined row whose target is the null side of an outer join
// changes nothing.
//
// A WHERE that names one record by a unique key (column = constant) goes
// to that key: the rows, their order and the progress reported are those
// the filter gives, without a filter the size of the table.
//
// Switched on, a joined statement without triggers keeps what each seek
// through a unique key of a table it does not change found for an outer
// value, as a SELECT does, instead of seeking it again for every row with
// that value (the items of one order meet their order once). It is off by
// default: it runs far fewer instructions, and a first run after the
// tables open is faster, but a run on warm caches is slower than seeking
// along the index again, which walks the outer values in key order.
// Tables of the target's name are never kept (their cursors see its
// changes), as no seek goes into them anyway. The walk holds no read lock
// on the other tables, so a change another session makes to one of them
// while it runs shows from the next outer value on, where it would
// otherwise show from the next row.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/tables/data_header.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/cursor/key_upkeep.h"
#include "cursor/cursor/record_locks_ahead.h"
#include "library/expression/exp_convert.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_tree.h"
#include "library/text/locale_compare.h"
#include "kept_seek_results.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// Whether Table is Target's table or another cursor on it.
bool SameTableAs(const TSourceTable& Table, const TSourceTable* Target) {
  return &Table == Target || Table.FDataCursor == nullptr ||
         (Table.FDataDirectory == Target->FDataDirectory &&
          AnsiCompareText(Table.TableName().View(), Target->TableName().View()) == 0);
}

// The statement's own transaction on the target, when it has one; a frame
// left without Finish or Abort (an error) rolls it back.
class TChangeTransaction {
 public:
  TChangeTransaction(TDataDirectory& Directory, TDataCursor& Target, bool IntervalSet,
                     std::int32_t Interval, bool Flush)
      : FDirectory(Directory), FTarget(Target), FIntervalSet(IntervalSet), FFlush(Flush) {
    FOuter = Directory.InTransaction();
    if (FOuter) {
      FInterval = IntervalSet ? Interval : 0;
      return;
    }
    FInterval = IntervalSet ? Interval : DefaultInterval(Target);
    const std::vector<std::string> tables{Target.TableName()};
    Directory.StartTransaction(false, &tables);
    FOwn = true;
  }
  ~TChangeTransaction() {
    if (!FOwn) return;
    try {
      FDirectory.RollbackTransaction(false);
    } catch (...) {
      // The error that left the frame is the one reported.
    }
  }
  TChangeTransaction(const TChangeTransaction&) = delete;
  TChangeTransaction& operator=(const TChangeTransaction&) = delete;

  // Counts the n-th row done; Rows follows the rows that count as done.
  void Count(std::int32_t N, std::int32_t& Rows) {
    if (FOuter && !FIntervalSet) {
      Rows = N;
      return;
    }
    if (FOuter) Rows = N;
    if (FInterval >= 1 && N % FInterval == 0) {
      FDirectory.CommitTransaction(FFlush, false, false);
      FTarget.SynchLastUpdateStamps();
      Rows = N;
    }
  }
  void Finish(std::int32_t N, std::int32_t& Rows) {
    if (!FOwn) return;
    // A commit that fails (a full disk) leaves the transaction to the
    // rollback of the destructor.
    FDirectory.CommitTransaction(FFlush, true, false);
    FOwn = false;
    Rows = N;
  }
  void Abort() {
    if (!FOwn) return;
    FOwn = false;
    FDirectory.RollbackTransaction(false);
  }

  // What the engine's data buffers hold of the target's records, at
  // least 1.
  static std::int32_t DefaultInterval(TDataCursor& Target) {
    const TDataEngine& engine = Target.DataSession().Engine();
    const std::int64_t size = std::max<std::int64_t>(Target.PhysicalRecordSize(), 1);
    const std::int64_t byBuffers = static_cast<std::int64_t>(engine.MaxDataBufferSize()) * 2 / size;
    const std::int64_t interval = std::min<std::int64_t>(byBuffers, engine.MaxDataBufferCount());
    return static_cast<std::int32_t>(std::max<std::int64_t>(interval, 1));
  }

 private:
  TDataDirectory& FDirectory;
  TDataCursor& FTarget;
  bool FIntervalSet;
  bool FFlush;
  bool FOuter = false;
  bool FOwn = false;
  std::int32_t FInterval = 0;
};

// Progress of a row loop: Trunc(i / N * 100) reported each time it grows
// by the progress step.
class TChangeProgress {
 public:
  TChangeProgress(TDataQuery& Query, std::int32_t Total, std::uint16_t Step)
      : FQuery(Query),
        FTotal(std::max<std::int32_t>(Total, 1)),
        FStep(std::max<std::uint16_t>(Step, 1)) {}
  // Reports for row I; true when the callback asked to stop.
  bool Report(std::int32_t I) {
    const auto percent = static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(I) * 100 / FTotal, 100));
    if (percent < FLast + FStep) return false;
    FLast = percent;
    bool abort = false;
    TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(&FQuery),
                                static_cast<std::uint16_t>(percent), abort);
    return abort;
  }
  void Done() {
    if (FLast == 100) return;
    bool abort = false;
    TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(&FQuery), 100, abort);
  }

 private:
  TDataQuery& FQuery;
  std::int32_t FTotal;
  std::int32_t FStep;
  std::int32_t FLast = 0;
};

// Whether Value fits a small-integer, word or integer column; other
// columns take any value. The conversion to such a column keeps the low
// bits only, so a value beyond its range is refused here. Scratch holds
// 16 bytes beyond the value.
bool FitsIntegerColumn(const TExpToken& Value, std::uint8_t ColumnType, std::uint8_t* Scratch) {
  std::int64_t low = 0;
  std::int64_t high = 0;
  switch (ColumnType) {
    case ftSmallInt:
      low = INT16_MIN;
      high = INT16_MAX;
      break;
    case ftWord:
      high = UINT16_MAX;
      break;
    case ftInteger:
      low = INT32_MIN;
      high = INT32_MAX;
      break;
    default:
      return true;
  }
  if (Value.DataType == ColumnType || Value.DataType == ftBlob) return true;
  const std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(Value.DataSize(), 0)), 513);
  std::memset(Scratch, 0, 528);
  std::memcpy(Scratch, Value.Value(), bytes);
  // A value that does not convert at all fails the conversion itself.
  if (!ConvertFieldValue(Value.DataType, static_cast<std::uint16_t>(bytes), Value.DataDecimals,
                         ftLargeInt, 8, 0, Scratch))
    return true;
  std::int64_t number = 0;
  std::memcpy(&number, Scratch, sizeof number);
  return number >= low && number <= high;
}

bool IsIntegerType(std::uint8_t Type) {
  return Type == ftSmallInt || Type == ftWord || Type == ftInteger || Type == ftLargeInt;
}

// The bytes of an integer type's stored value.
std::size_t IntegerBytes(std::uint8_t Type) {
  return Type == ftLargeInt ? 8 : Type == ftInteger ? 4 : 2;
}

template <class T>
T Loaded(const std::uint8_t* Bytes) {
  T value;
  std::memcpy(&value, Bytes, sizeof value);
  return value;
}

template <class T>
void Stored(std::uint8_t* Into, T Value) {
  std::memcpy(Into, &Value, sizeof Value);
}

// The integer stored as a column of ColumnType into Into: false when it
// lies outside a small-integer, word or integer column's range.
bool IntegerIntoColumn(std::int64_t number, std::uint8_t ColumnType, std::uint8_t* Into) {
  switch (ColumnType) {
    case ftSmallInt:
      if (number < INT16_MIN || number > INT16_MAX) return false;
      Stored<std::int16_t>(Into, static_cast<std::int16_t>(number));
      return true;
    case ftWord:
      if (number < 0 || number > UINT16_MAX) return false;
      Stored<std::uint16_t>(Into, static_cast<std::uint16_t>(number));
      return true;
    case ftInteger:
      if (number < INT32_MIN || number > INT32_MAX) return false;
      Stored<std::int32_t>(Into, static_cast<std::int32_t>(number));
      return true;
    default:
      Stored<std::int64_t>(Into, number);
      return true;
  }
}

// The stored bytes of an integer type as a number.
std::int64_t IntegerOfType(const std::uint8_t* Bytes, std::uint8_t Type) {
  switch (Type) {
    case ftSmallInt:
      return Loaded<std::int16_t>(Bytes);
    case ftWord:
      return Loaded<std::uint16_t>(Bytes);
    case ftInteger:
      return Loaded<std::int32_t>(Bytes);
    default:
      return Loaded<std::int64_t>(Bytes);
  }
}

// Value (an integer type, its bytes all there) stored as a column of
// ColumnType into Into, as FitsIntegerColumn and the conversion do: false
// when it lies outside a small-integer, word or integer column's range.
bool IntegerForColumn(const TExpToken& Value, std::uint8_t ColumnType, std::uint8_t* Into) {
  return IntegerIntoColumn(IntegerOfType(Value.Value(), Value.DataType), ColumnType, Into);
}

// The value of an integer constant, false for other types.
bool IntegerConstant(const TExpToken& Token, std::int64_t& Value) {
  const std::uint8_t* bytes = Token.Value();
  if (bytes == nullptr) return false;
  switch (Token.DataType) {
    case ftSmallInt: {
      std::int16_t v = 0;
      std::memcpy(&v, bytes, sizeof v);
      Value = v;
      return true;
    }
    case ftWord: {
      std::uint16_t v = 0;
      std::memcpy(&v, bytes, sizeof v);
      Value = v;
      return true;
    }
    case ftInteger: {
      std::int32_t v = 0;
      std::memcpy(&v, bytes, sizeof v);
      Value = v;
      return true;
    }
    case ftLargeInt:
      std::memcpy(&Value, bytes, sizeof Value);
      return true;
    default:
      return false;
  }
}

// Value stored as a column of ColumnType holds it; false when it does not
// fit (no record can hold it: the filter then decides).
bool StoreInteger(std::int64_t Value, std::uint8_t ColumnType, TSourceTable::TSeekValue& Into) {
  const auto put = [&](auto v, std::int64_t Low, std::int64_t High) {
    if (Value < Low || Value > High) return false;
    std::memcpy(Into.Bytes.data(), &v, sizeof v);
    return true;
  };
  Into.Blank = false;
  switch (ColumnType) {
    case ftSmallInt:
      return put(static_cast<std::int16_t>(Value), INT16_MIN, INT16_MAX);
    case ftWord:
      return put(static_cast<std::uint16_t>(Value), 0, UINT16_MAX);
    case ftInteger:
      return put(static_cast<std::int32_t>(Value), INT32_MIN, INT32_MAX);
    case ftLargeInt:
      return put(Value, INT64_MIN, INT64_MAX);
    default:
      return false;
  }
}

// A SET value that is a column of the target plus or minus an integer
// constant (either side first), both of integer types: computed from the
// record's bytes as the evaluator computes it (in 64 bits with a large
// integer on either side, else in 32, wrapping), and stored as an integer
// value is. A null column gives a null value.
struct TDirectSum {
  const TFieldDefinition* Field = nullptr;  // none: the evaluator computes the value
  std::int64_t Constant = 0;
  bool Subtract = false;
  bool ConstantFirst = false;
  bool Wide = false;
};

TDirectSum DirectSumOf(const TExpToken& Value, const TSourceTable& Target, TDataCursor& Cursor,
                       std::uint8_t ColumnType) {
  TDirectSum sum;
  if (Value.TokenType != etBINARY || (Value.TokenOperator != eoADD && Value.TokenOperator != eoSUB) ||
      Value.LeftExpToken == nullptr || Value.RightExpToken == nullptr ||
      !Value.ArgumentExpTokens.empty() || !IsIntegerType(ColumnType))
    return sum;
  const bool constantFirst = Value.LeftExpToken->TokenType == etCONST;
  const TExpToken& column = constantFirst ? *Value.RightExpToken : *Value.LeftExpToken;
  const TExpToken& constant = constantFirst ? *Value.LeftExpToken : *Value.RightExpToken;
  if (column.TokenType != etFIELD || constant.TokenType != etCONST ||
      column.DataSource != static_cast<const TExpHostObject*>(&Target) ||
      column.FieldNumber == 0 || IsSystemFieldNum(column.FieldNumber) || constant.IsNull ||
      constant.InvalidValue || !IntegerConstant(constant, sum.Constant))
    return sum;
  const TFieldDefinition* field = Cursor.GetPhysicalFieldDefinitionByNumber(column.FieldNumber);
  if (field == nullptr || field->ExpressionField != 0 || !IsIntegerType(field->DataType) ||
      column.DataType != field->DataType)
    return sum;
  const bool wide = field->DataType == ftLargeInt || constant.DataType == ftLargeInt;
  // The type the evaluator leaves, which the store would read.
  if (Value.DataType != (wide ? ftLargeInt : ftInteger)) return sum;
  sum.Subtract = Value.TokenOperator == eoSUB;
  sum.ConstantFirst = constantFirst;
  sum.Wide = wide;
  sum.Field = field;
  return sum;
}

// The value of Sum for Record; false when its column is null.
bool SumValue(const TDirectSum& Sum, const std::uint8_t* Record, std::int64_t& Number) {
  const std::uint8_t* slot = Record + Sum.Field->Offset;
  if (slot[0] == 0) return false;
  const auto x = static_cast<std::uint64_t>(IntegerOfType(slot + 1, Sum.Field->DataType));
  const auto c = static_cast<std::uint64_t>(Sum.Constant);
  const std::uint64_t v = !Sum.Subtract ? x + c : Sum.ConstantFirst ? c - x : x - c;
  Number = Sum.Wide ? static_cast<std::int64_t>(v)
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

}  // namespace

void TDataQuery::SetDirectIntegerSums(bool On) {
  SetFastPath(TFastPath::DirectIntegerSums, On);
}

void TDataQuery::SetDirectIntegerSets(bool On) {
  SetFastPath(TFastPath::DirectIntegerSets, On);
}

void TDataQuery::SetChangePointSeek(bool On) {
  SetFastPath(TFastPath::ChangePointSeek, On);
}

bool TDataQuery::EnterChangePointSeek() {
  if (!FastPathOn(TFastPath::ChangePointSeek) || GeneratePlan() || !FHasWhereExpression || FJoinedResult ||
      FSourceTables.size() != 1 || !FSubQueries.empty() || FHasScanExpressions)
    return false;
  const TExpToken* root = FWhereExpressionTokens.get();
  if (root == nullptr || root->TokenType != etBINARY || root->TokenOperator != eoEQ ||
      root->CaseInsensitive || root->LeftExpToken == nullptr || root->RightExpToken == nullptr)
    return false;
  TSourceTable& target = *TargetSourceTable();
  const bool leftField = root->LeftExpToken->TokenType == etFIELD;
  const TExpToken& column = leftField ? *root->LeftExpToken : *root->RightExpToken;
  const TExpToken& constant = leftField ? *root->RightExpToken : *root->LeftExpToken;
  if (column.TokenType != etFIELD || constant.TokenType != etCONST ||
      column.DataSource != static_cast<const TExpHostObject*>(&target) ||
      column.FieldNumber == 0 || IsSystemFieldNum(column.FieldNumber) || constant.IsNull ||
      constant.InvalidValue || constant.InvalidSide != 0)
    return false;
  // A record whose key the statement rewrites is left to the filter.
  for (const auto& set : FUpdateFields)
    if (set->FFieldNum == column.FieldNumber) return false;
  TDataCursor& cursor = *target.FDataCursor;
  const TFieldDefinition* field = cursor.GetPhysicalFieldDefinitionByNumber(column.FieldNumber);
  std::int64_t number = 0;
  TSourceTable::TSeekValue value;
  if (field == nullptr || field->ExpressionField != 0 || !IntegerConstant(constant, number) ||
      !StoreInteger(number, field->DataType, value))
    return false;
  for (std::uint8_t pos = 0; pos <= cursor.GetIndexCount(); ++pos) {
    if (pos == kTextIndexSlot) continue;
    const TIndexDefinition* index = cursor.GetIndexDefinition(pos);
    if (index == nullptr || index->KeyUnique == 0 || index->KeyFieldCount != 1 ||
        GetKeyField(index->KeyFields, 0) != column.FieldNumber)
      continue;
    target.EnterPointSeek(pos, column.FieldNumber, value);
    return true;
  }
  return false;
}

void TDataQuery::TypeMismatch(const TUpdateField& Column, const TUpdateValue& Value,
                              bool Update) const {
  ExecuteError("Internal error: type mismatch between column " + Column.FFieldName.Str() +
               " and constant value " + Value.FExpressionLiteral.Str() +
               (Update ? " in UPDATE statement" : " in INSERT statement"));
}

void TDataQuery::StoreUpdateValue(std::size_t Index, TExpToken& Value, bool Update,
                                  std::uint8_t* Record) {
  const TUpdateField& column = *FUpdateFields[Index];
  const std::uint16_t pos = FUpdatePositions[Index];
  TDataCursor& cursor = *TargetSourceTable()->FDataCursor;
  std::int32_t size = 0;
  if (column.FDataType == ftBlob) {
    if (Value.IsNull && !Update) {
      cursor.PutPhysicalField(pos, Record, nullptr);
      return;
    }
    cursor.OpenBlob(pos, Record, TDataCursor::kBlobReadWrite, true, true, size);
    if (Update) cursor.TruncateBlob(pos, Record, 0, true);
    if (Value.IsNull || Value.Value() == nullptr) return;
    std::int32_t length = Value.DataSize();
    // Texts go without their closing zero.
    if (Value.DataType == ftString)
      length = static_cast<std::int32_t>(
          strnlen(Value.ValueText(), static_cast<std::size_t>(std::max(length, 0))));
    else if (Value.DataType == ftBlob && Value.SubType == fstMemo)
      length = std::max(length - 1, 0);
    if (length > 0) cursor.PutBlob(pos, Record, 0, Value.Value(), length, true);
    return;
  }
  if (Value.IsNull || Value.Value() == nullptr) {
    cursor.PutPhysicalField(pos, Record, nullptr);
    return;
  }
  if (IsIntegerType(Value.DataType) && IsIntegerType(column.FDataType) &&
      Value.DataSize() >= static_cast<std::int32_t>(IntegerBytes(Value.DataType)) &&
      FastPathOn(TFastPath::DirectIntegerSets)) {
    std::uint8_t stored[8];
    if (!IntegerForColumn(Value, column.FDataType, stored))
      TypeMismatch(column, *FUpdateValues[Index], Update);
    cursor.PutPhysicalField(pos, Record, stored);
    return;
  }
  std::vector<std::uint8_t>& buffer = FUpdateBuffer;
  const std::size_t room = std::max<std::size_t>(1024 + 528, column.FDataSize + 16u);
  if (buffer.size() < room) buffer.resize(room);
  std::fill(buffer.begin(), buffer.end(), 0);
  const std::size_t bytes =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(Value.DataSize(), 0)), 513);
  std::memcpy(buffer.data(), Value.Value(), bytes);
  if (!FitsIntegerColumn(Value, column.FDataType, buffer.data() + 528))
    TypeMismatch(column, *FUpdateValues[Index], Update);
  if (Value.DataType != column.FDataType || column.FDataType == ftString) {
    if (!ConvertFieldValue(Value.DataType, static_cast<std::uint16_t>(bytes), Value.DataDecimals,
                           column.FDataType, column.FDataSize, column.FDataDecimals,
                           buffer.data())) {
      TypeMismatch(column, *FUpdateValues[Index], Update);
    }
  }
  cursor.PutPhysicalField(pos, Record, buffer.data());
}

void TDataQuery::SetSameTableChangeDetection(bool Value) {
  TSourceTable& target = *TargetSourceTable();
  for (const auto& table : FSourceTables) {
    if (table.get() == &target || table->FDataCursor == nullptr) continue;
    if (table->FDataDirectory != target.FDataDirectory ||
        AnsiCompareText(table->TableName().View(), target.TableName().View()) != 0)
      continue;
    table->FDataCursor->SetNoCursorChangeDetection(Value);
  }
}

void TDataQuery::SetChangeSeeksKept(bool On) {
  SetFastPath(TFastPath::ChangeSeeksKept, On);
}

void TDataQuery::PlanScanExpression() {
  if (!FHasScanExpressions || !GeneratePlan()) return;
  std::string text;
  ExpTokenToText(FScanExpressionTokens.get(), text);
  AddPlanLine("Scan Expression Execution");
  AddPlanLine(std::string(25, '-'));
  AddPlanLine("");
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(text);
  AddPlanLine("");
  AddPlanLine(
      "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
      "result set is generated");
  AddPlanLine("");
}

void TDataQuery::ExecuteInsertValues() {
  FRowsAffected = 0;
  TSourceTable& target = *TargetSourceTable();
  TDataCursor& cursor = *target.FDataCursor;
  std::uint8_t* record = target.FCurRecordBuffer.get();
  cursor.InitRecord(record);
  try {
    for (std::size_t i = 0; i < FUpdateValues.size(); ++i) {
      TExpToken* value = FUpdateValues[i]->FExpressionTokens.get();
      EvaluateExpToken(value, nullptr, reinterpret_cast<std::intptr_t>(this),
                       &TDataQuery::EvaluateSourceFieldCallback, FLocaleID);
      StoreUpdateValue(i, *value, false, record);
    }
    cursor.AppendRecord(record, true, true, false, false, false);
  } catch (...) {
    cursor.FreeAllBlobs(true, false);
    throw;
  }
  FRowsAffected = 1;
}

void TDataQuery::ExecuteInsertSelect() {
  TDataQuery& source = *FSubQueries.front();
  TDataCursor& result = *source.FResultTable;
  TSourceTable& target = *TargetSourceTable();
  TDataCursor& cursor = *target.FDataCursor;
  std::uint8_t* record = target.FCurRecordBuffer.get();
  std::vector<std::uint8_t> row(result.RecordSize());
  TChangeTransaction frame(*target.FDataDirectory, cursor, FCommitIntervalSet, FCommitInterval,
                           FCommitFlush);
  FRowsAffected = 0;
  TChangeProgress progress(*this, result.GetRecordCount(), FQueryStatement->ProgressPercent());
  std::int32_t n = 0;
  std::int32_t i = 1;
  bool abort = false;
  try {
    result.SetToBegin();
    while (result.GetNextRecord(row.data()) == 0) {
      if (progress.Report(i++)) {
        abort = true;
        break;
      }
      if (TDataCursor::GetRecordStatus(row.data()) == kRecordFree) continue;
      cursor.InitRecord(record);
      for (std::size_t k = 0; k < FUpdateValues.size(); ++k) {
        TExpToken* value = FUpdateValues[k]->FExpressionTokens.get();
        EvaluateExpToken(value, row.data(), reinterpret_cast<std::intptr_t>(&source),
                         &TDataQuery::EvaluateResultFieldCallback, FLocaleID);
        StoreUpdateValue(k, *value, false, record);
      }
      cursor.AppendRecord(record, true, true, false, false, false);
      frame.Count(++n, FRowsAffected);
      FQueryStatement->Watch().Poll();
    }
  } catch (const TStatementStopped&) {
    abort = true;
  } catch (...) {
    cursor.FreeAllBlobs(true, false);
    throw;
  }
  if (abort) {
    frame.Abort();
    return;
  }
  frame.Finish(n, FRowsAffected);
  progress.Done();
}

void TDataQuery::ExecuteChangeRows(bool Delete) {
  TSourceTable& target = *TargetSourceTable();
  TDataCursor& cursor = *target.FDataCursor;
  // In physical order a changed record keeps its place in the walk.
  cursor.SelectIndex(kPhysicalOrderIndexPos);
  struct TPointSeekReset {
    TSourceTable& Table;
    ~TPointSeekReset() { Table.LeavePointSeek(); }
  } pointReset{target};
  FChangePointSeekUsed = EnterChangePointSeek();
  if (!FChangePointSeekUsed) {
    if (FHasWhereExpression) {
      PlanWhereHeader();
      OptimizeWhere(true);
    }
    if (FJoinedResult) OrderJoins();
    if (FHasWhereExpression) OptimizeWhere(false);
    PlanScanExpression();
  }

  std::uint8_t* record = target.FCurRecordBuffer.get();
  TChangeTransaction frame(*target.FDataDirectory, cursor, FCommitIntervalSet, FCommitInterval,
                           FCommitFlush);
  SetSameTableChangeDetection(true);
  struct TDetectionReset {
    TDataQuery* Query;
    ~TDetectionReset() { Query->SetSameTableChangeDetection(false); }
  } reset{this};

  // The join ordering may have made another table the driver; progress
  // follows the driver's records.
  TSourceTable& driver = *MasterSourceTable();
  const std::uint8_t* driverRecord = driver.FCurRecordBuffer.get();
  FRowsAffected = 0;
  // A filter would count the one record of the key, or none: both make
  // a total of 1.
  TChangeProgress progress(*this, FChangePointSeekUsed ? 1 : driver.FDataCursor->GetRecordCount(),
                           FQueryStatement->ProgressPercent());
  // A trigger may change any table while the walk runs.
  const bool keepSeeks = FastPathOn(TFastPath::ChangeSeeksKept) && FJoinedResult &&
                         !CoreSession().StrictChangeDetection() &&
                         cursor.DataSession().Engine().TriggerCallback() == nullptr;
  const TKeptSeekResults keptSeeks(FSourceTables, keepSeeks, &SameTableAs, &target);
  const bool rowsTakenAsWritten = FastPathOn(TFastPath::DirectIntegerSets) &&
                                  !cursor.IsRemote() &&
                                  cursor.DataSession().Engine().TriggerCallback() == nullptr;
  // The SET values computed straight from the record, where they can be.
  std::vector<TDirectSum> sums(FUpdateValues.size());
  if (!Delete && FastPathOn(TFastPath::DirectIntegerSums) &&
      FastPathOn(TFastPath::DirectIntegerSets)) {
    for (std::size_t k = 0; k < FUpdateValues.size() && k < FUpdateFields.size(); ++k)
      sums[k] = DirectSumOf(*FUpdateValues[k]->FExpressionTokens, target, cursor,
                            FUpdateFields[k]->FDataType);
  }
  const auto storeSum = [&](std::size_t K) {
    const std::uint16_t pos = FUpdatePositions[K];
    std::int64_t number = 0;
    if (!SumValue(sums[K], record, number)) {
      cursor.PutPhysicalField(pos, record, nullptr);
      return;
    }
    std::uint8_t stored[8];
    if (!IntegerIntoColumn(number, FUpdateFields[K]->FDataType, stored))
      TypeMismatch(*FUpdateFields[K], *FUpdateValues[K], true);
    cursor.PutPhysicalField(pos, record, stored);
  };
  // The target's definitions stand still while the rows are written: a
  // write that changes no key or word field skips their upkeep.
  const TKeyUpkeepScope keyUpkeep(cursor, !Delete);
  // A walk of the target alone locks the target's records in its own
  // order: the next ones' locks are taken with each round.
  const TRecordLocksAheadScope locksAhead(
      cursor, !Delete && !FChangePointSeekUsed && !FJoinedResult && &driver == &target);
  FChangeSeeksKept = 0;
  std::int32_t n = 0;
  std::int32_t i = 1;
  bool abort = false;
  try {
    bool more = FirstCandidateRow();
    std::int32_t position = more ? TDataCursor::GetRecordNo(driverRecord) : 0;
    // The target record changed or deleted last. Joined rows that follow
    // with the same target record are changed again (UPDATE) or skipped:
    // the record they show is gone (DELETE).
    std::int32_t lastChanged = 0;
    while (more) {
      FQueryStatement->Watch().Poll();
      const std::int32_t now = TDataCursor::GetRecordNo(driverRecord);
      if (now != position) {
        position = now;
        if (progress.Report(i)) {
          abort = true;
          break;
        }
        ++i;
      }
      // A target without a row here (the null side of an outer join) has
      // nothing to change.
      const std::int32_t current = target.FEndOfTable ? 0 : TDataCursor::GetRecordNo(record);
      const bool passes = current != 0 && (!FHasScanExpressions || ScanMatches()) &&
                          (!FHasTempScanExpressions || TempScanMatches());
      if (passes && Delete) {
        if (current != lastChanged) {
          cursor.DeleteRecord(record, false);
          lastChanged = current;
          frame.Count(++n, FRowsAffected);
        }
      } else if (passes && (FJoinedResult || current != lastChanged)) {
        if (cursor.GetCurrentRecord(record, true) == TDataCursor::kReadOK) {
          try {
            for (std::size_t k = 0; k < FUpdateValues.size(); ++k) {
              if (sums[k].Field != nullptr) {
                storeSum(k);
                continue;
              }
              TExpToken* value = FUpdateValues[k]->FExpressionTokens.get();
              EvaluateSourceRow(value);
              StoreUpdateValue(k, *value, true, record);
            }
            cursor.ModifyRecord(record, true, false, false);
          } catch (...) {
            try {
              cursor.CancelRecord();
            } catch (...) {
              // The error of the change is the one reported.
            }
            throw;
          }
          // The record as written. Without triggers nothing else changed the
          // table since: the cursor's copy is taken as it stands.
          if (rowsTakenAsWritten) {
            std::memcpy(record, cursor.CurrentRecordBuffer(), cursor.RecordSize());
          } else {
            cursor.GetCurrentRecord(record, false);
          }
          lastChanged = TDataCursor::GetRecordNo(record);
          frame.Count(++n, FRowsAffected);
        }
      }
      more = NextCandidateRow();
    }
  } catch (const TStatementStopped&) {
    // The joined reads beneath asked the callback, which answered Abort.
    abort = true;
  } catch (...) {
    cursor.FreeAllBlobs(true, false);
    throw;
  }
  if (keepSeeks) {
    for (const auto& table : FSourceTables) FChangeSeeksKept += table->FSeekKeptHits;
  }
  if (abort) {
    frame.Abort();
    return;
  }
  frame.Finish(n, FRowsAffected);
  progress.Done();
}

}  // namespace vortaq
