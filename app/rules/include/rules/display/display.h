// Display rules of the shop's data: the texts that grids, edits and reports
// show for amounts, totals, addresses, payment and status codes and working
// times, and the fixed-width print lines of an order's page reports.
// Each rule turns field values into a text and never changes data; an
// empty field (null, or an empty text) counts as 0, false or the empty
// text. The data module attaches them to its fields.
// Uses the shop rules and amounts in words.
#pragma once

#include "rules/display/display_rules.h"
#include "rules/display/print_line.h"
