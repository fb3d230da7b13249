// The tables a statement reads and writes (TSourceTable) and the joins
// between them (TJoin). Uses the expression tokens, tree routines and path
// routines of the engine library and the database view of the statements.
#pragma once

#include "sql/sources/source_table.h"
