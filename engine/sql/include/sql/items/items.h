// The clause items of parsed statements: select-list columns, target
// columns and values, column and index definitions, ORDER BY and GROUP BY
// items, JOIN clauses as written, and the sorted list of correlation names.
// Uses the expression tokens and text routines of the engine library.
#pragma once

#include "sql/items/clause_items.h"
#include "sql/items/source_alias_list.h"
