// The filter optimizer as the filters call it: the optimize level of a
// tree, the rewrite of its AND chains, and the range scan of the current
// index. The levels and the rewrite are the cursor's optimizer's; the range
// scan is a plain walk of the current index. The optimized branches of
// TFilter::EvaluateTokens sit behind TFilter::EvaluateOptimizedTokens
// (optimizer/filter_tokens.cpp).
#pragma once

#include "cursor/cursor/data_cursor.h"

namespace vortaq {

// The level of Node for the cursor's indexes (olNone, olPartial, olFull).
TOptimizeLevel FilterOptimizeLevel(TDataCursor& Cursor, TExpToken* Node, bool CalculateCosts);
// Reorders the AND chains of Tree (Tree may become another node); true
// when it changed anything.
bool RewriteFilterExpression(TDataCursor& Cursor, TExpToken*& Tree, bool CalculateCosts);

}  // namespace vortaq
