// Preparation for grouped results: the HAVING condition, verified against
// the aggregate arguments, its aggregates bound to the result columns that
// compute them, then verified again against the result columns; and the
// test for an aggregate that an index or the record count answers alone
// (COUNT(*), MIN or MAX of an indexed column).
#include <algorithm>
#include "base/fast_paths.h"
#include <atomic>
#include <vector>

#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// The columns of Node that lie inside an aggregate's arguments.
void CollectAggregateColumns(const TExpToken* Node, bool InAggregate,
                             std::vector<const TExpToken*>& Columns) {
  // The walk carries InAggregate down, so a field is kept by where it stands: in SUM(a) > b the
  // flag goes on below SUM and a is collected, while b is reached with it still off.
  if (Node == nullptr) return;
  switch (Node->TokenType) {
    case etFIELD:
      if (InAggregate) Columns.push_back(Node);
      return;
    case etUNARY:
      CollectAggregateColumns(Node->LeftExpToken, InAggregate, Columns);
      return;
    case etBINARY:
    case etCOMPARE:
      CollectAggregateColumns(Node->LeftExpToken, InAggregate, Columns);
      CollectAggregateColumns(Node->RightExpToken, InAggregate, Columns);
      return;
    case etFUNC:
    case etEXTBINARY: {
      // Once set, the flag stays set for nested calls, so a plain function within an aggregate's
      // arguments still gives up its columns.
      const bool inside =
          InAggregate || (Node->TokenType == etFUNC && IsAggregateOperator(Node->TokenOperator));
      for (const TExpToken* argument : Node->ArgumentExpTokens)
        CollectAggregateColumns(argument, inside, Columns);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Called on both sides of BindHavingAggregates: first with false, while the aggregates still carry
// their source arguments, then with true, when they have become result columns. Without a HAVING
// tree it does nothing.
void TDataQuery::VerifyHavingExpression(bool ResultColumns) {
  TExpToken* tree = FHavingExpressionTokens.get();
  if (tree == nullptr) return;
  TExpressionVerifier& verifier = Verifier();
  if (!ResultColumns) {
    // The list points at nodes of the tree itself, which VerifyHavingFieldCallback compares by
    // address. BindHavingAggregates frees argument nodes, so the list serves the first pass only.
    FHavingAggregateColumns.clear();
    CollectAggregateColumns(tree, false, FHavingAggregateColumns);
    verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this),
                              &TDataQuery::VerifyHavingFieldCallback, this);
  } else {
    verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this),
                              &TDataQuery::VerifyHavingResultField, this);
  }
  verifier.VerifyExpression(tree, TVerifyOptions{true, true});
  // Unknown types may pass in the first round only; by the second, the names left open then must
  // have found a typed result column.
  verifier.CheckTypes(tree, ExpTypeGroups::Boolean, !ResultColumns);
}

bool TDataQuery::VerifyHavingFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* query = reinterpret_cast<TDataQuery*>(ClientData);
  const auto& inside = query->FHavingAggregateColumns;
  // A column outside the aggregates names a result column, which the
  // second verification resolves; until then its type is unknown.
  if (std::find(inside.begin(), inside.end(), FieldToken) == inside.end()) return true;
  return VerifySourceFieldCallback(ClientData, FieldToken);
}

// Serves the second pass: the name is looked up among the result columns and the number and type
// found are copied into the token. The source table is cleared, since the value now comes from the
// result.
bool TDataQuery::VerifyHavingResultField(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* query = reinterpret_cast<TDataQuery*>(ClientData);
  std::uint16_t resultNum = 0;
  const TResultField* column = query->FindResultColumn(false, FieldToken->FieldName.View(),
                                                       resultNum, FieldToken->SourceAlias.View());
  if (column == nullptr) return false;
  FieldToken->DataSource = nullptr;
  FieldToken->FieldNumber = resultNum;
  FieldToken->DataType = column->FResultDataType;
  FieldToken->SubType = column->FResultSubType;
  FieldToken->SetDataSize(column->FResultDataSize);
  FieldToken->DataDecimals = column->FResultDataDecimals;
  return true;
}

// Compares whole expression trees, not names, and gives the first match. The column stays owned by
// FResultFields, so the caller must not free it.
TResultField* TDataQuery::FindResultColumnByExpression(const TExpToken* Tree) const {
  for (const auto& column : FResultFields) {
    if (column->FCalculationType == rcNone) continue;
    if (SameExpTokenTree(column->FExpressionTokens.get(), Tree)) return column.get();
  }
  return nullptr;
}

void TDataQuery::BindHavingAggregates() {
  BindHavingAggregate(FHavingExpressionTokens.get(), nullptr);
}

// Rewrites a matching aggregate in place: the node keeps its address, so the operand pointer in
// its parent needs no change.
void TDataQuery::BindHavingAggregate(TExpToken* Node, TExpToken* Parent) {
  if (Node == nullptr) return;
  Node->UpperExpToken = Parent;
  switch (Node->TokenType) {
    case etUNARY:
      BindHavingAggregate(Node->LeftExpToken, Node);
      return;
    case etBINARY:
    case etCOMPARE:
      BindHavingAggregate(Node->LeftExpToken, Node);
      BindHavingAggregate(Node->RightExpToken, Node);
      return;
    case etFUNC:
      break;
    default:
      return;
  }
  if (!IsAggregateOperator(Node->TokenOperator)) return;
  const TResultField* column = FindResultColumnByExpression(Node);
  // The column is read below without another test, so this error has to leave the method.
  if (column == nullptr)
    Verifier().GeneralError(Node, "Expression in HAVING clause not found in source columns");
  // The arguments go before the node becomes a field, and the list is emptied so that no later
  // walk follows freed pointers.
  for (TExpToken*& argument : Node->ArgumentExpTokens) FreeExpTokenTree(argument);
  Node->ArgumentExpTokens.clear();
  // With SUM(x) selected as Total, SUM(x) > 10 reads Total > 10 from here on.
  Node->TokenType = etFIELD;
  Node->TokenOperator = eoNOTDEFINED;
  Node->FieldName.Assign(column->FResultName.View());
  Node->TokenLiteral = column->FResultName.Str();
  Node->SourceAlias.Assign("");
  Node->DataSource = nullptr;
  Node->FieldNumber = column->FResultNum;
  Node->DataType = column->FResultDataType;
  Node->SubType = column->FResultSubType;
  Node->SetDataSize(column->FResultDataSize);
  Node->DataDecimals = column->FResultDataDecimals;
}

void TDataQuery::SetMinMaxFromIndexes(bool On) {
  SetFastPath(TFastPath::MinMaxFromIndexes, On);
}

bool TDataQuery::IsSimpleFunctionResult() {
  // Cleared first and filled at the very end from a local list, so a refusal halfway leaves no
  // partial positions.
  FSimpleFunctionIndexes.clear();
  if (!FSubQueries.empty() || FSourceTables.size() != 1 || FResultFields.empty()) return false;
  // The switch matters above one column only: MIN(a) alone can qualify with it off, MIN(a) with
  // MAX(a) cannot.
  if (FResultFields.size() > 1 && !FastPathOn(TFastPath::MinMaxFromIndexes)) return false;
  const TSourceTable* master = MasterSourceTable();
  if (master == nullptr) return false;
  std::vector<std::uint8_t> positions;
  for (const auto& pointer : FResultFields) {
    const TResultField& column = *pointer;
    if (column.FCalculationType == rcCount && column.FCountAll) {
      positions.push_back(kPhysicalOrderIndexPos);
      continue;
    }
    if (column.FCalculationType != rcMin && column.FCalculationType != rcMax) return false;
    // MIN(a + 1) stops here: the test below needs a plain field number to look for in an index.
    if (column.FIsExpression || column.FFieldNum == 0) return false;
    // An index whose first key field is the column, in either direction.
    TKeyFields fields{};
    SetKeyField(fields, 0, column.FFieldNum);
    std::uint8_t position = 0;
    if (!master->FDataCursor->IndexAvailableForFields(1, fields, false, false, position))
      return false;
    positions.push_back(position);
  }
  // One position for each result column, in the same order; the first exists because an empty
  // result was refused above.
  FSimpleFunctionIndexes = std::move(positions);
  FSimpleFunctionIndexPos = FSimpleFunctionIndexes.front();
  return true;
}

}  // namespace vortaq
