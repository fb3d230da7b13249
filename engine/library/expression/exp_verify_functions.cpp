// TExpressionVerifier for function nodes: the argument rules and result
// types of every built-in function and aggregate, the common result type of
// the alternatives functions (IF, IFNULL, NULLIF, COALESCE, CASE), custom
// functions through the engine's registry, CAST with its target table, and
// the sizes of data type tokens, which the SQL statement parser also uses
// for column definitions.
//
// A function node's arguments are verified before they are checked, and
// its type, sub-type, size and decimals are written last, so that an error
// names the first argument that does not fit.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/data_types.h"
#include "base/engine_error.h"
#include "base/short_string.h"
#include "exp_function_support.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_verifier.h"
#include "library/values/stored_value.h"
#include "library/values/text_forms.h"

namespace vortaq {

namespace {

using namespace ExpTypeGroups;

constexpr std::int32_t kMaxDataTypeLength = 512;

// The text of a string constant: up to its first zero byte, never past
// DataSize or the buffer.
std::string ConstantText(const TExpToken* t) {
  if (t->Value() == nullptr || t->DataSize() <= 0) return {};
  const std::int32_t limit = std::min(t->DataSize(), t->ValueBufferSize());
  const char* s = t->ValueText();
  return std::string(s, strnlen(s, static_cast<std::size_t>(limit)));
}

// The value of a constant of one of the whole types, widened exactly; 0 for
// any other token.
std::int64_t IntegerValue(const TExpToken* t) {
  const std::uint8_t* p = t->Value();
  if (p == nullptr) return 0;
  switch (t->DataType) {
    case ftSmallInt: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case ftInteger: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case ftWord: {
      std::uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case ftLargeInt: {
      std::int64_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    default:
      return 0;
  }
}

std::int32_t SaturatedSize(std::int64_t size) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max()));
}

// A size made from a constant count or from other sizes can be large; a
// value buffer the system cannot give fails as the evaluator's does.
void SetLargeDataSize(TExpToken* t, std::int32_t size) {
  try {
    t->SetDataSize(size);
  } catch (const std::bad_alloc&) {
    RaiseError(VORTAQ_OSENOMEM);
  }
}

void SetResult(TExpToken* t, std::uint8_t dataType, std::int32_t dataSize,
               std::uint8_t subType = fstNone, std::uint8_t decimals = 0) {
  t->DataType = dataType;
  t->SubType = subType;
  t->SetDataSize(dataSize);
  t->DataDecimals = decimals;
}

void TakeResult(TExpToken* t, const TExpToken* from) {
  SetResult(t, from->DataType, from->DataSize(), from->SubType, from->DataDecimals);
}

// "Result from argument k": its type and sub-type (a BLOB reads as a memo)
// and its size.
void ResultFromArgument(TExpToken* t, const TExpToken* argument) {
  if (argument->DataType == ftBlob)
    SetResult(t, ftBlob, argument->DataSize(), fstMemo);
  else
    SetResult(t, argument->DataType, argument->DataSize(), argument->SubType);
}

// SUM, RUNSUM and AVG: small integers add up as integers, integers as
// large integers.
void SumResult(TExpToken* t, const TExpToken* argument) {
  switch (argument->DataType) {
    case ftSmallInt:
    case ftWord:
      SetResult(t, ftInteger, 4);
      break;
    case ftInteger:
      SetResult(t, ftLargeInt, 8);
      break;
    case ftUnknown:
      SetResult(t, ftFloat, 8);
      break;
    default:
      TakeResult(t, argument);
      break;
  }
}

}  // namespace

void TExpressionVerifier::VerifyFunction(TExpToken* ExpToken, int Depth) {
  TExpToken* t = ExpToken;
  const bool allow = FAllowUnknownTypes;
  const auto arg = [&](std::size_t i) { return VerifyArgument(t, i, Depth); };
  const auto optionalArg = [&](std::size_t i) -> TExpToken* {
    TExpToken* a = t->GetArgumentExpToken(i);
    if (a != nullptr) VerifyExpToken(a, t, Depth + 1);
    return a;
  };

  switch (t->TokenOperator) {
    case eoSUM:
    case eoRUNSUM: {
      TExpToken* a = arg(0);
      CheckNumericTypes(a, allow);
      SumResult(t, a);
      break;
    }
    case eoCOUNT:
      arg(0);
      SetResult(t, ftInteger, 4);
      break;
    case eoMIN:
    case eoMAX: {
      TExpToken* a = arg(0);
      CheckStringNumericDateTimeTypes(a, allow);
      if (a->DataType == ftUnknown) {
        SetResult(t, ftFloat, 8);
      } else {
        TakeResult(t, a);
        if (t->SubType == fstAutoInc) t->SubType = fstNone;
      }
      break;
    }
    case eoAVG: {
      TExpToken* a = arg(0);
      CheckNumericDateTimeTypes(a, allow);
      SumResult(t, a);
      break;
    }
    case eoSTDDEV:
      CheckNumericTypes(arg(0), allow);
      SetResult(t, ftFloat, 8);
      break;
    case eoLIST: {
      CheckTypes(arg(0), TextOrMemo, allow);
      if (TExpToken* separator = optionalArg(1)) CheckTypes(separator, TextOrMemo, allow);
      t->DataType = ftBlob;
      t->SubType = fstMemo;
      break;
    }
    case eoUPPER:
    case eoLOWER: {
      TExpToken* a = arg(0);
      CheckTypes(a, TextOrMemo, allow);
      ResultFromArgument(t, a);
      break;
    }
    case eoSUBSTRING: {
      TExpToken* a = arg(0);
      TExpToken* from = arg(1);
      TExpToken* count = optionalArg(2);
      CheckTypes(a, TextOrMemo, allow);
      CheckIntegerTypes(from, allow);
      if (count != nullptr) CheckIntegerTypes(count, allow);
      ResultFromArgument(t, a);
      break;
    }
    case eoREPLACE: {
      TExpToken* search = arg(0);
      TExpToken* replacement = arg(1);
      TExpToken* target = arg(2);
      CheckTypes(search, TextOrMemo, allow);
      CheckTypes(replacement, TextOrMemo, allow);
      CheckTypes(target, TextOrMemo, allow);
      ResultFromArgument(t, target);
      break;
    }
    case eoPOS:
    case eoOCCURS: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckTypes(a, TextOrMemo, allow);
      CheckTypes(b, TextOrMemo, allow);
      SetResult(t, ftInteger, 4);
      break;
    }
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH: {
      TExpToken* characters = arg(0);
      TExpToken* text = arg(1);
      CheckTypes(characters, TextOrMemo, allow);
      CheckTypes(text, TextOrMemo, allow);
      ResultFromArgument(t, text);
      break;
    }
    case eoLENGTH:
      CheckTypes(arg(0), TextOrMemo, allow);
      SetResult(t, ftInteger, 4);
      break;
    case eoLEFT:
    case eoRIGHT: {
      TExpToken* a = arg(0);
      TExpToken* count = arg(1);
      CheckTypes(a, TextOrMemo, allow);
      CheckIntegerTypes(count, allow);
      ResultFromArgument(t, a);
      break;
    }
    case eoREPEAT: {
      TExpToken* a = arg(0);
      TExpToken* count = arg(1);
      CheckTypes(a, TextOrMemo, allow);
      CheckIntegerTypes(count, allow);
      ResultFromArgument(t, a);
      if (count->TokenType == etCONST) {
        // The count as REPEAT reads it (32 bits, below 0 as 0); the size in
        // 64 bits cannot overflow. A size no value can have is refused as
        // REPEAT refuses it, before any buffer is asked for.
        const std::int64_t n = std::max(GetIntegerValue(count->DataType, count->Value()), 0);
        const std::int64_t size =
            std::max<std::int64_t>(static_cast<std::int64_t>(a->DataSize()) - 1, 0) * n + 1;
        if (size > expfunc::kMaxExpValueSize) RaiseError(VORTAQ_OSENOMEM);
        SetLargeDataSize(t, static_cast<std::int32_t>(size));
      }
      break;
    }
    case eoCONCAT: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckTypes(a, TextOrMemo, allow);
      CheckTypes(b, TextOrMemo, allow);
      SetResult(t, BinaryResultType(eoADD, a->DataType, b->DataType), t->DataSize(),
                BinaryResultSubType(eoADD, a->DataType, a->SubType, b->DataType, b->SubType));
      SetLargeDataSize(t,
                       SaturatedSize(static_cast<std::int64_t>(a->DataSize()) + b->DataSize() - 1));
      break;
    }
    case eoCAST: {
      TExpToken* a = arg(0);
      if (!(a->TokenType == etCONST && a->IsNull)) CheckCastTypes(a, t, allow);
      VerifyDataTypeToken(t);
      VerifyDecimalLiteral(t, a, true);
      TransformBoolean(t);
      break;
    }
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      VerifyExtract(arg(0));
      SetResult(t, ftInteger, 4);
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
      CheckNumericTypes(arg(0), allow);
      SetResult(t, ftInteger, 4);
      break;
    case eoIF: {
      TExpToken* condition = arg(0);
      arg(1);
      arg(2);
      CheckBooleanTypes(condition, allow);
      VerifyCommonResultRange(t, 1, 3, "IF");
      TransformBoolean(t);
      break;
    }
    case eoCOALESCE: {
      const std::size_t count = std::max<std::size_t>(t->ArgumentCount(), 1);
      for (std::size_t i = 0; i < count; ++i) arg(i);
      VerifyCommonResultRange(t, 0, count, "COALESCE");
      TransformBoolean(t);
      break;
    }
    case eoIFNULL:
      arg(0);
      arg(1);
      arg(2);
      VerifyCommonResultRange(t, 1, 3, "IFNULL");
      TransformBoolean(t);
      break;
    case eoNULLIF: {
      arg(0);
      arg(1);
      VerifyCommonResultRange(t, 0, 2, "NULLIF");
      // The evaluator compares the two arguments into a third, Boolean one;
      // a tree verified again keeps the one it has.
      TExpToken* comparison = t->GetArgumentExpToken(2);
      if (comparison == nullptr) {
        auto created = std::make_unique<TExpToken>();
        comparison = created.get();
        t->SetArgumentExpToken(2, created.release());
      }
      comparison->UpperExpToken = t;
      SetResult(comparison, ftBoolean, 2);
      // Rewritten only now, so that the third argument goes with the
      // function into the comparison with TRUE.
      TransformBoolean(t);
      break;
    }
    case eoABS: {
      TExpToken* a = arg(0);
      CheckNumericTypes(a, allow);
      TakeResult(t, a);
      break;
    }
    case eoROUND:
    case eoTRUNCATE: {
      TExpToken* a = arg(0);
      TExpToken* decimals = optionalArg(1);
      CheckNumericTypes(a, allow);
      if (decimals != nullptr) CheckIntegerTypes(decimals, allow);
      TakeResult(t, a);
      break;
    }
    case eoMOD: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckIntegerTypes(a, allow);
      CheckIntegerTypes(b, allow);
      const std::uint8_t type = BinaryResultType(eoMOD, a->DataType, b->DataType);
      t->DataType = type;
      t->SubType = fstNone;
      t->DataDecimals = 0;
      if (type == ftSmallInt || type == ftWord)
        t->SetDataSize(2);
      else if (type == ftInteger)
        t->SetDataSize(4);
      else if (type == ftLargeInt)
        t->SetDataSize(8);
      break;
    }
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
      CheckNumericTypes(arg(0), allow);
      SetResult(t, ftFloat, 8);
      break;
    case eoATAN2:
    case eoPOWER: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckNumericTypes(a, allow);
      CheckNumericTypes(b, allow);
      SetResult(t, ftFloat, 8);
      break;
    }
    case eoCEILING:
    case eoFLOOR:
      CheckNumericTypes(arg(0), allow);
      SetResult(t, ftLargeInt, 8);
      break;
    case eoPI:
      SetResult(t, ftFloat, 8);
      break;
    case eoRAND:
      if (TExpToken* range = optionalArg(0)) CheckIntegerTypes(range, allow);
      SetResult(t, ftFloat, 8);
      break;
    case eoSIGN:
      CheckNumericTypes(arg(0), allow);
      SetResult(t, ftInteger, 4);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: {
      TExpToken* words = arg(0);
      TExpToken* column = arg(1);
      CheckTypes(words, TextOrMemo, allow);
      CheckTypes(column, TextOrMemo, allow);
      CheckFieldTokenType(column);
      if (t->TokenOperator == eoTEXTSEARCH) {
        SetResult(t, ftBoolean, 2);
        TransformBoolean(t);
      } else {
        SetResult(t, ftInteger, 4);
      }
      break;
    }
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      VerifyTableFunction(t, arg(0));
      break;
    case eoCUSTOMFUNC:
      VerifyCustomFunction(t, Depth);
      break;
    case eoCASE: {
      arg(0);
      TExpToken* results = arg(1);
      TakeResult(t, results);
      break;
    }
    case eoCASEOPTION:
      for (std::size_t i = 0; i < t->ArgumentCount(); ++i) CheckBooleanTypes(arg(i), allow);
      break;
    case eoCASERESULT: {
      const std::size_t count = std::max<std::size_t>(t->ArgumentCount(), 1);
      for (std::size_t i = 0; i < count; ++i) arg(i);
      VerifyCommonResultRange(t, 0, count, "CASE..THEN");
      TransformBoolean(t);
      break;
    }
    default:
      // CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID and the
      // EXISTS forms keep the type the parser gave them.
      break;
  }
}

void TExpressionVerifier::VerifyExtract(TExpToken* Argument) {
  TExpToken* a = Argument;
  if (a->DataType == ftString && a->TokenType == etCONST) {
    // A date, else a time, else a date and time; anything else is refused
    // by the date-time check below.
    const std::string text = ConstantText(a);
    std::int32_t day = 0;
    std::int32_t ms = 0;
    if (TryAnsiStrToDate(text, day)) {
      SetResult(a, ftDate, 4);
      StoreDateValue(a->Value(), day);
    } else if (TryAnsiStrToTime(text, ms)) {
      SetResult(a, ftTime, 4);
      StoreTimeValue(a->Value(), ms);
    } else if (TryAnsiStrToDateTime(text, day, ms)) {
      SetResult(a, ftTimeStamp, 8);
      StoreTimeStampValue(a->Value(), day, ms);
    } else {
      ExpectedTypesError(a, DateTime.DataTypes, DateTime.SubTypes);
    }
  }
  CheckDateTimeTypes(a, FAllowUnknownTypes);
}

void TExpressionVerifier::VerifyTableFunction(TExpToken* ExpToken, TExpToken* TableName) {
  TExpToken* name = TableName;
  CheckTypes(name, TextOrMemo, FAllowUnknownTypes);
  CheckConstantTokenType(name);
  SetResult(ExpToken, ftInteger, 4);
  // Only a query can serve the table; a cursor's filter has none to attach.
  if (ExpToken->DataSource != nullptr) return;
  auto* query = dynamic_cast<TExpQuery*>(FFieldClientObject);
  if (query == nullptr) return;
  ExpToken->DataSource = query->AddExtraTable(CutShortText(ConstantText(name), 255));
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* ExpToken, int Depth) {
  const TFunctionDefinition* definition =
      FindFunctionDefinition(CutShortText(ExpToken->TokenLiteral, 255));
  if (definition != nullptr) {
    const std::size_t count = std::min<std::size_t>(definition->ParamCount, kMaxFunctionParams);
    for (std::size_t i = 0; i < count; ++i) {
      TExpToken* argument = VerifyArgument(ExpToken, i, Depth);
      // The declared parameter stands on the left, so the rule follows the
      // declaration and an error names the argument.
      TExpToken declared;
      declared.DataType = definition->ParamDefinitions[2 * i];
      declared.SubType = definition->ParamDefinitions[2 * i + 1];
      declared.Line = argument->Line;
      declared.Column = argument->Column;
      CheckArgumentTypes(&declared, argument, FAllowUnknownTypes);
    }
  }
  TransformBoolean(ExpToken);
}

// --- Common result --------------------------------------------------------------------

void TExpressionVerifier::VerifyCommonResult(TExpToken* ExpToken, std::size_t Start,
                                             std::string_view Name) {
  VerifyCommonResultRange(ExpToken, Start, std::max(ExpToken->ArgumentCount(), Start + 1), Name);
  TransformBoolean(ExpToken);
}

void TExpressionVerifier::VerifyCommonResultRange(TExpToken* ExpToken, std::size_t Start,
                                                  std::size_t End, std::string_view Name) {
  std::vector<TExpToken*> arguments;
  bool anyValue = false;
  for (std::size_t i = Start; i < End; ++i) {
    arguments.push_back(RequiredArgument(ExpToken, i));
    // By the form: a NULL constant (or a parameter without a value). A
    // column or an operation that a run left holding a null is none.
    const TExpToken* argument = arguments.back();
    if (argument->TokenType != etCONST || !argument->IsNull) anyValue = true;
  }
  if (!anyValue)
    GeneralError(arguments.front(), "At least one of the " + std::string(Name) +
                                        " expression arguments must be a non-NULL value");

  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    VerifyDateTimeLiteral(arguments[i], arguments[i + 1]);
    VerifyDateTimeLiteral(arguments[i + 1], arguments[i]);
    CheckArgumentTypes(arguments[i], arguments[i + 1], true);
  }

  TakeResult(ExpToken, arguments.front());
  for (const TExpToken* a : arguments)
    if (a->DataSize() > ExpToken->DataSize() || a->DataDecimals > ExpToken->DataDecimals)
      TakeResult(ExpToken, a);
}

// --- CAST and data types ---------------------------------------------------------------

void TExpressionVerifier::CheckCastTypes(TExpToken* SourceToken, TExpToken* DestToken,
                                         bool AllowUnknownTypes) {
  CheckTypes(DestToken, EveryType, AllowUnknownTypes);
  switch (DestToken->DataType) {
    case ftDate:
      CheckTypes(SourceToken, {1, 2, 9, 11, 15}, {0, 31}, AllowUnknownTypes);
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftInteger:
    case ftFloat:
    case ftBCD:
    case ftWord:
    case ftLargeInt:
      CheckTypes(SourceToken, {1, 4, 5, 6, 7, 8, 9, 12, 15, 18}, {0, 21, 29, 31},
                 AllowUnknownTypes);
      break;
    case ftTime:
      CheckTypes(SourceToken, {1, 9, 10, 11, 15}, {0, 31}, AllowUnknownTypes);
      break;
    case ftTimeStamp:
      CheckTypes(SourceToken, {1, 2, 9, 10, 11, 15}, {0, 31}, AllowUnknownTypes);
      break;
    default:
      break;  // strings, BLOBs and byte strings take any source
  }
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken* ExpToken) {
  TExpToken* operand = ExpToken->GetArgumentExpToken(0);
  TExpToken* lengthArg = ExpToken->GetArgumentExpToken(1);
  TExpToken* scaleArg = ExpToken->GetArgumentExpToken(2);
  for (TExpToken* a : {lengthArg, scaleArg}) {
    if (a == nullptr) continue;
    a->UpperExpToken = ExpToken;
    CheckIntegerTypes(a, false);
  }
  const std::int64_t length = lengthArg != nullptr ? IntegerValue(lengthArg) : 0;

  switch (ExpToken->DataType) {
    case ftString:
      if (ExpToken->SubType == fstGUID) {
        ExpToken->SetDataSize(39);
      } else if (lengthArg != nullptr) {
        // A wide character takes two bytes; the limit is in bytes.
        const std::int64_t bytes = ExpToken->SubType == fstWideString ? 2 * length : length;
        if (bytes <= 0 || bytes > kMaxDataTypeLength)
          GeneralError(ExpToken, kLengthArgumentMessage);
        ExpToken->SetDataSize(static_cast<std::int32_t>(length) + 1);
      } else {
        ExpToken->SetDataSize(operand != nullptr ? operand->DataSize() : 10);
      }
      break;
    case ftBytes:
    case ftVarBytes: {
      const std::int64_t size =
          lengthArg != nullptr ? length : (operand != nullptr ? operand->DataSize() : 10);
      if (size <= 0 || size > kMaxDataTypeLength) GeneralError(ExpToken, kLengthArgumentMessage);
      ExpToken->SetDataSize(static_cast<std::int32_t>(size));
      break;
    }
    case ftBCD:
      ExpToken->SetDataSize(sizeof(TBcd));
      if (lengthArg != nullptr && scaleArg != nullptr) {
        const std::int64_t scale = IntegerValue(scaleArg);
        if (scale < 0 || scale > 4) GeneralError(scaleArg, kScaleArgumentMessage);
        ExpToken->DataDecimals = static_cast<std::uint8_t>(scale);
      }
      break;
    case ftBlob:
      if (operand != nullptr) ExpToken->SetDataSize(operand->DataSize());
      break;
    case ftDate:
    case ftTime:
    case ftInteger:
      ExpToken->SetDataSize(4);
      break;
    case ftTimeStamp:
    case ftFloat:
    case ftLargeInt:
      ExpToken->SetDataSize(8);
      break;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      ExpToken->SetDataSize(2);
      break;
    default:
      break;
  }
}

}  // namespace vortaq
