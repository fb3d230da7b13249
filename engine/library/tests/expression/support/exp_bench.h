// The expression test bench: a fake owner for the expression machinery, so
// that the parser, verifier and evaluator can be tested without cursors,
// statements or an engine.
//
//   TFakeTable      a schema (name -> type, sub-type, size, decimals) and
//                   one in-memory record, with the verify and evaluate
//                   field callbacks a cursor or statement would give
//   TFakeCursor     a cursor: the owner of filters; full-text search over
//                   blank-separated words, a last auto-increment value, a
//                   record count
//   TFakeSourceTable, TFakeQuery, TFakeStatement
//                   a FROM-clause table, sub-selects (the fake query reads
//                   the SELECT text up to its closing ")"; the word FAIL in
//                   it makes the read fail) and a statement owning a parser
//                   and the "?" parameters
//   TFakeEngine     custom functions (definitions and a handler per name),
//                   registered as the engine services while it lives
//   TExpBench       all of the above wired together, and Eval(): text ->
//                   value or error, stage by stage
//
// Everything lives in the test's thread; nothing here is process-wide but
// the engine registration, which TFakeEngine undoes when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/expression/exp_host.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_token.h"
#include "library/text/locale.h"

namespace vortaq::testing {

// --- Schema and record ------------------------------------------------------

struct TFakeColumn {
  std::string Name;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t DataSize = 0;  // record size: a string's length + 1
  std::uint8_t DataDecimals = 0;
};

// One column value in its record form; a string without its terminator.
struct TFakeValue {
  std::vector<std::uint8_t> Bytes;
  bool IsNull = true;
};

class TFakeTable {
 public:
  explicit TFakeTable(std::string TableName = "customers");

  const std::string& TableName() const { return FTableName; }

  // Adds a column (field numbers count from 1 in the order added); it reads
  // NULL until set.
  void AddColumn(const TFakeColumn& Column);
  const TFakeColumn* FindColumn(std::string_view Name) const;  // ignoring case
  std::uint16_t FieldNumber(std::string_view Name) const;      // 0: none

  void SetNull(std::string_view Name);
  void SetBytes(std::string_view Name, std::vector<std::uint8_t> Bytes);
  void SetString(std::string_view Name, std::string_view Text);
  void SetInteger(std::string_view Name, std::int64_t Value);  // by the column's size
  void SetFloat(std::string_view Name, double Value);
  void SetBoolean(std::string_view Name, bool Value);
  void SetDate(std::string_view Name, int Year, int Month, int Day);
  void SetTime(std::string_view Name, int Hour, int Minute, int Second, int MSec = 0);
  void SetTimeStamp(std::string_view Name, int Year, int Month, int Day, int Hour, int Minute,
                    int Second, int MSec = 0);
  void SetCurrency(std::string_view Name, std::int64_t TenThousandths);  // BCD columns
  const TFakeValue* Value(std::string_view Name) const;

  // The standard schema and record of the bench (see exp_bench.cpp).
  static std::unique_ptr<TFakeTable> Standard();

 private:
  TFakeValue& Slot(std::string_view Name);

  std::string FTableName;
  std::vector<TFakeColumn> FColumns;
  std::vector<TFakeValue> FValues;
};

// --- Cursors, tables, queries, statements ---------------------------------------

class TFakeCursor : public TExpCursorServices {
 public:
  explicit TFakeCursor(TFakeTable& Table) : FTable(Table) {}

  bool TextSearch(const TTextSearchRequest& Request) override;
  std::int32_t TextOccurs(const TTextSearchRequest& Request) override;
  std::int32_t GetLastAutoIncID() override { return LastAutoIncID; }
  std::int32_t GetRecordCount() override { return RecordCount; }
  std::string CursorTableName() const override { return FTable.TableName(); }

  TFakeTable& Table() { return FTable; }

  std::int32_t LastAutoIncID = 0;
  std::int32_t RecordCount = 1;
  // The requests received, in order.
  std::vector<std::string> TextSearchCalls;

 private:
  TFakeTable& FTable;
};

class TFakeSourceTable : public TExpSourceTable {
 public:
  TFakeSourceTable(std::string Name, TFakeCursor* Cursor)
      : FName(std::move(Name)), FCursor(Cursor) {}
  TExpCursorServices* SourceCursor() override { return FCursor; }
  std::string SourceTableName() const override { return FName; }

 private:
  std::string FName;
  TFakeCursor* FCursor;
};

class TFakeStatement;

class TFakeQuery : public TExpQuery {
 public:
  explicit TFakeQuery(TFakeStatement& Statement) : FStatement(Statement) {}

  void AddSubQuery(TExpQuery* NewSubQuery) override { SubQueries.push_back(NewSubQuery); }
  void SetSubSelect() override { IsSubSelect = true; }
  void ParseQuery(TExpQuery* CallingQuery) override;
  std::string StatementText() const override { return FStatementText; }
  void BuildSubSelectFilter(TExpToken* InToken) override;
  TExpCursorServices* ResultTable() override { return &ResultCursor; }
  TExpSourceTable* AddExtraTable(std::string_view TableName) override;

  std::vector<TExpQuery*> SubQueries;
  std::vector<std::unique_ptr<TFakeSourceTable>> ExtraTables;
  TExpQuery* ParentQuery = nullptr;
  // The parser's object context while this query was read, and its WHERE
  // expression.
  TExpHostObject* ContextWhileParsing = nullptr;
  TExpTokenTreePtr Where;
  bool IsSubSelect = false;
  int FilterBuilds = 0;
  // The sub-select's rows as its result table counts them.
  TFakeTable ResultRows{"result"};
  TFakeCursor ResultCursor{ResultRows};

 private:
  TFakeStatement& FStatement;
  std::string FStatementText;
};

class TFakeStatement : public TExpStatement {
 public:
  TFakeStatement();

  TExpQuery* CreateQuery() override;
  void AddConstantParameter(TExpToken* Token) override { Parameters.push_back(Token); }
  void RemoveConstantParameter(TExpToken* Token) override;

  // The statement's own parser (error code 11949, "SQL statement").
  TExpressionParser& Parser() { return FParser; }
  // The query being parsed: the ObjectContext of every parse.
  TFakeQuery& MainQuery() { return *FMainQuery; }

  std::vector<TExpToken*> Parameters;
  std::vector<std::unique_ptr<TFakeQuery>> Queries;

 private:
  TExpressionParser FParser;
  TFakeQuery* FMainQuery;
};

// --- Custom functions -----------------------------------------------------------

class TFakeEngine : public TExpEngineServices {
 public:
  using Handler =
      std::function<bool(const TCustomFunctionCall& Call, std::vector<std::uint8_t>& Result)>;

  // Registers itself as the engine services; the destructor removes it.
  TFakeEngine();
  ~TFakeEngine() override;
  TFakeEngine(const TFakeEngine&) = delete;
  TFakeEngine& operator=(const TFakeEngine&) = delete;

  // Declares a function; Params are (data type, sub-type) pairs. Without a
  // handler it returns NULL.
  void AddFunction(std::string_view Name, std::uint8_t ResultType, std::uint8_t ResultSubType,
                   std::vector<std::pair<std::uint8_t, std::uint8_t>> Params,
                   Handler Call = nullptr);

  std::string DataExtension() const override { return FDataExtension; }
  const TFunctionDefinition* GetFunctionDefinitionByPos(std::uint16_t FunctionIndex) const override;
  const TFunctionDefinition* GetFunctionDefinitionByName(
      std::string_view NameOfFunction) const override;
  bool CustomFunction(const TCustomFunctionCall& Call, std::vector<std::uint8_t>& Result) override;

  void SetDataExtension(std::string Value) { FDataExtension = std::move(Value); }
  // Names of the functions called, as passed (upper-cased).
  std::vector<std::string> Calls;

 private:
  std::vector<std::unique_ptr<TFunctionDefinition>> FDefinitions;
  std::map<std::string, Handler> FHandlers;
  std::string FDataExtension = ".dat";
  TExpEngineServices* FPrevious;
};

// --- Field callbacks ---------------------------------------------------------------
// ClientData is the TExpBench.

// Resolves a column of the bench's table ("*" is never passed). A qualifier
// must name the table or the alias "T". Fills FieldNumber, DataType,
// SubType, DataSize, DataDecimals; for a statement owner also DataSource
// (the FROM-clause table); clears SourceAlias for a cursor owner.
bool BenchVerifyField(std::intptr_t ClientData, TExpToken* FieldToken);
// Serves the column's value from the record RecordData points to (a
// TFakeTable), or from the bench's table when it is nullptr.
bool BenchEvaluateField(std::intptr_t ClientData, const std::uint8_t* RecordData,
                        TExpToken* FieldToken);

// --- The bench ------------------------------------------------------------------

enum class TBenchOwner : std::uint8_t {
  Filter,     // a cursor's filter: 10051, "filter expression"
  Statement,  // an SQL statement: 11949, "SQL statement"
};

struct TEvalOptions {
  TParseOptions ParseOptions{pmAllowExtPredicates};
  TBenchOwner Owner = TBenchOwner::Filter;
  TLocaleID Locale = 0;
};

// The outcome of Eval: the root's value, or the error that stopped it.
struct TEvalResult {
  bool Ok = false;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::int32_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  bool IsNull = false;
  std::vector<std::uint8_t> Bytes;  // the first DataSize bytes of the value

  std::uint16_t ErrorCode = 0;
  std::string Message;  // the parser's message (TErrorNames::Message)
  std::int32_t Line = 0;
  std::int32_t Column = 0;

  std::int64_t AsInteger() const;  // by DataSize: 2, 4 or 8 bytes, signed
  double AsFloat() const;
  std::string AsString() const;  // up to the first NUL
  bool AsBoolean() const;
};

// Operator names for dumps: "=", "<>", "+", "AND", "LIKE", "UPPER", ...
std::string ExpOperatorName(TExpOperator Operator);

// The shape of a tree as an S-expression: "(AND (= Qty 1) (NOT Active))".
// Columns print as [alias.]name, constants as i:5, l:3000000000, f:1.5,
// s:'abc' (s:NULL for a NULL string), b:TRUE, NULL (no type) and ? (a
// parameter); an empty argument slot as _; a function or predicate as its
// operator name with its arguments.
std::string DumpExpTree(const TExpToken* Tree);

class TExpBench {
 public:
  TExpBench();

  TFakeTable& Table() { return *FTable; }
  TFakeCursor& Cursor() { return FCursor; }
  TFakeSourceTable& SourceTable() { return FSourceTable; }
  TFakeStatement& Statement() { return FStatement; }
  TFakeEngine& Engine() { return FEngine; }
  // The filter's parser, owned by the cursor (10051, "filter expression").
  TExpressionParser& FilterParser() { return FFilterParser; }
  // The parser an owner uses, set up for one parse as that owner sets it.
  TExpressionParser& ParserFor(TBenchOwner Owner);

  // Parses Text as the owner would; the tree is the caller's. Raises the
  // parse error. A statement's parameter list starts empty for each parse.
  TExpTokenTreePtr Parse(std::string_view Text, const TEvalOptions& Options = {});

  // Parse, then the later stages; any engine error ends it and is
  // returned. The parse stage alone leaves the root as the parser made it.
  TEvalResult Eval(std::string_view Text, const TEvalOptions& Options = {});
  TEvalResult EvalFilter(std::string_view Text, TLocaleID Locale = 0);
  TEvalResult EvalSql(std::string_view Text, TParseOptions ParseOptions, TLocaleID Locale = 0);

  // The owner being served by the field callbacks.
  TBenchOwner CurrentOwner = TBenchOwner::Filter;

 private:
  std::unique_ptr<TFakeTable> FTable;
  TFakeEngine FEngine;
  TFakeCursor FCursor;
  TFakeSourceTable FSourceTable;
  TFakeStatement FStatement;
  TExpressionParser FFilterParser;
};

}  // namespace vortaq::testing
