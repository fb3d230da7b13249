// The expression scanner: token recognition, blanks and comments, line and
// column counting, remembered starting points and the three parse errors.
#include "library/expression/exp_scanner.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/engine_error.h"
#include "base/short_string.h"
#include "library/text/text_routines.h"

namespace vortaq {

namespace {

// Splits an expression's text into tokens and turns syntax errors into messages with a line and
// column. SetExpression loads a text and resets every position. Each NextToken call then skips
// blanks and comments, notes where the token starts, and leaves its kind in FToken and its end in
// FPos, which the text getters and the token checks read. MarkSaveToken remembers the current
// token's start, so that GetNewExpToken and the errors raised with Saved can cover everything from
// there to FPos. The error methods word their message and pass it to RaiseParseError.
bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsExponent(char c) {
  return c == 'E' || c == 'e';
}

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Positions and counts of a text that may be as long as memory allows,
// brought into the 32-bit range of lines and columns without overflow.
std::int32_t ClampToInt32(long long v) {
  return static_cast<std::int32_t>(std::clamp<long long>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TExpressionScanner::TExpressionScanner(TExpHostObject* Owner) : FOwner(Owner) {}

void TExpressionScanner::SetErrorDBName(std::string_view Value) {
  FErrorDBName = CutShortText(Value);
}

void TExpressionScanner::SetErrorTableName(std::string_view Value) {
  FErrorTableName = CutShortText(Value);
}

void TExpressionScanner::SetErrorContext(std::string_view Value) {
  FErrorContext = CutShortText(Value);
}

void TExpressionScanner::SetExpression(std::string_view Text, std::int32_t LineOffset,
                                       std::int32_t ColumnOffset) {
  // The scanning loops take a zero byte as the end, so the text is cut at the first one. With none
  // found, nul is npos and substr keeps everything.
  const std::size_t nul = Text.find('\0');
  FText.assign(Text.substr(0, nul));
  FPos = FTokenStart = FLineStart = FQuoteEnd = 0;
  FSaveTokenStart = FStatementStart = FExpressionStart = FLastPos = 0;
  FToken = kTokenEnd;
  FLine = FSaveLine = FTokenLine = LineOffset;
  FSaveLineStart = FTokenLineStart = 0;
  // This is the column of the text's first character and holds for its first line only;
  // AdvanceCountingLines sets it to 1 after a line end.
  FColumnOffset = FSaveColumnOffset = FTokenColumnOffset = ColumnOffset;
}

void TExpressionScanner::SetExpression(const char* Text, std::int32_t LineOffset,
                                       std::int32_t ColumnOffset) {
  // A string_view must not be built from a null pointer, so null becomes an empty text.
  SetExpression(Text != nullptr ? std::string_view(Text) : std::string_view(), LineOffset,
                ColumnOffset);
}

std::int32_t TExpressionScanner::CurColumn() const {
  // A token at position 12 on a line that starts at 10, with offset 1, is in column 12 - 10 + 1 =
  // 3.
  return ClampToInt32(static_cast<long long>(FTokenStart - FTokenLineStart) + FTokenColumnOffset);
}

std::int32_t TExpressionScanner::CurSaveTokenColumn() const {
  return ClampToInt32(static_cast<long long>(FSaveTokenStart - FSaveLineStart) + FSaveColumnOffset);
}

void TExpressionScanner::AdvanceCountingLines() {
  const char c = At(FPos);
  // Staying put at the end keeps callers' loops from running past the text.
  if (c == '\0') return;
  ++FPos;
  // A carriage return with its line feed is one line end, so "a\r\nb" puts b on the second line,
  // not the third.
  if (c == '\r' && At(FPos) == '\n') ++FPos;
  if (IsLineEnd(c)) {
    // The line number stops at its maximum, since adding one more would overflow a signed integer.
    if (FLine < std::numeric_limits<std::int32_t>::max()) ++FLine;
    FLineStart = FPos;
    FColumnOffset = 1;
  }
}

void TExpressionScanner::SkipBlanks() {
  while (IsBlank(At(FPos))) AdvanceCountingLines();
}

void TExpressionScanner::SkipComments() {
  for (;;) {
    SkipBlanks();
    // The loop leaves the line end itself unread; SkipBlanks takes it in the next round and counts
    // the line.
    if (At(FPos) == '-' && At(FPos + 1) == '-') {
      while (At(FPos) != '\0' && !IsLineEnd(At(FPos))) ++FPos;
    } else if (At(FPos) == '/' && At(FPos + 1) == '*') {
      FPos += 2;
      while (At(FPos) != '\0' &&
             !(At(FPos) == '*' && (At(FPos + 1) == '/' || At(FPos + 1) == '\0')))
        AdvanceCountingLines();
      if (At(FPos) == '*' && At(FPos + 1) == '/') {
        FPos += 2;
      } else {
        // The current token is still the previous one: the message names
        // the text from it to the end.
        if (At(FPos) == '*') ++FPos;
        ExpectedTokenError('/');
      }
    } else {
      return;
    }
  }
}

char TExpressionScanner::NextToken() {
  // This is the end of the previous token, before blanks and comments. StatementAsString and
  // ExpressionAsString stop here, which leaves the current token out of their text.
  FLastPos = FPos;
  SkipComments();
  FTokenStart = FPos;
  // The line data is copied because FLine and FLineStart run ahead while the next blanks and
  // comments are skipped. An error raised there still reports the previous token's place.
  FTokenLine = FLine;
  FTokenLineStart = FLineStart;
  FTokenColumnOffset = FColumnOffset;
  const char c = At(FPos);
  if (IsIdentStartChar(c)) {
    ++FPos;
    while (IsIdentChar(At(FPos)) || IsIdentExtraChar(At(FPos))) ++FPos;
    FToken = kTokenSymbol;
  } else if (c == '#') {
    // Only the digits belong to the token, so "#13#10" gives two character code tokens.
    ++FPos;
    while (IsDigit(At(FPos))) ++FPos;
    FToken = kTokenCharCode;
  } else if (c == '\'' || c == '"') {
    const char kind = c == '\'' ? kTokenString : kTokenQuotedName;
    ++FPos;
    for (;;) {
      const char d = At(FPos);
      if (d == '\0' || IsLineEnd(d)) UnterminatedError(kind, c);
      if (d == c) {
        // A doubled delimiter stands for one inside the text, so 'it''s' is a single token. Both
        // quotes stay in the raw text until TokenAsString reduces them.
        if (At(FPos + 1) == c) {
          FPos += 2;
          continue;
        }
        ++FPos;
        break;
      }
      ++FPos;
    }
    FQuoteEnd = FPos;
    FToken = kind;
  } else if (c == '[') {
    ++FPos;
    for (;;) {
      const char d = At(FPos);
      if (d == '\0' || IsLineEnd(d)) UnterminatedError(kTokenBracketName, ']');
      ++FPos;
      // The first closing bracket ends the name; doubling has no meaning here, unlike in quoted
      // tokens.
      if (d == ']') break;
    }
    FQuoteEnd = FPos;
    FToken = kTokenBracketName;
  } else if (IsDigit(c)) {
    while (IsDigit(At(FPos))) ++FPos;
    FToken = kTokenInteger;
    for (;;) {
      const char d = At(FPos);
      if (d == '+' || d == '-') {
        // A sign continues the number only straight after an exponent letter: "1e-5" is one token,
        // while "1-5" stops after the 1 and stays an integer.
        if (!IsExponent(At(FPos - 1))) break;
      } else if (!IsDigit(d) && d != '.' && !IsExponent(d)) {
        break;
      }
      ++FPos;
      FToken = kTokenNumber;
    }
  } else if (c == '.' && IsDigit(At(FPos + 1))) {
    // A point starts a number only when a digit follows, and a second point ends it, so ".5.2" is
    // read as ".5" and ".2".
    ++FPos;
    for (;;) {
      const char d = At(FPos);
      if (d == '+' || d == '-') {
        if (!IsExponent(At(FPos - 1))) break;
      } else if (!IsDigit(d) && !IsExponent(d)) {
        break;
      }
      ++FPos;
    }
    FToken = kTokenNumber;
  } else {
    // Any other character is its own token kind, so "<=" takes two calls. At the end FPos does not
    // move, and further calls return the zero byte again.
    FToken = c;
    if (c != '\0') ++FPos;
  }
  return FToken;
}

void TExpressionScanner::UnterminatedError(char Kind, char Delimiter) {
  // Positions stop on the byte before the line end, so the message shows
  // the text up to the character before it.
  FPos = FPos > FTokenStart ? FPos - 1 : FTokenStart;
  FQuoteEnd = FPos;
  FToken = Kind;
  ExpectedTokenError(Delimiter);
}

std::string TExpressionScanner::Text(std::size_t From, std::size_t To) const {
  To = std::min(To, FText.size());
  // This check also keeps substr from throwing on a start beyond the text.
  if (From >= To) return std::string();
  return FText.substr(From, To - From);
}

std::string TExpressionScanner::TokenLiteralString() const {
  return Text(FTokenStart, FPos);
}

// The end is the current token's end, not the saved token's. If "a" was marked in "a + b" and b is
// current, the result is "a + b".
std::string TExpressionScanner::SaveTokenLiteralString() const {
  return Text(FSaveTokenStart, FPos);
}

std::string TExpressionScanner::TokenAsString() const {
  if (FToken == kTokenBracketName || FToken == kTokenString || FToken == kTokenQuotedName) {
    // The delimiters are left out: 'abc' at positions 0 to 5 gives the text from 1 to 4. The test
    // on FPos keeps the unsigned subtraction from wrapping.
    const std::string inner = Text(FTokenStart + 1, FPos > 0 ? FPos - 1 : 0);
    return ReduceDoubledQuotes(FToken == kTokenString ? '\'' : '\0', inner);
  }
  return ReduceDoubledQuotes('\0', TokenLiteralString());
}

bool TExpressionScanner::TokenIsSymbol() const {
  return FToken == kTokenSymbol || FToken == kTokenBracketName || FToken == kTokenQuotedName;
}

// Compares without regard to ASCII case and accepts bare identifiers only, so a quoted or
// bracketed name never passes for a keyword.
bool TExpressionScanner::CheckTokenSymbol(std::string_view Value) const {
  // An identifier holds no quotes: its value is its raw text.
  return FToken == kTokenSymbol && FPos <= FText.size() && FTokenStart <= FPos &&
         SameWord(std::string_view(FText).substr(FTokenStart, FPos - FTokenStart), Value);
}

bool TExpressionScanner::CheckTokenString(std::string_view Value) const {
  return FToken == kTokenString && SameWord(TokenAsString(), Value);
}

void TExpressionScanner::ErrorIfNotToken(char Value) {
  if (!CheckToken(Value)) ExpectedTokenError(Value);
}

void TExpressionScanner::ErrorIfNotSymbol(std::string_view Value) {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value, false);
}

// Moves on only when the token matches; on false the same token is still current for the next
// check.
bool TExpressionScanner::SkipToken(char Value) {
  if (!CheckToken(Value)) return false;
  NextToken();
  return true;
}

void TExpressionScanner::ErrorIfNotSkipToken(char Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

// All four values belong together: the saved column is counted from the saved token's own line
// start, which is no longer the current one once a later token is on another line.
void TExpressionScanner::MarkSaveToken() {
  FSaveTokenStart = FTokenStart;
  FSaveLine = FTokenLine;
  FSaveLineStart = FTokenLineStart;
  FSaveColumnOffset = FTokenColumnOffset;
}

std::string TExpressionScanner::StatementAsString() const {
  return Text(FStatementStart, FLastPos);
}

std::string TExpressionScanner::ExpressionAsString() const {
  return RemoveLineBreaks(Text(FExpressionStart, FLastPos));
}

// MarkSaveToken must have been called at the first token of the construct, as the literal and
// position start there. The caller owns the new token.
TExpToken* TExpressionScanner::GetNewExpToken() const {
  auto* token = new TExpToken;
  token->TokenLiteral = SaveTokenLiteralString();
  token->Line = FSaveLine;
  token->Column = CurSaveTokenColumn();
  token->SourceObject = FObjectContext;
  return token;
}

void TExpressionScanner::RaiseParseError(std::string Message, std::int32_t Line,
                                         std::int32_t Column) const {
  TErrorNames names;
  names.DatabaseName = FErrorDBName;
  names.TableName = FErrorTableName;
  names.Message = CutShortText(Message);
  names.Line = Line;
  names.Column = Column;
  RaiseError(FErrorCode, names);
}

void TExpressionScanner::ExpectedTokenError(char ExpectedToken) const {
  const char first = At(FTokenStart);
  std::string message;
  if (first == '\0' || IsLineEnd(first)) {
    message = "Missing ";
    message += ExpectedToken;
  } else {
    message = "Expected ";
    message += ExpectedToken;
    message += " but instead found " + TokenLiteralString();
  }
  RaiseParseError(message + " in " + FErrorContext, CurLine(), CurColumn());
}

void TExpressionScanner::ExpectedExpressionError(std::string_view ExpectedExpression,
                                                 bool Saved) const {
  std::string message;
  // The current token decides here even when Saved is set; Saved only chooses which literal and
  // position are reported.
  if (At(FTokenStart) == '\0') {
    message = "Missing ";
    message += ExpectedExpression;
  } else {
    message = "Expected ";
    message += ExpectedExpression;
    message += " but instead found " + (Saved ? SaveTokenLiteralString() : TokenLiteralString());
  }
  RaiseParseError(message + " in " + FErrorContext, Saved ? CurSaveTokenLine() : CurLine(),
                  Saved ? CurSaveTokenColumn() : CurColumn());
}

void TExpressionScanner::InvalidExpressionError(bool Saved) const {
  const std::string literal = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseParseError("Invalid expression " + literal + " found in " + FErrorContext,
                  Saved ? CurSaveTokenLine() : CurLine(),
                  Saved ? CurSaveTokenColumn() : CurColumn());
}

}  // namespace vortaq
