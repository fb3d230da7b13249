// Source tables and joins as the grammar and the join planning build them.
#include "sql/sources/source_table.h"

#include <algorithm>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_tree.h"
#include "library/text/path_routines.h"
#include "sql/statements/data_query.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

bool IsComparison(TExpOperator Operator) {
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

bool IsAndOrArithmetic(TExpOperator Operator) {
  switch (Operator) {
    case eoAND:
    case eoOR:
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      return true;
    default:
      return false;
  }
}

// Walks down unary, AND, OR and arithmetic nodes and hands a comparison to ReverseComparison only
// when both its sides are plain columns. In "A.X = 1 AND A.Y = B.Y" only the second comparison is
// reversed. A comparison ends the descent, so columns deeper inside its sides are left as they
// are.
void FlipTokens(TExpToken* Node) {
  if (Node == nullptr) return;
  if (Node->TokenType == etUNARY) {
    FlipTokens(Node->LeftExpToken);
  } else if (Node->TokenType == etBINARY || Node->TokenType == etCOMPARE) {
    if (IsComparison(Node->TokenOperator)) {
      if (Node->LeftExpToken != nullptr && Node->RightExpToken != nullptr &&
          Node->LeftExpToken->TokenType == etFIELD && Node->RightExpToken->TokenType == etFIELD)
        ReverseComparison(Node);
    } else if (IsAndOrArithmetic(Node->TokenOperator)) {
      FlipTokens(Node->LeftExpToken);
      FlipTokens(Node->RightExpToken);
    }
  }
}

// The tree holds a column read from Table.
bool TokenDependsUpon(const TExpToken* Tree, const TSourceTable* Table) {
  // An explicit stack takes the place of recursion. Null children are pushed too and dropped when
  // popped, so leaves need no test of their own.
  std::vector<const TExpToken*> pending{Tree};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (node->TokenType == etFIELD && node->DataSource != nullptr &&
        node->DataSource == static_cast<const TExpHostObject*>(Table))
      return true;
    pending.push_back(node->LeftExpToken);
    pending.push_back(node->RightExpToken);
    for (const TExpToken* argument : node->ArgumentExpTokens) pending.push_back(argument);
  }
  return false;
}

}  // namespace

// --- TJoin -----------------------------------------------------------------------

TJoin::TJoin(TSourceTable* Owner, TJoinType JoinType, TExpToken* NextJoinToken,
             TSourceTable* TargetTable)
    : FSourceTable(Owner),
      FJoinType(JoinType),
      FTargetTable(TargetTable),
      FJoinTokens(NextJoinToken) {}

// The join filter lives on the target's cursor, which preparation opens;
// until then a join holds none to drop.
TJoin::~TJoin() = default;

// A null condition changes nothing, not even the join type. Otherwise the new type replaces the
// old one and the condition is ANDed to those already held.
void TJoin::AddJoinTokens(TJoinType JoinType, TExpToken* NextJoinToken) {
  if (NextJoinToken == nullptr) return;
  FJoinType = JoinType;
  // The tree is let go while AddAndCondition works on the bare pointer, and reset takes back
  // whatever root that pointer then holds.
  TExpToken* tree = FJoinTokens.release();
  AddAndCondition(tree, NextJoinToken);
  FJoinTokens.reset(tree);
}

void TJoin::FlipJoinTokens() {
  FlipTokens(FJoinTokens.get());
}

// Looks at this join's own condition, then at the conditions of the joins reachable through its
// target. With A joined to B on A.X = B.X, and B to C on B.Y = C.Y, the join from A depends upon C
// although its own condition never names C.
bool TJoin::DependsUpon(const TSourceTable* ParentTable) const {
  if (TokenDependsUpon(FJoinTokens.get(), ParentTable)) return true;
  // The joins below the target, each table's once: a walk over a graph
  // that is not a tree still ends.
  std::vector<const TSourceTable*> seen{FSourceTable};
  std::vector<const TSourceTable*> pending;
  if (FTargetTable != nullptr && FTargetTable != FSourceTable) {
    seen.push_back(FTargetTable);
    pending.push_back(FTargetTable);
  }
  while (!pending.empty()) {
    const TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->Joins()) {
      // The condition is tested before the target is looked up in seen, so a join leading back to
      // a table already walked still counts.
      if (TokenDependsUpon(join->FJoinTokens.get(), ParentTable)) return true;
      const TSourceTable* target = join->FTargetTable;
      if (target == nullptr || std::find(seen.begin(), seen.end(), target) != seen.end()) continue;
      seen.push_back(target);
      pending.push_back(target);
    }
  }
  return false;
}

// --- TSourceTable ---------------------------------------------------------------------

TSourceTable::TSourceTable(TDataQuery* Owner) : FDataQuery(Owner) {}

// The scan condition, the joins and the record buffer go while the cursor still exists. The close
// comes last and is noexcept, so a failing close cannot escape the destructor.
TSourceTable::~TSourceTable() {
  FJoinScanTokens.reset();
  ClearJoins();
  FCurRecordBuffer.reset();
  CloseCursorAndDirectory();
}

// Splits the given name into table and folder, and has no effect once the cursor is open. Giving
// the bare name already held returns early and leaves the folder as it was. A bare name takes its
// folder from the statement's directory; without one, FDirectoryName keeps its value.
void TSourceTable::SetTableName(std::string_view Value) {
  if (CursorOpen()) return;
  const std::string name = SlashesToBackslashes(Value);
  if (name == FTableName.View()) return;
  FTableName.Assign(ExtractTableName(name, ExpDataExtension()));

  const TStatementDirectory* directory =
      FDataQuery != nullptr ? FDataQuery->DataDirectory() : nullptr;
  const bool server = directory != nullptr && directory->IsServerSession();
  if (IsPathName(name)) {
    // The folder is everything before the table's own name.
    const std::size_t cut = name.find_last_of("\\:");
    // The separator stays in the folder: "C:\Data\Orders" is cut at 7 and gives "C:\Data\", while
    // "C:Orders" is cut at 1 and gives "C:".
    const std::string folder = name.substr(0, cut + 1);
    // Open hands this value to the session as a database name on a server or for memory tables,
    // and as a path otherwise, so each branch must store the matching form.
    if (server) {
      FDirectoryName.Assign(TrimBackslashes(folder));
    } else if (IsMemoryDirectory(folder)) {
      FDirectoryName.Assign("Memory");
    } else {
      FDirectoryName.Assign(RemoveTrailingBackslashes(folder));
    }
  } else if (directory != nullptr) {
    if (server) {
      FDirectoryName.Assign(directory->DirectoryName());
    } else if (directory->InMemory()) {
      FDirectoryName.Assign("Memory");
    } else {
      FDirectoryName.Assign(directory->DirectoryPath());
    }
  }
  // The table name stands in only while no alias is set; a later change of table name keeps the
  // alias already there.
  if (FAliasName.Empty()) FAliasName.Assign(FTableName.View());
}

void TSourceTable::SetAliasName(std::string_view Value) {
  if (CursorOpen()) return;
  FAliasName.Assign(Value);
}

// A second condition for the same target and type is ANDed to the existing join, so the pair keeps
// one join. A join still of type jtNone is taken over by the new type, unless the new condition is
// null.
void TSourceTable::AddJoin(TJoinType NewJoinType, TExpToken* NextJoinToken,
                           TSourceTable* NewTargetTable) {
  for (const auto& join : FJoins) {
    if (join->FTargetTable == NewTargetTable &&
        (join->FJoinType == NewJoinType || join->FJoinType == jtNone)) {
      join->AddJoinTokens(NewJoinType, NextJoinToken);
      return;
    }
  }
  FJoins.push_back(std::make_unique<TJoin>(this, NewJoinType, NextJoinToken, NewTargetTable));
}

// Joins are destroyed from the last to the first, an order that the vector's own clear does not
// promise.
void TSourceTable::ClearJoins() {
  while (!FJoins.empty()) FJoins.pop_back();
}

// Numbers each table reached one above the table it was reached from; this table's own order
// stays. With this table at 0, joined to B, and B joined to C, B gets 1 and C gets 2. Joins of
// type jtNone are not followed.
void TSourceTable::BumpJoinOrders() {
  // Depth first, each table once: a ring of joins still ends the walk.
  std::vector<TSourceTable*> seen{this};
  std::vector<TSourceTable*> pending{this};
  while (!pending.empty()) {
    TSourceTable* table = pending.back();
    pending.pop_back();
    for (const auto& join : table->FJoins) {
      TSourceTable* target = join->FTargetTable;
      if (join->FJoinType == jtNone || target == nullptr ||
          std::find(seen.begin(), seen.end(), target) != seen.end())
        continue;
      target->FJoinOrder = static_cast<std::uint16_t>(table->FJoinOrder + 1);
      seen.push_back(target);
      pending.push_back(target);
    }
  }
}

// The position just after the last join whose target ExistingJoin depends upon, or 0 when there is
// none. With joins to B, C and D, a dependence on B and C gives 2, the place before D.
std::size_t TSourceTable::GetJoinPosition(const TJoin* ExistingJoin) const {
  std::size_t position = 0;
  for (std::size_t i = 0; i < FJoins.size(); ++i)
    if (ExistingJoin->DependsUpon(FJoins[i]->FTargetTable)) position = i + 1;
  return position;
}

bool TSourceTable::IsJoinedTo(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const {
  return GetJoin(NewJoinType, NewTargetTable) != nullptr;
}

// The type must match exactly: unlike AddJoin, this does not take a jtNone join for one of another
// type.
TJoin* TSourceTable::GetJoin(TJoinType NewJoinType, const TSourceTable* NewTargetTable) const {
  for (const auto& join : FJoins)
    if (join->FJoinType == NewJoinType && join->FTargetTable == NewTargetTable) return join.get();
  return nullptr;
}

// AcceptRecord and ReadNextByHash test this condition on the records they read. Once it is set,
// FirstRecord stops keeping seek results, because what a value finds then depends on more than the
// value.
void TSourceTable::AddJoinScanTokens(TExpToken* Node) {
  TExpToken* tree = FJoinScanTokens.release();
  AddAndCondition(tree, Node);
  FJoinScanTokens.reset(tree);
}

int CompareSourceTablesByOutputOrder(const TSourceTable* A, const TSourceTable* B) {
  return A->FOutputOrder < B->FOutputOrder ? -1 : (A->FOutputOrder > B->FOutputOrder ? 1 : 0);
}

// With the orders given by BumpJoinOrders, a table sorts before those numbered from it. Tables at
// the same depth compare equal, so their relative order is up to the sort.
int CompareSourceTablesByJoinOrder(const TSourceTable* A, const TSourceTable* B) {
  return A->FJoinOrder < B->FJoinOrder ? -1 : (A->FJoinOrder > B->FJoinOrder ? 1 : 0);
}

// Null before Open and again after CloseCursorAndDirectory. The result points into the cursor, so
// it must not be kept past a close.
TExpCursorServices* TSourceTable::SourceCursor() {
  return FDataCursor != nullptr ? &FDataCursor->ExpServices() : nullptr;
}

}  // namespace vortaq
