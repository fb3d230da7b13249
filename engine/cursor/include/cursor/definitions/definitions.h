// Table definitions as the cursor checks them: the limits and order of the
// checks of a whole table definition (header properties, fields, indexes)
// before a table is created or restructured, the completion of the records
// in place, the index page size that suits the longest key, and the sizes of
// key buffers. Uses the base vocabulary, the engine library (texts, locales)
// and the core's stored definitions and table layouts; nothing of the
// cursor object itself.
#pragma once

#include "cursor/definitions/table_definitions.h"
