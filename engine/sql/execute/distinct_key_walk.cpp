// A DISTINCT, and a GROUP BY with COUNT(*), of plain columns of one table
// answered from the keys of an index those columns lead, without reading
// the records (the GROUP BY below).
//
// The ordinary run reads the table in physical order and keeps each row
// not met before, so the result holds, in record order, the row of the
// first record of each distinct value. The index's keys give the same:
// every key of a group sharing the leading fields' bytes stands for one
// value, its record the group's lowest record number. The groups, put in
// the order of those record numbers, go through the ordinary row handler
// (which still drops any row met before) with the source record made up
// of the fields decoded from the key. Only where the key form gives the
// value back byte for byte (integers, dates, times: the whole value in
// its own width; a blank field is its presence byte alone), and where the
// ordinary run would read every live record in physical order: no WHERE,
// join, expression, aggregate, hidden column, ORDER BY, set operation,
// sub-select or INTO, a local table read under the statement's read lock.
// A part of an INTERSECT or EXCEPT that drops its own repeated rows as it
// makes them (set_operations.cpp) is such a DISTINCT and walks the same
// way, its rows numbered in the order made.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "../prepare/sql_internal.h"
#include "core/definitions/field_definitions.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/records/record_buffers.h"
#include "key_values.h"
#include "library/keys/index_keys.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {

using sql_keys::KeyGivesValueBack;
using sql_keys::PutSlotFromKey;

// The index led by exactly Fields, in any order, with the shortest keys:
// its position (the physical order where none is), Fields in its key's
// order and its key size.
std::uint8_t IndexLedBy(TDataCursor& Cursor, const std::vector<const TFieldDefinition*>& Fields,
                        std::vector<const TFieldDefinition*>& Order, std::uint16_t& KeySize) {
  std::uint8_t chosen = kPhysicalOrderIndexPos;
  std::vector<const TFieldDefinition*> order;
  const std::uint8_t count = Cursor.GetIndexCount();
  for (std::uint8_t position = 0; position <= count; ++position) {
    if (position == kTextIndexSlot) continue;
    const TIndexDefinition* index = Cursor.GetIndexDefinition(position);
    if (index == nullptr || index->RemoveIndex != 0 || index->KeyFieldCount < Fields.size())
      continue;
    order.clear();
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const std::uint16_t number = GetKeyField(index->KeyFields, static_cast<int>(i));
      if (IsSystemFieldNum(number)) break;
      const TFieldDefinition* keyField = Cursor.GetPhysicalFieldDefinitionByNumber(number);
      const auto it = std::find(Fields.begin(), Fields.end(), keyField);
      if (it == Fields.end() || std::find(order.begin(), order.end(), *it) != order.end()) break;
      order.push_back(*it);
    }
    if (order.size() != Fields.size()) continue;
    if (chosen == kPhysicalOrderIndexPos || index->KeySize < KeySize) {
      chosen = position;
      KeySize = index->KeySize;
      Order = order;
    }
  }
  return chosen;
}

// Walks Index's keys in groups sharing the key bytes of Order's fields
// and, in the order of each group's lowest record number, puts the
// group's values into Record and calls Handle with its number of keys,
// until Handle answers false; Record is left cleared. False, with nothing
// walked, where those bytes are longer than the index's KeySize.
bool WalkKeyGroups(TDataCursor& Cursor, std::uint8_t Index, std::uint16_t KeySize,
                   const std::vector<const TFieldDefinition*>& Order, std::uint8_t* Record,
                   const std::function<bool(std::int32_t Count)>& Handle) {
  std::size_t prefix = 0;
  for (const TFieldDefinition* field : Order) prefix += 1u + GetFieldKeySize(*field);
  if (prefix > KeySize) return false;
  struct TGroup {
    std::int32_t RecordNumber;
    std::int32_t Count;
    std::uint32_t At;
  };
  std::vector<TGroup> groups;
  std::vector<std::uint8_t> prefixes;
  const std::int32_t records = std::max<std::int32_t>(Cursor.TotalRecordCount(), 0);
  groups.reserve(static_cast<std::size_t>(std::min<std::int32_t>(records, 1 << 16)));
  Cursor.WalkIndexKeys(
      Index,
      [&](const std::uint8_t* Key, std::int32_t RecordNumber) {
        if (!groups.empty() && std::memcmp(prefixes.data() + groups.back().At, Key, prefix) == 0) {
          groups.back().RecordNumber = std::min(groups.back().RecordNumber, RecordNumber);
          ++groups.back().Count;
          return;
        }
        groups.push_back({RecordNumber, 1, static_cast<std::uint32_t>(prefixes.size())});
        prefixes.insert(prefixes.end(), Key, Key + prefix);
      },
      [&] {
        groups.clear();
        prefixes.clear();
      });
  std::sort(groups.begin(), groups.end(),
            [](const TGroup& A, const TGroup& B) { return A.RecordNumber < B.RecordNumber; });

  Cursor.ClearRecord(Record);
  for (const TGroup& group : groups) {
    const std::uint8_t* key = prefixes.data() + group.At;
    for (const TFieldDefinition* field : Order) {
      PutSlotFromKey(*field, key, Record);
      key += 1u + GetFieldKeySize(*field);
    }
    if (!Handle(group.Count)) break;
  }
  // What the ordinary walk leaves: no current record.
  Cursor.ClearRecord(Record);
  return true;
}

}  // namespace

void TDataQuery::SetDistinctKeyWalk(bool On) {
  SetFastPath(TFastPath::DistinctKeyWalk, On);
}

bool TDataQuery::WalkDistinctKeys(const std::function<bool()>& Handle, bool& Done) {
  // A part of a set operation that drops its own repeats as it makes them
  // keeps the first of equal rows in record order, as a DISTINCT does;
  // those of INTERSECT and EXCEPT only match rows of the result, by value.
  const bool part = !FDistinctResult && (FMergeType == mtIntersect || FMergeType == mtExcept) &&
                    FMergeQueries.empty() && FastPathOn(TFastPath::SetOperationPartKeyWalk) &&
                    DropsSetOperationTwins();
  if (!FastPathOn(TFastPath::DistinctKeyWalk) || !(FDistinctResult || part) || FGroupedResult ||
      FInPlaceResult || !FResultTableName.Empty() || FIdentityOnly || FSubSelectType != stNone ||
      (FMergeType != mtNone && !part) || !FMergeQueries.empty() || FSourceTables.size() != 1 ||
      FHasWhereExpression || FHasScanExpressions || FHasTempScanExpressions || FHasExpressions ||
      FJoinedResult || FOrderedResult || GeneratePlan() || CoreSession().StrictChangeDetection())
    return false;
  TSourceTable& driver = *MasterSourceTable();
  if (&driver != FSourceTables.front().get() || !driver.Joins().empty()) return false;
  TDataCursor* cursor = driver.FDataCursor;
  if (cursor == nullptr || !cursor->IsOpen() || cursor->IsRemote() ||
      cursor->IndexPos() != kPhysicalOrderIndexPos || cursor->FilterCount() != 0 ||
      cursor->KeysLeftOut() || driver.FCurRecordBuffer == nullptr ||
      driver.FRecordSize != cursor->RecordSize())
    return false;
  // The source fields of the result, each once.
  std::vector<const TFieldDefinition*> fields;
  for (const auto& column : FResultFields) {
    if (column->FIsExpression || column->FIsHidden || column->FSourceTable != &driver ||
        column->FCalculationType != rcNone || column->FCountAll || column->FIsAggregateExpression)
      return false;
    const TFieldDefinition* field = cursor->GetPhysicalFieldDefinitionByNumber(column->FFieldNum);
    if (field == nullptr || field->DataType == ftBlob || !KeyGivesValueBack(*field)) return false;
    if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
  }
  if (fields.empty()) return false;
  std::uint16_t chosenKeySize = 0;
  std::vector<const TFieldDefinition*> chosenOrder;
  const std::uint8_t chosen = IndexLedBy(*cursor, fields, chosenOrder, chosenKeySize);
  if (chosen == kPhysicalOrderIndexPos) return false;

  if (!WalkKeyGroups(*cursor, chosen, chosenKeySize, chosenOrder, driver.FCurRecordBuffer.get(),
                     [&](std::int32_t) { return Handle(); }))
    return false;
  bool abort = false;
  TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
  Done = !abort;
  return true;
}

// --- GROUP BY ------------------------------------------------------------------------
//
// A GROUP BY of plain columns of one table with COUNT(*) answered from
// the keys of an index the grouping columns lead, without reading the
// records.
//
// The ordinary run reads the table in physical order and folds each
// record into its group, so the groups are met in the order of their
// first records and each COUNT(*) is the number of records of its group.
// The index's keys give the same: the keys sharing the leading fields'
// bytes are one group, their count its COUNT(*), the lowest record number
// among them its first record. The groups, put in the order of those
// record numbers, go to the caller with the source record made up of the
// fields decoded from the key and the group's count. Only where the key
// form gives the value back byte for byte (key_values.h) and where the
// ordinary run would read every live record in physical order: no WHERE,
// join, expression, DISTINCT, set operation, sub-select or INTO (an ORDER
// BY sorts the groups afterwards, as it sorts those of the ordinary run);
// a select list of grouping columns and COUNT(*) only, the grouping
// columns being exactly the index's leading fields; a local table read
// under the statement's read lock.

void TDataQuery::SetGroupKeyWalk(bool On) {
  SetFastPath(TFastPath::GroupKeyWalk, On);
}

bool TDataQuery::WalkGroupKeys(const std::function<bool(std::int32_t Count)>& Handle,
                               bool& Done) {
  if (!FastPathOn(TFastPath::GroupKeyWalk) || !FGroupedResult || FSingleRowResult || FDistinctResult ||
      FInPlaceResult || !FResultTableName.Empty() || FIdentityOnly || FSubSelectType != stNone ||
      FMergeType != mtNone || !FMergeQueries.empty() || FSourceTables.size() != 1 ||
      FHasWhereExpression || FHasScanExpressions || FHasTempScanExpressions || FHasExpressions ||
      FHasRunSums || FJoinedResult || GeneratePlan() || CoreSession().StrictChangeDetection())
    return false;
  // An ORDER BY sorts the finished groups (ties in the order they were
  // met, which the walk keeps); one walked along an index is not this.
  if (FOrderedResult &&
      (!FastPathOn(TFastPath::OrderedGroupKeyWalk) || FOrderByExistingIndex))
    return false;
  TSourceTable& driver = *MasterSourceTable();
  if (&driver != FSourceTables.front().get() || !driver.Joins().empty()) return false;
  TDataCursor* cursor = driver.FDataCursor;
  if (cursor == nullptr || !cursor->IsOpen() || cursor->IsRemote() ||
      cursor->IndexPos() != kPhysicalOrderIndexPos || cursor->FilterCount() != 0 ||
      cursor->KeysLeftOut() || driver.FCurRecordBuffer == nullptr ||
      driver.FRecordSize != cursor->RecordSize())
    return false;
  // The grouping columns, each once; every other column a COUNT(*).
  std::vector<const TFieldDefinition*> fields;
  for (const auto& column : FResultFields) {
    if (column->FIsExpression || column->FIsAggregateExpression) return false;
    if (column->FCalculationType == rcCount && column->FCountAll) continue;
    if (column->FCalculationType != rcNone || column->FCountAll ||
        column->FSourceTable != &driver)
      return false;
    const TFieldDefinition* field = cursor->GetPhysicalFieldDefinitionByNumber(column->FFieldNum);
    if (field == nullptr || field->DataType == ftBlob || !KeyGivesValueBack(*field))
      return false;
    if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
  }
  // The groups are those of the plain columns only where the grouping
  // index of the result keys exactly those.
  const TIndexDefinition* grouping = FResultTable->GetIndexDefinition(1);
  if (fields.empty() || grouping == nullptr || grouping->KeyFieldCount != fields.size())
    return false;
  std::uint16_t chosenKeySize = 0;
  std::vector<const TFieldDefinition*> chosenOrder;
  const std::uint8_t chosen = IndexLedBy(*cursor, fields, chosenOrder, chosenKeySize);
  if (chosen == kPhysicalOrderIndexPos) return false;

  if (!WalkKeyGroups(*cursor, chosen, chosenKeySize, chosenOrder, driver.FCurRecordBuffer.get(),
                     Handle))
    return false;
  bool abort = false;
  TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
  Done = !abort;
  return true;
}

}  // namespace vortaq
