// The computation of function nodes (etFUNC): string, numeric and date-time
// functions, CAST and the conditional functions, full-text and identity
// functions, aggregates as seen from one row, and custom functions.
//
// The evaluation walk reaches every function node through the one entry
// below, after clearing the node's InvalidValue and IsNull. Each function
// evaluates the arguments it needs itself (EvaluateExpToken with the same
// Context), in its own order, and writes its result into Token in the form
// the verifier gave the node.
#pragma once

#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_token.h"

namespace vortaq {

// Computes the function of Token's operator for the record of Context.
void EvaluateFunctionToken(TExpToken& Token, const TExpEvaluateContext& Context);

// EXTRACT: the part that Result's operator names (eoEXTRACTYEAR ...
// eoEXTRACTMSECOND) of Source, a date, time or timestamp, written into
// Result as a 32-bit integer; 0 for a part the source lacks.
void ExtractDateTimePart(const TExpToken& Source, TExpToken& Result);

// A custom-function node (eoCUSTOMFUNC): its arguments evaluated, handed to
// the engine's call bridge (exp_host.h) and the result taken into Node;
// null when the function is unknown, gives nothing or fails.
void EvaluateCustomFunction(TExpToken& Node, const TExpEvaluateContext& Context);
void EvaluateCustomFunction(TExpToken& Node, const std::uint8_t* RecordData,
                            std::intptr_t ClientData, pEvaluateFieldCallback FieldCallback,
                            TLocaleID Locale);

}  // namespace vortaq
