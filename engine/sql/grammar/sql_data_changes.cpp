// The SQL grammar, part three: INSERT, UPDATE and DELETE.
#include "library/expression/exp_tree.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql_grammar.h"

namespace vortaq {

using namespace sql_grammar;

namespace {

// "*" passes here; binding takes it for every column in INSERT and refuses
// it in UPDATE.
const TParseOptions kQualifierOnly{pmAllowTableQualifier, pmAllowAllFields};
const TParseOptions kInsertValueOptions{pmAllowExtPredicates, pmAllowParameters};
const TParseOptions kUpdateValueOptions{pmAllowExtPredicates, pmAllowParameters,
                                        pmAllowTableQualifier};
const TParseOptions kWhereOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                  pmAllowTableQualifier};

}  // namespace

// A target column of INSERT or of an UPDATE assignment: a column name,
// qualified or not.
TUpdateField& TDataQuery::ParseUpdateColumn() {
  TExpressionParser& parser = Parser();
  auto field = std::make_unique<TUpdateField>(this);
  parser.MarkExpression();
  TExpTokenTreePtr column(parser.ParseExpression8(kQualifierOnly));
  Verifier().CheckFieldTokenType(column.get());
  field->FFieldName.Assign(column->FieldName.View());
  field->FAliasName.Assign(column->SourceAlias.View());
  field->FExpressionLiteral.Assign(parser.ExpressionAsString());
  field->FExpressionTokens = std::move(column);
  FUpdateFields.push_back(std::move(field));
  return *FUpdateFields.back();
}

void TDataQuery::ParseUpdateValue(TParseOptions Options) {
  TExpressionParser& parser = Parser();
  auto value = std::make_unique<TUpdateValue>(this);
  parser.MarkExpression();
  value->FExpressionTokens.reset(parser.ParseExpression1(Options));
  value->FExpressionLiteral.Assign(parser.ExpressionAsString());
  FUpdateValues.push_back(std::move(value));
}

void TDataQuery::ParseInsert() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  RequireSymbol(parser, "INTO");
  ParseSourceTable(TAliasContext::Insert);

  // Without a column list one target "*" stands for every column in table
  // order; so it does before a parenthesised SELECT.
  bool parenthesisedSelect = false;
  if (parser.SkipToken('(')) {
    if (parser.CheckTokenSymbol("SELECT")) {
      parenthesisedSelect = true;
    } else {
      do {
        ParseUpdateColumn();
      } while (parser.SkipToken(','));
      parser.ErrorIfNotSkipToken(')');
    }
  }
  if (FUpdateFields.empty()) {
    auto all = std::make_unique<TUpdateField>(this);
    all->FFieldName.Assign("*");
    FUpdateFields.push_back(std::move(all));
  }

  if (!parenthesisedSelect && SkipSymbol(parser, "VALUES")) {
    parser.ErrorIfNotSkipToken('(');
    do {
      ParseUpdateValue(kInsertValueOptions);
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  } else if (parser.CheckTokenSymbol("SELECT")) {
    auto* source = static_cast<TDataQuery*>(FQueryStatement->CreateQuery());
    source->SetSubSelectType(stInsertSelect);
    source->SetWantLiveResult(true);
    AddSubQuery(source);
    TObjectContextGuard context(parser, source);
    source->ParseQuery(this);
  } else {
    parser.ExpectedExpressionError("VALUES or SELECT", false);
  }
  if (parenthesisedSelect) parser.ErrorIfNotSkipToken(')');

  ParseCommitOptions();
  CheckEndOfStatement();
}

void TDataQuery::ParseUpdate() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  TSourceTable* target = ParseSourceTable(TAliasContext::Update);

  RequireSymbol(parser, "SET");
  do {
    ParseUpdateColumn();
    parser.ErrorIfNotSkipToken('=');
    ParseUpdateValue(kUpdateValueOptions);
  } while (parser.SkipToken(','));

  if (SkipSymbol(parser, "FROM")) {
    ParseTableReference(TAliasContext::UpdateFrom, target);
    while (parser.SkipToken(',')) {
      FJoinedResult = true;
      ParseTableReference(TAliasContext::UpdateFrom, nullptr);
    }
  }

  if (SkipSymbol(parser, "WHERE")) {
    FWhereExpressionTokens.reset(parser.ParseExpression1(kWhereOptions));
    FHasWhereExpression = true;
  }
  ParseCommitOptions();
  if (SkipSymbol(parser, "NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipSymbol(parser, "JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
  CheckEndOfStatement();
}

void TDataQuery::ParseDelete() {
  TExpressionParser& parser = Parser();
  FWantLiveResult = true;
  RequireSymbol(parser, "FROM");
  ParseTableReference(TAliasContext::Delete, nullptr);
  while (parser.SkipToken(',')) {
    FJoinedResult = true;
    ParseTableReference(TAliasContext::Delete, nullptr);
  }

  if (SkipSymbol(parser, "WHERE")) {
    FWhereExpressionTokens.reset(parser.ParseExpression1(kWhereOptions));
    FHasWhereExpression = true;
  }
  ParseCommitOptions();
  if (SkipSymbol(parser, "NOJOINOPTIMIZE")) FNoJoinOptimizations = true;
  if (SkipSymbol(parser, "JOINOPTIMIZECOSTS")) FJoinOptimizeCosts = true;
  CheckEndOfStatement();
}

}  // namespace vortaq
