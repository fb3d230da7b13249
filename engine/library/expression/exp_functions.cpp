// Function nodes: the dispatch by operator, the conditional functions and
// CAST, CONCAT and MOD (through the operators), and the functions that are
// about the row rather than its values: the full-text functions, the last
// auto-increment value, and the aggregates as seen from one row.
//
// The families live beside this file: strings (exp_functions_text.cpp),
// numbers (exp_functions_numeric.cpp), dates and times
// (exp_functions_datetime.cpp), custom functions
// (exp_functions_custom.cpp). Each evaluates the arguments it needs itself,
// in its own order; unused arguments are never evaluated: IF, IFNULL,
// COALESCE and CASE compute only the alternative they take, and COALESCE
// and CASE stop at the first that applies. The value taken is converted to
// the node's type (CastExpTokenValue).
//
// TEXTSEARCH and TEXTOCCURS ask the cursor behind their column (the cursor
// open on its FROM-clause table, or the cursor itself); LASTAUTOINC and
// IDENT_CURRENT the cursor of the node's own FROM-clause table. Without one
// they answer false or 0. Failures of those services pass through.
#include "library/expression/exp_functions.h"

#include <algorithm>
#include <optional>

#include "exp_function_support.h"
#include "library/expression/exp_convert.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_operators.h"

namespace vortaq {

using namespace expvalue;
using namespace expfunc;

namespace {

TExpCursorServices* CursorOf(TExpHostObject* Source) {
  if (auto* table = dynamic_cast<TExpSourceTable*>(Source)) return table->SourceCursor();
  return dynamic_cast<TExpCursorServices*>(Source);
}

// Node takes Source's value, converted to Node's type; an absent source
// makes Node null.
void Take(TExpToken& Node, TExpToken* Source, const TExpEvaluateContext& Context) {
  Eval(Source, Context);
  if (Source == nullptr) return SetNullResult(Node);
  CastExpTokenValue(Node, *Source);
}

void EvaluateConditional(TExpToken& Node, const TExpEvaluateContext& Context) {
  switch (Node.TokenOperator) {
    case eoIF: {
      TExpToken* condition = Arg(Node, 0);
      Eval(condition, Context);
      const bool holds = condition != nullptr && IsTrue(*condition);
      return Take(Node, Arg(Node, holds ? 1 : 2), Context);
    }
    case eoIFNULL: {
      TExpToken* tested = Arg(Node, 0);
      Eval(tested, Context);
      return Take(Node, Arg(Node, ArgIsNull(tested) ? 1 : 2), Context);
    }
    case eoNULLIF: {
      TExpToken* a = Arg(Node, 0);
      TExpToken* b = Arg(Node, 1);
      Eval(a, Context);
      Eval(b, Context);
      if (a == nullptr || b == nullptr) return SetNullResult(Node);
      // The verifier adds a Boolean node for the comparison; a tree without
      // it compares into a node of its own.
      std::optional<TExpToken> scratch;
      TExpToken* equal = Arg(Node, 2);
      if (equal == nullptr) {
        scratch.emplace();
        scratch->DataType = ftBoolean;
        scratch->SetDataSize(2);
        equal = &*scratch;
      }
      equal->IsNull = false;
      EvaluateBinaryOperator(eoEQ, *a, *b, Context.Locale, *equal);
      if (IsTrue(*equal)) return SetNullResult(Node);
      return Node.CopyValue(*a);
    }
    case eoCOALESCE:
      for (TExpToken* argument : Node.ArgumentExpTokens) {
        Eval(argument, Context);
        if (!ArgIsNull(argument)) return CastExpTokenValue(Node, *argument);
      }
      return SetNullResult(Node);
    case eoCASE: {
      TExpToken* conditions = Arg(Node, 0);
      TExpToken* results = Arg(Node, 1);
      if (conditions == nullptr || results == nullptr) return SetNullResult(Node);
      const std::size_t count = conditions->ArgumentCount();
      for (std::size_t r = 0; r < count; ++r) {
        TExpToken* condition = Arg(*conditions, r);
        Eval(condition, Context);
        if (condition != nullptr && IsTrue(*condition))
          return Take(Node, Arg(*results, r), Context);
      }
      return Take(Node, Arg(*results, count), Context);
    }
    default:  // eoCASEOPTION, eoCASERESULT evaluated on their own
      for (TExpToken* argument : Node.ArgumentExpTokens) Eval(argument, Context);
      return;
  }
}

// CONCAT and MOD: the operator on the two arguments; CAST.
void EvaluateThroughOperator(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* a = Arg(Node, 0);
  if (Node.TokenOperator == eoCAST) return Take(Node, a, Context);
  TExpToken* b = Arg(Node, 1);
  Eval(a, Context);
  Eval(b, Context);
  if (a == nullptr || b == nullptr) return SetNullResult(Node);
  if (Node.TokenOperator == eoCONCAT) {
    // Sized from the texts the arguments hold now, as the + of two texts.
    SizeText(Node, std::int64_t{a->DataSize()} + b->DataSize() - 1);
    Node.DataDecimals = 0;
    return EvaluateBinaryOperator(eoADD, *a, *b, Context.Locale, Node);
  }
  EvaluateBinaryOperator(eoMOD, *a, *b, Context.Locale, Node);
}

void EvaluateTextSearch(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* search = Arg(Node, 0);
  TExpToken* column = Arg(Node, 1);
  Eval(search, Context);
  Eval(column, Context);
  const bool occurs = Node.TokenOperator == eoTEXTOCCURS;
  TExpCursorServices* cursor = column != nullptr ? CursorOf(column->DataSource) : nullptr;
  std::int32_t result = 0;
  if (cursor != nullptr) {
    const std::string_view words = ArgText(search);
    TTextSearchRequest request;
    request.FieldNum = column->FieldNumber;
    request.FieldName = column->FieldName.View();
    request.SearchWordBuffer = words.empty() ? "" : words.data();
    request.SearchWordBufferSize = static_cast<std::int32_t>(words.size());
    if (occurs) {
      // The value's text length.
      const std::string_view value = ArgText(column);
      request.ValueWordBuffer = value.empty() ? "" : value.data();
      request.ValueWordBufferSize = static_cast<std::int32_t>(value.size());
      result = cursor->TextOccurs(request);
    } else {
      // DataSize - 1 bytes of the value, never past its buffer.
      const std::int32_t size = std::min(column->DataSize(), column->ValueBufferSize()) - 1;
      request.ValueWordBuffer = reinterpret_cast<const char*>(Bytes(*column));
      request.ValueWordBufferSize = size > 0 ? size : 0;
      result = cursor->TextSearch(request) ? 1 : 0;
    }
  }
  if (occurs) {
    Store<std::int32_t>(Room(Node, 4), result);
  } else {
    Store<std::uint16_t>(Room(Node, 2), static_cast<std::uint16_t>(result));
  }
}

void EvaluateLastAutoInc(TExpToken& Node) {
  std::int32_t result = 0;
  if (auto* table = dynamic_cast<TExpSourceTable*>(Node.DataSource)) {
    if (TExpCursorServices* cursor = table->SourceCursor()) result = cursor->GetLastAutoIncID();
  }
  Store<std::int32_t>(Room(Node, 4), result);
}

// An aggregate evaluated for one row holds that row's argument value; the
// SQL engine accumulates it.
void EvaluateAggregate(TExpToken& Node, const TExpEvaluateContext& Context) {
  TExpToken* value = Arg(Node, 0);
  Eval(value, Context);
  if (value == nullptr) {
    SetNullResult(Node);
  } else {
    Node.CopyValue(*value);
  }
  if (Node.TokenOperator == eoLIST) Eval(Arg(Node, 1), Context);
}

}  // namespace

void EvaluateFunctionToken(TExpToken& Token, const TExpEvaluateContext& Context) {
  switch (Token.TokenOperator) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
      return EvaluateTextFunction(Token, Context);

    case eoABS:
    case eoROUND:
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoATAN2:
    case eoCEILING:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoFLOOR:
    case eoLOG:
    case eoLOG10:
    case eoPI:
    case eoPOWER:
    case eoRADIANS:
    case eoRAND:
    case eoSIGN:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
    case eoTRUNCATE:
      return EvaluateNumericFunction(Token, Context);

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
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID:
      return EvaluateDateTimeFunction(Token, Context);

    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
      return EvaluateConditional(Token, Context);
    case eoCAST:
    case eoCONCAT:
    case eoMOD:
      return EvaluateThroughOperator(Token, Context);

    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      return EvaluateTextSearch(Token, Context);
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      return EvaluateLastAutoInc(Token);

    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      return EvaluateAggregate(Token, Context);

    case eoCUSTOMFUNC:
      return EvaluateCustomFunction(Token, Context);

    default:
      // SUB-EXISTS and its negation: no syntax builds them; nothing to do.
      return;
  }
}

}  // namespace vortaq
