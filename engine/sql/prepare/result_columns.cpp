// The result columns of a SELECT: "*" expanded, every column verified,
// typed, bound to its source table and named uniquely, the limits and the
// rules of aggregates, IN sub-selects and set operations checked; and the
// expression columns of each result row computed.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/engine_error.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
#include "library/text/locale_compare.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql_internal.h"

namespace vortaq {

namespace {

constexpr std::size_t kMaxResultColumns = 1024;
// One more than the 512 the error message names: a string of 512 characters also has a closing
// zero. Byte columns have none and are held to one less.
constexpr std::uint16_t kMaxResultSize = 513;
// The bytes past a value that turning it into an aggregate's type may
// read or write (a BCD, a 64-bit integer or a float).
constexpr std::size_t kWideningBytes = 40;
constexpr std::size_t kMaxResultNameLength = 60;

// Used when an aggregate column has a name to build on, as in "Sum Of Price". rcStdDevSum has no
// prefix here and falls to the default.
std::string_view Prefix(TResultCalculation Calculation) {
  switch (Calculation) {
    case rcSum:
      return "Sum Of ";
    case rcRunSum:
      return "Running Sum Of ";
    case rcMin:
      return "Min Of ";
    case rcMax:
      return "Max Of ";
    case rcAvg:
      return "Average Of ";
    case rcStdDev:
      return "StdDev Of ";
    case rcCount:
      return "Count Of ";
    case rcList:
      return "List Of ";
    default:
      return "";
  }
}

// Used for columns without a name of their own, such as a calculated value or an aggregate over
// one.
std::string_view ExpressionName(TResultCalculation Calculation) {
  switch (Calculation) {
    case rcNone:
      return "Expression";
    case rcSum:
      return "Sum Of Expr";
    case rcRunSum:
      return "Running Sum Of Expr";
    case rcMin:
      return "Min Of Expr";
    case rcMax:
      return "Max Of Expr";
    case rcAvg:
      return "Average Of Expr";
    case rcStdDev:
      return "StdDev Of Expr";
    case rcCount:
      return "Count Of Expr";
    case rcList:
      return "List of Expr";
    default:
      return "";
  }
}

bool IsSystemColumnName(std::string_view Name) {
  return AnsiCompareText(Name, "RecordID") == 0 || AnsiCompareText(Name, "RecordHash") == 0;
}

// The token that stands for a column in messages.
TExpToken* ColumnToken(const TResultField& Column) {
  return Column.FExpressionTokens.get();
}

}  // namespace

// Picks a base name, the given one first, then one made from the column, then one made from the
// calculation, and numbers it until it differs from the columns ahead of this one.
std::string TDataQuery::NameResultColumn(std::string_view ColumnName, std::string_view GivenName,
                                         const TResultField* Column,
                                         TResultCalculation Calculation) const {
  // A name that is too long keeps its last 60 characters, not its first.
  std::string base(GivenName.size() > kMaxResultNameLength
                       ? GivenName.substr(GivenName.size() - kMaxResultNameLength)
                       : GivenName);
  if (base.empty()) {
    if (!ColumnName.empty()) {
      if (Calculation != rcStdDevSum)
        base = std::string(Prefix(Calculation)) + std::string(ColumnName);
    } else {
      base = ExpressionName(Calculation);
    }
  }
  std::string name = base;
  for (std::uint32_t n = 0;;) {
    // The system names count as taken from the start, so a column called RecordID gets a numbered
    // name even when it stands alone.
    bool clash = IsSystemColumnName(name);
    for (const auto& other : FResultFields) {
      // Stops at the column being named, so it is compared only with those ahead of it. Names must
      // therefore be given from first to last, and of two equal names the earlier one stays as it
      // is.
      if (clash || other.get() == Column) break;
      clash = AnsiCompareText(other->FResultName.View(), name) == 0;
    }
    if (!clash) return name;
    ++n;
    // The number is added to the base each time, not to the last attempt, so numbers do not pile
    // up.
    name = BuildCompoundName(base, std::to_string(n));
  }
}

// Puts one result column per visible field of the table at Position, which counts the columns
// already ahead. It moves Position past the new ones, so several tables can be expanded one after
// another.
void TDataQuery::ExpandAllColumns(TSourceTable& Table, std::size_t& Position, std::int32_t Line,
                                  std::int32_t Column) {
  TDataCursor& cursor = *Table.FDataCursor;
  const std::uint16_t count = cursor.PhysicalFieldCount();
  for (std::uint16_t pos = 1; pos <= count; ++pos) {
    const TFieldDefinition& field = *cursor.GetPhysicalFieldDefinitionByPos(pos);
    if (field.Hidden != 0) continue;
    // Counted up before the insert, so it is the new column's number and Position - 1 its index.
    // For SELECT A, * the star stands at index 1; the first new column gets number 2 and index 1.
    ++Position;
    auto column = std::make_unique<TResultField>(this);
    // The reference is taken before the pointer moves into the list. The column object itself
    // stays where it is, so c remains valid.
    TResultField& c = *column;
    FResultFields.insert(FResultFields.begin() + static_cast<std::ptrdiff_t>(Position - 1),
                         std::move(column));
    c.FSourceTable = &Table;
    c.FAliasName.Assign(Table.AliasName().View());
    c.SetFieldName(field.FieldName.View());
    c.FFieldNum = field.FieldNum;
    c.FResultNum = static_cast<std::uint16_t>(Position);
    // Needs the column in the list already, because the search for equal names stops at it.
    c.FResultName.Assign(
        NameResultColumn(field.FieldName.View(), field.FieldName.View(), &c, rcNone));
    c.FExpressionLiteral.Assign(field.FieldName.View());
    c.FDataType = field.DataType;
    c.FSubType = field.SubType;
    c.FDataSize = field.DataSize;
    c.FDataDecimals = field.DataDecimals;
    // Builds by hand the token a written column name would have had, so the later steps can treat
    // both alike. Line and Column are those of the star, which is where an error about the column
    // points.
    auto token = std::make_unique<TExpToken>();
    token->TokenType = etFIELD;
    token->SourceObject = this;
    token->SourceAlias.Assign(Table.AliasName().View());
    token->TokenLiteral = field.FieldName.Str();
    token->FieldName.Assign(field.FieldName.View());
    token->DataType = field.DataType;
    token->SubType = field.SubType;
    token->SetDataSize(field.DataSize);
    token->DataDecimals = field.DataDecimals;
    token->Line = Line;
    token->Column = Column;
    c.FExpressionTokens.reset(token.release());
  }
}

// The steps depend on their order: stars are expanded before types are worked out, types are known
// before set operations are compared, and source tables and names are settled before aggregate
// references are replaced.
void TDataQuery::DefineResultColumns() {
  TExpressionVerifier& verifier = Verifier();

  // 1. The hidden columns of aggregates inside expressions go last.
  for (auto& hidden : FHiddenResultFields) FResultFields.push_back(std::move(hidden));
  FHiddenResultFields.clear();

  // 2. "*" expanded in place.
  for (std::size_t position = 0; position < FResultFields.size();) {
    TResultField& column = *FResultFields[position];
    // COUNT(*) also has "*" as its field name, but it is a calculation and must stay one column.
    if (column.FieldName().View() != "*" || column.FCalculationType != rcNone) {
      ++position;
      continue;
    }
    TExpToken* token = ColumnToken(column);
    // A star stands for several columns, so a name given to it cannot apply.
    if (!column.FAutoResultName) {
      verifier.GeneralError(
          column.FResultExpressionTokens != nullptr ? column.FResultExpressionTokens.get() : token,
          "Invalid use of column correlation name " + column.FResultName.Str());
    }
    // Read now because the erase below destroys the column together with its token.
    const std::int32_t line = token != nullptr ? token->Line : 0;
    const std::int32_t col = token != nullptr ? token->Column : 0;
    if (!column.FAliasName.Empty()) {
      std::uint16_t unused = 0;
      TSourceTable* table = FindSourceColumn(column.FAliasName.View(), "*", unused, false);
      if (table == nullptr) verifier.ExpectedTokenTypesError(token, {etFIELD});
      // The table has been looked up by now, as the alias belongs to the column being erased. The
      // loop needs no step forward: position already stands behind the inserted columns.
      FResultFields.erase(FResultFields.begin() + static_cast<std::ptrdiff_t>(position));
      ExpandAllColumns(*table, position, line, col);
    } else {
      FResultFields.erase(FResultFields.begin() + static_cast<std::ptrdiff_t>(position));
      std::vector<TSourceTable*> tables;
      for (const auto& table : FSourceTables) tables.push_back(table.get());
      // A stable sort keeps tables that compare as equal in the order of FSourceTables.
      std::stable_sort(tables.begin(), tables.end(),
                       [](const TSourceTable* a, const TSourceTable* b) {
                         return CompareSourceTablesByOutputOrder(a, b) < 0;
                       });
      for (TSourceTable* table : tables) ExpandAllColumns(*table, position, line, col);
    }
  }

  // 3. The limit.
  if (FResultFields.size() > kMaxResultColumns) {
    // Index 1024 is the 1025th column, the first one over the limit, so the message points there.
    verifier.GeneralError(
        ColumnToken(*FResultFields[kMaxResultColumns]),
        "Maximum number of columns (" + std::to_string(kMaxResultColumns) + ") exceeded");
  }

  // 4. Types and sizes.
  FHasBlobFields = false;
  for (const auto& pointer : FResultFields) {
    TResultField& column = *pointer;
    TExpToken* tree = column.FExpressionTokens.get();
    if (tree == nullptr) continue;
    verifier.SetFieldCallback(reinterpret_cast<std::intptr_t>(this),
                              &TDataQuery::VerifySourceFieldCallback, this);
    verifier.VerifyExpression(tree, TVerifyOptions{false, true});
    // For an aggregate, source is its argument and tree the whole call. The column keeps both:
    // FDataType describes what is read, FResultDataType what comes out. For other columns they are
    // the same.
    const TExpToken* source = tree;
    if (column.FCalculationType != rcNone && tree->TokenType == etFUNC &&
        tree->GetArgumentExpToken(0) != nullptr)
      source = tree->GetArgumentExpToken(0);
    column.FDataType = source->DataType;
    column.FSubType = source->SubType;
    // Capped for storage only. The length checks below use the uncapped size, or an oversized
    // expression would pass unnoticed.
    column.FDataSize =
        static_cast<std::uint16_t>(std::min<std::int32_t>(source->DataSize(), kMaxResultSize));
    column.FDataDecimals = source->DataDecimals;
    column.FResultDataType = tree->DataType;
    column.FResultSubType = tree->SubType;
    column.FResultDataSize =
        static_cast<std::uint16_t>(std::min<std::int32_t>(tree->DataSize(), kMaxResultSize));
    column.FResultDataDecimals = tree->DataDecimals;
    if (column.FDataType == ftBlob) {
      FHasBlobFields = true;
      if (column.FIsExpression) FHasBlobExpressions = true;
    }
    // The message is made only when it is raised.
    auto tooLarge = [&column]() {
      return "Maximum field size (512) exceeded for column expression " +
             column.FExpressionLiteral.Str();
    };
    if (column.FDataType == ftString) {
      if (source->DataSize() > kMaxResultSize) verifier.GeneralError(tree, tooLarge());
      // A size of 0 or 1 leaves no room for text besides the closing zero, so the length counts as
      // unknown and the column gets the full 513.
      if (source->DataSize() <= 1) {
        column.FDataSize = kMaxResultSize;
        column.FResultDataSize = kMaxResultSize;
      }
    } else if (column.FDataType == ftBytes || column.FDataType == ftVarBytes) {
      if (source->DataSize() > kMaxResultSize - 1) verifier.GeneralError(tree, tooLarge());
      // Byte values have no closing zero, so only a size of 0 counts as unknown here, and the full
      // size is 512.
      if (source->DataSize() == 0) {
        column.FDataSize = kMaxResultSize - 1;
        column.FResultDataSize = kMaxResultSize - 1;
      }
    } else if (tree->TokenType == etCONST && tree->IsNull && tree->DataType == 0) {
      verifier.GeneralError(tree, "Invalid column expression");
    }
  }

  // 5. Source tables and names.
  FContainsCalcFields = false;
  FContainsNonCalcFields = false;
  for (std::size_t i = 0; i < FResultFields.size(); ++i) {
    TResultField& column = *FResultFields[i];
    TExpToken* token = ColumnToken(column);
    // An automatic name is handed on as empty, which makes NameResultColumn build a fresh one; a
    // name written in the statement is kept as the base.
    const std::string given = column.FAutoResultName ? std::string() : column.FResultName.Str();
    column.FResultNum = static_cast<std::uint16_t>(i + 1);
    std::string columnName;
    if (column.FCalculationType == rcCount && column.FieldName().View() == "*") {
      column.FCountAll = true;
      std::uint16_t unused = 0;
      TSourceTable* table = FindSourceColumn(column.FAliasName.View(), "*", unused, false);
      if (table == nullptr) verifier.ExpectedTokenTypesError(token, {etFIELD});
      column.FSourceTable = table;
      column.FAliasName.Assign(table->AliasName().View());
      std::uint16_t first = 0;
      // COUNT(*) names no column, so it is bound to the table's first field to have a field number
      // like the others. Its result name is still made from "*".
      const std::string firstName = table->FindFirstFieldName(first);
      column.FResultName.Assign(given);
      column.SetFieldName(firstName);
      column.FFieldNum = first;
      column.FResultName.Assign(NameResultColumn("*", given, &column, rcCount));
      continue;
    }
    if (column.FCalculationType != rcNone) {
      FContainsCalcFields = true;
    } else if (!column.FIsExpression || token == nullptr ||
               ExpTokenHasFieldsOutsideAggregates(token)) {
      FContainsNonCalcFields = true;
    }
    std::uint16_t fieldNum = 0;
    // An expression has no single column to look up, so it passes an empty name and takes only the
    // table from the answer.
    const std::string_view fieldName =
        column.FIsExpression ? std::string_view() : column.FieldName().View();
    TSourceTable* table = FindSourceColumn(column.FAliasName.View(), fieldName, fieldNum, true);
    if (table == nullptr) verifier.ExpectedTokenTypesError(token, {etFIELD});
    column.FSourceTable = table;
    column.FAliasName.Assign(table->AliasName().View());
    if (!column.FIsExpression) {
      column.FFieldNum = fieldNum;
      columnName = column.FieldName().Str();
    }
    // Stored before the next column is named, so that one is compared with this final name.
    column.FResultName.Assign(
        NameResultColumn(columnName, given, &column, column.FCalculationType));
  }

  // 6. Aggregates inside expressions read their hidden columns.
  if (FHasAggregateCalcs) {
    // Waits until every hidden column has its number, name and type from the steps above.
    for (const auto& column : FResultFields)
      if (column->FIsAggregateExpression)
        ReplaceAggregateReferences(column->FExpressionTokens.get());
  }

  // 7. Aggregates beside plain columns need GROUP BY.
  if (FContainsCalcFields && FContainsNonCalcFields && FGroupByFields.empty()) {
    for (const auto& column : FResultFields) {
      if (column->FCalculationType == rcNone) continue;
      verifier.GeneralError(ColumnToken(*column),
                            "Invalid use of aggregate function(s), the necessary GROUP BY clause "
                            "is missing");
    }
  }

  // 8. An IN sub-select gives one column.
  if (FSubSelectType == stSubSelect && FResultFields.size() > 1) {
    verifier.GeneralError(ColumnToken(*FResultFields[1]),
                          "The number of columns in an IN sub-query cannot be more than 1");
  }

  // 9. Set-operation parts match this query's columns.
  auto visible = [](const TDataQuery& q) {
    // The hidden columns are left out on both sides, because a query may have helpers that its
    // partner lacks.
    std::vector<TResultField*> columns;
    for (const auto& c : q.FResultFields)
      if (!c->FIsHidden) columns.push_back(c.get());
    return columns;
  };
  const std::vector<TResultField*> mine = visible(*this);
  for (const auto& merge : FMergeQueries) {
    const std::vector<TResultField*> theirs = visible(*merge);
    if (theirs.size() != mine.size()) {
      const std::string_view message =
          "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation "
          "must match";
      // Points at the first surplus column or, if the part has too few, at its last one. With two
      // columns here and three there, it is the third.
      TResultField* at = theirs.size() > mine.size() ? theirs[mine.size()]
                                                     : (theirs.empty() ? nullptr : theirs.back());
      TExpToken* token = at != nullptr ? ColumnToken(*at) : nullptr;
      // A part without columns (SELECT @@IDENTITY) is named where it stands.
      if (token == nullptr)
        verifier.GeneralError(merge->FIdentityLine, merge->FIdentityColumn, message);
      verifier.GeneralError(token, message);
    }
    const TMergeType type = merge->FMergeType;
    if (FHasBlobFields && (type == mtUnion || type == mtIntersect || type == mtExcept)) {
      // Only this query's own columns are searched. The loop finds the column the message should
      // point at.
      for (TResultField* column : mine) {
        if (column->FDataType != ftBlob) continue;
        verifier.GeneralError(ColumnToken(*column),
                              "You cannot perform a UNION, INTERSECT, or EXCEPT operation without "
                              "the ALL clause on queries containing BLOB columns");
      }
    }
    // Columns are paired by position, not by name. The sizes are equal by now, so theirs[i]
    // exists.
    for (std::size_t i = 0; i < mine.size(); ++i) {
      TExpToken* a = ColumnToken(*mine[i]);
      TExpToken* b = ColumnToken(*theirs[i]);
      if (a == nullptr || b == nullptr) continue;
      verifier.CheckArgumentTypes(a, b, false);
      if (a->DataType == ftBlob || b->DataType == ftBlob) {
        verifier.CheckBlobTypes(a, false);
        verifier.CheckBlobTypes(b, false);
      }
    }
  }
}

// Evaluates each expression column against the current source row and writes it into the result
// row. Aggregates over expressions are written here as their starting values for one row.
void TDataQuery::ComputeExpressionColumns(std::uint8_t* RecordBuffer) {
  TDataCursor& result = *FResultTable;
  for (const auto& pointer : FResultFields) {
    TResultField& column = *pointer;
    TExpToken* tree = column.FExpressionTokens.get();
    // Plain columns are left alone, and so are expressions containing aggregates: their tokens
    // refer to the hidden columns, not to a single source row.
    if (!column.FIsExpression || column.FIsAggregateExpression || tree == nullptr) continue;
    EvaluateSourceRow(tree);
    if (column.FResultDataType == ftBlob) {
      // For a null BLOB nothing is written, so the record buffer keeps what it held for this
      // column.
      if (!tree->IsNull) {
        // Texts go without their closing zero.
        std::size_t length = static_cast<std::size_t>(std::max(tree->DataSize(), 0));
        // The length is tested first: an empty value of size 0 would otherwise wrap to a huge
        // length.
        if ((tree->DataType == ftString || tree->SubType == fstMemo) && length > 0) --length;
        WriteResultBlob(result, column.FResultNum, RecordBuffer, tree->Value(), length);
      }
      continue;
    }
    if (tree->IsNull) {
      result.PutField(column.FResultNum, RecordBuffer, nullptr);
      continue;
    }
    // Zeros after the value only as far as anything reads: the column's
    // size, and the few bytes a widening to a sum's type takes.
    std::uint8_t value[kMaxResultSize + 40];
    // The cap leaves at least one byte of the buffer, so a zero follows even the longest value. A
    // negative size counts as 0.
    const std::size_t length = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(tree->DataSize(), 0)), sizeof value - 1);
    std::memcpy(value, tree->Value(), length);
    const std::size_t columnSize =
        result.GetPhysicalFieldDefinitionByNumber(column.FResultNum)->DataSize;
    // For a 4-byte value in an 8-byte column this gives 48, so bytes 4 to 47 are cleared. Bytes
    // past that are not set and must not be read.
    const std::size_t zeros =
        std::min<std::size_t>(sizeof value, std::max(length, columnSize) + kWideningBytes);
    std::memset(value + length, 0, zeros - length);
    std::uint8_t type = tree->DataType;
    switch (column.FCalculationType) {
      case rcAvg: {
        // An average is kept as a sum and a count: the value goes to the column itself, and a 1
        // for this row goes to its count column.
        PrepareAggregateValue(rcAvg, column.FDataType, value, type);
        result.PutField(column.FResultNum, RecordBuffer, value);
        const std::int32_t one = 1;
        result.PutField(column.FCountNum, RecordBuffer, &one);
        break;
      }
      case rcStdDev: {
        // A separate copy, zeroed in full, takes only the bytes that were set in value.
        std::uint8_t sum[kMaxResultSize + 40] = {};
        std::memcpy(sum, value, zeros);
        std::uint8_t sumType = type;
        PrepareAggregateValue(rcStdDevSum, column.FDataType, sum, sumType);
        // Must be stored before the next call, which works on the same buffer and may overwrite
        // it. That call also starts from the value and type this step left behind, not from the
        // original ones.
        result.PutField(column.FSumNum, RecordBuffer, sum);
        PrepareAggregateValue(rcStdDev, column.FDataType, sum, sumType);
        result.PutField(column.FResultNum, RecordBuffer, sum);
        const std::int32_t one = 1;
        result.PutField(column.FCountNum, RecordBuffer, &one);
        break;
      }
      default:
        // Covers plain expressions as well as the other aggregates, which need no helper column.
        PrepareAggregateValue(column.FCalculationType, column.FDataType, value, type);
        result.PutField(column.FResultNum, RecordBuffer, value);
        break;
    }
  }
}

}  // namespace vortaq
