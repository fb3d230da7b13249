// The SQL grammar: a recursive descent over the tokens of the engine
// library's expression parser that fills a TDataQuery from a statement
// text, and the canonical text of what it parsed. The grammar itself is the
// statement's ParseQuery (sql/statements/data_query.h), implemented in this
// folder; it uses the expression parser and verifier for every expression,
// name and data type, and the engine object for locale names.
#pragma once

#include "sql/grammar/statement_dump.h"
#include "sql/statements/data_query.h"
