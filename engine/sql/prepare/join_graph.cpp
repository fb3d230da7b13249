// The join graph of a statement over several tables: the chain of its FROM
// tables, the JOIN ... ON clauses hung on the table they come from, RIGHT
// OUTER joins turned round by re-rooting, the comparisons of WHERE that
// become joins, redundant joins dropped, and the queries the join code and
// the join ordering ask about the graph.
//
// Invariants once prepared: every join leads from a table to a later one
// in join order (the first table is the driver), a table is the target of
// at most one typed join, and a join condition names only its own table,
// its target and tables before the target. Failures are SQL errors at the
// condition (11949) or, for a graph found inconsistent, 11950.
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <vector>

#include "core/definitions/field_definitions.h"

#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
#include "library/text/locale_compare.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

bool IsComparisonNode(const TExpToken* Node) {
  if (Node == nullptr || (Node->TokenType != etBINARY && Node->TokenType != etCOMPARE))
    return false;
  switch (Node->TokenOperator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      return Node->LeftExpToken != nullptr && Node->RightExpToken != nullptr;
    default:
      return false;
  }
}

// The first column token of a subtree, depth first.
const TExpToken* FirstColumn(const TExpToken* Node) {
  if (Node == nullptr) return nullptr;
  if (Node->TokenType == etFIELD) return Node;
  if (const TExpToken* found = FirstColumn(Node->LeftExpToken)) return found;
  if (const TExpToken* found = FirstColumn(Node->RightExpToken)) return found;
  for (const TExpToken* argument : Node->ArgumentExpTokens)
    if (const TExpToken* found = FirstColumn(argument)) return found;
  return nullptr;
}

}  // namespace

std::size_t TDataQuery::SourceTableIndex(const TSourceTable* Table) const {
  for (std::size_t i = 0; i < FSourceTables.size(); ++i)
    if (FSourceTables[i].get() == Table) return i;
  ExecuteError("Internal error: join optimization error");
}

void TDataQuery::ChainSourceTables() {
  for (std::size_t i = 0; i + 1 < FSourceTables.size(); ++i)
    FSourceTables[i]->AddJoin(jtNone, nullptr, FSourceTables[i + 1].get());
  if (FSourceTables.size() > 1) FJoinedResult = true;
}

// The table of the first column of Node, found by correlation and column
// name.
static TSourceTable* ColumnTable(TDataQuery& Query, const TExpToken* Node,
                                 TSourceTable* (TDataQuery::*Find)(std::string_view,
                                                                   std::string_view, std::uint16_t&,
                                                                   bool) const) {
  const TExpToken* column = FirstColumn(Node);
  if (column == nullptr) return nullptr;
  std::uint16_t fieldNum = 0;
  return (Query.*Find)(column->SourceAlias.View(), column->FieldName.View(), fieldNum, false);
}

TSourceTable* TDataQuery::FindJoinSource(TExpToken* Node, TSourceTable* TargetTable) {
  if (Node == nullptr) return nullptr;
  auto tableOf = [this](const TExpToken* Side) {
    return ColumnTable(*this, Side, &TDataQuery::FindSourceColumn);
  };
  switch (Node->TokenType) {
    case etUNARY:
      return FindJoinSource(Node->LeftExpToken, TargetTable);
    case etBINARY:
    case etCOMPARE: {
      if (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR) {
        TSourceTable* left = FindJoinSource(Node->LeftExpToken, TargetTable);
        TSourceTable* right = FindJoinSource(Node->RightExpToken, TargetTable);
        if (left != nullptr && right != nullptr)
          return left->FJoinOrder > right->FJoinOrder ? left : right;
        return left != nullptr ? left : right;
      }
      const bool leftColumns = ExpTokenHasFields(Node->LeftExpToken);
      const bool rightColumns = ExpTokenHasFields(Node->RightExpToken);
      if (IsComparisonNode(Node) && leftColumns && rightColumns) {
        TSourceTable* left = tableOf(Node->LeftExpToken);
        TSourceTable* right = tableOf(Node->RightExpToken);
        if (left != nullptr && left != TargetTable) return left;
        if (right == nullptr || right == TargetTable) return nullptr;
        // The target's column goes to the right.
        ReverseComparison(Node);
        return right;
      }
      if (leftColumns) return FindJoinSource(Node->LeftExpToken, TargetTable);
      if (rightColumns) return FindJoinSource(Node->RightExpToken, TargetTable);
      return nullptr;
    }
    case etEXTBINARY:
    case etFUNC: {
      const std::size_t count = Node->ArgumentExpTokens.size();
      if (count < 2 || !ExpTokenHasFields(Node->ArgumentExpTokens[0])) return nullptr;
      TSourceTable* first = tableOf(Node->ArgumentExpTokens[0]);
      for (std::size_t i = 1; i < count; ++i) {
        if (!ExpTokenHasFields(Node->ArgumentExpTokens[i])) continue;
        if (first != nullptr && first != TargetTable) return first;
        TSourceTable* other = tableOf(Node->ArgumentExpTokens[i]);
        if (other != nullptr && other != TargetTable) return other;
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

bool TDataQuery::JoinTokensResolvable(TExpToken* Node, std::uint16_t JoinOrder) {
  if (Node == nullptr) return true;
  if (Node->TokenType == etFIELD) {
    TDataQuery* owner = dynamic_cast<TDataQuery*>(Node->SourceObject);
    if (owner != nullptr && owner != this && owner->FSubSelectType == stSubSelect &&
        !owner->FLiveResult)
      return true;
    if (owner == nullptr) owner = this;
    std::uint16_t fieldNum = 0;
    TSourceTable* table =
        owner->FindSourceColumn(Node->SourceAlias.View(), Node->FieldName.View(), fieldNum, false);
    if (table == nullptr) return false;
    Node->DataSource = table;
    Node->FieldNumber = fieldNum;
    Node->SourceAlias.Assign(table->AliasName().View());
    return owner != this || table->FJoinOrder <= JoinOrder;
  }
  if (!JoinTokensResolvable(Node->LeftExpToken, JoinOrder)) return false;
  if (!JoinTokensResolvable(Node->RightExpToken, JoinOrder)) return false;
  for (TExpToken* argument : Node->ArgumentExpTokens)
    if (!JoinTokensResolvable(argument, JoinOrder)) return false;
  return true;
}

void TDataQuery::VerifyJoinExpression(TExpToken* Tree, bool AllowUnknownTypes) {
  VerifyConditionTree(Tree, AllowUnknownTypes);
}

void TDataQuery::AddJoinExpressions(bool AllowUnknownTypes) {
  for (const auto& item : FJoinExpressions) {
    TExpToken* condition = item->FJoinTokens.get();
    if (condition == nullptr) continue;
    VerifyJoinExpression(condition, AllowUnknownTypes);
    TSourceTable* target = item->FTargetTable;
    TSourceTable* source = FindJoinSource(condition, target);
    if (source == nullptr) {
      Verifier().GeneralError(condition, "JOIN clause expression for table " +
                                             target->AliasName().Str() + " is invalid");
    }
    if (source->FJoinOrder >= target->FJoinOrder ||
        !JoinTokensResolvable(condition, target->FJoinOrder)) {
      Verifier().GeneralError(condition, "Table correlation name " + source->AliasName().Str() +
                                             " in JOIN clause expression is invalid");
    }
    source->AddJoin(item->FJoinType, item->FJoinTokens.release(), target);
  }
}

void TDataQuery::DropCartesianTwins() {
  for (const auto& table : FSourceTables) {
    auto& joins = table->FJoins;
    for (std::size_t k = joins.size(); k-- > 0;)
      if (joins[k]->FJoinType == jtNone && IsJoinTarget(joins[k].get(), joins[k]->FTargetTable))
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

void TDataQuery::ResolveRightOuterJoins() {
  // A cartesian join to the target of a JOIN clause is dropped later on
  // anyway; left in place, turning round the JOIN clause's join would close
  // a ring through it.
  bool rightJoins = false;
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins()) rightJoins |= join->FJoinType == jtRightOuter;
  if (!rightJoins) return;
  DropCartesianTwins();
  // Each pass turns one RIGHT OUTER join into a LEFT OUTER one.
  for (std::size_t pass = 0; pass <= FSourceTables.size(); ++pass) {
    TSourceTable* found = nullptr;
    for (const auto& table : FSourceTables) {
      if (IsJoinedAbove(jtRightOuter, table.get())) {
        found = table.get();
        break;
      }
    }
    if (found == nullptr) return;
    if (FQueryType != qtSelect && FindJoinRoot(found) == TargetSourceTable()) {
      Verifier().GeneralError(
          found->FLine, found->FColumn,
          found->TableName().Str() + " table cannot be the target of a RIGHT OUTER JOIN");
    }
    MoveToMaster(jtRightOuter, found);
    RenumberJoinOrders();
  }
  ExecuteError("Internal error: join optimization error");
}

TSourceTable* TDataQuery::MasterParent(TJoinType JoinType, TSourceTable* Table) {
  TSourceTable* parent = FindJoinSourceTable(JoinType, Table);
  if (parent == nullptr && JoinType == jtRightOuter) parent = FindJoinSourceTable(jtInner, Table);
  if (parent != nullptr) return parent;
  parent = FindJoinSourceTable(jtNone, Table);
  // A cartesian join does not depend on the table it hangs from. Under an
  // outer join's target the climb cannot go on (the outer join would turn
  // round): the join is hung from the root of that table's tree.
  if (parent != nullptr && JoinType == jtRightOuter && IsJoinedAbove(jtLeftOuter, parent)) {
    TSourceTable* root = FindJoinRoot(parent);
    auto& from = parent->FJoins;
    auto at = std::find_if(from.begin(), from.end(), [Table](const auto& join) {
      return join->FJoinType == jtNone && join->FTargetTable == Table;
    });
    if (root == parent || at == from.end()) ExecuteError("Internal error: join optimization error");
    std::unique_ptr<TJoin> join = std::move(*at);
    from.erase(at);
    join->FSourceTable = root;
    root->FJoins.push_back(std::move(join));
    parent = root;
  }
  return parent;
}

void TDataQuery::MoveToMaster(TJoinType JoinType, TSourceTable* Table) {
  // The climb to the root, Table first; every table is on it once at most.
  std::vector<TSourceTable*> path{Table};
  for (TSourceTable* parent = MasterParent(JoinType, Table); parent != nullptr;
       parent = MasterParent(JoinType, parent)) {
    if (std::find(path.begin(), path.end(), parent) != path.end() ||
        path.size() >= FSourceTables.size())
      ExecuteError("Internal error: join optimization error");
    path.push_back(parent);
  }
  // A RIGHT OUTER join whose climb stops at the target of a LEFT OUTER join
  // would need that join turned round too, which no LEFT OUTER join can
  // express: the tables above would be left with two parents.
  if (JoinType == jtRightOuter && FindJoinSourceTable(jtLeftOuter, path.back()) != nullptr) {
    Verifier().GeneralError(Table->FLine, Table->FColumn,
                            "RIGHT OUTER JOIN of table correlation name " +
                                Table->AliasName().Str() + " is invalid: table correlation name " +
                                path.back()->AliasName().Str() +
                                " before it is the target of a LEFT OUTER JOIN");
  }
  // From the root down, each join on the path is turned round.
  for (std::size_t k = path.size() - 1; k > 0; --k) {
    TSourceTable* parent = path[k];
    TSourceTable* child = path[k - 1];
    auto& parentJoins = parent->FJoins;
    auto at = std::find_if(parentJoins.begin(), parentJoins.end(),
                           [child](const auto& join) { return join->FTargetTable == child; });
    if (at == parentJoins.end()) ExecuteError("Internal error: join optimization error");
    const bool several = parentJoins.size() > 1;
    std::unique_ptr<TJoin> join = std::move(*at);
    parentJoins.erase(at);
    join->FSourceTable = child;
    join->FTargetTable = parent;
    join->FlipJoinTokens();
    if (join->FJoinType == jtRightOuter) join->FJoinType = jtLeftOuter;
    const std::size_t position =
        std::min(child->GetJoinPosition(join.get()), child->FJoins.size());
    child->FJoins.insert(child->FJoins.begin() + static_cast<std::ptrdiff_t>(position),
                         std::move(join));
    MoveSourceTable(parent, child, several);
  }
}

void TDataQuery::MoveSourceTable(TSourceTable* A, TSourceTable* B, bool Move) {
  const std::size_t a = SourceTableIndex(A);
  const std::size_t b = SourceTableIndex(B);
  if (!Move) {
    std::swap(FSourceTables[a], FSourceTables[b]);
    return;
  }
  auto moveBefore = [this](TSourceTable* Moved, std::size_t Place) {
    const std::size_t from = SourceTableIndex(Moved);
    std::unique_ptr<TSourceTable> keep = std::move(FSourceTables[from]);
    FSourceTables.erase(FSourceTables.begin() + static_cast<std::ptrdiff_t>(from));
    if (Place > from) --Place;
    FSourceTables.insert(FSourceTables.begin() + static_cast<std::ptrdiff_t>(Place),
                         std::move(keep));
  };
  moveBefore(B, a);
  for (const auto& join : B->FJoins) {
    TSourceTable* target = join->FTargetTable;
    if (target == A) continue;
    const std::size_t here = SourceTableIndex(target);
    const std::size_t c = SourceTableIndex(A);
    if (here > c) moveBefore(target, c);
  }
}

void TDataQuery::RemoveRedundantJoins() {
  for (const auto& table : FSourceTables) {
    auto& joins = table->FJoins;
    for (std::size_t k = joins.size(); k-- > 0;) {
      TJoin* join = joins[k].get();
      if (IsJoinTarget(join, join->FTargetTable)) {
        if (join->FJoinType != jtNone) {
          Verifier().GeneralError(join->FJoinTokens.get(),
                                  "Table correlation name " +
                                      join->FTargetTable->AliasName().Str() +
                                      " is the target of multiple join conditions in the WHERE "
                                      "or JOIN clause");
        }
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
        continue;
      }
      if (join->FJoinType == jtNone && join->FTargetTable->FJoinOrder == 1)
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

void TDataQuery::SwapJoinSides(TExpToken* Node, TSourceTable*& A, TSourceTable*& B) {
  ReverseComparison(Node);
  std::swap(A, B);
}

void TDataQuery::SetOuterJoinsNarrowed(bool On) {
  SetFastPath(TFastPath::OuterJoinsNarrowed, On);
}

void TDataQuery::NarrowOuterJoins() {
  FOuterJoinsNarrowed = false;
  if (!FastPathOn(TFastPath::OuterJoinsNarrowed) || FQueryType != qtSelect || FWhereExpressionTokens == nullptr) return;
  // A table whose records are reached only through inner or cartesian
  // joins from the driver: its rows are never a null row.
  const auto reachedInner = [this](const TSourceTable* Table) {
    for (std::size_t steps = 0; Table != nullptr && steps <= FSourceTables.size(); ++steps) {
      if (FindJoinSourceTable(jtLeftOuter, Table) != nullptr ||
          FindJoinSourceTable(jtRightOuter, Table) != nullptr)
        return false;
      const TSourceTable* parent = FindJoinSourceTable(jtInner, Table);
      if (parent == nullptr) parent = FindJoinSourceTable(jtNone, Table);
      Table = parent;
    }
    return Table == nullptr;
  };
  const auto narrow = [&](const TExpToken* Node, const auto& Self) -> void {
    if (Node == nullptr) return;
    if (Node->TokenType == etBINARY && Node->TokenOperator == eoAND) {
      Self(Node->LeftExpToken, Self);
      Self(Node->RightExpToken, Self);
      return;
    }
    // column IS NOT NULL (or <> NULL): the null row of the column's table
    // never passes. Not a system column (never null) nor a BLOB (a null
    // memo reads as an empty text).
    if ((Node->TokenType != etBINARY && Node->TokenType != etCOMPARE) ||
        Node->TokenOperator != eoNE || Node->LeftExpToken == nullptr ||
        Node->RightExpToken == nullptr || Node->LeftExpToken->TokenType != etFIELD ||
        Node->RightExpToken->TokenType != etCONST || !Node->RightExpToken->IsNull)
      return;
    const TExpToken& column = *Node->LeftExpToken;
    auto* table = dynamic_cast<TSourceTable*>(column.DataSource);
    if (table == nullptr || table->FDataCursor == nullptr || IsSystemFieldNum(column.FieldNumber))
      return;
    const TFieldDefinition* field =
        table->FDataCursor->GetPhysicalFieldDefinitionByNumber(column.FieldNumber);
    if (field == nullptr || field->DataType == ftBlob) return;
    TSourceTable* source = FindJoinSourceTable(jtLeftOuter, table);
    if (source == nullptr || !reachedInner(source)) return;
    TJoin* join = source->GetJoin(jtLeftOuter, table);
    if (join == nullptr) return;
    join->FJoinType = jtInner;
    FOuterJoinsNarrowed = true;
  };
  narrow(FWhereExpressionTokens.get(), narrow);
}

bool TDataQuery::IsJoinedThrough(const TSourceTable* A, const TSourceTable* B) const {
  // Each table is walked once, so a graph that is not (yet) a tree still
  // ends the walk.
  std::vector<const TSourceTable*> seen{A};
  std::vector<const TSourceTable*> pending{A};
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->Joins()) {
      if (join->FJoinType == jtNone) continue;
      const TSourceTable* target = join->FTargetTable;
      if (target == B) return true;
      if (target == nullptr || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
      seen.push_back(target);
      pending.push_back(target);
    }
  }
  return false;
}

bool TDataQuery::IsJoinTarget(const TJoin* Join, const TSourceTable* Table) const {
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (join.get() != Join && join->FJoinType != jtNone && join->FTargetTable == Table)
        return true;
  return false;
}

TSourceTable* TDataQuery::FindJoinSourceTable(TJoinType JoinType, const TSourceTable* Table) const {
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (join->FJoinType == JoinType && join->FTargetTable == Table) return table.get();
  return nullptr;
}

bool TDataQuery::IsInnerJoinTarget(const TSourceTable* Table) const {
  return FindJoinSourceTable(jtInner, Table) != nullptr;
}

bool TDataQuery::IsJoinedAbove(TJoinType JoinType, const TSourceTable* Table) const {
  // Climbs the inner joins; a cycle cannot arise, but the climb is bounded.
  for (std::size_t steps = 0; Table != nullptr && steps <= FSourceTables.size(); ++steps) {
    if (FindJoinSourceTable(JoinType, Table) != nullptr) return true;
    Table = FindJoinSourceTable(jtInner, Table);
  }
  return false;
}

TSourceTable* TDataQuery::FindJoinRoot(TSourceTable* Table) const {
  for (std::size_t steps = 0; steps <= FSourceTables.size(); ++steps) {
    TSourceTable* parent = FindJoinSourceTable(jtInner, Table);
    if (parent == nullptr) parent = FindJoinSourceTable(jtLeftOuter, Table);
    if (parent == nullptr) parent = FindJoinSourceTable(jtRightOuter, Table);
    if (parent == nullptr) return Table;
    Table = parent;
  }
  return Table;
}

void TDataQuery::SortSourceTablesByJoinOrder() {
  // The sort takes a buffer of its own even for one table.
  if (FSourceTables.size() < 2) return;
  std::stable_sort(FSourceTables.begin(), FSourceTables.end(),
                   [](const auto& A, const auto& B) { return A->FJoinOrder < B->FJoinOrder; });
}

void TDataQuery::RenumberJoinOrders() {
  for (std::size_t i = 0; i < FSourceTables.size(); ++i)
    FSourceTables[i]->FJoinOrder = static_cast<std::uint16_t>(i + 1);
}

void TDataQuery::VerifySourceJoins(bool AllowUnknownTypes) {
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (join->FJoinTokens != nullptr)
        VerifyJoinExpression(join->FJoinTokens.get(), AllowUnknownTypes);
}

void TDataQuery::ReduceSourceJoins() {
  for (const auto& table : FSourceTables)
    for (const auto& join : table->Joins())
      if (join->FJoinTokens != nullptr) join->ReduceJoinExpression();
}

// A comparison with columns on both sides, of a WHERE being split.
bool TDataQuery::ExtractJoinComparison(TExpToken* Node) {
  std::string names;
  if (GetTableReferences(names, Node)) {
    AddScanCondition(Node);
    return true;
  }
  std::string leftNames;
  std::string rightNames;
  GetTableReferences(leftNames, Node->LeftExpToken);
  GetTableReferences(rightNames, Node->RightExpToken);
  if (AnsiCompareText(leftNames, rightNames) == 0) return false;
  TSourceTable* a = FindSourceTable(leftNames);
  TSourceTable* b = FindSourceTable(rightNames);
  if (a == nullptr || b == nullptr || leftNames.find(';') != std::string::npos ||
      rightNames.find(';') != std::string::npos) {
    Verifier().GeneralError(Node,
                            "Internal error: cannot validate table correlation names involved in "
                            "join");
  }
  if (b->FJoinOrder < a->FJoinOrder) SwapJoinSides(Node, a, b);
  if (a->IsJoinedTo(jtInner, b)) {
    // Another condition of the same join.
  } else if (a->IsJoinedTo(jtLeftOuter, b) || b->IsJoinedTo(jtLeftOuter, a)) {
    AddScanCondition(Node);
    return true;
  } else if (b->IsJoinedTo(jtInner, a)) {
    SwapJoinSides(Node, a, b);
  } else if (IsInnerJoinTarget(b)) {
    if (IsJoinedThrough(a, b) || IsInnerJoinTarget(a)) {
      AddScanCondition(Node);
      return true;
    }
    // B keeps its join and A is joined from B, for every statement kind.
    // Re-rooting B's tree instead would climb the FROM chain up to A and
    // leave A joined to its own driver, a cycle; an UPDATE or DELETE finds
    // its target wherever the joins put it.
    SwapJoinSides(Node, a, b);
    b->FJoinOrder = static_cast<std::uint16_t>(a->FJoinOrder + 1);
    b->BumpJoinOrders();
  }
  if (Node->RightExpToken->TokenType != etCONST && ExpTokenHasConstants(Node->RightExpToken)) {
    AddScanCondition(Node);
    return true;
  }
  a->AddJoin(jtInner, Node, b);
  FJoinedResult = true;
  return true;
}

}  // namespace vortaq
