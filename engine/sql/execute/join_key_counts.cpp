// A SELECT's join through a target index whose target shows nothing but
// its key column: the keys of each outer value are counted instead of
// their records read.
//
// The ordinary seek (sources/source_reads.cpp) finds the first key of the
// outer value and reads the record of every key that follows with it,
// each a read of the data file, to show a row whose only value of the
// target, the join column, equals the outer value anyway. Where nothing
// else of the target is read (no other column in the select list, the
// WHERE, a scan condition or another join, no filter on the target, no
// sub-select) each of those keys makes one row alike: the target's record
// holds the outer value in its join column and nothing else, once per
// key counted from the index's per-page counts. Only for a SELECT's seek
// on a non-unique index of a column of a type whose equal values have one
// key (what the seek compares), local, with no condition tested on the
// target's records; a unique key reads its one record as before.
#include <atomic>

#include "base/fast_paths.h"
#include "core/definitions/field_definitions.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_token.h"
#include "sql/sources/source_table.h"
#include "sql/statements/data_query.h"

namespace vortaq {

namespace {


// Whether Node, or a node under it, reads a field of Table other than
// Field, or a field whose table is not known.
bool ReadsOtherField(const TExpToken* Node, const TSourceTable* Table, std::uint16_t Field) {
  if (Node == nullptr) return false;
  if (Node->TokenType == etFIELD) {
    if (Node->DataSource == nullptr) return true;
    if (Node->DataSource == static_cast<const TExpHostObject*>(Table) && Node->FieldNumber != Field)
      return true;
  }
  if (ReadsOtherField(Node->LeftExpToken, Table, Field) ||
      ReadsOtherField(Node->RightExpToken, Table, Field))
    return true;
  for (std::size_t i = 0; i < Node->ArgumentCount(); ++i)
    if (ReadsOtherField(Node->GetArgumentExpToken(i), Table, Field)) return true;
  return false;
}

}  // namespace

void TDataQuery::SetJoinKeysCounted(bool On) {
  SetFastPath(TFastPath::JoinKeysCounted, On);
}

bool TDataQuery::JoinTargetKeysOnly(const TSourceTable& Target) const {
  const TJoin* join = Target.FSeekJoin;
  if (!FastPathOn(TFastPath::JoinKeysCounted) || FQueryType != qtSelect || join == nullptr || join->FSeekByKey ||
      join->FSeekUnique || !join->FSeekRest.empty() || join->FSeekTarget == nullptr ||
      Target.FJoinScanTokens != nullptr || !Target.FJoins.empty() || !FSubQueries.empty() ||
      FInPlaceResult || &Target == MasterSourceTable())
    return false;
  const TDataCursor* cursor = Target.FDataCursor;
  if (cursor == nullptr || cursor->IsRemote() || cursor->FilterCount() != 0 ||
      cursor->KeysLeftOut())
    return false;
  const std::uint16_t field = join->FSeekTarget->FieldNumber;
  // COUNT(*) names a column of some table but reads none.
  for (const auto& column : FResultFields) {
    if (column->FCountAll) continue;
    if (column->FIsExpression || column->FIsAggregateExpression) {
      if (ReadsOtherField(column->FExpressionTokens.get(), &Target, field)) return false;
      continue;
    }
    if (column->FSourceTable == &Target && column->FFieldNum != field) return false;
  }
  if ((FHasWhereExpression && ReadsOtherField(FWhereExpressionTokens.get(), &Target, field)) ||
      (FHasScanExpressions && ReadsOtherField(FScanExpressionTokens.get(), &Target, field)) ||
      (FHasTempScanExpressions && ReadsOtherField(FTempScanExpressionTokens.get(), &Target, field)))
    return false;
  for (const auto& table : FSourceTables) {
    if (table.get() != &Target && ReadsOtherField(table->FJoinScanTokens.get(), &Target, field))
      return false;
    for (const auto& other : table->Joins())
      if (ReadsOtherField(other->GetJoinTokens(), &Target, field)) return false;
  }
  return true;
}

bool TSourceTable::FirstRecordByCount(const TSeekValue& Outer) {
  if (FCountDecidedFor != FSeekJoin) {
    FCountKeys = FDataQuery->JoinTargetKeysOnly(*this);
    FCountDecidedFor = FSeekJoin;
  }
  if (!FCountKeys) return false;
  const TFieldDefinition* field =
      FDataCursor->GetPhysicalFieldDefinitionByNumber(FSeekJoin->FSeekTarget->FieldNumber);
  if (field == nullptr) return false;
  FDataQuery->FJoinKeysCounted = true;
  std::uint8_t* record = FCurRecordBuffer.get();
  FDataCursor->InitRecord(record);
  FDataCursor->PutField(field->FieldNum, record, Outer.Blank ? nullptr : Outer.Bytes.data());
  FKeysLeft = FDataCursor->CountKeysOfValue(record, *field, Outer.Blank);
  FCounting = true;
  if (FKeysLeft <= 0) {
    FEndOfTable = true;
    FDataCursor->ClearRecord(record);
  }
  return true;
}

}  // namespace vortaq
