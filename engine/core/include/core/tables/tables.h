// Table files: the byte layouts of a table's files and the buffered files
// that read and write them: the data file with its header, field
// definitions and records; the index file with its header, index
// definitions and B-tree pages (keys packed under the four key
// compressions); the BLOB file with its header and chains of blocks, and
// the whole value of an open BLOB; the checks of the three headers at open
// with their verification and repair, reported line by line; and the
// shared state of an open table, which owns its three files, its slot in
// the lock file and the record, table and semaphore locks of its
// directory.
//
// Each file kind completes the block cache of buffers/ with its header,
// block sizes and buffer class, raises its own corruption error, and calls
// back into its owning table (names, cipher, written-to flag, password
// check) and the reading cursor only through the roles of
// buffers/table_roles.h; the index and BLOB files read the page and block
// sizes, the encryption and the field definitions from the table's data
// file. Uses the base vocabulary, the library (digests, texts, values, key
// counts, safe objects, the operating-system layer), the engine object and
// sessions, the engine files, the block buffers and (the shared table
// state) the lock file and the role of its directory; nothing above.
#pragma once

#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "core/tables/data_header.h"
#include "core/tables/data_table.h"
#include "core/tables/header_repair.h"
#include "core/tables/index_file.h"
#include "core/tables/index_page.h"
#include "core/tables/index_page_format.h"
#include "core/tables/record.h"
