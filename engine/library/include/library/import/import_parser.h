// TImportParser: the tokenizer of delimited import text.
//
// The table import reads its file in chunks and hands each chunk, as a
// zero-terminated buffer that the caller owns, to SetExpression; NextToken
// then cuts it into unquoted fields, single- or double-quoted fields, field
// delimiters, line feeds, carriage returns and the end of text. Blanks (code
// 32 only) are skipped before every token. The tokenizer counts columns
// itself and lines when the caller reports a consumed line break (IncLine).
//
// Every error raises the engine error ErrorCode (the import's 11309) with
// the message cut to 255 characters, the table and database names given
// and the line and column of the current token. Pointers returned here point
// into the caller's buffer and live as long as it does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

// Token kinds; the field delimiter comes as its own character code.
inline constexpr std::uint8_t kImportTokenEnd = 0;
inline constexpr std::uint8_t kImportTokenText = 1;
inline constexpr std::uint8_t kImportTokenSingleQuoted = 3;
inline constexpr std::uint8_t kImportTokenDoubleQuoted = 4;
inline constexpr std::uint8_t kImportTokenLineFeed = 10;
inline constexpr std::uint8_t kImportTokenCarriageReturn = 13;

class TImportParser {
 public:
  // Owner is the cursor that runs the import; it is only kept, never used.
  explicit TImportParser(void* Owner = nullptr);
  virtual ~TImportParser() = default;

  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  void* Owner() const { return FOwner; }

  // The field delimiter; 0 (none) until set. A delimiter whose code is a
  // token kind (0, 1, 3, 4, 10 or 13) could not be told from that token,
  // and a quote (39 or 34) would open a quoted field, so setting one raises
  // the engine error ErrorCode (the import's 11309 when none is set yet)
  // with the message "Invalid field delimiter (character code N)", followed
  // by " in " and ErrorContext when that is set, with no line or column,
  // and keeps the delimiter as it was.
  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char Value);
  std::uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(std::uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string_view Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value);
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string_view Value);

  // Starts reading Buffer, which must stay valid and zero-terminated while it
  // is read: every position at its start, kind 0, line 1.
  void SetExpression(const char* Buffer);

  // The caller consumed a line break: next line, starting at the scan position.
  void IncLine();
  // The line number of the line starting at the scan position, for a text
  // that is one piece of a longer one (at least 1).
  void SetLine(std::int32_t Line);

  void SkipBlanks();

  // Reads the next token and returns its kind. At the end of text it returns
  // 0 again and again without moving. Raises on an unterminated quoted field.
  std::uint8_t NextToken();

  std::uint8_t Token() const { return FToken; }
  const char* TokenPtr() const { return FTokenPtr; }
  std::int32_t CurLine() const { return FCurLine; }
  std::int32_t CurColumn() const;

  // The token's bytes as they stand in the text.
  std::string TokenLiteralString() const;
  // The token's text: between the quotes with doubled quotes of that kind
  // reduced, or for other tokens the bytes with doubled ' and doubled " reduced.
  std::string TokenAsString() const;

  bool CheckToken(std::uint8_t Kind) const { return FToken == Kind; }
  // Unquoted text equal to Value, ignoring case.
  bool CheckTokenSymbol(std::string_view Value) const;
  // Quoted text (either quote) equal to Value, ignoring case.
  bool CheckTokenString(std::string_view Value) const;

  [[noreturn]] void ExpectedTokenError(char Ch) const;
  [[noreturn]] void ExpectedExpressionError(std::string_view Expected) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(std::string_view Message) const;

 private:
  bool TokenStartsAtLineEnd() const;
  [[noreturn]] void RaiseImportError(std::string Message) const;

  void* FOwner;
  char FFieldDelimiter = 0;
  std::uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  std::uint8_t FToken = kImportTokenEnd;
  const char* FStringPtr = nullptr;
  std::int32_t FCurLine = 0;
  const char* FLinePtr = nullptr;
};

}  // namespace vortaq
