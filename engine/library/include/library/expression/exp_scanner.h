// The scanner half of the expression parser: it cuts the text of a filter
// expression or of a whole SQL statement into tokens.
//
// The scanner keeps a private copy of the text (up to its first NUL byte),
// the scan position, the start of the current token and of a saved token
// (MarkSaveToken) and the line and column of each. Blanks are every byte
// from 1 to 32; "--" comments run to the line end, "/* */" comments may span
// lines. Token kinds, returned by NextToken as one character:
//
//   0 end of text        4 name in double quotes     any other: the
//   1 identifier         5 "#" and digits            punctuation byte
//   2 name in [brackets] 6 integer (digits only)     itself ("(", "=",
//   3 string in quotes   7 number with "." or exponent  "?", ...)
//
// An identifier starts with A-Z, a-z, "_" or a byte from 128 to 254 and
// goes on with those, digits and "!", "$", "@". Words compare with keywords
// ignoring ASCII case; names in brackets or double quotes are never
// keywords. Lines count from the caller's line offset; columns of the first
// line count from the caller's column offset, of later lines from 1.
//
// Every error raises the owner's ErrorCode (10051 for filters, 11949 for
// SQL) through RaiseError with ErrorDBName, ErrorTableName, the message cut
// to 255 characters and the line and column of the token it names; the
// messages are "Missing X in C", "Expected X but instead found L in C" and
// "Invalid expression L found in C", C being ErrorContext. A failed scan
// leaves the positions where they were; the next parse starts with
// SetExpression. One scanner is used by one thread at a time (its owner's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/expression/exp_token.h"

namespace vortaq {

class TExpHostObject;

// Token kinds; any other kind is the punctuation byte itself.
inline constexpr char kTokenEnd = 0;
inline constexpr char kTokenSymbol = 1;
inline constexpr char kTokenBracketName = 2;
inline constexpr char kTokenString = 3;
inline constexpr char kTokenQuotedName = 4;
inline constexpr char kTokenCharCode = 5;
inline constexpr char kTokenInteger = 6;
inline constexpr char kTokenNumber = 7;

class TExpressionScanner {
 public:
  // Owner is the cursor or statement handle the parser belongs to.
  explicit TExpressionScanner(TExpHostObject* Owner = nullptr);
  virtual ~TExpressionScanner() = default;

  TExpressionScanner(const TExpressionScanner&) = delete;
  TExpressionScanner& operator=(const TExpressionScanner&) = delete;

  TExpHostObject* Owner() const { return FOwner; }

  // --- Error properties, set by the owner before each parse ------------------
  std::uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(std::uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value);
  // The words that end every message, after " in ".
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value);
  // The statement object being parsed; every new token's SourceObject.
  TExpHostObject* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(TExpHostObject* Value) { FObjectContext = Value; }

  // --- Text and positions ---------------------------------------------------
  // Takes a copy of Text up to its first NUL byte and puts every position at
  // its start; the current kind becomes 0. Lines count from LineOffset, the
  // first line's columns from ColumnOffset. Reads no token.
  void SetExpression(std::string_view Text, std::int32_t LineOffset, std::int32_t ColumnOffset);
  void SetExpression(const char* Text, std::int32_t LineOffset, std::int32_t ColumnOffset);
  const std::string& Expression() const { return FText; }

  std::int32_t CurLine() const { return FTokenLine; }
  std::int32_t CurColumn() const;
  std::int32_t CurSaveTokenLine() const { return FSaveLine; }
  std::int32_t CurSaveTokenColumn() const;

  // --- Tokens ---------------------------------------------------------------
  // Scans the next token and returns its kind; at the end of text returns
  // 0 again and again. Raises on an unterminated string, name or comment.
  char NextToken();
  char Token() const { return FToken; }

  // The raw text from the start of the current (saved) token to the scan
  // position, delimiters included.
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  // The value of the current token: the text between the delimiters for
  // kinds 2, 3 and 4, else the raw text; then doubled quotes reduced to one
  // (for strings only single quotes, for the others both kinds).
  std::string TokenAsString() const;

  bool TokenIsSymbol() const;  // kinds 1, 2, 4
  bool TokenIsString() const { return FToken == kTokenString; }
  // An identifier (kind 1 only) whose text equals Value ignoring case.
  bool CheckTokenSymbol(std::string_view Value) const;
  // A string whose value equals Value ignoring case.
  bool CheckTokenString(std::string_view Value) const;
  bool CheckToken(char Value) const { return FToken == Value; }
  void ErrorIfNotToken(char Value);
  void ErrorIfNotSymbol(std::string_view Value);
  // When the current kind is Value, reads the next token and returns true.
  bool SkipToken(char Value);
  void ErrorIfNotSkipToken(char Value);

  // --- Remembered starting points ---------------------------------------------
  void MarkStatement() { FStatementStart = FTokenStart; }
  void MarkExpression() { FExpressionStart = FTokenStart; }
  // Saves the start, line and column of the current token.
  void MarkSaveToken();
  // The text from the statement (expression) start up to the end of the
  // previous token; the expression text without CR and LF bytes.
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;

  // A new token (the caller owns it) with the saved token's literal, line
  // and column and ObjectContext as its SourceObject.
  TExpToken* GetNewExpToken() const;

  // --- Errors ---------------------------------------------------------------
  [[noreturn]] void ExpectedTokenError(char ExpectedToken) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view ExpectedExpression, bool Saved) const;
  [[noreturn]] void InvalidExpressionError(bool Saved) const;

  void SkipBlanks();
  void SkipComments();

 protected:
  // Raises ErrorCode with Message (cut to 255) at Line and Column.
  [[noreturn]] void RaiseParseError(std::string Message, std::int32_t Line,
                                    std::int32_t Column) const;

 private:
  char At(std::size_t i) const { return i < FText.size() ? FText[i] : '\0'; }
  // Moves past one byte; past a line end it counts the line.
  void AdvanceCountingLines();
  [[noreturn]] void UnterminatedError(char Kind, char Delimiter);
  std::string Text(std::size_t From, std::size_t To) const;

  TExpHostObject* FOwner;
  std::uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  TExpHostObject* FObjectContext = nullptr;

  std::string FText;
  std::size_t FPos = 0;
  std::size_t FTokenStart = 0;
  std::size_t FSaveTokenStart = 0;
  char FToken = kTokenEnd;
  std::size_t FQuoteEnd = 0;
  std::size_t FStatementStart = 0;
  std::size_t FExpressionStart = 0;
  std::size_t FLastPos = 0;
  // The scan's line and the column offset in effect on it.
  std::int32_t FLine = 0;
  std::size_t FLineStart = 0;
  std::int32_t FColumnOffset = 1;
  // Where the current token stands: taken when its scan starts, so a
  // comment that runs on over lines cannot move it.
  std::int32_t FTokenLine = 0;
  std::size_t FTokenLineStart = 0;
  std::int32_t FTokenColumnOffset = 1;
  // Where the saved token stands.
  std::int32_t FSaveLine = 0;
  std::size_t FSaveLineStart = 0;
  std::int32_t FSaveColumnOffset = 1;
};

}  // namespace vortaq
