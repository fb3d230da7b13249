// Block buffers: the cache of numbered blocks that every table file (data,
// index and BLOB file) keeps, and the roles through which the table files
// call back into their owning table and into the cursor that reads them.
//
// TBuffer is one cached block; TBufferedFile is the table file with its
// cache, which the file kinds (the data file and records, the index file
// and pages, the BLOB file and blocks, in tables/) complete. Uses the base
// vocabulary, the library's buffers, the engine object and sessions, and
// the engine files; nothing above. The owning table and the reading cursor
// are reached only through the roles of table_roles.h.
#pragma once

#include "core/buffers/buffer.h"
#include "core/buffers/buffered_file.h"
#include "core/buffers/table_roles.h"
