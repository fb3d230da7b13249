// The expression test bench (exp_bench.h).
#include "exp_bench.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "library/values/bcd.h"
#include "library/values/date_time.h"
#include "library/values/day_number.h"
#include "library/values/number_text.h"
#include "library/values/stored_value.h"

namespace vortaq::testing {

namespace {

// Shifts only the ASCII letters a to z, so 'a' (97) becomes 'A' (65). Other bytes, accented
// letters included, pass through unchanged, and no locale is consulted.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Compares lengths first, which lets std::equal walk b without running past its end. Column, alias
// and function lookups go through this, so names that differ only in ASCII case are the same name.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

// Splits at white space and upper-cases each word, so both sides of a text search must come
// through here for WordMatches to ignore case. Punctuation stays part of its word; empty or blank
// text gives an empty list.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) {
    std::transform(w.begin(), w.end(), w.begin(), Upper);
    words.push_back(w);
  }
  return words;
}

// A search word ending in "*" matches every word it begins.
bool WordMatches(const std::string& search, const std::string& word) {
  // Compares only the part before the "*": "SMI*" tests the first three characters, so SMITH
  // matches and SM does not. A lone "*" compares two empty strings and matches every word.
  if (!search.empty() && search.back() == '*')
    return word.compare(0, search.size() - 1, search, 0, search.size() - 1) == 0;
  return search == word;
}

}  // namespace

// --- TFakeTable ------------------------------------------------------------------

TFakeTable::TFakeTable(std::string TableName) : FTableName(std::move(TableName)) {}

// FColumns and FValues are parallel: entry i of one belongs to entry i of the other, so they must
// grow together. Growing FValues can move its elements, which ends the life of a pointer got from
// Value() before the call.
void TFakeTable::AddColumn(const TFakeColumn& Column) {
  FColumns.push_back(Column);
  FValues.emplace_back();
}

const TFakeColumn* TFakeTable::FindColumn(std::string_view Name) const {
  for (const TFakeColumn& c : FColumns)
    if (SameName(c.Name, Name)) return &c;
  return nullptr;
}

// Returns the position plus one, keeping 0 free to mean "no such column". If two columns share a
// name, the first one added is found.
std::uint16_t TFakeTable::FieldNumber(std::string_view Name) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (SameName(FColumns[i].Name, Name)) return static_cast<std::uint16_t>(i + 1);
  return 0;
}

// Every setter ends here, so writing to an unknown column throws, while reading one through
// Value() gives nullptr. That makes a mistyped column name in a test fail at once.
TFakeValue& TFakeTable::Slot(std::string_view Name) {
  const std::uint16_t n = FieldNumber(Name);
  if (n == 0) throw std::invalid_argument("no column " + std::string(Name));
  return FValues[n - 1];
}

const TFakeValue* TFakeTable::Value(std::string_view Name) const {
  const std::uint16_t n = FieldNumber(Name);
  return n == 0 ? nullptr : &FValues[n - 1];
}

void TFakeTable::SetNull(std::string_view Name) {
  Slot(Name) = TFakeValue{};
}

// Stores the bytes as given, with no check against the column's DataSize, and marks the value as
// not null, even when Bytes is empty.
void TFakeTable::SetBytes(std::string_view Name, std::vector<std::uint8_t> Bytes) {
  Slot(Name) = TFakeValue{std::move(Bytes), false};
}

void TFakeTable::SetString(std::string_view Name, std::string_view Text) {
  SetBytes(Name, std::vector<std::uint8_t>(Text.begin(), Text.end()));
}

// Writes the low bytes of the two's complement value, lowest first, in the column's own width. For
// the 2-byte column Small, -12 becomes F4 FF; for the 4-byte Qty, 150 becomes 96 00 00 00. Higher
// bytes that do not fit are dropped.
void TFakeTable::SetInteger(std::string_view Name, std::int64_t Value) {
  const TFakeColumn* c = FindColumn(Name);
  // A column with no usable integer width, such as a blob of size 0, gets 4 bytes. An unknown name
  // also gets 4 here, but SetBytes then throws for it.
  const std::size_t size = c != nullptr && c->DataSize > 0 && c->DataSize <= 8 ? c->DataSize : 4;
  std::vector<std::uint8_t> bytes(size);
  const auto u = static_cast<std::uint64_t>(Value);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  SetBytes(Name, std::move(bytes));
}

void TFakeTable::SetFloat(std::string_view Name, double Value) {
  std::vector<std::uint8_t> bytes(8);
  StoreDoubleLE(bytes.data(), Value);
  SetBytes(Name, std::move(bytes));
}

// The value takes two bytes, the DataSize of a boolean column in the standard schema. The first
// carries the truth value and the second stays 0.
void TFakeTable::SetBoolean(std::string_view Name, bool Value) {
  SetBytes(Name, {static_cast<std::uint8_t>(Value ? 1 : 0), 0});
}

void TFakeTable::SetDate(std::string_view Name, int Year, int Month, int Day) {
  std::int32_t day = 0;
  // Throws before anything is stored, so a bad date leaves the column's earlier value in place.
  // SetTime and SetTimeStamp do the same.
  if (!TryEncodeDayNumber(Year, Month, Day, day)) throw std::invalid_argument("bad date");
  std::vector<std::uint8_t> bytes(4);
  StoreDateValue(bytes.data(), day);
  SetBytes(Name, std::move(bytes));
}

void TFakeTable::SetTime(std::string_view Name, int Hour, int Minute, int Second, int MSec) {
  std::int32_t ms = 0;
  if (!TryEncodeTimeMSecs(Hour, Minute, Second, MSec, ms)) throw std::invalid_argument("bad time");
  std::vector<std::uint8_t> bytes(4);
  StoreTimeValue(bytes.data(), ms);
  SetBytes(Name, std::move(bytes));
}

void TFakeTable::SetTimeStamp(std::string_view Name, int Year, int Month, int Day, int Hour,
                              int Minute, int Second, int MSec) {
  std::int32_t day = 0;
  std::int32_t ms = 0;
  if (!TryEncodeDayNumber(Year, Month, Day, day) ||
      !TryEncodeTimeMSecs(Hour, Minute, Second, MSec, ms))
    throw std::invalid_argument("bad timestamp");
  std::vector<std::uint8_t> bytes(8);
  // A timestamp is one double: the day number times the 86,400,000 milliseconds of a day, plus the
  // milliseconds into that day. 13:45:10.250 adds 49,510,250. The product is taken in double
  // because it would overflow the 32-bit day.
  StoreDoubleLE(bytes.data(), static_cast<double>(day) * 86400000.0 + ms);
  SetBytes(Name, std::move(bytes));
}

void TFakeTable::SetCurrency(std::string_view Name, std::int64_t TenThousandths) {
  const TFakeColumn* c = FindColumn(Name);
  TBcd bcd{};
  // The amount comes in ten-thousandths, and the column's DataDecimals sets how many decimals the
  // BCD value keeps. An unknown column uses 4 here, then throws in SetBytes.
  CurrToBCDWithDecimals(c != nullptr ? c->DataDecimals : 4, bcd, TenThousandths);
  std::vector<std::uint8_t> bytes(sizeof(TBcd));
  std::memcpy(bytes.data(), &bcd, sizeof(TBcd));
  SetBytes(Name, std::move(bytes));
}

// Builds the schema first and the record second. The order matters: the setters throw for a column
// not yet added, and SetInteger and SetCurrency take the width or the decimals from the column.
std::unique_ptr<TFakeTable> TFakeTable::Standard() {
  auto t = std::make_unique<TFakeTable>("customers");
  // name, type, sub-type, size, decimals
  t->AddColumn({"Name", ftString, fstNone, 31, 0});
  t->AddColumn({"City", ftString, fstNone, 21, 0});
  t->AddColumn({"Code", ftString, fstFixedChar, 7, 0});
  // 39 is the 38 characters of a GUID in braces (32 digits, 4 hyphens, 2 braces) plus the
  // terminator.
  t->AddColumn({"Guid", ftString, fstGUID, 39, 0});
  t->AddColumn({"Qty", ftInteger, fstNone, 4, 0});
  t->AddColumn({"Id", ftInteger, fstAutoInc, 4, 0});
  t->AddColumn({"Small", ftSmallInt, fstNone, 2, 0});
  t->AddColumn({"W", ftWord, fstNone, 2, 0});
  t->AddColumn({"Big", ftLargeInt, fstNone, 8, 0});
  t->AddColumn({"Amount", ftFloat, fstNone, 8, 0});
  t->AddColumn({"Money", ftFloat, fstMoney, 8, 0});
  t->AddColumn({"Price", ftBCD, fstNone, 34, 2});
  t->AddColumn({"Born", ftDate, fstNone, 4, 0});
  t->AddColumn({"Alarm", ftTime, fstNone, 4, 0});
  t->AddColumn({"Stamp", ftTimeStamp, fstNone, 8, 0});
  t->AddColumn({"Active", ftBoolean, fstNone, 2, 0});
  // Blob columns have size 0 here because BenchEvaluateField takes their size from the value
  // itself.
  t->AddColumn({"Notes", ftBlob, fstMemo, 0, 0});
  t->AddColumn({"Photo", ftBlob, fstGraphic, 0, 0});
  t->AddColumn({"Raw", ftBytes, fstNone, 4, 0});

  t->SetString("Name", "Smith");
  // City, and Photo below, are the null string and the null blob of the record. New columns
  // already read as null, so these calls only make that visible.
  t->SetNull("City");
  // Stored as two bytes, without padding to the six characters the fixed-width column can hold.
  t->SetString("Code", "AB");
  t->SetString("Guid", "{00000000-0000-0000-0000-000000000001}");
  t->SetInteger("Qty", 150);
  t->SetInteger("Id", 7);
  t->SetInteger("Small", -12);
  // The largest unsigned 16-bit value, stored as FF FF. TEvalResult::AsInteger would read these
  // two bytes as -1, since it treats 2-byte values as signed.
  t->SetInteger("W", 65535);
  // Larger than 2,147,483,647, so it needs the 8-byte column and shows up any step that cuts a
  // value to 32 bits.
  t->SetInteger("Big", 3000000000LL);
  t->SetFloat("Amount", 2.5);
  t->SetFloat("Money", 10.25);
  t->SetCurrency("Price", 123450);  // 12.345 kept to 2 decimals by the column
  t->SetDate("Born", 1980, 5, 17);
  t->SetTime("Alarm", 7, 30, 0);
  t->SetTimeStamp("Stamp", 2024, 1, 7, 13, 45, 10, 250);
  t->SetBoolean("Active", true);
  t->SetString("Notes", "first line\r\nsecond line");
  t->SetNull("Photo");
  t->SetBytes("Raw", {1, 2, 3, 4});
  return t;
}

// --- TFakeCursor ---------------------------------------------------------------------

bool TFakeCursor::TextSearch(const TTextSearchRequest& Request) {
  // The buffers are passed with a length, so the text is copied by size and not up to a NUL. A
  // negative size counts as 0.
  const std::string value(Request.ValueWordBuffer,
                          static_cast<std::size_t>(std::max(0, Request.ValueWordBufferSize)));
  const std::string search(Request.SearchWordBuffer,
                           static_cast<std::size_t>(std::max(0, Request.SearchWordBufferSize)));
  // Logged before the search runs, so a request that finds nothing is recorded too. The text is
  // logged as received, before upper-casing, in the form "Notes:first sec*".
  TextSearchCalls.push_back(std::string(Request.FieldName) + ":" + search);
  const std::vector<std::string> words = Words(value);
  // All search words must be found, in any order: "line first" matches "first line", while "first
  // third" does not. A search without words passes the loop untouched and returns true.
  for (const std::string& s : Words(search)) {
    if (std::none_of(words.begin(), words.end(),
                     [&s](const std::string& w) { return WordMatches(s, w); }))
      return false;
  }
  return true;
}

// Adds up the matches of each search word. A value word counts once for each search word it
// matches, so "a a" against "a b a" gives 4. A search without words gives 0, although TextSearch
// returns true for it.
std::int32_t TFakeCursor::TextOccurs(const TTextSearchRequest& Request) {
  const std::string value(Request.ValueWordBuffer,
                          static_cast<std::size_t>(std::max(0, Request.ValueWordBufferSize)));
  const std::string search(Request.SearchWordBuffer,
                           static_cast<std::size_t>(std::max(0, Request.SearchWordBufferSize)));
  TextSearchCalls.push_back(std::string(Request.FieldName) + ":" + search);
  std::int32_t count = 0;
  const std::vector<std::string> words = Words(value);
  for (const std::string& s : Words(search))
    count += static_cast<std::int32_t>(std::count_if(
        words.begin(), words.end(), [&s](const std::string& w) { return WordMatches(s, w); }));
  return count;
}

// --- TFakeQuery and TFakeStatement ----------------------------------------------------------

void TFakeQuery::ParseQuery(TExpQuery* CallingQuery) {
  // Reads "SELECT ... [WHERE expression]" up to the ")" that closes it; the
  // WHERE expression goes through the shared parser, so sub-selects nest.
  ParentQuery = CallingQuery;
  // This is the statement's one parser, already positioned inside the outer expression. The query
  // reads on from there and leaves the closing ")" as the current token for its caller.
  TExpressionParser& parser = FStatement.Parser();
  // Recorded before any token is read, so a test can check which object the parser was working for
  // when the sub-select began.
  ContextWhileParsing = parser.ObjectContext();
  parser.MarkStatement();
  // Counts the parentheses opened within the sub-select. In "SELECT COUNT(Qty))" the first ")"
  // only brings depth back to 0; the second, met at depth 0, ends the loop.
  int depth = 0;
  while (!(depth == 0 && parser.CheckToken(')'))) {
    // The end of the text can never satisfy the loop condition, so this error is the only way out
    // when the ")" is missing.
    if (parser.CheckToken(kTokenEnd)) parser.ExpectedTokenError(')');
    if (parser.CheckTokenSymbol("FAIL")) parser.InvalidExpressionError(false);
    // Only a WHERE outside inner parentheses belongs to this query; a deeper one is passed over as
    // an ordinary token.
    if (depth == 0 && parser.CheckTokenSymbol("WHERE")) {
      parser.NextToken();
      Where.reset(parser.ParseExpression1(
          {pmAllowExtPredicates, pmAllowSubSelects, pmAllowParameters, pmAllowTableQualifier}));
      // Goes back to the loop test without NextToken: the token at which the expression stopped
      // may be the closing ")" and must not be skipped.
      continue;
    }
    if (parser.CheckToken('(')) ++depth;
    if (parser.CheckToken(')')) --depth;
    parser.NextToken();
  }
  // Completes the pair begun by MarkStatement. If the read throws, this line is not reached and
  // StatementText() keeps its earlier value.
  FStatementText = parser.StatementAsString();
}

void TFakeQuery::BuildSubSelectFilter(TExpToken* /*InToken*/) {
  // Builds no filter, only counts the calls, so a test can tell whether and how often one was
  // asked for.
  ++FilterBuilds;
}

TExpSourceTable* TFakeQuery::AddExtraTable(std::string_view TableName) {
  // The table has no cursor, so its SourceCursor() returns nullptr. Holding it by unique_ptr keeps
  // the returned pointer valid when the vector grows; the query stays the owner.
  ExtraTables.push_back(std::make_unique<TFakeSourceTable>(std::string(TableName), nullptr));
  return ExtraTables.back().get();
}

TFakeStatement::TFakeStatement() : FParser(this) {
  // The main query is the first entry of Queries and lives as long as the statement, which is why
  // FMainQuery can be a bare pointer. Clearing Queries would leave it, and the parser's object
  // context, dangling.
  Queries.push_back(std::make_unique<TFakeQuery>(*this));
  FMainQuery = Queries.back().get();
  FParser.SetErrorCode(VORTAQ_SQLPARSE);
  FParser.SetErrorContext("SQL statement");
  FParser.SetObjectContext(FMainQuery);
}

TExpQuery* TFakeStatement::CreateQuery() {
  // The statement owns the new query; the caller gets a bare pointer that stays valid when Queries
  // grows. Parse does not clear the list, so the queries of successive parses pile up in creation
  // order.
  Queries.push_back(std::make_unique<TFakeQuery>(*this));
  return Queries.back().get();
}

void TFakeStatement::RemoveConstantParameter(TExpToken* Token) {
  // Finds the token by its address, not its text, and keeps the order of the others. A token not
  // in the list changes nothing. The token itself is not deleted, since the list does not own it.
  Parameters.erase(std::remove(Parameters.begin(), Parameters.end(), Token), Parameters.end());
}

// --- TFakeEngine -------------------------------------------------------------------------------

TFakeEngine::TFakeEngine() : FPrevious(GetExpEngineServices()) {
  // The services registered before are kept in FPrevious and put back by the destructor. Engines
  // that overlap must therefore be destroyed in the reverse order of their creation.
  SetExpEngineServices(this);
}

TFakeEngine::~TFakeEngine() {
  SetExpEngineServices(FPrevious);
}

void TFakeEngine::AddFunction(std::string_view Name, std::uint8_t ResultType,
                              std::uint8_t ResultSubType,
                              std::vector<std::pair<std::uint8_t, std::uint8_t>> Params,
                              Handler Call) {
  auto d = std::make_unique<TFunctionDefinition>(TFunctionDefinition{});
  d->FunctionName.Assign(Name);
  d->ResultType = ResultType;
  d->ResultSubType = ResultSubType;
  // Parameters beyond kMaxFunctionParams are dropped, which keeps the loop below inside
  // ParamDefinitions.
  d->ParamCount = static_cast<std::uint8_t>(std::min(Params.size(), kMaxFunctionParams));
  for (std::size_t i = 0; i < d->ParamCount; ++i) {
    // The pairs are laid out flat: parameter i has its type at 2i and its sub-type at 2i + 1, so
    // the second parameter uses entries 2 and 3.
    d->ParamDefinitions[2 * i] = Params[i].first;
    d->ParamDefinitions[2 * i + 1] = Params[i].second;
  }
  std::string upper(Name);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  // Handlers are keyed by the upper-cased name because CustomFunction looks them up by exact
  // match. Adding a name twice replaces the handler, while lookup by name still finds the first
  // definition.
  if (Call) FHandlers[upper] = std::move(Call);
  FDefinitions.push_back(std::move(d));
}

const TFunctionDefinition* TFakeEngine::GetFunctionDefinitionByPos(
    std::uint16_t FunctionIndex) const {
  // Positions count from 1 in the order the functions were added; 0 and positions past the end
  // give nullptr.
  if (FunctionIndex == 0 || FunctionIndex > FDefinitions.size()) return nullptr;
  return FDefinitions[FunctionIndex - 1].get();
}

const TFunctionDefinition* TFakeEngine::GetFunctionDefinitionByName(
    std::string_view NameOfFunction) const {
  for (const auto& d : FDefinitions)
    if (SameName(d->FunctionName.View(), NameOfFunction)) return d.get();
  return nullptr;
}

bool TFakeEngine::CustomFunction(const TCustomFunctionCall& Call,
                                 std::vector<std::uint8_t>& Result) {
  // The call is logged before the handler is looked up, so a function without one appears in Calls
  // too. In that case Result is left untouched and false is returned.
  Calls.emplace_back(Call.FunctionName);
  const auto it = FHandlers.find(std::string(Call.FunctionName));
  if (it == FHandlers.end()) return false;
  return it->second(Call, Result);
}

// --- Field callbacks --------------------------------------------------------------------------

bool BenchVerifyField(std::intptr_t ClientData, TExpToken* FieldToken) {
  auto* bench = reinterpret_cast<TExpBench*>(ClientData);
  // An unqualified column passes straight on. A qualifier other than "T" or the table's name, in
  // any case, makes the field unknown, just like a missing column.
  const std::string_view alias = FieldToken->SourceAlias.View();
  if (!alias.empty() && !SameName(alias, "T") && !SameName(alias, bench->Table().TableName()))
    return false;
  const TFakeColumn* column = bench->Table().FindColumn(FieldToken->FieldName.View());
  if (column == nullptr) return false;
  FieldToken->FieldNumber = bench->Table().FieldNumber(column->Name);
  FieldToken->DataType = column->DataType;
  FieldToken->SubType = column->SubType;
  FieldToken->SetDataSize(column->DataSize);
  FieldToken->DataDecimals = column->DataDecimals;
  // CurrentOwner is whatever the last ParserFor call set, so a tree has to be verified before the
  // bench switches to the other owner.
  if (bench->CurrentOwner == TBenchOwner::Statement) {
    FieldToken->DataSource = &bench->SourceTable();
  } else {
    FieldToken->SourceAlias.Assign("");
  }
  return true;
}

bool BenchEvaluateField(std::intptr_t ClientData, const std::uint8_t* RecordData,
                        TExpToken* FieldToken) {
  auto* bench = reinterpret_cast<TExpBench*>(ClientData);
  // RecordData is really the address of a TFakeTable, not of raw record bytes. Passing another
  // table here evaluates the same tree against a different record with the same column names.
  const TFakeTable& table =
      RecordData != nullptr ? *reinterpret_cast<const TFakeTable*>(RecordData) : bench->Table();
  // BenchVerifyField sets no source for a filter's fields, so those get the cursor here. A source
  // already set, such as a statement's FROM-clause table, is kept.
  if (FieldToken->DataSource == nullptr) FieldToken->DataSource = &bench->Cursor();
  const TFakeColumn* column = table.FindColumn(FieldToken->FieldName.View());
  const TFakeValue* value = table.Value(FieldToken->FieldName.View());
  if (column == nullptr || value == nullptr) return false;
  const bool isNull = value->IsNull;
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t>& bytes = isNull ? none : value->Bytes;
  std::int32_t size = column->DataSize;
  bool terminated = false;
  if (column->DataType == ftString) {
    // The size follows the value and not the column: "Smith" gives 6, although Name is declared
    // with 31. A null string gives 1, just the terminator.
    size = static_cast<std::int32_t>(bytes.size()) + 1;
    terminated = true;
  } else if (column->DataType == ftBlob) {
    // A memo is text and gets a terminator, so the 23 characters of Notes give 24 bytes. Other
    // blobs have none, and a null Photo ends up with size 0.
    terminated = column->SubType == fstMemo;
    size = static_cast<std::int32_t>(bytes.size()) + (terminated ? 1 : 0);
  }
  FieldToken->SetDataSize(size);
  if (size > 0) {
    // Clearing first supplies the terminator, fills up a value shorter than its column, and leaves
    // a null value as zeros instead of the previous record's bytes. The copy below stops before
    // the terminator.
    std::memset(FieldToken->Value(), 0, static_cast<std::size_t>(size));
    if (!bytes.empty())
      std::memcpy(FieldToken->Value(), bytes.data(),
                  std::min(bytes.size(), static_cast<std::size_t>(size - (terminated ? 1 : 0))));
  }
  FieldToken->IsNull = isNull;
  return true;
}

// --- Dumps ----------------------------------------------------------------------------------

std::string ExpOperatorName(TExpOperator Operator) {
  static const char* const kNames[kExpOperatorCount] = {
      "NOTDEFINED",
      "ISBLANK",
      "NOTBLANK",
      "=",
      "<>",
      ">",
      "<",
      ">=",
      "<=",
      "NOT",
      "AND",
      "OR",
      "TUPLE",
      "FIELD",
      "CONST",
      "NEG",
      "POS",
      "+",
      "-",
      "*",
      "/",
      "SUM",
      "RUNSUM",
      "COUNT",
      "MIN",
      "MAX",
      "AVG",
      "STDDEV",
      "LIKE",
      "IN",
      "SUBIN",
      "UPPER",
      "LOWER",
      "BETWEEN",
      "NOTBETWEEN",
      "NOTLIKE",
      "NOTIN",
      "NOTSUBIN",
      "SUBSTRING",
      "REPLACE",
      "POS",
      "OCCURS",
      "TRIMLEADING",
      "TRIMTRAILING",
      "TRIMBOTH",
      "LENGTH",
      "LEFT",
      "RIGHT",
      "REPEAT",
      "CONCAT",
      "CAST",
      "EXTRACTYEAR",
      "EXTRACTMONTH",
      "EXTRACTWEEK",
      "EXTRACTDAY",
      "EXTRACTDAYOFWEEK",
      "EXTRACTDAYOFYEAR",
      "EXTRACTHOUR",
      "EXTRACTMINUTE",
      "EXTRACTSECOND",
      "EXTRACTMSECOND",
      "MSECSYEARS",
      "MSECSDAYS",
      "MSECSHOURS",
      "MSECSMINS",
      "MSECSSECS",
      "MSECSMSECS",
      "IF",
      "COALESCE",
      "IFNULL",
      "ABS",
      "ROUND",
      "MOD",
      "ACOS",
      "ASIN",
      "ATAN",
      "ATAN2",
      "CEILING",
      "COS",
      "COT",
      "DEGREES",
      "EXP",
      "FLOOR",
      "LOG",
      "LOG10",
      "PI",
      "POWER",
      "RADIANS",
      "RAND",
      "SIGN",
      "SIN",
      "SQRT",
      "TAN",
      "TRUNCATE",
      "TEXTSEARCH",
      "TEXTOCCURS",
      "LASTAUTOINC",
      "IDENTCURRENT",
      "CUSTOMFUNC",
      "CURDATE",
      "CURTIME",
      "CURTIMESTAMP",
      "CURGUID",
      "SUBEXISTS",
      "NOTSUBEXISTS",
      "NULLIF",
      "CASE",
      "CASEOPTION",
      "CASERESULT",
      "LIST",
  };
  // The operator's numeric value is the index, so the table must follow the order of the
  // enumeration: a new operator needs its name at the same position. A value past the end prints
  // as "op" and its number.
  const auto i = static_cast<std::size_t>(Operator);
  return i < kExpOperatorCount ? kNames[i] : "op" + std::to_string(i);
}

namespace {

// Declared ahead because Dump and DumpList call each other to walk nested arguments.
void Dump(const TExpToken* t, std::string& out);

std::string ConstantText(const TExpToken* t) {
  // Tested before the type, so a parameter prints as "?" whatever data type it has been given.
  if (t->TokenLiteral == "?") return "?";
  const std::uint8_t* v = t->Value();
  switch (t->DataType) {
    case 0:
      return "NULL";
    case ftString:
      if (t->IsNull) return "s:NULL";
      return "s:'" + std::string(t->ValueText()) + "'";
    case ftInteger:
      return "i:" + std::to_string(static_cast<std::int32_t>(LoadLE32(v)));
    case ftLargeInt:
      return "l:" + std::to_string(static_cast<std::int64_t>(LoadLE64(v)));
    case ftFloat:
      return "f:" + FloatToStrGeneral(LoadDoubleLE(v), '.');
    case ftBoolean:
      return v[0] != 0 ? "b:TRUE" : "b:FALSE";
    default:
      // Types without a format of their own, dates for example, print as their type number and the
      // literal from the source text.
      return "t" + std::to_string(t->DataType) + ":" + t->TokenLiteral;
  }
}

void DumpList(const TExpToken* t, std::string& out) {
  for (const TExpToken* a : t->ArgumentExpTokens) {
    out += ' ';
    Dump(a, out);
  }
}

void Dump(const TExpToken* t, std::string& out) {
  if (t == nullptr) {
    // Keeps an empty operand or argument slot visible, so the positions of the ones after it can
    // still be read from the dump.
    out += '_';
    return;
  }
  switch (t->TokenType) {
    case etFIELD:
      if (!t->SourceAlias.Empty()) out += t->SourceAlias.Str() + ".";
      out += t->FieldName.Str();
      return;
    case etCONST:
      out += ConstantText(t);
      return;
    case etUNARY:
      out += "(" + ExpOperatorName(t->TokenOperator) + " ";
      Dump(t->LeftExpToken, out);
      out += ")";
      return;
    case etBINARY:
    case etCOMPARE:
      out += "(" + ExpOperatorName(t->TokenOperator) + " ";
      Dump(t->LeftExpToken, out);
      out += ' ';
      Dump(t->RightExpToken, out);
      out += ")";
      return;
    case etFUNC:
      // All custom functions share one operator, so the token's literal is printed to tell them
      // apart.
      out += "(" + (t->TokenOperator == eoCUSTOMFUNC ? t->TokenLiteral
                                                     : ExpOperatorName(t->TokenOperator));
      DumpList(t, out);
      out += ")";
      return;
    default:
      out += "(" + ExpOperatorName(t->TokenOperator);
      DumpList(t, out);
      out += ")";
      return;
  }
}

}  // namespace

// An example: a compare token "=" with the field Qty on the left and the integer constant 1 on the
// right gives "(= Qty i:1)". A null tree gives "_".
std::string DumpExpTree(const TExpToken* Tree) {
  std::string out;
  Dump(Tree, out);
  return out;
}

// --- TEvalResult -----------------------------------------------------------------------------

std::int64_t TEvalResult::AsInteger() const {
  std::uint64_t u = 0;
  const std::size_t n = std::min<std::size_t>(Bytes.size(), 8);
  // Puts the bytes together lowest first, using at most 8. The casts below extend the sign for
  // widths 2 and 4: F4 FF becomes 0xFFF4 and then -12. Other short widths stay unsigned, and no
  // bytes at all give 0.
  for (std::size_t i = 0; i < n; ++i) u |= static_cast<std::uint64_t>(Bytes[i]) << (8 * i);
  if (n == 2) return static_cast<std::int16_t>(u);
  if (n == 4) return static_cast<std::int32_t>(u);
  return static_cast<std::int64_t>(u);
}

double TEvalResult::AsFloat() const {
  // A value shorter than 8 bytes, or an empty one, reads as 0.0, so check Ok, IsNull and DataType
  // before relying on a zero.
  return Bytes.size() >= 8 ? LoadDoubleLE(Bytes.data()) : 0.0;
}

std::string TEvalResult::AsString() const {
  const auto end = std::find(Bytes.begin(), Bytes.end(), std::uint8_t{0});
  return std::string(Bytes.begin(), end);
}

bool TEvalResult::AsBoolean() const {
  return !Bytes.empty() && Bytes[0] != 0;
}

// --- TExpBench -------------------------------------------------------------------------------

TExpBench::TExpBench()
    : FTable(TFakeTable::Standard()),
      FCursor(*FTable),
      FSourceTable(FTable->TableName(), &FCursor),
      FFilterParser(&FCursor) {
  // Members are built in the order the header declares them, and that order matters: the cursor
  // refers to the table, the source table to the cursor, and the engine is registered before the
  // statement and the filter parser exist. These settings are made once; ParserFor returns the
  // filter parser as it stands.
  FFilterParser.SetErrorCode(VORTAQ_INVALIDFILTER);
  FFilterParser.SetErrorTableName(FTable->TableName());
  FFilterParser.SetErrorDBName("bench");
  FFilterParser.SetErrorContext("filter expression");
  FFilterParser.SetObjectContext(&FCursor);
}

TExpressionParser& TExpBench::ParserFor(TBenchOwner Owner) {
  // Set even when the parser is used directly, because BenchVerifyField reads it to decide how to
  // fill a field token.
  CurrentOwner = Owner;
  if (Owner == TBenchOwner::Filter) return FFilterParser;
  TExpressionParser& parser = FStatement.Parser();
  parser.SetErrorDBName("bench");
  parser.SetErrorTableName("");
  // Set again for every parse, so each one starts from the main query whatever context an earlier
  // parse left behind.
  parser.SetObjectContext(&FStatement.MainQuery());
  return parser;
}

TExpTokenTreePtr TExpBench::Parse(std::string_view Text, const TEvalOptions& Options) {
  // The list holds bare pointers to tokens of the previous tree, which its owner may already have
  // destroyed, so it is emptied before the new parse adds its own.
  FStatement.Parameters.clear();
  return ParserFor(Options.Owner).ParseText(Text, Options.ParseOptions);
}

TEvalResult TExpBench::Eval(std::string_view Text, const TEvalOptions& Options) {
  TEvalResult result;
  try {
    // Stage 1: parse.
    TExpTokenTreePtr tree = Parse(Text, Options);
    // Later stages (type checking, evaluation) come here, each working on
    // the tree in place.
    const TExpToken& root = *tree;
    result.Ok = true;
    result.DataType = root.DataType;
    result.SubType = root.SubType;
    result.DataSize = root.DataSize();
    result.DataDecimals = root.DataDecimals;
    result.IsNull = root.IsNull;
    // The bytes are copied because the tree is destroyed at the end of the try block. A root
    // without a value leaves Bytes empty.
    if (root.Value() != nullptr && root.DataSize() > 0)
      result.Bytes.assign(root.Value(), root.Value() + root.DataSize());
  } catch (const EVORTAQEngineError& e) {
    // Starts afresh, so a failed result never carries a type or value from a stage that had
    // finished. Only engine errors become results; other exceptions, such as std::invalid_argument
    // from a table setter, reach the test.
    result = TEvalResult{};
    result.ErrorCode = e.ErrorCode();
    result.Message = e.ErrorMessage();
    result.Line = e.Line();
    result.Column = e.Column();
  }
  return result;
}

// Uses the defaults of TEvalOptions: the filter owner, with extended predicates allowed.
TEvalResult TExpBench::EvalFilter(std::string_view Text, TLocaleID Locale) {
  TEvalOptions options;
  options.Locale = Locale;
  return Eval(Text, options);
}

// Takes the parse options from the caller and replaces the default set with them, so
// pmAllowExtPredicates has to be listed again where it is wanted.
TEvalResult TExpBench::EvalSql(std::string_view Text, TParseOptions ParseOptions,
                               TLocaleID Locale) {
  TEvalOptions options;
  options.ParseOptions = ParseOptions;
  options.Owner = TBenchOwner::Statement;
  options.Locale = Locale;
  return Eval(Text, options);
}

}  // namespace vortaq::testing
