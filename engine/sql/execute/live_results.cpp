// Whether a SELECT is answered live from its driver table, the index that
// gives its order, the driver cursor's field mapping for a live result,
// and the form in which aggregate columns take their values.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <cstring>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "cursor/cursor/data_cursor.h"
#include "library/values/bcd.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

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

std::string Cut(std::string_view Text, std::size_t Length) {
  return std::string(Text.substr(0, Length));
}

// Whether an existing index serves an ORDER BY: its key fields begin with
// the ORDER BY's columns in order with the same directions (all of them
// when Partial is false), and their case sensitivity agrees.
bool IndexServesOrder(const TIndexDefinition& Index, const TIndexDefinition& Order, bool Partial) {
  if (Order.KeyFieldCount == 0 || Index.KeyFieldCount < Order.KeyFieldCount) return false;
  if (!Partial && Index.KeyFieldCount != Order.KeyFieldCount) return false;
  if ((Index.KeyCaseInsensitive != 0) != (Order.KeyCaseInsensitive != 0)) return false;
  for (std::size_t k = 0; k < Order.KeyFieldCount; ++k) {
    if (GetKeyField(Index.KeyFields, k) != GetKeyField(Order.KeyFields, k)) return false;
    if ((Index.KeyDescendingFields.Descending[k] != 0) !=
        (Order.KeyDescendingFields.Descending[k] != 0))
      return false;
  }
  return true;
}

}  // namespace

bool TDataQuery::CanBeLiveResult() const {
  if (!FWantLiveResult || !FResultTableName.Empty() || FDistinctResult || FJoinedResult ||
      FSourceTables.size() != 1 || FGroupedResult || FHavingResult || FTopRows >= 0 ||
      FHasBlobExpressions || !FMergeQueries.empty() || !FSubQueries.empty())
    return false;
  if (FOrderedResult && (!FOrderByExistingIndex || FOrderByContainsExpressions)) return false;
  if (FSubSelectType == stNone && FMergeType == mtNone) return true;
  if (FSubSelectType == stSubSelect) {
    if (FHasExpressions) return false;
    // Under an UPDATE or DELETE of a table it reads, the sub-select reads a
    // copy made before the first change: read live, its rows would follow
    // the statement's own changes and the condition would test each row
    // against a different set.
    const TDataQuery* parent = FParentQuery;
    if (parent != nullptr && (parent->FQueryType == qtUpdate || parent->FQueryType == qtDelete)) {
      const TSourceTable* target = parent->TargetSourceTable();
      return target == nullptr || !IsSourceTable(*target);
    }
    return true;
  }
  // INSERT ... SELECT reads its source live unless it writes a table the
  // SELECT reads: that one is read from a copy, so the rows it inserts are
  // not read again.
  if (FSubSelectType == stInsertSelect && FParentQuery != nullptr) {
    const TSourceTable* target = FParentQuery->MasterSourceTable();
    return target != nullptr && !IsSourceTable(*target);
  }
  return false;
}

void TDataQuery::SetOrderByIndexBackward(bool On) {
  SetFastPath(TFastPath::OrderByIndexBackward, On);
}

void TDataQuery::SetOrderByIndexPrefix(bool On) {
  SetFastPath(TFastPath::OrderByIndexPrefix, On);
}

void TDataQuery::SetOrderByIndexTies(bool On) {
  SetFastPath(TFastPath::OrderByIndexTies, On);
}

void TDataQuery::SetJoinedOrderByIndexPrefix(bool On) {
  SetFastPath(TFastPath::JoinedOrderByIndexPrefix, On);
}

// Whether a column of the WHERE leads one of the driver's indexes, so that
// the condition may pick its rows through that index.
bool TDataQuery::WhereColumnLeadsIndex() const {
  TDataCursor* cursor = MasterSourceTable()->FDataCursor;
  bool leads = false;
  const auto visit = [&](const auto& Self, const TExpToken* Node) -> void {
    if (Node == nullptr || leads) return;
    if (Node->TokenType == etFIELD) {
      std::uint16_t fieldNum = 0;
      if (FindSourceColumn(Node->SourceAlias.View(), Node->FieldName.View(), fieldNum, false) ==
          nullptr) {
        // A name not found here: assume the worst.
        leads = true;
        return;
      }
      for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1 && !leads; ++pos) {
        const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
        if (index != nullptr && index->KeyFieldCount > 0 &&
            GetKeyField(index->KeyFields, 0) == fieldNum)
          leads = true;
      }
      return;
    }
    Self(Self, Node->LeftExpToken);
    Self(Self, Node->RightExpToken);
    for (const TExpToken* argument : Node->ArgumentExpTokens) Self(Self, argument);
  };
  visit(visit, FWhereExpressionTokens.get());
  return leads;
}

void TDataQuery::FindOrderByIndex() {
  FOrderByBackward = false;
  FOrderByPrefixWalk = false;
  FOrderByPrefixTies = false;
  FOrderByTiesUnseen = false;
  FOrderByExistingIndex = false;
  FOrderByIndexPos = 0;
  FOrderByContainsExpressions = false;
  if (!FOrderedResult) return;
  TIndexDefinition order;
  order = TIndexDefinition{};
  std::size_t count = 0;
  for (const auto& item : FOrderByFields) {
    const TResultField* column = item->FFieldNum >= 1 && item->FFieldNum <= FResultFields.size()
                                     ? FResultFields[item->FFieldNum - 1].get()
                                     : nullptr;
    if (column == nullptr || column->FIsExpression || column->FCalculationType != rcNone ||
        column->FSourceTable != MasterSourceTable()) {
      FOrderByContainsExpressions = true;
      return;
    }
    if (count >= kMaxKeyFields) return;
    SetKeyField(order.KeyFields, count, column->FFieldNum);
    order.KeyDescendingFields.Descending[count] = item->FDescending ? 1 : 0;
    if (item->FDescending) order.KeyDescending = 1;
    ++count;
  }
  order.KeyFieldCount = static_cast<std::uint8_t>(count);
  order.KeyCaseInsensitive = FOrderByCaseInsensitive ? 1 : 0;
  if (!FMergeQueries.empty()) return;
  TDataCursor* cursor = MasterSourceTable()->FDataCursor;
  const bool partial = !(FSubSelectType == stSubSelect && FAutoOrderedResult);
  for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1; ++pos) {
    const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
    if (index == nullptr || index->KeyFieldCount == 0) continue;
    if (!IndexServesOrder(*index, order, partial)) continue;
    FOrderByExistingIndex = true;
    FOrderByIndexPos = pos;
    return;
  }
  // With TOP (never live) the walk can read an index backwards: the order
  // reversed in every column, all the key's columns of a unique index, so
  // that no two rows of the driver tie.
  if (FTopRows < 0 || FSubSelectType != stNone || FMergeType != mtNone) return;
  TIndexDefinition reversed = order;
  reversed.KeyDescending = 1;
  for (std::size_t k = 0; k < count; ++k) {
    reversed.KeyDescendingFields.Descending[k] =
        order.KeyDescendingFields.Descending[k] != 0 ? 0 : 1;
    if (reversed.KeyDescendingFields.Descending[k] != 0) reversed.KeyDescending = 0;
  }
  for (std::uint8_t pos = 0; FastPathOn(TFastPath::OrderByIndexBackward) && pos < kIndexDefinitionSlots - 1; ++pos) {
    const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
    if (index == nullptr || index->KeyFieldCount == 0 || index->KeyUnique == 0) continue;
    if (!IndexServesOrder(*index, reversed, false)) continue;
    FOrderByExistingIndex = true;
    FOrderByBackward = true;
    FOrderByIndexPos = pos;
    return;
  }
  // With TOP over one table, an index led by the first ORDER BY column
  // (read either way) gives the rows in that column's order: the walk keeps
  // the first rows in the result's order and stops at the first row past
  // the ties of the last one it needs. Not when a WHERE column leads an
  // index: the rows that condition picks are few enough to sort, and a walk
  // along another index would pass them all.
  // The ORDER BY holds every column of a unique index, so that no two rows
  // tie and the walk's order among equal values does not show; or else
  // the walk reads each run of a first-column value whole and orders its
  // ties itself (GenerateRows).
  if (!FastPathOn(TFastPath::OrderByIndexPrefix) || FSourceTables.size() != 1 || FGroupedResult || FDistinctResult ||
      FOrderByCaseInsensitive || !FSubQueries.empty() || WhereColumnLeadsIndex())
    return;
  bool unique = false;
  for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1 && !unique; ++pos) {
    const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
    if (index == nullptr || index->KeyFieldCount == 0 || index->KeyUnique == 0) continue;
    unique = true;
    for (std::size_t k = 0; k < index->KeyFieldCount && unique; ++k) {
      const std::uint16_t field = GetKeyField(index->KeyFields, k);
      bool ordered = false;
      for (std::size_t j = 0; j < count; ++j)
        if (GetKeyField(order.KeyFields, j) == field) ordered = true;
      unique = ordered;
    }
  }
  if (!unique && !FastPathOn(TFastPath::OrderByIndexTies)) return;
  // Ordered by one column alone, every result column that one, of a type
  // whose equal keys hold equal values: rows that tie there are the same
  // row, whichever is kept.
  const bool unseen =
      !unique && count == 1 && FHiddenResultFields.empty() && std::all_of(FResultFields.begin(), FResultFields.end(), [&](const auto& Column) {
        if (Column->FIsExpression || Column->FCalculationType != rcNone ||
            Column->FSourceTable != MasterSourceTable())
          return false;
        switch (Column->FResultDataType) {
          case ftSmallInt:
          case ftInteger:
          case ftWord:
          case ftLargeInt:
          case ftDate:
          case ftTime:
            break;
          default:
            return false;
        }
        for (std::size_t j = 0; j < count; ++j)
          if (GetKeyField(order.KeyFields, j) == Column->FFieldNum) return true;
        return false;
      });
  for (const bool backward : {false, true}) {
    TIndexDefinition first = backward ? reversed : order;
    first.KeyFieldCount = 1;
    first.KeyDescending = first.KeyDescendingFields.Descending[0];
    for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1; ++pos) {
      const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
      if (index == nullptr || index->KeyFieldCount == 0) continue;
      if (!IndexServesOrder(*index, first, true)) continue;
      FOrderByPrefixWalk = true;
      FOrderByPrefixTies = !unique;
      FOrderByTiesUnseen = unseen;
      FOrderByBackward = backward;
      FOrderByIndexPos = pos;
      return;
    }
  }
}

void TDataQuery::SetLiveFieldMapping() {
  TSourceTable& driver = *MasterSourceTable();
  TDataCursor& cursor = *driver.FDataCursor;
  TStatementDirectory* view = DataDirectory();
  const bool server = view != nullptr && view->IsServerSession();
  std::vector<TFieldDefinition> fields(FResultFields.size());
  std::vector<TExpToken*> trees(FResultFields.size(), nullptr);
  for (std::size_t i = 0; i < FResultFields.size(); ++i) {
    const TResultField& column = *FResultFields[i];
    TFieldDefinition& f = fields[i];
    f = TFieldDefinition{};
    if (column.FIsExpression) {
      f.DataType = column.FResultDataType;
      f.SubType = column.FResultSubType;
      if (f.DataType == ftString) f.Length = static_cast<std::uint16_t>(column.FResultDataSize - 1);
      if (f.DataType == ftBCD) f.Decimals = column.FResultDataDecimals;
      if (f.DataType == ftBytes || f.DataType == ftVarBytes) f.Length = column.FResultDataSize;
      f.ExpressionField = 1;
      trees[i] = column.FExpressionTokens.get();
      f.FieldNum = column.FResultNum;
      f.FieldName.Assign(Cut(column.FResultName.View(), 60));
      continue;
    }
    f = *cursor.GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
    f.ExpressionTokens = 0;
    f.FieldOrigin.Assign(Cut(driver.TableName().Str() + "." + column.FieldName().Str(), 100));
    f.OriginFieldNum = column.FFieldNum;
    if (driver.FDataDirectory != nullptr) {
      f.FieldDatabaseOrigin.Assign(
          Cut(server ? driver.FDataDirectory->Name() : driver.FDataDirectory->Directory(), 100));
    }
    f.FieldName.Assign(Cut(column.FResultName.View(), 60));
    if (column.FFieldNum != 65535) f.FieldNum = column.FResultNum;
  }
  std::vector<TFieldDefinition*> pointers(std::max<std::size_t>(fields.size(), 1), nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i) pointers[i] = &fields[i];
  cursor.SetFieldMapping(static_cast<std::uint16_t>(fields.size()),
                         TFieldDefinitionList(pointers.data(), fields.size()), trees);
}

void TDataQuery::PrepareAggregateValue(TResultCalculation Calculation, std::uint8_t SourceType,
                                       std::uint8_t* Value, std::uint8_t& ValueType) const {
  switch (Calculation) {
    case rcSum:
    case rcRunSum:
    case rcAvg:
      if (SourceType == ftSmallInt) {
        Store<std::int32_t>(Value, Load<std::int16_t>(Value));
        ValueType = ftInteger;
      } else if (SourceType == ftWord) {
        Store<std::int32_t>(Value, Load<std::uint16_t>(Value));
        ValueType = ftInteger;
      } else if (SourceType == ftInteger) {
        Store<std::int64_t>(Value, Load<std::int32_t>(Value));
        ValueType = ftLargeInt;
      }
      break;
    case rcStdDev: {
      const double v = Load<double>(Value);
      Store<double>(Value, v * v);
      ValueType = ftFloat;
      break;
    }
    case rcStdDevSum: {
      double v = 0;
      switch (SourceType) {
        case ftSmallInt:
          v = Load<std::int16_t>(Value);
          break;
        case ftInteger:
          v = Load<std::int32_t>(Value);
          break;
        case ftWord:
          v = Load<std::uint16_t>(Value);
          break;
        case ftLargeInt:
          v = static_cast<double>(Load<std::int64_t>(Value));
          break;
        case ftBCD: {
          TBcd bcd;
          std::memcpy(&bcd, Value, sizeof bcd);
          v = static_cast<double>(BCDToCurrOrZero(bcd)) / 10000.0;
          break;
        }
        default:
          v = Load<double>(Value);
          break;
      }
      Store<double>(Value, v);
      ValueType = ftFloat;
      break;
    }
    case rcCount:
      Store<std::int32_t>(Value, 1);
      ValueType = ftInteger;
      break;
    default:
      break;
  }
}

}  // namespace vortaq

namespace vortaq {

// Made at each run before the joins are ordered: the walk keeps the first
// table driving, and an earlier run's order may have changed which is
// first. Rows of one driver record come one after another, so the walk
// may stop past the ties of the limit-th row's first ORDER BY value as
// with one table; the unique indexes in the ORDER BY make the rows kept
// the same as those of a full sort.
void TDataQuery::FindJoinedOrderPrefix() {
  if (FOrderByExistingIndex || FSourceTables.size() < 2) return;
  FOrderByPrefixWalk = false;
  if (!FastPathOn(TFastPath::JoinedOrderByIndexPrefix) || !FastPathOn(TFastPath::OrderByIndexPrefix) || FQueryType != qtSelect ||
      !FOrderedResult || FTopRows <= 0 || FGroupedResult || FDistinctResult ||
      FOrderByCaseInsensitive || FInPlaceResult || !FResultTableName.Empty() ||
      !FSubQueries.empty() || FSubSelectType != stNone || FMergeType != mtNone ||
      !FMergeQueries.empty() || FOrderByFields.empty())
    return;
  for (const auto& table : FSourceTables) {
    if (table->FDataCursor == nullptr) return;
    for (const auto& join : table->Joins())
      if (join->FJoinType != jtInner && join->FJoinType != jtNone &&
          join->FJoinType != jtLeftOuter)
        return;
  }
  // Plain ORDER BY columns, by table.
  std::vector<std::pair<const TSourceTable*, std::uint16_t>> ordered;
  for (const auto& item : FOrderByFields) {
    const TResultField* column = item->FFieldNum >= 1 && item->FFieldNum <= FResultFields.size()
                                     ? FResultFields[item->FFieldNum - 1].get()
                                     : nullptr;
    if (column == nullptr || column->FIsExpression || column->FCalculationType != rcNone ||
        column->FSourceTable == nullptr)
      continue;
    ordered.emplace_back(column->FSourceTable, column->FFieldNum);
  }
  for (const auto& table : FSourceTables) {
    TDataCursor* cursor = table->FDataCursor;
    bool unique = false;
    for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1 && !unique; ++pos) {
      const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
      if (index == nullptr || index->KeyFieldCount == 0 || index->KeyUnique == 0) continue;
      unique = true;
      for (std::size_t k = 0; k < index->KeyFieldCount && unique; ++k) {
        const std::pair<const TSourceTable*, std::uint16_t> key{table.get(),
                                                                GetKeyField(index->KeyFields, k)};
        unique = std::find(ordered.begin(), ordered.end(), key) != ordered.end();
      }
    }
    if (!unique) return;
  }
  // Not when a WHERE column leads an index of its table: the rows that
  // condition picks are few enough to sort, and may drive the joins.
  bool leads = false;
  const auto visit = [&](const auto& Self, const TExpToken* Node) -> void {
    if (Node == nullptr || leads) return;
    if (Node->TokenType == etFIELD) {
      std::uint16_t fieldNum = 0;
      TSourceTable* table =
          FindSourceColumn(Node->SourceAlias.View(), Node->FieldName.View(), fieldNum, false);
      if (table == nullptr || table->FDataCursor == nullptr) {
        leads = true;
        return;
      }
      for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1 && !leads; ++pos) {
        const TIndexDefinition* index = table->FDataCursor->GetIndexDefinition(pos);
        if (index != nullptr && index->KeyFieldCount > 0 &&
            GetKeyField(index->KeyFields, 0) == fieldNum)
          leads = true;
      }
      return;
    }
    Self(Self, Node->LeftExpToken);
    Self(Self, Node->RightExpToken);
    for (const TExpToken* argument : Node->ArgumentExpTokens) Self(Self, argument);
  };
  visit(visit, FWhereExpressionTokens.get());
  if (leads) return;
  const auto& first = FOrderByFields.front();
  const TResultField* column = first->FFieldNum >= 1 && first->FFieldNum <= FResultFields.size()
                                   ? FResultFields[first->FFieldNum - 1].get()
                                   : nullptr;
  TSourceTable* driver = MasterSourceTable();
  if (column == nullptr || column->FIsExpression || column->FCalculationType != rcNone ||
      column->FSourceTable != driver)
    return;
  TDataCursor* cursor = driver->FDataCursor;
  for (const bool backward : {false, true}) {
    TIndexDefinition order{};
    order.KeyFieldCount = 1;
    SetKeyField(order.KeyFields, 0, column->FFieldNum);
    const bool descending = first->FDescending != backward;
    order.KeyDescendingFields.Descending[0] = descending ? 1 : 0;
    order.KeyDescending = descending ? 1 : 0;
    for (std::uint8_t pos = 0; pos < kIndexDefinitionSlots - 1; ++pos) {
      const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
      if (index == nullptr || index->KeyFieldCount == 0) continue;
      if (!IndexServesOrder(*index, order, true)) continue;
      FOrderByPrefixWalk = true;
      FOrderByBackward = backward;
      FOrderByIndexPos = pos;
      return;
    }
  }
}

}  // namespace vortaq
