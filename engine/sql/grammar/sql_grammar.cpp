// The shared pieces of the SQL grammar.
#include "sql_grammar.h"

#include <utility>
#include <vector>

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

TExpToken* CopyWithPositions(const TExpToken* Source) {
  TExpToken* copy = CopyExpTokenTree(Source);
  std::vector<std::pair<const TExpToken*, TExpToken*>> pending{{Source, copy}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (from == nullptr || to == nullptr) continue;
    to->Line = from->Line;
    to->Column = from->Column;
    pending.emplace_back(from->LeftExpToken, to->LeftExpToken);
    pending.emplace_back(from->RightExpToken, to->RightExpToken);
    for (std::size_t i = 0; i < from->ArgumentExpTokens.size(); ++i)
      pending.emplace_back(from->ArgumentExpTokens[i], to->GetArgumentExpToken(i));
  }
  return copy;
}

}  // namespace vortaq::sql_grammar
