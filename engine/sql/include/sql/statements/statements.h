// SQL statements: the statement handle of a database (TQueryStatement),
// the parsed statement (TDataQuery), the statement kinds with their rights
// and callbacks, and the view of the database a statement runs in. Uses the
// expression machinery of the engine library and the engine object of the
// core; the clause items and source tables of this layer.
#pragma once

#include "sql/statements/data_query.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/statement_directory.h"
#include "sql/statements/statement_types.h"
