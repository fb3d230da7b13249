// The SQL test bench: a database view that records what statements ask of it,
// the engine's locales loaded once, and preparing a text in a fresh handle.
#include "support/sql_bench.h"

#include <algorithm>
#include <mutex>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "sql/grammar/statement_dump.h"
#include "sql/statements/query_statement.h"

namespace vortaq::testing {

void TFakeDirectory::AddQueryStatement(TQueryStatement* Statement) {
  Statements.push_back(Statement);
}

// A handle that isn't in the list is ignored, so removing it twice does no harm.
void TFakeDirectory::RemoveQueryStatement(TQueryStatement* Statement) noexcept {
  const auto it = std::find(Statements.begin(), Statements.end(), Statement);
  if (it != Statements.end()) Statements.erase(it);
}

void TFakeDirectory::CheckRights(TDatabaseRight Right) {
  // Recorded before the refusal, so CheckedRights also holds the right that was refused.
  CheckedRights.push_back(Right);
  // An empty Refused equals no right, so by default nothing is refused.
  if (Refused == Right) {
    TErrorNames names;
    names.DatabaseName = ProperName;
    RaiseError(VORTAQ_NOTSUFFTABLERIGHTS, names);
  }
}

void EnsureEngineLocales() {
  static std::once_flag once;
  std::call_once(once, [] { GetDataEngine()->PopulateLocales(); });
}

TParseOutcome ParseSql(std::string_view Text, std::int32_t LineOffset, std::int32_t ColumnOffset) {
  EnsureEngineLocales();
  TFakeDirectory directory;
  // Declared after the directory it refers to, so it is destroyed first. Only engine errors become
  // an outcome; other exceptions reach the caller.
  TQueryStatement statement(directory);
  TParseOutcome outcome;
  try {
    statement.PrepareStatement(Text, LineOffset, ColumnOffset);
    outcome.Parsed = true;
    outcome.Dump = DumpStatement(statement);
  } catch (const EVORTAQEngineError& e) {
    outcome.ErrorCode = e.ErrorCode();
    outcome.ErrorText = e.what();
    outcome.ErrorMessage = e.ErrorMessage();
    outcome.Line = e.Line();
    outcome.Column = e.Column();
  }
  return outcome;
}

bool PositionInsideText(std::string_view Text, std::int32_t Line, std::int32_t Column) {
  Text = Text.substr(0, Text.find('\0'));
  if (Line < 1 || Column < 1) return false;
  std::int32_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    if (line == Line) break;
    // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    ++line;
    start = i + 1;
  }
  // The text has fewer lines than asked for. After a final line end there is still an empty line,
  // where column 1 is valid.
  if (line != Line) return false;
  std::size_t end = start;
  while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
  return static_cast<std::size_t>(Column) <= end - start + 1;
}

std::string OutcomeText(const TParseOutcome& Outcome) {
  if (Outcome.Parsed) return Outcome.Dump;
  return "error: " + Outcome.ErrorText + "\n";
}

}  // namespace vortaq::testing
