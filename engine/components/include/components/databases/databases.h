// The database components: one database of a session each, with its
// transactions, backup and restore. Uses the session components and the
// engine's directories.
#pragma once

#include "components/databases/vortaq_database.h"
