// The expression machinery shared by filters and SQL: the tokens and trees
// of expressions, what they need from the layers above (cursors, queries,
// statements, the engine's custom functions), the tree routines, and the
// scanner and grammar that turn filter and SQL texts into trees.
// Uses the base vocabulary, texts and values.
#pragma once

#include "library/expression/exp_host.h"
#include "library/expression/exp_parser.h"
#include "library/expression/exp_scanner.h"
#include "library/expression/exp_token.h"
#include "library/expression/exp_tree.h"
