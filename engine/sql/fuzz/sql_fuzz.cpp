// The properties the SQL grammar fuzzer checks, one input at a time.
#include "sql_fuzz.h"

#include <string_view>

#include "base/engine_error.h"
#include "library/expression/exp_token.h"
#include "sql/grammar/statement_dump.h"
#include "sql/statements/query_statement.h"
#include "sql_generator.h"
#include "support/sql_bench.h"

namespace vortaq {

namespace {

// The outcome of one preparation on Statement, as comparable text.
std::string Prepare(TQueryStatement& Statement, std::string_view Text, std::string& Broken) {
  try {
    Statement.PrepareStatement(Text);
  } catch (const EVORTAQEngineError& e) {
    if (e.ErrorCode() != VORTAQ_SQLPARSE)
      Broken = "prepare raised " + std::to_string(e.ErrorCode()) + ": " + e.what();
    else if (e.ErrorMessage().empty())
      Broken = "error without a message";
    else if (!testing::PositionInsideText(Text, e.Line(), e.Column()))
      Broken = "error at line " + std::to_string(e.Line()) + ", column " +
               std::to_string(e.Column()) + " outside the text: " + e.ErrorMessage();
    return std::string("error: ") + e.what();
  }
  // Each "?" of the statement is one parameter, in the list once.
  const std::vector<TExpToken*>& parameters = Statement.ConstantParameters();
  if (static_cast<std::size_t>(Statement.ParametersCount()) != parameters.size())
    Broken = "parameter count differs from the parameter list";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (parameters[i]->TokenType != etCONST || parameters[i]->TokenLiteral != "?")
      Broken = "a parameter token is no \"?\"";
    for (std::size_t j = 0; j < i; ++j)
      if (parameters[j] == parameters[i]) Broken = "a parameter token is listed twice";
  }
  return DumpStatement(Statement);
}

}  // namespace

std::string FuzzInputText(const std::uint8_t* Data, std::size_t Size) {
  if (Size == 0) return {};
  if (Data[0] % 2 == 0) return std::string(reinterpret_cast<const char*>(Data + 1), Size - 1);
  TByteChoices choices(Data + 1, Size - 1);
  return GenerateStatement(choices);
}

std::string FuzzSqlText(const std::uint8_t* Data, std::size_t Size) {
  return FuzzStatementText(FuzzInputText(Data, Size));
}

std::string FuzzStatementText(std::string_view Text) {
  const std::string text(Text);
  testing::EnsureEngineLocales();
  testing::TFakeDirectory directory;
  std::string broken;
  std::string first;
  {
    TQueryStatement statement(directory);
    first = Prepare(statement, text, broken);
    if (!broken.empty()) return broken;
    // The same handle again: a fresh statement whatever the first left.
    if (Prepare(statement, text, broken) != first) return "a second prepare on one handle differs";
    if (!broken.empty()) return broken;
  }
  TQueryStatement fresh(directory);
  if (Prepare(fresh, text, broken) != first) return "a prepare in a new handle differs";
  // Preparation over a fixed schema in the in-memory database joins here
  // once statements are prepared: tables opened, names bound, types checked.
  return broken;
}

}  // namespace vortaq
