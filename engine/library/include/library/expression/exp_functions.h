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

}  // namespace vortaq
