// Locks between sessions and processes: the lock file of a database, which
// gives every table a permanent slot and carries, on byte ranges far above
// its contents, the read, write and transaction locks of the tables and of
// the database; and the role through which the lock file and the shared
// tables reach the directory that owns them.
//
// Uses the base vocabulary, the library's texts, values and
// operating-system layer, the engine object (settings, lock layout, random
// draws, raising), sessions, the engine files and the file section guard
// of the block buffers; nothing above.
#pragma once

#include "core/locks/lock_file.h"
#include "core/locks/owning_directory.h"
