// The import tokenizer. It only reads the caller's buffer; every position it
// keeps (scan, token start, line start) points into that buffer or is null
// before the first SetExpression, which reads as an empty text.
#include "library/import/import_parser.h"

#include "library/text/locale_compare.h"
#include "library/text/text_routines.h"

#include <cstddef>
#include <limits>
#include <string>

#include "base/engine_error.h"
#include "base/short_string.h"

namespace vortaq {
namespace {

// The limit applies twice to an error: the context is cut when it is set, and the finished message
// is cut again after the context is added.
constexpr std::size_t kMaxShortText = 255;

}  // namespace

TImportParser::TImportParser(void* Owner) : FOwner(Owner) {}

void TImportParser::SetFieldDelimiter(char Value) {
  // NextToken returns the delimiter's own code as the token kind (44 for a comma), so a delimiter
  // that equals a token code could not be told from that kind. The unsigned cast keeps codes above
  // 127 from going negative where char is signed.
  const auto code = static_cast<std::uint8_t>(Value);
  // A quote would always open a quoted field, never come back as a delimiter.
  if (code == kImportTokenEnd || code == kImportTokenText || code == kImportTokenSingleQuoted ||
      code == kImportTokenDoubleQuoted || code == kImportTokenLineFeed ||
      code == kImportTokenCarriageReturn || Value == '\'' || Value == '"') {
    std::string message = "Invalid field delimiter (character code " + std::to_string(code) + ")";
    if (!FErrorContext.empty()) message += " in " + FErrorContext;
    TErrorNames names;
    names.DatabaseName = FErrorDBName;
    names.TableName = FErrorTableName;
    names.Message = CutShortText(message, kMaxShortText);
    RaiseError(FErrorCode != 0 ? FErrorCode : VORTAQ_IMPORTERROR, names);
  }
  FFieldDelimiter = Value;
}

void TImportParser::SetErrorDBName(std::string_view Value) {
  FErrorDBName = CutShortText(Value, kMaxShortText);
}

void TImportParser::SetErrorTableName(std::string_view Value) {
  FErrorTableName = CutShortText(Value, kMaxShortText);
}

void TImportParser::SetErrorContext(std::string_view Value) {
  FErrorContext = CutShortText(Value, kMaxShortText);
}

// The buffer is borrowed, not copied: it must stay alive while tokens are read and end with a zero
// byte, which is what stops the scans. The delimiter and the error settings are kept, and no token
// is read until NextToken is called.
void TImportParser::SetExpression(const char* Buffer) {
  FExpression = Buffer;
  FPtr = Buffer;
  FTokenPtr = Buffer;
  FStringPtr = Buffer;
  FLinePtr = Buffer;
  FToken = kImportTokenEnd;
  FCurLine = 1;
}

// NextToken does not count lines, so the caller does it here after the line break token has been
// read; the new line then starts at the scan position. The counter stops at its maximum instead of
// overflowing.
void TImportParser::IncLine() {
  if (FCurLine < std::numeric_limits<std::int32_t>::max()) ++FCurLine;
  FLinePtr = FPtr;
}

void TImportParser::SetLine(std::int32_t Line) {
  FCurLine = Line < 1 ? 1 : Line;
  FLinePtr = FPtr;
}

// Only spaces are skipped. A tab is left for NextToken, where it can be the delimiter or part of a
// text.
void TImportParser::SkipBlanks() {
  if (FPtr == nullptr) return;
  while (*FPtr == ' ') ++FPtr;
}

std::uint8_t TImportParser::NextToken() {
  if (FPtr == nullptr) {
    FToken = kImportTokenEnd;
    return FToken;
  }
  SkipBlanks();
  const char* p = FPtr;
  // The token start is taken after the blanks, so columns and literal texts begin at the token
  // itself.
  FTokenPtr = p;
  std::uint8_t kind;
  if (*p == '\'' || *p == '"') {
    const char quote = *p;
    kind = quote == '\'' ? kImportTokenSingleQuoted : kImportTokenDoubleQuoted;
    ++p;
    for (;;) {
      if (*p == '\0' || *p == '\n' || *p == '\r') {
        // The literal text of the error then ends before the last character
        // ahead of the line break; the column stays the opening quote's.
        FPtr = p - 1;
        FStringPtr = FPtr;
        FToken = kind;
        // This call must raise: if it returned, the loop would step over the line break or the
        // terminating zero and read on.
        ExpectedTokenError(quote);
      }
      if (*p == quote) {
        // Looking at p[1] stays inside the buffer, since *p is a quote and not the terminator. In
        // 'a''b' the pair at offsets 2 and 3 is stepped over and the quote at offset 5 ends the
        // field; the pair is reduced later, in TokenAsString.
        if (p[1] == quote) {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    FStringPtr = p;
  } else {
    const char delimiter = FFieldDelimiter;
    auto isStop = [delimiter](char c) {
      return c == '\0' || c == '\n' || c == '\r' || c == delimiter;
    };
    if (isStop(*p)) {
      kind = static_cast<std::uint8_t>(*p);
      // A delimiter or line break is consumed, but the terminating zero is not, so further calls
      // keep giving the same end token. An empty field has no token of its own: "a,,b" gives a
      // text, two delimiters and a text.
      if (*p != '\0') ++p;
    } else {
      // Quotes inside an unquoted text are ordinary characters, and blanks before the delimiter
      // stay in the token.
      kind = kImportTokenText;
      while (!isStop(*p)) ++p;
    }
  }
  FPtr = p;
  FToken = kind;
  return kind;
}

std::int32_t TImportParser::CurColumn() const {
  // Columns count bytes from 1: a token 7 bytes after the line start is in column 8. After IncLine
  // the current token can lie before the line start, so a line feed just read gives column 0.
  const std::ptrdiff_t column = FTokenPtr - FLinePtr + 1;
  if (column > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (column < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(column);
}

std::string TImportParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr || FPtr <= FTokenPtr) return std::string();
  return std::string(FTokenPtr, static_cast<std::size_t>(FPtr - FTokenPtr));
}

std::string TImportParser::TokenAsString() const {
  if (FToken == kImportTokenSingleQuoted || FToken == kImportTokenDoubleQuoted) {
    // Between the opening quote and the one before FStringPtr; an
    // unterminated field (FStringPtr not past a closing quote) gives what
    // lies between, never a negative length.
    const char* first = FTokenPtr + 1;
    const char* last = FStringPtr - 1;
    // For 'ab' first is offset 1 and last is offset 3, the closing quote, which gives 2
    // characters. For an empty quoted field both are offset 1.
    if (last <= first) return std::string();
    return ReduceDoubledQuotes(*FTokenPtr,
                               std::string_view(first, static_cast<std::size_t>(last - first)));
  }
  return ReduceDoubledQuotes('\0', TokenLiteralString());
}

bool TImportParser::CheckTokenSymbol(std::string_view Value) const {
  // A quoted field never matches here, even with the same text; CheckTokenString is the
  // counterpart that accepts only quoted ones.
  return FToken == kImportTokenText && AnsiSameText(TokenAsString(), Value);
}

bool TImportParser::CheckTokenString(std::string_view Value) const {
  return (FToken == kImportTokenSingleQuoted || FToken == kImportTokenDoubleQuoted) &&
         AnsiSameText(TokenAsString(), Value);
}

bool TImportParser::TokenStartsAtLineEnd() const {
  return FTokenPtr == nullptr || *FTokenPtr == '\0' || *FTokenPtr == '\n' || *FTokenPtr == '\r';
}

void TImportParser::ExpectedTokenError(char Ch) const {
  if (TokenStartsAtLineEnd())
    RaiseImportError("Missing " + std::string(1, Ch) + " in " + FErrorContext);
  RaiseImportError("Expected " + std::string(1, Ch) + " but instead found " + TokenLiteralString() +
                   " in " + FErrorContext);
}

void TImportParser::ExpectedExpressionError(std::string_view Expected) const {
  // Unlike ExpectedTokenError, only the end of the buffer counts as missing here; a line break is
  // reported as the text that was found.
  if (FTokenPtr == nullptr || *FTokenPtr == '\0')
    RaiseImportError("Missing " + std::string(Expected) + " in " + FErrorContext);
  RaiseImportError("Expected " + std::string(Expected) + " but instead found " +
                   TokenLiteralString() + " in " + FErrorContext);
}

void TImportParser::InvalidExpressionError() const {
  RaiseImportError("Invalid expression " + TokenLiteralString() + " found " + " in " +
                   FErrorContext);
}

void TImportParser::InvalidError(std::string_view Message) const {
  RaiseImportError(std::string(Message) + " in " + FErrorContext);
}

void TImportParser::RaiseImportError(std::string Message) const {
  TErrorNames names;
  names.DatabaseName = FErrorDBName;
  names.TableName = FErrorTableName;
  names.Message = CutShortText(Message, kMaxShortText);
  // Line and column are read from the parser at the moment of raising, so they describe the
  // current token, not the scan position behind it.
  names.Line = FCurLine;
  names.Column = CurColumn();
  RaiseError(FErrorCode, names);
}

}  // namespace vortaq
