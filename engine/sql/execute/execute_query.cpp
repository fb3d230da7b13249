// Running a prepared statement: the plan's header and footer, the per-run
// reset, the refresh of the source tables with the "Tables Involved"
// section, the SELECT's "Result Set Generation" section and generator, and
// the transaction statements.
#include <string>

#include "core/directories/data_directory.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_tree.h"
#include "library/os/process.h"
#include "library/text/text_routines.h"
#include "library/values/numeric.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// Only the tail is cut, so leading indentation of a statement survives. The cast matters where
// char is signed: without it, bytes of 128 and up would compare as negative and be trimmed like
// blanks. "SELECT 1" followed by CR and LF goes from length 10 to 8, and text made only of blanks
// comes back empty.
std::string RightTrimmed(std::string_view Text) {
  std::size_t end = Text.size();
  while (end > 0 && static_cast<unsigned char>(Text[end - 1]) <= ' ') --end;
  return std::string(Text.substr(0, end));
}

const std::string kEquals(80, '=');
const std::string kDashes(80, '-');

}  // namespace

// The banner depends on the query's role. The sub-select type is tested before the merge type, so
// a query that has both is headed as a sub-query. Those two roles print their own FStatementText,
// while the outermost statement prints the parser's whole expression.
void TDataQuery::PlanHeader() {
  if (!GeneratePlan()) return;
  if (FSubSelectType != stNone) {
    AddPlanLine(kDashes);
    AddPlanLine("Sub-query");
    AddPlanLine(kDashes);
    AddPlanLine("");
    AddPlanLine(RightTrimmed(FStatementText));
  } else if (FMergeType != mtNone) {
    AddPlanLine(kDashes);
    AddPlanLine(MergeTypeToStr(FMergeType) + " query");
    AddPlanLine(kDashes);
    AddPlanLine("");
    AddPlanLine(RightTrimmed(FStatementText));
  } else {
    AddPlanLine(kEquals);
    AddPlanLine("SQL statement (Executed with 4.29 Build 1)");
    AddPlanLine(kEquals);
    AddPlanLine("");
    AddPlanLine(RightTrimmed(Parser().Expression()));
  }
  AddPlanLine("");
}

// Row count and time appear only for the outermost statement; a sub-query or merge query just
// closes its section with a rule. Both figures are read from fields, so they must be final before
// this is called.
void TDataQuery::PlanFooter() {
  if (!GeneratePlan()) return;
  if (FSubSelectType != stNone || FMergeType != mtNone) {
    AddPlanLine(kDashes);
    AddPlanLine("");
    return;
  }
  AddPlanLine(kEquals);
  AddPlanLine(">>>>> " + std::to_string(FRowsAffected) + " rows affected in " +
              FloatToLocaleStr(FExecutionTime) + " seconds");
  AddPlanLine(kEquals);
}

// Join filter handles, the cursors' filters and the sub-select filter handle are cleared together,
// so that no handle outlives the filters dropped here. Clearing FJoinPrepared and
// FScanTokensGenerated marks each join as not yet prepared for the coming run. A source table
// without a cursor is tolerated.
void TDataQuery::ResetJoinsAndFilters() {
  for (const auto& table : FSourceTables) {
    for (const auto& join : table->Joins()) {
      join->FJoinFilterHandle = nullptr;
      join->FScanTokensGenerated = false;
      join->FJoinPrepared = false;
    }
  }
  for (const auto& table : FSourceTables) {
    if (table->FDataCursor != nullptr) DropAllFilters(*table->FDataCursor);
    table->LeaveSeek();
    table->FEndOfTable = false;
  }
  FSubSelectFilterHandle = nullptr;
}

// The refresh happens whether or not a plan is wanted; only the text is conditional. Each source
// table must already have a cursor, since it is dereferenced unchecked. The row count is read
// after Refresh, so the plan reports the refreshed table.
void TDataQuery::RefreshSourceTables() {
  const bool plan = GeneratePlan();
  if (plan) {
    AddPlanLine("Tables Involved");
    AddPlanLine(std::string(15, '-'));
    AddPlanLine("");
  }
  for (const auto& table : FSourceTables) {
    TDataCursor& cursor = *table->FDataCursor;
    cursor.Refresh();
    if (!plan) continue;
    AddPlanLine(
        table->TableName().Str() + " (" + table->AliasName().Str() +
        (table->FExclusive ? ") table opened exclusive, has " : ") table opened shared, has ") +
        std::to_string(cursor.TotalRecordCount()) + " rows");
  }
  if (plan) AddPlanLine("");
}

// Relies on ExecuteError not returning, because the cursor is dereferenced right after the check.
// Tables earlier in the list have already been refreshed when a later one raises the error.
void TDataQuery::RefreshExtraTables() {
  for (const auto& table : FExtraTables) {
    if (table->FDataCursor == nullptr || !table->FDataCursor->IsOpen())
      ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    table->FDataCursor->Refresh();
  }
}

// IndexPos is either the physical order marker, 0 for the primary index, or the position of a
// secondary index. Only the last case needs the table's cursor, and a missing definition leaves
// the index name blank rather than failing.
void TDataQuery::PlanOrderLine(const TSourceTable& Table, std::uint8_t IndexPos) {
  if (IndexPos == kPhysicalOrderIndexPos) {
    AddPlanLine("Result set will be in physical record order for the table " +
                Table.TableName().Str());
  } else if (IndexPos == 0) {
    AddPlanLine("Result set will be ordered by the primary index for the table " +
                Table.TableName().Str());
  } else {
    const TIndexDefinition* index = Table.FDataCursor->GetIndexDefinition(IndexPos);
    AddPlanLine("Result set will be ordered by the secondary index " +
                (index != nullptr ? index->IndexName.Str() : std::string()) + " for the table " +
                Table.TableName().Str());
  }
  AddPlanLine("");
}

void TDataQuery::PlanResultSetGeneration() {
  if (!GeneratePlan()) return;
  AddPlanLine("Result Set Generation");
  AddPlanLine(std::string(21, '-'));
  AddPlanLine("");
  // A live result leaves before FResultTable is dereferenced, and none of the grouping, distinct,
  // temporary index or merge lines below apply to it.
  if (FInPlaceResult) {
    AddPlanLine("Result set will be live");
    AddPlanLine("");
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    PlanOrderLine(*MasterSourceTable(), FOrderByIndexPos);
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine("");
  TDataCursor& result = *FResultTable;
  auto columnName = [&result](std::uint16_t FieldNum) {
    const TFieldDefinition* field = result.GetPhysicalFieldDefinitionByNumber(FieldNum);
    return field != nullptr ? field->FieldName.Str() : std::string();
  };
  // The single grouped row is tested first because it has no grouping columns to list; the next
  // branch reads them from an index of the result table.
  if (FGroupedResult && FSingleRowResult) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine("");
  } else if (FGroupedResult) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine("");
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine("");
    // In the result table, index 1 carries the grouping columns and index 0, read further down,
    // the ORDER BY columns.
    if (const TIndexDefinition* group = result.GetIndexDefinition(1)) {
      for (std::size_t k = 0; k < group->KeyFieldCount; ++k)
        AddPlanLine(columnName(GetKeyField(group->KeyFields, k)));
    }
    AddPlanLine("");
    if (FHavingResult && FHavingExpressionTokens != nullptr) {
      std::string text;
      ExpTokenToText(FHavingExpressionTokens.get(), text);
      AddPlanLine("The expression:");
      AddPlanLine("");
      AddPlanLine(text);
      AddPlanLine("");
      AddPlanLine(
          "will be applied to each grouped row in the result set after the result set is "
          "generated");
      AddPlanLine("");
    }
  } else if (FDistinctResult) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine("");
    AddPlanLine(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
    AddPlanLine("");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
  }
  // An existing index of the master source table takes precedence; only without one are the
  // columns of a temporary index listed.
  if (FOrderedResult && FOrderByExistingIndex) {
    PlanOrderLine(*MasterSourceTable(), FOrderByIndexPos);
  } else if (FOrderedResult) {
    AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                (FOrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") +
                " temporary index:");
    AddPlanLine("");
    if (const TIndexDefinition* primary = result.GetIndexDefinition(0)) {
      for (std::size_t k = 0; k < primary->KeyFieldCount; ++k) {
        const std::uint16_t field = GetKeyField(primary->KeyFields, k);
        // These two values are not printed as columns, but k still advances, so each direction
        // flag stays matched to its key position. With key fields 3, 65535, 5 the plan shows field
        // 3 with Descending[0] and field 5 with Descending[2].
        if (field == 65535 || field == 65534) continue;
        AddPlanLine(columnName(field) +
                    (primary->KeyDescendingFields.Descending[k] != 0 ? " DESC" : " ASC"));
      }
    }
    AddPlanLine("");
    // Printed in addition to the temporary index lines, since the walk decides how source rows are
    // read and not how the result is finally ordered. The name falls back to PRIMARY for position
    // 0 or when no definition is found.
    if (FOrderByPrefixWalk) {
      const TIndexDefinition* index =
          MasterSourceTable()->FDataCursor->GetIndexDefinition(FOrderByIndexPos);
      AddPlanLine("The rows will be read " + std::string(FOrderByBackward ? "backwards " : "") +
                  "along the index " +
                  (index != nullptr && FOrderByIndexPos != 0 ? index->IndexName.Str()
                                                             : std::string("PRIMARY")) +
                  " of the first ORDER BY column, stopping past the last row kept");
      AddPlanLine("");
    }
  } else if (FGroupedResult && !FSingleRowResult) {
    // Reached only without an ORDER BY, where the grouping index alone gives the order. A single
    // grouped row gets no ordering line.
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine("");
  }
  if (!FMergeQueries.empty()) {
    AddPlanLine(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
    AddPlanLine("");
  }
}

void TDataQuery::ExecuteTransactionStatement() {
  TDataDirectory& directory = CoreDirectory();
  const std::string name = FQueryStatement->ProperDataDirectoryName();
  // Messages are cut to 255 characters, so a long database name shortens the text instead of
  // overrunning that limit.
  auto fail = [this](const std::string& Text) { ExecuteError(Text.substr(0, 255)); };
  switch (FQueryType) {
    case qtStartTransaction:
      if (directory.InTransaction())
        fail("Transaction already in progress for " + name + " database");
      // The directory gets a plain pointer to the table list; FTransactionTables keeps ownership.
      directory.StartTransaction(false, FTransactionTables.get());
      break;
    case qtRollback:
      // After a COMMIT that failed, and so rolled back, ROLLBACK has nothing
      // left to do but is no misuse.
      if (!directory.InTransaction() && !directory.CommitFailed())
        fail("No transaction in progress for " + name + " database");
      directory.RollbackTransaction(false);
      break;
    case qtCommit:
      // Unlike ROLLBACK, COMMIT does not consult CommitFailed, so a second COMMIT after a failed
      // one is reported as an error.
      if (!directory.InTransaction()) fail("No transaction in progress for " + name + " database");
      directory.CommitTransaction(FCommitFlush, true, false);
      break;
    default:
      break;
  }
}

// Nested queries run through this same method before the statement's own work, then per-run state
// is reset, the statement type is dispatched, and time and footer are written. It returns false
// when a nested query does or when a SELECT is stopped. ResultSet is a borrowed pointer to
// FResultTable, which this query keeps.
bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
  const std::uint32_t start = OSGetTickCount();
  bool result = true;
  PlanHeader();
  FSubSelectValuesRead = false;
  FSubSelectValuesTested = false;
  FSubSelectBounded = false;
  for (const auto& query : FSubQueries)
    if (!query->ExecuteQuery(ResultSet)) return false;
  for (const auto& query : FMergeQueries)
    if (!query->ExecuteQuery(ResultSet)) return false;
  // The nested calls wrote their own result tables through the same reference. Clearing it here
  // means that a statement other than SELECT does not hand a sub-query's table to the caller.
  ResultSet = nullptr;

  // The range test depends on the enumerators between qtSelect and qtDelete staying together; a
  // new type placed among them would get this reset too.
  if (FQueryType >= qtSelect && FQueryType <= qtDelete) {
    FWhereCostSet = false;
    FTotalWhereCost = 0;
    // A repeated SELECT may keep its filters and join preparation, and then only the end-of-table
    // flags need clearing. Otherwise the kept filter list is emptied along with the filters
    // themselves, and the state derived from the WHERE placement starts over.
    if (FQueryType == qtSelect && WherePlacementKept()) {
      for (const auto& table : FSourceTables) table->FEndOfTable = false;
    } else {
      FKeptWhereFilters.clear();
      ResetJoinsAndFilters();
      FHasTempScanExpressions = false;
      FTempScanExpressionTokens.reset();
      FWideConditionsSplit = false;
      FJoinSeekExtendedUsed = false;
    }
    FJoinHashUsed = false;
    FGroupsBySourceBytes = false;
    FGroupTopWalked = false;
    FJoinKeysCounted = false;
    for (const auto& table : FSourceTables) table->FCountDecidedFor = nullptr;
    if (!FQueryStatement->ConstantParameters().empty()) {
      // The parameters carry this run's values and types.
      if (FQueryType == qtInsert || FQueryType == qtUpdate) VerifyUpdateValues(true);
      if (FHasWhereExpression) VerifyWhereExpression(true);
      if (FHasScanExpressions) VerifyScanExpression(true);
      if (FJoinedResult && (FQueryType == qtUpdate || FQueryType == qtDelete))
        VerifySourceJoins(true);
    }
    // Comes after the sub-queries have run and the expressions have been verified against this
    // run's parameters.
    BoundSubSelectWalks();
  }

  switch (FQueryType) {
    case qtSelect:
      try {
        result = ExecuteSelect();
      } catch (const TStatementStopped&) {
        // Asked to stop in a loop outside the walk over candidate rows
        // (grouping's passes, set operations): an abort all the same.
        result = false;
      }
      // Set even when the SELECT was stopped, so callers must go by the return value and not by a
      // non-null ResultSet.
      ResultSet = FResultTable;
      break;
    case qtInsert:
      // No sub-query means the VALUES form, which skips the source and extra table refresh done
      // here for INSERT from a SELECT.
      if (FSubQueries.empty()) {
        ExecuteInsertValues();
        break;
      }
      RefreshSourceTables();
      RefreshExtraTables();
      ExecuteInsertSelect();
      break;
    case qtUpdate:
    case qtDelete:
      RefreshSourceTables();
      RefreshExtraTables();
      ExecuteChangeRows(FQueryType == qtDelete);
      break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit:
      ExecuteTransactionStatement();
      break;
    case qtNone:
      break;
    default:
      ExecuteTableStatement();
      break;
  }

  // The tick counter wraps; the difference across the wrap is still right.
  FExecutionTime = static_cast<double>(OSTicksBetween(start, OSGetTickCount())) / 1000.0;
  // Must follow the assignment above, as the footer prints FExecutionTime: 1250 elapsed ticks are
  // shown as 1.25 seconds.
  PlanFooter();
  return result;
}

}  // namespace vortaq
