// TExpressionParser: the grammar of expressions over the scanner.
//
// Eight recursive-descent levels turn the token stream into a TExpToken
// tree, from ParseExpression1 (loosest) to ParseExpression8 (primaries):
//
//   1  level 2 { OR level 2 }                 left-associative
//   2  level 3 { AND level 3 }                left-associative
//   3  NOT level 4 | level 4                  one NOT only
//   4  level 5 [comparison or predicate]      at most one; a second is left
//                                             unread for the caller
//   5  level 6 { (+ | - | "||") level 6 }     left-associative
//   6  level 7 { (* | / | MOD) level 7 }      left-associative
//   7  + level 8 | - level 8 | level 8        one sign only
//   8  constant, column, "(" level 1 ")", "*", "?", function, CASE, CAST
//
// Predicates: [NOT] LIKE p [ESCAPE e], [NOT] BETWEEN x AND y, [NOT] IN
// (list), [NOT] IN (SELECT ...), IS [NOT] NULL. What a parse accepts is
// given by its TParseOptions: filters parse with {pmAllowExtPredicates};
// the SQL statement parser passes what each clause allows. Every operand
// below the top drops pmAllowAllFields, except inside COUNT and IF. The
// parser only builds and shapes the tree; the verifier types it.
//
// Guarantees: every level returns a tree or raises, and a failed parse
// leaves no tree behind (each level frees what it built). Nesting is
// bounded: more than kMaxParseNesting nested primaries or sub-selects, or a
// tree deeper than kMaxExpTokenTreeDepth, raises the owner's parse error
// "Expression nested too deeply in C" at the token reached, so no text can
// exhaust the stack (the deepest accepted text needs well under 2 MB of
// stack, sanitizers included). "?" tokens of a failed parse are taken off
// the statement's parameter list before they are freed, and a "?" in the
// operand of a simple CASE (which is copied into each WHEN and then freed)
// is refused with the invalid-expression error.
//
// Relies on: the sub-select hooks of the owner statement and the enclosing
// query (exp_host.h), the engine's custom-function registry and data file
// extension (GetExpEngineServices), the integer and float readers of the
// library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/expression/exp_scanner.h"
#include "library/expression/exp_token.h"

namespace vortaq {

// The deepest nesting of primaries ("(", function arguments) and
// sub-selects one parse accepts.
inline constexpr int kMaxParseNesting = 256;

class TExpressionParser : public TExpressionScanner {
 public:
  using TExpressionScanner::TExpressionScanner;

  // Each parses at its level from the current token and returns the tree,
  // which the caller owns; the token after the tree is current afterwards.
  TExpToken* ParseExpression1(TParseOptions ParseOptions);
  TExpToken* ParseExpression2(TParseOptions ParseOptions);
  TExpToken* ParseExpression3(TParseOptions ParseOptions);
  TExpToken* ParseExpression4(TParseOptions ParseOptions);
  TExpToken* ParseExpression5(TParseOptions ParseOptions);
  TExpToken* ParseExpression6(TParseOptions ParseOptions);
  TExpToken* ParseExpression7(TParseOptions ParseOptions);
  TExpToken* ParseExpression8(TParseOptions ParseOptions);

  // Reads an SQL data type name at the current token into FieldToken: its
  // DataType and SubType, a length or precision as argument 1 and a scale
  // as argument 2 (argument 0 is left alone). False, reading nothing, when
  // the current token is no type name and IgnoreMissing is set; else such a
  // token raises "SQL data type" expected.
  bool ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions,
                               bool IgnoreMissing);

  // Why a literal makes no constant.
  enum class TConstantFault : std::uint8_t { None, Numeric, CharCode, Length };
  // Puts the constant that a literal token of kind Kind (integer, number,
  // "#" code or string) with text Text (TokenAsString) stands for into
  // Node: DataType, data size, value and IsNull, as a parse makes it. The
  // parse raises for a fault; Node is then partly written.
  static TConstantFault StoreConstant(char Kind, const std::string& Text, TExpToken& Node);

  // A whole parse as a cursor's filter does it: SetExpression with the
  // offsets, the first token, then level 1. Text left after the tree is not
  // looked at (that is the caller's affair). The tree is the caller's.
  TExpTokenTreePtr ParseText(std::string_view Text, TParseOptions ParseOptions,
                             std::int32_t LineOffset = 1, std::int32_t ColumnOffset = 1);

 private:
  // A subtree being built and the height of its deepest path.
  struct TSub {
    TExpTokenTreePtr Tree;
    int Height = 0;
  };
  class TEntry;
  class TNesting;

  TSub Level1(TParseOptions Options);
  TSub Level2(TParseOptions Options);
  TSub Level3(TParseOptions Options);
  TSub Level4(TParseOptions Options);
  TSub Level5(TParseOptions Options);
  TSub Level6(TParseOptions Options);
  TSub Level7(TParseOptions Options);
  TSub Level8(TParseOptions Options);
  TSub ParseLevel(int Level, TParseOptions Options);  // 1, 5 or 8
  TSub Predicate(TSub Left, TParseOptions Options);
  TSub Comparison(TSub Left, TParseOptions Options);
  TSub NullTest(TSub Left, TParseOptions Options);
  TSub ListPredicate(TSub Left, TParseOptions Options);
  TSub SubSelect(TParseOptions Options);
  TSub Column(TParseOptions Options);
  TSub Constant();
  TSub Function(TParseOptions Options);
  TSub Word(TParseOptions Options);
  int Arguments(TExpToken* Node, std::string_view Steps, std::string_view Separator,
                TParseOptions Options);
  TSub BlankConstant();
  void TrimDirection(TExpToken* Node);
  void ExtractPart(TExpToken* Node);
  TSub CustomFunction(const TFunctionDefinition& Definition, TParseOptions Options);
  TSub Case(TExpTokenTreePtr Node, TParseOptions Options);
  // Reads a data type into FieldToken; the height of its arguments.
  int DataType(TExpToken* FieldToken, TParseOptions Options, bool IgnoreMissing, bool& Found);

  static void AddArgument(TExpToken* Node, int& Height, TSub Argument);
  TSub Binary(TExpTokenTreePtr Node, TSub Left, TSub Right);
  // The node that joins its children: height checked against the limit.
  TSub Join(TExpTokenTreePtr Node, int ChildHeight);
  // A new token made at the current token (marked as saved first).
  TExpTokenTreePtr NewTokenHere();
  void CheckNotAllFields(const TExpToken* Token) const;
  [[noreturn]] void NestingError() const;
  // Reads the word or a comma, else "<Word> or ," expected.
  void SkipWordOrComma(std::string_view Word);

  int FNesting = 0;
  int FEntries = 0;
  // "?" tokens registered with the statement during the outermost parse.
  std::vector<TExpToken*> FNewParameters;
};

}  // namespace vortaq
