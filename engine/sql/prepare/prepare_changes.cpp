// Preparation of INSERT, UPDATE and DELETE: the target opened, the target
// columns bound to its fields (INSERT's "*" standing for every visible
// field), the values checked against their columns, the values of
// INSERT ... SELECT read from the SELECT's result columns (or, when that
// result is live, computed again from its source row), and for UPDATE and
// DELETE over several tables the join graph built as for a SELECT, RIGHT
// OUTER joins under the target refused. IN sub-selects of the WHERE
// clause were prepared before the statement, as for a SELECT.
//
// The target is the statement's first source table as written
// (FChangeTarget); the joins may put another table first. FUpdateFields
// and FUpdateValues are parallel lists; after binding, FUpdatePositions
// holds the physical position of each target column in the target table.
// Errors are the verifier's (11949) at the offending column.
#include <algorithm>

#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"

namespace vortaq {

namespace {

// The physical position of the field numbered FieldNum; 0 when none.
std::uint16_t PhysicalPosition(TDataCursor& Cursor, std::uint16_t FieldNum) {
  const std::uint16_t count = Cursor.PhysicalFieldCount();
  for (std::uint16_t pos = 1; pos <= count; ++pos)
    if (Cursor.GetPhysicalFieldDefinitionByPos(pos)->FieldNum == FieldNum) return pos;
  return 0;
}

void TakeFieldType(TUpdateField& Column, const TFieldDefinition& Field) {
  Column.FFieldNum = Field.FieldNum;
  Column.FFieldName.Assign(Field.FieldName.View());
  Column.FDataType = Field.DataType;
  Column.FSubType = Field.SubType;
  Column.FDataSize = Field.DataSize;
  Column.FDataDecimals = Field.DataDecimals;
  TExpToken& token = *Column.FExpressionTokens;
  token.FieldName.Assign(Field.FieldName.View());
  token.FieldNumber = Field.FieldNum;
  token.DataType = Field.DataType;
  token.SubType = Field.SubType;
  token.DataDecimals = Field.DataDecimals;
  token.SetDataSize(Field.DataSize);
  Column.FExpressionLiteral.Assign(Field.FieldName.View());
}

}  // namespace

void TDataQuery::PrepareInsert() {
  OpenSourceTables();
  FChangeTarget = MasterSourceTable();
  InitializeSourceBuffers();
  if (CoreSession().IsServer()) CheckQueryRights(*DataDirectory());
  if (!FSubQueries.empty()) BuildInsertSelectValues();
  BindUpdateFields(true);
  VerifyUpdateValues(true);
  OpenExtraTables();
}

void TDataQuery::PrepareUpdate() {
  PrepareChangedRows(true);
}

void TDataQuery::PrepareDelete() {
  PrepareChangedRows(false);
}

void TDataQuery::PrepareChangedRows(bool Update) {
  OpenSourceTables();
  FChangeTarget = MasterSourceTable();
  InitializeSourceBuffers();
  // The SET columns and values are bound while the tables stand in the
  // order written: a name without correlation name is the first such
  // column of that order, whatever the joins make of it later.
  if (Update) {
    BindUpdateFields(false);
    VerifyUpdateValues(true);
  }
  ChainSourceTables();
  AddJoinExpressions(true);
  ResolveRightOuterJoins();
  if (FHasWhereExpression) ExtractJoinConditions();
  SortSourceTablesByJoinOrder();
  RenumberJoinOrders();
  if (CoreSession().IsServer()) CheckQueryRights(*DataDirectory());
  RemoveRedundantJoins();
  if (FHasWhereExpression) VerifyWhereExpression(true);
  if (FHasScanExpressions) VerifyScanExpression(true);
  if (FJoinedResult) {
    VerifySourceJoins(true);
    ReduceSourceJoins();
    if (FHasWhereExpression) ExtractJoinConditions();
  }
  OpenExtraTables();
}

void TDataQuery::ExpandAllUpdateFields(TSourceTable& Table, std::size_t Position, std::int32_t Line,
                                       std::int32_t Column) {
  TDataCursor& cursor = *Table.FDataCursor;
  std::vector<std::unique_ptr<TUpdateField>> added;
  const std::uint16_t count = cursor.PhysicalFieldCount();
  for (std::uint16_t pos = 1; pos <= count; ++pos) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (field.Hidden != 0) continue;
    auto column = std::make_unique<TUpdateField>(this);
    column->FExpressionTokens.reset(new TExpToken);
    TExpToken& token = *column->FExpressionTokens;
    token.TokenType = etFIELD;
    token.TokenLiteral = field.FieldName.Str();
    token.SourceAlias.Assign(Table.AliasName().View());
    token.DataSource = &Table;
    token.Line = Line;
    token.Column = Column;
    column->FSourceTable = &Table;
    column->FAliasName.Assign(Table.AliasName().View());
    TakeFieldType(*column, field);
    added.push_back(std::move(column));
  }
  FUpdateFields.insert(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(Position),
                       std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
}

void TDataQuery::BindUpdateFields(bool AllowStar) {
  TExpressionVerifier& verifier = Verifier();
  TSourceTable* target = MasterSourceTable();
  std::size_t i = 0;
  while (i < FUpdateFields.size()) {
    TUpdateField& column = *FUpdateFields[i];
    if (column.FExpressionTokens == nullptr) {
      // The "*" the grammar puts for a missing column list stands where
      // the target is named.
      column.FExpressionTokens.reset(new TExpToken);
      column.FExpressionTokens->TokenType = etFIELD;
      column.FExpressionTokens->TokenLiteral.assign(1, '*');
      column.FExpressionTokens->FieldName.Assign("*");
      column.FExpressionTokens->Line = target->FLine;
      column.FExpressionTokens->Column = target->FColumn;
    }
    TExpToken* token = column.FExpressionTokens.get();
    std::uint16_t fieldNum = 0;
    TSourceTable* table =
        FindSourceColumn(column.FAliasName.View(), column.FFieldName.View(), fieldNum, false);
    if (column.FFieldName.View() == "*") {
      if (!AllowStar || table == nullptr) verifier.ExpectedTokenTypesError(token, {etFIELD});
      if (table != target)
        verifier.GeneralError(token,
                              "Only columns from the table being updated can be assigned a value");
      const std::int32_t line = token->Line;
      const std::int32_t place = token->Column;
      FUpdateFields.erase(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
      const std::size_t before = FUpdateFields.size();
      ExpandAllUpdateFields(*target, i, line, place);
      i += FUpdateFields.size() - before;
      continue;
    }
    if (table == nullptr || fieldNum == 0) verifier.ExpectedTokenTypesError(token, {etFIELD});
    if (table != target)
      verifier.GeneralError(token,
                            "Only columns from the table being updated can be assigned a value");
    column.FSourceTable = table;
    column.FAliasName.Assign(table->AliasName().View());
    token->SourceAlias.Assign(table->AliasName().View());
    token->DataSource = table;
    TakeFieldType(column, *table->FDataCursor->GetPhysicalFieldDefinitionByNumber(fieldNum));
    ++i;
  }

  if (FUpdateFields.size() != FUpdateValues.size() && !FUpdateFields.empty()) {
    TUpdateField& place = FUpdateFields.size() < FUpdateValues.size()
                              ? *FUpdateFields.back()
                              : *FUpdateFields[FUpdateValues.size()];
    verifier.GeneralError(place.FExpressionTokens.get(),
                          "The number of columns must match match the number of values");
  }
  if (FUpdateFields.size() != FUpdateValues.size())
    verifier.GeneralError(target->FLine, target->FColumn,
                          "The number of columns must match match the number of values");

  FHasBlobFields = false;
  FUpdatePositions.clear();
  for (const auto& column : FUpdateFields) {
    if (column->FDataType == ftBlob) FHasBlobFields = true;
    FUpdatePositions.push_back(PhysicalPosition(*target->FDataCursor, column->FFieldNum));
  }
}

void TDataQuery::VerifyUpdateValues(bool AllowUnknownTypes) {
  TExpressionVerifier& verifier = Verifier();
  const bool insertSelect = FQueryType == qtInsert && !FSubQueries.empty();
  for (std::size_t i = 0; i < FUpdateFields.size() && i < FUpdateValues.size(); ++i) {
    TExpToken* column = FUpdateFields[i]->FExpressionTokens.get();
    TExpToken* value = FUpdateValues[i]->FExpressionTokens.get();
    if (FQueryType == qtInsert && !insertSelect) {
      verifier.SetFieldCallback(0, nullptr);
      verifier.VerifyExpression(value, TVerifyOptions{false, AllowUnknownTypes});
    } else if (FQueryType == qtUpdate) {
      verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this),
                                &TDataQuery::VerifySourceFieldCallback, this);
      verifier.VerifyExpression(value, TVerifyOptions{false, AllowUnknownTypes});
    }
    verifier.VerifyDateTimeLiteral(column, value);
    verifier.VerifyDecimalLiteral(column, value, true);
    verifier.CheckArgumentTypes(column, value, AllowUnknownTypes);
  }
}

void TDataQuery::BuildInsertSelectValues() {
  TDataQuery& source = *FSubQueries.front();
  FUpdateValues.clear();
  for (const auto& pointer : source.FResultFields) {
    const TResultField& column = *pointer;
    if (column.FIsHidden) continue;
    auto value = std::make_unique<TUpdateValue>(this);
    value->FExpressionLiteral.Assign(column.FExpressionLiteral.View());
    if (source.FLiveResult && column.FIsExpression && column.FExpressionTokens != nullptr) {
      // A live result: the expression is computed again on the source row;
      // its errors stand where the select item does.
      value->FExpressionTokens.reset(CopyExpTokenTreeWithPositions(column.FExpressionTokens.get()));
      FUpdateValues.push_back(std::move(value));
      continue;
    }
    value->FExpressionTokens.reset(new TExpToken);
    if (source.FLiveResult && column.FSourceTable != nullptr) {
      // A live result's column is its source field, read from the row.
      TExpToken& token = *value->FExpressionTokens;
      const TFieldDefinition& field =
          *column.FSourceTable->FDataCursor->GetPhysicalFieldDefinitionByNumber(column.FFieldNum);
      token.TokenType = etFIELD;
      token.TokenLiteral = field.FieldName.Str();
      token.FieldName.Assign(field.FieldName.View());
      token.SourceAlias.Assign(column.FSourceTable->AliasName().View());
      token.DataSource = column.FSourceTable;
      token.FieldNumber = field.FieldNum;
      token.DataType = field.DataType;
      token.SubType = field.SubType;
      token.DataDecimals = field.DataDecimals;
      token.SetDataSize(field.DataSize);
      token.SourceObject = &source;
      if (const TExpToken* expression = column.FExpressionTokens.get()) {
        token.Line = expression->Line;
        token.Column = expression->Column;
      }
      FUpdateValues.push_back(std::move(value));
      continue;
    }
    // The result is canned: the value names its result column.
    TExpToken& token = *value->FExpressionTokens;
    token.TokenType = etFIELD;
    token.TokenLiteral = column.FResultName.Str();
    token.FieldName.Assign(column.FResultName.View());
    token.FieldNumber = column.FResultNum;
    token.DataType = column.FResultDataType;
    token.SubType = column.FResultSubType;
    token.DataDecimals = column.FResultDataDecimals;
    token.SetDataSize(column.FResultDataSize);
    token.SourceObject = &source;
    if (const TExpToken* expression = column.FExpressionTokens.get()) {
      token.Line = expression->Line;
      token.Column = expression->Column;
    }
    FUpdateValues.push_back(std::move(value));
  }
}

}  // namespace vortaq
