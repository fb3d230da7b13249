// Preparation: the order of the steps for each statement kind, SELECT in
// full for statements over one table, and the conditions of WHERE: their
// verification, the three condition trees and the split that takes out
// what cannot be tested on one table.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>

#include "base/engine_error.h"
#include "core/tables/data_table.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
#include "library/text/locale_compare.h"
#include "sql/items/source_alias_list.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

// AND and OR are not comparisons here, though they can share a token type with them, so callers
// test the operator as well as the type.
bool IsComparisonOperator(TExpOperator Operator) {
  switch (Operator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      return true;
    default:
      return false;
  }
}

// Detaches and frees a node whose operands live on elsewhere.
void FreeShell(TExpToken* Node) {
  // FreeExpTokenTree would take the operands along with the node, so they are unhooked before the
  // call.
  Node->LeftExpToken = nullptr;
  Node->RightExpToken = nullptr;
  Node->ArgumentExpTokens.clear();
  FreeExpTokenTree(Node);
}

std::vector<std::string> SplitNames(const std::string& Names) {
  std::vector<std::string> list;
  std::size_t start = 0;
  // The bound includes the size itself so that a list ending in a semicolon takes one more turn
  // and finds an empty name, which is dropped: "a;b" and "a;b;" both give a and b.
  while (start <= Names.size()) {
    const std::size_t end = Names.find(';', start);
    const std::string name =
        Names.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!name.empty()) list.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return list;
}

bool ContainsName(const std::vector<std::string>& List, const std::string& Name) {
  return std::any_of(List.begin(), List.end(),
                     [&](const std::string& n) { return AnsiCompareText(n, Name) == 0; });
}

// The tables of Query and of its sub-selects and set operations' parts,
// in that order.
void GatherSourceTables(const TDataQuery& Query, std::vector<const TSourceTable*>& Tables) {
  for (const auto& table : Query.SourceTables()) Tables.push_back(table.get());
  for (const auto& query : Query.SubQueries()) GatherSourceTables(*query, Tables);
  for (const auto& query : Query.MergeQueries()) GatherSourceTables(*query, Tables);
}

}  // namespace

void TDataQuery::PrepareQuery() {
  if (FQueryStatement->DataQuery() == this) {
    // The bound is the statement's: its sub-selects and the parts of its
    // set operations are read beside its first SELECT, each with tables
    // and join trees of its own.
    std::vector<const TSourceTable*> tables;
    GatherSourceTables(*this, tables);
    // The index is zero-based, so tables[kMaxSourceTables] is the first table past the limit, and
    // the error is placed there. A statement with exactly the limit passes.
    if (tables.size() > kMaxSourceTables) {
      const TSourceTable& extra = *tables[kMaxSourceTables];
      Verifier().GeneralError(extra.FLine, extra.FColumn,
                              "Too many tables in the statement (at most " +
                                  std::to_string(kMaxSourceTables) + ")");
    }
  }
  // Children go first because the parent reads what their preparation leaves: PrepareInsert takes
  // its values from the SELECT's result columns, and GetTableReferences asks whether a
  // sub-select's result is live.
  for (const auto& query : FSubQueries) query->PrepareQuery();
  for (const auto& query : FMergeQueries) query->PrepareQuery();
  switch (FQueryType) {
    case qtSelect:
      PrepareSelect();
      break;
    case qtCreateTable:
      PrepareCreateTable();
      break;
    case qtAlterTable:
      PrepareAlterTable();
      break;
    case qtCreateIndex:
      PrepareCreateIndex();
      break;
    case qtEmptyTable:
    case qtOptimizeTable:
    case qtExportTable:
    case qtImportTable:
    case qtVerifyTable:
    case qtRepairTable:
    case qtUpgradeTable:
    case qtDropTable:
    case qtRenameTable:
    case qtDropIndex:
      PrepareTableTarget();
      break;
    case qtInsert:
      PrepareInsert();
      break;
    case qtUpdate:
      PrepareUpdate();
      break;
    case qtDelete:
      PrepareDelete();
      break;
    case qtStartTransaction:
    case qtRollback:
    case qtCommit:
    case qtNone:
      break;
    default:
      ExecuteError("Internal error: " + QueryTypeName(FQueryType) +
                   " statements are not available");
  }
}

bool TDataQuery::IsAggregateOnlyResult() const {
  // Needed because all_of is true for an empty range, which would make a result without columns
  // look like an aggregate.
  if (FResultFields.empty()) return false;
  return std::all_of(FResultFields.begin(), FResultFields.end(), [](const auto& column) {
    return column->FCalculationType != rcNone || column->FIsAggregateExpression;
  });
}

void TDataQuery::PrepareSelect() {
  if (FIdentityOnly) {
    OpenResultTable();
    CreateResultTable();
    return;
  }
  if (FDistinctResult && FGroupedResult) FDistinctResult = false;

  OpenSourceTables();
  DefineResultColumns();

  // Set-operation parts, IN sub-selects and an INSERT's SELECT are prepared
  // in full; other children are named and checked above.
  if (FParentQuery != nullptr && FMergeType == mtNone && FSubSelectType != stSubSelect &&
      FSubSelectType != stInsertSelect)
    return;

  if (!FGroupedResult) {
    // This test comes before the aggregate-only case sets FGroupedResult, so SELECT COUNT(*) with
    // HAVING but no GROUP BY is refused as well.
    if (FHavingResult) {
      Verifier().GeneralError(FHavingExpressionTokens.get(),
                              "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    if (IsAggregateOnlyResult()) {
      // Aggregates without GROUP BY make one group of the whole input, hence both flags: grouped
      // for the calculation, single row to skip the GROUP BY column check below.
      FSingleRowResult = true;
      FGroupedResult = true;
    }
  }
  // Provisional: it is withdrawn further down when conditions are left that must be tested on
  // joined rows.
  FSimpleFunctionResult = FSingleRowResult && IsSimpleFunctionResult();

  if (FOrderedResult) {
    CheckOrderByColumns();
    FindOrderByIndex();
  }

  TSourceTable& driver = *MasterSourceTable();
  if (CanBeLiveResult()) {
    // A live result stores no rows: the driver's own cursor becomes the result table, and the
    // steps that build joins and create a result table are skipped by the return below.
    FInPlaceResult = true;
    FLiveResult = true;
    if (FHasWhereExpression) {
      VerifyWhereExpression(true);
      ExtractJoinConditions();
    }
    if (FSubSelectType == stNone && FMergeType == mtNone) {
      // Done only for a result that stands by itself; a sub-select or a part of a set operation is
      // read by the statement around it.
      driver.FDataCursor->SetResultSet(true);
      if (TDataTable* table = driver.FDataCursor->DataTable()) table->IncClientUseCount();
    }
    InitializeSourceBuffers();
    OpenExtraTables();
    SetLiveFieldMapping();
    FResultTable = driver.FDataCursor;
    // Row order means nothing in an IN sub-select or a set operation's part, so these read in
    // physical order. An INSERT's SELECT is not counted as a part and keeps the ORDER BY index.
    const bool part = FSubSelectType == stSubSelect || FMergeType != mtNone;
    FResultTable->SelectIndex(part ? kPhysicalOrderIndexPos : FOrderByIndexPos);
    return;
  }

  // An IN sub-select filled into a result table asks only whether a value
  // is among its rows: each value once is enough, and far fewer rows are
  // stored, read back and searched. Only for values whose equal ones have
  // one stored form, which the DISTINCT and the IN's test then agree on.
  if (FastPathOn(TFastPath::SubSelectsDistinct) && FSubSelectType == stSubSelect && !FDistinctResult &&
      !FGroupedResult && !FOrderedResult && FTopRows < 0 && FMaxNumOfRows < 0 &&
      FMergeQueries.empty() && FResultFields.size() == 1 && !FResultFields.front()->FIsHidden) {
    // TOP is excluded above because duplicates count towards it: the first two of 5, 5, 7 are 5
    // and 5, but with duplicates dropped they would be 5 and 7, and the IN would accept 7.
    switch (FResultFields.front()->FResultDataType) {
      case ftSmallInt:
      case ftWord:
      case ftInteger:
      case ftLargeInt:
      case ftDate:
      case ftTime:
        FDistinctResult = true;
        break;
      default:
        break;
    }
  }

  InitializeSourceBuffers();
  ChainSourceTables();
  AddJoinExpressions(true);
  ResolveRightOuterJoins();
  // In a filled result, the order of an existing index is relied on only when TOP was given.
  if (FTopRows < 0) FOrderByExistingIndex = false;

  if (FHasWhereExpression) {
    VerifyWhereExpression(true);
    // Runs while the WHERE tree is still whole; the next call takes conditions out of it.
    NarrowOuterJoins();
    ExtractJoinConditions();
  }
  SortSourceTablesByJoinOrder();
  RenumberJoinOrders();
  RemoveRedundantJoins();
  // The fast path reads the driver's own filtered view: every condition
  // must be one of its filters.
  if (FHasScanExpressions) FSimpleFunctionResult = false;
  if (FHavingResult) {
    VerifyHavingExpression(false);
    BindHavingAggregates();
    VerifyHavingExpression(true);
  }
  // A single-row result also has FGroupedResult set but has no GROUP BY columns to check, so it
  // falls through to the DISTINCT test.
  if (FGroupedResult && !FSingleRowResult) {
    CheckGroupByColumns();
  } else if (FDistinctResult) {
    CheckDistinctColumns();
  }
  if (FHasScanExpressions) VerifyScanExpression(true);
  if (FJoinedResult) {
    VerifySourceJoins(true);
    ReduceSourceJoins();
    // The WHERE tree is split a second time, now against the joins as ReduceSourceJoins left them.
    // The flag is tested again because the first split may have emptied the tree.
    if (FHasWhereExpression) ExtractJoinConditions();
  }

  OpenResultTable();
  CreateResultTable();
  OpenExtraTables();
}

// --- Conditions ----------------------------------------------------------------------

// Conditions are verified letting operands of unknown type pass, as the
// cursor's filters are: the NULL of IS NULL has none, and parameters get
// theirs with each execution.
void TDataQuery::VerifyConditionTree(TExpToken* Tree, bool AllowUnknownTypes) {
  // Callers may pass an empty tree, so a missing clause needs no test of its own.
  if (Tree == nullptr) return;
  TExpressionVerifier& verifier = Verifier();
  // The callback is set anew for each tree, since HAVING and the UPDATE values install others on
  // the verifier.
  verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this),
                            &TDataQuery::VerifyConditionFieldCallback, this);
  verifier.VerifyExpression(Tree, TVerifyOptions{true, AllowUnknownTypes});
  verifier.CheckTypes(Tree, ExpTypeGroups::Boolean, AllowUnknownTypes);
}

void TDataQuery::VerifyWhereExpression(bool AllowUnknownTypes) {
  VerifyConditionTree(FWhereExpressionTokens.get(), AllowUnknownTypes);
}

void TDataQuery::VerifyScanExpression(bool AllowUnknownTypes) {
  VerifyConditionTree(FScanExpressionTokens.get(), AllowUnknownTypes);
}

// Takes over Condition. The tree is released for the call because joining with AND can put a new
// node at the root, which reset then stores.
void TDataQuery::AddWhereCondition(TExpToken* Condition) {
  TExpToken* tree = FWhereExpressionTokens.release();
  AddAndCondition(tree, Condition);
  FWhereExpressionTokens.reset(tree);
  FHasWhereExpression = true;
}

void TDataQuery::AddScanCondition(TExpToken* Condition) {
  TExpToken* tree = FScanExpressionTokens.release();
  // The condition was cut out of another tree and may still point at its old parent, which can be
  // freed by the time this tree is walked.
  Condition->UpperExpToken = nullptr;
  AddAndCondition(tree, Condition);
  FScanExpressionTokens.reset(tree);
  FHasScanExpressions = true;
}

void TDataQuery::AddTempScanCondition(TExpToken* Condition) {
  TExpToken* tree = FTempScanExpressionTokens.release();
  Condition->UpperExpToken = nullptr;
  AddAndCondition(tree, Condition);
  FTempScanExpressionTokens.reset(tree);
  FHasTempScanExpressions = true;
}

// The flag follows the tree: when the whole of WHERE is a.x = b.y and it is taken as a join,
// nothing remains and FHasWhereExpression turns false.
void TDataQuery::ExtractJoinConditions() {
  TExpToken* tree = FWhereExpressionTokens.release();
  TExpToken* rest = tree != nullptr ? ExtractJoinCondition(tree, nullptr) : nullptr;
  FWhereExpressionTokens.reset(rest);
  FHasWhereExpression = rest != nullptr;
}

// What remains of Node in the WHERE tree: Node itself, nullptr when it was
// taken out whole, or for an AND or OR that lost one operand its other
// operand in its place.
TExpToken* TDataQuery::ExtractJoinCondition(TExpToken* Node, TExpToken* Parent) {
  Node->UpperExpToken = Parent;
  std::string names;
  switch (Node->TokenType) {
    case etUNARY:
      // A NOT is moved whole or not at all, as its operand means the opposite when taken alone.
      // HasJoinComparison is asked too, because GetTableReferences answers false for a plain a.x =
      // b.y.
      if (Node->TokenOperator == eoNOT &&
          (GetTableReferences(names, Node) || HasJoinComparison(Node->LeftExpToken))) {
        AddScanCondition(Node);
        return nullptr;
      }
      return Node;
    case etBINARY:
    case etCOMPARE:
      if (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR) {
        // An OR over several tables cannot be split, since neither side has to hold: a.x = 1 OR
        // b.y = 2 goes whole to the scan conditions, while a.x = 1 OR a.y = 2 stays in WHERE.
        if (Node->TokenOperator == eoOR &&
            (GetTableReferences(names, Node) || HasJoinComparison(Node))) {
          AddScanCondition(Node);
          return nullptr;
        }
        // Both operands of an AND must hold, so each can go its own way. In a.x = 1 AND a.y = b.z
        // the right one can become a join, leaving a.x = 1.
        TExpToken* left = ExtractJoinCondition(Node->LeftExpToken, Node);
        TExpToken* right = ExtractJoinCondition(Node->RightExpToken, Node);
        Node->LeftExpToken = left;
        Node->RightExpToken = right;
        if (left != nullptr && right != nullptr) return Node;
        // When both operands were taken, this is null too, and the parent drops its operand in
        // turn.
        TExpToken* rest = left != nullptr ? left : right;
        FreeShell(Node);
        // The survivor moves up one level, so its link must skip the node just freed.
        if (rest != nullptr) rest->UpperExpToken = Parent;
        return rest;
      }
      if (IsComparisonOperator(Node->TokenOperator) && Node->LeftExpToken != nullptr &&
          Node->RightExpToken != nullptr) {
        const bool leftColumns = ExpTokenHasFields(Node->LeftExpToken);
        const bool rightColumns = ExpTokenHasFields(Node->RightExpToken);
        if (leftColumns && rightColumns) {
          // A true answer means the comparison was taken over and must vanish from WHERE;
          // otherwise it stays as a filter.
          return ExtractJoinComparison(Node) ? nullptr : Node;
        }
        // Applies to comparisons such as 5 < a.x, where the right side alone has columns.
        if (rightColumns && !leftColumns) ReverseComparison(Node);
        // An expression over two tables compared with a constant, as in a.x + b.y > 5, spans
        // tables without being a join and can be tested on joined rows only.
        if (GetTableReferences(names, Node)) {
          AddScanCondition(Node);
          return nullptr;
        }
      }
      return Node;
    case etEXTBINARY:
    case etFUNC:
      // Covers functions whose arguments come from different tables, and an IN sub-select that no
      // index can place on one table.
      if (GetTableReferences(names, Node)) {
        AddScanCondition(Node);
        return nullptr;
      }
      return Node;
    default:
      return Node;
  }
}

bool TDataQuery::MergeTableReferences(const std::string& LeftNames, const std::string& RightNames,
                                      std::string& Names) {
  // Returns true when putting the two lists together brings in a table that neither side covers
  // alone. False does not mean a single table, so callers also keep the answers of the operands.
  if (LeftNames.empty() && RightNames.empty()) {
    Names.clear();
    return false;
  }
  // A side without columns adds nothing: "a;b" with an empty list stays "a;b", and the answer is
  // false.
  if (LeftNames.empty() || RightNames.empty()) {
    Names = LeftNames.empty() ? RightNames : LeftNames;
    return false;
  }
  const bool leftList = LeftNames.find(';') != std::string::npos;
  const bool rightList = RightNames.find(';') != std::string::npos;
  if (!leftList && !rightList) {
    if (AnsiCompareText(LeftNames, RightNames) == 0) {
      Names = LeftNames;
      return false;
    }
    Names = LeftNames + ";" + RightNames;
    return true;
  }
  const std::vector<std::string> left = SplitNames(LeftNames);
  const std::vector<std::string> right = SplitNames(RightNames);
  auto covers = [](const std::vector<std::string>& Big, const std::vector<std::string>& Small) {
    return std::all_of(Small.begin(), Small.end(),
                       [&](const std::string& n) { return ContainsName(Big, n); });
  };
  if (left.size() >= right.size()) {
    // Lists of equal length must cover each other: "a;b" with "b;a" is no new span, "a;b" with
    // "a;c" is. A longer list need only contain the shorter, as "a;b" does "b".
    if (covers(left, right) && (left.size() != right.size() || covers(right, left))) {
      Names = LeftNames;
      return false;
    }
    return true;
  }
  if (covers(right, left)) {
    Names = RightNames;
    return false;
  }
  return true;
}

// Answers whether Node needs more than one table, and lists the tables in Names. It also changes
// the tree: the fields it finds are bound to their source tables on the way.
bool TDataQuery::GetTableReferences(std::string& Names, TExpToken* Node) {
  Names.clear();
  if (Node == nullptr) return false;
  switch (Node->TokenType) {
    case etUNARY:
      return GetTableReferences(Names, Node->LeftExpToken);
    case etBINARY:
    case etCOMPARE: {
      std::string left;
      std::string right;
      const bool leftSpans = GetTableReferences(left, Node->LeftExpToken);
      const bool rightSpans = GetTableReferences(right, Node->RightExpToken);
      const bool merged = MergeTableReferences(left, right, Names);
      // Two columns compared across tables are a possible join, so the merge of the sides is left
      // out of the answer: a.x = b.y gives "a;b" and false. An operand that spans tables by itself
      // still counts.
      if (IsComparisonOperator(Node->TokenOperator) && ExpTokenHasFields(Node->LeftExpToken) &&
          ExpTokenHasFields(Node->RightExpToken))
        return leftSpans || rightSpans;
      return leftSpans || rightSpans || merged;
    }
    case etEXTBINARY:
    case etFUNC: {
      if (Node->TokenOperator == eoSUBIN || Node->TokenOperator == eoNOTSUBIN) {
        // Placed on its column's table when that table's index can give
        // its rows; else tested on every row of the result.
        TSourceTable* table = IndexedSubSelectColumn(*Node);
        // True sends the condition to the scan conditions, to be tested on joined rows.
        if (table == nullptr) return true;
        Names = table->AliasName().Str();
        return false;
      }
      bool spans = false;
      std::string first;
      for (TExpToken* argument : Node->ArgumentExpTokens) {
        std::string names;
        // The loop does not stop at the first span, so the fields of later arguments are bound as
        // well.
        if (GetTableReferences(names, argument)) spans = true;
        if (names.empty()) continue;
        if (first.empty()) {
          first = names;
          Names = names;
          continue;
        }
        // Later arguments are measured against the first that names a table: for a.x, 5, b.y the
        // constant is skipped, and b against a gives true.
        if (MergeTableReferences(first, names, Names)) spans = true;
      }
      return spans;
    }
    case etFIELD: {
      TDataQuery* owner = dynamic_cast<TDataQuery*>(Node->SourceObject);
      // A field of a sub-select with a stored result is a column of that result, so it refers to
      // none of the source tables here.
      if (owner != nullptr && owner != this && owner->FSubSelectType == stSubSelect &&
          !owner->FLiveResult)
        return false;
      // A token without an owner belongs to this query; one from a live sub-select is looked up
      // among that query's own tables.
      if (owner == nullptr) owner = this;
      std::uint16_t fieldNum = 0;
      TSourceTable* table = owner->FindSourceColumn(Node->SourceAlias.View(),
                                                    Node->FieldName.View(), fieldNum, false);
      if (table == nullptr) return false;
      // The alias is replaced by that of the table found, so a column written without one is tied
      // to its table from here on.
      Node->DataSource = table;
      Node->FieldNumber = fieldNum;
      Node->SourceAlias.Assign(table->AliasName().View());
      Names = table->AliasName().Str();
      return false;
    }
    default:
      return false;
  }
}

// Looks below NOT, AND and OR for a comparison between columns of different tables, the case
// GetTableReferences leaves out.
bool TDataQuery::HasJoinComparison(TExpToken* Node) {
  if (Node == nullptr) return false;
  switch (Node->TokenType) {
    case etUNARY:
      return HasJoinComparison(Node->LeftExpToken);
    case etBINARY:
    case etCOMPARE:
      if (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR)
        return HasJoinComparison(Node->LeftExpToken) || HasJoinComparison(Node->RightExpToken);
      if (IsComparisonOperator(Node->TokenOperator) && ExpTokenHasFields(Node->LeftExpToken) &&
          ExpTokenHasFields(Node->RightExpToken)) {
        std::string left;
        std::string right;
        std::string merged;
        GetTableReferences(left, Node->LeftExpToken);
        GetTableReferences(right, Node->RightExpToken);
        // For a.x = b.y the lists "a" and "b" merge to true; for a.x = a.y they do not. The merged
        // list itself is not used.
        return MergeTableReferences(left, right, merged);
      }
      return false;
    default:
      return false;
  }
}

// The switch is read while a SELECT is being prepared, so a change has no effect on statements
// already prepared.
void TDataQuery::SetSubSelectsDistinct(bool On) {
  SetFastPath(TFastPath::SubSelectsDistinct, On);
}

}  // namespace vortaq
