// Function nodes: a stand-in that computes nothing, so that the evaluation
// walk links before the functions are built. A function node evaluated here
// keeps the value it had.
#include "library/expression/exp_functions.h"

namespace vortaq {

void EvaluateFunctionToken(TExpToken& Token, const TExpEvaluateContext& Context) {
  static_cast<void>(Token);
  static_cast<void>(Context);
}

}  // namespace vortaq
