// Statement shapes: reading a text's key and literals, binding a prepared
// handle's constants to them and putting other literals in, and the kept
// handles of a script (contract in statement_shape.h).
#include "sql/statements/statement_shape.h"

#include <algorithm>
#include <cstring>

#include "library/expression/exp_parser.h"
#include "library/expression/exp_scanner.h"
#include "library/values/bcd.h"
#include "library/values/number_text.h"
#include "sql/items/clause_items.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"

namespace vortaq {

namespace {

// Handles kept at once; each holds its tables' cursors open.
constexpr std::size_t kMaxShapedStatements = 16;

bool IsLiteralKind(char Kind) {
  return Kind == kTokenInteger || Kind == kTokenNumber || Kind == kTokenCharCode ||
         Kind == kTokenString;
}

void AppendBytes(std::string& Key, const void* Data, std::size_t Size) {
  Key.append(static_cast<const char*>(Data), Size);
}

// The constant a prepared tree holds and the one a parse of the same
// literal makes are the same in every respect execution reads.
bool SameConstant(const TExpToken& Prepared, const TExpToken& Parsed) {
  if (Prepared.TokenType != etCONST || Prepared.DataType != Parsed.DataType ||
      Prepared.SubType != Parsed.SubType || Prepared.DataDecimals != Parsed.DataDecimals ||
      Prepared.DataSize() != Parsed.DataSize() || Prepared.IsNull != Parsed.IsNull ||
      Prepared.InvalidValue || Prepared.InvalidSide != 0 || Prepared.PartialLength != 0 ||
      Prepared.CaseInsensitive || Prepared.LeftExpToken != nullptr ||
      Prepared.RightExpToken != nullptr || !Prepared.ArgumentExpTokens.empty())
    return false;
  const std::int32_t size = Parsed.DataSize();
  return size <= 0 || std::memcmp(Prepared.Value(), Parsed.Value(), static_cast<std::size_t>(size)) == 0;
}

// Makes Token the constant Literal's text makes, as the parser would; a
// number the verifier made a BCD of is read exactly, to Token's places.
bool PutConstant(const TShapeLiteral& Literal, TExpToken& Token) {
  if (Token.DataType == ftBCD && Literal.Kind != kTokenString && Literal.Kind != kTokenCharCode) {
    Currency value = 0;
    if (ReadDecimalLiteral(Literal.Value, value) == TDecimalLiteral::None) return false;
    TBcd bcd{};
    CurrToBCDWithDecimals(Token.DataDecimals, bcd, value);
    Token.SetDataSize(sizeof bcd);
    std::memcpy(Token.Value(), &bcd, sizeof bcd);
    Token.IsNull = false;
    return true;
  }
  if (Literal.StoredSize < 0)
    return TExpressionParser::StoreConstant(Literal.Kind, Literal.Value, Token) ==
           TExpressionParser::TConstantFault::None;
  Token.DataType = Literal.StoredType;
  Token.SetDataSize(Literal.StoredSize);
  std::memcpy(Token.Value(), Literal.Stored, static_cast<std::size_t>(Literal.StoredSize));
  Token.IsNull = false;
  return true;
}

}  // namespace

bool ReadStatementShape(std::string_view Text, std::int32_t LineOffset, std::int32_t ColumnOffset,
                        TStatementShape& Shape) {
  Shape.Key.clear();
  // The literals' entries are written over in place, their strings keeping
  // their room; those past the last literal go at the end.
  std::size_t count = 0;
  // Kept from one call to the next: a script reads the shape of every
  // statement, and both would allocate each time.
  thread_local TExpressionScanner scanner;
  thread_local TExpToken scratch;
  try {
    scanner.SetExpression(Text, LineOffset, ColumnOffset);
    scanner.NextToken();
    if (!scanner.CheckTokenSymbol("INSERT") && !scanner.CheckTokenSymbol("UPDATE") &&
        !scanner.CheckTokenSymbol("DELETE"))
      return false;
    // A ";" that ends the text is no part of the shape: the last statement
    // of a script goes without one.
    std::size_t terminator = std::string::npos;
    for (char kind = scanner.Token(); kind != kTokenEnd; kind = scanner.NextToken()) {
      if (kind == '?') return false;
      terminator = kind == ';' ? Shape.Key.size() : std::string::npos;
      Shape.Key.push_back(kind);
      if (!IsLiteralKind(kind)) {
        Shape.Key += scanner.TokenLiteralString();
        Shape.Key.push_back('\0');
        continue;
      }
      if (count == Shape.Literals.size()) Shape.Literals.emplace_back();
      TShapeLiteral& literal = Shape.Literals[count++];
      literal.Kind = kind;
      literal.Raw = scanner.TokenLiteralString();
      // A number's text holds no quotes to reduce.
      if (kind == kTokenString)
        literal.Value = scanner.TokenAsString();
      else
        literal.Value = literal.Raw;
      literal.Line = scanner.CurLine();
      literal.Column = scanner.CurColumn();
      literal.StoredType = 0;
      literal.StoredSize = -1;
      if (TExpressionParser::StoreConstant(kind, literal.Value, scratch) !=
          TExpressionParser::TConstantFault::None)
        return false;
      const std::int32_t size = scratch.DataSize();
      // A number's value is kept as made, to be put in without reading
      // its text again.
      if (kind != kTokenString && size >= 0 &&
          static_cast<std::size_t>(size) <= sizeof literal.Stored) {
        literal.StoredType = scratch.DataType;
        literal.StoredSize = size;
        std::memcpy(literal.Stored, scratch.Value(), static_cast<std::size_t>(size));
      }
      Shape.Key.push_back(static_cast<char>(scratch.DataType));
      AppendBytes(Shape.Key, &size, sizeof size);
      Shape.Key.push_back(scratch.IsNull ? '\1' : '\0');
      // Whether the verifier reads the number exactly where it meets a BCD
      // depends on how it reads as one.
      if (scratch.DataType == ftFloat) {
        Currency value = 0;
        Shape.Key.push_back(static_cast<char>(ReadDecimalLiteral(literal.Value, value)));
      }
    }
    if (terminator != std::string::npos) Shape.Key.resize(terminator);
    Shape.Literals.resize(count);
  } catch (...) {
    // The parse of the text meets the same fault and reports it.
    return false;
  }
  return true;
}

// --- The prepared trees --------------------------------------------------------------------

namespace {

// Collects the constants of a tree made only of columns, constants, signs,
// NOT and binary operators; false at anything else.
bool CollectConstants(TExpToken* Node, TExpToken* Parent, TUpdateValue* Value,
                      std::vector<TShapeConstant>& Constants) {
  if (Node == nullptr) return true;
  if (!Node->ArgumentExpTokens.empty() || Node->ParamExpToken != nullptr) return false;
  switch (Node->TokenType) {
    case etFIELD:
      return Node->LeftExpToken == nullptr && Node->RightExpToken == nullptr;
    case etCONST: {
      TShapeConstant constant;
      constant.Token = Node;
      if (Parent != nullptr && Parent->TokenType == etUNARY &&
          (Parent->TokenOperator == eoMINUS || Parent->TokenOperator == eoPLUS))
        constant.Sign = Parent;
      // The value's text is the literal's own when the value is the literal.
      if (Value != nullptr && (Value->FExpressionTokens.get() == Node ||
                               (constant.Sign != nullptr &&
                                Value->FExpressionTokens.get() == constant.Sign)))
        constant.Value = Value;
      Constants.push_back(constant);
      return true;
    }
    case etUNARY:
      if (Node->TokenOperator != eoMINUS && Node->TokenOperator != eoPLUS &&
          Node->TokenOperator != eoNOT)
        return false;
      return Node->RightExpToken == nullptr &&
             CollectConstants(Node->LeftExpToken, Node, Value, Constants);
    case etBINARY:
      return CollectConstants(Node->LeftExpToken, Node, Value, Constants) &&
             CollectConstants(Node->RightExpToken, Node, Value, Constants);
    default:
      return false;
  }
}

}  // namespace

bool TDataQuery::ShapeConstants(std::vector<TShapeConstant>& Constants) const {
  Constants.clear();
  if (FQueryType != qtInsert && FQueryType != qtUpdate && FQueryType != qtDelete) return false;
  if (FParentQuery != nullptr || !FSubQueries.empty() || !FMergeQueries.empty() ||
      FSourceTables.size() != 1 || !FExtraTables.empty() || !FJoinExpressions.empty() ||
      FJoinedResult || FHasScanExpressions || FHasTempScanExpressions ||
      FScanExpressionTokens != nullptr || FTempScanExpressionTokens != nullptr ||
      !FSubSelectValues.Empty() || !FResultFields.empty() || !FHiddenResultFields.empty() ||
      FHavingExpressionTokens != nullptr || !FOrderByFields.empty() || !FGroupByFields.empty())
    return false;
  for (const auto& column : FUpdateFields) {
    const TExpToken* token = column->FExpressionTokens.get();
    if (token == nullptr || token->TokenType != etFIELD || token->LeftExpToken != nullptr ||
        token->RightExpToken != nullptr || !token->ArgumentExpTokens.empty())
      return false;
  }
  for (const auto& value : FUpdateValues)
    if (!CollectConstants(value->FExpressionTokens.get(), nullptr, value.get(), Constants))
      return false;
  if (FHasWhereExpression &&
      !CollectConstants(FWhereExpressionTokens.get(), nullptr, nullptr, Constants))
    return false;
  return true;
}

// --- The handle ----------------------------------------------------------------------------

bool TQueryStatement::BindShape(const TStatementShape& Shape) {
  FShapeConstants.clear();
  if (IsRemote() || !FPrepared || FDataQuery == nullptr || !FConstantParameters.empty() ||
      !FPendingQueries.empty())
    return false;
  std::vector<TShapeConstant> constants;
  if (!FDataQuery->ShapeConstants(constants)) return false;
  const auto before = [](std::int32_t LineA, std::int32_t ColumnA, std::int32_t LineB,
                         std::int32_t ColumnB) {
    return LineA != LineB ? LineA < LineB : ColumnA < ColumnB;
  };
  std::stable_sort(constants.begin(), constants.end(),
                   [&](const TShapeConstant& A, const TShapeConstant& B) {
                     return before(A.Token->Line, A.Token->Column, B.Token->Line, B.Token->Column);
                   });
  // Each literal is the one constant at its place. A constant elsewhere
  // stands for a word (NULL, TRUE) or a column's test, which every text of
  // the shape has alike, and stays as it is.
  std::vector<TShapeConstant> bound;
  TExpToken parsed;
  std::size_t next = 0;
  for (std::size_t i = 0; i < constants.size(); ++i) {
    const TExpToken& token = *constants[i].Token;
    if (i > 0 && !before(constants[i - 1].Token->Line, constants[i - 1].Token->Column, token.Line,
                         token.Column))
      return false;
    while (next < Shape.Literals.size() &&
           before(Shape.Literals[next].Line, Shape.Literals[next].Column, token.Line,
                  token.Column))
      ++next;
    if (next == Shape.Literals.size() || Shape.Literals[next].Line != token.Line ||
        Shape.Literals[next].Column != token.Column)
      continue;
    const TShapeLiteral& literal = Shape.Literals[next];
    // A number the verifier made a BCD of is read the same way.
    parsed.DataType = token.DataType == ftBCD ? ftBCD : 0;
    parsed.DataDecimals = token.DataType == ftBCD ? token.DataDecimals : 0;
    parsed.IsNull = false;
    if (!PutConstant(literal, parsed) || !SameConstant(token, parsed)) return false;
    bound.push_back(constants[i]);
    ++next;
  }
  if (bound.size() != Shape.Literals.size()) return false;
  FShapeConstants = std::move(bound);
  return true;
}

void TQueryStatement::SetShapeLiterals(const TStatementShape& Shape) {
  if (FShapeConstants.size() != Shape.Literals.size())
    ExecuteError("Internal error: a statement of another shape");
  for (std::size_t i = 0; i < FShapeConstants.size(); ++i) {
    const TShapeLiteral& literal = Shape.Literals[i];
    const TShapeConstant& constant = FShapeConstants[i];
    TExpToken& token = *constant.Token;
    if (!PutConstant(literal, token))
      ExecuteError("Internal error: a statement of another shape");
    token.InvalidValue = false;
    token.InvalidSide = 0;
    token.Line = literal.Line;
    token.Column = literal.Column;
    // A sign's text is its own followed by its operand's; a value's text is
    // the literal's where it was before.
    const std::string old = token.TokenLiteral;
    if (constant.Sign != nullptr) {
      std::string& text = constant.Sign->TokenLiteral;
      const bool valueIsSign =
          constant.Value != nullptr && constant.Value->FExpressionLiteral.View() == text;
      if (text.size() >= old.size() && text.compare(text.size() - old.size(), old.size(), old) == 0)
        text = text.substr(0, text.size() - old.size()) + literal.Raw;
      if (valueIsSign) constant.Value->FExpressionLiteral.Assign(text);
    } else if (constant.Value != nullptr && constant.Value->FExpressionLiteral.View() == old) {
      constant.Value->FExpressionLiteral.Assign(literal.Raw);
    }
    token.TokenLiteral = literal.Raw;
  }
}

// --- Kept handles --------------------------------------------------------------------------

struct TShapedStatements::TEntry {
  std::string Key;
  // Null while the handle is taken out; the entry stays with its key, so
  // that the handle's return costs no new key.
  std::unique_ptr<TQueryStatement> Statement;
};

TShapedStatements::TShapedStatements() = default;

TShapedStatements::~TShapedStatements() {
  Clear();
}

std::unique_ptr<TQueryStatement> TShapedStatements::Take(const std::string& Key) {
  for (TEntry& entry : FEntries) {
    if (entry.Statement != nullptr && entry.Key == Key) return std::move(entry.Statement);
  }
  return nullptr;
}

void TShapedStatements::Keep(const std::string& Key, std::unique_ptr<TQueryStatement> Statement) {
  // The newest last: its own entry, when it was taken from one, moves to
  // the end; else the oldest goes when too many are kept.
  auto at = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& Entry) {
    return Entry.Statement == nullptr && Entry.Key == Key;
  });
  if (at == FEntries.end()) {
    // Entries left empty (their handle taken and not given back) go first.
    std::erase_if(FEntries, [](const TEntry& Entry) { return Entry.Statement == nullptr; });
    if (FEntries.size() >= kMaxShapedStatements) FEntries.erase(FEntries.begin());
    FEntries.push_back(TEntry{Key, std::move(Statement)});
    return;
  }
  at->Statement = std::move(Statement);
  std::rotate(at, at + 1, FEntries.end());
}

bool TShapedStatements::Empty() const {
  return std::none_of(FEntries.begin(), FEntries.end(),
                      [](const TEntry& Entry) { return Entry.Statement != nullptr; });
}

void TShapedStatements::Clear() noexcept {
  // Newest first, as the handles were made.
  while (!FEntries.empty()) FEntries.pop_back();
}

}  // namespace vortaq
