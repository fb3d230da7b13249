// Moving records in and out of tables as bytes: the table stream of
// SaveToStream and LoadFromStream (also the carrier of cached updates), and
// the delimited text files of ImportTable and ExportTable. Uses the engine
// library (MD5, the import tokenizer) and the core's engine files; nothing
// of the cursor object itself, which drives both.
#pragma once

#include "cursor/transfer/delimited_text.h"
#include "cursor/transfer/table_stream.h"
