// What the expression machinery needs from the layers above it.
//
// Expression trees refer to cursors, FROM-clause tables and queries, the
// parser creates sub-queries and registers "?" parameters with its
// statement, and parser, verifier and evaluator look up and call custom
// functions. Those objects belong to the cursors, the SQL engine and the
// engine core, which sit above this library; here they are abstract roles
// that those layers implement:
//
//   TExpHostObject       any outside object a token or parser refers to
//   TExpCursorServices   a cursor (full-text search, last auto-increment,
//                        record count, table name)
//   TExpSourceTable      a table of a FROM clause and the cursor open on it
//   TExpQuery            a parsed statement: sub-select hooks, extra tables
//   TExpStatement        a statement handle, owner of a parser
//   TExpEngineServices   the engine object: the data file extension and the
//                        custom-function registry with its call bridge
//
// The expression code never owns or frees any of these; it tells their
// kinds apart with dynamic_cast, as the original tells classes apart. The
// engine registers its services once (SetExpEngineServices) while no
// expression is parsed or evaluated; without them there are no custom
// functions and the data file extension is ".dat".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/short_string.h"

namespace vortaq {

class TExpToken;
class TExpValueList;

// Base of every outside object that tokens (DataSource, SourceObject) and
// parsers (Owner, ObjectContext) refer to.
class TExpHostObject {
 public:
  virtual ~TExpHostObject() = default;
};

// --- Cursors and tables ------------------------------------------------------

// The arguments of a full-text test, named so that the sizes and buffers
// cannot be swapped.
struct TTextSearchRequest {
  std::uint16_t FieldNum = 0;
  std::string_view FieldName;
  const char* ValueWordBuffer = nullptr;   // the column's value
  std::int32_t ValueWordBufferSize = 0;    // its text length
  const char* SearchWordBuffer = nullptr;  // the search words
  std::int32_t SearchWordBufferSize = 0;   // their length
};

// A cursor (TDataCursor).
class TExpCursorServices : public virtual TExpHostObject {
 public:
  // True when every search word occurs among the words of the value.
  virtual bool TextSearch(const TTextSearchRequest& Request) = 0;
  // Number of occurrences of the search words among the value's words.
  virtual std::int32_t TextOccurs(const TTextSearchRequest& Request) = 0;
  // Last auto-increment value of the cursor's table.
  virtual std::int32_t GetLastAutoIncID() = 0;
  // Records visible through the cursor's range and filters.
  virtual std::int32_t GetRecordCount() = 0;
  // Name of the cursor's table.
  virtual std::string CursorTableName() const = 0;
};

// A table of a FROM clause (TSourceTable).
class TExpSourceTable : public virtual TExpHostObject {
 public:
  // The cursor open on the table (FDataCursor); nullptr while none is.
  virtual TExpCursorServices* SourceCursor() = 0;
  // The table's name (FTableName).
  virtual std::string SourceTableName() const = 0;
};

// --- Statements and queries ----------------------------------------------------

// A parsed statement (TDataQuery): the enclosing query of a sub-select, or
// the sub-select itself.
class TExpQuery : public virtual TExpHostObject {
 public:
  // Registers NewSubQuery as a sub-select of this query.
  virtual void AddSubQuery(TExpQuery* NewSubQuery) = 0;
  // Makes this query a sub-select that wants a live result
  // (FWantLiveResult, FSubSelectType = stSubSelect).
  virtual void SetSubSelect() = 0;
  // Parses the SELECT statement at the current token of the statement
  // handle's shared parser, leaving the closing ")" as the current token,
  // and keeps its text (FStatementText). Raises the parser's errors.
  virtual void ParseQuery(TExpQuery* CallingQuery) = 0;
  // The statement text (FStatementText).
  virtual std::string StatementText() const = 0;
  // Filters this sub-select's result table by the current tested value of
  // InToken (an IN or NOT IN node with a sub-select): built the first time,
  // reset every later time.
  virtual void BuildSubSelectFilter(TExpToken* InToken) = 0;
  // The statement's result table (FResultTable); nullptr while none.
  virtual TExpCursorServices* ResultTable() = 0;
  // The values of this sub-select's column over this run's result, each
  // once, in the column's type, so that an outer column can be looked up
  // value by value in its index instead of testing every outer row. The outer column is of DataType, SubType, DataSize and
  // DataDecimals and compares under LocaleID. nullptr when its values,
  // converted to the sub-select's column as the row-by-row test converts
  // them, could compare otherwise than the values given.
  virtual const TExpValueList* SubSelectValues(std::uint8_t /*DataType*/,
                                               std::uint8_t /*SubType*/,
                                               std::int32_t /*DataSize*/,
                                               std::int32_t /*DataDecimals*/,
                                               std::uint32_t /*LocaleID*/) {
    return nullptr;
  }
  // True when an IN on this sub-select with a plain column as its outer
  // value is answered by SubSelectContains: the evaluator then evaluates
  // that column itself.
  virtual bool SubSelectLooksUpValues() const { return false; }
  // Found := whether Value (an outer column's value) is among those
  // values; false, Found untouched, when the values are not at hand for
  // Value's type and the IN is tested through BuildSubSelectFilter.
  virtual bool SubSelectContains(const TExpToken& /*Value*/, bool& /*Found*/) { return false; }
  // A new FROM-clause table of this query named TableName, appended to its
  // extra tables (FExtraTables) and owned by the query.
  virtual TExpSourceTable* AddExtraTable(std::string_view TableName) = 0;
};

// A statement handle (TQueryStatement), the owner of its parser.
class TExpStatement : public virtual TExpHostObject {
 public:
  // A new query owned by this statement (a sub-select).
  virtual TExpQuery* CreateQuery() = 0;
  // Appends a "?" token to the statement's parameters (FConstantParameters),
  // in the order of the text. The token stays owned by its tree.
  virtual void AddConstantParameter(TExpToken* Token) = 0;
  // Removes a "?" token again; the parser calls it for the tokens of a
  // failed parse before it frees them, so no freed token stays listed. It
  // runs while the parse error unwinds and must not raise.
  virtual void RemoveConstantParameter(TExpToken* Token) = 0;
};

// --- Custom functions ----------------------------------------------------------

inline constexpr std::size_t kMaxFunctionDefinitions = 1024;
inline constexpr std::size_t kMaxFunctionParams = 64;

#pragma pack(push, 1)

// The declaration of one custom function (260 bytes).
struct TFunctionDefinition {
  ShortString<128> FunctionName;
  std::uint8_t ResultType;  // never 0
  std::uint8_t ResultSubType;
  std::uint8_t ParamCount;  // at most 64
  // Data type (never 0) and sub-type of each parameter in order; pairs
  // beyond ParamCount are 0.
  std::uint8_t ParamDefinitions[2 * kMaxFunctionParams];
};

#pragma pack(pop)

static_assert(sizeof(TFunctionDefinition) == 260);
static_assert(offsetof(TFunctionDefinition, ResultType) == 129);
static_assert(offsetof(TFunctionDefinition, ResultSubType) == 130);
static_assert(offsetof(TFunctionDefinition, ParamCount) == 131);
static_assert(offsetof(TFunctionDefinition, ParamDefinitions) == 132);

// The bytes of a long text or BLOB argument, handed by reference: the
// argument's 8-byte value holds its length and the 1-based position of its
// entry in TCustomFunctionCall::Blobs.
struct TFunctionArgBlob {
  const std::uint8_t* Data = nullptr;
  std::uint32_t Length = 0;
};

// One call of a custom function.
struct TCustomFunctionCall {
  std::string_view FunctionName;  // upper-cased
  std::uint8_t ParamCount = 0;
  // One definition per parameter, saying where its indicator byte and value
  // lie in ParamValues.
  const TFieldDefinition* ParamDefinitions = nullptr;
  const std::uint8_t* ParamValues = nullptr;
  std::span<const TFunctionArgBlob> Blobs;
  std::uint8_t ResultType = 0;
};

// The engine object as the expression machinery sees it (TDataEngine).
class TExpEngineServices {
 public:
  virtual ~TExpEngineServices() = default;

  // Extension of a table's data file (".dat"), removed from table
  // qualifiers.
  virtual std::string DataExtension() const = 0;
  // The definition at position 1 .. count; nullptr for 0 and beyond.
  virtual const TFunctionDefinition* GetFunctionDefinitionByPos(
      std::uint16_t FunctionIndex) const = 0;
  // The first definition whose name equals NameOfFunction ignoring case;
  // nullptr when none does.
  virtual const TFunctionDefinition* GetFunctionDefinitionByName(
      std::string_view NameOfFunction) const = 0;
  // Calls the function. True with the result bytes in Result, false for a
  // null result (no callback, or the callback gave no buffer).
  virtual bool CustomFunction(const TCustomFunctionCall& Call,
                              std::vector<std::uint8_t>& Result) = 0;
};

// The registered engine services, nullptr when none are.
TExpEngineServices* GetExpEngineServices();
// Registers (nullptr: removes) the engine services; call it only while no
// expression is parsed or evaluated.
void SetExpEngineServices(TExpEngineServices* Services);

// The data file extension of the registered services, else ".dat".
std::string ExpDataExtension();
// GetFunctionDefinitionByName of the registered services; nullptr without.
const TFunctionDefinition* FindFunctionDefinition(std::string_view NameOfFunction);

}  // namespace vortaq
