// The evaluation walk: clears each node's InvalidValue, computes its
// operands and then the node itself by its kind, and leaves the value in the
// node. Columns come from the field callback; operators and predicates are
// computed in exp_operators.cpp, functions in exp_functions.cpp.
#include "library/expression/exp_evaluate.h"

#include <string>

#include "base/engine_error.h"
#include "exp_value_access.h"
#include "library/expression/exp_functions.h"

namespace vortaq {

using namespace expvalue;

namespace {

[[noreturn]] void RaiseIllegalColumn(const TExpToken& Token) {
  TErrorNames names;
  names.Message = "Internal error: Column \"" + Token.FieldName.Str() + "\" specified illegally";
  RaiseError(VORTAQ_SQLPARSE, names);
}

}  // namespace

void EvaluateExpToken(TExpToken* Token, const TExpEvaluateContext& Context) {
  if (Token == nullptr) return;
  TExpToken& t = *Token;
  t.InvalidValue = false;
  switch (t.TokenType) {
    case etFIELD:
      t.IsNull = false;
      if (Context.FieldCallback == nullptr) RaiseIllegalColumn(t);
      Context.FieldCallback(Context.ClientData, Context.RecordData, Token);
      break;
    case etFUNC:
      t.IsNull = false;
      EvaluateFunctionToken(t, Context);
      break;
    default:
      break;
  }
}

void EvaluateExpToken(TExpToken* Token, const std::uint8_t* RecordData, std::intptr_t ClientData,
                      pEvaluateFieldCallback FieldCallback, TLocaleID Locale) {
  const TExpEvaluateContext context{RecordData, ClientData, FieldCallback, Locale};
  EvaluateExpToken(Token, context);
}

std::int32_t GetIntegerValue(std::uint8_t DataType, const std::uint8_t* Value) {
  if (Value == nullptr || !IsIntegerType(DataType)) return 0;
  // The low 32 bits of a large integer, without an out-of-range conversion.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadInteger(DataType, Value)));
}

long double GetFloatValue(std::uint8_t DataType, const std::uint8_t* Value) {
  if (Value == nullptr) return 0;
  if (IsIntegerType(DataType)) return static_cast<long double>(LoadInteger(DataType, Value));
  if (DataType == ftFloat) return Load<double>(Value);
  if (DataType == ftBCD) return static_cast<long double>(LoadCurrency(Value)) / 10000.0L;
  return 0;
}

std::uint16_t NormalizeBoolean(std::uint16_t Value) {
  return Value == 0 ? 0 : 1;
}

std::int32_t NormalizeCompareResult(std::int32_t Value) {
  return Value < 0 ? -1 : (Value > 0 ? 1 : 0);
}

}  // namespace vortaq
