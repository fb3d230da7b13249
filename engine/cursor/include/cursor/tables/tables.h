// Tables as the cursor reads them without opening them: the data header of
// a closed table (old 127-byte headers of format versions 0 to 5
// converted), and the stored stream of a table's full-text parameters on its
// chain of index pages. Uses the base vocabulary, the engine library (texts,
// locale string lists, the legacy scramble) and the core's engine object,
// engine files and table layouts; nothing of the cursor object itself.
#pragma once

#include "cursor/tables/closed_header.h"
#include "cursor/tables/text_index_params.h"
