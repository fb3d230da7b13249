// The SQL grammar, part four: the table statements (CREATE TABLE, ALTER
// TABLE, CREATE INDEX and the maintenance statements) with their column,
// index, table and file options, and the transaction statements.
//
// Options come in a fixed order: an option written out of its place ends
// the options, and whatever the statement requires next then fails.
#include "library/expression/exp_tree.h"
#include "library/text/text_routines.h"
#include "sql/statements/data_query.h"
#include "sql_grammar.h"

namespace vortaq {

using namespace sql_grammar;

namespace {

// Words that end the column definitions of CREATE TABLE.
bool AtCreateTableClause(const TExpressionParser& Parser) {
  return AtSymbol(Parser, {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION",
                           "BLOB", "LOCALE", "ENCRYPTED", "USER"});
}

bool AtConstraint(const TExpressionParser& Parser) {
  return AtSymbol(Parser, {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"});
}

// What may follow a redefined column instead of its new name.
bool AtRedefineFollower(const TExpressionParser& Parser) {
  return AtSymbol(Parser, {"AT",        "DESCRIPTION", "NOT",     "NULLABLE", "DEFAULT",  "MIN",
                           "MINIMUM",   "MAX",         "MAXIMUM", "CHARCASE", "COMPRESS", "TEXT",
                           "STOP",      "SPACE",       "INCLUDE", "INDEX",    "BLOB",     "LOCALE",
                           "ENCRYPTED", "USER",        "LAST",    "NOBACKUP"}) ||
         Parser.CheckToken(';') || Parser.CheckToken(',') || Parser.CheckToken(kTokenEnd);
}

}  // namespace

// --- Pieces ------------------------------------------------------------------------------

bool TDataQuery::ParseIfExists() {
  TExpressionParser& parser = Parser();
  if (!SkipSymbol(parser, "IF")) return false;
  RequireSymbol(parser, "EXISTS");
  return true;
}

bool TDataQuery::ParseIfNotExists() {
  TExpressionParser& parser = Parser();
  if (!SkipSymbol(parser, "IF")) return false;
  RequireSymbol(parser, "NOT");
  RequireSymbol(parser, "EXISTS");
  return true;
}

TCreateIndex& TDataQuery::NewCreateIndex() {
  auto index = std::make_unique<TCreateIndex>(this);
  index->FLine = Parser().CurLine();
  index->FColumn = Parser().CurColumn();
  FCreateIndexes.push_back(std::move(index));
  return *FCreateIndexes.back();
}

// Takes the data type at the current token into Token and Field; false,
// reading nothing, when no type name stands there and none is required.
static bool ReadColumnType(TExpressionParser& Parser, TExpressionVerifier& Verifier,
                           TExpToken* Token, TCreateField& Field, bool Required) {
  if (!Parser.ParseDataTypeExpression(Token, {}, !Required)) return false;
  Verifier.VerifyDataTypeToken(Token);
  Field.FDataType = Token->DataType;
  Field.FSubType = Token->SubType;
  switch (Token->DataType) {
    case ftString:
      Field.FLength = static_cast<std::uint16_t>(Token->DataSize() - 1);
      break;
    case ftBCD:
      Field.FDecimals = Token->DataDecimals;
      break;
    case ftBytes:
    case ftVarBytes:
      Field.FLength = static_cast<std::uint16_t>(Token->DataSize());
      break;
    default:
      break;
  }
  return true;
}

void TDataQuery::ParseColumnDefinition(TCreateField& Field, bool TypeRequired) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr name = ParseColumnName(parser, Verifier());
  Field.FFieldName.Assign(name->FieldName.View());
  Field.FExpressionLiteral.Assign(parser.ExpressionAsString());
  ReadColumnType(parser, Verifier(), name.get(), Field, TypeRequired);
  Field.FExpressionTokens = std::move(name);
}

// A DEFAULT, MINIMUM or MAXIMUM value, kept as text.
std::string TDataQuery::ParseValueText(std::string_view Expected) {
  TExpressionParser& parser = Parser();
  std::string text;
  if (AtSymbol(parser, {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_GUID", "TRUE",
                        "FALSE"}) ||
      parser.CheckToken(kTokenString) || parser.CheckToken(kTokenInteger) ||
      parser.CheckToken(kTokenNumber)) {
    text = parser.TokenAsString();
  } else if (parser.CheckToken('-') || parser.CheckToken('+')) {
    text = parser.TokenAsString();
    parser.NextToken();
    text += parser.TokenAsString();
  } else {
    parser.ExpectedExpressionError(Expected, false);
  }
  parser.NextToken();
  return text;
}

void TDataQuery::ParseColumnOptions(TCreateField& Field) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "DESCRIPTION")) {
    Field.FDescription.Assign(parser.TokenAsString());
    Field.FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol(parser, "NOT")) {
    RequireSymbol(parser, "NULL");
    Field.FRequired = true;
    Field.FRequiredSet = true;
  } else if (SkipSymbol(parser, "NULLABLE")) {
    Field.FRequired = false;
    Field.FRequiredSet = true;
  }
  if (AtSymbol(parser, {"PRIMARY", "UNIQUE"})) {
    TCreateIndex& index = NewCreateIndex();
    if (SkipSymbol(parser, "PRIMARY")) {
      RequireSymbol(parser, "KEY");
    } else {
      parser.NextToken();
      index.FUnique = true;
      index.FIndexName.Assign(Field.FFieldName.View());
    }
    auto column = std::make_unique<TCreateIndexField>(this);
    column->FFieldName.Assign(Field.FFieldName.View());
    column->FExpressionLiteral.Assign(Field.FExpressionLiteral.View());
    if (Field.FExpressionTokens != nullptr)
      column->FExpressionTokens.reset(CopyExpTokenTreeWithPositions(Field.FExpressionTokens.get()));
    index.FFieldsList.push_back(std::move(column));
  }
  if (SkipSymbol(parser, "DEFAULT")) {
    Field.FDefaultValue.Assign(ParseValueText("default expression"));
    Field.FDefaultValueSet = true;
  }
  if (SkipSymbol(parser, "MIN") || SkipSymbol(parser, "MINIMUM")) {
    Field.FMinimumValue.Assign(ParseValueText("minimum expression"));
    Field.FMinimumValueSet = true;
  }
  if (SkipSymbol(parser, "MAX") || SkipSymbol(parser, "MAXIMUM")) {
    Field.FMaximumValue.Assign(ParseValueText("maximum expression"));
    Field.FMaximumValueSet = true;
  }
  if (SkipSymbol(parser, "CHARCASE")) {
    if (SkipSymbol(parser, "UPPER")) {
      Field.FCharCase = 2;
    } else if (SkipSymbol(parser, "LOWER")) {
      Field.FCharCase = 1;
    } else if (SkipSymbol(parser, "NOCHANGE")) {
      Field.FCharCase = 0;
    } else {
      parser.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE", false);
    }
    Field.FCharCaseSet = true;
  }
  if (SkipSymbol(parser, "COMPRESS")) {
    Field.FCompression = static_cast<std::uint8_t>(ReadInteger(parser, 0, 255));
    Field.FCompressionSet = true;
  }
}

void TDataQuery::ParseIndexColumns(TCreateIndex& Index) {
  TExpressionParser& parser = Parser();
  parser.ErrorIfNotSkipToken('(');
  do {
    auto column = std::make_unique<TCreateIndexField>(this);
    parser.MarkExpression();
    TExpTokenTreePtr name = ParseColumnName(parser, Verifier());
    column->FFieldName.Assign(name->FieldName.View());
    column->FExpressionLiteral.Assign(parser.ExpressionAsString());
    column->FExpressionTokens = std::move(name);
    if (SkipSymbol(parser, "ASC") || SkipSymbol(parser, "ASCENDING")) {
      column->FDescending = false;
    } else if (SkipSymbol(parser, "DESC") || SkipSymbol(parser, "DESCENDING")) {
      column->FDescending = true;
    }
    Index.FFieldsList.push_back(std::move(column));
  } while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

void TDataQuery::ParseIndexOptions(TCreateIndex& Index) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "COMPRESS")) {
    if (SkipSymbol(parser, "FULL")) {
      Index.FCompressionLevel = 3;
    } else if (SkipSymbol(parser, "DUPBYTE")) {
      Index.FCompressionLevel = 1;
    } else if (SkipSymbol(parser, "TRAILBYTE")) {
      Index.FCompressionLevel = 2;
    } else if (SkipSymbol(parser, "NONE")) {
      Index.FCompressionLevel = 0;
    } else {
      parser.ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE", false);
    }
  }
  if (SkipSymbol(parser, "NOKEYSTATS")) Index.FNoKeyStats = true;
}

void TDataQuery::ParsePrimaryKeyConstraint(TCreateIndex& Index) {
  TExpressionParser& parser = Parser();
  // The constraint's name is read and not kept.
  if (SkipSymbol(parser, "CONSTRAINT")) ParseColumnName(parser, Verifier());
  if (SkipSymbol(parser, "UNIQUE")) Index.FUnique = true;
  if (SkipSymbol(parser, "NOCASE")) Index.FCaseInsensitive = true;
  RequireSymbol(parser, "PRIMARY");
  RequireSymbol(parser, "KEY");
  ParseIndexColumns(Index);
  ParseIndexOptions(Index);
}

void TDataQuery::ParseTableOptions(bool AllowNoBackup) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "TEXT")) {
    RequireSymbol(parser, "INDEX");
    auto index = std::make_unique<TCreateIndex>(this);
    index->FTextIndex = true;
    index->FLine = parser.CurLine();
    index->FColumn = parser.CurColumn();
    parser.ErrorIfNotSkipToken('(');
    if (!parser.CheckToken(')')) {
      do {
        auto column = std::make_unique<TCreateIndexField>(this);
        parser.MarkExpression();
        TExpTokenTreePtr name = ParseColumnName(parser, Verifier());
        column->FFieldName.Assign(name->FieldName.View());
        column->FExpressionLiteral.Assign(parser.ExpressionAsString());
        column->FExpressionTokens = std::move(name);
        index->FFieldsList.push_back(std::move(column));
      } while (parser.SkipToken(','));
    }
    parser.ErrorIfNotSkipToken(')');
    FCreateTextIndex = std::move(index);

    // The word lists are constant texts, computed now.
    auto constantText = [&] {
      TExpTokenTreePtr tree(parser.ParseExpression5({}));
      return ConstantText(tree.get());
    };
    if (SkipSymbol(parser, "STOP")) {
      RequireSymbol(parser, "WORDS");
      std::vector<std::string> words;
      SplitStringToList(constantText(), " ", words);
      FStopWords.clear();
      for (std::string& word : words)
        if (!word.empty()) FStopWords.push_back(std::move(word));
      FStopWordsSet = true;
    }
    if (SkipSymbol(parser, "SPACE")) {
      RequireSymbol(parser, "CHARS");
      FSpaceChars = StrToCharSet(constantText());
      FSpaceCharsSet = true;
    }
    if (SkipSymbol(parser, "INCLUDE")) {
      RequireSymbol(parser, "CHARS");
      FIncludeChars = StrToCharSet(constantText());
      FIncludeCharsSet = true;
    }
  }
  if (SkipSymbol(parser, "DESCRIPTION")) {
    FDescription.Assign(parser.TokenAsString());
    FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol(parser, "INDEX")) {
    RequireSymbol(parser, "PAGE");
    RequireSymbol(parser, "SIZE");
    FIndexPageSize = static_cast<std::int32_t>(ReadInteger(parser, 0, 0x7FFFFFFF));
    FIndexPageSizeSet = true;
  }
  if (SkipSymbol(parser, "BLOB")) {
    RequireSymbol(parser, "BLOCK");
    RequireSymbol(parser, "SIZE");
    FBlobBlockSize = static_cast<std::int32_t>(ReadInteger(parser, 0, 0x7FFFFFFF));
    FBlobBlockSizeSet = true;
  }
  if (SkipSymbol(parser, "LOCALE")) ParseLocaleOption();
  if (SkipSymbol(parser, "ENCRYPTED")) ParseEncryptedOption();
  // USER MAJOR VERSION and USER MINOR VERSION, once each.
  for (int i = 0; i < 2 && SkipSymbol(parser, "USER"); ++i) {
    if (SkipSymbol(parser, "MAJOR")) {
      RequireSymbol(parser, "VERSION");
      FUserMajorVersion = static_cast<std::uint16_t>(ReadInteger(parser, 0, 0xFFFF));
      FUserMajorVersionSet = true;
    } else if (SkipSymbol(parser, "MINOR")) {
      RequireSymbol(parser, "VERSION");
      FUserMinorVersion = static_cast<std::uint16_t>(ReadInteger(parser, 0, 0xFFFF));
      FUserMinorVersionSet = true;
    } else {
      parser.ExpectedExpressionError("MAJOR or MINOR", false);
    }
  }
  if (SkipSymbol(parser, "LAST")) {
    RequireSymbol(parser, "AUTOINC");
    FLastAutoInc = static_cast<std::int32_t>(ReadInteger(parser, 0, 0x7FFFFFFF));
    FStructureAltered = true;
  }
  if (AllowNoBackup && SkipSymbol(parser, "NOBACKUP")) FNoBackups = true;
}

void TDataQuery::ParseFileOptions() {
  TExpressionParser& parser = Parser();
  // A one-character string constant: its first character.
  auto oneCharacter = [&] {
    TExpTokenTreePtr constant(parser.ParseExpression8({}));
    Verifier().CheckConstantTokenType(constant.get());
    Verifier().CheckTypes(constant.get(), ExpTypeGroups::Text, false);
    return constant->Value() != nullptr && constant->DataSize() > 0 ? constant->ValueText()[0]
                                                                    : '\0';
  };
  FDelimiter = ',';
  if (SkipSymbol(parser, "DELIMITER")) FDelimiter = oneCharacter();
  if (SkipSymbol(parser, "WITH")) {
    RequireSymbol(parser, "HEADERS");
    FHeaders = true;
  }
  if (SkipSymbol(parser, "COLUMNS")) {
    parser.ErrorIfNotSkipToken('(');
    FFields = std::make_unique<std::vector<std::string>>();
    do {
      if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("column name", false);
      FFields->push_back(parser.TokenAsString());
      parser.NextToken();
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  }
  if (SkipSymbol(parser, "DATE")) {
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("date format string", false);
    FDateFormat.Assign(parser.TokenAsString());
    parser.NextToken();
  }
  if (SkipSymbol(parser, "TIME")) {
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("time format string", false);
    FTimeFormat.Assign(parser.TokenAsString());
    parser.NextToken();
  }
  if (SkipSymbol(parser, "DECIMAL")) FDecSeparator = oneCharacter();
}

// --- Statements ----------------------------------------------------------------------------

void TDataQuery::ParseCreateTable() {
  TExpressionParser& parser = Parser();
  if (ParseIfNotExists()) FOnlyIfNotExists = true;
  FResultTableName.Assign(ParseTableName());
  parser.ErrorIfNotSkipToken('(');
  while (!AtCreateTableClause(parser) && !parser.CheckToken(')')) {
    FCreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *FCreateFields.back();
    ParseColumnDefinition(field, true);
    if (parser.SkipToken(',')) continue;
    ParseColumnOptions(field);
    if (!parser.SkipToken(',')) break;
  }
  if (AtConstraint(parser)) ParsePrimaryKeyConstraint(NewCreateIndex());
  ParseTableOptions(false);
  parser.ErrorIfNotSkipToken(')');
  CheckEndOfStatement();
}

void TDataQuery::ParseCreateIndex() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "UNIQUE")) FUniqueIndex = true;
  if (SkipSymbol(parser, "NOCASE")) FNoCaseIndex = true;
  if (FUniqueIndex || FNoCaseIndex) RequireSymbol(parser, "INDEX");
  if (ParseIfNotExists()) FOnlyIfNotExists = true;
  TCreateIndex& index = NewCreateIndex();
  index.FUnique = FUniqueIndex;
  index.FCaseInsensitive = FNoCaseIndex;
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name", false);
  index.FIndexName.Assign(parser.TokenAsString());
  parser.NextToken();
  RequireSymbol(parser, "ON");
  FResultTableName.Assign(ParseTableName());
  ParseIndexColumns(index);
  ParseIndexOptions(index);
  CheckEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
  TExpressionParser& parser = Parser();
  if (ParseIfExists()) FOnlyIfExists = true;
  FResultTableName.Assign(ParseTableName());
  while (AtSymbol(parser, {"ADD", "REDEFINE", "DROP"})) {
    const std::int32_t line = parser.CurLine();
    const std::int32_t column = parser.CurColumn();
    auto placeIndex = [&]() -> TCreateIndex& {
      TCreateIndex& index = NewCreateIndex();
      index.FLine = line;
      index.FColumn = column;
      return index;
    };
    if (SkipSymbol(parser, "DROP")) {
      if (AtSymbol(parser, {"CONSTRAINT", "PRIMARY"})) {
        if (SkipSymbol(parser, "CONSTRAINT")) ParseColumnName(parser, Verifier());
        RequireSymbol(parser, "PRIMARY");
        RequireSymbol(parser, "KEY");
        placeIndex().FDropIndex = true;
      } else {
        SkipSymbol(parser, "COLUMN");
        FCreateFields.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *FCreateFields.back();
        field.FDropField = true;
        if (ParseIfExists()) field.FOnlyIfExists = true;
        parser.MarkExpression();
        TExpTokenTreePtr name = ParseColumnName(parser, Verifier());
        field.FFieldName.Assign(name->FieldName.View());
        field.FExpressionLiteral.Assign(parser.ExpressionAsString());
        field.FExpressionTokens = std::move(name);
      }
    } else {
      const bool add = SkipSymbol(parser, "ADD");
      if (!add) parser.NextToken();  // REDEFINE
      if (AtConstraint(parser)) {
        TCreateIndex& index = placeIndex();
        (add ? index.FAddIndex : index.FRedefineIndex) = true;
        ParsePrimaryKeyConstraint(index);
      } else {
        SkipSymbol(parser, "COLUMN");
        FCreateFields.push_back(std::make_unique<TCreateField>(this));
        TCreateField& field = *FCreateFields.back();
        if (add) {
          field.FAddField = true;
          if (ParseIfNotExists()) field.FOnlyIfNotExists = true;
          ParseColumnDefinition(field, true);
        } else {
          field.FRedefineField = true;
          if (ParseIfExists()) field.FOnlyIfExists = true;
          ParseColumnDefinition(field, false);
          if (!AtRedefineFollower(parser)) {
            // The column's new name and, optionally, its new type.
            parser.MarkExpression();
            TExpTokenTreePtr name = ParseColumnName(parser, Verifier());
            field.FNewFieldName.Assign(name->FieldName.View());
            field.FNewExpressionLiteral.Assign(parser.ExpressionAsString());
            ReadColumnType(parser, Verifier(), name.get(), field, false);
            field.FNewExpressionTokens = std::move(name);
          }
        }
        if (!parser.CheckToken(',')) {
          if (SkipSymbol(parser, "AT"))
            field.FAtPos = static_cast<std::uint16_t>(ReadInteger(parser, 0, 0xFFFF));
          ParseColumnOptions(field);
        }
      }
    }
    if (!parser.SkipToken(',')) break;
  }
  ParseTableOptions(true);
  CheckEndOfStatement();
}

void TDataQuery::ParseTableStatement() {
  TExpressionParser& parser = Parser();
  if (ParseIfExists()) FOnlyIfExists = true;
  FResultTableName.Assign(ParseTableName());
  auto fileName = [&] {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("file name", false);
    FResultFile.Assign(parser.TokenAsString());
    parser.NextToken();
  };
  auto indexName = [&] {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name", false);
    FResultIndexName.Assign(parser.TokenAsString());
    parser.NextToken();
  };
  switch (FQueryType) {
    case qtOptimizeTable:
      if (SkipSymbol(parser, "ON")) indexName();
      if (SkipSymbol(parser, "NOBACKUP")) FNoBackups = true;
      break;
    case qtExportTable:
    case qtImportTable:
      if (SkipSymbol(parser, "EXCLUSIVE")) FResultExclusive = true;
      RequireSymbol(parser, FQueryType == qtExportTable ? "TO" : "FROM");
      fileName();
      ParseFileOptions();
      break;
    case qtRepairTable:
      if (SkipSymbol(parser, "FORCEINDEXREBUILD")) FForceIndexRebuild = true;
      break;
    case qtRenameTable:
      RequireSymbol(parser, "TO");
      FNewResultTableName.Assign(ParseTableName());
      break;
    case qtDropIndex:
      if (parser.SkipToken('.')) indexName();
      break;
    default:  // EMPTY, VERIFY, UPGRADE, DROP TABLE
      break;
  }
  CheckEndOfStatement();
}

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& parser = Parser();
  if (SkipSymbol(parser, "WITH")) {
    FTransactionTables = std::make_unique<std::vector<std::string>>();
    do {
      FTransactionTables->push_back(ParseTableName());
    } while (parser.SkipToken(','));
  }
  CheckEndOfStatement();
}

void TDataQuery::ParseRollback() {
  SkipSymbol(Parser(), "WORK");
  CheckEndOfStatement();
}

void TDataQuery::ParseCommit() {
  TExpressionParser& parser = Parser();
  SkipSymbol(parser, "WORK");
  if (SkipSymbol(parser, "FLUSH")) FCommitFlush = true;
  CheckEndOfStatement();
}

}  // namespace vortaq
