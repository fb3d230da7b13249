// Function nodes: the dispatch by operator, and the functions that are
// about the row rather than its values: the full-text functions, the
// last auto-increment value, and the aggregates as seen from one row.
//
// The families live beside this file: strings (exp_functions_text.cpp),
// numbers (exp_functions_numeric.cpp), dates and times
// (exp_functions_datetime.cpp), custom functions
// (exp_functions_custom.cpp). Each evaluates the arguments it needs itself,
// in its own order; unused arguments are never evaluated.
//
// TEXTSEARCH and TEXTOCCURS ask the cursor behind their column (the cursor
// open on its FROM-clause table, or the cursor itself); LASTAUTOINC and
// IDENT_CURRENT the cursor of the node's own FROM-clause table. Without one
// they answer false or 0. Failures of those services pass through.
#include "library/expression/exp_functions.h"

#include <algorithm>

#include "exp_function_support.h"
#include "library/expression/exp_host.h"

namespace vortaq {

using namespace expvalue;
using namespace expfunc;

namespace {

TExpCursorServices* CursorOf(TExpHostObject* Source) {
  if (auto* table = dynamic_cast<TExpSourceTable*>(Source)) return table->SourceCursor();
  return dynamic_cast<TExpCursorServices*>(Source);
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
    const std::string_view value = ArgText(column);
    TTextSearchRequest request;
    request.FieldNum = column->FieldNumber;
    request.FieldName = column->FieldName.View();
    request.ValueWordBuffer = value.data();
    request.SearchWordBuffer = words.data();
    request.SearchWordBufferSize = static_cast<std::int32_t>(words.size());
    if (occurs) {
      request.ValueWordBufferSize = static_cast<std::int32_t>(value.size());
      result = cursor->TextOccurs(request);
    } else {
      // The value's size counts its bytes up to DataSize, within the buffer.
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
