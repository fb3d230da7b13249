// A GROUP BY with TOP whose ORDER BY is its grouping columns, read along
// an index those columns lead so that the walk stops once the groups kept
// are complete, instead of grouping every row before TOP cuts.
//
// The ordinary run reads the table in physical order, folds each record
// into its group, sorts the groups and keeps the first n. Along an index
// whose leading fields are the grouping columns the groups come whole and
// in the result's order, so the first n groups complete are those n;
// with HAVING, the first n complete groups that pass it. The rows of each
// group are held until the group ends and then folded in record-number
// order, the order the ordinary run folds them in, so that sums of floats
// come out to the same bits either way. Only where the grouping columns'
// keys give their values back byte for byte (integers, dates, times),
// which makes the key order the values' order and equal keys equal
// values; the ORDER BY names each grouping column once, all one way, so
// that no two groups tie. No join, DISTINCT, running sum, set operation,
// sub-select or INTO; no WHERE column leading an index (its rows are few
// enough to group whole); a local table without BLOBs read in physical
// order.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "../prepare/sql_internal.h"
#include "base/fast_paths.h"
#include "core/definitions/field_definitions.h"
#include "cursor/cursor/data_cursor.h"
#include "key_values.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {


// Puts the driver back in physical order on every way out.
class TRecordOrderAgain {
 public:
  explicit TRecordOrderAgain(TDataCursor& Cursor) : FCursor(Cursor) {}
  ~TRecordOrderAgain() {
    try {
      FCursor.SelectIndex(kPhysicalOrderIndexPos);
    } catch (...) {
    }
  }
  TRecordOrderAgain(const TRecordOrderAgain&) = delete;
  TRecordOrderAgain& operator=(const TRecordOrderAgain&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

void TDataQuery::SetGroupTopWalk(bool On) {
  SetFastPath(TFastPath::GroupTopWalk, On);
}

bool TDataQuery::WalkTopGroups(const std::function<bool()>& Handle,
                               const std::function<bool()>& GroupKept, bool& Done) {
  FGroupTopWalked = false;
  const std::int32_t limit = GroupedRowLimit();
  if (!FastPathOn(TFastPath::GroupTopWalk) || !FGroupedResult || FSingleRowResult || FDistinctResult ||
      FInPlaceResult || !FResultTableName.Empty() || FIdentityOnly || FSubSelectType != stNone ||
      FMergeType != mtNone || !FMergeQueries.empty() || FSourceTables.size() != 1 ||
      FJoinedResult || !FOrderedResult || FHasRunSums || !FSubQueries.empty() || limit <= 0 ||
      FOrderByFields.empty())
    return false;
  TSourceTable& driver = *MasterSourceTable();
  if (&driver != FSourceTables.front().get() || !driver.Joins().empty()) return false;
  TDataCursor* cursor = driver.FDataCursor;
  if (cursor == nullptr || !cursor->IsOpen() || cursor->IsRemote() ||
      cursor->IndexPos() != kPhysicalOrderIndexPos || cursor->BlobFieldCount() != 0 ||
      driver.FCurRecordBuffer == nullptr || driver.FRecordSize != cursor->RecordSize())
    return false;
  if (FHasWhereExpression && WhereColumnLeadsIndex()) return false;

  // The ORDER BY's source fields, one way, each a grouping column.
  const TIndexDefinition* grouping = FResultTable->GetIndexDefinition(1);
  if (grouping == nullptr || grouping->KeyFieldCount != FOrderByFields.size()) return false;
  std::vector<std::uint16_t> fields;
  const bool descending = FOrderByFields.front()->FDescending;
  for (const auto& item : FOrderByFields) {
    const TResultField* column = item->FFieldNum >= 1 && item->FFieldNum <= FResultFields.size()
                                     ? FResultFields[item->FFieldNum - 1].get()
                                     : nullptr;
    if (column == nullptr || column->FIsExpression || column->FIsAggregateExpression ||
        column->FCalculationType != rcNone || column->FSourceTable != &driver ||
        item->FDescending != descending)
      return false;
    const TFieldDefinition* field = cursor->GetPhysicalFieldDefinitionByNumber(column->FFieldNum);
    if (field == nullptr || !KeyGivesValueBack(*field)) return false;
    bool grouped = false;
    for (std::size_t k = 0; k < grouping->KeyFieldCount; ++k)
      if (GetKeyField(grouping->KeyFields, k) == column->FResultNum) grouped = true;
    if (!grouped || std::find(fields.begin(), fields.end(), field->FieldNum) != fields.end())
      return false;
    fields.push_back(field->FieldNum);
  }
  // An index led by those fields in that order, its fields all one way:
  // read forwards where that is the ORDER BY's way, else backwards.
  std::uint8_t chosen = kPhysicalOrderIndexPos;
  bool backward = false;
  std::int32_t prefix = 0;
  for (std::uint8_t pos = 0; pos <= cursor->GetIndexCount() && chosen == kPhysicalOrderIndexPos;
       ++pos) {
    if (pos == kTextIndexSlot) continue;
    const TIndexDefinition* index = cursor->GetIndexDefinition(pos);
    if (index == nullptr || index->RemoveIndex != 0 || index->KeyFieldCount < fields.size())
      continue;
    const bool indexDescending = index->KeyDescendingFields.Descending[0] != 0;
    std::int32_t length = 0;
    bool led = true;
    for (std::size_t k = 0; k < fields.size() && led; ++k) {
      led = GetKeyField(index->KeyFields, k) == fields[k] &&
            (index->KeyDescendingFields.Descending[k] != 0) == indexDescending;
      if (led) length += 1 + GetFieldKeySize(*cursor->GetPhysicalFieldDefinitionByNumber(fields[k]));
    }
    if (!led || length > index->KeySize) continue;
    chosen = pos;
    backward = indexDescending != descending;
    prefix = length;
  }
  if (chosen == kPhysicalOrderIndexPos) return false;

  FGroupTopWalked = true;
  if (GeneratePlan()) {
    const TIndexDefinition* index = cursor->GetIndexDefinition(chosen);
    AddPlanLine("The groups will be read " + std::string(backward ? "backwards " : "") +
                "along the index " +
                (index != nullptr && chosen != 0 ? index->IndexName.Str() : std::string("PRIMARY")) +
                " of the grouping columns, stopping after the last group kept");
    AddPlanLine("");
  }
  const TRecordOrderAgain again(*cursor);
  SelectTopWalkIndex(*cursor, limit, chosen);
  const TBackwardReading reading(driver, backward);

  const std::size_t size = driver.FRecordSize;
  std::uint8_t* current = driver.FCurRecordBuffer.get();
  std::vector<std::uint8_t> groupKey(kKeyBufferSize);
  std::vector<std::uint8_t> rowKey(kKeyBufferSize);
  std::vector<std::uint8_t> held;
  std::vector<std::uint8_t> arrived(size);
  std::vector<std::size_t> order;
  std::int32_t kept = 0;
  bool more = true;
  // Folds the held rows of the group that just ended in record order; false
  // once the groups kept are complete.
  const auto endGroup = [&] {
    const std::size_t count = held.size() / size;
    if (count == 0) return true;
    order.resize(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t A, std::size_t B) {
      return TDataCursor::GetRecordNo(held.data() + A * size) <
             TDataCursor::GetRecordNo(held.data() + B * size);
    });
    for (const std::size_t n : order) {
      std::memcpy(current, held.data() + n * size, size);
      if (!Handle()) {
        more = false;
        break;
      }
    }
    held.clear();
    if (more && GroupKept()) ++kept;
    return more && kept < limit;
  };
  bool walked = WalkCandidateRows([&] {
    cursor->GetKeyValues(current, rowKey.data());
    if (!held.empty() && std::memcmp(rowKey.data(), groupKey.data(), prefix) != 0) {
      std::memcpy(arrived.data(), current, size);
      const bool go = endGroup();
      std::memcpy(current, arrived.data(), size);
      if (!go) return false;
    }
    if (held.empty()) std::memcpy(groupKey.data(), rowKey.data(), prefix);
    held.insert(held.end(), current, current + size);
    return true;
  });
  if (walked && more && kept < limit) endGroup();
  // What the ordinary walk leaves: no current record.
  cursor->ClearRecord(current);
  Done = walked;
  return true;
}

}  // namespace vortaq
