// TExpressionVerifier: the type checker of expression trees.
//
// It walks a parsed tree from the leaves up, resolves every column through
// its owner's callback, checks the data types of operands, function
// arguments and CAST targets against fixed rules, and writes DataType,
// SubType, DataSize and DataDecimals into every node, so that the evaluator
// and the SQL engine can rely on them. On the way it sets every node's
// UpperExpToken, turns string constants compared with date, time or
// timestamp operands into values of that type, and, when asked, rewrites
// Boolean-valued operands of NOT, AND and OR (and a Boolean-valued root)
// into comparisons with TRUE.
//
// Every failure is raised as the engine error ErrorCode (10051 for filters,
// 11949 for SQL) with ErrorDBName, ErrorTableName, a message ending in
// " in " + ErrorContext (cut to 255 characters), and a line and column of
// the expression text. A failed verification leaves the nodes verified so
// far with their new types and links; the owner discards the tree.
//
// One verifier belongs to each cursor and each statement handle and is used
// by its owner's thread only. The checks and errors are public because the
// SQL statement parser calls them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/expression/exp_host.h"
#include "library/expression/exp_token.h"

namespace vortaq {

// The data types and sub-types one check admits; a type check always tests
// the data type and the sub-type together.
struct TExpTypeGroup {
  TDataTypeSet DataTypes;
  TSubTypeSet SubTypes;
};

// The type groups of the rules. Wide strings (sub-type 32) belong to none.
namespace ExpTypeGroups {
inline constexpr TExpTypeGroup Text{{1}, {0, 31, 50}};
inline constexpr TExpTypeGroup TextOrMemo{{1, 3}, {0, 22, 31, 50}};
inline constexpr TExpTypeGroup Memo{{3}, {22}};
inline constexpr TExpTypeGroup AnyBlob{{3}, {0, 22, 26}};
inline constexpr TExpTypeGroup Whole{{5, 6, 12, 18}, {0, 29}};
inline constexpr TExpTypeGroup Numeric{{5, 6, 7, 8, 12, 18}, {0, 21, 29}};
inline constexpr TExpTypeGroup Boolean{{4}, {0}};
inline constexpr TExpTypeGroup BooleanLike{{4, 5, 6, 12, 18}, {0, 29}};
inline constexpr TExpTypeGroup BooleanOrNumeric{{4, 5, 6, 7, 8, 12, 18}, {0, 21, 29}};
inline constexpr TExpTypeGroup Date{{2, 11}, {0}};
inline constexpr TExpTypeGroup Time{{10}, {0}};
inline constexpr TExpTypeGroup DateTime{{2, 10, 11}, {0}};
inline constexpr TExpTypeGroup ByteStrings{{9, 15}, {0}};
inline constexpr TExpTypeGroup StringNumericDateTime{{1, 2, 5, 6, 7, 8, 10, 11, 12, 18},
                                                     {0, 21, 29, 31, 50}};
inline constexpr TExpTypeGroup NumericDateTime{{2, 5, 6, 7, 8, 10, 11, 12, 18}, {0, 21, 29}};
inline constexpr TExpTypeGroup EveryType{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 18},
                                         {0, 21, 22, 26, 29, 31, 50}};
inline constexpr TExpTypeGroup Nothing{};
}  // namespace ExpTypeGroups

// The two flags of one verification, named so that they cannot be swapped.
struct TVerifyOptions {
  // Rewrite Boolean-valued columns, constants and functions under NOT, AND,
  // OR or at the root into "x = TRUE".
  bool TransformBooleans = false;
  // Let operands of unknown type (data type 0: NULL, "?") pass every type
  // check.
  bool AllowUnknownTypes = false;
};

// The message of the length check of data type tokens.
inline constexpr std::string_view kLengthArgumentMessage =
    "Length argument must be greater than 0 and less than or equal to 512";
// The message of the scale check of BCD data type tokens.
inline constexpr std::string_view kScaleArgumentMessage =
    "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0";

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(TExpHostObject* Owner = nullptr);
  virtual ~TExpressionVerifier();

  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  // Owner is the cursor or statement handle the verifier belongs to.
  TExpHostObject* Owner() const { return FOwner; }

  // --- Error properties, set by the owner before it verifies ---------------
  // The engine error raised (10051 for filters, 11949 for SQL), the names
  // it carries (short texts, cut to 255 when raised) and the words after
  // " in " at the end of every message.
  std::uint16_t ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;

  // The column resolver: called with ClientData for every column token
  // not named "*" while one is set (nullptr removes it). ClientObject is
  // the object the client value stands for, when it is one (the cursor or
  // the query): LASTAUTOINC and IDENT_CURRENT attach their tables to it
  // when it is a query.
  void SetFieldCallback(std::intptr_t ClientData, pVerifyFieldCallback FieldCallback,
                        TExpHostObject* ClientObject = nullptr);

  // Verifies the whole tree under Expression (nothing for nullptr); the
  // root's parent link becomes nullptr.
  void VerifyExpression(TExpToken* Expression, TVerifyOptions Options);

  // --- Type checks --------------------------------------------------------------
  // Each returns when AllowUnknownTypes is set and the token's DataType is
  // 0, or when its data type and sub-type are both admitted, and raises the
  // expected-types error otherwise.

  void CheckTypes(TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                  const TSubTypeSet& ValidSubTypes, bool AllowUnknownTypes);
  void CheckTypes(TExpToken* ExpToken, const TExpTypeGroup& Group, bool AllowUnknownTypes);
  void CheckBlobTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  // Text for a string token, Memo for any other.
  void CheckStringTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckStringNumericDateTimeTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckBooleanTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckNumericTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckNumericDateTimeTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckIntegerTypes(TExpToken* ExpToken, bool AllowUnknownTypes);
  void CheckDateTimeTypes(TExpToken* ExpToken, bool AllowUnknownTypes);

  // The operand rules of NOT, prefix + and -.
  void CheckUnaryTypes(TExpOperator Operator, TExpToken* LeftExpToken, bool AllowUnknownTypes);
  // The operand rules of the infix operators: the left operand first, then
  // the right by the left's data type.
  void CheckBinaryTypes(TExpOperator Operator, TExpToken* LeftExpToken, TExpToken* RightExpToken,
                        bool AllowUnknownTypes);
  // The pair rule of the alternatives of IF, IFNULL, NULLIF, COALESCE and
  // CASE and of custom-function parameters.
  void CheckArgumentTypes(TExpToken* LeftExpToken, TExpToken* RightExpToken,
                          bool AllowUnknownTypes);
  // The sources a CAST to DestToken's type accepts.
  void CheckCastTypes(TExpToken* SourceToken, TExpToken* DestToken, bool AllowUnknownTypes);

  // Sets the size (and a BCD's decimals) of a data type token from its
  // length (argument 1) and scale (argument 2), or from argument 0 (a CAST
  // operand) where no length is given, and checks their ranges.
  void VerifyDataTypeToken(TExpToken* ExpToken);

  // When LeftToken is a date, time or timestamp and RightToken a string
  // constant, converts the constant in place to LeftToken's type; a text
  // that does not read raises the expected-types error (Date-time) at it.
  void VerifyDateTimeLiteral(TExpToken* LeftToken, TExpToken* RightToken);

  // When Target is a BCD and Literal a number written in the text (a float
  // constant, or a sign over one), makes the constant a BCD read exactly
  // from its text, so that no figure is lost through a float: with Target's
  // decimals when Literal's value goes into Target (Assigned), rounded as
  // the float would have been; else, for a comparison, only when the text
  // holds no figure past the fourth place, with four. A number that does
  // not read so stays the float it was.
  static void VerifyDecimalLiteral(const TExpToken* Target, TExpToken* Literal, bool Assigned);

  // Common result type of ExpToken's arguments Start to the last, named
  // Name in the message raised when all of them are NULL.
  void VerifyCommonResult(TExpToken* ExpToken, std::size_t Start, std::string_view Name);

  // The expected-kinds error with {etFIELD}, {etCONST} or both, unless the
  // token is of such a kind.
  void CheckFieldTokenType(TExpToken* ExpToken);
  void CheckConstantTokenType(TExpToken* ExpToken);
  void CheckFieldConstantTokenType(TExpToken* ExpToken);

  // --- Errors -------------------------------------------------------------------

  // "Expected <types> expression but instead found <literal> in <context>".
  [[noreturn]] void ExpectedTypesError(TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                                       const TSubTypeSet& ValidSubTypes);
  // "Expected <text> but instead found <literal> in <context>".
  [[noreturn]] void ExpectedExpressionError(TExpToken* ExpToken,
                                            std::string_view ExpectedExpression);
  // "Expected <kinds> but instead found <literal> in <context>".
  [[noreturn]] void ExpectedTokenTypesError(TExpToken* ExpToken,
                                            TExpTokenTypeSet ExpectedTokenTypes);
  // "<message> in <context>" at the given place, or after the operand of
  // ExpToken's operator chain that stands last in the text.
  [[noreturn]] void GeneralError(std::int32_t Line, std::int32_t Column,
                                 std::string_view ErrorMessage);
  [[noreturn]] void GeneralError(TExpToken* ExpToken, std::string_view ErrorMessage);

  // The result type of Left Operator Right by the binary rules, tried for
  // (Right, Left) when no rule gives one; 0 when neither does.
  static std::uint8_t BinaryResultType(TExpOperator Operator, std::uint8_t LeftType,
                                       std::uint8_t RightType);
  static std::uint8_t BinaryResultSubType(TExpOperator Operator, std::uint8_t LeftType,
                                          std::uint8_t LeftSubType, std::uint8_t RightType,
                                          std::uint8_t RightSubType);

  // The texts of the messages: "NULL, SmallInt, Word, AutoInc, Integer, or
  // LargeInt expression"; "column name, or constant value".
  static std::string ExpectedTypesText(const TDataTypeSet& ValidDataTypes,
                                       const TSubTypeSet& ValidSubTypes);
  static std::string ExpectedTokenTypesText(TExpTokenTypeSet ExpectedTokenTypes);

 private:
  void VerifyExpToken(TExpToken* ExpToken, TExpToken* Parent, int Depth);
  void VerifyUnary(TExpToken* ExpToken, int Depth);
  void VerifyBinary(TExpToken* ExpToken, int Depth);
  void VerifyExtBinary(TExpToken* ExpToken, int Depth);
  void VerifyField(TExpToken* ExpToken);
  // Functions, aggregates, CAST, CASE (exp_verify_functions.cpp).
  void VerifyFunction(TExpToken* ExpToken, int Depth);
  void VerifyCustomFunction(TExpToken* ExpToken, int Depth);
  void VerifyTableFunction(TExpToken* ExpToken, TExpToken* TableName);
  // Converts a string constant argument of EXTRACT and checks it.
  void VerifyExtract(TExpToken* Argument);
  void VerifyCommonResultRange(TExpToken* ExpToken, std::size_t Start, std::size_t End,
                               std::string_view Name);
  // Verifies argument Index of ExpToken, which must be present.
  TExpToken* VerifyArgument(TExpToken* ExpToken, std::size_t Index, int Depth);
  // Argument Index of ExpToken, which must be present.
  TExpToken* RequiredArgument(TExpToken* ExpToken, std::size_t Index);
  void TransformBoolean(TExpToken* ExpToken);
  [[noreturn]] void Raise(std::string Message, std::int32_t Line, std::int32_t Column);

  TExpHostObject* FOwner;
  std::intptr_t FFieldClientData = 0;
  TExpHostObject* FFieldClientObject = nullptr;
  pVerifyFieldCallback FFieldCallback = nullptr;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
};

}  // namespace vortaq
