// Calls of custom functions: the arguments are evaluated and described to
// the engine's call bridge (exp_host.h) as the application expects them.
//
// Parameter i (1-based) is described by a zero-filled 768-byte field
// definition: FieldNum i; FieldName "Param_i", or for a column
// "<source>_<column>_i" (the source being the column's FROM-clause table,
// cursor table or qualifier), cut to 60 characters; the argument's type,
// sub-type and size as the custom-function argument view shows them (a
// text of more than 512 characters, or a BLOB, as an 8-byte memo reference
// whose id is the 1-based position of its bytes in the call's Blobs);
// DataDecimals; and Offset, the position of its indicator byte in the
// parameter record. The record holds, per parameter, an indicator byte (1
// for a value, 0 for null) followed by the value. A plain string loses its
// trailing blanks there (a fixed-length CHAR keeps them) and counts as null
// when nothing remains. The name of the function goes upper-cased.
//
// A function without a definition, without an engine to call, that gives
// no result or that fails in any way yields null: the failure never
// reaches the evaluation.
#include <cstring>
#include <string>
#include <vector>

#include "exp_function_support.h"
#include "library/expression/exp_functions.h"
#include "library/expression/exp_host.h"
#include "library/text/locale_compare.h"

namespace vortaq {

using namespace expvalue;
using expfunc::Arg;

namespace {

constexpr std::size_t kFieldNameLength = 60;

// The table part of a column argument's name.
std::string ColumnSourceName(const TExpToken& Column) {
  if (auto* table = dynamic_cast<TExpSourceTable*>(Column.DataSource)) {
    return table->SourceTableName();
  }
  if (auto* cursor = dynamic_cast<TExpCursorServices*>(Column.DataSource)) {
    return cursor->CursorTableName();
  }
  return Column.SourceAlias.Str();
}

std::string ParameterName(const TExpToken& Argument, std::size_t Number) {
  const std::string n = std::to_string(Number);
  if (Argument.TokenType != etFIELD) return "Param_" + n;
  return ColumnSourceName(Argument) + "_" + Argument.FieldName.Str() + "_" + n;
}

// The bytes of a call, kept alive until the call has returned.
struct CallRecord {
  std::vector<TFieldDefinition> Definitions;
  std::vector<std::uint8_t> Values;
  std::vector<TFunctionArgBlob> Blobs;
};

// The call's arguments, every one present.
using CallArguments = std::vector<const TExpToken*>;

void DescribeArguments(const CallArguments& Args, CallRecord& Record) {
  // Value-initialized: every byte of each definition starts as zero.
  Record.Definitions.assign(Args.size(), TFieldDefinition{});
  std::size_t offset = 0;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const TExpToken& argument = *Args[i];
    TFieldDefinition& definition = Record.Definitions[i];
    const auto size = static_cast<std::size_t>(argument.GetFunctionArgDataSize());
    definition.FieldNum = static_cast<std::uint16_t>(i + 1);
    definition.FieldName.Assign(CutShortText(ParameterName(argument, i + 1), kFieldNameLength));
    definition.DataType = argument.GetFunctionArgDataType();
    definition.SubType = argument.GetFunctionArgSubType();
    definition.DataSize = static_cast<std::uint16_t>(size);
    definition.DataDecimals = argument.DataDecimals;
    definition.Offset = static_cast<std::uint16_t>(offset);
    offset += size + 1;
  }
  Record.Values.assign(offset, 0);
}

void WriteArgumentValues(const CallArguments& Args, CallRecord& Record) {
  for (std::size_t i = 0; i < Record.Definitions.size(); ++i) {
    const TExpToken& argument = *Args[i];
    const TFieldDefinition& definition = Record.Definitions[i];
    std::uint8_t* indicator = Record.Values.data() + definition.Offset;
    std::uint8_t* value = indicator + 1;
    std::uint32_t blobId = 0;
    if (argument.IsFunctionArgBlobView()) {
      Record.Blobs.push_back({Bytes(argument), argument.GetFunctionArgBlobLength()});
      blobId = static_cast<std::uint32_t>(Record.Blobs.size());
    }
    if (argument.Value() != nullptr || argument.IsFunctionArgBlobView()) {
      argument.CopyFunctionArgValue(value, blobId);
    }
    bool present = !argument.IsNull;
    if (definition.DataType == ftString) {
      // Only what lies inside the parameter's own bytes is looked at.
      std::size_t length = strnlen(reinterpret_cast<const char*>(value), definition.DataSize);
      if (argument.SubType != fstFixedChar) {
        while (length > 0 && value[length - 1] == ' ') value[--length] = 0;
      }
      present = present && length > 0;
    }
    *indicator = present ? 1 : 0;
  }
}

// Takes the call's result bytes into Node. A text that comes back without a
// terminator gets one, so that readers never run past it.
void TakeResult(TExpToken& Node, const std::vector<std::uint8_t>& Result) {
  const bool text =
      Node.DataType == ftString || (Node.DataType == ftBlob && Node.SubType == fstMemo);
  std::size_t size = Result.size();
  const bool terminate = text && (size == 0 || Result[size - 1] != 0);
  if (terminate) ++size;
  char* dest = expfunc::SizeText(Node, static_cast<std::int64_t>(size));
  if (!Result.empty()) std::memcpy(dest, Result.data(), Result.size());
  if (terminate) dest[size - 1] = 0;
}

}  // namespace

void EvaluateCustomFunction(TExpToken& Node, const TExpEvaluateContext& Context) {
  if (Node.FunctionDefinition == nullptr) {
    Node.FunctionDefinition = FindFunctionDefinition(CutShortText(Node.TokenLiteral));
  }
  const TFunctionDefinition* definition = Node.FunctionDefinition;
  TExpEngineServices* engine = GetExpEngineServices();
  if (definition == nullptr) return expfunc::SetNullResult(Node);

  const std::size_t count = definition->ParamCount;
  for (std::size_t i = 0; i < count; ++i) expfunc::Eval(expfunc::Arg(Node, i), Context);
  // A tree that lacks a declared argument cannot be described: no call.
  CallArguments args;
  args.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TExpToken* argument = expfunc::Arg(Node, i);
    if (argument == nullptr) return expfunc::SetNullResult(Node);
    args.push_back(argument);
  }
  if (engine == nullptr) return expfunc::SetNullResult(Node);

  try {
    CallRecord record;
    DescribeArguments(args, record);
    WriteArgumentValues(args, record);
    std::string name = Node.TokenLiteral;
    LocaleUpperCase(kNoLocale, name);

    TCustomFunctionCall call;
    call.FunctionName = name;
    call.ParamCount = static_cast<std::uint8_t>(count);
    call.ParamDefinitions = record.Definitions.data();
    call.ParamValues = record.Values.data();
    call.Blobs = record.Blobs;
    call.ResultType = Node.DataType;

    std::vector<std::uint8_t> result;
    if (!engine->CustomFunction(call, result)) return expfunc::SetNullResult(Node);
    TakeResult(Node, result);
    Node.IsNull = false;
  } catch (...) {
    // Whatever the application's function raised: the call gives null.
    expfunc::SetNullResult(Node);
  }
}

void EvaluateCustomFunction(TExpToken& Node, const std::uint8_t* RecordData,
                            std::intptr_t ClientData, pEvaluateFieldCallback FieldCallback,
                            TLocaleID Locale) {
  EvaluateCustomFunction(Node, TExpEvaluateContext{RecordData, ClientData, FieldCallback, Locale});
}

}  // namespace vortaq
