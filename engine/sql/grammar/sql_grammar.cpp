// The shared pieces of the SQL grammar.
#include "sql_grammar.h"

#include "library/values/number_text.h"

namespace vortaq::sql_grammar {

bool AtSymbol(const TExpressionParser& Parser, std::initializer_list<std::string_view> Words) {
  for (std::string_view word : Words)
    if (Parser.CheckTokenSymbol(word)) return true;
  return false;
}

bool SkipSymbol(TExpressionParser& Parser, std::string_view Word) {
  if (!Parser.CheckTokenSymbol(Word)) return false;
  Parser.NextToken();
  return true;
}

void RequireSymbol(TExpressionParser& Parser, std::string_view Word) {
  Parser.ErrorIfNotSymbol(Word);
  Parser.NextToken();
}

std::int64_t ReadInteger(TExpressionParser& Parser, std::int64_t Min, std::int64_t Max) {
  std::int64_t value = 0;
  if (!Parser.CheckToken(kTokenInteger) || !TryStrToInt64(Parser.TokenAsString(), value) ||
      value < Min || value > Max)
    Parser.ExpectedExpressionError("Integer", false);
  Parser.NextToken();
  return value;
}

TExpTokenTreePtr ParseColumnName(TExpressionParser& Parser, TExpressionVerifier& Verifier) {
  TExpTokenTreePtr name(Parser.ParseExpression8({}));
  Verifier.CheckFieldTokenType(name.get());
  return name;
}

}  // namespace vortaq::sql_grammar
