// The expression grammar: the eight levels, predicates, sub-selects,
// primaries with the function table, CASE, and SQL data type names.
//
// Every subtree under construction is held by a TSub, whose tree pointer
// frees it when an error passes, so no path can leak. A node is linked to
// its children only once it is owned the same way.
#include "library/expression/exp_parser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "base/data_types.h"
#include "library/expression/exp_host.h"
#include "library/text/path_routines.h"
#include "library/text/text_routines.h"
#include "library/values/number_text.h"
#include "library/values/stored_value.h"

namespace vortaq {

namespace {

// Drops the permission for a bare "*" from the options handed to a nested operand and keeps the
// other permissions. Without it Level8 refuses "*" and Column refuses "t.*", so all fields can
// stand as a whole expression but not as a part of one.
TParseOptions Operand(TParseOptions options) {
  return options.Without(pmAllowAllFields);
}

// Stores a Boolean in two bytes, 1 0 for true and 0 0 for false, the same width DataTypeSize gives
// for ftBoolean.
void SetBoolean(TExpToken* t, bool value) {
  t->DataType = ftBoolean;
  t->SetDataSize(2);
  t->Value()[0] = value ? 1 : 0;
  t->Value()[1] = 0;
}

// The size of a value of a fixed-size data type; 0 for the others.
std::int32_t DataTypeSize(std::uint8_t dataType) {
  switch (dataType) {
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDate:
    case ftTime:
    case ftInteger:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return sizeof(TBcd);
    default:
      // Types of varying length, strings among them, end here. CustomFunction passes this 0
      // straight to SetDataSize when a function returns such a type.
      return 0;
  }
}

// How the arguments of a function word are written. Each form but the
// first three is a program of argument steps (see Arguments):
//   1, 5, p  an expression of level 1, of level 5, a primary
//   c        level 5 with "*" allowed (COUNT)
//   i        level 1 as IF reads it (the options received, and predicates)
//   s        the row's word or ","; F, W, I, A, T, E: FROM, WITH, IN, AS,
//            THEN, ELSE or ","
//   ,        a ","; ; a "," or the expected-expression error for it
//   r, o, l  optional: FOR or "," and level 5; TO or "," and a primary;
//            "," and level 5
//   *        level 1 after each further ","
//   b        the blank of ALLTRIM, LTRIM and RTRIM
//   d, x     the direction word of TRIM, the part word of EXTRACT
//   t        an SQL data type read into the node (CAST)
enum class Form : std::uint8_t {
  Case,         // CASE ... END
  NoArguments,  // [()]
  Rand,         // [([[RANGE] e5])]
  Aggregate,    // (e5), needs aggregates
  Count,        // (e5) with "*" allowed, needs aggregates
  List,         // (e5 [, e5]), needs aggregates
  One,          // (e5)
  Two,          // (e5 WORD|, e5)
  Comma,        // (e5 , e5)
  Substring,    // (e5 FROM|, e5 [FOR|, e5])
  Replace,      // (e5 WITH|, e5 IN|, e5)
  Cast,         // (e1 AS|, data type)
  Trim,         // (LEADING|TRAILING|BOTH p FROM|, e5)
  TrimBlanks,   // (e5), a blank as the trim character
  Extract,      // (part FROM|, e5)
  OptionalTo,   // (e5 [TO|, p])
  If,           // (e1 THEN|, e1 ELSE|, e1), as received plus predicates
  IfNull,       // (e1 THEN|, e1 ELSE|, e1)
  NullIf,       // (e1 , e1)
  Coalesce,     // (e1 {, e1})
  Search,       // (e5 IN|, p)
  Table,        // (p)
};

// Translates a form into the step string that Arguments interprets, one character per step.
// SUBSTRING, for example, gives "5F5r": a level-5 operand, FROM or a comma, a second operand, then
// an optional FOR or comma with a third.
std::string_view ArgumentSteps(Form form) {
  switch (form) {
    case Form::Aggregate:
    case Form::One:
      return "5";
    case Form::Count:
      return "c";
    case Form::List:
      return "5l";
    case Form::Two:
      return "5s5";
    case Form::Comma:
      return "5,5";
    case Form::Substring:
      return "5F5r";
    case Form::Replace:
      return "5W5I5";
    case Form::Cast:
      return "1At";
    case Form::Trim:
      return "dpF5";
    case Form::TrimBlanks:
      return "b5";
    case Form::Extract:
      return "xF5";
    case Form::OptionalTo:
      return "5o";
    case Form::If:
      return "iTiEi";
    case Form::IfNull:
      return "1T1E1";
    case Form::NullIf:
      return "1;1";
    case Form::Coalesce:
      return "1*";
    case Form::Search:
      return "5Ip";
    case Form::Table:
      return "p";
    // Case, NoArguments and Rand land here, because Function reads them itself and never asks for
    // their steps. A new form without a case above would also get an empty program, and then
    // nothing could be written between its parentheses.
    default:
      return "";
  }
}

// One row describes a built-in function completely: Function copies the operator, type and size to
// the node and uses the shape to choose the argument program. Synonyms such as LOWER and LCASE are
// two rows with the same operator, so the tree does not tell them apart.
struct FunctionWord {
  std::string_view Word;
  TExpOperator Operator;
  Form Shape;
  std::string_view Separator;  // the word of a Two form
  std::uint8_t DataType;       // 0: left to the verifier
  std::int32_t DataSize;       // 0: not set
  std::uint8_t SubType = 0;
};

// In the order the words are tested.
constexpr FunctionWord kFunctionWords[] = {
    {"SUM", eoSUM, Form::Aggregate, "", 0, 0},
    {"RUNSUM", eoRUNSUM, Form::Aggregate, "", 0, 0},
    {"AVG", eoAVG, Form::Aggregate, "", 0, 0},
    {"STDDEV", eoSTDDEV, Form::Aggregate, "", 0, 0},
    {"MIN", eoMIN, Form::Aggregate, "", 0, 0},
    {"MAX", eoMAX, Form::Aggregate, "", 0, 0},
    {"COUNT", eoCOUNT, Form::Count, "", 0, 0},
    {"LIST", eoLIST, Form::List, "", 0, 0},
    {"LOWER", eoLOWER, Form::One, "", ftString, 0},
    {"LCASE", eoLOWER, Form::One, "", ftString, 0},
    {"UPPER", eoUPPER, Form::One, "", ftString, 0},
    {"UCASE", eoUPPER, Form::One, "", ftString, 0},
    {"LEFT", eoLEFT, Form::Two, "FOR", ftString, 0},
    {"RIGHT", eoRIGHT, Form::Two, "FOR", ftString, 0},
    {"REPEAT", eoREPEAT, Form::Two, "FOR", ftString, 0},
    {"CONCAT", eoCONCAT, Form::Two, "WITH", ftString, 0},
    {"LENGTH", eoLENGTH, Form::One, "", ftInteger, 4},
    {"SUBSTRING", eoSUBSTRING, Form::Substring, "", ftString, 0},
    {"REPLACE", eoREPLACE, Form::Replace, "", ftString, 0},
    {"POS", eoPOS, Form::Two, "IN", ftInteger, 4},
    {"POSITION", eoPOS, Form::Two, "IN", ftInteger, 4},
    {"OCCURS", eoOCCURS, Form::Two, "IN", ftInteger, 4},
    {"CAST", eoCAST, Form::Cast, "", 0, 0},
    {"TRIM", eoTRIMBOTH, Form::Trim, "", ftString, 0},
    {"ALLTRIM", eoTRIMBOTH, Form::TrimBlanks, "", ftString, 0},
    {"LTRIM", eoTRIMLEADING, Form::TrimBlanks, "", ftString, 0},
    {"RTRIM", eoTRIMTRAILING, Form::TrimBlanks, "", ftString, 0},
    {"EXTRACT", eoEXTRACTYEAR, Form::Extract, "", ftInteger, 4},
    {"YEARSFROMMSECS", eoMSECSYEARS, Form::One, "", ftInteger, 4},
    {"DAYSFROMMSECS", eoMSECSDAYS, Form::One, "", ftInteger, 4},
    {"HOURSFROMMSECS", eoMSECSHOURS, Form::One, "", ftInteger, 4},
    {"MINSFROMMSECS", eoMSECSMINS, Form::One, "", ftInteger, 4},
    {"SECSFROMMSECS", eoMSECSSECS, Form::One, "", ftInteger, 4},
    {"MSECSFROMMSECS", eoMSECSMSECS, Form::One, "", ftInteger, 4},
    {"ABS", eoABS, Form::One, "", 0, 0},
    {"ROUND", eoROUND, Form::OptionalTo, "", 0, 0},
    {"MOD", eoMOD, Form::Comma, "", 0, 0},
    {"ACOS", eoACOS, Form::One, "", ftFloat, 8},
    {"ASIN", eoASIN, Form::One, "", ftFloat, 8},
    {"ATAN", eoATAN, Form::One, "", ftFloat, 8},
    {"ATAN2", eoATAN2, Form::Comma, "", ftFloat, 8},
    {"CEILING", eoCEILING, Form::One, "", ftLargeInt, 8},
    {"CEIL", eoCEILING, Form::One, "", ftLargeInt, 8},
    {"COS", eoCOS, Form::One, "", ftFloat, 8},
    {"COT", eoCOT, Form::One, "", ftFloat, 8},
    {"DEGREES", eoDEGREES, Form::One, "", ftFloat, 8},
    {"EXP", eoEXP, Form::One, "", ftFloat, 8},
    {"FLOOR", eoFLOOR, Form::One, "", ftLargeInt, 8},
    {"LOG", eoLOG, Form::One, "", ftFloat, 8},
    {"LOG10", eoLOG10, Form::One, "", ftFloat, 8},
    {"PI", eoPI, Form::NoArguments, "", ftFloat, 8},
    {"POWER", eoPOWER, Form::Two, "TO", ftFloat, 8},
    {"RADIANS", eoRADIANS, Form::One, "", ftFloat, 8},
    {"RAND", eoRAND, Form::Rand, "", ftFloat, 8},
    {"SIGN", eoSIGN, Form::One, "", ftInteger, 4},
    {"SIN", eoSIN, Form::One, "", ftFloat, 8},
    {"SQRT", eoSQRT, Form::One, "", ftFloat, 8},
    {"TAN", eoTAN, Form::One, "", ftFloat, 8},
    {"TRUNCATE", eoTRUNCATE, Form::OptionalTo, "", 0, 0},
    {"TRUNC", eoTRUNCATE, Form::OptionalTo, "", 0, 0},
    {"IF", eoIF, Form::If, "", 0, 0},
    {"IFNULL", eoIFNULL, Form::IfNull, "", 0, 0},
    {"NULLIF", eoNULLIF, Form::NullIf, "", 0, 0},
    {"CASE", eoCASE, Form::Case, "", 0, 0},
    {"COALESCE", eoCOALESCE, Form::Coalesce, "", 0, 0},
    {"TEXTSEARCH", eoTEXTSEARCH, Form::Search, "", ftBoolean, 0},
    {"TEXTOCCURS", eoTEXTOCCURS, Form::Search, "", ftWord, 0},
    {"LASTAUTOINC", eoLASTAUTOINC, Form::Table, "", ftInteger, 4},
    {"IDENT_CURRENT", eoIDENTCURRENT, Form::Table, "", ftInteger, 4},
    {"CURRENT_DATE", eoCURDATE, Form::NoArguments, "", ftDate, 4},
    {"CURRENT_TIME", eoCURTIME, Form::NoArguments, "", ftTime, 4},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, Form::NoArguments, "", ftTimeStamp, 8},
    {"CURRENT_GUID", eoCURGUID, Form::NoArguments, "", ftString, 39},
};

// ExtractPart searches this table and swaps the operator of the EXTRACT node for the one found.
// The message it raises when no row matches spells out the same ten words, so a new row needs a
// change there too.
constexpr std::pair<std::string_view, TExpOperator> kExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},           {"MONTH", eoEXTRACTMONTH},
    {"WEEK", eoEXTRACTWEEK},           {"DAY", eoEXTRACTDAY},
    {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},           {"MINUTE", eoEXTRACTMINUTE},
    {"SECOND", eoEXTRACTSECOND},       {"MSECOND", eoEXTRACTMSECOND},
};

// How a data type name reads: its type, its sub-type (when the row sets
// one) and its arguments.
enum class TypeArgs : std::uint8_t { None, OptionalPair, Length };

// One row per type name, searched by DataType. Several names share a type and differ in sub-type
// alone: CHAR, VARCHAR and WIDECHAR are all ftString, and MONEY is an ftFloat marked fstMoney.
struct TypeWord {
  std::string_view Word;
  std::uint8_t DataType;
  int SubType;  // -1: left as it is
  TypeArgs Args;
};

constexpr TypeWord kTypeWords[] = {
    {"SMALLINT", ftSmallInt, -1, TypeArgs::None},
    {"WORD", ftWord, -1, TypeArgs::None},
    {"INTEGER", ftInteger, -1, TypeArgs::None},
    {"INT", ftInteger, -1, TypeArgs::None},
    {"LARGEINT", ftLargeInt, -1, TypeArgs::None},
    {"AUTOINC", ftInteger, fstAutoInc, TypeArgs::None},
    {"DECIMAL", ftBCD, -1, TypeArgs::OptionalPair},
    {"NUMERIC", ftBCD, -1, TypeArgs::OptionalPair},
    {"FLOAT", ftFloat, -1, TypeArgs::OptionalPair},
    {"MONEY", ftFloat, fstMoney, TypeArgs::None},
    {"CHARACTER", ftString, fstFixedChar, TypeArgs::Length},
    {"CHAR", ftString, fstFixedChar, TypeArgs::Length},
    {"VARCHAR", ftString, fstNone, TypeArgs::Length},
    {"WIDECHAR", ftString, fstWideString, TypeArgs::Length},
    {"GUID", ftString, fstGUID, TypeArgs::None},
    {"BYTES", ftBytes, -1, TypeArgs::Length},
    {"BINARY", ftBytes, -1, TypeArgs::Length},
    {"VARBYTES", ftVarBytes, -1, TypeArgs::Length},
    {"VARBINARY", ftVarBytes, -1, TypeArgs::Length},
    {"DATE", ftDate, -1, TypeArgs::None},
    {"TIME", ftTime, -1, TypeArgs::None},
    {"TIMESTAMP", ftTimeStamp, -1, TypeArgs::None},
    {"BOOLEAN", ftBoolean, -1, TypeArgs::None},
    {"BOOL", ftBoolean, -1, TypeArgs::None},
    {"BIT", ftBoolean, -1, TypeArgs::None},
    {"BLOB", ftBlob, fstNone, TypeArgs::None},
    {"LONGVARBINARY", ftBlob, fstNone, TypeArgs::None},
    {"LONGVARCHAR", ftBlob, fstMemo, TypeArgs::None},
    {"MEMO", ftBlob, fstMemo, TypeArgs::None},
    {"GRAPHIC", ftBlob, fstGraphic, TypeArgs::None},
};

}  // namespace

// --- Entry and nesting guards ---------------------------------------------------

// Brackets every public entry. When the outermost one fails, the "?"
// tokens it registered are taken off the statement's list before the
// unwinding frees them.
class TExpressionParser::TEntry {
 public:
  // Remembers how many exceptions were in flight at the start. A parse begun while another
  // exception is unwinding sees 1 here; it failed if the destructor then sees 2, and succeeded if
  // it still sees 1.
  explicit TEntry(TExpressionParser& parser)
      : FParser(parser), FUncaught(std::uncaught_exceptions()) {
    ++FParser.FEntries;
  }
  ~TEntry() {
    // An inner entry, such as one made while a sub-query is read through this parser, leaves the
    // shared record and the nesting count alone. The outer parse may still fail later and needs
    // the whole list of new parameters.
    if (--FParser.FEntries != 0) return;
    if (std::uncaught_exceptions() > FUncaught) {
      if (auto* statement = dynamic_cast<TExpStatement*>(FParser.Owner()))
        for (TExpToken* token : FParser.FNewParameters) statement->RemoveConstantParameter(token);
    }
    // After a success this forgets the record alone: the tokens stay on the statement's list and
    // live on in the tree handed to the caller.
    FParser.FNewParameters.clear();
    FParser.FNesting = 0;
  }
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

 private:
  TExpressionParser& FParser;
  int FUncaught;
};

// Counts one level of recursion for the lifetime of a scope. Level8 and SubSelect each hold one,
// and since every recursive path of the grammar passes through one of them, the limit bounds the
// use of the stack.
class TExpressionParser::TNesting {
 public:
  explicit TNesting(TExpressionParser& parser) : FParser(parser) {
    // The test comes before the increment. When the constructor raises, the destructor does not
    // run, so a count already raised would never be taken back.
    if (FParser.FNesting >= kMaxParseNesting) FParser.NestingError();
    ++FParser.FNesting;
  }
  ~TNesting() { --FParser.FNesting; }
  TNesting(const TNesting&) = delete;
  TNesting& operator=(const TNesting&) = delete;

 private:
  TExpressionParser& FParser;
};

// --- Public entries -------------------------------------------------------------

TExpToken* TExpressionParser::ParseExpression1(TParseOptions ParseOptions) {
  // The eight entries follow one pattern: open a TEntry, run the level, and release the tree to
  // the caller, who then owns a raw pointer. The internal levels call each other directly, so one
  // entry covers the whole parse. The height is dropped here because it matters only while the
  // tree grows.
  TEntry entry(*this);
  return Level1(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression2(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level2(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression3(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level3(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression4(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level4(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression5(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level5(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression6(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level6(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression7(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level7(ParseOptions).Tree.release();
}

TExpToken* TExpressionParser::ParseExpression8(TParseOptions ParseOptions) {
  TEntry entry(*this);
  return Level8(ParseOptions).Tree.release();
}

bool TExpressionParser::ParseDataTypeExpression(TExpToken* FieldToken, TParseOptions ParseOptions,
                                                bool IgnoreMissing) {
  // Passes on whether a type name was found and drops the height of the argument trees, which
  // matters to CAST alone.
  TEntry entry(*this);
  bool found = false;
  DataType(FieldToken, ParseOptions, IgnoreMissing, found);
  return found;
}

TExpTokenTreePtr TExpressionParser::ParseText(std::string_view Text, TParseOptions ParseOptions,
                                              std::int32_t LineOffset, std::int32_t ColumnOffset) {
  // Loads the text and reads its first token, since the levels expect the token they start with to
  // be current. Parsing stops at the first token that cannot continue the expression and leaves it
  // current.
  SetExpression(Text, LineOffset, ColumnOffset);
  NextToken();
  return TExpTokenTreePtr(ParseExpression1(ParseOptions));
}

// --- Helpers ----------------------------------------------------------------------

TExpressionParser::TSub TExpressionParser::Join(TExpTokenTreePtr Node, int ChildHeight) {
  // Gives a finished node its height, one more than its tallest child, and refuses a tree that
  // would be too deep. This is needed besides TNesting because operator chains grow in a loop,
  // without recursion: in "1+2+3" the constants have height 1, the first sum 2 and the second 3,
  // so a long chain gives a deep tree from a shallow parse.
  const int height = ChildHeight + 1;
  if (height > kMaxExpTokenTreeDepth) NestingError();
  return TSub{std::move(Node), height};
}

// Marks the current token as the start of the saved literal and makes a node from it. Call it
// before NextToken, while the operator or name is still current; a later SaveTokenLiteralString
// extends the literal from this mark.
TExpTokenTreePtr TExpressionParser::NewTokenHere() {
  MarkSaveToken();
  return TExpTokenTreePtr(GetNewExpToken());
}

// Rejects "*" or "t.*" as the left side of an operator. The first operand of a level is parsed
// with the options as received, because it may turn out to be the whole expression, so the check
// must wait until an operator shows up. Right operands need no such check: they are parsed with
// the permission removed.
void TExpressionParser::CheckNotAllFields(const TExpToken* Token) const {
  if (Token != nullptr && Token->TokenType == etFIELD && Token->FieldName.View() == "*")
    InvalidExpressionError(true);
}

void TExpressionParser::NestingError() const {
  RaiseParseError("Expression nested too deeply in " + ErrorContext(), CurLine(), CurColumn());
}

// Accepts either the SQL word or a comma, so "SUBSTRING(s FROM 2)" and "SUBSTRING(s, 2)" give the
// same tree. The separator leaves no trace in the node.
void TExpressionParser::SkipWordOrComma(std::string_view Word) {
  if (CheckTokenSymbol(Word) || CheckToken(',')) {
    NextToken();
    return;
  }
  std::string expected(Word);
  expected += " or ,";
  ExpectedExpressionError(expected, false);
}

// --- Levels 1 to 7 ------------------------------------------------------------------

TExpressionParser::TSub TExpressionParser::Level1(TParseOptions Options) {
  // OR binds loosest. Each pass makes the tree so far the left child of a new node, so "a OR b OR
  // c" becomes (a OR b) OR c, and in "a OR b AND c" Level2 has joined b and c before this loop
  // continues.
  TSub left = Level2(Options);
  while (CheckTokenSymbol("OR")) {
    CheckNotAllFields(left.Tree.get());
    TExpTokenTreePtr node = NewTokenHere();
    node->TokenType = etBINARY;
    node->TokenOperator = eoOR;
    node->DataType = ftBoolean;
    NextToken();
    left = Binary(std::move(node), std::move(left), Level2(Operand(Options)));
  }
  return left;
}

// The same loop as Level1, one step tighter. A BETWEEN in an operand does not lose its AND to this
// loop, because ListPredicate consumes that word before control returns here.
TExpressionParser::TSub TExpressionParser::Level2(TParseOptions Options) {
  TSub left = Level3(Options);
  while (CheckTokenSymbol("AND")) {
    CheckNotAllFields(left.Tree.get());
    TExpTokenTreePtr node = NewTokenHere();
    node->TokenType = etBINARY;
    node->TokenOperator = eoAND;
    node->DataType = ftBoolean;
    NextToken();
    left = Binary(std::move(node), std::move(left), Level3(Operand(Options)));
  }
  return left;
}

// NOT takes a whole level-4 expression, so "NOT a = b" negates the comparison, while in "NOT a AND
// b" it covers a alone. The operand is the left child; the right one stays unused.
TExpressionParser::TSub TExpressionParser::Level3(TParseOptions Options) {
  if (!CheckTokenSymbol("NOT")) return Level4(Options);
  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etUNARY;
  node->TokenOperator = eoNOT;
  node->DataType = ftBoolean;
  NextToken();
  TSub operand = Level4(Operand(Options));
  node->LeftExpToken = operand.Tree.release();
  return Join(std::move(node), operand.Height);
}

// Reads one operand and at most one predicate. There is no loop, so in "a = b = c" the second "="
// is left current for the caller instead of being chained.
TExpressionParser::TSub TExpressionParser::Level4(TParseOptions Options) {
  TSub left = Level5(Options);
  return Predicate(std::move(left), Options);
}

// The predicate after a level-5 operand, if any. Each kind is parsed by a
// function of its own, so that deep nesting carries only the frame of the
// kind in use.
TExpressionParser::TSub TExpressionParser::Predicate(TSub Left, TParseOptions Options) {
  // Chooses by the current token without consuming it. When no predicate follows, the operand
  // passes through untouched, so a plain arithmetic expression gains no extra node.
  if (CheckToken('=') || CheckToken('<') || CheckToken('>'))
    return Comparison(std::move(Left), Options);
  if (CheckTokenSymbol("IS")) return NullTest(std::move(Left), Options);
  if (CheckTokenSymbol("NOT") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("LIKE") ||
      CheckTokenSymbol("IN"))
    return ListPredicate(std::move(Left), Options);
  return Left;
}

// Reads =, <, >, <=, >=, <> and also ><, which means not equal as well. The two characters arrive
// as separate tokens, so the first is kept in a variable before the parser moves on and the second
// decides the operator.
TExpressionParser::TSub TExpressionParser::Comparison(TSub Left, TParseOptions Options) {
  CheckNotAllFields(Left.Tree.get());
  TExpTokenTreePtr node = NewTokenHere();
  const char first = Token();
  NextToken();
  // The second character of a two-character operator is a token of its own.
  TExpOperator op = first == '=' ? eoEQ : first == '<' ? eoLT : eoGT;
  if (first == '<' && (CheckToken('>') || CheckToken('='))) {
    op = CheckToken('>') ? eoNE : eoLE;
  } else if (first == '>' && (CheckToken('<') || CheckToken('='))) {
    op = CheckToken('<') ? eoNE : eoGE;
  }
  // A changed operator means that a second character was found and is still current. The literal
  // is rebuilt to cover both characters before moving on; a one-character operator already has the
  // right literal from NewTokenHere.
  if (op != eoEQ && op != eoLT && op != eoGT) {
    node->TokenLiteral = SaveTokenLiteralString();
    NextToken();
  }
  node->TokenType = etBINARY;
  node->TokenOperator = op;
  node->DataType = ftBoolean;
  return Binary(std::move(node), std::move(Left), Level5(Operand(Options)));
}

// Turns IS NULL into a comparison with a null constant, eoEQ for IS NULL and eoNE for IS NOT NULL.
// Whoever handles these operators must therefore look at IsNull of the right child to tell this
// test from an ordinary comparison.
TExpressionParser::TSub TExpressionParser::NullTest(TSub Left, TParseOptions Options) {
  CheckNotAllFields(Left.Tree.get());
  MarkSaveToken();
  NextToken();
  TExpOperator op = eoEQ;
  if (CheckTokenSymbol("NOT")) {
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL", false);
    op = eoNE;
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT", false);
  }
  // The permission is checked after the words, so a misspelt test reports the expected word first
  // and a well-formed but disallowed one is refused while NULL is still current.
  if (!Options.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
  // The literal runs from IS to NULL; the NULL constant has none.
  TExpTokenTreePtr node(GetNewExpToken());
  node->TokenType = etBINARY;
  node->TokenOperator = op;
  node->DataType = ftBoolean;
  TExpTokenTreePtr null(GetNewExpToken());
  null->TokenLiteral.clear();
  null->TokenType = etCONST;
  null->IsNull = true;
  NextToken();
  return Binary(std::move(node), std::move(Left), TSub{std::move(null), 1});
}

// Builds one node with an argument list instead of two children. Argument 0 is the tested operand;
// after it come the pattern and the optional escape for LIKE, the two bounds for BETWEEN, and the
// items or a single sub-query placeholder for IN. NOT is folded into the operator, so no separate
// eoNOT node arises.
TExpressionParser::TSub TExpressionParser::ListPredicate(TSub Left, TParseOptions Options) {
  CheckNotAllFields(Left.Tree.get());
  MarkSaveToken();
  const bool negated = CheckTokenSymbol("NOT");
  if (negated) {
    NextToken();
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression", false);
  }
  if (!Options.Contains(pmAllowExtPredicates)) InvalidExpressionError(true);
  // The literal runs from NOT, when there is one, to the predicate word.
  TExpTokenTreePtr node(GetNewExpToken());
  node->TokenType = etEXTBINARY;
  node->DataType = ftBoolean;
  int height = Left.Height;
  AddArgument(node.get(), height, std::move(Left));
  const TParseOptions operand = Operand(Options);

  if (CheckTokenSymbol("LIKE")) {
    node->TokenOperator = negated ? eoNOTLIKE : eoLIKE;
    NextToken();
    // The pattern is a level-5 operand but the escape a single primary, so an escape made with an
    // operator must be put in parentheses.
    AddArgument(node.get(), height, Level5(operand));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      AddArgument(node.get(), height, Level8(operand));
    }
  } else if (CheckTokenSymbol("BETWEEN")) {
    node->TokenOperator = negated ? eoNOTBETWEEN : eoBETWEEN;
    // Both bounds are read at level 5, below the level that knows AND. In "x BETWEEN 1 AND 5 AND
    // y" the first AND therefore separates the bounds, and the second is left for Level2.
    for (int i = 0; i < 2; ++i) {
      if (i == 1 && !CheckTokenSymbol("AND")) ExpectedExpressionError("AND", false);
      NextToken();  // BETWEEN, then AND
      AddArgument(node.get(), height, Level5(operand));
    }
  } else {
    NextToken();  // IN
    ErrorIfNotSkipToken('(');
    // The token after "(" decides: SELECT starts a sub-query, anything else a list of at least one
    // item. An empty "IN ()" fails because Level5 finds no expression at the closing parenthesis.
    if (CheckTokenSymbol("SELECT")) {
      node->TokenOperator = negated ? eoNOTSUBIN : eoSUBIN;
      AddArgument(node.get(), height, SubSelect(Options));
    } else {
      node->TokenOperator = negated ? eoNOTIN : eoIN;
      do {
        AddArgument(node.get(), height, Level5(operand));
      } while (SkipToken(','));
    }
    ErrorIfNotSkipToken(')');
  }
  return Join(std::move(node), height);
}

// The placeholder of "(SELECT ...)", the sub-query read by the SQL engine
// through the shared parser; the closing ")" is left current.
TExpressionParser::TSub TExpressionParser::SubSelect(TParseOptions Options) {
  TExpTokenTreePtr placeholder = NewTokenHere();
  placeholder->TokenType = etFIELD;
  auto* statement = dynamic_cast<TExpStatement*>(Owner());
  // A sub-select needs a statement to own it; a filter's owner is a cursor.
  if (!Options.Contains(pmAllowSubSelects) || statement == nullptr) InvalidExpressionError(true);
  // A sub-query can contain further sub-queries and comes back into this parser through
  // ParseQuery. The count is shared across those inner entries, so the limit holds for the
  // statement's nesting as a whole.
  TNesting nesting(*this);
  TExpHostObject* enclosingObject = ObjectContext();
  auto* enclosing = dynamic_cast<TExpQuery*>(enclosingObject);
  TExpQuery* subQuery = statement->CreateQuery();
  if (enclosing != nullptr) enclosing->AddSubQuery(subQuery);
  subQuery->SetSubSelect();
  // While the sub-query is read, it is the object context, and a sub-select inside it finds it as
  // its enclosing query. The former context is put back on both ways out, since otherwise the rest
  // of the outer expression would be read in the context of the inner query.
  SetObjectContext(subQuery);
  try {
    subQuery->ParseQuery(enclosing);
  } catch (...) {
    SetObjectContext(enclosingObject);
    throw;
  }
  SetObjectContext(enclosingObject);
  // The placeholder carries the sub-query's text as its literal and points to the query, which it
  // does not own. Its height is 1 however deep the inner expressions are, as they are not part of
  // this tree.
  placeholder->TokenLiteral = subQuery->StatementText();
  placeholder->SourceObject = subQuery;
  return TSub{std::move(placeholder), 1};
}

// Additions and subtractions group from the left: "8-4-2" becomes (8-4)-2. The concatenation sign
// "||" gives the same eoADD operator as "+"; in the node it differs by its literal alone.
TExpressionParser::TSub TExpressionParser::Level5(TParseOptions Options) {
  TSub left = Level6(Options);
  for (;;) {
    TExpOperator op;
    if (CheckToken('+')) {
      op = eoADD;
    } else if (CheckToken('-')) {
      op = eoSUB;
    } else if (CheckToken('|')) {
      op = eoADD;
    } else {
      return left;
    }
    CheckNotAllFields(left.Tree.get());
    TExpTokenTreePtr node = NewTokenHere();
    // The bar arrives as one token per character. The node was made at the first, so once the
    // second is confirmed the saved literal covers both; a single "|" is an error.
    if (CheckToken('|')) {
      NextToken();
      if (!CheckToken('|')) ExpectedTokenError('|');
      node->TokenLiteral = SaveTokenLiteralString();
    }
    node->TokenType = etBINARY;
    node->TokenOperator = op;
    // The node starts with the type of its left operand, so "1 + 2.5" is ftInteger at this point.
    node->DataType = left.Tree->DataType;
    NextToken();
    left = Binary(std::move(node), std::move(left), Level6(Operand(Options)));
  }
}

// Multiplication, division and MOD group from the left and bind tighter than "+" and "-". A "*"
// seen here follows a complete operand and so is a product; the all-fields "*" stands where an
// operand should begin and is read by Level8. MOD is likewise an operator here and a function word
// at the start of a primary.
TExpressionParser::TSub TExpressionParser::Level6(TParseOptions Options) {
  TSub left = Level7(Options);
  for (;;) {
    TExpOperator op;
    if (CheckToken('*')) {
      op = eoMUL;
    } else if (CheckToken('/')) {
      op = eoDIV;
    } else if (CheckTokenSymbol("MOD")) {
      op = eoMOD;
    } else {
      return left;
    }
    CheckNotAllFields(left.Tree.get());
    TExpTokenTreePtr node = NewTokenHere();
    node->TokenType = etBINARY;
    node->TokenOperator = op;
    node->DataType = left.Tree->DataType;
    NextToken();
    left = Binary(std::move(node), std::move(left), Level7(Operand(Options)));
  }
}

// Takes one sign and then a primary, so "-a*b" is (-a)*b and "- -a" is refused unless the inner
// part is in parentheses. A sign before a constant stays a node of its own and is not folded into
// the value.
TExpressionParser::TSub TExpressionParser::Level7(TParseOptions Options) {
  if (!CheckToken('+') && !CheckToken('-')) return Level8(Options);
  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etUNARY;
  node->TokenOperator = CheckToken('-') ? eoMINUS : eoPLUS;
  NextToken();
  TSub operand = Level8(Operand(Options));
  // The sign's literal holds its operand's, as the tree's text is written.
  node->TokenLiteral += operand.Tree->TokenLiteral;
  node->DataType = operand.Tree->DataType;
  node->LeftExpToken = operand.Tree.release();
  return Join(std::move(node), operand.Height);
}

// --- Level 8: primaries ---------------------------------------------------------------

TExpressionParser::TSub TExpressionParser::Level8(TParseOptions Options) {
  // Parentheses use a stack frame but add no node: "((1))" has three levels of nesting and a tree
  // of height 1. The height check alone would let a long run of "(" through, which is why the
  // nesting is counted here.
  TNesting nesting(*this);
  switch (Token()) {
    case kTokenInteger:
    case kTokenNumber:
    case kTokenCharCode:
    case kTokenString:
      return Constant();
    case kTokenBracketName:
    case kTokenQuotedName:
      return Column(Options);
    case kTokenSymbol:
      return Function(Options);
    case '(': {
      NextToken();
      // Inside parentheses the grammar starts again at level 1 with the same permissions, except
      // that "(*)" is refused.
      TSub inner = Level1(Operand(Options));
      ErrorIfNotSkipToken(')');
      return inner;
    }
    case '*': {
      TExpTokenTreePtr node = NewTokenHere();
      if (!Options.Contains(pmAllowAllFields)) InvalidExpressionError(true);
      node->TokenType = etFIELD;
      node->FieldName.Assign("*");
      NextToken();
      return TSub{std::move(node), 1};
    }
    case '?': {
      TExpTokenTreePtr node = NewTokenHere();
      if (!Options.Contains(pmAllowParameters)) InvalidExpressionError(true);
      node->TokenType = etCONST;
      node->IsNull = true;
      // The statement lists its "?" tokens, and the parser keeps its own record of those added in
      // this parse. TEntry reads the record after a failure, and Case uses its size to see whether
      // an operand contained a parameter. With another kind of owner the node is just a null
      // constant.
      if (auto* statement = dynamic_cast<TExpStatement*>(Owner())) {
        // Room first, so that the push cannot fail once the statement lists
        // the token; grown by doubling, so that many "?" cost linear time.
        if (FNewParameters.size() == FNewParameters.capacity())
          FNewParameters.reserve(std::max<std::size_t>(8, 2 * FNewParameters.size()));
        statement->AddConstantParameter(node.get());
        FNewParameters.push_back(node.get());
      }
      NextToken();
      return TSub{std::move(node), 1};
    }
    default:
      ExpectedExpressionError("expression", false);
  }
}

TExpressionParser::TSub TExpressionParser::Constant() {
  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etCONST;
  // StoreConstant reports a fault as a value and raises nothing itself; this switch picks the
  // message. The fault cases have no break because ExpectedExpressionError does not return.
  switch (StoreConstant(Token(), TokenAsString(), *node)) {
    case TConstantFault::None:
      break;
    case TConstantFault::Numeric:
      ExpectedExpressionError("numeric expression", false);
    case TConstantFault::CharCode:
      ExpectedExpressionError("character constant", false);
    case TConstantFault::Length:
      ExpectedExpressionError("expression", false);
  }
  NextToken();
  return TSub{std::move(node), 1};
}

// Writes the value into the node's buffer, integers and floats in little-endian order and strings
// with a closing zero. The size is set before the bytes are written.
TExpressionParser::TConstantFault TExpressionParser::StoreConstant(char Kind,
                                                                   const std::string& Text,
                                                                   TExpToken& Node) {
  switch (Kind) {
    case kTokenInteger:
    case kTokenNumber: {
      std::int32_t i32 = 0;
      std::int64_t i64 = 0;
      long double f = 0;
      // Tries the narrowest type first. "5" becomes a 4-byte integer, "3000000000" an 8-byte one,
      // and "9223372036854775808", one past the 64-bit limit, falls through to a float. A token of
      // the number kind goes straight to the float branch.
      if (Kind == kTokenInteger && TryStrToInt(Text, i32)) {
        Node.DataType = ftInteger;
        Node.SetDataSize(4);
        StoreLE32(Node.Value(), static_cast<std::uint32_t>(i32));
      } else if (Kind == kTokenInteger && TryStrToInt64(Text, i64)) {
        Node.DataType = ftLargeInt;
        Node.SetDataSize(8);
        StoreLE64(Node.Value(), static_cast<std::uint64_t>(i64));
      } else if (TryTextToFloat(Text, '.', f) && std::isfinite(f) &&
                 std::fabs(f) <= static_cast<long double>(DBL_MAX)) {
        Node.DataType = ftFloat;
        Node.SetDataSize(8);
        StoreDoubleLE(Node.Value(), static_cast<double>(f));
      } else {
        return TConstantFault::Numeric;
      }
      Node.IsNull = false;
      return TConstantFault::None;
    }
    case kTokenCharCode: {
      // "#" and up to three significant digits name a code; more is too large.
      int code = -1;
      // Skips the "#" and caps the running code at 1000, so many digits cannot overflow the int.
      // "#65" goes 6, 65 and gives "A"; "#256" exceeds 255 and fails; "#" alone leaves -1 and
      // fails too. Leading zeros do no harm, since "#0065" is still 65.
      for (std::size_t i = 1; i < Text.size(); ++i)
        code = std::min((code < 0 ? 0 : code) * 10 + (Text[i] - '0'), 1000);
      if (code < 0 || code > 255) return TConstantFault::CharCode;
      Node.DataType = ftString;
      Node.SetDataSize(3);
      Node.Value()[0] = static_cast<std::uint8_t>(code);
      Node.Value()[1] = 0;
      Node.Value()[2] = 0;
      Node.IsNull = false;
      return TConstantFault::None;
    }
    default: {  // a string
      // The stored size is the length plus one for the closing zero and must fit in 32 bits, hence
      // ">=": a text of exactly the maximum would overflow by that one byte.
      if (Text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return TConstantFault::Length;
      Node.DataType = ftString;
      Node.SetDataSize(static_cast<std::int32_t>(Text.size() + 1));
      std::copy(Text.begin(), Text.end(), Node.ValueText());
      Node.Value()[Text.size()] = 0;
      // An empty string constant counts as null, although its type is ftString and its one-byte
      // buffer is set.
      Node.IsNull = Text.empty();
      return TConstantFault::None;
    }
  }
}

TExpressionParser::TSub TExpressionParser::Column(TParseOptions Options) {
  // Made before the next token is read, so the literal is the name as
  // written; a qualified name's literal runs on to the column's name.
  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etFIELD;
  // The text is copied before NextToken, because at this point it is not yet known whether the
  // name is a column or the table before a dot.
  const std::string first = TrimText(TokenAsString());
  NextToken();
  if (!CheckToken('.')) {
    node->FieldName.Assign(first);
    return TSub{std::move(node), 1};
  }
  // A dot settles that the first name was a qualifier. It becomes the source alias after
  // ExtractTableName has reduced it with the data extension, and the second name, or "*" where
  // permitted, becomes the field.
  if (!Options.Contains(pmAllowTableQualifier)) InvalidExpressionError(false);
  NextToken();
  std::string second;
  if (TokenIsSymbol()) {
    second = TrimText(TokenAsString());
  } else if (CheckToken('*')) {
    if (!Options.Contains(pmAllowAllFields)) InvalidExpressionError(false);
    second = "*";
  } else {
    ExpectedExpressionError("identifier", false);
  }
  node->TokenLiteral = SaveTokenLiteralString();
  node->SourceAlias.Assign(ExtractTableName(first, ExpDataExtension()));
  node->FieldName.Assign(second);
  NextToken();
  return TSub{std::move(node), 1};
}

// Handles a plain identifier. A word that matches a row is taken as the function whatever follows
// it, so a column called LEFT must be written in brackets or quotes, a form that Level8 sends
// straight to Column.
TExpressionParser::TSub TExpressionParser::Function(TParseOptions Options) {
  const FunctionWord* word = nullptr;
  for (const FunctionWord& candidate : kFunctionWords) {
    if (CheckTokenSymbol(candidate.Word)) {
      word = &candidate;
      break;
    }
  }
  if (word == nullptr) return Word(Options);

  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etFUNC;
  // For TRIM and EXTRACT the operator from the row is a starting value that TrimDirection or
  // ExtractPart replaces while the arguments are read.
  node->TokenOperator = word->Operator;
  if (word->DataType != 0) node->DataType = word->DataType;
  node->SubType = word->SubType;
  if (word->DataSize != 0) node->SetDataSize(word->DataSize);
  const bool aggregate =
      word->Shape == Form::Aggregate || word->Shape == Form::Count || word->Shape == Form::List;
  // Refused while the function word is still current, before its arguments are read, so the error
  // concerns SUM or COUNT itself and not something inside the parentheses.
  if (aggregate && !Options.Contains(pmAllowAggregates)) InvalidExpressionError(true);
  NextToken();

  int height = 0;
  switch (word->Shape) {
    case Form::Case:
      return Case(std::move(node), Options);
    case Form::NoArguments:
      // Optional parentheses: "(" when present, then ")".
      if (SkipToken('(')) ErrorIfNotSkipToken(')');
      break;
    case Form::Rand:
      // RAND, RAND(), RAND(10) and RAND(RANGE 10) are all accepted. The word RANGE is skipped
      // without a trace, so the last two give the same arguments.
      if (SkipToken('(')) {
        if (!CheckToken(')')) {
          if (CheckTokenSymbol("RANGE")) NextToken();
          AddArgument(node.get(), height, Level5(Operand(Options)));
        }
        ErrorIfNotSkipToken(')');
      }
      break;
    default:
      ErrorIfNotSkipToken('(');
      height = Arguments(node.get(), ArgumentSteps(word->Shape), word->Separator, Options);
      ErrorIfNotSkipToken(')');
      break;
  }
  return Join(std::move(node), height);
}

// An identifier that is no function word: TRUE, FALSE, NULL, a custom
// function or a column, in this order.
TExpressionParser::TSub TExpressionParser::Word(TParseOptions Options) {
  // These words are tested before custom functions and columns, so neither can be reached under
  // such a name without brackets or quotes. A custom function in turn hides a column of the same
  // name.
  if (CheckTokenSymbol("TRUE") || CheckTokenSymbol("FALSE") || CheckTokenSymbol("NULL")) {
    TExpTokenTreePtr node = NewTokenHere();
    node->TokenType = etCONST;
    if (CheckTokenSymbol("NULL")) {
      node->IsNull = true;
    } else {
      SetBoolean(node.get(), CheckTokenSymbol("TRUE"));
    }
    NextToken();
    return TSub{std::move(node), 1};
  }
  if (const TFunctionDefinition* definition = FindFunctionDefinition(CutShortText(TokenAsString())))
    return CustomFunction(*definition, Options);
  return Column(Options);
}

// Interprets the step string between the parentheses and returns the height of the tallest
// argument, 0 when there is none. Steps that read an expression set level and perhaps options, and
// the shared call at the end of the loop parses it; the others do their work in the switch. The
// caller still owns Node, so an error midway frees the arguments added so far.
int TExpressionParser::Arguments(TExpToken* Node, std::string_view Steps,
                                 std::string_view Separator, TParseOptions Options) {
  const TParseOptions operand = Operand(Options);
  int height = 0;
  for (const char step : Steps) {
    int level = 0;
    TParseOptions options = operand;
    switch (step) {
      case '1':
        level = 1;
        break;
      // Level 5 stops before predicates. In "POS('a' IN s)" the operand must end at IN so that the
      // next step can read it as the separator; at level 1 the same word would start an IN list.
      case '5':
        level = 5;
        break;
      case 'p':
        level = 8;
        break;
      // Adds the permission for "*" to this one argument, so COUNT(*) is valid where the
      // surrounding expression allows no "*". In "COUNT(* + 1)" it is still refused, by the check
      // in Level5.
      case 'c':
        level = 5;
        options = Options.With(pmAllowAllFields);
        break;
      // Allows IS NULL, LIKE, BETWEEN and IN within IF even where the surrounding expression
      // forbids them. The arguments of IFNULL, read by step "1", get no such addition.
      case 'i':
        level = 1;
        options = Options.With(pmAllowExtPredicates);
        break;
      case 's':
        SkipWordOrComma(Separator);
        break;
      case 'F':
        SkipWordOrComma("FROM");
        break;
      case 'W':
        SkipWordOrComma("WITH");
        break;
      case 'I':
        SkipWordOrComma("IN");
        break;
      case 'A':
        SkipWordOrComma("AS");
        break;
      case 'T':
        SkipWordOrComma("THEN");
        break;
      case 'E':
        SkipWordOrComma("ELSE");
        break;
      case ',':
        ErrorIfNotSkipToken(',');
        break;
      case ';':
        if (!SkipToken(',')) ExpectedExpressionError(",", false);
        break;
      case 'r':
        if (CheckTokenSymbol("FOR") || CheckToken(',')) {
          NextToken();
          level = 5;
        }
        break;
      case 'o':
        if (CheckTokenSymbol("TO") || CheckToken(',')) {
          NextToken();
          level = 8;
        }
        break;
      case 'l':
        if (SkipToken(',')) level = 5;
        break;
      case '*':
        while (SkipToken(',')) AddArgument(Node, height, Level1(operand));
        break;
      // Makes the blank argument 0 and the text argument 1, the layout that "TRIM(BOTH ' ' FROM
      // s)" produces, so both spellings look alike to later code.
      case 'b':
        AddArgument(Node, height, BlankConstant());
        break;
      case 'd':
        TrimDirection(Node);
        break;
      case 'x':
        ExtractPart(Node);
        break;
      case 't': {
        bool found = false;
        // DataType hangs the length, or the precision and scale, below this same node, so their
        // height counts along with the arguments.
        height = std::max(height, DataType(Node, operand, false, found));
        break;
      }
      default:
        break;
    }
    if (level != 0) AddArgument(Node, height, ParseLevel(level, options));
  }
  return height;
}

TExpressionParser::TSub TExpressionParser::ParseLevel(int Level, TParseOptions Options) {
  if (Level == 1) return Level1(Options);
  if (Level == 5) return Level5(Options);
  return Level8(Options);
}

TExpressionParser::TSub TExpressionParser::BlankConstant() {
  // Made at the function word: the blank stands where the word does.
  TExpTokenTreePtr blank(GetNewExpToken());
  // The node was made from the earlier mark, so its literal would be that of the function word. It
  // is replaced by the blank itself.
  blank->TokenLiteral = " ";
  blank->TokenType = etCONST;
  blank->DataType = ftString;
  blank->SetDataSize(2);
  blank->Value()[0] = ' ';
  blank->Value()[1] = 0;
  return TSub{std::move(blank), 1};
}

// Writes the direction into the operator and adds no argument. The direction is required:
// "TRIM(s)" raises the error here, and ALLTRIM, LTRIM and RTRIM are the forms without it.
void TExpressionParser::TrimDirection(TExpToken* Node) {
  if (CheckTokenSymbol("LEADING")) {
    Node->TokenOperator = eoTRIMLEADING;
  } else if (CheckTokenSymbol("TRAILING")) {
    Node->TokenOperator = eoTRIMTRAILING;
  } else if (CheckTokenSymbol("BOTH")) {
    Node->TokenOperator = eoTRIMBOTH;
  } else {
    ExpectedExpressionError("LEADING, TRAILING, or BOTH", false);
  }
  NextToken();
}

void TExpressionParser::ExtractPart(TExpToken* Node) {
  for (const auto& [part, op] : kExtractParts) {
    if (CheckTokenSymbol(part)) {
      Node->TokenOperator = op;
      NextToken();
      return;
    }
  }
  ExpectedExpressionError(
      "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND", false);
}

// Appends a tree to the node's arguments and raises the running height to match. The node's height
// itself is settled later, when the caller passes the maximum to Join.
void TExpressionParser::AddArgument(TExpToken* Node, int& Height, TSub Argument) {
  Height = std::max(Height, Argument.Height);
  // The slot exists before the tree leaves its owner: nothing can leak.
  Node->ArgumentExpTokens.push_back(nullptr);
  Node->ArgumentExpTokens.back() = Argument.Tree.release();
}

// Shared by the operator loops, Comparison and NullTest. The children are attached before Join
// checks the depth, so when that raises, the node frees them along with itself.
TExpressionParser::TSub TExpressionParser::Binary(TExpTokenTreePtr Node, TSub Left, TSub Right) {
  const int height = std::max(Left.Height, Right.Height);
  Node->LeftExpToken = Left.Tree.release();
  Node->RightExpToken = Right.Tree.release();
  return Join(std::move(Node), height);
}

// The number of arguments comes from the definition: too few fail at the missing comma, too many
// at the closing parenthesis. A function without parameters still needs "()", unlike built-in
// words such as PI.
TExpressionParser::TSub TExpressionParser::CustomFunction(const TFunctionDefinition& Definition,
                                                          TParseOptions Options) {
  TExpTokenTreePtr node = NewTokenHere();
  node->TokenType = etFUNC;
  node->TokenOperator = eoCUSTOMFUNC;
  node->DataType = Definition.ResultType;
  node->SubType = Definition.ResultSubType;
  node->SetDataSize(DataTypeSize(Definition.ResultType));
  const int count = Definition.ParamCount;
  NextToken();
  ErrorIfNotSkipToken('(');
  int height = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    AddArgument(node.get(), height, Level1(Operand(Options)));
  }
  ErrorIfNotSkipToken(')');
  return Join(std::move(node), height);
}

// Called with the word after CASE current. "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END" gives the
// conditions x=1 and x=2 and the results 'a', 'b' and NULL, so condition i belongs to result i and
// the results have one more item, the ELSE value.
TExpressionParser::TSub TExpressionParser::Case(TExpTokenTreePtr Node, TParseOptions Options) {
  const TParseOptions args = Operand(Options);
  // Argument 0 gathers the WHEN conditions, argument 1 the results.
  for (TExpOperator op : {eoCASEOPTION, eoCASERESULT}) {
    TExpTokenTreePtr part(GetNewExpToken());
    part->TokenLiteral = Node->TokenLiteral;
    part->TokenType = etFUNC;
    part->TokenOperator = op;
    Node->ArgumentExpTokens.push_back(nullptr);
    Node->ArgumentExpTokens.back() = part.release();
  }
  // These point to the list nodes themselves, not to the slots of the outer argument list, and
  // stay valid as long as Node lives.
  TExpToken* conditions = Node->ArgumentExpTokens[0];
  TExpToken* results = Node->ArgumentExpTokens[1];
  int height = 0;

  // A simple CASE compares its operand with each WHEN value; the operand
  // itself is freed at the end, only its copies stay in the tree.
  TSub operand;
  const bool simple = !CheckTokenSymbol("WHEN");
  if (simple) {
    const std::size_t parametersBefore = FNewParameters.size();
    operand = Level1(args);
    // The statement fills the "?" tokens it lists, and the operand goes
    // once copied: a parameter here would be freed while listed, and its
    // copies never filled. Refused instead.
    if (FNewParameters.size() > parametersBefore) {
      // The first entry beyond the old size is the first "?" of the operand. Its own line and
      // column go into the message, since by now the parser has moved past it.
      const TExpToken* parameter = FNewParameters[parametersBefore];
      RaiseParseError("Invalid expression ? found in " + ErrorContext(), parameter->Line,
                      parameter->Column);
    }
  }
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN", false);
  do {
    TExpTokenTreePtr equal;
    if (simple) {
      // Made while WHEN is current, so the equality carries the position of that word, as none is
      // written in the text.
      equal = NewTokenHere();
      // As a character: GCC 12 misreads a literal assigned here
      // (-Wstringop-overflow).
      equal->TokenLiteral.assign(1, '=');
      equal->TokenType = etBINARY;
      equal->TokenOperator = eoEQ;
      equal->DataType = ftBoolean;
    }
    NextToken();
    TSub condition = Level1(args);
    if (simple) {
      const int h = std::max(operand.Height, condition.Height);
      equal->RightExpToken = condition.Tree.release();
      // Every equality needs a copy of its own because a tree frees its children. The operand is
      // thus repeated once per WHEN, and a large operand with many branches makes the tree grow by
      // their product.
      equal->LeftExpToken = CopyExpTokenTreeWithPositions(operand.Tree.get());
      condition = Join(std::move(equal), h);
    }
    AddArgument(conditions, height, std::move(condition));
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN", false);
    NextToken();
    AddArgument(results, height, Level1(args));
  } while (CheckTokenSymbol("WHEN"));

  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    AddArgument(results, height, Level1(args));
  } else {
    // Without ELSE an explicit NULL is added as the last result, so that the extra result is
    // present in both cases.
    TExpTokenTreePtr null(GetNewExpToken());
    null->TokenLiteral = "NULL";
    null->TokenType = etCONST;
    null->IsNull = true;
    AddArgument(results, height, TSub{std::move(null), 1});
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END", false);
  NextToken();
  // CASE, its two lists, then the items.
  return Join(std::move(Node), height + 1);
}

// Reads a type name into an existing token and returns the height of its argument trees, 0 when
// there are none. With IgnoreMissing an unknown word is no error: Found is false, and both the
// token and the current position are unchanged.
int TExpressionParser::DataType(TExpToken* FieldToken, TParseOptions Options, bool IgnoreMissing,
                                bool& Found) {
  const TypeWord* word = nullptr;
  for (const TypeWord& candidate : kTypeWords) {
    if (CheckTokenSymbol(candidate.Word)) {
      word = &candidate;
      break;
    }
  }
  Found = word != nullptr;
  if (word == nullptr) {
    if (IgnoreMissing) return 0;
    ExpectedExpressionError("SQL data type", false);
  }
  FieldToken->DataType = word->DataType;
  // A row with -1 keeps the sub-type the token already has, while fstNone writes it: VARCHAR sets
  // one, DATE does not touch it.
  if (word->SubType >= 0) FieldToken->SubType = static_cast<std::uint8_t>(word->SubType);
  NextToken();
  // IDENTITY is accepted after INTEGER and INT. AUTOINC has the same data type but already sets
  // its sub-type, and the negative test leaves it out.
  if (word->DataType == ftInteger && word->SubType < 0 && CheckTokenSymbol("IDENTITY")) {
    FieldToken->SubType = fstAutoInc;
    NextToken();
  }

  const TParseOptions args = Operand(Options);
  int height = 0;
  // A slot that already holds a tree (a reused token) gives it up first.
  auto store = [FieldToken, &height](std::size_t i, TSub argument) {
    height = std::max(height, argument.Height);
    TExpToken* old = FieldToken->GetArgumentExpToken(i);
    FieldToken->SetArgumentExpToken(i, nullptr);
    FreeExpTokenTree(old);
    FieldToken->SetArgumentExpToken(i, argument.Tree.release());
  };
  switch (word->Args) {
    case TypeArgs::None:
      break;
    case TypeArgs::OptionalPair:
      // Either both numbers are given or the parentheses are left out entirely; the Length types
      // below require theirs. Each number is a primary, so a calculated one needs parentheses of
      // its own.
      if (SkipToken('(')) {
        store(1, Level8(args));
        ErrorIfNotSkipToken(',');
        store(2, Level8(args));
        ErrorIfNotSkipToken(')');
      }
      break;
    case TypeArgs::Length:
      ErrorIfNotSkipToken('(');
      store(1, Level8(args));
      ErrorIfNotSkipToken(')');
      break;
  }
  return height;
}

}  // namespace vortaq
