// The expression machinery shared by filters and SQL: the tokens and trees
// of expressions, what they need from the layers above (cursors, queries,
// statements, the engine's custom functions), the tree routines, the scanner
// and grammar that turn filter and SQL texts into trees, the packed form of
// trees exchanged with peers, type checking, evaluation with its
// conversions, operators and functions, and preparation with constant
// folding. Uses the base vocabulary, the operating-system layer (buffers),
// texts and values.
#pragma once

#include "library/expression/exp_convert.h"
#include "library/expression/exp_evaluate.h"
#include "library/expression/exp_functions.h"
#include "library/expression/exp_host.h"
#include "library/expression/exp_operators.h"
#include "library/expression/exp_pack.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_prepare.h"
#include "library/expression/exp_scanner.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"
#include "library/expression/exp_verifier.h"
