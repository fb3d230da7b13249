// The evaluation walk: clears each node's InvalidValue, computes its
// operands and then the node itself by its kind, and leaves the value in the
// node. Columns come from their bindings or the field callback; operators
// and predicates are computed in exp_operators.cpp, functions in
// exp_functions.cpp.
#include "library/expression/exp_evaluate.h"
#include "base/fast_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/engine_error.h"
#include "exp_value_access.h"
#include "library/expression/exp_functions.h"
#include "library/expression/exp_operators.h"

namespace vortaq {

using namespace expvalue;

namespace {

[[noreturn]] void RaiseIllegalColumn(const TExpToken& Token) {
  TErrorNames names;
  names.Message = "Internal error: Column \"" + Token.FieldName.Str() + "\" specified illegally";
  RaiseError(VORTAQ_SQLPARSE, names);
}

// AND goes on to the right operand only when the left is true, OR only
// when it is false; otherwise the left value decides.
void EvaluateBinaryBoolean(TExpToken& t, const TExpEvaluateContext& context) {
  EvaluateExpToken(t.LeftExpToken, context);
  const bool left = IsTrue(*t.LeftExpToken);
  if (left == (t.TokenOperator == eoAND)) {
    EvaluateExpToken(t.RightExpToken, context);
    EvaluateBinaryOperator(t.TokenOperator, *t.LeftExpToken, *t.RightExpToken, context.Locale, t);
    return;
  }
  std::uint16_t v = Load<std::uint16_t>(Bytes(*t.LeftExpToken));
  if (t.DataType == ftBoolean) v = NormalizeBoolean(v);
  Store<std::uint16_t>(Room(t, 2), v);
}

// Reads a bound column as its callback would; false when the binding does
// not hold for this evaluation or the record is not at hand, and the
// callback is to serve the column.
bool ReadBoundField(TExpToken& t, const TExpEvaluateContext& context) {
  const TExpFieldBinding& b = t.FieldBinding;
  if (b.Form == efUnbound || b.Callback != context.FieldCallback || b.FieldNumber != t.FieldNumber)
    return false;
  const std::uint8_t* record;
  if (b.Record != nullptr) {
    if (b.Owner != reinterpret_cast<std::intptr_t>(t.DataSource)) return false;
    record = b.Record->get();
  } else {
    if (b.Owner != context.ClientData) return false;
    record = context.RecordData;
  }
  if (record == nullptr || !FastPathOn(TFastPath::ExpFieldBindingsUsed)) return false;
  const bool blank = record[b.Offset] == 0;
  const std::uint8_t* value = record + b.Offset + 1;
  const auto size = static_cast<std::size_t>(b.Size);
  t.IsNull = blank;
  switch (b.Form) {
    case efValue:
      t.SetDataSize(b.Size + 1);
      std::memcpy(t.Value(), value, size);
      t.SetDataSize(b.Size);
      break;
    case efValueOrZeros:
      t.SetDataSize(b.Size);
      if (blank) {
        std::memset(t.Value(), 0, size);
      } else {
        std::memcpy(t.Value(), value, size);
      }
      break;
    case efText: {
      t.SetDataSize(b.Size + 1);
      std::uint8_t* text = t.Value();
      std::memcpy(text, value, size);
      text[size] = 0;
      if (blank) text[0] = 0;
      t.SetDataSize(static_cast<std::int32_t>(std::strlen(t.ValueText())) + 1);
      break;
    }
    case efShortText: {
      const std::size_t length =
          blank || size == 0 ? 0 : strnlen(reinterpret_cast<const char*>(value), size - 1);
      t.SetDataSize(static_cast<std::int32_t>(length + 1));
      std::memcpy(t.Value(), value, length);
      t.Value()[length] = 0;
      break;
    }
    default:
      return false;
  }
  return true;
}

// The prepared length of a partial comparison, as the comparison takes it.
std::uint16_t PartialLengthOf(const TExpToken& t) {
  if (t.PartialLength <= 0) return 0;
  return t.PartialLength > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(t.PartialLength);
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
      if (ReadBoundField(t, Context)) break;
      Context.FieldCallback(Context.ClientData, Context.RecordData, Token);
      break;
    case etUNARY:
      t.IsNull = false;
      EvaluateExpToken(t.LeftExpToken, Context);
      if (t.LeftExpToken != nullptr) EvaluateUnaryOperator(t.TokenOperator, *t.LeftExpToken, t);
      break;
    case etBINARY:
      t.IsNull = false;
      if (t.LeftExpToken == nullptr || t.RightExpToken == nullptr) break;
      if (t.TokenOperator == eoAND || t.TokenOperator == eoOR) {
        EvaluateBinaryBoolean(t, Context);
        break;
      }
      EvaluateExpToken(t.LeftExpToken, Context);
      EvaluateExpToken(t.RightExpToken, Context);
      if (t.TokenOperator == eoADD && IsTextType(t.LeftExpToken->DataType) &&
          IsTextType(t.RightExpToken->DataType)) {
        // Sized from the operands as they are now, so texts of this record fit.
        const std::int64_t size =
            std::int64_t{t.LeftExpToken->DataSize()} + t.RightExpToken->DataSize() - 1;
        t.SetDataSize(static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 1, INT32_MAX)));
        t.DataDecimals = 0;
      }
      EvaluateBinaryOperator(t.TokenOperator, *t.LeftExpToken, *t.RightExpToken, Context.Locale, t);
      break;
    case etCOMPARE:
      t.IsNull = false;
      if (t.LeftExpToken == nullptr || t.RightExpToken == nullptr) break;
      EvaluateExpToken(t.LeftExpToken, Context);
      EvaluateExpToken(t.RightExpToken, Context);
      if (IsTextType(t.LeftExpToken->DataType)) {
        EvaluatePartialCompare(t.TokenOperator, PartialLengthOf(t), t.CaseInsensitive,
                               Context.Locale, t, *t.RightExpToken, *t.LeftExpToken);
      } else {
        EvaluateBinaryOperator(t.TokenOperator, *t.LeftExpToken, *t.RightExpToken, Context.Locale,
                               t);
      }
      break;
    case etEXTBINARY:
      t.IsNull = false;
      EvaluatePredicate(t, Context);
      break;
    case etFUNC:
      t.IsNull = false;
      EvaluateFunctionToken(t, Context);
      break;
    default:  // etNULL, etCONST, etTUPLE keep their values
      break;
  }
}

void EvaluateExpToken(TExpToken* Token, const std::uint8_t* RecordData, std::intptr_t ClientData,
                      pEvaluateFieldCallback FieldCallback, TLocaleID Locale) {
  const TExpEvaluateContext context{RecordData, ClientData, FieldCallback, Locale};
  EvaluateExpToken(Token, context);
}

void SetExpFieldBindingsUsed(bool On) {
  SetFastPath(TFastPath::ExpFieldBindingsUsed, On);
}

bool ExpFieldBindingsUsed() {
  return FastPathOn(TFastPath::ExpFieldBindingsUsed);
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
