// The cursor object: a session's open view of one table, built on the
// shared table state of a database directory. It opens and closes, names
// its table, detects the changes of other cursors, sessions and processes,
// hands out and fills record buffers, keeps the logical field definitions
// with their expression fields, checks and creates table definitions,
// deletes and renames tables, reads the headers of closed ones, keeps the
// table's full-text parameters, and takes the table's locks. Uses the base
// vocabulary, the engine library, the engine core (engine, sessions,
// directories, shared tables and their files) and the cursor layer's
// records/, definitions/ and tables/; the remote branches wait for the
// remote client and fail with 11276 until then.
#pragma once

#include "cursor/cursor/data_cursor.h"
