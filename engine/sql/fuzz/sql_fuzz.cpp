// The properties the SQL grammar fuzzer checks, one input at a time.
#include "sql_fuzz.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "cursor/cursor/data_cursor.h"
#include "library/expression/exp_token.h"
#include "library/values/rtl_errors.h"
#include "sql/grammar/statement_dump.h"
#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql_fuzz_database.h"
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

// --- Execution -------------------------------------------------------------------------

// The abort-progress callback's client: the end of the time an execution
// may take.
struct TDeadline {
  std::chrono::steady_clock::time_point At;
  bool Passed = false;
};

void AbortWhenLate(TStatementClientData ClientData, std::uint16_t /*PercentDone*/, bool& Abort) {
  auto& deadline = *reinterpret_cast<TDeadline*>(ClientData);
  if (std::chrono::steady_clock::now() < deadline.At) return;
  deadline.Passed = true;
  Abort = true;
}

// Bytes as text: printable characters as they are, others as \xx.
std::string Escaped(std::string_view Bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : Bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\' && b != '|') {
      text += c;
    } else {
      text += '\\';
      text += digits[b >> 4];
      text += digits[b & 15];
    }
  }
  return text;
}

// The visible rows of a result, sorted (a result without ORDER BY has no
// order of its own), a row a line: every value as its bytes (a text up to
// its end, a BLOB its content).
std::string ResultText(TDataCursor& Cursor) {
  std::vector<std::string> rows;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  std::vector<std::uint8_t> value;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (std::uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
      const TFieldDefinition& field = *Cursor.GetFieldDefinitionByPos(pos);
      if (field.Hidden != 0) continue;
      bool blank = false;
      if (field.DataType == ftBlob) {
        Cursor.GetField(pos, record.data(), nullptr, blank);
        if (blank) {
          row += "|null";
          continue;
        }
        std::int32_t size = 0;
        Cursor.OpenBlob(pos, record.data(), TDataCursor::kBlobRead, false, false, size);
        std::string content(static_cast<std::size_t>(std::max(size, 0)), '\0');
        std::int32_t read = 0;
        if (size > 0) Cursor.GetBlob(pos, record.data(), 0, content.data(), size, read, false);
        Cursor.FreeBlob(pos, record.data(), false, false);
        row += "|" + Escaped(std::string_view(content).substr(
                         0, static_cast<std::size_t>(std::max(read, 0))));
        continue;
      }
      value.assign(std::size_t{field.DataSize} + 2, 0);
      Cursor.GetField(pos, record.data(), value.data(), blank);
      if (blank) {
        row += "|null";
        continue;
      }
      const auto* bytes = reinterpret_cast<const char*>(value.data());
      row += "|" + Escaped(std::string_view(bytes, field.DataType == ftString
                                                       ? strnlen(bytes, field.DataSize)
                                                       : std::size_t{field.DataSize}));
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// Whether two runs of Text may give different rows: functions of the clock
// and of chance.
bool ChangesBetweenRuns(std::string_view Text) {
  std::string upper(Text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* word : {"RAND", "CURRENT_", "NOW", "GUID", "LASTAUTOINC", "IDENT_CURRENT"})
    if (upper.find(word) != std::string::npos) return true;
  return false;
}

// Whether Text may name a file or a table outside the current folder: a
// name that starts at the root ("\\x", "/x" in quotes or brackets) or climbs
// (".."). Such statements are not run: the fuzzer writes only in its own
// folders.
bool NamesAPathOutside(std::string_view Text) {
  if (Text.find("..") != std::string_view::npos) return true;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\\' && Text[i] != '/') continue;
    const char before = i == 0 ? ' ' : Text[i - 1];
    if (before == '"' || before == '\'' || before == '[') return true;
    if (Text[i] == '\\' && std::isspace(static_cast<unsigned char>(before))) return true;
  }
  return false;
}

// A statement of more parts than this (set-operation parts and sub-selects)
// is not run: each part's result is a table of files of its own, made
// while it is prepared, and a new file costs a look through its folder, so
// such a run measures the file system more than the SQL.
constexpr std::size_t kMaxRunParts = 64;

std::size_t Parts(const TDataQuery& Query) {
  std::size_t n = 1;
  for (const auto& part : Query.MergeQueries()) n += Parts(*part);
  for (const auto& part : Query.SubQueries()) n += Parts(*part);
  return n;
}

// The parts of Text's statement as far as it parses, read in the fake
// database, which only parses.
std::size_t ParsedParts(const std::string& Text) {
  testing::TFakeDirectory directory;
  TQueryStatement statement(directory);
  try {
    statement.PrepareStatement(Text);
  } catch (const std::exception&) {
    // The parsing mode judges the error; the parts parsed so far count.
  }
  return statement.DataQuery() != nullptr ? Parts(*statement.DataQuery()) : 0;
}

// The process's current folder for a while.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::string& Folder) {
    std::error_code error;
    FSaved = std::filesystem::current_path(error);
    if (!error) std::filesystem::current_path(Folder, error);
    FMoved = !error;
  }
  ~TCurrentFolder() {
    std::error_code ignored;
    if (FMoved) std::filesystem::current_path(FSaved, ignored);
  }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;
  // False when the process could not move there.
  bool Moved() const { return FMoved; }

 private:
  std::filesystem::path FSaved;
  bool FMoved = false;
};

// One execution of a prepared statement: its rows or its error as text,
// "aborted" when the time ran out. Broken tells what else left it.
std::string Execute(TQueryStatement& Statement, TDeadline& Deadline,
                    std::chrono::milliseconds Limit, std::string& Broken) {
  Deadline.At = std::chrono::steady_clock::now() + Limit;
  Deadline.Passed = false;
  try {
    TDataCursor* result = nullptr;
    std::string plan;
    const bool done = Statement.ExecuteStatement(result, {}, true, &plan);
    if (!done || Deadline.Passed) return "aborted";
    std::string text = "rows " + std::to_string(Statement.RowsAffected()) + "\n";
    if (result == nullptr) return text;
    try {
      return text + ResultText(*result);
    } catch (const EMathError& e) {
      // A live result computes its expression columns as it is read: the
      // cursor's reads raise the library's arithmetic errors as they come.
      return text + "read error: " + e.what();
    }
  } catch (const EVORTAQEngineError& e) {
    return std::string("error: ") + e.what();
  } catch (const std::exception& e) {
    Broken = std::string("execution raised a non-engine error: ") + e.what();
  } catch (...) {
    Broken = "execution raised something that is no exception";
  }
  return "broken";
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

namespace vortaq {

std::string FuzzExecuteText(std::string_view Text, const TFuzzRun& Run) {
  const std::string text(Text);
  testing::EnsureEngineLocales();
  TFuzzDatabase& database = TFuzzDatabase::Instance();
  if (NamesAPathOutside(text) || ParsedParts(text) > kMaxRunParts) return {};
  TDataDirectory* directory = database.Fresh();
  if (directory == nullptr) return "the fuzzer's database could not be made";
  const TCurrentFolder folder(database.WorkFolder());
  if (!folder.Moved()) return "the fuzzer's database folder could not be entered";
  std::string broken;
  auto statement = std::make_unique<TQueryStatement>(*directory);
  statement->SetWantLiveResult(Run.WantLiveResult);
  TDeadline deadline;
  statement->SetAbortProgressCallback(reinterpret_cast<TStatementClientData>(&deadline),
                                      &AbortWhenLate);
  bool prepared = false;
  try {
    statement->PrepareStatement(text);
    prepared = true;
  } catch (const EVORTAQEngineError& e) {
    // Opening the tables, the rights and the locale may fail too; a parse
    // error names its place.
    if (e.ErrorCode() == VORTAQ_SQLPARSE && e.ErrorMessage().empty())
      broken = "error without a message";
    else if (e.ErrorCode() == VORTAQ_SQLPARSE &&
             !testing::PositionInsideText(text, e.Line(), e.Column()))
      broken = "error at line " + std::to_string(e.Line()) + ", column " +
               std::to_string(e.Column()) + " outside the text: " + e.ErrorMessage();
  } catch (const std::exception& e) {
    broken = std::string("prepare raised a non-engine error: ") + e.what();
  }
  // Whatever may have written leaves a database the next input must not see.
  const TDataQuery* query = statement->DataQuery();
  const bool reads = query == nullptr || query->QueryType() == qtNone ||
                     (query->QueryType() == qtSelect && query->ResultTableName().Empty());
  if (!reads) database.Changed();
  if (prepared && broken.empty()) {
    const std::string first = Execute(*statement, deadline, Run.TimeLimit, broken);
    const std::string second =
        broken.empty() ? Execute(*statement, deadline, Run.TimeLimit, broken) : first;
    if (broken.empty() && reads && first != "aborted" && second != "aborted" &&
        !ChangesBetweenRuns(text) && first != second)
      broken = "a second run differs:\n" + first + "---\n" + second;
  }
  statement.reset();
  return broken;
}

std::string FuzzSqlExecute(const std::uint8_t* Data, std::size_t Size) {
  TFuzzRun run;
  run.WantLiveResult = Size > 0 && (Data[0] & 2) != 0;
  return FuzzExecuteText(FuzzInputText(Data, Size), run);
}

}  // namespace vortaq
