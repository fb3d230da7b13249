// The SQL grammar, part one: choosing the statement kind from the first
// keywords, the error context, the end-of-statement check, table names,
// table references with their correlation names and joins, and the options
// shared by several statements (LOCALE, ENCRYPTED WITH, COMMIT).
//
// The grammar is a recursive descent over the tokens of the handle's
// expression parser, which also reads every expression; what each clause
// allows an expression to hold is the set of parse modifiers it passes.
// Every syntax error is the parser's or the verifier's 11949 error with the
// statement's context; nothing here catches one.
#include <algorithm>

#include "core/engine/data_engine.h"
#include "library/expression/exp_host.h"
#include "library/text/locale_compare.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"
#include "library/values/number_text.h"
#include "sql/items/source_alias_list.h"
#include "sql/statements/data_query.h"
#include "sql_grammar.h"

namespace vortaq {

using namespace sql_grammar;

namespace {

constexpr std::string_view kStatementWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, "
    "IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

const TParseOptions kJoinConditionOptions{pmAllowExtPredicates, pmAllowParameters,
                                          pmAllowTableQualifier};

}  // namespace

// --- Dispatch ----------------------------------------------------------------------------

void TDataQuery::ParseQuery(TExpQuery* CallingQuery) {
  if (FIsOpen) return;
  TExpressionParser& parser = Parser();
  FParentQuery = dynamic_cast<TDataQuery*>(CallingQuery);

  if (parser.CheckToken('(')) {
    parser.NextToken();
    parser.MarkStatement();
    FUsingParentheses = true;
    parser.ErrorIfNotSymbol("SELECT");
    FQueryType = qtSelect;
  } else {
    parser.MarkStatement();
    if (parser.CheckTokenSymbol("SELECT")) {
      FQueryType = qtSelect;
    } else if (parser.CheckTokenSymbol("INSERT")) {
      FQueryType = qtInsert;
    } else if (parser.CheckTokenSymbol("UPDATE")) {
      FQueryType = qtUpdate;
    } else if (parser.CheckTokenSymbol("DELETE")) {
      FQueryType = qtDelete;
    } else if (parser.CheckTokenSymbol("CREATE")) {
      parser.NextToken();
      if (parser.CheckTokenSymbol("TABLE")) {
        FQueryType = qtCreateTable;
      } else if (parser.CheckTokenSymbol("INDEX")) {
        FQueryType = qtCreateIndex;
      } else if (parser.CheckTokenSymbol("UNIQUE")) {
        FQueryType = qtCreateIndex;
        FUniqueIndex = true;
      } else if (parser.CheckTokenSymbol("NOCASE")) {
        FQueryType = qtCreateIndex;
        FNoCaseIndex = true;
      } else {
        parser.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE", false);
      }
    } else if (AtSymbol(parser, {"ALTER", "EMPTY", "OPTIMIZE", "EXPORT", "IMPORT", "VERIFY",
                                 "REPAIR", "UPGRADE", "RENAME"})) {
      static constexpr struct {
        std::string_view Word;
        TQueryType Kind;
      } kTableKinds[] = {
          {"ALTER", qtAlterTable},   {"EMPTY", qtEmptyTable},     {"OPTIMIZE", qtOptimizeTable},
          {"EXPORT", qtExportTable}, {"IMPORT", qtImportTable},   {"VERIFY", qtVerifyTable},
          {"REPAIR", qtRepairTable}, {"UPGRADE", qtUpgradeTable}, {"RENAME", qtRenameTable}};
      for (const auto& entry : kTableKinds)
        if (parser.CheckTokenSymbol(entry.Word)) FQueryType = entry.Kind;
      parser.NextToken();
      parser.ErrorIfNotSymbol("TABLE");
    } else if (parser.CheckTokenSymbol("DROP")) {
      parser.NextToken();
      if (parser.CheckTokenSymbol("TABLE")) {
        FQueryType = qtDropTable;
      } else if (parser.CheckTokenSymbol("INDEX")) {
        FQueryType = qtDropIndex;
      } else {
        parser.ExpectedExpressionError("TABLE or INDEX", false);
      }
    } else if (parser.CheckTokenSymbol("START")) {
      parser.NextToken();
      parser.ErrorIfNotSymbol("TRANSACTION");
      FQueryType = qtStartTransaction;
    } else if (parser.CheckTokenSymbol("ROLLBACK")) {
      FQueryType = qtRollback;
    } else if (parser.CheckTokenSymbol("COMMIT")) {
      FQueryType = qtCommit;
    } else {
      parser.ExpectedExpressionError(kStatementWords, false);
    }
  }
  parser.NextToken();

  // From here on errors name the statement by the words read so far.
  std::string context = RemoveLineBreaks(parser.StatementAsString());
  LocaleUpperCase(0, context);
  context += " SQL statement";
  parser.SetErrorContext(context);
  Verifier().ErrorContext = context;

  switch (FQueryType) {
    case qtSelect:
      ParseSelect();
      break;
    case qtInsert:
      ParseInsert();
      break;
    case qtUpdate:
      ParseUpdate();
      break;
    case qtDelete:
      ParseDelete();
      break;
    case qtCreateTable:
      ParseCreateTable();
      break;
    case qtCreateIndex:
      ParseCreateIndex();
      break;
    case qtAlterTable:
      ParseAlterTable();
      break;
    case qtStartTransaction:
      ParseStartTransaction();
      break;
    case qtRollback:
      ParseRollback();
      break;
    case qtCommit:
      ParseCommit();
      break;
    default:
      ParseTableStatement();
      break;
  }
  // A child statement read inside this one moved the statement start to
  // its own; the text kept runs from there.
  FStatementText = parser.StatementAsString();
}

void TDataQuery::CheckEndOfStatement() {
  TExpressionParser& parser = Parser();
  if (parser.SkipToken(';')) return;
  if (!parser.CheckToken(kTokenEnd)) parser.ExpectedExpressionError("end of statement", false);
}

std::string TDataQuery::ParseTableName(std::string* Written) {
  TExpressionParser& parser = Parser();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
  std::string name = parser.TokenAsString();
  if (Written != nullptr) *Written = parser.TokenLiteralString();
  parser.NextToken();
  if (parser.CheckToken('\\')) {
    parser.NextToken();
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table name", false);
    name += '\\';
    name += parser.TokenAsString();
    if (Written != nullptr) *Written += "\\" + parser.TokenLiteralString();
    parser.NextToken();
  }
  return name;
}

bool TDataQuery::TAliasOrder::operator()(const std::string& A, const std::string& B) const {
  return CompareSourceAliasNames(A, B) < 0;
}

// --- Table references -----------------------------------------------------------------------

bool TDataQuery::EndsAlias(TAliasContext Context) const {
  const TExpressionParser& parser = Parser();
  switch (Context) {
    case TAliasContext::Select:
    case TAliasContext::InsertSelect:
      if (Context == TAliasContext::InsertSelect && parser.CheckTokenSymbol("COMMIT")) return true;
      return AtSymbol(parser, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE",
                               "ORDER", "GROUP", "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE",
                               "NOJOINOPTIMIZE", "UNION", "INTERSECT", "EXCEPT"});
    case TAliasContext::UpdateFrom:
    case TAliasContext::Delete:
      return AtSymbol(parser, {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE",
                               "COMMIT", "NOJOINOPTIMIZE"});
    case TAliasContext::Insert:
      return AtSymbol(parser, {"EXCLUSIVE", "VALUES", "SELECT"});
    case TAliasContext::Update:
      return AtSymbol(parser, {"EXCLUSIVE", "SET"});
    case TAliasContext::Join:
      return AtSymbol(parser, {"EXCLUSIVE", "ON"});
  }
  return true;
}

std::string TDataQuery::ParseAlias(TAliasContext Context) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "AS")) {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name", false);
  } else if (!parser.TokenIsSymbol() || EndsAlias(Context)) {
    return {};
  }
  std::string alias = parser.TokenAsString();
  parser.NextToken();
  return alias;
}

TSourceTable* TDataQuery::ParseSourceTable(TAliasContext Context) {
  TExpressionParser& parser = Parser();
  auto table = std::make_unique<TSourceTable>(this);
  table->FOutputOrder =
      static_cast<std::uint16_t>(std::min<std::size_t>(FSourceTables.size() + 1, 0xFFFF));
  table->FLine = parser.CurLine();
  table->FColumn = parser.CurColumn();
  table->SetTableName(ParseTableName());
  const std::string alias = ParseAlias(Context);
  if (!alias.empty()) table->SetAliasName(alias);
  if (SkipSymbol(parser, "EXCLUSIVE")) table->FExclusive = true;
  const auto [other, added] = FSourceAliases.try_emplace(table->AliasName().Str(), table.get());
  if (!added)
    Verifier().GeneralError(
        other->second->FLine, other->second->FColumn,
        "Duplicate table or table correlation name " + table->AliasName().Str());
  FSourceTables.push_back(std::move(table));
  return FSourceTables.back().get();
}

void TDataQuery::ParseTableReference(TAliasContext Context, TSourceTable* UpdateTarget) {
  TExpressionParser& parser = Parser();
  std::size_t open = 0;
  while (parser.SkipToken('(')) ++open;

  // The joins that follow are kept by the statement; which table they start
  // from is settled when the joins are built.
  if (UpdateTarget == nullptr) {
    ParseSourceTable(Context);
  } else {
    // UPDATE t ... FROM t: the first reference names the target again and
    // adds no table.
    const std::int32_t line = parser.CurLine();
    const std::int32_t column = parser.CurColumn();
    std::string written;
    const std::string name = ParseTableName(&written);
    if (AnsiCompareShortText(ExtractTableName(SlashesToBackslashes(name), ExpDataExtension()),
                             UpdateTarget->TableName().View()) != 0)
      Verifier().GeneralError(line, column,
                              "Expected UPDATE table name but instead found " + written);
    if (parser.CheckTokenSymbol("AS") || (parser.TokenIsSymbol() && !EndsAlias(Context))) {
      SkipSymbol(parser, "AS");
      if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("table correlation name", false);
      if (CompareSourceAliasNames(parser.TokenAsString(), UpdateTarget->AliasName().View()) != 0)
        parser.ExpectedExpressionError("UPDATE table correlation name", false);
      parser.NextToken();
    }
    if (SkipSymbol(parser, "EXCLUSIVE")) UpdateTarget->FExclusive = true;
  }

  for (;;) {
    TJoinType type;
    if (SkipSymbol(parser, "JOIN")) {
      type = jtInner;
    } else if (SkipSymbol(parser, "INNER")) {
      RequireSymbol(parser, "JOIN");
      type = jtInner;
    } else if (SkipSymbol(parser, "LEFT")) {
      SkipSymbol(parser, "OUTER");
      RequireSymbol(parser, "JOIN");
      type = jtLeftOuter;
    } else if (SkipSymbol(parser, "RIGHT")) {
      SkipSymbol(parser, "OUTER");
      RequireSymbol(parser, "JOIN");
      type = jtRightOuter;
    } else {
      break;
    }
    FJoinedResult = true;
    TSourceTable* target = ParseSourceTable(TAliasContext::Join);
    RequireSymbol(parser, "ON");
    TExpTokenTreePtr condition(parser.ParseExpression1(kJoinConditionOptions));
    FJoinExpressions.push_back(std::make_unique<TJoinExpression>(this, type, nullptr, target));
    FJoinExpressions.back()->FJoinTokens = std::move(condition);
    while (open > 0 && parser.SkipToken(')')) --open;
  }
  if (parser.CheckTokenSymbol("FULL")) parser.InvalidExpressionError(false);
  for (; open > 0; --open) parser.ErrorIfNotSkipToken(')');
}

// --- Shared options -------------------------------------------------------------------------

void TDataQuery::ParseLocaleOption() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "CODE")) {
    std::int64_t code = 0;
    if (!parser.CheckToken(kTokenInteger) || !TryStrToInt64(parser.TokenAsString(), code) ||
        code < 0 || code > 0xFFFFFFFF || !TDataEngine::IsValidLocale(static_cast<TLocaleID>(code)))
      parser.ExpectedExpressionError("locale code", false);
    FLocaleID = static_cast<std::uint32_t>(code);
  } else {
    TDataEngine& engine = *GetDataEngine();
    if (!parser.TokenIsSymbol() || !engine.IsValidLocaleConstant(parser.TokenAsString()))
      parser.ExpectedExpressionError("locale constant", false);
    FLocaleID = engine.ConvertLocaleConstantToID(parser.TokenAsString());
  }
  FLocaleIDSet = true;
  parser.NextToken();
}

void TDataQuery::ParseEncryptedOption() {
  TExpressionParser& parser = Parser();
  RequireSymbol(parser, "WITH");
  if (!parser.TokenIsString()) parser.ExpectedExpressionError("String", false);
  FEncryptionPassword.Assign(parser.TokenAsString());
  FEncrypted = !FEncryptionPassword.Empty();
  FEncryptedSet = true;
  parser.NextToken();
}

void TDataQuery::ParseCommitOptions() {
  TExpressionParser& parser = Parser();
  if (!SkipSymbol(parser, "COMMIT")) return;
  if (SkipSymbol(parser, "INTERVAL")) {
    FCommitInterval = static_cast<std::int32_t>(ReadInteger(parser, 0, 0x7FFFFFFF));
    FCommitIntervalSet = true;
    if (SkipSymbol(parser, "FLUSH")) FCommitFlush = true;
  } else if (SkipSymbol(parser, "FLUSH")) {
    FCommitFlush = true;
  } else {
    parser.ExpectedExpressionError("INTERVAL and/or FLUSH", false);
  }
}

}  // namespace vortaq
