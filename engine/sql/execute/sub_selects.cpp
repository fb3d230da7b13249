// IN sub-selects: `x IN (SELECT c FROM t)` and NOT IN.
//
// The sub-select is prepared and run before its outer statement; its
// result is a live table cursor or a canned result table (always canned
// under an UPDATE or DELETE of a table it reads, so that it shows that
// table as it stood before the statement). Each time the outer statement
// tests the IN for a row, the sub-select's result is filtered on its
// column being equal to the outer value, and the evaluator counts the rows
// left (more than 0: IN holds; 0: NOT IN holds). The filter is built once
// per run and only re-bound for every later row: its constant keeps the
// outer expression it came from, which ResetFilter evaluates again. A
// reference to the outer statement's columns inside the sub-select is not
// resolved (correlated sub-selects are not supported).
#include <memory>
#include <string>

#include "cursor/cursor/data_cursor.h"
#include "cursor/filters/filter.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_tree.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"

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

// A copy of Node alone, without operands or arguments.
TExpToken* CopyNode(const TExpToken& Node) {
  auto* copy = new TExpToken;
  copy->Copy(Node);
  copy->LeftExpToken = nullptr;
  copy->RightExpToken = nullptr;
  copy->UpperExpToken = nullptr;
  copy->ArgumentExpTokens.clear();
  return copy;
}

// The result cursor of a statement as the expression evaluator sees it:
// the rows its range and filters leave.
class TResultCursorServices final : public TExpCursorServices {
 public:
  explicit TResultCursorServices(TDataCursor*& Cursor) : FCursor(Cursor) {}
  bool TextSearch(const TTextSearchRequest& /*Request*/) override { return false; }
  std::int32_t TextOccurs(const TTextSearchRequest& /*Request*/) override { return 0; }
  std::int32_t GetLastAutoIncID() override {
    return FCursor != nullptr ? FCursor->LastAutoIncID() : -1;
  }
  std::int32_t GetRecordCount() override {
    return FCursor != nullptr ? FCursor->GetRecordCount() : 0;
  }
  std::string CursorTableName() const override {
    return FCursor != nullptr ? FCursor->TableName() : std::string();
  }

 private:
  TDataCursor*& FCursor;
};

}  // namespace

TExpCursorServices* TDataQuery::ResultTable() {
  if (FResultTable == nullptr) return nullptr;
  if (FResultServices == nullptr)
    FResultServices = std::make_unique<TResultCursorServices>(FResultTable);
  return FResultServices.get();
}

bool TDataQuery::VerifyConditionFieldCallback(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* owner = dynamic_cast<TDataQuery*>(FieldToken->SourceObject);
  auto* client = reinterpret_cast<TDataQuery*>(ClientData);
  if (owner == nullptr || owner == client || owner->FSubSelectType != stSubSelect)
    return VerifySourceFieldCallback(ClientData, FieldToken);
  // The column of another statement's IN sub-select: its first result
  // column, read from its live table or from its result table.
  if (owner->FResultFields.empty()) return false;
  const TResultField& first = *owner->FResultFields.front();
  if (owner->FLiveResult) {
    FieldToken->FieldName.Assign(first.FieldName().View());
    FieldToken->SourceAlias.Assign(first.FAliasName.View());
    return VerifySourceFieldCallback(ClientData, FieldToken);
  }
  if (owner->FResultTable == nullptr) return false;
  const TFieldDefinition* field =
      owner->FResultTable->GetPhysicalFieldDefinitionByNumber(first.FResultNum);
  if (field == nullptr) return false;
  FieldToken->DataSource = nullptr;
  FieldToken->SourceAlias.Assign(first.FAliasName.View());
  FieldToken->FieldNumber = first.FResultNum;
  FieldToken->FieldName.Assign(first.FResultName.View());
  FieldToken->DataType = field->DataType;
  FieldToken->SubType = field->SubType;
  FieldToken->SetDataSize(field->DataSize);
  FieldToken->DataDecimals = field->DataDecimals;
  return true;
}

TExpToken* TDataQuery::RewriteSubSelectCondition(TExpToken* Token, std::intptr_t ClientData,
                                                 std::uint32_t LocaleID,
                                                 pEvaluateFieldCallback FieldCallback) {
  if (Token == nullptr) return nullptr;
  auto rewrite = [&](TExpToken* Node) {
    return RewriteSubSelectCondition(Node, ClientData, LocaleID, FieldCallback);
  };
  // The constant of Outer (evaluated now, for the current outer row) in
  // Column's type; it keeps Outer for the re-binding of later rows.
  auto constantFor = [&](TExpToken& Outer, const TExpToken& Column) {
    TExpToken* constant =
        CreateConstExpToken(Column, Outer, nullptr, ClientData, FieldCallback, LocaleID);
    constant->ParamExpToken = &Outer;
    return constant;
  };
  auto caseInsensitive = [](const TExpToken* Outer, const TExpToken* Column) {
    return IsCaseFunctionOfField(Outer) && IsCaseFunctionToken(Column) &&
           Outer->TokenOperator == Column->TokenOperator;
  };
  TExpToken* copy = nullptr;
  try {
    if (Token->TokenType == etEXTBINARY &&
        (Token->TokenOperator == eoSUBIN || Token->TokenOperator == eoNOTSUBIN)) {
      TExpToken* outer = Token->GetArgumentExpToken(0);
      TExpToken* column = Token->GetArgumentExpToken(1);
      if (outer == nullptr || column == nullptr)
        ExecuteError("Internal error: an IN sub-query without its operands");
      copy = new TExpToken;
      copy->TokenType = etBINARY;
      copy->TokenOperator = eoEQ;
      copy->DataType = ftBoolean;
      copy->LeftExpToken = CopyNode(*column);
      copy->LeftExpToken->UpperExpToken = copy;
      copy->RightExpToken = constantFor(*outer, *column);
      copy->RightExpToken->UpperExpToken = copy;
      copy->CaseInsensitive = caseInsensitive(outer, column);
      return copy;
    }
    copy = CopyNode(*Token);
    switch (Token->TokenType) {
      case etUNARY:
        copy->LeftExpToken = rewrite(Token->LeftExpToken);
        break;
      case etBINARY:
      case etCOMPARE:
        if (IsComparison(Token->TokenOperator) && Token->LeftExpToken != nullptr &&
            Token->RightExpToken != nullptr) {
          copy->LeftExpToken = rewrite(Token->RightExpToken);
          copy->RightExpToken = constantFor(*Token->LeftExpToken, *Token->RightExpToken);
          copy->CaseInsensitive = caseInsensitive(Token->LeftExpToken, Token->RightExpToken);
        } else {
          copy->LeftExpToken = rewrite(Token->LeftExpToken);
          copy->RightExpToken = rewrite(Token->RightExpToken);
        }
        break;
      case etFUNC:
        for (TExpToken* argument : Token->ArgumentExpTokens) {
          TExpToken* next = nullptr;
          if (argument != nullptr && ExpTokenHasFields(argument)) {
            next = rewrite(argument);
          } else if (argument != nullptr) {
            next = CreateConstExpToken(*argument, *argument, nullptr, ClientData, FieldCallback,
                                       LocaleID);
          }
          copy->ArgumentExpTokens.push_back(next);
        }
        break;
      default:
        break;
    }
    if (copy->LeftExpToken != nullptr) copy->LeftExpToken->UpperExpToken = copy;
    if (copy->RightExpToken != nullptr) copy->RightExpToken->UpperExpToken = copy;
    for (TExpToken* argument : copy->ArgumentExpTokens)
      if (argument != nullptr) argument->UpperExpToken = copy;
    return copy;
  } catch (...) {
    FreeExpTokenTree(copy);
    throw;
  }
}

void TDataQuery::BuildSubSelectFilter(TExpToken* InToken) {
  if (FResultTable == nullptr)
    ExecuteError("Internal error: the result of a sub-query is not available");
  TDataCursor& result = *FResultTable;
  const auto client = reinterpret_cast<std::intptr_t>(this);
  if (FSubSelectFilterHandle != nullptr) {
    result.ResetFilter(static_cast<TFilter*>(FSubSelectFilterHandle), nullptr, client,
                       &TDataQuery::EvaluateSourceFieldCallback, FLocaleID);
    return;
  }
  TExpToken* tree = RewriteSubSelectCondition(InToken, client, FLocaleID,
                                              &TDataQuery::EvaluateSourceFieldCallback);
  TAddFilterOptions options;
  options.FreeTokens = true;
  options.UseExisting = true;
  options.CalculateCosts = true;
  TFilter* handle = nullptr;
  try {
    result.AddFilter(0, nullptr, tree, nullptr, options, handle);
  } catch (...) {
    if (handle == nullptr) FreeExpTokenTree(tree);
    throw;
  }
  FSubSelectFilterHandle = handle;
  if (GeneratePlan()) {
    std::string text;
    ExpTokenToText(InToken, text);
    AddPlanLine("Sub-Query Execution");
    AddPlanLine(std::string(19, '-'));
    AddPlanLine("");
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(text);
    AddPlanLine("");
    const TExpToken* tokens = handle->FilterTokens();
    AddPlanLine(std::string(handle->Rewritten() ? "has been rewritten and is " : "is ") +
                OptimizeLevelToStr(handle->OptimizeLevel()) + " and is estimated to cost " +
                std::to_string(tokens != nullptr ? tokens->OptimizeCost : 0) +
                " bytes per candidate row");
    AddPlanLine("");
  }
  result.ActivateFilter(handle);
}

}  // namespace vortaq
