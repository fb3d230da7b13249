// The SQL grammar, part two: SELECT with its select list, FROM, WHERE,
// GROUP BY, HAVING, ORDER BY, its options and the chain of UNION,
// INTERSECT and EXCEPT parts, and the classification of select items that
// hold aggregates.
#include <cstring>

#include "base/engine_error.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_tree.h"
#include "library/values/rtl_errors.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql_grammar.h"

namespace vortaq {

using namespace sql_grammar;

namespace {

const TParseOptions kSelectItemOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                       pmAllowTableQualifier};
const TParseOptions kWhereOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                  pmAllowTableQualifier};
const TParseOptions kHavingOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};
const TParseOptions kQualifierOnly{pmAllowTableQualifier};

}  // namespace

// The select list's text of an item, GROUP BY and ORDER BY items: a column
// or the position of a select item.
static void CheckColumnOrPosition(TExpressionVerifier& Verifier, TExpToken* Item) {
  if (Item->TokenType == etCONST) {
    Verifier.CheckIntegerTypes(Item, false);
  } else {
    Verifier.CheckFieldConstantTokenType(Item);
  }
}

void TDataQuery::ParseSelect() {
  TExpressionParser& parser = Parser();

  if (parser.CheckToken('@')) {
    FIdentityLine = parser.CurLine();
    FIdentityColumn = parser.CurColumn();
    parser.NextToken();
    parser.ErrorIfNotSkipToken('@');
    RequireSymbol(parser, "IDENTITY");
    FIdentityOnly = true;
    if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');
    if (FParentQuery == nullptr) CheckEndOfStatement();
    return;
  }

  SkipSymbol(parser, "ALL");
  if (SkipSymbol(parser, "DISTINCT")) FDistinctResult = true;

  do {
    ParseSelectItem();
  } while (parser.SkipToken(','));
  if (FResultFields.size() == 1) {
    const TExpToken* only = FResultFields.front()->FExpressionTokens.get();
    if (only != nullptr && only->TokenType == etFIELD && only->FieldName.View() == "*" &&
        only->SourceAlias.Empty())
      FSelectAllColumns = true;
  }

  if (parser.CheckTokenSymbol("INTO")) {
    if (FParentQuery != nullptr) parser.InvalidExpressionError(false);
    parser.NextToken();
    FResultTableName.Assign(ParseTableName());
    FWantLiveResult = false;
  }

  RequireSymbol(parser, "FROM");
  const TAliasContext context = FeedsInsert() ? TAliasContext::InsertSelect : TAliasContext::Select;
  ParseTableReference(context, nullptr);
  while (parser.SkipToken(',')) {
    FJoinedResult = true;
    ParseTableReference(context, nullptr);
  }

  if (SkipSymbol(parser, "WHERE")) {
    FWhereExpressionTokens.reset(parser.ParseExpression1(kWhereOptions));
    FHasWhereExpression = true;
  }

  if (SkipSymbol(parser, "GROUP")) {
    RequireSymbol(parser, "BY");
    FGroupedResult = true;
    do {
      auto item = std::make_unique<TGroupByField>(this);
      parser.MarkExpression();
      TExpTokenTreePtr tree(parser.ParseExpression8(kQualifierOnly));
      CheckColumnOrPosition(Verifier(), tree.get());
      item->FExpressionLiteral.Assign(parser.ExpressionAsString());
      if (tree->TokenType == etFIELD) {
        item->FFieldName.Assign(tree->FieldName.View());
        item->FAliasName.Assign(tree->SourceAlias.View());
      }
      item->FExpressionTokens = std::move(tree);
      FGroupByFields.push_back(std::move(item));
    } while (parser.SkipToken(','));
  }

  if (SkipSymbol(parser, "HAVING")) {
    FHavingExpressionTokens.reset(parser.ParseExpression1(kHavingOptions));
    FHasHavingExpression = true;
    FHavingResult = true;
  }

  // A part after a set operator leaves the order to the whole chain.
  const bool afterSetOperator = FMergeType != mtNone;
  bool ordered = !afterSetOperator && ParseSelectOrderBy();
  ParseSelectOptions();
  if (FUsingParentheses) parser.ErrorIfNotSkipToken(')');

  if (!afterSetOperator && !ordered) {
    bool merged = false;
    while (AtSymbol(parser, {"UNION", "INTERSECT", "EXCEPT"})) {
      TMergeType type;
      TMergeType allType;
      if (parser.CheckTokenSymbol("UNION")) {
        type = mtUnion;
        allType = mtUnionAll;
      } else if (parser.CheckTokenSymbol("INTERSECT")) {
        type = mtIntersect;
        allType = mtIntersectAll;
      } else {
        type = mtExcept;
        allType = mtExceptAll;
      }
      parser.NextToken();
      if (SkipSymbol(parser, "ALL")) {
        type = allType;
      } else {
        SkipSymbol(parser, "DISTINCT");
      }
      // A part is a SELECT, parenthesised or not; any other statement kind
      // has no place in the chain.
      if (!parser.CheckToken('(')) parser.ErrorIfNotSymbol("SELECT");
      auto merge = std::make_unique<TDataQuery>(FQueryStatement);
      merge->SetWantLiveResult(true);
      merge->SetMergeType(type);
      TDataQuery* part = merge.get();
      AddMergeQuery(std::move(merge));
      {
        TObjectContextGuard partContext(parser, part);
        part->ParseQuery(this);
      }
      merged = true;
    }
    if (merged) {
      ordered = ParseSelectOrderBy();
      ParseSelectOptions();
    }
  }
  if (FSubSelectType == stSubSelect && !ordered) FAutoOrderedResult = true;
  if (FParentQuery == nullptr) CheckEndOfStatement();
}

bool TDataQuery::FeedsInsert() const {
  const TDataQuery* head = FMergeType != mtNone && FParentQuery != nullptr ? FParentQuery : this;
  return head->FSubSelectType == stInsertSelect;
}

void TDataQuery::ParseSelectItem() {
  TExpressionParser& parser = Parser();
  auto field = std::make_unique<TResultField>(this);
  parser.MarkExpression();
  TExpTokenTreePtr tree(parser.ParseExpression1(kSelectItemOptions));
  const std::string text = parser.ExpressionAsString();
  TExpToken* root = tree.get();
  field->FExpressionLiteral.Assign(text);
  field->FExpressionTokens = std::move(tree);
  if (root->TokenType == etFIELD) {
    field->FAliasName.Assign(root->SourceAlias.View());
    field->SetFieldName(root->FieldName.View());
  } else if (ExpTokenHasAggregates(root)) {
    if (root->TokenType == etFUNC && IsAggregateOperator(root->TokenOperator)) {
      ClassifyAggregate(*field, text);
    } else {
      field->FIsExpression = true;
      field->FIsAggregateExpression = true;
      FHasExpressions = true;
      FHasAggregateCalcs = true;
      AddAggregateColumns(root);
    }
  } else {
    field->FIsExpression = true;
    FHasExpressions = true;
  }

  if (SkipSymbol(parser, "AS") || (parser.TokenIsSymbol() && !AtSymbol(parser, {"INTO", "FROM"}))) {
    parser.MarkExpression();
    TExpTokenTreePtr name(parser.ParseExpression8(kQualifierOnly));
    Verifier().CheckFieldTokenType(name.get());
    field->FResultName.Assign(name->FieldName.View());
    field->FAutoResultName = false;
    field->FResultExpressionLiteral.Assign(parser.ExpressionAsString());
    field->FResultExpressionTokens = std::move(name);
  }
  FResultFields.push_back(std::move(field));
}

bool TDataQuery::ParseSelectOrderBy() {
  TExpressionParser& parser = Parser();
  if (!SkipSymbol(parser, "ORDER")) return false;
  RequireSymbol(parser, "BY");
  do {
    auto item = std::make_unique<TOrderByField>(this);
    parser.MarkExpression();
    TExpTokenTreePtr tree(parser.ParseExpression8(kQualifierOnly));
    CheckColumnOrPosition(Verifier(), tree.get());
    item->FExpressionLiteral.Assign(parser.ExpressionAsString());
    if (tree->TokenType == etFIELD) {
      item->FFieldName.Assign(tree->FieldName.View());
      item->FAliasName.Assign(tree->SourceAlias.View());
    }
    item->FExpressionTokens = std::move(tree);
    if (SkipSymbol(parser, "ASC") || SkipSymbol(parser, "ASCENDING")) {
      item->FDescending = false;
    } else if (SkipSymbol(parser, "DESC") || SkipSymbol(parser, "DESCENDING")) {
      item->FDescending = true;
    }
    FOrderByFields.push_back(std::move(item));
  } while (parser.SkipToken(','));
  if (SkipSymbol(parser, "NOCASE")) FOrderByCaseInsensitive = true;
  FOrderedResult = true;
  return true;
}

void TDataQuery::ParseSelectOptions() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "TOP"))
    FTopRows = static_cast<std::int32_t>(ReadInteger(parser, 0, 0x7FFFFFFF));
  if (SkipSymbol(parser, "LOCALE")) ParseLocaleOption();
  if (SkipSymbol(parser, "ENCRYPTED")) ParseEncryptedOption();
  if (SkipSymbol(parser, "NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipSymbol(parser, "JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
}

// --- Aggregates in the select list -------------------------------------------------------

void TDataQuery::AddAggregateColumns(TExpToken* Expression) {
  if (Expression == nullptr) return;
  switch (Expression->TokenType) {
    case etUNARY:
      AddAggregateColumns(Expression->LeftExpToken);
      break;
    case etBINARY:
    case etCOMPARE:
      AddAggregateColumns(Expression->LeftExpToken);
      AddAggregateColumns(Expression->RightExpToken);
      break;
    case etEXTBINARY:
      for (TExpToken* argument : Expression->ArgumentExpTokens) AddAggregateColumns(argument);
      break;
    case etFIELD:
      Verifier().GeneralError(Expression, "Invalid use of non-aggregated column in expression");
    case etFUNC:
      if (IsAggregateOperator(Expression->TokenOperator)) {
        auto hidden = std::make_unique<TResultField>(this);
        hidden->FIsHidden = true;
        hidden->FExpressionTokens.reset(CopyExpTokenTreeWithPositions(Expression));
        std::string text;
        ExpTokenToText(Expression, text);
        ClassifyAggregate(*hidden, text);
        Expression->DataSource = hidden.get();
        FHiddenResultFields.push_back(std::move(hidden));
      } else {
        for (TExpToken* argument : Expression->ArgumentExpTokens) AddAggregateColumns(argument);
      }
      break;
    default:
      break;
  }
}

void TDataQuery::ClassifyAggregate(TResultField& Column, std::string_view Text) {
  TExpToken* function = Column.FExpressionTokens.get();
  TExpToken* first = function->GetArgumentExpToken(0);
  if (first != nullptr && ExpTokenHasAggregates(first))
    Verifier().GeneralError(first, "Invalid nesting of aggregate functions");
  switch (function->TokenOperator) {
    case eoSUM:
      Column.FCalculationType = rcSum;
      break;
    case eoRUNSUM:
      Column.FCalculationType = rcRunSum;
      FHasRunSums = true;
      break;
    case eoCOUNT:
      Column.FCalculationType = rcCount;
      break;
    case eoMIN:
      Column.FCalculationType = rcMin;
      break;
    case eoMAX:
      Column.FCalculationType = rcMax;
      break;
    case eoAVG:
      Column.FCalculationType = rcAvg;
      FHasAvgs = true;
      break;
    case eoSTDDEV:
      Column.FCalculationType = rcStdDev;
      FHasStdDevs = true;
      break;
    case eoLIST: {
      Column.FCalculationType = rcList;
      TExpToken* separator = function->GetArgumentExpToken(1);
      Column.FListSeparator.Assign(separator != nullptr ? ConstantText(separator) : ",");
      break;
    }
    default:
      break;
  }
  Column.FExpressionLiteral.Assign(Text);
  if (first != nullptr && first->TokenType == etFIELD) {
    Column.FIsExpression = false;
    Column.FAliasName.Assign(first->SourceAlias.View());
    Column.SetFieldName(first->FieldName.View());
    Column.FResultName.Assign("");
  } else {
    Column.FIsExpression = true;
    FHasExpressions = true;
  }
}

std::string TDataQuery::ConstantText(TExpToken* Tree) {
  TExpressionVerifier& verifier = Verifier();
  // Evaluated once, without a record: no column may take part, and an
  // aggregate has nothing to aggregate.
  if (TExpToken* column = FindFirstFieldToken(Tree)) verifier.CheckConstantTokenType(column);
  if (ExpTokenHasAggregates(Tree))
    verifier.GeneralError(Tree, "Invalid nesting of aggregate functions");
  // What fails while the text is typed and computed (a value too large
  // for memory, an overflow) is an error of this expression.
  try {
    verifier.SetFieldCallback(0, nullptr);
    verifier.VerifyExpression(Tree, TVerifyOptions{});
    verifier.CheckTypes(Tree, ExpTypeGroups::Text, false);
    EvaluateExpToken(Tree, nullptr, 0, nullptr, FLocaleID);
  } catch (const EMathError& e) {
    verifier.GeneralError(Tree, e.what());
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() == VORTAQ_SQLPARSE) throw;
    verifier.GeneralError(Tree, GetErrorString(e.ErrorCode(), e.Names()));
  }
  if (Tree->IsNull || Tree->Value() == nullptr || Tree->DataSize() <= 0) return {};
  const auto size = static_cast<std::size_t>(Tree->DataSize());
  return std::string(Tree->ValueText(), strnlen(Tree->ValueText(), size));
}

}  // namespace vortaq
