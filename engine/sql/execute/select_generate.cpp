// The SELECT run: the result's preparation for this run, the WHERE
// conditions placed as filters or per-row tests with their plan sentences,
// and the generators of the rows.
#include <algorithm>
#include "base/fast_paths.h"
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "../prepare/sql_internal.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "deferred_keys.h"
#include "kept_seek_results.h"
#include "physical_order_on_exit.h"
#include "library/digest/md5.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "library/text/text_routines.h"
#include "row_set.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// Switches the result cursor's own record IDs off for a run and back on
// at its end, also on failure.
class TSuppressRecordIDs {
 public:
  TSuppressRecordIDs(TDataCursor& Cursor, bool Suppress) : FCursor(Cursor), FSuppress(Suppress) {
    if (FSuppress) FCursor.SetSuppressRecordIDs(true);
  }
  ~TSuppressRecordIDs() {
    if (FSuppress) FCursor.SetSuppressRecordIDs(false);
  }
  TSuppressRecordIDs(const TSuppressRecordIDs&) = delete;
  TSuppressRecordIDs& operator=(const TSuppressRecordIDs&) = delete;

 private:
  TDataCursor& FCursor;
  bool FSuppress;
};

// Holds the read lock of every source table for a run, so that the rows
// are read from one view of each table and the reads under it take no
// lock of their own; released at the end, also on failure. Not under
// strict change detection, which looks for another session's change at
// every read and so lets other sessions write between reads.
class TStatementReadLocks {
 public:
  TStatementReadLocks() = default;
  ~TStatementReadLocks() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) {
      try {
        (*it)->UnholdReadLockTable();
      } catch (...) {
        // Releasing a lock this session holds does not fail; a failure
        // here must not replace the error that is already leaving.
      }
    }
  }
  TStatementReadLocks(const TStatementReadLocks&) = delete;
  TStatementReadLocks& operator=(const TStatementReadLocks&) = delete;

  void Take(const std::vector<std::unique_ptr<TSourceTable>>& Tables) {
    for (const auto& table : Tables) {
      TDataCursor* cursor = table->FDataCursor;
      if (cursor == nullptr || !cursor->IsOpen()) continue;
      cursor->HoldReadLockTable();
      FHeld.push_back(cursor);
    }
  }

 private:
  std::vector<TDataCursor*> FHeld;
};

// The memory a DISTINCT keeps its rows in before it searches the result
// table's index instead.
constexpr std::size_t kDistinctMemoryBudget = 64u << 20;

// A temporary result of at most this many rows is emptied whole with its
// record IDs going on (EmptyResultTable); a TOP of at most this many rows
// may be gathered in memory.
constexpr std::int32_t kFewResultRows = 64;
// A TOP along an index that serves the ORDER BY, or its first column, may
// gather this many: its rows come in the result's order (but for ties),
// each kept at the end at once.
constexpr std::int32_t kOrderedGatheredRows = 1024;
std::atomic<std::int64_t> gWideConditionRows{256};

bool IsAutoPrimaryIndex(TDataCursor& Cursor) {
  const TIndexDefinition* primary = Cursor.GetIndexDefinition(0);
  return primary != nullptr && primary->KeyFieldCount == 1 &&
         GetKeyField(primary->KeyFields, 0) == 65535;
}

}  // namespace

// --- WHERE ---------------------------------------------------------------------------

void TDataQuery::PlanWhereHeader() {
  if (!GeneratePlan()) return;
  AddPlanLine("WHERE Clause Execution");
  AddPlanLine(std::string(22, '-'));
  AddPlanLine("");
  if (ExpTokenHasTextSearch(FWhereExpressionTokens.get())) {
    AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
        "any I/O costs");
    AddPlanLine("");
  }
  if (ExpTokenHasNot(FWhereExpressionTokens.get())) {
    AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    AddPlanLine("");
  }
}

void TDataQuery::OptimizeWhere(bool ApplyOptimized) {
  // The optimized pass opens each run's placement: the parts it placed are
  // not looked at again by the pass of the unindexed ones.
  if (ApplyOptimized) FWherePlaced.clear();
  SplitWhereCondition(ApplyOptimized, FWhereExpressionTokens.get());
}

void TDataQuery::SetWherePlacedOnce(bool On) {
  SetFastPath(TFastPath::WherePlacedOnce, On);
}

void TDataQuery::SplitWhereCondition(bool ApplyOptimized, TExpToken* Node) {
  if (Node == nullptr) return;
  // Placed by this run's optimized pass (a filter or a per-row test the
  // indexes answer): the other pass would prepare it only to leave it.
  if (!ApplyOptimized &&
      std::find(FWherePlaced.begin(), FWherePlaced.end(), Node) != FWherePlaced.end())
    return;
  std::string names;
  switch (Node->TokenType) {
    case etUNARY:
    case etBINARY:
    case etCOMPARE:
      if (GetTableReferences(names, Node)) {
        SplitWhereCondition(ApplyOptimized, Node->LeftExpToken);
        if (Node->TokenType != etUNARY) SplitWhereCondition(ApplyOptimized, Node->RightExpToken);
        return;
      }
      break;
    case etEXTBINARY:
      if (GetTableReferences(names, Node)) ExecuteError("Internal error: table filter error");
      break;
    default:
      return;
  }
  TSourceTable* table = names.empty() ? MasterSourceTable() : FindSourceTable(names);
  if (table == nullptr) {
    ExecuteError("Internal error: table correlation name " + names +
                 " referenced in WHERE clause is not defined in the FROM clause");
  }
  ApplyWhereCondition(ApplyOptimized, Node, *table);
}

void TDataQuery::ApplyWhereCondition(bool ApplyOptimized, TExpToken* Node, TSourceTable& Table) {
  TDataCursor& cursor = *Table.FDataCursor;
  auto prepare = [&] {
    return TExpTokenTreePtr(PrepareExpTokenTree(Node, reinterpret_cast<std::intptr_t>(this),
                                                &TDataQuery::EvaluateSourceFieldCallback, FLocaleID,
                                                TPrepareOptions{false, true}));
  };
  TExpTokenTreePtr tree = prepare();
  const bool plan = GeneratePlan();
  std::string text;
  if (plan) ExpTokenToText(Node, text);
  // The sentence is made only for a plan: a statement run without one
  // pays for no text.
  auto planCondition = [&](const auto& Sentence) {
    if (!plan) return;
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(text);
    AddPlanLine("");
    AddPlanLine(Sentence());
    AddPlanLine("");
  };
  auto perRow = [&](TOptimizeLevel Level) {
    AddTempScanCondition(tree.release());
    planCondition([&] {
      return "is " + OptimizeLevelToStr(Level) +
             " and will be applied to each candidate row in the " + Table.TableName().Str() +
             " table (" + Table.AliasName().Str() + ") as the result set is generated";
    });
  };
  auto perRowOuter = [&] {
    AddTempScanCondition(tree.release());
    planCondition([&] {
      return "will be applied to each candidate row in the result set as the result set is "
             "generated due to the " +
             Table.TableName().Str() + " table (" + Table.AliasName().Str() +
             ") being the target of an OUTER join";
    });
  };
  // Weighed: an unindexed filter costlier than the WHERE filters already
  // applied is dropped again and tested per row instead.
  auto applyFilter = [&](bool Weighed, TOptimizeLevel Level) {
    TAddFilterOptions options;
    options.FreeTokens = true;
    options.UseExisting = false;
    options.CalculateCosts = true;
    options.CaseInsensitive = false;
    options.NoPartialMatch = false;
    TFilter* filter = nullptr;
    cursor.AddFilter(0, nullptr, tree.get(), nullptr, options, filter);
    tree.release();
    const TExpToken* root = filter->FilterTokens();
    const std::int64_t cost = root != nullptr ? root->OptimizeCost : 0;
    if (Weighed && FWhereCostSet && cost > FTotalWhereCost) {
      cursor.DropFilter(filter, true);
      tree = prepare();
      perRow(Level);
      return;
    }
    FWhereCostSet = true;
    FTotalWhereCost += cost;
    planCondition([&] {
      return std::string(filter->Rewritten() ? "has been rewritten and is " : "is ") +
             OptimizeLevelToStr(filter->OptimizeLevel()) + ", covers " +
             std::to_string(root != nullptr ? root->OptimizeCount : 0) +
             " rows or index keys, costs " + std::to_string(cost) +
             " bytes, and will be applied to the " + Table.TableName().Str() + " table (" +
             Table.AliasName().Str() + ") before any joins";
    });
    cursor.ActivateFilter(filter);
  };

  if (FInPlaceResult || FSimpleFunctionResult) {
    // Every part becomes a filter, once: on the pass for unindexed parts.
    if (!ApplyOptimized) applyFilter(false, olNone);
    return;
  }
  const TOptimizeLevel level = ExpressionOptimizeLevel(cursor, tree.get());
  // One table's: a join's order, chosen between the passes, leaves no
  // doubt about where an optimized part went.
  if (ApplyOptimized && level != olNone && FastPathOn(TFastPath::WherePlacedOnce) && !FJoinedResult &&
      FSourceTables.size() == 1)
    FWherePlaced.push_back(Node);
  const bool outerTarget = FJoinedResult && IsJoinedAbove(jtLeftOuter, &Table);
  if (level != olNone && ApplyOptimized && !outerTarget && SplitWideConditions(Node, Table))
    return;
  if (level != olNone) {
    if (!ApplyOptimized) return;
    if (outerTarget) {
      perRowOuter();
    } else {
      applyFilter(false, level);
    }
    return;
  }
  if (ApplyOptimized) return;
  if (outerTarget) {
    perRowOuter();
  } else if ((FJoinedResult && !TopJoinWalkTestsPerRow()) || UnindexedWhereFiltered(Node)) {
    applyFilter(true, level);
  } else {
    perRow(level);
  }
}

void TDataQuery::SetUnindexedWhereFilters(bool On) {
  SetFastPath(TFastPath::UnindexedWhereFilters, On);
}

bool TDataQuery::UnindexedWhereFiltered(const TExpToken* Node) const {
  // A row limit stops the walk early, where a filter reads every record
  // first; a plan shows the per-row test.
  if (!FastPathOn(TFastPath::UnindexedWhereFilters) || FQueryType != qtSelect || FSourceTables.size() != 1 ||
      FTopRows >= 0 || FMaxNumOfRows >= 0 || GeneratePlan())
    return false;
  // Columns of the table and constants only: no function, sub-select or
  // outer reference to call back into the statement from the filter.
  const auto plain = [](const TExpToken* At, const auto& Self) -> bool {
    if (At == nullptr) return true;
    if (At->TokenType == etFUNC) return false;
    if (At->TokenType == etEXTBINARY &&
        (At->TokenOperator == eoSUBIN || At->TokenOperator == eoNOTSUBIN))
      return false;
    if (At->TokenType == etFIELD && At->DataSource == nullptr) return false;
    if (!Self(At->LeftExpToken, Self) || !Self(At->RightExpToken, Self)) return false;
    for (const TExpToken* argument : At->ArgumentExpTokens)
      if (!Self(argument, Self)) return false;
    return true;
  };
  return plain(Node, plain);
}

void TDataQuery::SetTopJoinConditionsPerRow(bool On) {
  SetFastPath(TFastPath::TopJoinConditionsPerRow, On);
}

bool TDataQuery::TopJoinWalkTestsPerRow() const {
  // As with one table: the walk stops after a few rows, where a filter
  // reads every record of its table first.
  return FastPathOn(TFastPath::TopJoinConditionsPerRow) && FJoinedResult && FQueryType == qtSelect &&
         ResultRowLimit() >= 0 && (FOrderByExistingIndex || FOrderByPrefixWalk) &&
         !FGroupedResult && !FDistinctResult && FSubSelectType == stNone &&
         FMergeType == mtNone && FMergeQueries.empty();
}

void TDataQuery::SetJoinOrderAfterFilters(bool On) {
  SetFastPath(TFastPath::JoinOrderAfterFilters, On);
}

bool TDataQuery::FiltersBeforeJoinOrder() const {
  // Inner joins only: where a table is the target of an outer join its
  // conditions are tested per row, and that placement is the join tree's,
  // which the ordering may change.
  if (!FastPathOn(TFastPath::JoinOrderAfterFilters) || FQueryType != qtSelect || FNoJoinOptimizations) return false;
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (join->FJoinType != jtInner && join->FJoinType != jtNone) return false;
  return true;
}

void TDataQuery::SetWideConditionsPerRow(bool On, std::int64_t FromRows) {
  SetFastPath(TFastPath::WideConditionsPerRow, On);
  gWideConditionRows = std::max<std::int64_t>(FromRows, 0);
}

bool TDataQuery::SplitWideConditions(TExpToken* Node, TSourceTable& Table) {
  // One table's SELECT: a per-row test of a join runs on every combined
  // row, and a change walks its target's rows under rules of its own.
  if (!FastPathOn(TFastPath::WideConditionsPerRow) || FQueryType != qtSelect || FJoinedResult ||
      FSourceTables.size() != 1 || Node == nullptr || Node->TokenType != etBINARY ||
      Node->TokenOperator != eoAND)
    return false;
  // The conditions of the AND chain, each weighed on its own.
  std::vector<TExpToken*> parts;
  const auto flatten = [&](TExpToken* At, const auto& Self) -> void {
    if (At->TokenType == etBINARY && At->TokenOperator == eoAND && At->LeftExpToken != nullptr &&
        At->RightExpToken != nullptr) {
      Self(At->LeftExpToken, Self);
      Self(At->RightExpToken, Self);
      return;
    }
    parts.push_back(At);
  };
  flatten(Node, flatten);
  TDataCursor& cursor = *Table.FDataCursor;
  std::vector<TExpTokenTreePtr> prepared;
  std::vector<bool> wide(parts.size(), false);
  std::int64_t fewest = -1;
  std::vector<std::int64_t> counts(parts.size(), -1);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    prepared.emplace_back(PrepareExpTokenTree(parts[i], reinterpret_cast<std::intptr_t>(this),
                                              &TDataQuery::EvaluateSourceFieldCallback, FLocaleID,
                                              TPrepareOptions{false, true}));
    if (cursor.GetExpressionOptimizeLevel(prepared[i].get(), true) != olFull) continue;
    counts[i] = prepared[i]->OptimizeCount;
    if (fewest < 0 || counts[i] < fewest) fewest = counts[i];
  }
  if (fewest < 0) return false;
  // A condition an index answers for far more rows than another's is
  // tested on the few rows that one leaves instead of being gathered from
  // its index.
  constexpr std::int64_t kWideFactor = 16;
  const std::int64_t wideRows = gWideConditionRows;
  for (std::size_t i = 0; i < parts.size(); ++i)
    wide[i] = counts[i] > wideRows && counts[i] > kWideFactor * std::max<std::int64_t>(fewest, 1);
  // Conditions on a column of a condition that stays in the filter stay
  // with it: both bounds of one column are one key range.
  std::vector<std::vector<std::uint16_t>> columns(parts.size());
  const auto collect = [&](const TExpToken* At, std::vector<std::uint16_t>& Into,
                           const auto& Self) -> void {
    if (At == nullptr) return;
    if (At->TokenType == etFIELD) Into.push_back(At->FieldNumber);
    Self(At->LeftExpToken, Into, Self);
    Self(At->RightExpToken, Into, Self);
    for (const TExpToken* argument : At->ArgumentExpTokens) Self(argument, Into, Self);
  };
  for (std::size_t i = 0; i < parts.size(); ++i) collect(prepared[i].get(), columns[i], collect);
  const auto shares = [&](std::size_t A, std::size_t B) {
    return std::any_of(columns[A].begin(), columns[A].end(), [&](std::uint16_t Field) {
      return std::find(columns[B].begin(), columns[B].end(), Field) != columns[B].end();
    });
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!wide[i]) continue;
      for (std::size_t k = 0; k < parts.size() && wide[i]; ++k) {
        if (wide[k] || !shares(i, k)) continue;
        wide[i] = false;
        changed = true;
      }
    }
  }
  if (std::none_of(wide.begin(), wide.end(), [](bool Wide) { return Wide; })) return false;
  TExpToken* kept = nullptr;
  try {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!wide[i]) AddAndCondition(kept, prepared[i].release());
  } catch (...) {
    FreeExpTokenTree(kept);
    throw;
  }
  TExpTokenTreePtr keptTree(kept);
  FWideConditionsSplit = true;
  const bool plan = GeneratePlan();
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = false;
  options.CalculateCosts = true;
  TFilter* filter = nullptr;
  cursor.AddFilter(0, nullptr, keptTree.get(), nullptr, options, filter);
  keptTree.release();
  const TExpToken* root = filter->FilterTokens();
  const std::int64_t cost = root != nullptr ? root->OptimizeCost : 0;
  FWhereCostSet = true;
  FTotalWhereCost += cost;
  cursor.ActivateFilter(filter);
  if (plan) {
    AddPlanLine("The expression:");
    AddPlanLine("");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (wide[i]) continue;
      std::string part;
      ExpTokenToText(parts[i], part);
      text += (text.empty() ? "" : " AND ") + part;
    }
    AddPlanLine(text);
    AddPlanLine("");
    AddPlanLine(std::string(filter->Rewritten() ? "has been rewritten and is " : "is ") +
                OptimizeLevelToStr(filter->OptimizeLevel()) + ", covers " +
                std::to_string(root != nullptr ? root->OptimizeCount : 0) +
                " rows or index keys, costs " + std::to_string(cost) +
                " bytes, and will be applied to the " + Table.TableName().Str() + " table (" +
                Table.AliasName().Str() + ") before any joins");
    AddPlanLine("");
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!wide[i]) continue;
    AddTempScanCondition(prepared[i].release());
    if (!plan) continue;
    std::string part;
    ExpTokenToText(parts[i], part);
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(part);
    AddPlanLine("");
    AddPlanLine("is OPTIMIZED, covers " + std::to_string(counts[i]) +
                " index keys, and will be applied to each candidate row in the " +
                Table.TableName().Str() + " table (" + Table.AliasName().Str() +
                ") as the result set is generated");
    AddPlanLine("");
  }
  return true;
}

// A kept placement holds the same filters and per-row tests a new one
// would: the conditions hold no parameter, function or sub-select, and
// only the indexes decide where each part goes. The filters' bitmaps
// follow the table's changes as any cursor's do. A plan is written by a
// placement made again.
bool TDataQuery::WherePlacementReusable() const {
  if (!FHasWhereExpression || FInPlaceResult || FJoinedResult || !FSubQueries.empty() ||
      !FMergeQueries.empty() || FSubSelectType != stNone ||
      !FQueryStatement->ConstantParameters().empty())
    return false;
  auto plain = [](const TExpToken* Node, const auto& Self) -> bool {
    if (Node == nullptr) return true;
    if (Node->TokenType == etFUNC) return false;
    if (Node->TokenType == etFIELD && Node->DataSource == nullptr) return false;
    if (!Self(Node->LeftExpToken, Self) || !Self(Node->RightExpToken, Self)) return false;
    for (const TExpToken* argument : Node->ArgumentExpTokens)
      if (!Self(argument, Self)) return false;
    return true;
  };
  return plain(FWhereExpressionTokens.get(), plain);
}

void TDataQuery::KeepWherePlacement() {
  FKeptWhereFilters.clear();
  for (const auto& table : FSourceTables)
    FKeptWhereFilters.push_back(table->FDataCursor->FilterCount());
}

bool TDataQuery::WherePlacementKept() const {
  if (FKeptWhereFilters.size() != FSourceTables.size() || GeneratePlan() ||
      !FQueryStatement->ConstantParameters().empty())
    return false;
  for (std::size_t i = 0; i < FSourceTables.size(); ++i) {
    const TDataCursor* cursor = FSourceTables[i]->FDataCursor;
    if (cursor == nullptr || !cursor->IsOpen() || cursor->FilterCount() != FKeptWhereFilters[i])
      return false;
  }
  return true;
}

// --- Row limits ------------------------------------------------------------------------

void TDataQuery::AddTopRow(std::uint8_t* RecordBuffer, std::int32_t Limit) {
  TDataCursor& result = *FResultTable;
  if (FTopRowsKept < Limit) {
    result.AppendRecord(RecordBuffer, true, true, true, true, false);
    ++FTopRowsKept;
    FTopLastKeyValid = false;
    return;
  }
  // The kept rows are the first Limit in the primary order (the ORDER BY
  // columns, then the record ID). A new row with the same ORDER BY values
  // as the last kept one comes after it, which the largest record ID in
  // its key says.
  std::vector<std::uint8_t>& spare = FTopSpare;
  spare.resize(result.RecordSize());
  if (!FTopLastKeyValid) {
    result.SetToEnd();
    if (result.GetPriorRecord(spare.data()) != 0) return;
    FTopLastKey.resize(kKeyBufferSize);
    result.GetKeyValues(spare.data(), FTopLastKey.data());
    FTopLastKeyValid = true;
  }
  std::vector<std::uint8_t>& key = FTopKey;
  key.resize(kKeyBufferSize);
  TDataCursor::PutRecordID(RecordBuffer, 0x7FFFFFFF);
  result.GetKeyValues(RecordBuffer, key.data());
  if (result.CompareKeys(key.data(), FTopLastKey.data(), result.KeySize()) >= 0) return;
  result.AppendRecord(RecordBuffer, true, true, true, true, false);
  result.SetToEnd();
  if (result.GetPriorRecord(spare.data()) == 0) result.DeleteRecord(spare.data(), true);
  FTopLastKeyValid = false;
}

void TDataQuery::SetTopRowsGathered(bool On) {
  SetFastPath(TFastPath::TopRowsGathered, On);
}

void TDataQuery::SetTopWalksUnfiltered(bool On) {
  SetFastPath(TFastPath::TopWalksUnfiltered, On);
}

void TDataQuery::SelectTopWalkIndex(TDataCursor& Driver, std::int32_t Limit, int IndexPos) const {
  Driver.SelectIndex(IndexPos < 0 ? FOrderByIndexPos : static_cast<std::uint8_t>(IndexPos));
  // Physical order, selected before, leaves the filters in effect with
  // the bitmap of every live record, which hides no key: a walk that stops
  // after a few rows steps the index in place without it. The WHERE's own
  // filters, active, stay in effect.
  if (Limit >= 0 && FastPathOn(TFastPath::TopWalksUnfiltered) && !Driver.IsRemote()) Driver.UpdateFiltersInEffect();
}

// The rows go into the result at the end in its primary order, so they
// need neither its keys nor its hashes (MayLeaveOutResultKeys).
bool TDataQuery::MayGatherTopRows() const {
  const std::int32_t limit = ResultRowLimit();
  return FastPathOn(TFastPath::TopRowsGathered) && FastPathOn(TFastPath::ResultKeysLeftOut) && limit > 0 &&
         limit <= (FOrderByExistingIndex || FOrderByPrefixWalk ? kOrderedGatheredRows : kFewResultRows) &&
         OrderedThroughResultTable() && FMergeQueries.empty() && !FInPlaceResult &&
         FResultTableName.Empty() && !FIdentityOnly && !FDistinctResult && !FGroupedResult &&
         FSubSelectType == stNone && FMergeType == mtNone && FResultTable != nullptr &&
         FResultTable->IsOpen() && FResultTable->BlobFieldCount() == 0 &&
         FResultTable->SuppressTriggers();
}

void TDataQuery::GatherTopRow(std::uint8_t* RecordBuffer, std::int32_t Limit,
                              std::int32_t& LastID) {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.RecordSize();
  const auto keySize = static_cast<std::size_t>(result.KeySize());
  std::size_t kept = FStreamKept.size() / size;
  std::vector<std::uint8_t>& key = FTopKey;
  key.resize(kKeyBufferSize);
  if (kept >= static_cast<std::size_t>(Limit)) {
    // As AddTopRow: a row with the ORDER BY values of the last one kept
    // comes after it; one before it pushes it out.
    TDataCursor::PutRecordID(RecordBuffer, 0x7FFFFFFF);
    result.GetKeyValues(RecordBuffer, key.data());
    const std::uint8_t* last = FTopGatheredKeys.data() + (kept - 1) * keySize;
    if (result.CompareKeys(key.data(), last, static_cast<std::int32_t>(keySize)) >= 0) return;
    --kept;
    FStreamKept.resize(kept * size);
    FTopGatheredKeys.resize(kept * keySize);
  }
  LastID = NextID(LastID);
  TDataCursor::PutRecordID(RecordBuffer, LastID);
  result.GetKeyValues(RecordBuffer, key.data());
  // After every kept row whose key is not above its own, as the index
  // would place it; rows that come in order go to the end at once.
  std::size_t at = kept;
  while (at > 0 && result.CompareKeys(key.data(), FTopGatheredKeys.data() + (at - 1) * keySize,
                                      static_cast<std::int32_t>(keySize)) < 0)
    --at;
  FStreamKept.insert(FStreamKept.begin() + static_cast<std::ptrdiff_t>(at * size), RecordBuffer,
                     RecordBuffer + size);
  FTopGatheredKeys.insert(FTopGatheredKeys.begin() + static_cast<std::ptrdiff_t>(at * keySize),
                          key.data(), key.data() + keySize);
}

void TDataQuery::TrimResultRows(std::int32_t Limit) {
  if (Limit < 0) return;
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> spare(result.RecordSize());
  // Rows were appended without refreshing the visible records.
  result.ForceRefresh();
  result.SelectIndex(0);
  std::int32_t count = result.GetRecordCount();
  while (count > Limit) {
    result.SetToEnd();
    if (result.GetPriorRecord(spare.data()) != 0) break;
    result.DeleteRecord(spare.data(), true);
    --count;
  }
}

// --- Generators -----------------------------------------------------------------------

template <typename F>
bool TDataQuery::WalkCandidateRows(F&& Handle) {
  TSourceTable& driver = *MasterSourceTable();
  const std::int32_t total = std::max<std::int32_t>(driver.FDataCursor->GetRecordCount(), 1);
  const std::uint16_t step = std::max<std::uint16_t>(FQueryStatement->ProgressPercent(), 1);
  std::int32_t i = 1;
  std::int32_t last = 0;
  bool abort = false;
  TStatementWatch& watch = FQueryStatement->Watch();
  // The joined reads beneath ask the callback too while the driver stays
  // on one record (TStatementWatch): an Abort there ends the walk here.
  try {
    if (!FirstCandidateRow()) {
      TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
      return !abort;
    }
    std::int32_t position = TDataCursor::GetRecordNo(driver.FCurRecordBuffer.get());
    bool more = true;
    while (more && !abort) {
      watch.Poll();
      const std::int32_t now = TDataCursor::GetRecordNo(driver.FCurRecordBuffer.get());
      if (now != position) {
        position = now;
        const auto percent = static_cast<std::int32_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(i) * 100 / total, 100));
        if (percent >= last + step) {
          TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(this),
                                      static_cast<std::uint16_t>(percent), abort);
          last = percent;
          if (abort) break;
        }
        ++i;
      }
      const bool passes =
          (!FHasScanExpressions || ScanMatches()) && (!FHasTempScanExpressions || TempScanMatches());
      if (passes && !Handle()) break;
      more = NextCandidateRow();
    }
  } catch (const TStatementStopped&) {
    return false;
  }
  if (!abort && last != 100)
    TDataQuery::DoAbortProgress(reinterpret_cast<TStatementClientData>(this), 100, abort);
  return !abort;
}

// The grouping generators (select_groups.cpp) walk through this one.
template bool TDataQuery::WalkCandidateRows<std::function<bool()>&>(std::function<bool()>&);

void TDataQuery::SetFewResultRowsCut(bool On) {
  SetFastPath(TFastPath::FewResultRowsCut, On);
}

void TDataQuery::SetResultKeysLeftOut(bool On) {
  SetFastPath(TFastPath::ResultKeysLeftOut, On);
}

bool TDataQuery::LeanResultFills() {
  return FastPathOn(TFastPath::ResultKeysLeftOut);
}

bool TDataQuery::MayLeaveOutResultKeys() const {
  return FastPathOn(TFastPath::ResultKeysLeftOut) && !FInPlaceResult && FResultTableName.Empty() && !FIdentityOnly &&
         !FDistinctResult && !FGroupedResult && FSubSelectType == stNone && FMergeType == mtNone &&
         FMergeQueries.empty() &&
         (!(OrderedThroughResultTable() && ResultRowLimit() >= 0) || MayGatherTopRows());
}

bool TDataQuery::MayLeaveOutDistinctKeys() const {
  return FastPathOn(TFastPath::ResultKeysLeftOut) && FDistinctResult && !FGroupedResult && !FInPlaceResult &&
         FResultTableName.Empty() && !FIdentityOnly && FSubSelectType == stNone &&
         FMergeType == mtNone && FMergeQueries.empty() && ResultRowLimit() < 0 &&
         IsAutoPrimaryIndex(*FResultTable) &&
         // A hash made when read leaves hidden columns out; the one a
         // DISTINCT makes is of every value byte.
         std::none_of(FResultFields.begin(), FResultFields.end(),
                      [](const auto& Column) { return Column->FIsHidden; });
}

bool TDataQuery::MayLeaveOutGroupHashes() const {
  return FastPathOn(TFastPath::ResultKeysLeftOut) && FGroupedResult && !FSingleRowResult && !FInPlaceResult &&
         FResultTableName.Empty() && FSubSelectType == stNone && FMergeType == mtNone &&
         FMergeQueries.empty();
}

bool TDataQuery::GenerateRows() {
  TDataCursor& result = *FResultTable;
  // Rows that come in the result's primary order need no keys: the result
  // read in record order is the same table (ExecuteSelect selects that
  // order). Rows out of that order have their keys added at the end.
  const bool mergeKeys = MayLeaveOutMergeKeys();
  // Gathered TOP rows are sorted by the result's primary key, which stays
  // selected until they go in (ExecuteSelect).
  const bool gather = MayGatherTopRows();
  const bool leftOut = !gather && (MayLeaveOutResultKeys() || mergeKeys) && result.LeaveOutKeys();
  // Such a result's rows go in without their hashes too: each is made
  // when something reads it (TDataCursor::RecordHashOf). A set
  // operation's part needs none either; its first SELECT's result keeps
  // them for a merge through the temporary index.
  const bool hashes = !MayLeaveOutResultKeys() && !(mergeKeys && FMergeType != mtNone);
  TSourceTable& driver = *MasterSourceTable();
  const bool suppress = IsAutoPrimaryIndex(result) && FSourceTables.size() == 1;
  TSuppressRecordIDs suppressing(result, suppress);
  // Only under the read locks ExecuteSelect takes does a table stay as it
  // was through the walk.
  const TKeptSeekResults keptSeeks(FSourceTables, !CoreSession().StrictChangeDetection());
  // With TOP along an index the walk reads in that order and stops early.
  const std::int32_t limit = ResultRowLimit();
  const bool keepFirst = OrderedThroughResultTable() && FMergeQueries.empty();
  // Along an index led by the first ORDER BY column, the walk stops at the
  // first row whose value there differs from that of the limit-th row.
  bool prefixWalk = FOrderByPrefixWalk && keepFirst && limit > 0;
  // Rows tied in every ORDER BY column take the sort's order from the
  // order the walk meets them in: record order, where the driver stands
  // in physical order. Along the index, each run of a first-column value
  // is read whole and its rows kept as record order would keep them
  // (offerTiedRow); the driver goes back to physical order after the walk
  // so that the next run finds it there too. Rows alike in every result
  // column (FOrderByTiesUnseen) need none of this: the walk stops at the
  // limit-th row.
  const bool ties = prefixWalk && FOrderByPrefixTies;
  if (ties && (driver.FDataCursor->IsRemote() ||
               driver.FDataCursor->IndexPos() != kPhysicalOrderIndexPos ||
               result.BlobFieldCount() > 0))
    prefixWalk = false;
  FOrderByTiesWalked = ties && prefixWalk;
  const TPhysicalOrderOnExit recordOrderAgain(*driver.FDataCursor, FOrderByTiesWalked);
  if (FOrderByExistingIndex || prefixWalk) SelectTopWalkIndex(*driver.FDataCursor, limit);
  const TBackwardReading backward(driver,
                                  (FOrderByExistingIndex || prefixWalk) && FOrderByBackward);
  std::int32_t prefixLength = 0;
  std::vector<std::uint8_t> lastKey;
  std::vector<std::uint8_t> rowKey;
  std::int64_t walked = 0;
  if (prefixWalk) {
    const TIndexDefinition* index = driver.FDataCursor->GetIndexDefinition(FOrderByIndexPos);
    const TFieldDefinition* field = driver.FDataCursor->GetPhysicalFieldDefinitionByNumber(
        GetKeyField(index->KeyFields, 0));
    prefixLength = 1 + GetFieldKeySize(*field);
    lastKey.resize(kKeyBufferSize);
    rowKey.resize(kKeyBufferSize);
  }
  std::vector<std::uint8_t> row(result.RecordSize());
  // The run of the current first-column value: its best rows so far by
  // the result's key with the driver's record number for the record ID
  // (the order the sort gives ties met in record order), at most the rows
  // the limit still leaves, worst on top of a heap.
  const std::size_t rowSize = result.RecordSize();
  const auto keySize = static_cast<std::size_t>(result.KeySize());
  std::vector<std::uint8_t> runRows;
  std::vector<std::uint8_t> runKeys;
  std::vector<std::size_t> runHeap;
  // Ordered by the first column alone, a run's rows tie in every column:
  // a record number past the worst kept one's says the row stays out,
  // before the row is made.
  std::vector<std::int32_t> runNumbers;
  const bool tiesOnly = FOrderByFields.size() == 1;
  const bool runsWhole = FOrderByTiesWalked && !FOrderByTiesUnseen;
  std::vector<std::uint8_t> runKey;
  bool runOpen = false;
  std::int64_t metBeforeRun = 0;
  std::int64_t met = 0;
  std::vector<std::uint8_t> tieKey;
  if (FOrderByTiesWalked) {
    runKey.resize(kKeyBufferSize);
    tieKey.resize(kKeyBufferSize);
  }
  const auto worse = [&](std::size_t A, std::size_t B) {
    return result.CompareKeys(runKeys.data() + A * keySize, runKeys.data() + B * keySize,
                              static_cast<std::int32_t>(keySize)) < 0;
  };
  // A set operation's repeats, dropped here when the merge would drop them.
  const bool twinsDropped = DropsSetOperationTwins();
  TRowSet made(twinsDropped ? result.HashedByteCount() : 0, 0);
  std::vector<std::uint8_t> hashImage(twinsDropped ? result.PhysicalRecordSize() : 0);
  std::int32_t count = 0;
  FTopRowsKept = 0;
  FTopLastKeyValid = false;
  FStreamKept.clear();
  FStreamOrder.clear();
  FStreamServed = 0;
  FStreamSpilled = false;
  FTopGatheredKeys.clear();
  std::int32_t gatheredID = result.LastRecordID();
  if (limit == 0 && !keepFirst) return WalkCandidateRows([] { return false; });
  // Kept first rows are compared with the result's last one as they come.
  const std::int64_t candidates = driver.FDataCursor->GetRecordCount();
  TDeferredResultKeys deferred(result, !keepFirst && !leftOut,
                               limit >= 0 ? std::min<std::int64_t>(limit, candidates) : candidates);
  // Rows are held and appended a few at a time, their hashes worked side
  // by side: only where nothing but the row makes its hash (no trigger
  // rewrites it on its way in). An append lets every open BLOB of the
  // result go, so a held row's BLOB values wait aside and are opened just
  // before its own append; the hash of a row with BLOB fields leaves them
  // out, so it is the same taken before. Expression columns and rows kept
  // for TOP open their BLOBs as the row is made: such rows are not held.
  constexpr std::size_t kHeldRows = 16;
  const bool blobs = result.BlobFieldCount() > 0;
  const bool topRowsOnly = keepFirst && limit >= 0;
  const std::size_t holding =
      result.SuppressTriggers() && (!blobs || (!FHasExpressions && !topRowsOnly)) ? kHeldRows
                                                                                  : 0;
  std::vector<std::uint8_t> heldRows(holding * row.size());
  std::array<std::uint8_t*, kHeldRows> held{};
  std::array<std::vector<TPendingBlob>, kHeldRows> heldBlobs;
  std::size_t heldCount = 0;
  const auto appendHeld = [&] {
    if (heldCount == 0) return;
    if (hashes) result.PutRecordHashes(std::span(held.data(), heldCount));
    const std::size_t rows = heldCount;
    heldCount = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      deferred.Appending();
      for (const TPendingBlob& blob : heldBlobs[i])
        WriteResultBlob(result, blob.ResultNum, held[i], blob.Bytes.data(), blob.Bytes.size());
      heldBlobs[i].clear();
      result.AppendRecord(held[i], false, false, true, true, false);
    }
  };
  // The run's rows go to the kept ones in the sort's order.
  const auto closeRun = [&] {
    std::sort_heap(runHeap.begin(), runHeap.end(), worse);
    for (const std::size_t at : runHeap) {
      std::uint8_t* kept = runRows.data() + at * rowSize;
      if (gather) {
        GatherTopRow(kept, limit, gatheredID);
      } else {
        AddTopRow(kept, limit);
      }
    }
    runHeap.clear();
    runOpen = false;
    metBeforeRun = met;
  };
  const auto offerTiedRow = [&](std::uint8_t* Next) {
    const auto room = static_cast<std::size_t>(limit - metBeforeRun);
    TDataCursor::PutRecordID(Next, TDataCursor::GetRecordNo(driver.FCurRecordBuffer.get()));
    result.GetKeyValues(Next, tieKey.data());
    std::size_t at = runHeap.size();
    if (runHeap.size() == room) {
      const std::size_t top = runHeap.front();
      if (result.CompareKeys(tieKey.data(), runKeys.data() + top * keySize,
                             static_cast<std::int32_t>(keySize)) >= 0)
        return;
      std::pop_heap(runHeap.begin(), runHeap.end(), worse);
      runHeap.pop_back();
      at = top;
    } else {
      runRows.resize(std::max(runRows.size(), (at + 1) * rowSize));
      runKeys.resize(std::max(runKeys.size(), (at + 1) * keySize));
    }
    runNumbers.resize(std::max(runNumbers.size(), at + 1));
    runNumbers[at] = TDataCursor::GetRecordNo(driver.FCurRecordBuffer.get());
    std::memcpy(runRows.data() + at * rowSize, Next, rowSize);
    std::memcpy(runKeys.data() + at * keySize, tieKey.data(), keySize);
    runHeap.push_back(at);
    std::push_heap(runHeap.begin(), runHeap.end(), worse);
  };
  bool fromKeys = false;
  std::int32_t keyID = result.LastRecordID();
  const auto handle = [&] {
    if (runsWhole) {
      TDataCursor& source = *driver.FDataCursor;
      source.GetKeyValues(driver.FCurRecordBuffer.get(), rowKey.data());
      if (runOpen && source.CompareKeys(rowKey.data(), runKey.data(), prefixLength) != 0) {
        closeRun();
        if (met >= limit) return false;
      }
      if (!runOpen) {
        std::memcpy(runKey.data(), rowKey.data(), static_cast<std::size_t>(prefixLength));
        runOpen = true;
      }
      ++met;
      if (tiesOnly && !runHeap.empty() &&
          runHeap.size() == static_cast<std::size_t>(limit - metBeforeRun) &&
          TDataCursor::GetRecordNo(driver.FCurRecordBuffer.get()) > runNumbers[runHeap.front()])
        return true;
    } else if (prefixWalk) {
      TDataCursor& source = *driver.FDataCursor;
      if (walked >= limit) {
        if (FOrderByTiesWalked) return false;
        source.GetKeyValues(driver.FCurRecordBuffer.get(), rowKey.data());
        if (source.CompareKeys(rowKey.data(), lastKey.data(), prefixLength) != 0) return false;
      } else if (++walked == limit) {
        source.GetKeyValues(driver.FCurRecordBuffer.get(), lastKey.data());
      }
    }
    std::uint8_t* next = holding > 0 ? heldRows.data() + heldCount * row.size() : row.data();
    result.InitRecord(next);
    if (holding > 0 && blobs) {
      heldBlobs[heldCount].clear();
      FillResultRow(next, &heldBlobs[heldCount]);
    } else {
      FillResultRow(next);
    }
    if (FHasExpressions) ComputeExpressionColumns(next);
    if (suppress) {
      // A row made from keys has no source record ID: the part's rows,
      // only matched by their values, number themselves.
      if (fromKeys) keyID = NextID(keyID);
      TDataCursor::PutRecordID(
          next, fromKeys ? keyID : TDataCursor::GetRecordID(driver.FCurRecordBuffer.get()));
    }
    if (runsWhole) {
      offerTiedRow(next);
      return true;
    }
    if (keepFirst && limit >= 0) {
      if (gather) {
        GatherTopRow(next, limit, gatheredID);
      } else if (limit > 0) {
        AddTopRow(next, limit);
      }
      return true;
    }
    if (twinsDropped) {
      const std::uint8_t* bytes = result.HashedBytesOf(next, hashImage.data());
      if (made.Find(bytes) != TRowSet::kNone) return true;
      made.Add(bytes, nullptr);
    }
    ++count;
    if (holding > 0) {
      held[heldCount++] = next;
      if (heldCount == holding) appendHeld();
    } else {
      deferred.Appending();
      result.AppendRecord(next, false, hashes, true, true, false);
    }
    return limit < 0 || count < limit;
  };
  // A part that drops its own repeats makes the rows a DISTINCT of it
  // would: from an index's keys where they give them.
  bool done = true;
  fromKeys = twinsDropped && !keepFirst && !prefixWalk;
  FDistinctKeysWalked = fromKeys && WalkDistinctKeys(handle, done);
  fromKeys = false;
  if (!FDistinctKeysWalked) done = WalkCandidateRows(handle);
  if (runOpen && done) closeRun();
  appendHeld();
  deferred.End();
  // The record IDs go on past the rows kept, as their appends leave them;
  // the rows take the record numbers of appends in their order.
  if (gather) {
    result.SetLastRecordID(gatheredID);
    const std::size_t size = result.RecordSize();
    for (std::size_t at = 0, n = 1; at + size <= FStreamKept.size(); at += size, ++n)
      TDataCursor::PutRecordNo(FStreamKept.data() + at, static_cast<std::int32_t>(n));
  }
  return done;
}

bool TDataQuery::GenerateDistinctRows() {
  TDataCursor& result = *FResultTable;
  const std::size_t size = result.PhysicalRecordSize();
  std::vector<std::uint8_t> row(result.RecordSize());
  std::vector<std::uint8_t> key(kKeyBufferSize);
  // The rows met are kept in memory, where a repeated row is found without
  // its hash or an index search; beyond the budget a row not met in memory
  // is looked for in the "Distinct" index, which holds every row kept.
  TRowSet met(size - kRecordPrefixSize, 0);
  // Keyed on the record ID alone, the rows kept come in the result's
  // primary order: its keys are left out, and so are the hashes, made
  // when read (the "Distinct" index's keys too).
  bool leftOut = MayLeaveOutDistinctKeys() && result.LeaveOutKeys();
  TDeferredResultKeys deferred(result, !leftOut,
                               MasterSourceTable()->FDataCursor->GetRecordCount());
  const auto handle = [&] {
    result.InitRecord(row.data());
    FillResultRow(row.data());
    if (FHasExpressions) ComputeExpressionColumns(row.data());
    const std::uint8_t* values = row.data() + kRecordPrefixSize;
    if (met.Find(values) != TRowSet::kNone) return true;
    const bool remember = met.Bytes() < kDistinctMemoryBudget;
    if (!leftOut) {
      TMD5Digest hash;
      MD5DigestOfBuffer(values, size - kRecordPrefixSize, hash);
      TDataCursor::PutRecordHash(row.data(), hash);
    }
    if (!remember) {
      // The index is searched from here on: it needs its keys.
      if (leftOut) {
        leftOut = false;
        result.AddLeftOutKeys();
        result.SelectIndex(1);
      }
      deferred.End();
      result.GetKeyValues(row.data(), key.data());
      if (result.ExactSearchKey(key.data())) return true;
    }
    deferred.Appending();
    result.AppendRecord(row.data(), false, false, true, true, false);
    if (remember) met.Add(values, nullptr);
    return true;
  };
  bool done = true;
  FDistinctKeysWalked = WalkDistinctKeys(handle, done);
  if (!FDistinctKeysWalked) done = WalkCandidateRows(handle);
  deferred.End();
  // Left out, the keys stay so: the run selects the result's order.
  if (!leftOut) result.SelectIndex(0);
  TrimResultRows(ResultRowLimit());
  return done;
}

bool TDataQuery::GenerateIdentityRow() {
  TDataCursor& result = *FResultTable;
  std::vector<std::uint8_t> row(result.RecordSize());
  result.InitRecord(row.data());
  const std::int32_t identity = CoreSession().SessionLastAutoInc();
  result.PutField(1, row.data(), &identity);
  result.AppendRecord(row.data(), false, true, true, true, false);
  return true;
}

// --- The run -------------------------------------------------------------------------

void TDataQuery::EmptyResultTable() {
  TDataCursor& result = *FResultTable;
  const std::int32_t count = result.TotalRecordCount();
  // A result to be filled without keys is emptied whole, freed slots too,
  // so that its rows take the record numbers from the first on; its
  // record IDs go on as the deletes below would leave them.
  if (FResultTableName.Empty() &&
      (result.KeysLeftOut() || MayLeaveOutResultKeys() || MayLeaveOutDistinctKeys() ||
       MayLeaveOutMergeKeys())) {
    if (count == 0 && result.PhysicalRecordsUsed() == 0) return;
    const std::int32_t lastID = result.LastRecordID();
    result.EmptyTable();
    if (count <= kFewResultRows) result.SetLastRecordID(lastID);
    return;
  }
  if (count == 0) return;
  // A temporary result's few rows go with its headers at once, cheaper
  // than a delete of each through every index; its record IDs go on as
  // the deletes would leave them.
  if (FastPathOn(TFastPath::FewResultRowsCut) && FResultTableName.Empty() && count <= kFewResultRows) {
    const std::int32_t lastID = result.LastRecordID();
    result.EmptyTable();
    result.SetLastRecordID(lastID);
    return;
  }
  // A few rows are deleted; beyond that the table is emptied faster than
  // every row is deleted.
  if (count <= kFewResultRows) {
    std::vector<std::uint8_t> row(result.RecordSize());
    result.SelectIndex(0);
    for (std::int32_t n = 0; n < count; ++n) {
      result.SetToBegin();
      if (result.GetNextRecord(row.data()) != 0) break;
      result.DeleteRecord(row.data(), true);
    }
    if (result.TotalRecordCount() == 0) return;
  }
  // A temporary result keeps its files: emptied in place, not made anew.
  if (FResultTableName.Empty()) {
    result.EmptyTable();
    return;
  }
  result.CloseCursor(true);
  CreateResultTable();
}

bool TDataQuery::ExecuteSelect() {
  FRowSourceFields.clear();
  // Taken before the source tables are refreshed: each refresh then runs
  // under the lock that looked for changes once, instead of locking,
  // looking and unlocking on its own.
  TStatementReadLocks readLocks;
  if (!FInPlaceResult && !CoreSession().StrictChangeDetection()) readLocks.Take(FSourceTables);
  RefreshSourceTables();
  RefreshExtraTables();
  if (FJoinedResult) FindJoinedOrderPrefix();
  PlanResultSetGeneration();
  TDataCursor& live = *FResultTable;
  if (FInPlaceResult) {
    if (FHasWhereExpression) {
      PlanWhereHeader();
      OptimizeWhere(false);
    }
    live.SetToBegin();
    FRowsAffected = live.GetRecordCount();
    FIsOpen = true;
    return true;
  }

  DropAllFilters(*FResultTable);
  EmptyResultTable();
  TDataCursor& result = *FResultTable;
  if (FIdentityOnly) {
    result.SelectIndex(0);
  } else if (FDistinctResult) {
    result.SelectIndex(1);
  } else if (FGroupedResult && !FSingleRowResult) {
    result.SelectIndex(1);
  } else if (FSubSelectType == stSubSelect || FMergeType != mtNone) {
    result.SelectIndex(kPhysicalOrderIndexPos);
  } else {
    result.SelectIndex(0);
  }

  const bool kept = !FKeptWhereFilters.empty();
  if (FHasWhereExpression && !kept) {
    PlanWhereHeader();
    OptimizeWhere(true);
  }
  // The unindexed filters go on before the joins are ordered where they
  // may, so that the order weighs each table by the rows its filters
  // leave rather than by its records.
  // A walk along the driver's index keeps the joins as they are.
  const bool driverKept = FOrderByExistingIndex || FOrderByPrefixWalk;
  const bool filteredFirst = FHasWhereExpression && !kept && FJoinedResult && !driverKept &&
                             FiltersBeforeJoinOrder();
  if (filteredFirst) OptimizeWhere(false);
  if (FJoinedResult && !driverKept) OrderJoins();
  if (FHasWhereExpression && !kept && !filteredFirst) OptimizeWhere(false);
  if (!kept && WherePlacementReusable()) KeepWherePlacement();
  if (FHasScanExpressions && GeneratePlan()) {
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
  if (FJoinedResult) PlanJoinExecution();

  bool generated = true;
  if (FGroupedResult) {
    generated = FSingleRowResult ? GenerateSingleRow() : GenerateGroupedRows();
  } else if (FDistinctResult) {
    generated = GenerateDistinctRows();
  } else if (FIdentityOnly) {
    generated = GenerateIdentityRow();
  } else if (MayGatherTopRows()) {
    // The rows kept, sorted, are handed over as a stream where the shape
    // allows one, else appended in that order.
    generated = GenerateRows();
    if (generated && FQueryStatement->StreamResults() && !GeneratePlan() && StreamableShape() &&
        !FStreamKept.empty()) {
      StartResultStream(true);
      return true;
    }
    AppendKeptRows();
  } else if (FQueryStatement->StreamResults() && !GeneratePlan() && StreamableShape()) {
    generated = GenerateKeptRows();
    if (generated && !FStreamSpilled && !FStreamKept.empty()) {
      StartResultStream();
      return true;
    }
    // Spilled, stopped or empty: the result is the filled one.
    if (!FStreamSpilled) AppendKeptRows();
  } else {
    generated = GenerateRows();
  }
  if (generated) MergeResults();
  result.ForceRefresh();
  result.SelectResultOrder();
  result.SetToBegin();
  FRowsAffected = result.GetRecordCount();
  FIsOpen = true;
  return generated;
}

}  // namespace vortaq
