// Database directories: the open databases of a session, with their table
// registry, transactions, backups and restores.
//
// A directory stands between a session and the shared table objects of the
// tables open in it; it owns the folder's lock file and decides the lock
// order of transactions. Uses the engine object, the files, the lock file,
// the shared tables and the session; the cursors and statements above are
// reached only through the roles of directory_roles.h.
#pragma once

#include "core/directories/backup_file.h"
#include "core/directories/data_directory.h"
#include "core/directories/directory_roles.h"
