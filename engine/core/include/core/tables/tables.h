// Table files: the byte layouts of a table's files and the buffered files
// that read and write them. So far the data file with its header, field
// definitions and records.
//
// Each file kind completes the block cache of buffers/ with its header,
// block sizes and buffer class, raises its own corruption error, and calls
// back into its owning table (names, cipher, written-to flag, password
// check) and the reading cursor only through the roles of
// buffers/table_roles.h. Uses the base vocabulary, the library (digests,
// texts, values, the operating-system layer), the engine object and
// sessions, the engine files and the block buffers; nothing above.
#pragma once

#include "core/tables/data_file.h"
#include "core/tables/data_header.h"
#include "core/tables/record.h"
